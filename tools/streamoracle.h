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
//
// What it takes for right, exactly:
// - pos(): the byte just past the last character consumed (in text mode
//   the CRs after it are not counted), the stream's start when none is;
//   before the first character, the end of a byte-order mark dropped there
//   too (unless a U+FEFF follows it, which a seek there would drop as
//   well); at the end in text mode, any offset up to the file's end, past
//   CRs that text mode drops. 0 on a sequential device, as QIODevice::pos()
//   is there; the index on a QString. Between the two halves of one
//   character past U+FFFF it is left undecided.
// - A byte-order mark is looked for in the bytes of the first read (16 KiB,
//   or what a device of short reads gives), as QTextStream documents; the
//   System encoding is UTF-8, as on every Unix Qt 6 runs on.
// - A decoder fed in pieces has a character once the byte that decides it
//   has come; at a sequential device's end (a read of -1) the replacement
//   characters of a sequence cut short come too. A regular file may always
//   grow, and the bytes of a character cut short at its current end may be
//   kept for what is appended or given up as replacement characters (then
//   what is appended is decoded anew): a line or a token read ends there
//   either way, read() and readAll() give them up only when nothing else
//   is left; the judge follows the stream in what it did. atEnd() there is
//   left undecided. At the end of any device, read() and readAll() that
//   give something before such replacements may keep them for the next
//   read (nothing is lost so); a line ends with them. setEncoding() at the
//   end in text mode, where CRs that text mode drops follow, is undecided.
// - setEncoding() to another encoding decodes on from pos() with a fresh
//   decoder (right after a dropped mark: undecided); seek() and setDevice()
//   start a fresh decoder where the device is (setDevice() with UTF-8 and
//   the detection of a mark again); setAutoDetectUnicode() is set before
//   the first read only.
// - readLine(): a CR before the line feed is no part of the line, nor one
//   at the stream's end; one that maxlen cuts off before the end may be
//   either (the library drops it when its device happens to be at its end).
// - >> int: the prefixes and digits QTextStream documents, taken and put
//   back as it takes them, the value in its 64-bit arithmetic cast to int.
//   >> double: the characters its grammar of a real number takes are
//   judged, the value only for nan, inf and a plain decimal
//   ([sign] digits [. digits] [e [sign] one or two digits], at most 16
//   digits before the point), as the C locale's strtod reads it (the
//   stream's locale is QLocale::c()); otherwise value and status are left
//   undecided. Spaces are QChar::isSpace(), digits QChar::isDigit(): Qt's
//   Unicode tables, which the patch leaves alone.
// - status(): ReadPastEnd when >> finds nothing left, ReadCorruptData when
//   a number is not one; the first status stays (unknown once a >> came
//   where the judge could not follow the stream).
// - Where the judge takes more than one position, a seek() to it and a
//   write after it go where the library's pos() said.
// - A write through the stream lands where seek() or pos() left the
//   device, unless the status is not Ok (then it writes nothing); one after
//   reading is not judged, nor is anything after it, and
//   reading after a write is judged again from the next seek().
// - QStringDecoder: decoding at once or in pieces gives the characters
//   above (with state: not the replacements of a sequence cut short at the
//   end, which it holds); hasError() is true when any replacement was
//   written, ConvertInvalidToNull writes every replacement as U+0000.
//   QStringEncoder: the bytes of valid text, at once and in two pieces;
//   a lone surrogate, or a character Latin-1 lacks, is left undecided.

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringConverter>

#include <limits>
#include <memory>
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
// Whether bytes are a byte-order mark, or the start of one that more bytes
// could complete.
bool markMayBegin(const QByteArray &bytes);

// The bytes of an ASCII text in encoding, as the stream's encoder writes them.
QByteArray encodedAscii(const QString &text, Encoding encoding);

// Where a script reads from.
enum class Device {
    FileBinary, // QFile, ReadOnly
    FileText, // QFile, ReadOnly | Text
    Buffer, // QBuffer on the bytes
    Trickle, // sequential: at most `few` bytes a read, -1 at its end
    InParts, // sequential: what has come so far, 0 when nothing more has, -1 at its end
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
    Arrive, // InParts: the next part comes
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
    // The devices whose data comes over time (data that arrives, a file that
    // grows): the content's byte count after each arrival; a growing file's
    // first count is what it holds at the start.
    QList<qint64> parts;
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

// The right answers of a script's steps, one after the other, told the
// library's answer of each before the next: where the judge takes two, the
// stream goes on from the one the library gave. A step's answer is the text
// streamdiff writes of it; the judge's answers are in the same words.
class Judge
{
public:
    explicit Judge(const Script &script);
    ~Judge();
    Expected next(const Op &op);
    void answered(const QString &answer);

private:
    struct Models;
    std::unique_ptr<Models> m_models;
    QList<Expected> m_converter;
    int m_step = 0;
    OpKind m_lastKind = OpKind::Pos;
};

// The right answers of every step, where the library gives the first of
// those the judge takes.
QList<Expected> expectedOf(const Script &script);

// The text of answers, shared with the tool.
QString shownText(const QString &text); // printable ASCII as it is, the rest as \uXXXX
QString shownBool(bool value);

Verdict judged(const Expected &expected, const QString &answer);

} // namespace streamoracle
