#include "catalogue.h"

#include <QVersionNumber>

namespace catalogue {

namespace {

    // The tab-separated fields of each line that is not blank or a comment.
    QList<QStringList> linesOf(const QByteArray &list)
    {
        QList<QStringList> lines;
        for (const QByteArray &line : list.split('\n')) {
            const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
            if (!fields.first().trimmed().isEmpty() && !fields.first().startsWith(QLatin1Char('#')))
                lines << fields;
        }
        return lines;
    }

    QStringList words(const QString &field)
    {
        // Outer blanks would come out as empty words, and a CR left by a CRLF list would cling to
        // the last one.
        const QString trimmed = field.trimmed();
        // Splitting an empty string gives one empty word, which Records::on would take for a
        // scalar record.
        return trimmed.isEmpty() ? QStringList() : trimmed.split(QLatin1Char(' '));
    }

} // namespace

QList<Entry> parse(const QByteArray &list)
{
    QList<Entry> entries;
    for (const QStringList &fields : linesOf(list)) {
        if (fields.size() < 5)
            continue;
        Entry entry;
        entry.name = fields.at(0).trimmed();
        entry.kind = fields.at(1);
        entry.qt6 = words(fields.at(2));
        entry.qt5 = words(fields.at(3));
        entry.description = fields.at(4);
        // A line of five fields has no field 5: value() gives an empty string there, where at()
        // would assert.
        entry.qt5Scalar = words(fields.value(5));
        entries << entry;
    }
    return entries;
}

QString Entry::kindOn(int major) const
{
    const QLatin1String separator(" / ");
    const qsizetype split = kind.indexOf(separator);
    if (split < 0)
        return kind;
    return major >= 6 ? kind.left(split) : kind.mid(split + separator.size());
}

QList<LoopEntry> parseLoops(const QByteArray &list)
{
    QList<LoopEntry> entries;
    for (const QStringList &fields : linesOf(list)) {
        // Six fields would leave half a pair for the last record.
        if (fields.size() != 5 && fields.size() != 7)
            continue;
        LoopEntry entry;
        entry.loop = fields.at(0);
        entry.qt6 = fields.mid(1, 2);
        entry.qt5 = fields.mid(3, 2);
        entry.qt5Scalar = fields.mid(5, 2);
        entries << entry;
    }
    return entries;
}

int runningMajor()
{
    return QVersionNumber::fromString(QString::fromLatin1(qVersion())).majorVersion();
}

Library runningLibrary()
{
    return qEnvironmentVariable("S19CHECK_QT") == QLatin1String("patched") ? Library::Patched
                                                                           : Library::Shipped;
}

QStringList expectedOf(const Entry &entry)
{
    if (runningLibrary() == Library::Patched)
        return {QStringLiteral("intact"), QStringLiteral("intact"), QStringLiteral("true"),
                QStringLiteral("intact")};
    return entry.on(runningMajor());
}

std::optional<QString> disagreement(const Entry &entry, const QStringList &got)
{
    const QStringList &recorded = entry.on(runningMajor());
    if (recorded == got)
        return std::nullopt;
    // One arg() call with all three strings fills the places in a single pass, so a "%2" inside a
    // record stays as it is.
    return QStringLiteral("records '%1' for Qt %2, got '%3'")
        .arg(recorded.join(QLatin1Char(' ')), QString::number(runningMajor()), got.join(QLatin1Char(' ')));
}

} // namespace catalogue
