#include "catalogue.h"

namespace catalogue {

QList<Entry> parse(const QByteArray &list)
{
    QList<Entry> entries;
    for (const QByteArray &line : list.split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() < 5 || fields.first().trimmed().isEmpty())
            continue;
        entries.append({fields.at(0).trimmed(), fields.at(1), fields.at(2).split(QLatin1Char(' ')),
                        fields.at(3).split(QLatin1Char(' ')), fields.at(4)});
    }
    return entries;
}

} // namespace catalogue
