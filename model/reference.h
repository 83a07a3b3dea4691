// The lines of a file as a QTextStream over it in text mode should deliver
// them, and where each one ends, worked out from the file's bytes alone: no
// QTextStream is involved, so a fault of the stream cannot hide in it.
//
// The text is what the library's decoder makes of the whole content in one
// piece (a code unit cut short at the end is one U+FFFD on every major), in
// the encoding that the stream picks: UTF-32, UTF-16 or UTF-8 when
// the content starts with that byte-order mark (which is dropped), otherwise
// the stream's default (UTF-8 on Qt 6, the locale's codec on Qt 5). Text mode
// then drops every CR, and the lines are what lies between the line feeds.

#pragma once

#include "qtcompat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace reference {

// What the stream reads from its device at once (QTextStream's
// QTEXTSTREAM_BUFFERSIZE): the edges where its faults are met. It looks for a
// byte-order mark in the first such read only.
constexpr int streamChunk = 16384;

struct Line
{
    QString text; // without its line feed
    qint64 end
        = 0; // byte offset just past the line's line feed (or the file's end): where the next read begins
};

// The lines of content. A line feed at the very end starts no further line;
// an empty content has no lines.
QList<Line> linesOf(const QByteArray &content);

// The lines of content as a reader that splits its bytes at the line feeds
// gets them, without text mode (the recommended loop, LineReader): a CRLF is
// taken off its line, and a CR that ends the content, as the stream's
// readLine() takes them; any other CR stays. The encoding is the one a
// byte-order mark picks, as for the stream, and UTF-8 without one, on Qt 5
// too. The content is decoded in one piece all the same, the mark dropped.
QList<Line> lineFeedLinesOf(const QByteArray &content);

// The encoding in which the stream reads content, and its name: "UTF-8",
// "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE", or the name of Qt 5's
// locale codec.
qtcompat::Encoding streamEncoding(const QByteArray &content);
QString encodingName(const QByteArray &content);

// The texts of lines alone.
QStringList textsOf(const QList<Line> &lines);

} // namespace reference
