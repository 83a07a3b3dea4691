// What the fuzz target and the tools around it share: how a fuzz input
// becomes a file, what a file's fault is (the three verdicts against the
// independent reference), the fault's signature, and how to shrink an input
// that shows a fault to the least that still shows it.

#pragma once

#include "readings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace finding {

// What the stream reads from its device at once.
constexpr int streamChunk = 16384;

// The file that a fuzz input stands for. An input whose first byte is even is
// the file itself, after that byte. An odd first byte places the rest of the
// input (the payload) in an S-record-like file, so that it starts a few bytes
// before the end of the stream's first or second read chunk. The lines before
// it are long, so that the few queries after them keep the search fast:
//   bit 1    the second chunk's end rather than the first's
//   bit 2    CRLF line ends rather than LF in the records around it
//   byte 1   how many bytes before that end the payload starts
QByteArray fileOf(const QByteArray &input);

// One fault of the library on a file: of plain reading (its lines against
// the reference), or of the query (the lines read with it against those read
// without it, and the positions it returned against the reference).
struct Fault
{
    // What went wrong, and what kind of bytes caused it, in broad terms.
    QString kind;
    // The same in full (the exact bytes, the line end, what became of the
    // lines), without amounts: what shrinking keeps.
    QString shape;
    // The shape with its amounts: how far the position was off, how many
    // characters changed.
    QString signature;
    // The line that caused it, shown with its bytes.
    QString culprit;
};

// The faults that this Qt shows on content, read through a real file in text
// mode as s19check reads it: none when every line, every position and the
// end come back as the reference says.
QList<Fault> faultsOf(const QByteArray &content);

// The same for readings of content already made.
QList<Fault> faultsOf(const QByteArray &content, const QList<reference::Line> &lines,
                      const readings::Readings &both);

// The shortest input found whose file still shows a fault of this shape.
QByteArray minimized(const QByteArray &input, const QString &shape);

// A file name for a signature: lower case, digits and dashes, made unique by
// a piece of its hash.
QString slugOf(const QString &signature);

} // namespace finding
