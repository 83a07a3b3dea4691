// What the fuzz target and the tools around it share: how a fuzz input
// becomes a file, what a file's fault is (the three verdicts against the
// independent reference), the fault's signature, and how to shrink an input
// that shows a fault to the least that still shows it.

#pragma once

#include "readings.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace finding {

// The file that a fuzz input stands for. An input whose first byte is even is
// the file itself, after that byte: small files, far from any read edge. An
// odd first byte makes a placed file, whose bytes before and after the edges
// of the stream's reads the input chooses:
//   bits 1-2   the line ends of the made lines: LF, CRLF, a lone CR, LF
//   bits 3-5   the byte-order mark that leads the file: none, UTF-8,
//              UTF-16LE, UTF-16BE, UTF-32LE, UTF-32BE, none, none; the made
//              text is then in that encoding
// The rest, the payload, is copied as it is, but for byte 01, which starts a
// directive:
//   01 01      a byte 01
//   01 E D     filler, from where the file has got to, up to D code units
//              (0 to 255; bytes in UTF-8) before the end of read number
//              (E & 3) + 1: one line of
//              S-record characters, which the payload's next bytes continue,
//              when bit 2 of E is clear; otherwise lines of them with line
//              ends, the last one cut at that point. Nothing when the file
//              is past that point already.
// A line end and one record follow the payload, then the end record. So a
// line can end at any distance from any of the first four read edges, fill
// a read exactly, or span one, while the few lines before the payload keep
// each query cheap.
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

// The scratch file through which faultsOf(content) reads could not be made
// or written whole (a full disk, say): no judgement of the library at all.
struct ScratchError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The faults that this Qt shows on content, read through a real file in text
// mode as s19check reads it: none when every line, every position and the
// end come back as the reference says. Throws ScratchError when the file
// cannot be written whole, rather than judge what reached it.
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
