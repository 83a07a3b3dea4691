#include "reference.h"

#include "qtcompat.h"

#include <algorithm>
#include <cstring>

namespace reference {

namespace {

    // An encoding that the stream may read in: its byte-order mark, the code
    // unit that holds U+000A (in UTF-8, UTF-16 and UTF-32 never part of
    // another character), and how the library's decoder is asked for it.
    struct Encoding
    {
        const char *name; // null for the stream's default
        QByteArray mark;
        QByteArray lineFeed;
        qtcompat::Encoding qt;
    };

    // In the order the stream tries the marks: UTF-32's first, since
    // UTF-32LE's begins with UTF-16LE's; the default last.
    const QList<Encoding> &encodings()
    {
        using qtcompat::Encoding;
        static const QList<reference::Encoding> all{
            {"UTF-32BE", QByteArray("\0\0\xFE\xFF", 4), QByteArray("\0\0\0\n", 4), Encoding::Utf32BE},
            {"UTF-32LE", QByteArray("\xFF\xFE\0\0", 4), QByteArray("\n\0\0\0", 4), Encoding::Utf32LE},
            {"UTF-8", QByteArray("\xEF\xBB\xBF"), QByteArray("\n"), Encoding::Utf8},
            {"UTF-16BE", QByteArray("\xFE\xFF"), QByteArray("\0\n", 2), Encoding::Utf16BE},
            {"UTF-16LE", QByteArray("\xFF\xFE"), QByteArray("\n\0", 2), Encoding::Utf16LE},
            {nullptr, QByteArray(), QByteArray("\n"), Encoding::Default},
        };
        return all;
    }

    const Encoding &encodingOf(const QByteArray &content)
    {
        const QByteArray first = content.left(streamChunk);
        for (const Encoding &encoding : encodings()) {
            if (first.startsWith(encoding.mark))
                return encoding;
        }
        return encodings().last(); // not reached: the default's mark is empty
    }

    // The whole content decoded at once, so that the decoder sees every byte
    // of every sequence together; an initial byte-order mark is dropped.
    QString decoded(const QByteArray &content, const Encoding &encoding)
    {
        return qtcompat::decoded(content, encoding.qt);
    }

    // The byte offsets just past each line feed of content.
    QList<qint64> lineFeedEnds(const QByteArray &content, const Encoding &encoding)
    {
        QList<qint64> ends;
        const qsizetype unit = encoding.lineFeed.size();
        for (qsizetype at = 0; at + unit <= content.size(); at += unit) {
            if (std::memcmp(content.constData() + at, encoding.lineFeed.constData(), size_t(unit)) == 0)
                ends << at + unit;
        }
        return ends;
    }

    // What becomes of CRs: text mode drops every one; a reader that splits
    // at the line feeds takes off the one that ends a line before its line
    // feed, and keeps the others.
    enum class Crs { Dropped, BeforeLineFeedTakenOff };

    QList<Line> linesIn(const QByteArray &content, const Encoding &encoding, Crs crs)
    {
        QString text = decoded(content, encoding);
        if (crs == Crs::Dropped)
            text.remove(QLatin1Char('\r'));
        const QList<qint64> ends = lineFeedEnds(content, encoding);
        QStringList texts;
        if (ends.size() == text.count(QLatin1Char('\n'))) {
            texts = text.split(QLatin1Char('\n'));
            if (texts.last().isEmpty())
                texts.removeLast(); // nothing after the last line feed, or no content at all
        } else {
            // The decoder made a line feed of bytes that hold none: Qt 5, and
            // Qt 6 before 6.11, turn a UTF-32 code unit past U+10FFFF into a
            // surrogate pair without checking it, and 00 A1 28 00, say, gives
            // U+000A. The lines are then what lies between the line feeds of
            // the bytes, each decoded alone, and such a character stays in its
            // line, where a stream that splits there goes wrong.
            using Size = decltype(content.size()); // int on Qt 5
            const auto line = [&](Size from, Size length) {
                QString alone = decoded(content.mid(from, length), encoding);
                return crs == Crs::Dropped ? alone.remove(QLatin1Char('\r')) : alone;
            };
            Size from = 0;
            for (const qint64 end : ends) {
                texts << line(from, Size(end) - from - encoding.lineFeed.size());
                from = Size(end);
            }
            if (from < content.size())
                texts << line(from, -1);
        }

        QList<Line> lines;
        for (int i = 0; i < texts.size(); ++i) {
            QString line = texts.at(i);
            // The CR before a line feed, or the one that ends the content
            // (the stream's readLine() drops both).
            if (crs == Crs::BeforeLineFeedTakenOff && line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            lines.append({line, i < ends.size() ? ends.at(i) : qint64(content.size())});
        }
        return lines;
    }

} // namespace

QList<Line> linesOf(const QByteArray &content)
{
    return linesIn(content, encodingOf(content), Crs::Dropped);
}

QList<Line> lineFeedLinesOf(const QByteArray &content)
{
    // UTF-8 where no mark picks another, on Qt 5 too.
    const Encoding &picked = encodingOf(content);
    const Encoding &encoding = picked.name
        ? picked
        : *std::find_if(encodings().cbegin(), encodings().cend(), [](const Encoding &candidate) {
              return candidate.name && std::strcmp(candidate.name, "UTF-8") == 0;
          });
    return linesIn(content, encoding, Crs::BeforeLineFeedTakenOff);
}

qtcompat::Encoding streamEncoding(const QByteArray &content)
{
    return encodingOf(content).qt;
}

QString encodingName(const QByteArray &content)
{
    const Encoding &encoding = encodingOf(content);
    if (encoding.name)
        return QString::fromLatin1(encoding.name);
    return qtcompat::defaultEncodingName();
}

QStringList textsOf(const QList<Line> &lines)
{
    QStringList texts;
    for (const Line &line : lines)
        texts << line.text;
    return texts;
}

} // namespace reference
