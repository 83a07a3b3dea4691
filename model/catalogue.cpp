#include "catalogue.h"

#include <QVersionNumber>

namespace catalogue {

QList<Entry> parse(const QByteArray &list)
{
    QList<Entry> entries;
    for (const QByteArray &line : list.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() < 5 || fields.first().trimmed().isEmpty())
            continue;
        const QString scalar = fields.value(5).trimmed();
        entries.append({fields.at(0).trimmed(), fields.at(1), fields.at(2).split(QLatin1Char(' ')),
                        fields.at(3).split(QLatin1Char(' ')), fields.at(4),
                        scalar.isEmpty() ? QStringList() : scalar.split(QLatin1Char(' '))});
    }
    return entries;
}

int runningMajor()
{
    return QVersionNumber::fromString(QString::fromLatin1(qVersion())).majorVersion();
}

} // namespace catalogue
