// The differential search's own parts: how a fuzz input becomes a file, the
// faults of a file read through a scratch file (the library's, and the
// recommended loop's), and how to shrink an input that shows a fault to the
// least that still shows it and name what it shows.

#pragma once

#include "finding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace search {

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
QList<finding::Fault> faultsOf(const QByteArray &content);

// The shortest input found whose file still shows a fault of this shape.
QByteArray minimized(const QByteArray &input, const QString &shape);

// A file name for a signature: lower case, digits and dashes, made unique by
// a piece of its hash.
QString slugOf(const QString &signature);

} // namespace search
