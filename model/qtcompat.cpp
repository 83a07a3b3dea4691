/*
 * Decodes whole byte arrays and sets a stream's encoding through whichever converter API the Qt
 * major version offers. One of two sets of the same three functions is compiled, so a change to
 * one set needs its counterpart in the other.
 */
#include "qtcompat.h"

#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

namespace qtcompat {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)

QString decoded(const QByteArray &bytes, Encoding encoding)
{
    // Indexed by the value of Encoding, so the entries must keep the enum's order; Default and
    // Utf8 both decode as UTF-8.
    static constexpr QStringConverter::Encoding qt[]
        = {QStringConverter::Utf8,    QStringConverter::Utf8,    QStringConverter::Utf16LE,
           QStringConverter::Utf16BE, QStringConverter::Utf32LE, QStringConverter::Utf32BE};
    QStringDecoder decoder(qt[int(encoding)], QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

QString defaultEncodingName()
{
    return QStringLiteral("UTF-8");
}

void readLatin1(QTextStream &stream)
{
    stream.setEncoding(QStringConverter::Latin1);
}

#else

QString decoded(const QByteArray &bytes, Encoding encoding)
{
    static constexpr int mibs[] = {0, 106, 1014, 1013, 1019, 1018}; // 0: the locale's codec
    const int mib = mibs[int(encoding)];
    const QTextCodec *codec = mib == 0 ? QTextCodec::codecForLocale() : QTextCodec::codecForMib(mib);
    QString text = codec->toUnicode(bytes.constData(), int(bytes.size()), nullptr);
    // Seven bytes of UTF-32 leave 7 % 4 = 3 over, which add one replacement character, not three.
    const int unit = unitWidth(encoding);
    if (unit > 1 && bytes.size() % unit != 0)
        text += QChar(QChar::ReplacementCharacter);
    return text;
}

QString defaultEncodingName()
{
    return QString::fromLatin1(QTextCodec::codecForLocale()->name());
}

void readLatin1(QTextStream &stream)
{
    stream.setCodec("ISO-8859-1");
}

#endif

} // namespace qtcompat
