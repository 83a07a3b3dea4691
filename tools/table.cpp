/*
 * Prints a table straight to a caller's stream, keeping no rows: the constructor writes the
 * headings, then each row() call writes one line. Both pick columns by the same test, a non-empty
 * heading for Markdown or field for TSV, so cells stay under their headings. The stream is held by
 * reference and must outlive the table.
 */
#include "table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

Table::Table(QTextStream &out, Format format, QList<Column> columns)
    : m_out(out)
    , m_format(format)
    , m_columns(std::move(columns))
{
    QStringList headings;
    QStringList rule;
    for (const Column &column : std::as_const(m_columns)) {
        if (m_format == Format::Markdown && !column.heading.isEmpty()) {
            headings << column.heading;
            rule << (column.number ? QStringLiteral("---:") : QStringLiteral("---"));
        } else if (m_format == Format::Tsv && !column.field.isEmpty()) {
            headings << column.field;
        }
    }
    if (m_format == Format::Tsv) {
        m_out << headings.join(QLatin1Char('\t')) << '\n';
        return;
    }
    m_out << "| " << headings.join(QStringLiteral(" | ")) << " |\n|" << rule.join(QLatin1Char('|')) << "|\n";
}

void Table::row(const QStringList &cells)
{
    QStringList shown;
    // Cells pair with columns by index, so one is needed even for a column this format leaves out;
    // surplus cells are dropped.
    for (int i = 0; i < m_columns.size() && i < cells.size(); ++i) {
        if (m_format == Format::Markdown && !m_columns.at(i).heading.isEmpty())
            shown << markdown(cells.at(i));
        else if (m_format == Format::Tsv && !m_columns.at(i).field.isEmpty())
            shown << tsv(cells.at(i));
    }
    if (m_format == Format::Tsv)
        m_out << shown.join(QLatin1Char('\t')) << '\n';
    else
        m_out << "| " << shown.join(QStringLiteral(" | ")) << " |\n";
}

QString Table::tsv(const QString &value)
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

QString Table::markdown(const QString &value)
{
    // The separator is escaped last, or tsv() would double its new backslash: a|b becomes a\|b,
    // not a\\|b.
    return tsv(value).replace(QLatin1Char('|'), QLatin1String("\\|"));
}

bool Table::flushed(QTextStream &out, const char *tool)
{
    out.flush();
    // ferror() also catches a write that failed earlier, which a final fflush() with nothing left
    // to write would not report.
    if (out.status() == QTextStream::Ok && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "%s: cannot write the table: %s\n", tool, std::strerror(errno));
    return false;
}
