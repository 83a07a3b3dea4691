// The judge of streamdiff: what QTextStream's reading interface, and
// QStringDecoder, should give on a script, worked out from the bytes alone.
// It decodes with a decoder of its own (never the library's), which writes
// what Qt documents and writes when it decodes in one piece: an invalid
// sequence is one U+FFFD for its lead byte, a sequence cut short by the end
// of the input one U+FFFD for each of its bytes in UTF-8 and one for the code
// unit in UTF-16 and UTF-32, a byte-order mark where decoding starts is
// dropped, and each character keeps the bytes it was made of and the byte
// from which on a decoder that reads in pieces can write it. The stream is
// then a sequence of those characters, the CRs dropped on a device in text
// mode, consumed by each operation as QTextStream documents it; every answer
// follows from the characters consumed so far.

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringConverter>

#include <limits>
#include <optional>

namespace streamoracle {

// The encodings a script reads in. Auto is the stream's default (UTF-8),
// left for its detection of a byte-order mark to change.
enum class Encoding { Auto, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Latin1, System };
constexpr int encodingCount = 8;
const char *encodingName(Encoding encoding);
QStringConverter::Encoding qtEncoding(Encoding encoding);
int unitWidth(Encoding encoding);

// One character of the decoded text: its UTF-16 code unit (a character past
// U+FFFF is two, with the same bytes), the bytes it was made of, and the
// byte count from which on a decoder fed in pieces has it (atTheEnd: only
// once it knows that the input ends).
struct Char
{
    static constexpr qint64 atTheEnd = std::numeric_limits<qint64>::max();
    char16_t unit = 0;
    qint64 begin = 0;
    qint64 end = 0;
    qint64 decided = 0;
    bool replacement = false;
};

// bytes from `from` on, decoded by a fresh decoder of encoding; offsets are
// those in bytes. nullForInvalid: ConvertInvalidToNull, every replacement a
// U+0000. dropBom: a byte-order mark at `from` is no character.
QList<Char> decode(const QByteArray &bytes, qint64 from, Encoding encoding, bool nullForInvalid = false,
                   bool dropBom = true);

// The encoding QStringConverter::encodingForData() finds in the bytes of a
// first read, if any.
std::optional<Encoding> detected(const QByteArray &firstRead);

// The bytes of an ASCII text in encoding, as the stream's encoder writes them.
QByteArray encodedAscii(const QString &text, Encoding encoding);

// Where a script reads from.
enum class Device {
    FileBinary, // QFile, ReadOnly
    FileText, // QFile, ReadOnly | Text
    Buffer, // QBuffer on the bytes
    Trickle, // sequential: at most `few` bytes a read, -1 at its end
    Parts, // sequential: what has come so far, 0 when nothing more has, -1 at its end
    String, // a stream on a QString
    ReadWrite, // QFile, ReadWrite, written through the stream too
    Growing, // QFile, ReadOnly, that another writer appends to
    Decoder, // QStringDecoder alone
    Encoder, // QStringEncoder alone
    ShortReads, // random access, but at most `few` bytes a read, as QIODevice::read() may give
};
constexpr int deviceCount = 11;
const char *deviceName(Device device);
bool sequential(Device device);

enum class OpKind {
    Read, // read(arg)
    ReadAll,
    ReadLine, // readLine(arg)
    ReadLineInto, // readLineInto(&line, arg)
    Word, // >> QString
    Int, // >> int
    Double, // >> double
    Char8, // >> char
    QChar16, // >> QChar
    SkipWhiteSpace,
    AtEnd,
    Pos,
    SeekSaved, // seek() to what the arg-th pos() of the script gave
    Seek0,
    SetEncoding, // setEncoding(encoding)
    SetAutoDetect, // setAutoDetectUnicode(arg)
    Status,
    SetDevice, // the device seeked to 0 (arg 0) or to the last pos() (arg 1), then setDevice()
    Arrive, // Parts: the next part comes
    Append, // Growing: the next part is appended to the file
    Write, // ReadWrite: stream << text, flush()
    // Decoder and Encoder cases: one step each
    DecodeOnce, // the whole input in one call
    DecodeSplit, // in two calls, split at arg
    DecodeBytes, // one byte a call
    EncodeOnce,
    EncodeSplit,
};
constexpr int opKindCount = 26;
const char *opName(OpKind kind);

struct Op
{
    OpKind kind = OpKind::Pos;
    qint64 arg = 0;
    Encoding encoding = Encoding::Utf8;
    QByteArray text; // Write: ASCII
};

// A piece of the content: bytes, repeated.
struct Piece
{
    QByteArray bytes;
    int repeat = 1;
};

struct Script
{
    quint64 seed = 0;
    Device device = Device::FileBinary;
    Encoding encoding = Encoding::Auto; // set before the first operation, unless Auto
    QList<Piece> pieces;
    int few = 3; // Trickle and ShortReads: bytes a read
    QList<qint64>
        parts; // Parts and Growing: the content's byte count after each part (Growing: part 0 at the start)
    QList<Op> ops;
    // Decoder and Encoder
    bool stateless = false;
    bool nullForInvalid = false;
    QString encoderText;

    QByteArray content() const;
};

// What the judge says of one step's answer.
enum class Verdict { Right, Wrong, Undecided };

struct Expected
{
    QList<QString> accepted; // the answers that are right; none: undecided
    QString why; // when undecided: why
};

// The right answers of every step of the script. A step's answer is the text
// streamdiff writes of it (see answerOf... in streamdiff); the judge's
// answers are in the same words.
QList<Expected> expectedOf(const Script &script);

// The text of answers, shared with the tool.
QString shownText(const QString &text); // printable ASCII as it is, the rest as \uXXXX
QString shownBool(bool value);

Verdict judged(const Expected &expected, const QString &answer);

} // namespace streamoracle
