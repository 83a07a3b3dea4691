/*
 * Reads a file twice through QTextStream, first without and then with position queries, and
 * reduces both passes to the first line and the first position that disagree with the reference.
 * readFile opens the file and hands it to readThrough; verdictsOf then compares what was
 * collected. Position i belongs to line i, so the two lists must be filled in step.
 */
#include "readings.h"

#include "checkio.h"

#include <QFile>
#include <QTextStream>

namespace readings {

Reading readThrough(QIODevice &device, bool queried, int maxLines, const OnQuery &onQuery)
{
    Reading reading;
    QTextStream in(&device);
    // With a limit of zero or less the loop does not run, and the reading counts as ended.
    reading.ended = maxLines <= 0;
    while (reading.lines.size() < maxLines) {
        const QString line = in.readLine();
        const bool atEnd = in.atEnd();
        reading.ended = atEnd;
        // A null line means nothing was read, as with an empty file; an empty line that was read
        // is not null and is kept.
        if (atEnd && line.isNull())
            break; // nothing was left to read
        reading.lines << line;
        if (atEnd)
            break;
        if (queried) {
            reading.positions << in.pos();
            if (onQuery)
                onQuery(int(reading.lines.size()), reading.positions.last());
        }
    }
    return reading;
}

int firstDifferentLine(const QStringList &expected, const QStringList &got)
{
    const int common = int(qMin(expected.size(), got.size()));
    for (int i = 0; i < common; ++i) {
        if (expected.at(i) != got.at(i))
            return int(i);
    }
    // Expected a, b, c against got a, b gives common = 2, and index 2, the missing line, is
    // returned.
    return expected.size() == got.size() ? -1 : int(common);
}

std::optional<Readings> readFile(const QByteArray &path, const QList<reference::Line> &lines,
                                 const OnQuery &onQuery, QString *why)
{
    // One line more than the file holds shows a stream that does not stop.
    const int maxLines = int(lines.size()) + 1;
    Readings both;
    for (const bool queried : {false, true}) {
        // A new QFile for each pass starts the second at the first byte, whatever the first pass
        // consumed.
        QFile file(QFile::decodeName(path));
        const QString unopened = checkio::openRegularFile(file, path);
        if (!unopened.isEmpty()) {
            if (why)
                *why = unopened;
            return std::nullopt;
        }
        (queried ? both.queried : both.plain)
            = readThrough(file, queried, maxLines, queried ? onQuery : OnQuery());
    }
    return both;
}

Verdicts verdictsOf(const QList<reference::Line> &lines, const Readings &readings)
{
    const QStringList expected = reference::textsOf(lines);
    Verdicts verdicts;
    verdicts.plain = firstDifferentLine(expected, readings.plain.lines);
    verdicts.queried = firstDifferentLine(expected, readings.queried.lines);
    const WrongPosition wrong = firstWrongPosition(readings.queried.positions, lines);
    verdicts.positionLine = wrong.line;
    verdicts.positionShift = wrong.shift;
    return verdicts;
}

WrongPosition firstWrongPosition(const QList<qint64> &positions, const QList<reference::Line> &lines,
                                 int before)
{
    // Positions beyond the reference's last line have no end to compare with and are not judged.
    for (int i = 0; i < positions.size() && i < lines.size() && (before < 0 || i < before); ++i) {
        if (positions.at(i) != lines.at(i).end)
            return {i, positions.at(i) - lines.at(i).end};
    }
    return {};
}

QString lineVerdict(int firstWrongLine)
{
    return firstWrongLine < 0 ? QStringLiteral("intact") : QString::number(firstWrongLine);
}

QString positionVerdict(const Verdicts &verdicts)
{
    if (verdicts.positionLine < 0)
        return QStringLiteral("true");
    return QStringLiteral("%1:%2%3")
        .arg(verdicts.positionLine)
        .arg(verdicts.positionShift > 0 ? QStringLiteral("+") : QString())
        .arg(verdicts.positionShift);
}

} // namespace readings
