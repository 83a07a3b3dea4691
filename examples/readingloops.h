// The reading loops of doc/reading-loops.md, each written once for a
// stream type: QTextStream before the switch, LineReader after it, with
// nothing else changed. tests/tst_linereader.cpp runs each with both and
// compares what they got.

#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <utility>

namespace readingloops {

// A configuration of "name = value" settings, read with operator>>: the
// settings up to the first that is not one.
template<typename Stream> QList<std::pair<QString, double>> settings(Stream &in)
{
    QList<std::pair<QString, double>> got;
    QString name;
    QString equals;
    double value = 0;
    for (;;) {
        in >> name >> equals >> value;
        if (in.status() != QTextStream::Ok || equals != QLatin1String("="))
            break;
        got.append({name, value});
    }
    return got;
}

// A CSV file of columns fields a row: its rows, and for each row that has
// another number of fields, "bad row at byte N", N where it starts.
template<typename Stream> std::pair<QList<QStringList>, QStringList> csv(Stream &in, int columns)
{
    QList<QStringList> rows;
    QStringList errors;
    QString line;
    for (qint64 at = in.pos(); in.readLineInto(&line); at = in.pos()) {
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() == columns)
            rows.append(fields);
        else
            errors.append(QStringLiteral("bad row at byte %1").arg(at));
    }
    return {rows, errors};
}

// A filter, as on standard input (Stream in(stdin)): the lines that hold
// word.
template<typename Stream> QStringList filter(Stream &in, const QString &word)
{
    QStringList kept;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.contains(word))
            kept.append(line);
    }
    return kept;
}

// A process's output, read once it has finished.
template<typename Stream> QStringList output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    Stream in(&process);
    QStringList lines;
    QString line;
    while (in.readLineInto(&line))
        lines.append(line);
    return lines;
}

} // namespace readingloops
