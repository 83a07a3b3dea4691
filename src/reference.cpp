#include "reference.h"

#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

#include <cstring>

namespace reference {

namespace {

    enum class Encoding { Default, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

    // What the stream reads from its device at once; it looks for a
    // byte-order mark in the first such read only.
    constexpr int streamChunk = 16384;

    bool startsWith(const QByteArray &data, const char *bytes, int size)
    {
        return data.size() >= size && std::memcmp(data.constData(), bytes, size) == 0;
    }

    // The byte-order marks that the stream detects, in the order it tries
    // them: UTF-32's first, since UTF-32LE's begins with UTF-16LE's.
    Encoding encodingOf(const QByteArray &content)
    {
        const QByteArray first = content.left(streamChunk);
        if (first.size() > 3 && startsWith(first, "\x00\x00\xFE\xFF", 4))
            return Encoding::Utf32BE;
        if (first.size() > 3 && startsWith(first, "\xFF\xFE\x00\x00", 4))
            return Encoding::Utf32LE;
        if (startsWith(first, "\xEF\xBB\xBF", 3))
            return Encoding::Utf8;
        if (startsWith(first, "\xFE\xFF", 2))
            return Encoding::Utf16BE;
        if (startsWith(first, "\xFF\xFE", 2))
            return Encoding::Utf16LE;
        return Encoding::Default;
    }

    // The whole content decoded at once, so that the decoder sees every byte
    // of every sequence together; an initial byte-order mark is dropped.
    QString decoded(const QByteArray &content, Encoding encoding)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QStringConverter::Encoding qtEncoding = QStringConverter::Utf8;
        switch (encoding) {
        case Encoding::Default:
        case Encoding::Utf8:
            break;
        case Encoding::Utf16LE:
            qtEncoding = QStringConverter::Utf16LE;
            break;
        case Encoding::Utf16BE:
            qtEncoding = QStringConverter::Utf16BE;
            break;
        case Encoding::Utf32LE:
            qtEncoding = QStringConverter::Utf32LE;
            break;
        case Encoding::Utf32BE:
            qtEncoding = QStringConverter::Utf32BE;
            break;
        }
        QStringDecoder decoder(qtEncoding, QStringDecoder::Flag::Stateless);
        return decoder.decode(content);
#else
        int mib = 0;
        switch (encoding) {
        case Encoding::Default:
            break;
        case Encoding::Utf8:
            mib = 106;
            break;
        case Encoding::Utf16BE:
            mib = 1013;
            break;
        case Encoding::Utf16LE:
            mib = 1014;
            break;
        case Encoding::Utf32BE:
            mib = 1018;
            break;
        case Encoding::Utf32LE:
            mib = 1019;
            break;
        }
        const QTextCodec *codec = mib == 0 ? QTextCodec::codecForLocale() : QTextCodec::codecForMib(mib);
        return codec->toUnicode(content.constData(), int(content.size()), nullptr);
#endif
    }

    // The byte offsets just past each line feed of content: a code unit of
    // the encoding that holds U+000A, which in UTF-8, UTF-16 and UTF-32 is
    // never part of another character.
    QList<qint64> lineFeedEnds(const QByteArray &content, Encoding encoding)
    {
        QByteArray lineFeed("\n", 1);
        switch (encoding) {
        case Encoding::Default:
        case Encoding::Utf8:
            break;
        case Encoding::Utf16LE:
            lineFeed = QByteArray("\n\0", 2);
            break;
        case Encoding::Utf16BE:
            lineFeed = QByteArray("\0\n", 2);
            break;
        case Encoding::Utf32LE:
            lineFeed = QByteArray("\n\0\0\0", 4);
            break;
        case Encoding::Utf32BE:
            lineFeed = QByteArray("\0\0\0\n", 4);
            break;
        }
        QList<qint64> ends;
        const qsizetype unit = lineFeed.size();
        for (qsizetype at = 0; at + unit <= content.size(); at += unit) {
            if (std::memcmp(content.constData() + at, lineFeed.constData(), size_t(unit)) == 0)
                ends << at + unit;
        }
        return ends;
    }

} // namespace

QList<Line> linesOf(const QByteArray &content)
{
    const Encoding encoding = encodingOf(content);
    QString text = decoded(content, encoding);
    text.remove(QLatin1Char('\r'));
    QStringList texts = text.split(QLatin1Char('\n'));
    if (texts.last().isEmpty())
        texts.removeLast(); // nothing after the last line feed, or no content at all
    const QList<qint64> ends = lineFeedEnds(content, encoding);
    if (ends.size() != text.count(QLatin1Char('\n')))
        qFatal("reference: %lld line feeds in the bytes, %lld in the decoded text",
               static_cast<long long>(ends.size()), static_cast<long long>(text.count(QLatin1Char('\n'))));

    QList<Line> lines;
    for (qsizetype i = 0; i < texts.size(); ++i)
        lines.append({texts.at(i), i < ends.size() ? ends.at(i) : qint64(content.size())});
    return lines;
}

QString encodingName(const QByteArray &content)
{
    switch (encodingOf(content)) {
    case Encoding::Default:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        return QString::fromLatin1(QTextCodec::codecForLocale()->name());
#endif
    case Encoding::Utf8: // Qt 6's default too
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case Encoding::Utf32LE:
        return QStringLiteral("UTF-32LE");
    case Encoding::Utf32BE:
        return QStringLiteral("UTF-32BE");
    }
    return {};
}

QStringList textsOf(const QList<Line> &lines)
{
    QStringList texts;
    for (const Line &line : lines)
        texts << line.text;
    return texts;
}

} // namespace reference
