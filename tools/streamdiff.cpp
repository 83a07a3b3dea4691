// streamdiff: a differential of QTextStream's reading interface, and of
// QStringDecoder and QStringEncoder, under whatever Qt Core the run loads
// (LD_LIBRARY_PATH), judged by streamoracle. Seeded random scripts:
//
//   streamdiff run SEED FROM COUNT   the scripts FROM..FROM+COUNT-1 of SEED, run and
//                                    judged, one tab-separated line each
//   streamdiff show CASE             one script (by the case number a line names), as
//                                    C++, each step's answer beside the judge's
//   streamdiff compare CONTROL PATCHED MARKDOWN FINDINGS
//                                    the lines of two runs side by side: every case
//                                    where they differ classified by the judge, a
//                                    Markdown table, and the cases where the patched
//                                    library is wrong as reproducers; status 1 when
//                                    there is one (with --strict: when the patched
//                                    library is wrong anywhere)

#include "arguments.h"
#include "streamoracle.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QMap>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <random>

using namespace streamoracle;

namespace {

// ---------------------------------------------------------------- devices

// A sequential device that gives at most `few` bytes a read, and -1 at its end.
class Trickle : public QIODevice
{
public:
    Trickle(QByteArray data, int few)
        : m_data(std::move(data))
        , m_few(few)
    { }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_at >= m_data.size(); }
    qint64 bytesAvailable() const override { return m_data.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        if (m_at >= m_data.size())
            return -1;
        const qint64 n = std::min({most, qint64(m_few), m_data.size() - m_at});
        std::memcpy(data, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    int m_few;
    qint64 m_at = 0;
};

// A sequential device whose data comes in parts, as from a pipe: a read gives
// what has come, 0 when nothing more has yet, -1 once the last part is read.
class InPartsDevice : public QIODevice
{
public:
    InPartsDevice(QByteArray data, QList<qint64> parts)
        : m_data(std::move(data))
        , m_parts(std::move(parts))
    {
        m_have = m_parts.value(0, m_data.size());
    }
    void arrive()
    {
        if (m_part + 1 < m_parts.size())
            m_have = m_parts.at(++m_part);
    }
    bool finished() const { return m_part + 1 >= m_parts.size(); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return finished() && m_at >= m_have; }
    qint64 bytesAvailable() const override { return m_have - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        if (m_at >= m_have)
            return finished() ? -1 : 0;
        const qint64 n = std::min(most, m_have - m_at);
        std::memcpy(data, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    QList<qint64> m_parts;
    int m_part = 0;
    qint64 m_have = 0;
    qint64 m_at = 0;
};

// A device of random access whose reads give at most `few` bytes, as
// QIODevice::read() may.
class ShortReads : public QIODevice
{
public:
    ShortReads(QByteArray data, int few)
        : m_data(std::move(data))
        , m_few(few)
    { }
    qint64 size() const override { return m_data.size(); }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        const qint64 at = pos();
        const qint64 n = std::max<qint64>(0, std::min({most, qint64(m_few), m_data.size() - at}));
        std::memcpy(data, m_data.constData() + at, size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    int m_few;
};

// ---------------------------------------------------------------- scripts

class Random
{
public:
    explicit Random(quint64 seed)
        : m_engine(seed)
    { }
    quint64 next() { return m_engine(); }
    int below(int n) { return int(next() % quint64(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template<typename T> const T &pick(const QList<T> &from) { return from.at(below(int(from.size()))); }

private:
    std::mt19937_64 m_engine;
};

quint64 caseNumber(quint64 seed, quint64 index)
{
    // splitmix64 of both: cases of different seeds do not overlap
    quint64 z = seed * 0x9E3779B97F4A7C15ULL + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// What the content is made of, before it is encoded.
struct Token
{
    QList<char32_t> codes; // characters (a surrogate alone is one of them)
    QByteArray raw; // or bytes as they are (UTF-8, Latin-1)
};

QByteArray encodedCodes(const QList<char32_t> &codes, Encoding encoding)
{
    QByteArray out;
    for (const char32_t code : codes) {
        switch (encoding) {
        case Encoding::Latin1:
            out += char(code & 0xFF);
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE: {
            const auto unit = [&](char16_t u) {
                const char high = char(u >> 8), low = char(u & 0xFF);
                out += encoding == Encoding::Utf16BE ? high : low;
                out += encoding == Encoding::Utf16BE ? low : high;
            };
            if (code > 0xFFFF) {
                unit(QChar::highSurrogate(code));
                unit(QChar::lowSurrogate(code));
            } else {
                unit(char16_t(code));
            }
            break;
        }
        case Encoding::Utf32LE:
        case Encoding::Utf32BE:
            for (int b = 0; b < 4; ++b)
                out += char((code >> (encoding == Encoding::Utf32BE ? 24 - 8 * b : 8 * b)) & 0xFF);
            break;
        default:
            if (code < 0x80) {
                out += char(code);
            } else if (code < 0x800) {
                out += char(0xC0 | (code >> 6));
                out += char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += char(0xE0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            } else {
                out += char(0xF0 | (code >> 18));
                out += char(0x80 | ((code >> 12) & 0x3F));
                out += char(0x80 | ((code >> 6) & 0x3F));
                out += char(0x80 | (code & 0x3F));
            }
        }
    }
    return out;
}

Token token(Random &random, Encoding encoding)
{
    static const QList<QList<char32_t>> texts{{'a', 'b', 'c'},
                                              {'w', 'o', 'r', 'd'},
                                              {'1', '2', '3'},
                                              {'-', '4', '5'},
                                              {'0', 'x', '1', 'f'},
                                              {'0', 'b', '1', '0', '1'},
                                              {'0', '1', '7'},
                                              {'3', '.', '2', '5'},
                                              {'1', 'e', '5'},
                                              {'n', 'a', 'n'},
                                              {'.', '5'},
                                              {'+'},
                                              {'0'},
                                              {'-', 'i', 'n', 'f'},
                                              {' '},
                                              {' ', ' '},
                                              {'\t'},
                                              {'\n'},
                                              {'\n'},
                                              {'\n'},
                                              {'\r', '\n'},
                                              {'\r', '\n'},
                                              {'\r'},
                                              {'\r', '\r', '\n'},
                                              {0xFEFF},
                                              {0xE9},
                                              {0x20AC},
                                              {0x4E2D},
                                              {0x1F600},
                                              {0},
                                              {0x2028},
                                              {0xA0},
                                              {0x663},
                                              {'x'},
                                              {'S', '7', '0', '5'}};
    Token t;
    const int kind = random.below(100);
    if (kind < 78) {
        t.codes = random.pick(texts);
        return t;
    }
    switch (encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        t.codes = {random.chance(50) ? char32_t(0xD800) : char32_t(0xDC00)};
        return t;
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
        t.codes = {random.pick(QList<char32_t>{0xD800, 0x10FFFF, 0xDFFF, 0x10000, 0xD800, 0x10FFFF,
                                               char32_t(random.chance(50) ? 0x110000 : 0x0A0000A1)})};
        return t;
    case Encoding::Latin1:
        t.raw = QByteArray(1, char(random.between(0x80, 0xFF)));
        return t;
    default:
        t.raw = random.pick(QList<QByteArray>{"\x80", "\xC0\x80", "\xFF", "\xED\xA0\x80", "\xE2\x82",
                                              "\xF0\x9F\x98", "\xE2\x82\xE2\x82\xAC", "\xC3", "\xE0\x80\x80",
                                              "\xF4\x90\x80\x80", "\xEF\xBB"});
        return t;
    }
}

QByteArray bomOf(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LE:
        return QByteArray("\xFF\xFE", 2);
    case Encoding::Utf16BE:
        return QByteArray("\xFE\xFF", 2);
    case Encoding::Utf32LE:
        return QByteArray("\xFF\xFE\0\0", 4);
    case Encoding::Utf32BE:
        return QByteArray("\0\0\xFE\xFF", 4);
    case Encoding::Latin1:
        return {};
    default:
        return QByteArray("\xEF\xBB\xBF");
    }
}

// Lines of 'x' and a line feed, `bytes` bytes in all (in units of the encoding).
void addFiller(QList<Piece> &pieces, qint64 bytes, Encoding encoding, Random &random, bool longLines = false)
{
    const int width = unitWidth(encoding);
    qint64 units = bytes / width;
    const QByteArray x = encodedCodes({'x'}, encoding);
    const QByteArray lf = encodedCodes({'\n'}, encoding);
    const int line = longLines ? random.pick(QList<int>{2000, 4000, 16383, 100000})
                               : random.pick(QList<int>{40, 80, 500, 4000, 16383, 100000});
    while (units > 0) {
        const qint64 length = std::min<qint64>(units, line);
        if (length > 1) {
            pieces.append({x, int(length - 1)});
            pieces.append({lf, 1});
        } else {
            pieces.append({x, 1});
        }
        units -= length;
    }
}

Script streamScript(quint64 number, Random &random)
{
    Script script;
    script.seed = number;
    static const QList<Device> devices{Device::FileBinary, Device::FileText,  Device::FileText,
                                       Device::Buffer,     Device::Trickle,   Device::InParts,
                                       Device::String,     Device::ReadWrite, Device::Growing,
                                       Device::FileBinary, Device::ShortReads};
    script.device = random.pick(devices);
    script.encoding = Encoding(random.below(encodingCount));
    // The bytes are in the encoding set, or for Auto in one a mark names.
    Encoding bytesIn = script.encoding;
    if (script.encoding == Encoding::Auto)
        bytesIn = random.pick(QList<Encoding>{Encoding::Utf8, Encoding::Utf8, Encoding::Utf16LE,
                                              Encoding::Utf16BE, Encoding::Utf32LE, Encoding::Utf32BE});
    const int width = unitWidth(bytesIn);
    if (script.encoding == Encoding::Auto ? bytesIn != Encoding::Utf8 || random.chance(50)
                                          : random.chance(15))
        script.pieces.append({bomOf(bytesIn), 1});

    const int shape = random.below(100);
    const auto tokens = [&](int count) {
        for (int k = 0; k < count; ++k) {
            const Token t = token(random, bytesIn);
            script.pieces.append({t.raw.isEmpty() ? encodedCodes(t.codes, bytesIn) : t.raw, 1});
        }
    };
    bool loop = false;
    if (shape < 45) {
        tokens(random.between(0, 14));
    } else if (shape < 88) {
        // Something interesting across a read's edge.
        const qint64 edge = 16384LL * random.pick(QList<int>{1, 1, 1, 2, 3}) + random.between(-6, 6);
        const qint64 before = script.content().size();
        const qint64 filler = std::max<qint64>(0, edge - before - random.between(0, 4)) / width * width;
        loop = random.chance(25);
        addFiller(script.pieces, filler, bytesIn, random, loop);
        tokens(random.between(1, 6));
        if (random.chance(30))
            addFiller(script.pieces, qint64(random.between(1, 40)) * width, bytesIn, random);
        tokens(random.between(0, 3));
    } else if (shape < 94) {
        // A lone CR that falls alone into the last read: lines, the end record, CR.
        const qint64 total = 16384LL * random.between(1, 3) / width * width;
        const QByteArray last = encodedCodes(
            {'S', '7', '0', '5', '0', '0', '0', '0', '0', '0', '0', '0', 'F', 'A', '\n'}, bytesIn);
        addFiller(script.pieces, total - script.content().size() - last.size(), bytesIn, random, true);
        script.pieces.append({last, 1});
        script.pieces.append({encodedCodes({'\r'}, bytesIn), 1});
        loop = true;
    } else {
        // A line of more than 64 KiB.
        script.pieces.append({encodedCodes({'x'}, bytesIn), 70000 + random.between(-3, 3)});
        script.pieces.append({encodedCodes({'\n'}, bytesIn), 1});
        tokens(random.between(0, 4));
    }
    if (script.device == Device::Growing) {
        // A file that ends on a whole character once written whole.
        script.pieces.append({encodedCodes({'\n'}, bytesIn), 1});
    }
    const qint64 size = script.content().size();
    script.few = random.pick(QList<int>{1, 2, 3, 3, 5, 7, 100, 4096});
    if (script.device == Device::InParts || script.device == Device::Growing) {
        QList<qint64> cuts;
        const int count = random.between(1, 4);
        for (int k = 0; k < count; ++k)
            cuts << (size > 0 ? qint64(random.next() % quint64(size)) : 0);
        std::sort(cuts.begin(), cuts.end());
        script.parts = {script.device == Device::InParts ? 0 : cuts.value(0, 0)};
        for (const qint64 cut : cuts) {
            if (cut > script.parts.last())
                script.parts << cut;
        }
        if (script.parts.last() < size || script.parts.size() == 1)
            script.parts << size;
    }

    // The operations.
    const Device device = script.device;
    const bool seekable = !sequential(device);
    const bool arrives = device == Device::InParts || device == Device::Growing;
    int positions = 0;
    int arrived = 0;
    const int arrivals = int(script.parts.size()) - 1;
    auto add = [&](OpKind kind, qint64 arg = 0) { script.ops.append({kind, arg, Encoding::Utf8, {}}); };
    if (random.chance(15))
        add(OpKind::SetAutoDetect, 0);
    if (device == Device::InParts)
        add(OpKind::Arrive), ++arrived;
    if (loop && !arrives) {
        // The check's loop: atEnd(), readLine(), pos(), to the end.
        const int lines = int(script.content().count('\n')) + 2;
        for (int k = 0; k < std::min(lines, 60); ++k) {
            add(OpKind::AtEnd);
            add(OpKind::ReadLine);
            add(OpKind::Pos);
        }
        return script;
    }
    const int count = random.between(2, 22);
    for (int k = 0; k < count; ++k) {
        const int what = random.below(100);
        if (arrives && arrived < arrivals && random.chance(30)) {
            add(device == Device::InParts ? OpKind::Arrive : OpKind::Append);
            ++arrived;
        }
        if (what < 14) {
            add(OpKind::Read,
                random.pick(QList<qint64>{1, 1, 2, 3, 5, 10, 100, 16380, 16382, 16383, 16384, 16385, 16386,
                                          20000, 32768, 40000, 0}));
        } else if (what < 17) {
            add(OpKind::ReadAll);
        } else if (what < 31) {
            add(OpKind::ReadLine, random.pick(QList<qint64>{0, 0, 0, 0, 0, 1, 2, 3, 5, 16384}));
        } else if (what < 35) {
            add(OpKind::ReadLineInto, random.pick(QList<qint64>{0, 0, 0, 2}));
        } else if (what < 38) {
            add(OpKind::Word);
        } else if (what < 41) {
            add(OpKind::Int);
        } else if (what < 43) {
            add(OpKind::Double);
        } else if (what < 45) {
            add(OpKind::Char8);
        } else if (what < 48) {
            add(OpKind::QChar16);
        } else if (what < 51) {
            add(OpKind::SkipWhiteSpace);
        } else if (what < 57) {
            add(OpKind::AtEnd);
        } else if (what < 75) {
            add(OpKind::Pos);
            ++positions;
            if (device == Device::ReadWrite && random.chance(30)) {
                script.ops.append({OpKind::Write, 0, Encoding::Utf8, QByteArray("X")});
                if (random.chance(80))
                    add(random.chance(50) ? OpKind::Seek0 : OpKind::SeekSaved, random.below(positions));
            }
        } else if (what < 83 && seekable) {
            if (positions > 0 && random.chance(70))
                add(OpKind::SeekSaved, random.below(positions));
            else
                add(OpKind::Seek0);
            if (device == Device::ReadWrite && random.chance(40)) {
                script.ops.append(
                    {OpKind::Write, 0, Encoding::Utf8, random.pick(QList<QByteArray>{"X", "ab\n", "\r"})});
                if (random.chance(80))
                    add(random.chance(50) || positions == 0 ? OpKind::Seek0 : OpKind::SeekSaved,
                        random.below(std::max(positions, 1)));
            }
        } else if (what < 89 && (seekable || k == 0) && device != Device::String) {
            script.ops.append({OpKind::SetEncoding, 0, Encoding(random.between(1, encodingCount - 1)), {}});
        } else if (what < 92 && seekable && device != Device::String) {
            add(OpKind::SetDevice, positions > 0 && random.chance(50) ? 1 : 0);
        } else {
            add(OpKind::Status);
        }
    }
    while (arrives && arrived < arrivals) {
        add(device == Device::InParts ? OpKind::Arrive : OpKind::Append);
        ++arrived;
        add(OpKind::ReadAll);
        add(OpKind::Pos);
        add(OpKind::AtEnd);
    }
    add(OpKind::ReadAll);
    add(OpKind::AtEnd);
    add(OpKind::Status);
    return script;
}

Script converterScript(quint64 number, Random &random, bool encoder)
{
    Script script;
    script.seed = number;
    script.device = encoder ? Device::Encoder : Device::Decoder;
    script.encoding = Encoding(random.between(1, encodingCount - 1));
    script.stateless = random.chance(30);
    script.nullForInvalid = !encoder && random.chance(30);
    const Encoding bytesIn
        = random.chance(80) ? script.encoding : Encoding(random.between(1, encodingCount - 1));
    qint64 length = 0;
    if (encoder) {
        const int count = random.between(0, 6);
        static const QList<QList<char16_t>> pieces{{'a'},    {'\n'}, {0xE9},   {0x20AC}, {0xD83D, 0xDE00},
                                                   {0xFEFF}, {0},    {0xD800}, {0xDC00}};
        for (int k = 0; k < count; ++k) {
            for (const char16_t u : random.pick(pieces))
                script.encoderText += QChar(u);
        }
        length = script.encoderText.size();
    } else {
        if (random.chance(20))
            script.pieces.append({bomOf(bytesIn), 1});
        const int count = random.between(0, 5);
        for (int k = 0; k < count; ++k) {
            const Token t = token(random, bytesIn);
            script.pieces.append({t.raw.isEmpty() ? encodedCodes(t.codes, bytesIn) : t.raw, 1});
        }
        if (random.chance(20))
            script.pieces.append({QByteArray(1, char(random.below(256))), 1});
        length = script.content().size();
    }
    script.ops.append({encoder ? OpKind::EncodeOnce : OpKind::DecodeOnce, 0, Encoding::Utf8, {}});
    if (!script.stateless) {
        for (qint64 at = 0; at <= length; ++at)
            script.ops.append({encoder ? OpKind::EncodeSplit : OpKind::DecodeSplit, at, Encoding::Utf8, {}});
        if (!encoder)
            script.ops.append({OpKind::DecodeBytes, 0, Encoding::Utf8, {}});
    }
    return script;
}

Script scriptOf(quint64 number)
{
    Random random(number);
    const int kind = random.below(100);
    if (kind < 84)
        return streamScript(number, random);
    return converterScript(number, random, kind >= 94);
}

// ---------------------------------------------------------------- running

QString shownDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(value, 'g', 17);
}

QString converterAnswer(const Script &script, const Op &op)
{
    const QStringConverter::Encoding encoding = qtEncoding(script.encoding);
    if (script.device == Device::Encoder) {
        QStringEncoder::Flags flags = QStringEncoder::Flag::Default;
        if (script.stateless)
            flags |= QStringEncoder::Flag::Stateless;
        QStringEncoder encoder(encoding, flags);
        QByteArray bytes;
        if (op.kind == OpKind::EncodeOnce) {
            bytes = encoder.encode(script.encoderText);
        } else {
            bytes = encoder.encode(QStringView(script.encoderText).left(op.arg));
            bytes += encoder.encode(QStringView(script.encoderText).mid(op.arg));
        }
        return QString::fromLatin1(bytes.toHex()) + QStringLiteral(" e") + shownBool(encoder.hasError());
    }
    QStringDecoder::Flags flags = QStringDecoder::Flag::Default;
    if (script.stateless)
        flags |= QStringDecoder::Flag::Stateless;
    if (script.nullForInvalid)
        flags |= QStringDecoder::Flag::ConvertInvalidToNull;
    QStringDecoder decoder(encoding, flags);
    const QByteArray bytes = script.content();
    QString text;
    if (op.kind == OpKind::DecodeOnce) {
        text = decoder.decode(bytes);
    } else if (op.kind == OpKind::DecodeSplit) {
        text = decoder.decode(bytes.left(op.arg));
        text += decoder.decode(bytes.mid(op.arg));
    } else {
        for (const char byte : bytes)
            text += decoder.decode(QByteArrayView(&byte, 1));
    }
    return shownText(text) + QStringLiteral(" e") + shownBool(decoder.hasError());
}

// Runs the script under the library loaded; the answer of each step.
QList<QString> answersOf(const Script &script, const QString &folder)
{
    QList<QString> answers;
    if (script.device == Device::Decoder || script.device == Device::Encoder) {
        for (const Op &op : script.ops)
            answers << converterAnswer(script, op);
        return answers;
    }
    const QByteArray content = script.content();
    const QString name = folder + QStringLiteral("/case");
    std::unique_ptr<QIODevice> device;
    QByteArray bufferBytes = content;
    QString string;
    QTextStream stream;
    InPartsDevice *parts = nullptr;
    switch (script.device) {
    case Device::FileBinary:
    case Device::FileText:
    case Device::ReadWrite:
    case Device::Growing: {
        QFile out(name);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(script.device == Device::Growing ? content.left(script.parts.value(0)) : content) < 0
            || !out.flush())
            qFatal("cannot write %s", qPrintable(name));
        out.close();
        auto *file = new QFile(name);
        const QIODevice::OpenMode mode = script.device == Device::FileText
            ? QIODevice::ReadOnly | QIODevice::Text
            : script.device == Device::ReadWrite ? QIODevice::ReadWrite
                                                 : QIODevice::ReadOnly;
        if (!file->open(mode))
            qFatal("cannot open %s", qPrintable(name));
        device.reset(file);
        break;
    }
    case Device::Buffer: {
        auto *buffer = new QBuffer(&bufferBytes);
        buffer->open(QIODevice::ReadOnly);
        device.reset(buffer);
        break;
    }
    case Device::Trickle:
        device.reset(new Trickle(content, script.few));
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        break;
    case Device::ShortReads:
        device.reset(new ShortReads(content, script.few));
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        break;
    case Device::InParts:
        parts = new InPartsDevice(content, script.parts);
        device.reset(parts);
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        break;
    case Device::String:
        for (const Char &c :
             decode(content, 0, script.encoding == Encoding::Auto ? Encoding::Utf8 : script.encoding))
            string += QChar(c.unit);
        break;
    default:
        break;
    }
    if (device)
        stream.setDevice(device.get());
    else
        stream.setString(&string, QIODevice::ReadOnly);
    if (script.encoding != Encoding::Auto)
        stream.setEncoding(qtEncoding(script.encoding));
    QList<qint64> positions;
    int grown = 0;
    for (const Op &op : script.ops) {
        QString answer = QStringLiteral("-");
        switch (op.kind) {
        case OpKind::Read:
            answer = shownText(stream.read(op.arg));
            break;
        case OpKind::ReadAll:
            answer = shownText(stream.readAll());
            break;
        case OpKind::ReadLine:
            answer = shownText(stream.readLine(op.arg));
            break;
        case OpKind::ReadLineInto: {
            QString line;
            const bool read = stream.readLineInto(&line, op.arg);
            answer = read ? QStringLiteral("1 ") + shownText(line) : QStringLiteral("0");
            break;
        }
        case OpKind::Word: {
            QString word;
            stream >> word;
            answer = shownText(word);
            break;
        }
        case OpKind::Int: {
            int value = -1;
            stream >> value;
            answer = QString::number(value);
            break;
        }
        case OpKind::Double: {
            double value = -1;
            stream >> value;
            answer = shownDouble(value);
            break;
        }
        case OpKind::Char8: {
            char c = 1;
            stream >> c;
            answer = QString::number(uint(uchar(c)));
            break;
        }
        case OpKind::QChar16: {
            QChar c(u'?');
            stream >> c;
            answer = QString::number(uint(c.unicode()));
            break;
        }
        case OpKind::SkipWhiteSpace:
            stream.skipWhiteSpace();
            break;
        case OpKind::AtEnd:
            answer = shownBool(stream.atEnd());
            break;
        case OpKind::Pos:
            positions << stream.pos();
            answer = QString::number(positions.last());
            break;
        case OpKind::SeekSaved:
            answer = shownBool(stream.seek(positions.value(int(op.arg), -1)));
            break;
        case OpKind::Seek0:
            answer = shownBool(stream.seek(0));
            break;
        case OpKind::SetEncoding:
            stream.setEncoding(qtEncoding(op.encoding));
            break;
        case OpKind::SetAutoDetect:
            stream.setAutoDetectUnicode(op.arg != 0);
            break;
        case OpKind::Status:
            answer = QString::number(int(stream.status()));
            break;
        case OpKind::SetDevice:
            device->seek(op.arg == 0 ? 0 : positions.value(positions.size() - 1, -1));
            stream.setDevice(device.get());
            break;
        case OpKind::Arrive:
            if (parts)
                parts->arrive();
            break;
        case OpKind::Append: {
            if (grown + 1 < script.parts.size()) {
                ++grown;
                QFile writer(name);
                if (!writer.open(QIODevice::WriteOnly | QIODevice::Append)
                    || writer.write(content.mid(script.parts.at(grown - 1),
                                                script.parts.at(grown) - script.parts.at(grown - 1)))
                        < 0
                    || !writer.flush())
                    qFatal("cannot append to %s", qPrintable(name));
            }
            break;
        }
        case OpKind::Write:
            stream << QString::fromLatin1(op.text);
            stream.flush();
            break;
        default:
            break;
        }
        answers << answer;
    }
    return answers;
}

quint32 hashOf(const QString &text)
{
    quint32 h = 2166136261u;
    for (const QChar c : text) {
        h = (h ^ (c.unicode() & 0xFF)) * 16777619u;
        h = (h ^ (c.unicode() >> 8)) * 16777619u;
    }
    return h;
}

char verdictChar(Verdict verdict)
{
    return verdict == Verdict::Right ? 'R' : verdict == Verdict::Wrong ? 'W' : 'U';
}

// One line: case, verdicts (a letter a step), hashes of the answers, the
// first wrong step and its answer.
QString lineOf(const Script &script, const QList<QString> &answers)
{
    Judge judge(script);
    QString verdicts, hashes;
    int firstWrong = -1;
    for (int k = 0; k < answers.size(); ++k) {
        const Verdict verdict = judged(judge.next(script.ops.at(k)), answers.at(k));
        judge.answered(answers.at(k));
        verdicts += QLatin1Char(verdictChar(verdict));
        hashes += QStringLiteral("%1").arg(hashOf(answers.at(k)), 8, 16, QLatin1Char('0'));
        if (verdict == Verdict::Wrong && firstWrong < 0)
            firstWrong = k;
    }
    const QString wrongAnswer = firstWrong >= 0 ? answers.at(firstWrong).left(200) : QString();
    return QStringLiteral("%1\t%2\t%3\t%4\t%5")
        .arg(QString::number(script.seed), verdicts, hashes, QString::number(firstWrong), wrongAnswer);
}

// ---------------------------------------------------------------- showing

QString cppBytes(const QByteArray &bytes)
{
    QString out = QStringLiteral("QByteArray(\"");
    bool hex = false;
    for (const char c : bytes) {
        const uchar u = uchar(c);
        const bool isHexDigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\' && !(hex && isHexDigit)) {
            out += QLatin1Char(c);
            hex = false;
        } else if (u == '\n') {
            out += QStringLiteral("\\n");
            hex = false;
        } else if (u == '\r') {
            out += QStringLiteral("\\r");
            hex = false;
        } else {
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
            hex = true;
        }
    }
    return out + QStringLiteral("\", %1)").arg(bytes.size());
}

QString cppEncoding(Encoding encoding)
{
    static const char *const names[]
        = {"Utf8", "Utf8", "Utf16LE", "Utf16BE", "Utf32LE", "Utf32BE", "Latin1", "System"};
    return QStringLiteral("QStringConverter::") + QLatin1String(names[int(encoding)]);
}

// The script as C++, up to step `last`, each answer beside it.
QString cppOf(const Script &script, int last, const QList<QString> &notes)
{
    QStringList lines;
    lines << QStringLiteral("// case %1: %2, %3")
                 .arg(QString::number(script.seed), QLatin1String(deviceName(script.device)),
                      QLatin1String(encodingName(script.encoding)));
    // The pieces, a pair that recurs (a line of filler and its line feed)
    // written once, repeated.
    const auto cppPiece = [](const Piece &piece) {
        return piece.repeat == 1 ? cppBytes(piece.bytes)
                                 : cppBytes(piece.bytes) + QStringLiteral(".repeated(%1)").arg(piece.repeat);
    };
    const auto same
        = [](const Piece &a, const Piece &b) { return a.bytes == b.bytes && a.repeat == b.repeat; };
    QStringList pieces;
    for (qsizetype k = 0; k < script.pieces.size();) {
        qsizetype times = 1;
        while (k + 2 * times + 1 < script.pieces.size()
               && same(script.pieces.at(k), script.pieces.at(k + 2 * times))
               && same(script.pieces.at(k + 1), script.pieces.at(k + 2 * times + 1)))
            ++times;
        if (times > 1) {
            pieces << QStringLiteral("(%1 + %2).repeated(%3)")
                          .arg(cppPiece(script.pieces.at(k)), cppPiece(script.pieces.at(k + 1)))
                          .arg(times);
            k += 2 * times;
        } else {
            pieces << cppPiece(script.pieces.at(k));
            ++k;
        }
    }
    if (script.device == Device::Encoder) {
        QString units;
        for (const QChar c : script.encoderText)
            units += QStringLiteral("u'\\x%1', ").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        lines << QStringLiteral("const char16_t units[] = {%1}; const QString text(reinterpret_cast<const "
                                "QChar *>(units), %2);")
                     .arg(units)
                     .arg(script.encoderText.size());
        lines << QStringLiteral("QStringEncoder encoder(%1%2);")
                     .arg(cppEncoding(script.encoding),
                          script.stateless ? QStringLiteral(", QStringEncoder::Flag::Stateless") : QString());
    } else {
        lines << QStringLiteral("QByteArray data = %1;")
                     .arg(pieces.isEmpty() ? QStringLiteral("QByteArray()")
                                           : pieces.join(QStringLiteral("\n    + ")));
    }
    switch (script.device) {
    case Device::FileBinary:
    case Device::FileText:
    case Device::ReadWrite:
        lines << QStringLiteral("// the file \"case\" holds data");
        lines << QStringLiteral("QFile device(\"case\"); device.open(%1);")
                     .arg(script.device == Device::FileText
                              ? QStringLiteral("QIODevice::ReadOnly | QIODevice::Text")
                              : script.device == Device::ReadWrite ? QStringLiteral("QIODevice::ReadWrite")
                                                                   : QStringLiteral("QIODevice::ReadOnly"));
        break;
    case Device::Growing:
        lines << QStringLiteral(
                     "// the file \"case\" holds data.left(%1); the k-th growth appends the bytes up to %2")
                     .arg(script.parts.value(0))
                     .arg(QStringList([&] {
                              QStringList s;
                              for (qint64 p : script.parts)
                                  s << QString::number(p);
                              return s;
                          }())
                              .join(QLatin1Char(',')));
        lines << QStringLiteral("QFile device(\"case\"); device.open(QIODevice::ReadOnly);");
        break;
    case Device::Buffer:
        lines << QStringLiteral("QBuffer device(&data); device.open(QIODevice::ReadOnly);");
        break;
    case Device::Trickle:
        lines
            << QStringLiteral(
                   "Trickle device(data, %1); // sequential, at most %1 bytes a read (tools/streamdiff.cpp)")
                   .arg(script.few);
        lines << QStringLiteral("device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);");
        break;
    case Device::ShortReads:
        lines << QStringLiteral("ShortReads device(data, %1); // random access, at most %1 bytes a read "
                                "(tools/streamdiff.cpp)")
                     .arg(script.few);
        lines << QStringLiteral("device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);");
        break;
    case Device::InParts:
        lines << QStringLiteral(
                     "InPartsDevice device(data, {%1}); // sequential: the bytes up to the k-th count "
                     "have come after k arrive() (tools/streamdiff.cpp)")
                     .arg(QStringList([&] {
                              QStringList s;
                              for (qint64 p : script.parts)
                                  s << QString::number(p);
                              return s;
                          }())
                              .join(QStringLiteral(", ")));
        lines << QStringLiteral("device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);");
        break;
    case Device::String:
        lines << QStringLiteral("QString string = QString(/* data decoded at once, %1 */); QTextStream "
                                "stream(&string, QIODevice::ReadOnly);")
                     .arg(QLatin1String(encodingName(script.encoding)));
        break;
    case Device::Decoder:
        lines << QStringLiteral("QStringDecoder decoder(%1%2%3);")
                     .arg(cppEncoding(script.encoding),
                          script.stateless ? QStringLiteral(", QStringDecoder::Flag::Stateless") : QString(),
                          script.nullForInvalid
                              ? QStringLiteral(" | QStringDecoder::Flag::ConvertInvalidToNull")
                              : QString());
        break;
    default:
        break;
    }
    if (script.device != Device::String && script.device != Device::Decoder
        && script.device != Device::Encoder) {
        lines << QStringLiteral("QTextStream stream(&device);");
        if (script.encoding != Encoding::Auto)
            lines << QStringLiteral("stream.setEncoding(%1);").arg(cppEncoding(script.encoding));
    }
    int positions = 0;
    for (int k = 0; k <= last && k < script.ops.size(); ++k) {
        const Op &op = script.ops.at(k);
        QString code;
        switch (op.kind) {
        case OpKind::Read:
            code = QStringLiteral("stream.read(%1);").arg(op.arg);
            break;
        case OpKind::ReadAll:
            code = QStringLiteral("stream.readAll();");
            break;
        case OpKind::ReadLine:
            code = op.arg ? QStringLiteral("stream.readLine(%1);").arg(op.arg)
                          : QStringLiteral("stream.readLine();");
            break;
        case OpKind::ReadLineInto:
            code = QStringLiteral("stream.readLineInto(&line, %1);").arg(op.arg);
            break;
        case OpKind::Word:
            code = QStringLiteral("stream >> word;");
            break;
        case OpKind::Int:
            code = QStringLiteral("stream >> integer;");
            break;
        case OpKind::Double:
            code = QStringLiteral("stream >> real;");
            break;
        case OpKind::Char8:
            code = QStringLiteral("stream >> c;");
            break;
        case OpKind::QChar16:
            code = QStringLiteral("stream >> qc;");
            break;
        case OpKind::SkipWhiteSpace:
            code = QStringLiteral("stream.skipWhiteSpace();");
            break;
        case OpKind::AtEnd:
            code = QStringLiteral("stream.atEnd();");
            break;
        case OpKind::Pos:
            code = QStringLiteral("const qint64 p%1 = stream.pos();").arg(positions++);
            break;
        case OpKind::SeekSaved:
            code = QStringLiteral("stream.seek(p%1);").arg(op.arg);
            break;
        case OpKind::Seek0:
            code = QStringLiteral("stream.seek(0);");
            break;
        case OpKind::SetEncoding:
            code = QStringLiteral("stream.setEncoding(%1);").arg(cppEncoding(op.encoding));
            break;
        case OpKind::SetAutoDetect:
            code = QStringLiteral("stream.setAutoDetectUnicode(%1);")
                       .arg(op.arg ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        case OpKind::Status:
            code = QStringLiteral("stream.status();");
            break;
        case OpKind::SetDevice:
            code = op.arg ? QStringLiteral("device.seek(p%1); stream.setDevice(&device);").arg(positions - 1)
                          : QStringLiteral("device.seek(0); stream.setDevice(&device);");
            break;
        case OpKind::Arrive:
            code = QStringLiteral("device.arrive();");
            break;
        case OpKind::Append:
            code = QStringLiteral("// the file grows");
            break;
        case OpKind::Write:
            code = QStringLiteral("stream << %1; stream.flush();").arg(cppBytes(op.text));
            break;
        case OpKind::DecodeOnce:
            code = QStringLiteral("decoder.decode(data); decoder.hasError();");
            break;
        case OpKind::DecodeSplit:
            code = QStringLiteral(
                       "decoder.decode(data.left(%1)) + decoder.decode(data.mid(%1)); decoder.hasError();")
                       .arg(op.arg);
            break;
        case OpKind::DecodeBytes:
            code = QStringLiteral("/* decoder.decode() each byte alone */ decoder.hasError();");
            break;
        case OpKind::EncodeOnce:
            code = QStringLiteral("encoder.encode(text); encoder.hasError();");
            break;
        case OpKind::EncodeSplit:
            code = QStringLiteral(
                       "encoder.encode(text.left(%1)) + encoder.encode(text.mid(%1)); encoder.hasError();")
                       .arg(op.arg);
            break;
        }
        if (script.device == Device::Decoder || script.device == Device::Encoder)
            code.prepend(QStringLiteral("/* fresh */ "));
        const QString note = notes.value(k);
        lines << (note.isEmpty() ? code : code + QStringLiteral(" // ") + note);
    }
    return lines.join(QLatin1Char('\n'));
}

QString shortened(const QString &text)
{
    return text.size() > 120 ? text.left(60) + QStringLiteral("…(%1)…").arg(text.size()) + text.right(40)
                             : text;
}

// Where a wrong answer parts from the right one.
QString partingOf(const QString &answer, const QString &right)
{
    if (answer.size() <= 120 && right.size() <= 120)
        return shortened(answer) + QStringLiteral("; right: ") + right;
    qsizetype n = 0;
    while (n < answer.size() && n < right.size() && answer.at(n) == right.at(n))
        ++n;
    const qsizetype from = std::max<qsizetype>(0, n - 20);
    return QStringLiteral("from character %1 of the answer: ...%2; right: ...%3")
        .arg(n)
        .arg(answer.mid(from, 80), right.mid(from, 80));
}

int show(quint64 number)
{
    const Script script = scriptOf(number);
    QTemporaryDir folder;
    const QList<QString> answers = answersOf(script, folder.path());
    Judge judge(script);
    QList<Expected> expected;
    QList<QString> notes;
    for (int k = 0; k < answers.size(); ++k) {
        expected << judge.next(script.ops.at(k));
        judge.answered(answers.at(k));
        const Verdict verdict = judged(expected.at(k), answers.at(k));
        QString note = QString(QLatin1Char(verdictChar(verdict))) + QLatin1Char(' ');
        if (verdict == Verdict::Wrong)
            note += partingOf(answers.at(k), expected.at(k).accepted.join(QStringLiteral(" or ")));
        else
            note += shortened(answers.at(k));
        if (verdict == Verdict::Undecided)
            note += QStringLiteral("; undecided: ") + expected.at(k).why;
        notes << note;
    }
    std::printf("%s\n", qPrintable(cppOf(script, int(script.ops.size()) - 1, notes)));
    return 0;
}

int run(quint64 seed, quint64 from, quint64 count)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "streamdiff: cannot make a scratch folder\n");
        return 1;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    for (quint64 index = from; index < from + count; ++index) {
        const Script script = scriptOf(caseNumber(seed, index));
        const QString line = lineOf(script, answersOf(script, folder.path()));
        out.write(line.toUtf8() + '\n');
    }
    return out.flush() ? 0 : 1;
}

// ---------------------------------------------------------------- comparing

struct RunLine
{
    QString verdicts;
    QString hashes;
    QString wrongAnswer;
};

bool readRun(const QString &name, QMap<quint64, RunLine> &lines, QList<quint64> &order)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        // A whole line of five fields, a letter and eight hex digits a step.
        const QByteArray line = file.readLine();
        const QList<QByteArray> fields = line.chopped(1).split('\t');
        bool numberOk = false;
        const quint64 number = fields.at(0).toULongLong(&numberOk);
        if (!line.endsWith('\n') || fields.size() != 5 || !numberOk
            || fields.at(2).size() != 8 * fields.at(1).size())
            return false;
        lines.insert(number,
                     {QString::fromLatin1(fields.at(1)), QString::fromLatin1(fields.at(2)),
                      QString::fromUtf8(fields.at(4))});
        order << number;
    }
    return true;
}

enum class Difference { ControlWrong, PatchedWrong, BothWrong, Undecided, BothRight };
constexpr int differenceCount = 5;

struct Tally
{
    qint64 cases = 0;
    qint64 differ = 0;
    qint64 byClass[differenceCount] = {};
    qint64 patchedWrongAnywhere = 0;
    qint64 controlWrongAnywhere = 0;
};

int compare(const QString &controlName, const QString &patchedName, const QString &markdownName,
            const QString &findingsName, bool strict)
{
    QMap<quint64, RunLine> control, patched;
    QList<quint64> order, patchedOrder;
    if (!readRun(controlName, control, order) || !readRun(patchedName, patched, patchedOrder)) {
        std::fprintf(stderr, "streamdiff: cannot read the runs %s and %s\n", qPrintable(controlName),
                     qPrintable(patchedName));
        return 2;
    }
    QMap<QString, Tally> byDevice, byEncoding, byOp;
    Tally all;
    QMap<QString, qint64> undecidedWhy;
    struct Finding
    {
        qint64 count = 0;
        quint64 number = 0;
        int wrongAt = 0;
        qint64 size = 0;
        QString answer;
    };
    QMap<QString, Finding> smallest;
    qint64 missing = 0;
    // Every case where they differ, a line each, for whoever studies them.
    QFile classes(qEnvironmentVariable("STREAMDIFF_CLASSES"));
    if (!classes.fileName().isEmpty() && !classes.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    for (const quint64 number : order) {
        if (!patched.contains(number)) {
            ++missing;
            continue;
        }
        const RunLine &c = control[number];
        const RunLine &p = patched[number];
        const Script script = scriptOf(number);
        const QString device = QLatin1String(deviceName(script.device));
        const QString encoding = QLatin1String(encodingName(script.encoding));
        const bool controlWrong = c.verdicts.contains(QLatin1Char('W'));
        const bool patchedWrong = p.verdicts.contains(QLatin1Char('W'));
        for (Tally *t : {&all, &byDevice[device], &byEncoding[encoding]}) {
            ++t->cases;
            t->controlWrongAnywhere += controlWrong;
            t->patchedWrongAnywhere += patchedWrong;
        }
        if (c.verdicts.size() != p.verdicts.size()) {
            std::fprintf(stderr, "streamdiff: case %llu has %lld steps in one run and %lld in the other\n",
                         static_cast<unsigned long long>(number), static_cast<long long>(c.verdicts.size()),
                         static_cast<long long>(p.verdicts.size()));
            return 2;
        }
        if (c.hashes == p.hashes)
            continue;
        // The first step where the answers differ and the judge does not
        // take both; answers that differ where it takes both leave the two
        // streams in the same state by its account.
        const auto hashAt = [](const RunLine &line, qsizetype step) { return line.hashes.mid(8 * step, 8); };
        qsizetype d = 0;
        while (d < c.verdicts.size()
               && (hashAt(c, d) == hashAt(p, d)
                   || (c.verdicts.at(d) == QLatin1Char('R') && p.verdicts.at(d) == QLatin1Char('R'))))
            ++d;
        // Who is wrong up to there: the answers before it are the same, or
        // both taken, though the judge may follow each from another state.
        const qsizetype upTo = std::min(d + 1, c.verdicts.size());
        const bool controlWrongThere = c.verdicts.left(upTo).contains(QLatin1Char('W'));
        const bool patchedWrongThere = p.verdicts.left(upTo).contains(QLatin1Char('W'));
        Difference kind;
        QString why;
        if (controlWrongThere && patchedWrongThere) {
            kind = Difference::BothWrong;
        } else if (controlWrongThere) {
            kind = Difference::ControlWrong;
        } else if (patchedWrongThere) {
            kind = Difference::PatchedWrong;
        } else if (d < c.verdicts.size()) {
            kind = Difference::Undecided;
            why = expectedOf(script).at(d).why;
        } else {
            kind = Difference::BothRight;
        }
        if (d == c.verdicts.size()) {
            d = 0;
            while (hashAt(c, d) == hashAt(p, d))
                ++d;
        }
        const QString op = QLatin1String(opName(script.ops.at(d).kind));
        for (Tally *t : {&all, &byDevice[device], &byEncoding[encoding], &byOp[op]}) {
            ++t->differ;
            ++t->byClass[int(kind)];
        }
        if (kind == Difference::Undecided)
            ++undecidedWhy[why];
        if (classes.isOpen()) {
            static const char *const names[]
                = {"control-wrong", "patched-wrong", "both-wrong", "undecided", "both-right"};
            classes.write(
                QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                    .arg(QString::number(number), QLatin1String(names[int(kind)]), op, device, encoding)
                    .arg(d)
                    .toUtf8());
        }
        if (kind == Difference::PatchedWrong || kind == Difference::BothWrong) {
            // The smallest case of each class, operation and device: fewest
            // steps, then fewest bytes.
            const int wrongAt = int(std::max<qsizetype>(0, p.verdicts.indexOf(QLatin1Char('W'))));
            const QString group = (kind == Difference::PatchedWrong ? QStringLiteral("patched wrong: ")
                                                                    : QStringLiteral("both wrong: "))
                + op + QLatin1Char('/') + device;
            Finding &finding = smallest[group];
            ++finding.count;
            const qint64 size = script.content().size() + script.encoderText.size();
            if (finding.count == 1 || wrongAt < finding.wrongAt
                || (wrongAt == finding.wrongAt && size < finding.size)) {
                finding.number = number;
                finding.wrongAt = wrongAt;
                finding.size = size;
                finding.answer = p.wrongAnswer;
            }
        }
    }
    QStringList findings;
    for (auto it = smallest.cbegin(); it != smallest.cend(); ++it) {
        const Finding &finding = it.value();
        const Script script = scriptOf(finding.number);
        const QList<Expected> expected = expectedOf(script);
        QList<QString> notes(finding.wrongAt + 1);
        notes[finding.wrongAt]
            = QStringLiteral("%1: %2; patched: %3")
                  .arg(it.key().startsWith(QLatin1String("patched")) ? QStringLiteral("control and the judge")
                                                                     : QStringLiteral("the judge"))
                  .arg(shortened(expected.at(finding.wrongAt).accepted.join(QStringLiteral(" or "))),
                       shortened(finding.answer));
        findings << QStringLiteral("%1: %2 cases; the smallest, `streamdiff show %3`:\n```cpp\n%4\n```")
                        .arg(it.key())
                        .arg(finding.count)
                        .arg(QString::number(finding.number), cppOf(script, finding.wrongAt, notes));
    }

    QFile markdown(markdownName);
    if (!markdown.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "streamdiff: cannot write %s\n", qPrintable(markdownName));
        return 2;
    }
    QTextStream md(&markdown);
    const auto row = [&](const QString &name, const Tally &t, bool withCases) {
        md << "| " << name;
        if (withCases)
            md << " | " << t.cases;
        md << " | " << t.differ;
        for (const qint64 n : t.byClass)
            md << " | " << n;
        if (withCases)
            md << " | " << t.controlWrongAnywhere << " | " << t.patchedWrongAnywhere;
        md << " |\n";
    };
    const auto table = [&](const QString &heading, const QMap<QString, Tally> &tallies, bool withCases) {
        md << "\n| " << heading << (withCases ? " | cases" : "")
           << " | differ | control wrong (mended) | patched wrong | both wrong | undecided | both right"
           << (withCases ? " | control wrong anywhere | patched wrong anywhere" : "") << " |\n";
        md << "|---" << (withCases ? "|---:" : "")
           << "|---:|---:|---:|---:|---:|---:" << (withCases ? "|---:|---:" : "") << "|\n";
        for (auto it = tallies.cbegin(); it != tallies.cend(); ++it)
            row(it.key(), it.value(), withCases);
        row(QStringLiteral("**all**"), all, withCases);
    };
    md << "Cases run: " << all.cases;
    if (missing)
        md << "; " << missing << " cases of the control missing from the patched run";
    md << ". Where control and patched differ, the first step where their answers differ and the judge does "
          "not take both is judged (both right: it takes both wherever they differ); \"anywhere\": cases "
          "where a step of that library is wrong, whether or not the other differs.\n";
    table(QStringLiteral("device"), byDevice, true);
    table(QStringLiteral("encoding"), byEncoding, true);
    table(QStringLiteral("operation"), byOp, false);
    if (!undecidedWhy.isEmpty()) {
        md << "\n| undecided because | cases |\n|---|---:|\n";
        for (auto it = undecidedWhy.cbegin(); it != undecidedWhy.cend(); ++it)
            md << "| " << it.key() << " | " << it.value() << " |\n";
    }
    md.flush();

    QFile out(findingsName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "streamdiff: cannot write %s\n", qPrintable(findingsName));
        return 2;
    }
    out.write(findings.join(QStringLiteral("\n\n")).toUtf8() + '\n');
    if (!out.flush() || markdown.error() != QFileDevice::NoError)
        return 2;
    const qint64 defects
        = all.byClass[int(Difference::PatchedWrong)] + all.byClass[int(Difference::BothWrong)];
    std::printf(
        "cases %lld, differ %lld, control wrong %lld, patched wrong %lld, both wrong %lld, undecided %lld, "
        "both right %lld; patched wrong anywhere %lld, control wrong anywhere %lld\n",
        static_cast<long long>(all.cases), static_cast<long long>(all.differ),
        static_cast<long long>(all.byClass[0]), static_cast<long long>(all.byClass[1]),
        static_cast<long long>(all.byClass[2]), static_cast<long long>(all.byClass[3]),
        static_cast<long long>(all.byClass[4]), static_cast<long long>(all.patchedWrongAnywhere),
        static_cast<long long>(all.controlWrongAnywhere));
    return defects > 0 || (strict && all.patchedWrongAnywhere > 0) || missing > 0 ? 1 : 0;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "streamdiff: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Arguments arguments(
        "streamdiff",
        QStringLiteral("A differential of QTextStream's reading interface and of QStringDecoder and "
                       "QStringEncoder, judged from the bytes alone.\n"
                       "  run SEED FROM COUNT    run and judge scripts FROM.. of SEED, a line each\n"
                       "  show CASE              one script as C++, each answer beside the judge's\n"
                       "  compare CONTROL PATCHED MARKDOWN FINDINGS\n"
                       "                         classify where two runs differ; status 1 when the "
                       "patched library is wrong there"));
    QCommandLineOption strict(
        QStringLiteral("strict"),
        QStringLiteral("compare: status 1 also when the patched library is wrong where both agree."));
    arguments.parser().addOption(strict);
    arguments.parser().addPositionalArgument(QStringLiteral("mode"), QStringLiteral("run, show or compare"));
    if (const auto status = arguments.parse(argc, argv))
        return *status;
    qInstallMessageHandler(quiet);
    const QByteArrayList args = arguments.positional();
    bool ok = true;
    const auto number = [&](int k) {
        bool good = false;
        const quint64 n = args.value(k).toULongLong(&good);
        ok = ok && good;
        return n;
    };
    if (args.value(0) == "run" && args.size() == 4) {
        const quint64 seed = number(1), from = number(2), count = number(3);
        if (ok)
            return run(seed, from, count);
    } else if (args.value(0) == "show" && args.size() == 2) {
        const quint64 n = number(1);
        if (ok)
            return show(n);
    } else if (args.value(0) == "compare" && args.size() == 5) {
        return compare(Arguments::fileName(args.at(1)), Arguments::fileName(args.at(2)),
                       Arguments::fileName(args.at(3)), Arguments::fileName(args.at(4)),
                       arguments.parser().isSet(strict));
    }
    return arguments.usageError(QStringLiteral("unknown mode or wrong arguments"));
}
