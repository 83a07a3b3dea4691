// A seeded differential of LineReader: random content biased to the read
// edges (CRs, CRLFs, U+FEFFs, invalid and cut-short sequences, surrogates,
// NULs, lines near 16 KiB and 64 KiB), in a random encoding, read by a
// random script of LineReader's reading half from a random kind of device.
// Two oracles run the same script: QTextStream over a QBuffer of the same
// bytes, and QTextStream over the text that the bytes decode to (each
// undecodable byte and each code unit cut short at the end one U+FFFD, as
// LineReader promises). Where the two agree, that is the answer; where
// QTextStream over the bytes differs from its reading of their text (its
// decoder at its read edges, a sequence cut short at the end that it drops
// or holds back for a later read), the text decides from there on, and the
// outcome says where the stream left it. After every step the results and
// the status must agree, and pos() must be a byte offset from which the
// bytes decode to exactly what is left to read.

#pragma once

#include <linereader.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QTextStream>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <tuple>
#include <utility>

namespace differential {

using Encoding = LineReader::Encoding;

inline const Encoding encodings[]
    = {Encoding::Utf8,    Encoding::Utf16LE, Encoding::Utf16BE, Encoding::Utf32LE,
       Encoding::Utf32BE, Encoding::Latin1,  Encoding::Utf16,   Encoding::Utf32};

inline int unitOf(Encoding e)
{
    switch (e) {
    case Encoding::Utf16:
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return 2;
    case Encoding::Utf32:
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
        return 4;
    default:
        return 1;
    }
}

inline bool bigEndian(Encoding e)
{
    const bool hostBig = QSysInfo::ByteOrder == QSysInfo::BigEndian;
    return e == Encoding::Utf16BE || e == Encoding::Utf32BE
        || ((e == Encoding::Utf16 || e == Encoding::Utf32) && hostBig);
}

inline QByteArray markOf(Encoding e)
{
    switch (unitOf(e)) {
    case 2:
        return bigEndian(e) ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    case 4:
        return bigEndian(e) ? QByteArray("\0\0\xFE\xFF", 4) : QByteArray("\xFF\xFE\0\0", 4);
    default:
        return e == Encoding::Latin1 ? QByteArray() : QByteArray("\xEF\xBB\xBF");
    }
}

// The bytes of one code unit (or code point) u in e, raw: a lone surrogate
// or a value past U+10FFFF is written as it is.
inline QByteArray unitBytes(Encoding e, quint32 u)
{
    QByteArray out;
    const int size = unitOf(e);
    if (size == 1) {
        if (e == Encoding::Latin1)
            return QByteArray(1, char(u & 0xFF));
        if (u <= 0xFFFF)
            return QString(QChar(ushort(u))).toUtf8();
        const QChar pair[] = {QChar(QChar::highSurrogate(u)), QChar(QChar::lowSurrogate(u))};
        return QString(pair, 2).toUtf8();
    }
    for (int i = 0; i < size; ++i)
        out += char((u >> (8 * (bigEndian(e) ? size - 1 - i : i))) & 0xFF);
    return out;
}

inline QByteArray charBytes(Encoding e, char32_t c)
{
    if (unitOf(e) == 2 && c > 0xFFFF)
        return unitBytes(e, QChar::highSurrogate(c)) + unitBytes(e, QChar::lowSurrogate(c));
    return unitBytes(e, c);
}

struct Content
{
    QByteArray bytes;
    Encoding encoding = Encoding::Utf8; // what the bytes are in
    bool marked = false; // led by its byte-order mark
};

// Random content in a random encoding, made of pieces that meet the edges.
inline Content contentOf(std::mt19937 &random, bool small, bool endWhole = false)
{
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    Content c;
    c.encoding = encodings[pick(8)];
    c.marked = c.encoding != Encoding::Latin1 && pick(3) > 0;
    if (c.marked)
        c.bytes += markOf(c.encoding);
    const int unit = unitOf(c.encoding);
    const int pieces = 1 + pick(small ? 24 : 40);
    const auto filler = [&](qint64 until) {
        // ASCII up to a byte offset near a read's edge.
        while (c.bytes.size() + unit <= until)
            c.bytes += charBytes(c.encoding, 'x');
    };
    for (int i = 0; i < pieces; ++i) {
        switch (pick(small ? 15 : 17)) {
        case 0:
            c.bytes += charBytes(c.encoding, '\n');
            break;
        case 1:
            c.bytes += charBytes(c.encoding, '\r');
            break;
        case 2:
            c.bytes += charBytes(c.encoding, '\r') + charBytes(c.encoding, '\n');
            break;
        case 3:
            c.bytes += charBytes(c.encoding, 0xFEFF);
            break;
        case 4:
            c.bytes += charBytes(c.encoding, pick(2) ? 0x20AC : 0xE9);
            break;
        case 5:
            c.bytes += charBytes(c.encoding, 0x1F600);
            break;
        case 6: // invalid or cut short
            if (unit == 1)
                c.bytes += QByteArray(pick(2) ? "\xE2\x82" : pick(2) ? "\xC0\x80" : "\xFF\xED\xA0\x80");
            else if (unit == 2)
                c.bytes += unitBytes(c.encoding, pick(2) ? 0xD800 : 0xDC00);
            else
                c.bytes += unitBytes(c.encoding, pick(2) ? 0x110000 : 0xD800);
            break;
        case 7:
            c.bytes += charBytes(c.encoding, 0);
            break;
        case 8:
            c.bytes += charBytes(c.encoding, ' ');
            break;
        case 9:
        case 10: {
            static const char *const words[]
                = {"S315", "12", "-3.5", "0x1f", "1e3", "nan", "abc", "077", "\t"};
            for (const char *w = words[pick(9)]; *w; ++w)
                c.bytes += charBytes(c.encoding, char32_t(*w));
            break;
        }
        case 11:
        case 12:
            c.bytes += charBytes(c.encoding, 'a' + char32_t(pick(26)));
            break;
        case 13:
            c.bytes += charBytes(c.encoding, '\t');
            break;
        case 14:
            for (int n = pick(5); n >= 0; --n)
                c.bytes += charBytes(c.encoding, '\r');
            break;
        default: { // up to a read's edge, and a little past or short of it
            const qint64 edge = pick(2) ? 16384 : 65536;
            filler((c.bytes.size() / edge + 1) * edge - unit * pick(3));
            break;
        }
        }
    }
    // A cut-short unit at the end, now and then.
    if (unit > 1 && pick(6) == 0)
        c.bytes.chop(1);
    // And a line feed's bytes at the end, that most contents end in a line
    // (after a unit cut short, they lie across the last unit).
    if (endWhole)
        c.bytes += charBytes(c.encoding, '\n');
    return c;
}

inline void setOn(LineReader &reader, Encoding e)
{
    reader.setEncoding(e);
}

inline void setOn(QTextStream &stream, Encoding e)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    stream.setEncoding(e);
#else
    static const std::pair<Encoding, const char *> names[]
        = {{Encoding::Utf8, "UTF-8"},       {Encoding::Utf16, "UTF-16"},     {Encoding::Utf16LE, "UTF-16LE"},
           {Encoding::Utf16BE, "UTF-16BE"}, {Encoding::Utf32, "UTF-32"},     {Encoding::Utf32LE, "UTF-32LE"},
           {Encoding::Utf32BE, "UTF-32BE"}, {Encoding::Latin1, "ISO-8859-1"}};
    for (const auto &[value, name] : names) {
        if (value == e)
            stream.setCodec(name);
    }
#endif
}

// e with its byte order said: Utf16 and Utf32 are the host's, System is
// UTF-8.
inline Encoding ordered(Encoding e)
{
    switch (e) {
    case Encoding::Utf16:
        return bigEndian(e) ? Encoding::Utf16BE : Encoding::Utf16LE;
    case Encoding::Utf32:
        return bigEndian(e) ? Encoding::Utf32BE : Encoding::Utf32LE;
    case Encoding::Utf8:
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
    case Encoding::Latin1:
        return e;
    default:
        return Encoding::Utf8;
    }
}

// The text of bytes from a character's start on, decoded in one piece, a
// U+FEFF at its start kept: each byte that cannot be decoded is U+FFFD, as
// the decoder writes them when it is told that the input ends, and so is a
// code unit cut short at the end.
inline QString textOf(QByteArray bytes, Encoding e)
{
    e = ordered(e);
    QString out;
    const QByteArray mark = markOf(e);
    while (!mark.isEmpty() && bytes.startsWith(mark)) { // which the decoders drop at their start
        out += QChar(0xFEFF);
        bytes.remove(0, mark.size());
    }
    const int unit = unitOf(e);
    const bool cut = bytes.size() % unit != 0;
    bytes.chop(bytes.size() % unit);
    switch (e) {
    case Encoding::Utf8:
        out += QString::fromUtf8(bytes.constData(), bytes.size()); // past a NUL on Qt 5 too
        break;
    case Encoding::Latin1:
        out += QString::fromLatin1(bytes.constData(), bytes.size());
        break;
    default: {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QStringDecoder decoder(e, QStringDecoder::Flag::Stateless);
        out += decoder.decode(bytes);
#else
        QTextStream probe;
        setOn(probe, e);
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        out += probe.codec()->toUnicode(bytes.constData(), bytes.size(), &state);
#endif
    }
    }
    if (cut)
        out += QChar(QChar::ReplacementCharacter);
    return out;
}

// At the device's start: the encoding that a byte-order mark there picks
// and the mark's size, as LineReader takes it: with detection, any mark;
// without, the mark of the encoding set (Utf16 and Utf32 in either byte
// order, as QTextStream's decoder takes them).
inline std::pair<Encoding, int> startOf(const QByteArray &bytes, Encoding set, bool autoDetect)
{
    const Encoding marked[]
        = {Encoding::Utf32BE, Encoding::Utf32LE, Encoding::Utf8, Encoding::Utf16BE, Encoding::Utf16LE};
    for (const Encoding e : marked) {
        const bool looked = autoDetect || e == ordered(set) || (set == Encoding::Utf16 && unitOf(e) == 2)
            || (set == Encoding::Utf32 && unitOf(e) == 4);
        if (looked && bytes.startsWith(markOf(e)))
            return {e, int(markOf(e).size())};
    }
    return {set, 0};
}

enum class Op {
    ReadLine,
    ReadLineInto,
    ReadLineMax,
    Read,
    ReadAll,
    Word,
    Int,
    Double,
    Char,
    QCharOp,
    SkipSpace,
    AtEnd,
    SeekBack,
    SeekStart,
    SetEncoding,
    ResetStatus,
    Count
};

struct Step
{
    Op op;
    qint64 n = 0;
    Encoding encoding = Encoding::Utf8;
};

struct Script
{
    bool autoDetect = true;
    bool setFirst = false; // an encoding set before the first read
    Encoding first = Encoding::Utf8;
    qint64 longest = 0; // setLongestLine(), when not 0
    QList<Step> steps;
};

// Ops that need the whole content to have come (a sequential device gives
// it in parts): lines alone, there. Lines alone: with seeks and encodings
// set on the way where the device can seek.
inline Script scriptOf(std::mt19937 &random, const Content &content, bool seekable, bool inParts,
                       bool linesOnly = false, bool seeks = true)
{
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    Script s;
    s.autoDetect = pick(4) > 0;
    s.setFirst = !s.autoDetect || !content.marked || pick(3) == 0;
    s.first = s.setFirst ? (pick(4) ? content.encoding : encodings[pick(8)]) : Encoding::Utf8;
    // A bound now and then: a few characters, or near a long line's length.
    static const qint64 bounds[] = {1, 2, 3, 5, 8, 13, 16383, 16384, 65535, 65536};
    s.longest = pick(4) == 0 ? bounds[pick(10)] : 0;
    const int count = 4 + pick(20);
    for (int i = 0; i < count; ++i) {
        Step step{Op(pick(int(Op::Count)))};
        const bool seek = step.op == Op::SeekBack || step.op == Op::SeekStart || step.op == Op::SetEncoding;
        if ((inParts || linesOnly) && step.op != Op::ReadLine && step.op != Op::AtEnd
            && step.op != Op::ResetStatus && !(linesOnly && seek))
            step.op = Op::ReadLineInto;
        if (inParts && step.op != Op::ReadLine && step.op != Op::ReadLineInto && step.op != Op::ReadLineMax)
            step.op = Op::ReadLine;
        if (!seekable && (step.op == Op::SeekBack || step.op == Op::SeekStart || step.op == Op::SetEncoding))
            step.op = Op::ReadLineInto;
        if (!seeks && (step.op == Op::SeekBack || step.op == Op::SeekStart || step.op == Op::SetEncoding))
            step.op = Op::AtEnd;
        if (step.op == Op::ReadAll && pick(3))
            step.op = Op::Read;
        step.n = pick(3) ? 1 + pick(4) : 1 + pick(20000);
        step.encoding = pick(3) ? content.encoding : encodings[pick(8)];
        s.steps.append(step);
    }
    return s;
}

enum class Kind {
    Buffer,
    BufferText,
    File,
    FileText,
    FileUnbuffered,
    FileTextUnbuffered,
    Bytes,
    ByteAtATime,
    InParts,
    ProcessFinished, // cat of the file, read once it has ended
    ProcessRunning, // cat, fed in parts while it is read
    LocalSocket, // a local socket, written in parts, then closed
};
inline constexpr int kindCount = int(Kind::LocalSocket) + 1;
inline const char *kindName(Kind k)
{
    static const char *const names[] = {"buffer",
                                        "buffer, text",
                                        "file",
                                        "file, text",
                                        "file, unbuffered",
                                        "file, text and unbuffered",
                                        "bytes",
                                        "a byte a read",
                                        "in parts",
                                        "finished process",
                                        "running process",
                                        "local socket"};
    return names[int(k)];
}
// Whether the reader of a kind waits for more to come (lines alone there).
inline bool inPartsKind(Kind k)
{
    return k == Kind::InParts || k == Kind::ProcessRunning || k == Kind::LocalSocket;
}
inline bool seekableKind(Kind k)
{
    return k < Kind::ByteAtATime;
}

// A sequential device that gives at most `most` bytes a read, reads of 0
// between parts (released by more()) when inParts, and -1 at its end.
class Sequential : public QIODevice
{
public:
    Sequential(QByteArray content, qint64 most, bool inParts)
        : m_content(std::move(content))
        , m_most(most)
        , m_inParts(inParts)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_released = inParts ? 0 : m_content.size();
        more();
    }
    bool isSequential() const override { return true; }
    bool more()
    {
        if (m_released >= m_content.size())
            return false;
        m_released = qMin<qint64>(m_content.size(), m_released + 1 + (m_parts++ * 7919) % 9000);
        return true;
    }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        if (m_read >= m_content.size())
            return -1;
        const qint64 count = qMin(qMin(m_released - m_read, most), m_most);
        std::memcpy(data, m_content.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_content;
    qint64 m_most;
    bool m_inParts;
    qint64 m_released = 0;
    qint64 m_read = 0;
    int m_parts = 0;
};

// A running cat or a local socket, written in parts as the reader waits,
// then closed: more() makes the next part come, false once nothing can.
struct Feed
{
    QByteArray content;
    qint64 written = 0;
    QProcess process;
    QLocalServer server;
    std::unique_ptr<QLocalSocket> client;
    QLocalSocket *served = nullptr;

    ~Feed()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QByteArray nextPart()
    {
        const qint64 size = qMin<qint64>(content.size() - written, 1 + (written * 7919 + 13) % 9000);
        const QByteArray part = content.mid(int(written), int(size));
        written += size;
        return part;
    }
    bool more()
    {
        if (process.state() != QProcess::NotRunning) {
            if (written < content.size())
                process.write(nextPart());
            else
                process.closeWriteChannel();
            process.waitForBytesWritten(5000);
            process.waitForReadyRead(5000);
            return true; // the next try reads what came, or meets the end
        }
        if (client && served && served->state() == QLocalSocket::ConnectedState) {
            if (written < content.size()) {
                served->write(nextPart());
                served->flush();
            } else {
                served->disconnectFromServer();
            }
            client->waitForReadyRead(5000);
            return true;
        }
        return false;
    }
};

// The positions seen up to step i, which a seek goes back to.
inline QList<qint64> positionsBefore(const QList<qint64> &at, int i)
{
    QList<qint64> out;
    for (int j = 0; j <= i && j < at.size(); ++j) {
        if (at.at(j) >= 0)
            out.append(at.at(j));
    }
    return out;
}

// One step's result, as text, so that the two readers' may be compared.
template<typename Reader> QString stepOn(Reader &in, const Step &step, QList<qint64> &positions)
{
    switch (step.op) {
    case Op::ReadLine: {
        const QString line = in.readLine();
        return QStringLiteral("line %1[%2]").arg(line.isNull() ? "null" : "").arg(line);
    }
    case Op::ReadLineInto: {
        QString line = QStringLiteral("old");
        const bool got = in.readLineInto(&line);
        return QStringLiteral("into %1 [%2]").arg(got).arg(line);
    }
    case Op::ReadLineMax: {
        const QString part = in.readLine(step.n);
        return QStringLiteral("part %1[%2]").arg(part.isNull() ? "null" : "").arg(part);
    }
    case Op::Read:
        return QStringLiteral("read [%1]").arg(in.read(step.n));
    case Op::ReadAll:
        return QStringLiteral("all [%1]").arg(in.readAll());
    case Op::Word: {
        QString w;
        in >> w;
        return QStringLiteral("word [%1]").arg(w);
    }
    case Op::Int: {
        int i = 7;
        in >> i;
        return QStringLiteral("int %1").arg(i);
    }
    case Op::Double: {
        double f = 7;
        in >> f;
        return QStringLiteral("double %1").arg(f);
    }
    case Op::Char: {
        char c = 'Z';
        in >> c;
        return QStringLiteral("char %1").arg(int(c));
    }
    case Op::QCharOp: {
        QChar c = QLatin1Char('Z');
        in >> c;
        return QStringLiteral("qchar %1").arg(uint(c.unicode()));
    }
    case Op::SkipSpace:
        in.skipWhiteSpace();
        return QStringLiteral("skip");
    case Op::AtEnd:
        return QStringLiteral("atEnd %1").arg(in.atEnd());
    case Op::SeekBack:
    case Op::SeekStart: {
        const qint64 to = step.op == Op::SeekStart || positions.isEmpty()
            ? 0
            : positions.at(int(step.n % positions.size()));
        return QStringLiteral("seek %1 %2").arg(to).arg(in.seek(to));
    }
    case Op::SetEncoding:
        return QStringLiteral("encoding");
    case Op::ResetStatus:
        in.resetStatus();
        return QStringLiteral("reset");
    case Op::Count:
        break;
    }
    return {};
}

// s as one short line: controls and non-ASCII as \\uXXXX.
inline QString shown(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (out.size() > 100)
            return out + QStringLiteral("...");
        out += c.unicode() >= 0x20 && c.unicode() < 0x7F
            ? QString(c)
            : QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// s from where it first differs from other on, as one short line.
inline QString shownFrom(const QString &s, const QString &other)
{
    qsizetype at = 0;
    while (at < s.size() && at < other.size() && s.at(at) == other.at(at))
        ++at;
    return QStringLiteral("(from %1 of %2) %3")
        .arg(at)
        .arg(s.size())
        .arg(shown(s.mid(qMax<qsizetype>(0, at - 8))));
}

struct Outcome
{
    QString difference; // empty when none
    QString streamLeft; // where QTextStream over the bytes left their text, if it did
    int steps = 0;
    int positionsChecked = 0;
};

// QTextStream over the text that the bytes say from a byte offset on.
struct TextReading
{
    QString text;
    std::unique_ptr<QTextStream> stream;

    void start(QString from, QTextStream::Status status)
    {
        text = std::move(from);
        stream = std::make_unique<QTextStream>(&text, QIODevice::ReadOnly);
        stream->setStatus(status); // the reader's status stays where it is set again
    }
    QString rest() const { return text.mid(int(stream->pos())); }
};

// Runs script over content from a device of kind k, and the two oracles
// beside it. path is a scratch file for the file kinds.
inline Outcome run(const Content &content, const Script &script, Kind k, const QString &path)
{
    Outcome outcome;
    const bool text = k == Kind::BufferText || k == Kind::FileText || k == Kind::FileTextUnbuffered;
    // The first oracle's device: in text mode, what its reader sees is its
    // lines without CRs, which QTextStream shows alike.
    QBuffer oracleBuffer;
    oracleBuffer.setData(content.bytes);
    oracleBuffer.open(text ? QIODevice::ReadOnly | QIODevice::Text : QIODevice::ReadOnly);

    QBuffer buffer;
    QFile file(path);
    std::unique_ptr<Sequential> sequential;
    Feed feed;
    feed.content = content.bytes;
    std::unique_ptr<LineReader> reader;
    const auto written = [&] {
        if (!file.open(QIODevice::WriteOnly) || file.write(content.bytes) != content.bytes.size()
            || !file.flush())
            return false;
        file.close();
        return true;
    };
    switch (k) {
    case Kind::Buffer:
    case Kind::BufferText:
        buffer.setData(content.bytes);
        buffer.open(text ? QIODevice::ReadOnly | QIODevice::Text : QIODevice::ReadOnly);
        reader = std::make_unique<LineReader>(&buffer);
        break;
    case Kind::File:
    case Kind::FileText:
    case Kind::FileUnbuffered:
    case Kind::FileTextUnbuffered: {
        if (!written())
            return {QStringLiteral("cannot write %1").arg(path), {}};
        QIODevice::OpenMode mode = QIODevice::ReadOnly;
        if (text)
            mode |= QIODevice::Text;
        if (k == Kind::FileUnbuffered || k == Kind::FileTextUnbuffered)
            mode |= QIODevice::Unbuffered;
        if (!file.open(mode))
            return {QStringLiteral("cannot open %1").arg(path), {}};
        reader = std::make_unique<LineReader>(&file);
        break;
    }
    case Kind::Bytes:
        reader = std::make_unique<LineReader>(content.bytes);
        break;
    case Kind::ByteAtATime:
        sequential = std::make_unique<Sequential>(content.bytes, 1 + qint64(content.bytes.size() % 3), false);
        reader = std::make_unique<LineReader>(sequential.get());
        break;
    case Kind::InParts:
        sequential = std::make_unique<Sequential>(content.bytes, 1 << 20, true);
        reader = std::make_unique<LineReader>(sequential.get());
        break;
    case Kind::ProcessFinished:
        if (!written())
            return {QStringLiteral("cannot write %1").arg(path), {}};
        feed.process.start(QStringLiteral("cat"), {path});
        if (!feed.process.waitForFinished(20000))
            return {QStringLiteral("cat %1 did not end").arg(path), {}};
        reader = std::make_unique<LineReader>(&feed.process);
        break;
    case Kind::ProcessRunning:
        feed.process.start(QStringLiteral("cat"), QStringList());
        if (!feed.process.waitForStarted(20000))
            return {QStringLiteral("cannot start cat"), {}};
        reader = std::make_unique<LineReader>(&feed.process);
        break;
    case Kind::LocalSocket:
        if (!feed.server.listen(path + QLatin1String(".socket")))
            return {QStringLiteral("cannot listen on %1.socket").arg(path), {}};
        feed.client = std::make_unique<QLocalSocket>();
        feed.client->connectToServer(feed.server.fullServerName());
        if (!feed.client->waitForConnected(5000) || !feed.server.waitForNewConnection(5000))
            return {QStringLiteral("cannot connect to %1").arg(feed.server.fullServerName()), {}};
        feed.served = feed.server.nextPendingConnection();
        reader = std::make_unique<LineReader>(feed.client.get());
        break;
    }
    const auto more = [&] { return sequential ? sequential->more() : feed.more(); };
    const bool waits = inPartsKind(k);
    LineReader &in = *reader;

    const auto setUp = [&](auto &stream) {
        stream.setAutoDetectUnicode(script.autoDetect);
        if (script.setFirst)
            setOn(stream, script.first);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        else if constexpr (std::is_same_v<std::decay_t<decltype(stream)>, QTextStream>)
            stream.setCodec("UTF-8");
#endif
    };
    setUp(in);
    if (script.longest > 0)
        in.setLongestLine(script.longest);
    QTextStream oracle(&oracleBuffer);
    setUp(oracle);

    // The encoding the bytes are read in, and the text they say from a byte
    // offset on (at the start, from the mark's end, in the encoding that the
    // mark picks), as a reader of the device sees it. After a seek to the
    // start, the mark picks the encoding at the first read there.
    Encoding startEncoding = Encoding::Utf8;
    int markSize = 0;
    std::tie(startEncoding, markSize)
        = startOf(content.bytes, script.setFirst ? script.first : Encoding::Utf8, script.autoDetect);
    Encoding current = startEncoding;
    bool backAtStart = false;
    const auto textFrom = [&](qint64 from) {
        QString out = from == 0 ? textOf(content.bytes.mid(markSize), startEncoding)
                                : textOf(content.bytes.mid(int(from)), current);
        if (text)
            out.remove(QLatin1Char('\r'));
        return out;
    };
    TextReading bytesSay;
    bytesSay.start(textFrom(0), QTextStream::Ok);
    bool wandered = false; // a seek or an encoding set: the text is no longer the one from the start

    // With a bound: whether the lines that start before byte offset at are
    // within it and, when over is set, the line there is longer, as the
    // bytes say; empty when so.
    const auto boundHeld = [&](qint64 at, bool over) {
        const QString all = textFrom(0);
        const qsizetype there = all.size() - textFrom(at).size(); // where at is in the text
        qsizetype start = 0;
        while (start < all.size() && (start < there || over)) {
            qsizetype end = all.indexOf(QLatin1Char('\n'), start);
            const bool last = end < 0;
            if (last)
                end = all.size();
            qsizetype length = end - start;
            if (length > 0 && all.at(end - 1) == QLatin1Char('\r')) // of a CRLF, or one that ends the device
                --length;
            if (start >= there) // the line the reading failed at
                return length > script.longest
                    ? QString()
                    : QStringLiteral("the line at %1 has %2 characters, within the bound")
                          .arg(at)
                          .arg(length);
            if (length > script.longest)
                return QStringLiteral(
                           "the line at character %1 has %2 characters, over the bound, and was read")
                    .arg(start)
                    .arg(length);
            if (last)
                break;
            start = end + 1;
        }
        return over ? QStringLiteral("no line at %1").arg(at) : QString();
    };

    // One step of both oracles: what QTextStream gives over the bytes and
    // over their text.
    const auto stepOnOracles = [&](int i, const QList<qint64> &at) {
        const Step &step = script.steps.at(i);
        QList<qint64> seeks = positionsBefore(at, i);
        if (step.op == Op::SetEncoding) {
            // LineReader applies it from pos() on: the oracles start there.
            if (at.at(i) > 0) {
                setOn(oracle, step.encoding);
                oracle.seek(at.at(i));
                current = step.encoding;
                backAtStart = false;
                bytesSay.start(textFrom(at.at(i)), bytesSay.stream->status());
            }
            return std::pair{QStringLiteral("encoding"), QStringLiteral("encoding")};
        }
        const QString fromStream = stepOn(oracle, step, seeks);
        if (step.op == Op::SeekBack || step.op == Op::SeekStart) {
            const qint64 to
                = step.op == Op::SeekStart || seeks.isEmpty() ? 0 : seeks.at(int(step.n % seeks.size()));
            backAtStart = to == 0; // where the mark is looked for again
            if (backAtStart)
                std::tie(startEncoding, markSize) = startOf(content.bytes, current, script.autoDetect);
            bytesSay.start(textFrom(to), bytesSay.stream->status());
            return std::pair{fromStream, QStringLiteral("seek %1 %2").arg(to).arg(true)};
        }
        if (backAtStart && step.op != Op::ResetStatus) { // a read at the start
            current = startEncoding;
            backAtStart = false;
        }
        return std::pair{fromStream, stepOn(*bytesSay.stream, step, seeks)};
    };

    // pos() before each step, as LineReader gives it (the oracles start there).
    QList<qint64> before;
    for (int i = 0; i < script.steps.size(); ++i) {
        const Step &step = script.steps.at(i);
        before.append(in.pos());
        QString mine;
        if (step.op == Op::SetEncoding) {
            if (before.last() > 0) // at the start, setFirst sets it
                in.setEncoding(step.encoding);
            mine = QStringLiteral("encoding");
        } else {
            QList<qint64> seeks = positionsBefore(before, i);
            mine = stepOn(in, step, seeks);
            // A device in parts: what has not come yet is waited for.
            while (waits && in.status() == QTextStream::Ok
                   && (mine.startsWith(QLatin1String("line null"))
                       || mine.startsWith(QLatin1String("part null"))
                       || mine.startsWith(QLatin1String("into 0")))
                   && more())
                mine = stepOn(in, step, seeks);
        }
        const auto [fromStream, theirs] = stepOnOracles(i, before);
        QTextStream &judge = *bytesSay.stream;
        ++outcome.steps;
        const auto differs = [&outcome](const QString &what) { return Outcome{what, outcome.streamLeft}; };
        // A line longer than the bound ends the reading, at the line's
        // start: the rest of the script is not compared.
        if (script.longest > 0 && in.status() == QTextStream::ReadCorruptData
            && in.errorString().contains(QLatin1String(" is longer than "))) {
            const QString error = in.errorString();
            const qsizetype from = error.indexOf(QLatin1String(" at byte ")) + 9;
            const qint64 at = error.mid(from, error.indexOf(QLatin1Char(' '), from) - from).toLongLong();
            if (const QString wrong = wandered ? QString() : boundHeld(at, true); !wrong.isEmpty())
                return differs(QStringLiteral("step %1: %2, though %3").arg(i).arg(error, wrong));
            return outcome;
        }
        if (step.op == Op::SeekBack || step.op == Op::SeekStart
            || (step.op == Op::SetEncoding && before.last() > 0))
            wandered = true;
        if (outcome.streamLeft.isEmpty() && (fromStream != theirs || oracle.status() != judge.status()))
            outcome.streamLeft = QStringLiteral("step %1: QTextStream over the bytes %2 (status %3), "
                                                "over their text %4 (status %5)")
                                     .arg(i)
                                     .arg(shown(fromStream))
                                     .arg(int(oracle.status()))
                                     .arg(shown(theirs))
                                     .arg(int(judge.status()));
        QString mineSeen = mine;
        // On purpose: a part of maxlen never ends in half a pair (the
        // readers then part ways); and a part that ends at the CR of a
        // CRLF does not hold it, since it is the line's end (as QTextStream
        // over a device gives it; over a string it keeps the CR).
        if (step.op == Op::ReadLineMax && mineSeen != theirs) {
            const QString a = mineSeen.mid(5), b = theirs.mid(5);
            const bool halfPair = (b.size() == a.size() + 1 && b.startsWith(a.chopped(1))
                                   && b.at(b.size() - 2).isHighSurrogate())
                || (a.size() == b.size() + 1 && a.startsWith(b.chopped(1))
                    && a.at(a.size() - 2).isLowSurrogate());
            if (halfPair)
                return outcome;
            const qint64 next = judge.pos();
            if (b == a.chopped(1) + QStringLiteral("\r]") && next < bytesSay.text.size()
                && bytesSay.text.at(int(next)) == QLatin1Char('\n'))
                mineSeen = theirs;
        }
        // On purpose: atEnd() reads ahead, where QTextStream's says false
        // until it has read (CRs alone in text mode are nothing to read).
        if (step.op == Op::AtEnd && mine == QLatin1String("atEnd 1") && theirs == QLatin1String("atEnd 0"))
            return outcome;
        if (mineSeen != theirs)
            return differs(QStringLiteral("step %1: LineReader %2, the bytes' text %3")
                               .arg(i)
                               .arg(shown(mine), shown(theirs)));
        // On purpose: a readLine() that finds no line sets ReadPastEnd.
        QTextStream::Status status = in.status();
        if (status == QTextStream::ReadPastEnd && judge.status() == QTextStream::Ok
            && (step.op == Op::ReadLine || step.op == Op::ReadLineInto || step.op == Op::ReadLineMax))
            status = QTextStream::Ok;
        if (status != judge.status()) {
            if (in.status() == QTextStream::ReadPastEnd && judge.status() == QTextStream::Ok) {
                judge.setStatus(QTextStream::ReadPastEnd); // LineReader's, kept since
                oracle.setStatus(
                    QTextStream::ReadPastEnd); // by both, that they part only where they read apart
            } else
                return differs(QStringLiteral("step %1 (%2): status %3, the bytes' text's %4 (%5)")
                                   .arg(i)
                                   .arg(shown(mine))
                                   .arg(int(in.status()))
                                   .arg(int(judge.status()))
                                   .arg(in.errorString()));
        }
        // pos(): where the rest decodes to what is left to read.
        const qint64 at = in.pos();
        if (at < -1 || at > content.bytes.size())
            return differs(QStringLiteral("step %1: pos() %2 out of the device").arg(i).arg(at));
        const QString rest = bytesSay.rest();
        if (at == -1) {
            // Right only where no byte offset starts the rest (looked for
            // in small contents only, at a cost of their size squared).
            for (qint64 from = 0; content.bytes.size() <= 4096 && from <= content.bytes.size(); ++from) {
                if (textFrom(from) == rest)
                    return differs(QStringLiteral("step %1 (%2): pos() -1, though %3 starts the rest [%4]")
                                       .arg(i)
                                       .arg(shown(mine))
                                       .arg(from)
                                       .arg(shown(rest)));
            }
            ++outcome.positionsChecked;
            continue;
        }
        const QString fromThere = textFrom(at);
        if (fromThere != rest)
            return differs(QStringLiteral("step %1 (%2): pos() %3 starts %4, the rest %5")
                               .arg(i)
                               .arg(shown(mine))
                               .arg(at)
                               .arg(shownFrom(fromThere, rest), shownFrom(rest, fromThere)));
        ++outcome.positionsChecked;
    }
    if (const qint64 at = in.pos(); script.longest > 0 && !wandered && at >= 0) {
        if (const QString wrong = boundHeld(at, false); !wrong.isEmpty())
            return {QStringLiteral("at the end: %1 (the bound %2)").arg(wrong).arg(script.longest),
                    outcome.streamLeft};
    }
    return outcome;
}

} // namespace differential
