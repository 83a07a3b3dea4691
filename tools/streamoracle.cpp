#include "streamoracle.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace streamoracle {

const char *encodingName(Encoding encoding)
{
    static const char *const names[]
        = {"auto", "UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "Latin-1", "System"};
    return names[int(encoding)];
}

QStringConverter::Encoding qtEncoding(Encoding encoding)
{
    static constexpr QStringConverter::Encoding qt[]
        = {QStringConverter::Utf8,    QStringConverter::Utf8,    QStringConverter::Utf16LE,
           QStringConverter::Utf16BE, QStringConverter::Utf32LE, QStringConverter::Utf32BE,
           QStringConverter::Latin1,  QStringConverter::System};
    return qt[int(encoding)];
}

int unitWidth(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return 2;
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
        return 4;
    default:
        return 1;
    }
}

const char *deviceName(Device device)
{
    static const char *const names[]
        = {"QFile",          "QFile Text",     "QBuffer",         "sequential, few bytes",
           "data in parts",  "QString",        "QFile ReadWrite", "QFile growing",
           "QStringDecoder", "QStringEncoder", "short reads"};
    return names[int(device)];
}

bool sequential(Device device)
{
    return device == Device::Trickle || device == Device::InParts;
}

const char *opName(OpKind kind)
{
    static const char *const names[]
        = {"read(n)",        "readAll()",        "readLine(maxlen)", "readLineInto()",
           ">> QString",     ">> int",           ">> double",        ">> char",
           ">> QChar",       "skipWhiteSpace()", "atEnd()",          "pos()",
           "seek(pos())",    "seek(0)",          "setEncoding()",    "setAutoDetectUnicode()",
           "status()",       "setDevice()",      "data comes",       "file grows",
           "write",          "decode at once",   "decode in two",    "decode byte by byte",
           "encode at once", "encode in two"};
    return names[int(kind)];
}

QByteArray Script::content() const
{
    QByteArray bytes;
    for (const Piece &piece : pieces)
        bytes += piece.bytes.repeated(piece.repeat);
    return bytes;
}

namespace {

    bool continuation(uchar c)
    {
        return (c & 0xC0) == 0x80;
    }

    // Appends a character of one or two code units to out.
    void push(QList<Char> &out, char32_t code, qint64 begin, qint64 end, qint64 decided, bool replacement)
    {
        if (code > 0xFFFF) {
            out.append({char16_t(QChar::highSurrogate(code)), begin, end, decided, replacement});
            out.append({char16_t(QChar::lowSurrogate(code)), begin, end, decided, replacement});
        } else {
            out.append({char16_t(code), begin, end, decided, replacement});
        }
    }

    QList<Char> decodeUtf8(const QByteArray &b, qint64 from, char16_t replacement, bool dropBom)
    {
        QList<Char> out;
        const qint64 n = b.size();
        const auto at = [&b](qint64 i) { return uchar(b.at(i)); };
        qint64 p = from;
        qint64 latest = from; // decisions come in order
        if (dropBom && n - p >= 3 && at(p) == 0xEF && at(p + 1) == 0xBB && at(p + 2) == 0xBF)
            p += 3;
        while (p < n) {
            const uchar lead = at(p);
            const auto invalid = [&](qint64 decidedAt) {
                latest = std::max(latest, decidedAt);
                out.append({replacement, p, p + 1, latest, true});
                ++p;
            };
            if (lead < 0x80) {
                latest = std::max(latest, p + 1);
                out.append({char16_t(lead), p, p + 1, latest, false});
                ++p;
                continue;
            }
            if (lead <= 0xC1 || lead >= 0xF5) {
                invalid(p + 1);
                continue;
            }
            const int need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            const qint64 available = n - (p + 1);
            if (available < need - 1) {
                if (available > 0 && !continuation(at(p + 1))) {
                    invalid(p + 2);
                } else if (available > 1 && !continuation(at(p + 2))) {
                    invalid(p + 3);
                } else {
                    // Cut short by the end: a replacement for each byte, once
                    // the decoder knows that the input ends.
                    for (; p < n; ++p)
                        out.append({replacement, p, p + 1, Char::atTheEnd, true});
                }
                continue;
            }
            char32_t code = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
            bool broken = false;
            for (int k = 1; k < need && !broken; ++k) {
                if (!continuation(at(p + k))) {
                    invalid(p + k + 1);
                    broken = true;
                } else {
                    code = (code << 6) | (at(p + k) & 0x3F);
                }
            }
            if (broken)
                continue;
            const char32_t least = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
            if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
                invalid(p + need);
                continue;
            }
            latest = std::max(latest, p + need);
            push(out, code, p, p + need, latest, false);
            p += need;
        }
        return out;
    }

    QList<Char> decodeUnits(const QByteArray &b, qint64 from, int width, bool big, char16_t replacement,
                            bool dropBom)
    {
        QList<Char> out;
        const qint64 n = b.size();
        qint64 p = from;
        const auto unitAt = [&](qint64 at) {
            quint32 value = 0;
            for (int k = 0; k < width; ++k) {
                const quint32 byte = uchar(b.at(at + (big ? k : width - 1 - k)));
                value = (value << 8) | byte;
            }
            return value;
        };
        if (dropBom && n - p >= width && unitAt(p) == 0xFEFF)
            p += width;
        for (; p + width <= n; p += width) {
            const quint32 unit = unitAt(p);
            if (width == 4 && unit > 0x10FFFF)
                out.append({replacement, p, p + width, p + width, true});
            else
                push(out, unit, p, p + width, p + width, false);
        }
        if (p < n)
            out.append({replacement, p, n, Char::atTheEnd, true});
        return out;
    }

} // namespace

QList<Char> decode(const QByteArray &bytes, qint64 from, Encoding encoding, bool nullForInvalid, bool dropBom)
{
    const char16_t replacement = nullForInvalid ? u'\0' : char16_t(QChar::ReplacementCharacter);
    switch (encoding) {
    case Encoding::Auto:
    case Encoding::Utf8:
    case Encoding::System: // UTF-8 on every Unix Qt 6 runs on
        return decodeUtf8(bytes, from, replacement, dropBom);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return decodeUnits(bytes, from, 2, encoding == Encoding::Utf16BE, replacement, dropBom);
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
        return decodeUnits(bytes, from, 4, encoding == Encoding::Utf32BE, replacement, dropBom);
    case Encoding::Latin1: {
        QList<Char> out;
        for (qint64 p = from; p < bytes.size(); ++p)
            out.append({char16_t(uchar(bytes.at(p))), p, p + 1, p + 1, false});
        return out;
    }
    }
    return {};
}

bool markMayBegin(const QByteArray &bytes)
{
    const QByteArray marks[] = {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFE\xFF"), QByteArray("\xFF\xFE"),
                                QByteArray("\0\0\xFE\xFF", 4)};
    for (const QByteArray &mark : marks) {
        if (mark.startsWith(bytes) || bytes.startsWith(mark))
            return true;
    }
    return false;
}

std::optional<Encoding> detected(const QByteArray &first)
{
    if (first.size() > 3) {
        if (first.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
            return Encoding::Utf32BE;
        if (first.startsWith(QByteArray("\xFF\xFE\0\0", 4)))
            return Encoding::Utf32LE;
    }
    if (first.size() > 2 && first.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8;
    if (first.size() > 1) {
        if (first.startsWith("\xFE\xFF"))
            return Encoding::Utf16BE;
        if (first.startsWith("\xFF\xFE"))
            return Encoding::Utf16LE;
    }
    return std::nullopt;
}

QByteArray encodedAscii(const QString &text, Encoding encoding)
{
    const int width = unitWidth(encoding);
    const bool big = encoding == Encoding::Utf16BE || encoding == Encoding::Utf32BE;
    QByteArray out;
    for (const QChar c : text) {
        QByteArray unit(width, '\0');
        unit[big ? width - 1 : 0] = char(c.unicode());
        out += unit;
    }
    return out;
}

QString shownText(const QString &text)
{
    QString shown;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != '\\')
            shown += c;
        else
            shown += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

QString shownBool(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

Verdict judged(const Expected &expected, const QString &answer)
{
    if (expected.accepted.isEmpty())
        return Verdict::Undecided;
    return expected.accepted.contains(answer) ? Verdict::Right : Verdict::Wrong;
}

namespace {

    const QString none = QStringLiteral("-");

    Encoding resolved(Encoding encoding)
    {
        return encoding == Encoding::Auto ? Encoding::Utf8 : encoding;
    }

    // Whether the operation reads from the stream: read() of no characters
    // returns at once, without a read from the device.
    bool readsStream(const Op &op)
    {
        return op.kind <= OpKind::SkipWhiteSpace && !(op.kind == OpKind::Read && op.arg <= 0);
    }

    bool isSpace(char16_t c)
    {
        return QChar::isSpace(char32_t(c)); // Qt's Unicode tables, which the patch leaves alone
    }

    // The stream as it should be: the characters of the bytes from where it
    // last started decoding, and how many of them it has consumed.
    class Model
    {
    public:
        explicit Model(const Script &script)
            : m_scriptPointer(&script)
            , m_bytes(script.content())
        {
            m_text = script.device == Device::FileText;
            m_encoding = resolved(script.encoding);
            if (script.device == Device::InParts) {
                m_have = script.parts.value(0, 0);
                m_final = script.parts.size() <= 1;
            } else if (script.device == Device::Growing) {
                m_have = script.parts.value(0, m_bytes.size());
                m_final = false; // a file can always grow
            } else {
                m_have = m_bytes.size();
            }
            if (script.device == Device::String) {
                for (const Char &c : decode(m_bytes, 0, m_encoding))
                    m_string += QChar(c.unit);
            }
        }

        Expected step(const Op &op);

        // Bytes held at a growing file's end, given up as replacement
        // characters: the stream decodes anew from the end of what has come.
        bool heldAtTheEnd() { return script().device == Device::Growing && pending(); }
        void giveUpHeld()
        {
            m_cuts.append(m_have);
            m_dirty = true;
        }
        bool atAvailableEnd() { return m_i == available(); }
        // read() or readAll() reaching a device's end may keep
        // the replacements of a sequence cut short there for a later read,
        // given something before them: what it gives then.
        std::optional<Expected> holdingTheEnd(const Op &op)
        {
            if ((op.kind != OpKind::Read && op.kind != OpKind::ReadAll) || !m_final || onString()
                || !m_lost.isEmpty() || !m_contentLost.isEmpty())
                return std::nullopt;
            fill();
            const qint64 end = size();
            qint64 tail = end;
            while (tail > m_i && chars().at(tail - 1).decided == Char::atTheEnd)
                --tail;
            const qint64 wanted = op.kind == OpKind::ReadAll ? end - m_i : op.arg;
            if (tail == end || tail == m_i || wanted <= tail - m_i)
                return std::nullopt;
            m_writeAt = -1;
            return is(shownText(take(tail - m_i)));
        }
        // What a read does first: look for a byte-order mark.
        void beforeReading(const Op &op)
        {
            if (readsStream(op) && m_lost.isEmpty() && m_contentLost.isEmpty())
                fill();
        }
        qint64 consumed() const { return m_i; }
        // The library gave one of the positions the judge takes (before the
        // first character, the start or the end of a mark; at the end in
        // text mode, before or past CRs): a seek to it, or a write, goes
        // where the library said.
        void tookPosition(qint64 position)
        {
            if (m_saved.isEmpty() || !m_saved.last())
                return;
            if (m_writeAt == *m_saved.last())
                m_writeAt = position;
            m_saved.last() = position;
        }

    private:
        static Expected is(const QString &answer) { return {{answer}, {}}; }
        static Expected undecided(const QString &why) { return {{}, why}; }

        const Script &script() const { return *m_scriptPointer; }
        bool onString() const { return script().device == Device::String; }

        const QList<Char> &chars()
        {
            if (m_dirty) {
                m_chars.clear();
                // From each point where held bytes were given up, decoded
                // anew: what came before it as at an end.
                qint64 from = m_start;
                for (int k = 0; k <= m_cuts.size(); ++k) {
                    const bool last = k == m_cuts.size();
                    const qint64 to = last ? m_bytes.size() : m_cuts.at(k);
                    if (to < from)
                        continue;
                    for (Char c : decode(m_bytes.left(to), from, m_encoding, false, from == m_start)) {
                        if (!last && c.decided == Char::atTheEnd)
                            c.decided = to;
                        if (!(m_text && c.unit == u'\r'))
                            m_chars.append(c);
                    }
                    from = to;
                }
                m_dirty = false;
            }
            return m_chars;
        }
        qint64 size() { return onString() ? m_string.size() : chars().size(); }
        char16_t at(qint64 k) { return onString() ? m_string.at(k).unicode() : chars().at(k).unit; }
        // The characters the stream can have now: all of them at the device's
        // end, else those that the bytes come so far decide.
        qint64 available()
        {
            if (onString() || m_final)
                return size();
            const QList<Char> &all = chars();
            qint64 k = m_i;
            while (k < all.size() && all.at(k).decided <= m_have)
                ++k;
            return k;
        }
        // Bytes of a character not yet complete at the end of what has come.
        bool pending()
        {
            if (m_final || !m_lost.isEmpty() || !m_contentLost.isEmpty())
                return false;
            // Those that the bytes come so far would make if they were all.
            Model givenUp = *this;
            givenUp.giveUpHeld();
            return givenUp.available() > available();
        }

        // The first read: the stream looks for a byte-order mark in its bytes.
        void fill()
        {
            if (onString() || !m_autoDetect)
                return;
            const qint64 limit = script().device == Device::Trickle || script().device == Device::ShortReads
                ? script().few
                : 16384;
            const QByteArray first = m_bytes.mid(m_start, std::min(limit, m_have - m_start));
            if (first.isEmpty())
                return;
            m_autoDetect = false;
            if (const auto found = detected(first)) {
                m_encoding = *found;
                m_dirty = true;
            }
        }

        void setStatus(int status)
        {
            if (m_status == 0)
                m_status = status;
        }

        std::optional<bool> atEnd()
        {
            if (onString() || m_final)
                return m_i == size();
            if (script().device == Device::InParts)
                return false; // more is to come
            if (m_i < available())
                return false;
            if (pending())
                return std::nullopt;
            return true;
        }

        std::optional<qint64> pos()
        {
            if (onString())
                return m_i;
            if (sequential(script().device))
                return 0; // what QIODevice::pos() is for a sequential device
            if (m_i == 0)
                return m_start; // or past a byte-order mark there: see step()
            const Char &last = chars().at(m_i - 1);
            if (m_i < size() && chars().at(m_i).begin == last.begin)
                return std::nullopt; // between the halves of one character
            return last.end;
        }

        // The bytes of a byte-order mark that the decoder drops where it
        // starts, once they have come.
        qint64 markAtStart()
        {
            const QList<Char> raw = decode(m_bytes.left(m_have), m_start, m_encoding, false, false);
            if (raw.isEmpty() || raw.first().unit != 0xFEFF || raw.first().decided > m_have)
                return 0;
            return raw.first().end - m_start;
        }

        void startAt(qint64 at)
        {
            m_cuts.clear();
            m_start = at;
            m_i = 0;
            m_dirty = true;
            m_lost.clear();
            m_writeAt = at;
        }

        QString take(qint64 count)
        {
            QString text;
            for (qint64 k = 0; k < count; ++k)
                text += QChar(at(m_i + k));
            m_i += count;
            return text;
        }

        Expected readLine(qint64 maxlen, bool into);
        Expected number();
        Expected real();

        const Script *m_scriptPointer;
        QByteArray m_bytes;
        QString m_string;
        qint64 m_have = 0;
        bool m_final = true;
        bool m_text = false;
        Encoding m_encoding = Encoding::Utf8;
        bool m_autoDetect = true;
        qint64 m_start = 0;
        QList<Char> m_chars;
        bool m_dirty = true;
        qint64 m_i = 0;
        int m_status = 0;
        bool m_statusKnown = true;
        QString m_lost; // why the judge no longer knows the stream's state, until a seek
        QString m_contentLost; // why it no longer knows the bytes
        qint64 m_writeAt = 0; // where a write lands: the device's position, when known
        QList<std::optional<qint64>> m_saved; // what each pos() should have given
        QList<qint64> m_cuts; // where held bytes were given up, since m_start
        bool m_heldWrite = false; // text written while the status was not Ok
        int m_part = 0;
    };

    Expected Model::readLine(qint64 maxlen, bool into)
    {
        const qint64 a = available();
        const auto answer = [into](const QString &line, bool read) {
            return into ? (read ? QStringLiteral("1 ") + shownText(line) : QStringLiteral("0"))
                        : shownText(line);
        };
        if (m_i == a)
            return is(answer({}, false));
        qint64 k = m_i;
        while (k < a && (maxlen <= 0 || k - m_i < maxlen)) {
            if (at(k) == u'\n') {
                QString line = take(k - m_i);
                ++m_i; // the line feed
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
                return is(answer(line, true));
            }
            ++k;
        }
        const QString line = take(k - m_i);
        if (!line.endsWith(QLatin1Char('\r')))
            return is(answer(line, true));
        // A CR that ends what the stream read: not part of the line at the
        // stream's end; cut off by maxlen before it, the library drops it
        // when its device is at its end, which the judge leaves open.
        const bool atTheEnd = k == size() && (onString() || m_final);
        if (atTheEnd)
            return is(answer(line.chopped(1), true));
        if (k < a || script().device == Device::Growing)
            return {{answer(line, true), answer(line.chopped(1), true)}, {}};
        return is(answer(line, true));
    }

    // >> int, as QTextStream documents its prefixes: the characters it
    // takes, and its value as the library's integer arithmetic makes it.
    Expected Model::number()
    {
        const qint64 a = available();
        while (m_i < a && isSpace(at(m_i)))
            ++m_i;
        const auto get = [&](char16_t *c) {
            if (m_i >= a)
                return false;
            *c = at(m_i++);
            return true;
        };
        const auto unget = [&]() { --m_i; };
        const auto digit = [](char16_t c) { return QChar(c).isDigit(); };
        enum { Ok, Failed } result = Ok;
        quint64 value = 0;
        int base = 0;
        char16_t c = 0;
        if (!get(&c)) {
            result = Failed;
        } else if (c == u'0') {
            char16_t c2 = 0;
            if (!get(&c2)) {
                return is(QStringLiteral("0"));
            }
            const char16_t lower = QChar(c2).toLower().unicode();
            base = lower == u'x'                             ? 16
                : lower == u'b'                              ? 2
                : (digit(c2) && QChar(c2).digitValue() <= 7) ? 8
                                                             : 10;
            unget();
            unget();
        } else if (c == u'-' || c == u'+' || digit(c)) {
            base = 10;
            unget();
        } else {
            unget();
            result = Failed;
        }
        if (result == Ok) {
            int digits = 0;
            if (base == 2 || base == 16) {
                m_i += 2; // the prefix, checked above
                while (get(&c)) {
                    const char16_t n = QChar(c).toLower().unicode();
                    int d = -1;
                    if (n >= '0' && n <= '9' && (base == 16 || n <= '1'))
                        d = n - '0';
                    else if (base == 16 && n >= 'a' && n <= 'f')
                        d = 10 + n - 'a';
                    if (d < 0) {
                        unget();
                        break;
                    }
                    value = value * quint64(base) + quint64(d);
                    ++digits;
                }
                if (digits == 0) {
                    if (base == 2)
                        m_i -= 2; // the prefix goes back
                    result = Failed;
                }
            } else if (base == 8) {
                ++m_i;
                while (get(&c)) {
                    const char16_t n = QChar(c).toLower().unicode();
                    if (n < '0' || n > '7') {
                        unget();
                        break;
                    }
                    value = value * 8 + (n - '0');
                    ++digits;
                }
                if (digits == 0) {
                    --m_i;
                    result = Failed;
                }
            } else {
                char16_t sign = 0;
                get(&sign);
                if (sign != u'-' && sign != u'+') {
                    value = quint64(QChar(sign).digitValue());
                    ++digits;
                }
                while (get(&c)) {
                    if (!digit(c)) {
                        unget();
                        break;
                    }
                    value = value * 10 + quint64(QChar(c).digitValue());
                    ++digits;
                }
                if (digits == 0)
                    result = Failed;
                else if (sign == u'-') {
                    qint64 signedValue = qint64(value);
                    if (signedValue > 0)
                        signedValue = -signedValue;
                    value = quint64(signedValue);
                }
            }
        }
        if (result == Failed) {
            const std::optional<bool> end = atEnd();
            if (!end)
                m_statusKnown = false;
            else
                setStatus(*end ? 1 : 2);
            return is(QStringLiteral("0"));
        }
        return is(QString::number(qint32(quint32(value))));
    }

    // >> double: the characters that QTextStream's documented grammar of a
    // real number takes; the value only where it is a plain decimal of a few
    // digits, or nan or inf, which QLocale::c() reads as strtod does.
    Expected Model::real()
    {
        enum State {
            Init,
            Sign,
            Mantissa,
            Dot,
            Abscissa,
            ExpMark,
            ExpSign,
            Exponent,
            Nan1,
            Nan2,
            Inf1,
            Inf2,
            NanInf,
            Done
        };
        enum Input { None, InSign, InDigit, InDot, InExp, InI, InN, InF, InA, InT };
        static const uchar table[13][10] = {
            {0, Sign, Mantissa, Dot, 0, Inf1, Nan1, 0, 0, 0},
            {0, 0, Mantissa, Dot, 0, Inf1, Nan1, 0, 0, 0},
            {Done, Done, Mantissa, Dot, ExpMark, 0, 0, 0, 0, 0},
            {0, 0, Abscissa, 0, 0, 0, 0, 0, 0, 0},
            {Done, Done, Abscissa, Done, ExpMark, 0, 0, 0, 0, 0},
            {0, ExpSign, Exponent, 0, 0, 0, 0, 0, 0, 0},
            {0, 0, Exponent, 0, 0, 0, 0, 0, 0, 0},
            {Done, Done, Exponent, Done, Done, 0, 0, 0, 0, 0},
            {0, 0, 0, 0, 0, 0, 0, 0, Nan2, 0},
            {0, 0, 0, 0, 0, 0, NanInf, 0, 0, 0},
            {0, 0, 0, 0, 0, 0, Inf2, 0, 0, 0},
            {0, 0, 0, 0, 0, 0, 0, NanInf, 0, 0},
            {Done, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        };
        const qint64 a = available();
        while (m_i < a && isSpace(at(m_i)))
            ++m_i;
        State state = Init;
        QByteArray buf;
        while (m_i < a) {
            const char16_t c = at(m_i++);
            Input input = None;
            switch (c) {
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                input = InDigit;
                break;
            case 'i':
            case 'I':
                input = InI;
                break;
            case 'n':
            case 'N':
                input = InN;
                break;
            case 'f':
            case 'F':
                input = InF;
                break;
            case 'a':
            case 'A':
                input = InA;
                break;
            case 't':
            case 'T':
                input = InT;
                break;
            case '.':
                input = InDot;
                break;
            case 'e':
            case 'E':
                input = InExp;
                break;
            case '-':
            case '+':
                input = InSign;
                break;
            default:
                break;
            }
            state = State(table[state][input]);
            if (state == Init || state == Done || buf.size() > 128 - 5) {
                --m_i;
                if (buf.size() > 128 - 5) {
                    while (m_i < a && QChar(at(m_i)).isDigit())
                        ++m_i;
                }
                break;
            }
            buf += char(c);
        }
        const auto failed = [&]() {
            const std::optional<bool> end = atEnd();
            if (!end)
                m_statusKnown = false;
            else
                setStatus(*end ? 1 : 2);
            return is(QStringLiteral("0"));
        };
        if (buf.isEmpty())
            return failed();
        const QByteArray lower = buf.toLower();
        if (lower == "nan" || lower == "+nan" || lower == "-nan")
            return is(QStringLiteral("nan"));
        if (lower == "inf" || lower == "+inf")
            return is(QStringLiteral("inf"));
        if (lower == "-inf")
            return is(QStringLiteral("-inf"));
        // A plain decimal: [sign] digits [. digits] [e [sign] digits], few of them.
        int k = 0;
        const auto digitsAt = [&]() {
            const int begin = k;
            while (k < buf.size() && buf.at(k) >= '0' && buf.at(k) <= '9')
                ++k;
            return k - begin;
        };
        if (k < buf.size() && (buf.at(k) == '-' || buf.at(k) == '+'))
            ++k;
        bool plain = digitsAt() > 0 && k <= 16;
        if (plain && k < buf.size() && buf.at(k) == '.') {
            ++k;
            plain = digitsAt() > 0 && k <= 32;
        }
        if (plain && k < buf.size() && (buf.at(k) == 'e' || buf.at(k) == 'E')) {
            ++k;
            if (k < buf.size() && (buf.at(k) == '-' || buf.at(k) == '+'))
                ++k;
            const int d = digitsAt();
            plain = d > 0 && d <= 2;
        }
        if (!plain || k != buf.size()) {
            m_statusKnown = false;
            return undecided(QStringLiteral("a real number that is not a plain decimal of a few digits"));
        }
        const double value = std::strtod(buf.constData(), nullptr);
        return is(QString::number(value, 'g', 17));
    }

    Expected Model::step(const Op &op)
    {
        const Device device = script().device;
        if (!m_contentLost.isEmpty())
            return undecided(m_contentLost);
        const bool reads = readsStream(op);
        if (op.kind == OpKind::Seek0 || op.kind == OpKind::SeekSaved) {
            qint64 target = 0;
            if (op.kind == OpKind::SeekSaved) {
                const std::optional<qint64> saved = m_saved.value(int(op.arg));
                if (!saved) {
                    m_lost = QStringLiteral("a seek to a position the judge could not tell");
                    return undecided(m_lost);
                }
                target = *saved;
            }
            if (onString()) {
                if (target > m_string.size())
                    return is(shownBool(false));
                m_i = target;
                m_lost.clear();
                return is(shownBool(true));
            }
            startAt(target);
            return is(shownBool(true));
        }
        if (op.kind == OpKind::SetDevice) {
            const std::optional<qint64> target
                = op.arg == 0 ? std::optional<qint64>(0) : m_saved.value(m_saved.size() - 1);
            if (m_heldWrite) {
                m_contentLost = QStringLiteral("a write the stream held while its status was not Ok");
                return undecided(m_contentLost);
            }
            // The stream starts anew, where the judge can tell the device's
            // position or not.
            m_encoding = Encoding::Utf8;
            m_autoDetect = true;
            m_status = 0;
            m_statusKnown = true;
            if (!target) {
                m_lost = QStringLiteral("a device at a position the judge could not tell");
                return undecided(m_lost);
            }
            startAt(*target);
            return is(none);
        }
        if (op.kind == OpKind::Arrive || op.kind == OpKind::Append) {
            if (m_part + 1 < script().parts.size())
                m_have = script().parts.at(++m_part);
            if (device == Device::InParts && m_part + 1 >= script().parts.size())
                m_final = true;
            return is(none);
        }
        if (op.kind == OpKind::SetAutoDetect) {
            m_autoDetect = op.arg != 0;
            return is(none);
        }
        if (op.kind == OpKind::Write) {
            // A stream whose status is not Ok writes nothing: it keeps the
            // text until its status is Ok again (setDevice()).
            if (m_statusKnown && m_status != 0) {
                m_heldWrite = true;
                return is(none);
            }
            if (!m_lost.isEmpty() || m_writeAt < 0 || !m_statusKnown) {
                m_contentLost
                    = QStringLiteral("a write where reading left the device, which the judge does not tell");
                return undecided(m_contentLost);
            }
            const QByteArray bytes = encodedAscii(QString::fromLatin1(op.text), m_encoding);
            if (m_writeAt + bytes.size() > m_bytes.size())
                m_bytes.resize(m_writeAt + bytes.size());
            m_bytes.replace(m_writeAt, bytes.size(), bytes);
            m_have = m_bytes.size();
            m_writeAt += bytes.size();
            m_dirty = true;
            m_lost = QStringLiteral("reading after a write, before a seek");
            return is(none);
        }
        if (!m_lost.isEmpty()) {
            if (op.kind == OpKind::SetEncoding && !onString())
                m_encoding = resolved(op.encoding);
            if (op.kind == OpKind::Pos)
                m_saved.append(std::nullopt);
            // A first read where the judge cannot tell the bytes: the
            // encoding it detects stays unknown.
            if (reads && m_autoDetect && !onString())
                m_contentLost = QStringLiteral("a first read where the judge had lost the stream");
            // A >> that the judge cannot follow may set the status, which
            // stays past a seek.
            if (op.kind >= OpKind::Word && op.kind <= OpKind::QChar16)
                m_statusKnown = false;
            return undecided(m_lost);
        }
        if (op.kind == OpKind::Status) {
            if (!m_statusKnown)
                return undecided(QStringLiteral("the status after a real number the judge does not read"));
            return is(QString::number(m_status));
        }
        if (op.kind == OpKind::AtEnd) {
            // Whether text is left is a question of the encoding the first
            // read will pick, whose bytes a file or a buffer already holds;
            // atEnd() is no read, and the first read still looks for a mark
            // (after a setEncoding() too).
            std::optional<bool> end;
            if (device != Device::InParts && device != Device::Growing && m_autoDetect) {
                Model probe = *this;
                probe.fill();
                end = probe.atEnd();
            } else if (device == Device::Growing && m_autoDetect && m_have > m_start
                       && markMayBegin(m_bytes.mid(m_start, m_have - m_start))) {
                return undecided(QStringLiteral("a byte-order mark where a file still being written starts, "
                                                "which more bytes could make another"));
            } else {
                end = atEnd();
            }
            if (!end)
                return undecided(
                    QStringLiteral("the bytes of a character not yet complete where the file ends so far"));
            return is(shownBool(*end));
        }
        if (op.kind == OpKind::Pos) {
            const std::optional<qint64> position = pos();
            m_saved.append(position);
            if (!position)
                return undecided(QStringLiteral("a position between the halves of one character"));
            m_writeAt = *position;
            // Before the first character, the start and the end of a
            // byte-order mark that the decoder drops there are both right.
            // (Not where a U+FEFF follows it, which a seek there would take
            // for a mark as well.)
            const qint64 mark = m_i == 0 && !onString() && !sequential(device) ? markAtStart() : 0;
            const bool feffAfter
                = size() > 0 && chars().at(0).unit == 0xFEFF && chars().at(0).begin == m_start + mark;
            if (mark > 0 && !feffAfter)
                return {{QString::number(*position), QString::number(*position + mark)}, {}};
            // At the stream's end in text mode, all that may follow the last
            // character is CRs that text mode drops: the end of the file is
            // the stream's end as well.
            if (m_text && m_final && m_i == size() && *position < m_bytes.size()) {
                Expected either = is(QString::number(*position));
                for (qint64 offset = *position + unitWidth(m_encoding); offset <= m_bytes.size();
                     offset += unitWidth(m_encoding))
                    either.accepted << QString::number(offset);
                return either;
            }
            return is(QString::number(*position));
        }
        if (op.kind == OpKind::SetEncoding) {
            if (onString()) {
                return is(none);
            }
            const Encoding to = resolved(op.encoding);
            if (to == m_encoding)
                return is(none);
            if (sequential(device)) {
                m_encoding = to;
                m_dirty = true;
                return is(none);
            }
            const std::optional<qint64> position = pos();
            const qint64 mark = m_i == 0 ? markAtStart() : 0;
            const bool pastCrs = m_text && m_final && m_i == size() && position && *position < m_bytes.size();
            m_encoding = to;
            if (pastCrs) {
                // At the end in text mode the stream stands before the CRs
                // it dropped and after them alike.
                m_lost = QStringLiteral("a change of encoding at the end, before CRs that text mode drops");
                return undecided(m_lost);
            }
            if (mark > 0) {
                // The stream stands both before the mark it dropped and after.
                m_lost = QStringLiteral("a change of encoding right after a byte-order mark");
                return undecided(m_lost);
            }
            if (!position) {
                m_lost = QStringLiteral("a change of encoding between the halves of one character");
                return undecided(m_lost);
            }
            startAt(*position);
            m_writeAt = -1;
            return is(none);
        }
        if (reads) {
            fill();
            m_writeAt = -1;
        }
        const qint64 a = reads ? available() : 0;
        switch (op.kind) {
        case OpKind::Read:
            if (op.arg <= 0)
                return is(QString());
            return is(shownText(take(std::min(op.arg, a - m_i))));
        case OpKind::ReadAll:
            return is(shownText(take(a - m_i)));
        case OpKind::ReadLine:
            return readLine(op.arg, false);
        case OpKind::ReadLineInto:
            return readLine(op.arg, true);
        case OpKind::Word: {
            while (m_i < a && isSpace(at(m_i)))
                ++m_i;
            if (m_i == a) {
                setStatus(1);
                return is(QString());
            }
            qint64 k = m_i;
            while (k < a && !isSpace(at(k)))
                ++k;
            return is(shownText(take(k - m_i)));
        }
        case OpKind::Char8:
        case OpKind::QChar16: {
            char16_t c = 0;
            if (m_i < a)
                c = at(m_i++);
            else
                setStatus(1);
            if (op.kind == OpKind::Char8)
                c = c > 0xFF ? 0 : c;
            return is(QString::number(uint(c)));
        }
        case OpKind::SkipWhiteSpace:
            while (m_i < a && isSpace(at(m_i)))
                ++m_i;
            return is(none);
        case OpKind::Int:
            return number();
        case OpKind::Double:
            return real();
        default:
            break;
        }
        return undecided(QStringLiteral("an operation the stream's judge does not know"));
    }

    // QStringDecoder and QStringEncoder alone.
    QList<Expected> converterExpected(const Script &script)
    {
        QList<Expected> out;
        const Encoding encoding = resolved(script.encoding);
        if (script.device == Device::Decoder) {
            const QByteArray bytes = script.content();
            QString text;
            bool error = false;
            for (const Char &c : decode(bytes, 0, encoding, script.nullForInvalid)) {
                if (!script.stateless && c.decided == Char::atTheEnd)
                    continue; // a decoder with state holds them for more input
                text += QChar(c.unit);
                error = error || c.replacement;
            }
            const QString answer = shownText(text) + QStringLiteral(" e") + shownBool(error);
            for (int k = 0; k < script.ops.size(); ++k)
                out.append({{answer}, {}});
            return out;
        }
        const QString &text = script.encoderText;
        QByteArray bytes;
        bool lone = false;
        bool unmappable = false;
        for (qsizetype k = 0; k < text.size(); ++k) {
            char32_t code = text.at(k).unicode();
            if (QChar::isHighSurrogate(code) && k + 1 < text.size() && text.at(k + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(text.at(k), text.at(k + 1));
                ++k;
            } else if (QChar::isSurrogate(code)) {
                lone = true;
            }
            switch (encoding) {
            case Encoding::Latin1:
                unmappable = unmappable || code > 0xFF;
                bytes += char(code);
                break;
            case Encoding::Utf16LE:
            case Encoding::Utf16BE: {
                const bool big = encoding == Encoding::Utf16BE;
                const auto unit = [&](char16_t u) {
                    bytes += big ? char(u >> 8) : char(u & 0xFF);
                    bytes += big ? char(u & 0xFF) : char(u >> 8);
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
                for (int b = 0; b < 4; ++b) {
                    const int shift = encoding == Encoding::Utf32BE ? 24 - 8 * b : 8 * b;
                    bytes += char((code >> shift) & 0xFF);
                }
                break;
            default:
                if (code < 0x80) {
                    bytes += char(code);
                } else if (code < 0x800) {
                    bytes += char(0xC0 | (code >> 6));
                    bytes += char(0x80 | (code & 0x3F));
                } else if (code < 0x10000) {
                    bytes += char(0xE0 | (code >> 12));
                    bytes += char(0x80 | ((code >> 6) & 0x3F));
                    bytes += char(0x80 | (code & 0x3F));
                } else {
                    bytes += char(0xF0 | (code >> 18));
                    bytes += char(0x80 | ((code >> 12) & 0x3F));
                    bytes += char(0x80 | ((code >> 6) & 0x3F));
                    bytes += char(0x80 | (code & 0x3F));
                }
            }
        }
        for (int k = 0; k < script.ops.size(); ++k) {
            if (lone || unmappable)
                out.append({{},
                            QStringLiteral("a lone surrogate or a character the encoding lacks, which each "
                                           "encoder writes its own way")});
            else
                out.append({{QString::fromLatin1(bytes.toHex()) + QStringLiteral(" e0")}, {}});
        }
        return out;
    }

} // namespace

// Every state the stream may be in by the judge's account, with what it
// should answer in it: more than one only where a growing file's held bytes
// may have been given up.
struct Judge::Models
{
    struct Candidate
    {
        Model model;
        Expected expected;
    };
    QList<Candidate> candidates;
};

Judge::Judge(const Script &script)
{
    if (script.device == Device::Decoder || script.device == Device::Encoder) {
        m_converter = converterExpected(script);
    } else {
        m_models = std::make_unique<Models>();
        m_models->candidates.append({Model(script), {}});
    }
}

Judge::~Judge() = default;

Expected Judge::next(const Op &op)
{
    if (!m_models)
        return m_converter.value(m_step++);
    ++m_step;
    m_lastKind = op.kind;
    constexpr int most = 8;
    QList<Models::Candidate> next;
    for (Models::Candidate &candidate : m_models->candidates) {
        Model &model = candidate.model;
        model.beforeReading(op);
        std::optional<Model> alternative;
        if (op.kind <= OpKind::SkipWhiteSpace && model.heldAtTheEnd())
            alternative = model;
        const qint64 before = model.consumed();
        std::optional<Model> holding;
        if (op.kind == OpKind::Read || op.kind == OpKind::ReadAll)
            holding = model;
        const Expected expected = model.step(op);
        // Bytes held at a growing file's end: a read may keep them for what
        // is appended, or give them up as replacement characters. A line or
        // a token ends there either way; read() and readAll() give them up
        // only when nothing else is left.
        const bool whole = op.kind == OpKind::Read || op.kind == OpKind::ReadAll;
        next.append({model, expected});
        if (alternative && model.atAvailableEnd() && !expected.accepted.isEmpty()
            && (!whole || model.consumed() == before) && next.size() < most) {
            alternative->giveUpHeld();
            const Expected other = alternative->step(op);
            if (!other.accepted.isEmpty())
                next.append({*alternative, other});
        }
        if (holding && !expected.accepted.isEmpty() && next.size() < most) {
            if (const std::optional<Expected> kept = holding->holdingTheEnd(op))
                next.append({*holding, *kept});
        }
    }
    m_models->candidates = next;
    Expected all;
    for (const Models::Candidate &candidate : std::as_const(m_models->candidates)) {
        if (candidate.expected.accepted.isEmpty())
            return candidate.expected; // undecided in one state: undecided
        for (const QString &answer : candidate.expected.accepted) {
            if (!all.accepted.contains(answer))
                all.accepted << answer;
        }
    }
    return all;
}

void Judge::answered(const QString &answer)
{
    if (!m_models)
        return;
    // The states where the answer is right, or undecided (which the answer
    // cannot rule out).
    QList<Models::Candidate> kept;
    for (const Models::Candidate &candidate : std::as_const(m_models->candidates)) {
        if (candidate.expected.accepted.isEmpty()) {
            kept.append(candidate);
        } else if (candidate.expected.accepted.contains(answer)) {
            kept.append(candidate);
            if (m_lastKind == OpKind::Pos)
                kept.last().model.tookPosition(answer.toLongLong());
        }
    }
    // A wrong answer: the judge goes on as if the first were given.
    if (kept.isEmpty())
        kept.append(m_models->candidates.first());
    m_models->candidates = kept;
}

QList<Expected> expectedOf(const Script &script)
{
    Judge judge(script);
    QList<Expected> out;
    for (const Op &op : script.ops) {
        out.append(judge.next(op));
        judge.answered(out.last().accepted.value(0));
    }
    return out;
}

} // namespace streamoracle
