// A value as one cell of the tables the tools print: a Markdown table's cell,
// or a field of a tab-separated line, whatever characters it holds.

#pragma once

#include <QString>

namespace cells {

// Tabs, line ends and backslashes written as \t, \n, \r and \\, so that a
// value never breaks its line or its field.
inline QString escaped(const QString &value)
{
    QString text;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            text += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            text += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            text += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            text += QLatin1String("\\r");
        else
            text += c;
    }
    return text;
}

// A field of a tab-separated line.
inline QString tsv(const QString &value)
{
    return escaped(value);
}

// A cell of a Markdown table: also its column separator escaped, as \|.
inline QString markdown(const QString &value)
{
    return escaped(value).replace(QLatin1Char('|'), QLatin1String("\\|"));
}

} // namespace cells
