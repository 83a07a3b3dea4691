// What the model asks of Qt that Qt 5 and Qt 6 spell differently, in one
// place: the library's decoders and the stream's encodings. (LineReader's
// header, which other projects copy alone, keeps its own.)

#pragma once

#include <QByteArray>
#include <QString>
#include <QTextStream>

namespace qtcompat {

// An encoding the stream may read in; Default is what it reads without a
// byte-order mark: UTF-8 on Qt 6, the locale's codec on Qt 5.
enum class Encoding { Default, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// The width of the encoding's code unit in bytes (1 for the default), and
// whether its bytes come most significant first.
constexpr int unitWidth(Encoding encoding)
{
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE ? 2
        : encoding == Encoding::Utf32LE || encoding == Encoding::Utf32BE  ? 4
                                                                          : 1;
}
constexpr bool bigEndian(Encoding encoding)
{
    return encoding == Encoding::Utf16BE || encoding == Encoding::Utf32BE;
}

// The bytes decoded all at once by this Qt's decoder, without keeping state
// between calls. A code unit cut short at the end of UTF-16 or UTF-32 is one
// replacement character, as the bytes say and Qt 6 has it (Qt 5's codecs
// drop it).
QString decoded(const QByteArray &bytes, Encoding encoding);

// The name of what Encoding::Default stands for on this Qt.
QString defaultEncodingName();

// Has the stream read Latin-1.
void readLatin1(QTextStream &stream);

} // namespace qtcompat
