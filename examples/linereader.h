// linereader.h: reads a UTF-8 text file line by line, each line with the byte
// offset at which it starts. The loop to copy when you need lines and where
// they are: QFile reads the bytes of one line and knows its own position, and
// QString::fromUtf8 decodes each line whole. QTextStream::pos() instead
// decodes the stream's buffer again byte by byte at every call, which costs
// time that grows with the square of the file's length and, next to invalid
// UTF-8 or a read edge, returns a position off the line's end, where the next
// read then starts.
//
// It is as careful as the check: a read that fails, a file that ends before
// the size it gives (as files in /sys do), a file that changes while it is
// read (cut, rewritten or appended to), a line longer than longestLine
// characters and a file in UTF-16 or UTF-32 end it with the reason, never
// with a line cut short; pipes and files whose size reads as 0 (as in /proc)
// are read to their end.

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <utility>

namespace linereader {

// Sizes and indexes of a QByteArray: int on Qt 5, qsizetype on Qt 6.
using Size = decltype(QByteArray().size());

// The longest line read, in characters, as s19check has it: a longer one
// ends the reading with the reason rather than exhaust memory (a line of
// /dev/zero never ends). It holds at most four bytes a character.
constexpr Size longestLine = 32 * 1024 * 1024;

// A line's bytes as text. QString::fromUtf8 takes a U+FEFF at the start of
// what it decodes for a byte-order mark and drops it; inside a file it is a
// character, so any that start the line are put back. With the size given,
// Qt 5 decodes past a NUL too.
inline QString textOf(const char *bytes, Size size)
{
    QString text;
    while (size >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF') {
        text += QChar(0xFEFF);
        bytes += 3;
        size -= 3;
    }
    return text + QString::fromUtf8(bytes, size);
}

// Reads file, open read-only and unbuffered at its start, and calls
// onLine(offset, line) for each of its lines, without its LF or CRLF, until
// onLine returns false; path is what messages call it. Returns an empty
// string when every line was delivered or onLine stopped it, and otherwise
// why it stopped: every line delivered before that was whole.
template<typename OnLine> QString readLines(QFile &file, const QString &path, OnLine onLine)
{
    // [the loop]
    // A file's size and last change, to tell one that changes under the
    // reader; a pipe's say nothing.
    const auto stateOf = [&file] {
        return file.isSequential()
            ? std::pair<qint64, qint64>()
            : std::pair(file.size(), file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
    };
    const auto opened = stateOf();
    constexpr Size chunk = 65536;
    QByteArray bytes; // read and not yet delivered: from `from` on, the line in hand and what follows it
    bytes.reserve(2 * chunk);
    Size from = 0;
    qint64 offset = 0; // where the line in hand starts in the file
    bool atEnd = false;
    for (Size scanned = 0;;) {
        const Size lineFeed = bytes.indexOf('\n', scanned);
        if (lineFeed < 0 && !atEnd) { // the line in hand is not whole yet: read on
            bytes.remove(0, from);
            from = 0;
            scanned = bytes.size();
            bytes.resize(scanned + chunk);
            const qint64 got = file.read(bytes.data() + scanned, chunk);
            if (got < 0)
                return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            bytes.resize(scanned + Size(got));
            atEnd = got == 0;
            if (stateOf() != opened)
                return QStringLiteral("%1 changed while it was read").arg(path);
            if (bytes.size() > 4 * longestLine) // more than the longest line can take
                return QStringLiteral(
                           "the line at byte %1 of %2 is longer than %3 characters, the longest read")
                    .arg(QString::number(offset), path, QString::number(longestLine));
            continue;
        }
        const Size next = lineFeed < 0 ? bytes.size() : lineFeed + 1; // past the line
        if (next == from)
            break; // the end of the data
        const char *line = bytes.constData() + from;
        if (offset == 0
            && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")
                || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4))))
            return QStringLiteral("%1 starts with a UTF-16 or UTF-32 byte-order mark; only UTF-8 is read")
                .arg(path);
        Size size = next - from;
        if (lineFeed >= 0)
            size -= lineFeed > from && bytes.at(lineFeed - 1) == '\r' ? 2 : 1;
        const Size mark
            = offset == 0 && bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0; // a byte-order mark is no text
        if (lineFeed < 0 && size == mark) {
            offset += mark;
            break; // nothing but the mark
        }
        const QString text = textOf(line + mark, qMax<Size>(0, size - mark));
        if (text.size() > longestLine)
            return QStringLiteral("the line at byte %1 of %2 is longer than %3 characters, the longest read")
                .arg(QString::number(offset), path, QString::number(longestLine));
        if (!onLine(offset, text))
            return {};
        offset += next - from;
        from = next;
        scanned = next;
    }
    // A size of 0 is no size at all (pipes, /proc); any other is the file's.
    if (file.size() > 0 && offset < file.size())
        return QStringLiteral("%1 ended after %2 bytes, though its size is %3 bytes")
            .arg(path, QString::number(offset), QString::number(file.size()));
    return {};
    // [the loop end]
}

// The same for the file at path, which it opens.
template<typename OnLine> QString readLines(const QString &path, OnLine onLine)
{
    // Unbuffered, and no QIODevice::Text: each read is one read of the file,
    // whose failure shows at once, and the offsets are the file's own.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    return readLines(file, path, onLine);
}

} // namespace linereader
