// How a QTextStream over a file in text mode really delivers it, read the way
// s19check reads (a line at a time until atEnd), with and without the position query
// after every line, and how that compares with the reference's lines.

#pragma once

#include "reference.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

namespace readings {

struct Reading
{
    QStringList lines; // every line the stream delivered, the last one too
    QList<qint64> positions; // with the query: what pos() returned after each line but the last
    bool ended = false; // the stream said it was at its end before maxLines lines
};

// Called after each query with the lines read so far and the position.
using OnQuery = std::function<void(int lines, qint64 position)>;

// Reads device, open in text mode, through a fresh QTextStream with the
// library's defaults, asking for the position after every line that does not
// leave the stream at its end when queried is set. Stops after maxLines lines
// even if the stream never reaches its end, which some faults cause.
Reading readThrough(QIODevice &device, bool queried, int maxLines, const OnQuery &onQuery = {});

// The three ways a reading can go wrong, each -1 when it did not.
struct Verdicts
{
    int plain = -1; // first line that reading without the query got wrong
    int queried = -1; // first line that reading with the query got wrong
    int positionLine = -1; // first line after which the query returned a wrong position,
    qint64 positionShift = 0; // and by how many bytes it was past (+) or short of (-) the line's end

    bool intact() const { return plain < 0 && queried < 0 && positionLine < 0; }
};

// A file read both ways.
struct Readings
{
    Reading plain;
    Reading queried;
};

// Reads the file at path (its bytes, which need not be UTF-8) without and
// with the query, each through a QFile of its own opened as s19check opens
// its file (checkio::openRegularFile: a regular file, in text mode), as far
// as one line past the reference's last. None when the file cannot be
// opened, with the reason in why when it is given.
std::optional<Readings> readFile(const QByteArray &path, const QList<reference::Line> &lines,
                                 const OnQuery &onQuery = {}, QString *why = nullptr);

// Both readings judged against the reference's lines.
Verdicts verdictsOf(const QList<reference::Line> &lines, const Readings &readings);

// The index of the first line in which two lists differ, a line missing from
// one of them included; -1 when they are the same.
int firstDifferentLine(const QStringList &expected, const QStringList &got);

// The first position that is not where its line ends (the position after
// line i against lines[i].end), looking only below `before` when that is 0
// or more: its line, -1 when every position is right, and by how many bytes
// it was past (+) or short of (-) the line's end.
struct WrongPosition
{
    int line = -1;
    qint64 shift = 0;
};
WrongPosition firstWrongPosition(const QList<qint64> &positions, const QList<reference::Line> &lines,
                                 int before = -1);

// "intact" or the index of the first wrong line.
QString lineVerdict(int firstWrongLine);

// "true", or "N:+K" / "N:-K": after line N the position was K bytes past (or
// short of) the line's end.
QString positionVerdict(const Verdicts &verdicts);

} // namespace readings
