// The tables the tools print, row by row as they are judged: Markdown for a
// person, or tab-separated lines for scripts, each value one cell whatever
// characters it holds.

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <utility>

class Table
{
public:
    enum class Format { Markdown, Tsv };

    struct Column
    {
        // cppcheck-suppress noExplicitConstructor ; a heading alone is a column
        Column(QString heading, QString field = {}, bool number = false)
            : heading(std::move(heading))
            , field(std::move(field))
            , number(number)
        { }
        QString heading; // in Markdown; a column without one is left out there
        QString field; // in TSV; a column without one is left out there
        bool number; // aligned right in Markdown
    };

    // Writes the heading row (and Markdown's rule) at once.
    Table(QTextStream &out, Format format, QList<Column> columns);

    // A row of cells, one for each column, in their order.
    void row(const QStringList &cells);

    // A value as one Markdown cell: tabs, line ends and backslashes as \t,
    // \n, \r and \\, and the column separator as \|.
    static QString markdown(const QString &value);
    // A value as one TSV field: the same but for the separator.
    static QString tsv(const QString &value);

    // Flushes out, a stream on standard output, through to the file; false,
    // with "TOOL: cannot write the table: REASON" on standard error, when
    // not all that was written reached it (a full disk, a file size limit).
    static bool flushed(QTextStream &out, const char *tool);

private:
    QTextStream &m_out;
    Format m_format;
    QList<Column> m_columns;
};
