#include "finding.h"

#include "readloops.h"
#include "reference.h"
#include "wholefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>

namespace finding {

namespace {

    // An S-record data line, and a long line of them without their line
    // ends: what the payload of a placed input sits among.
    const QByteArray record = "S315000000000DB45B02A950F79E45EC933AE1882FD6D2";
    const QByteArray longLine = record.repeated(80);

    // Every fault is judged through this one real file, rewritten each time,
    // in the directory that S19FUZZ_SCRATCH names (which make fuzz removes
    // however the search ends), else in memory where /dev/shm can be
    // written, else in the temporary directory; removed when the process ends.
    QString scratchPath()
    {
        const auto directory = [] {
            QString named = qEnvironmentVariable("S19FUZZ_SCRATCH");
            if (!named.isEmpty())
                return named;
            const QFileInfo shm(QStringLiteral("/dev/shm"));
            return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
        };
        static QTemporaryFile scratch(directory() + QStringLiteral("/s19fuzz-XXXXXX.s19"));
        if (!scratch.isOpen() && !scratch.open())
            throw ScratchError(QStringLiteral("cannot make a scratch file in %1: %2")
                                   .arg(directory(), scratch.errorString())
                                   .toStdString());
        return scratch.fileName();
    }

    // How the line at index came back in got, where expected holds what it
    // should be: the words without the amount, and the amount.
    struct Change
    {
        QString words;
        qsizetype amount = 0;
    };

    QString withAmount(const QString &words, qsizetype amount)
    {
        return words.contains(QLatin1String("%1")) ? words.arg(amount) : words;
    }

    Change lineChange(const QStringList &expected, const QStringList &got, int index)
    {
        if (index >= expected.size())
            return {QStringLiteral("the stream does not end with the file: lines come back past its end"), 0};
        if (index >= got.size())
            return {QStringLiteral("the next line never comes back"), 0};
        const QString &want = expected.at(index);
        const QString &have = got.at(index);
        const qsizetype difference = qAbs(want.size() - have.size());
        if (want.endsWith(have))
            return {QStringLiteral("the next line loses %1 character(s) at its start"), difference};
        if (have.endsWith(want))
            return {QStringLiteral("the next line gains %1 character(s) at its start"), difference};
        if (want.startsWith(have))
            return {QStringLiteral("the line loses %1 character(s) at its end"), difference};
        if (have.startsWith(want))
            return {QStringLiteral("the line gains %1 character(s) at its end"), difference};
        return {QStringLiteral("a line comes back changed"), 0};
    }

    // A sequence of bytes in UTF-8 that is not plain ASCII: one character,
    // or one invalid sequence as far as the decoder takes it together.
    struct Sequence
    {
        int start = 0;
        int length = 0;
        QString kind; // what the sequence is
        QString family; // the same, coarser: "a sequence cut short", "an invalid sequence"
        bool valid = false;
        bool waits = false; // a lead byte that the decoder takes as the start of a longer sequence
    };

    QList<Sequence> sequencesOf(const QByteArray &bytes)
    {
        const auto byteAt = [&bytes](int i) { return i < bytes.size() ? uchar(bytes.at(i)) : 0; };
        const auto continuation = [](uchar c) { return (c & 0xC0) == 0x80; };
        QList<Sequence> found;
        int i = 0;
        while (i < bytes.size()) {
            const uchar lead = byteAt(i);
            if (lead < 0x80) {
                ++i;
                continue;
            }
            // How long a sequence this lead byte starts, and what is wrong
            // with it when its second byte is out of range.
            int need = 1;
            QString wrong;
            const uchar second = byteAt(i + 1);
            if (continuation(lead)) {
                wrong = QStringLiteral("a lone continuation byte");
            } else if (lead >= 0xF8) {
                wrong = QStringLiteral("a byte never in UTF-8");
            } else {
                // The second byte's range tells these apart, once it is a
                // continuation byte at all; otherwise the sequence is cut short.
                need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                const bool next = continuation(second);
                if (lead <= 0xC1 || (next && lead == 0xE0 && second < 0xA0)
                    || (next && lead == 0xF0 && second < 0x90))
                    wrong = QStringLiteral("an overlong sequence");
                else if (next && lead == 0xED && second >= 0xA0)
                    wrong = QStringLiteral("a surrogate");
                else if (lead >= 0xF5 || (next && lead == 0xF4 && second >= 0x90))
                    wrong = QStringLiteral("a sequence beyond U+10FFFF");
            }
            int have = 1;
            while (have < need && continuation(byteAt(i + have)))
                ++have;
            Sequence sequence{
                i, have, wrong, QStringLiteral("an invalid sequence"), false, lead >= 0xC2 && lead <= 0xF4};
            if (wrong.isEmpty() && have < need) {
                sequence.kind = QStringLiteral("%1 byte(s) of a %2-byte sequence").arg(have).arg(need);
                sequence.family = QStringLiteral("a sequence cut short");
            } else if (wrong.isEmpty()) {
                sequence.kind = bytes.mid(i, 3) == "\xEF\xBB\xBF" ? QStringLiteral("U+FEFF")
                                                                  : QStringLiteral("a whole character");
                sequence.family = sequence.kind;
                sequence.valid = true;
            }
            found << sequence;
            i += have;
        }
        return found;
    }

    QString printable(const QByteArray &bytes)
    {
        constexpr int most = 48;
        QString text;
        for (const char c : bytes.left(most)) {
            const uchar u = uchar(c);
            text += u >= 0x20 && u < 0x7F
                ? QString(QLatin1Char(c))
                : QStringLiteral("\\x%1").arg(
                    QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0')));
        }
        return bytes.size() > most ? text + QStringLiteral("…") : text;
    }

} // namespace

QByteArray fileOf(const QByteArray &input)
{
    if (input.isEmpty() || (uchar(input.at(0)) & 1) == 0)
        return input.mid(1);
    const uchar layout = uchar(input.at(0));
    static const char *const lineEnds[] = {"\n", "\r\n", "\r", "\n"};
    static const QByteArray marks[] = {QByteArray(),
                                       QByteArray("\xEF\xBB\xBF"),
                                       QByteArray("\xFF\xFE"),
                                       QByteArray("\xFE\xFF"),
                                       QByteArray("\xFF\xFE\0\0", 4),
                                       QByteArray("\0\0\xFE\xFF", 4),
                                       QByteArray(),
                                       QByteArray()};
    const int mark = (layout >> 3) & 7;
    // The width of a code unit in the mark's encoding, and made text in that
    // encoding: ASCII widened to its code units.
    const int width = mark >= 4 && mark <= 5 ? 4 : mark >= 2 && mark <= 3 ? 2 : 1;
    const auto made = [mark, width](const QByteArray &ascii) {
        const bool bigEndian = mark == 3 || mark == 5;
        QByteArray text;
        for (const char c : ascii) {
            QByteArray unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            text += unit;
        }
        return text;
    };
    const QByteArray lineEnd = made(lineEnds[(layout >> 1) & 3]);
    const QByteArray recordText = made(record);
    const QByteArray longLineText = made(longLine) + lineEnd;

    QByteArray file = marks[mark];
    // Filler of whole code units up to size, and single bytes for the rest.
    using Size = decltype(file.size()); // int on Qt 5
    const auto fill = [&](Size size, bool withLineEnds) {
        while (withLineEnds && file.size() + longLineText.size() <= size)
            file += longLineText;
        while (file.size() + recordText.size() <= size)
            file += recordText;
        file += QByteArray(qMax<Size>(0, size - file.size()), 'S');
    };
    for (int i = 1; i < input.size(); ++i) {
        const char c = input.at(i);
        if (c != '\x01') {
            file += c;
        } else if (i + 1 < input.size() && input.at(i + 1) == '\x01') {
            file += c;
            ++i;
        } else if (i + 2 < input.size()) {
            const uchar edge = uchar(input.at(i + 1));
            const int before = uchar(input.at(i + 2)) * width;
            fill(Size((edge & 3) + 1) * reference::streamChunk - before, (edge & 4) != 0);
            i += 2;
        } else {
            break; // a directive cut short
        }
    }
    file += lineEnd + recordText + lineEnd;
    return file + made("S70500000000FA") + lineEnd;
}

namespace {

    // Where line index starts and ends; the whole content when the reference
    // has no such line (a stream may deliver lines the file has not).
    std::pair<qint64, qint64> spanOf(const QByteArray &content, const QList<reference::Line> &lines,
                                     int index)
    {
        if (index < 0 || index >= lines.size())
            return {0, content.size()};
        return {index == 0 ? 0 : lines.at(index - 1).end, lines.at(index).end};
    }

    // Line index shown with its bytes; nothing when the reference has no
    // such line.
    QString bytesOfLine(const QByteArray &content, const QList<reference::Line> &lines, int index)
    {
        if (index < 0 || index >= lines.size())
            return {};
        const auto [from, to] = spanOf(content, lines, index);
        return QStringLiteral("line %1: %2")
            .arg(index)
            .arg(printable(content.mid(int(from), int(to - from))));
    }

    // What line index holds that can make the query go wrong: its last
    // invalid sequence, and whether that ends the line. Its family goes in
    // the kind, the exact sequence in the shape.
    struct Cause
    {
        QString family;
        QString exact;
    };

    // A CR as the last byte of a read, which the query counts once too often.
    const QString crAtEdge = QStringLiteral("a CR at a read chunk's edge");

    // What valid text holds at a read edge between from and a few bytes past
    // to, where the stream's reads and its query can go wrong without any
    // invalid UTF-8: a CR that ends a read, a character that a read edge
    // splits or that starts a read, a line that ends at an edge or a few bytes
    // before one. None when no edge is there.
    std::optional<Cause> edgeCause(const QByteArray &content, qint64 from, qint64 to)
    {
        const auto at = [&content](qint64 i) { return content.at(int(i)); };
        for (qint64 edge = (from / reference::streamChunk + 1) * reference::streamChunk;
             edge <= to + 3 && edge < content.size(); edge += reference::streamChunk) {
            if (at(edge - 1) == '\r')
                return Cause{crAtEdge,
                             crAtEdge + (at(edge) == '\n' ? QStringLiteral(", its LF after it") : QString())};
            const qint64 window = qMax<qint64>(0, edge - 4);
            for (const Sequence &sequence : sequencesOf(content.mid(int(window), 8))) {
                const qint64 start = window + sequence.start;
                const qint64 end = start + sequence.length;
                if (end <= edge - 1 || start > edge || (start == edge && window + 8 <= end))
                    continue;
                const QString what = sequence.valid ? sequence.kind : QStringLiteral("an invalid sequence");
                const QString family = sequence.valid && sequence.kind != QLatin1String("U+FEFF")
                    ? QStringLiteral("a multi-byte character")
                    : what;
                if (start < edge && end > edge)
                    return Cause{family + QStringLiteral(" across a read chunk's edge"),
                                 QStringLiteral("%1 split %2|%3 by a read chunk's edge")
                                     .arg(sequence.kind)
                                     .arg(edge - start)
                                     .arg(end - edge)};
                if (start == edge)
                    return Cause{family + QStringLiteral(" at a read chunk's start"),
                                 sequence.kind + QStringLiteral(" at a read chunk's start")};
            }
            for (qint64 before = 1; before <= 4 && before <= edge; ++before) {
                if (at(edge - before) == '\n')
                    return Cause{QStringLiteral("a line that ends at or just before a read chunk's edge"),
                                 QStringLiteral("a line that ends %1 byte(s) before a read chunk's edge")
                                     .arg(before - 1)};
            }
        }
        return std::nullopt;
    }

    // Where a line ends exactly at a read's end, Qt 6 saves the decoder's
    // state there and a later query decodes again from it with a fresh
    // decoder, which takes a U+FEFF that starts the next read for a
    // byte-order mark: in every encoding, a family of its own.
    const QString feffAfterFullRead = QStringLiteral("U+FEFF after a line that ends at a read chunk's edge");

    // A CR as the last byte of a read, and a multi-byte character that a
    // later read edge splits: Qt 5's copy of the decoder's state, which the
    // query makes at the CR, keeps the bytes of the split character but not
    // how many there are, so from that edge on its queries land short and
    // lines break; alone, either is harmless. A family of its own.
    const QString crThenSplit = crAtEdge + QStringLiteral(", then a multi-byte character across a later one");

    // The first multi-byte character that a read edge past from splits, as
    // the shape words it.
    std::optional<QString> laterSplit(const QByteArray &content, qint64 from)
    {
        for (qint64 edge = (from / reference::streamChunk + 1) * reference::streamChunk;
             edge < content.size(); edge += reference::streamChunk) {
            const qint64 window = qMax<qint64>(0, edge - 4);
            for (const Sequence &sequence : sequencesOf(content.mid(int(window), 8))) {
                const qint64 start = window + sequence.start;
                if (sequence.valid && sequence.length > 1 && start < edge && start + sequence.length > edge)
                    return QStringLiteral("%1 split %2|%3 by the read chunk's edge at byte %4")
                        .arg(sequence.kind)
                        .arg(edge - start)
                        .arg(start + sequence.length - edge)
                        .arg(edge);
            }
        }
        return std::nullopt;
    }

    Cause queryCause(const QByteArray &content, const QList<reference::Line> &lines, int index)
    {
        const QString encoding = reference::encodingName(content);
        const auto [from, to] = spanOf(content, lines, index);
        if (encoding != QLatin1String("UTF-8")) {
            // A CR as the last code unit of a read goes wrong as it does in
            // UTF-8: valid text near a read edge. Anything else is put down
            // to the encoding.
            const int width = encoding.startsWith(QLatin1String("UTF-32")) ? 4 : 2;
            const bool bigEndian = encoding.endsWith(QLatin1String("BE"));
            // The code unit that holds c, in this encoding.
            const auto unit = [width, bigEndian](char16_t c) {
                QByteArray bytes(width, '\0');
                bytes[bigEndian ? width - 1 : 0] = char(c & 0xFF);
                bytes[bigEndian ? width - 2 : 1] = char(c >> 8);
                return bytes;
            };
            const auto unitAt = [&content, width](qint64 at) { return content.mid(int(at), width); };
            const qint64 next = index + 1 < lines.size() ? lines.at(index + 1).end : to;
            const QString in = QStringLiteral(" in ") + encoding;
            // The edge nearest the line first, back to the file's first: a
            // later query may decode again from the state saved at an earlier one.
            const qint64 lastEdge = qMin<qint64>(next + width, content.size() - 1) / reference::streamChunk
                * reference::streamChunk;
            for (qint64 edge = lastEdge; edge >= reference::streamChunk; edge -= reference::streamChunk) {
                const QByteArray last = unitAt(edge - width);
                if (last == unit(u'\r'))
                    return {QStringLiteral("valid text near a read chunk's edge"),
                            encoding + QStringLiteral(" text: a CR at a read chunk's edge")};
                // As in UTF-8: a U+FEFF after a line that fills a read, one
                // that starts a read, a character that an edge splits (a
                // UTF-16 surrogate pair), a line that ends at an edge or a
                // few code units before one.
                if (unitAt(edge) == unit(u'\uFEFF'))
                    return last == unit(u'\n')
                        ? Cause{feffAfterFullRead, feffAfterFullRead + in}
                        : Cause{QStringLiteral("valid text near a read chunk's edge"),
                                QStringLiteral("valid text: U+FEFF at a read chunk's start") + in};
                const int high = uchar(last.at(bigEndian ? 0 : 1));
                if (width == 2 && high >= 0xD8 && high <= 0xDB)
                    return {QStringLiteral("valid text near a read chunk's edge"),
                            QStringLiteral("valid text: a surrogate pair split by a read chunk's edge") + in};
                for (qint64 before = 1; before <= 4 && before * width <= edge; ++before) {
                    if (unitAt(edge - before * width) == unit(u'\n'))
                        return {QStringLiteral("valid text near a read chunk's edge"),
                                QStringLiteral(
                                    "valid text: a line that ends %1 code unit(s) before a read chunk's "
                                    "edge")
                                        .arg(before - 1)
                                    + in};
                }
            }
            return {encoding + QStringLiteral(" text"), encoding + QStringLiteral(" text")};
        }
        const QByteArray bytes = content.mid(int(from), int(to - from));
        // A lead byte whose sequence does not complete leaves a decoder fed
        // byte by byte waiting, which a lone invalid byte does not: the last
        // such sequence is the cause, or else the last invalid byte.
        std::optional<Sequence> cause;
        std::optional<Sequence> lone;
        for (const Sequence &sequence : sequencesOf(bytes)) {
            if (!sequence.valid && sequence.waits)
                cause = sequence;
            else if (!sequence.valid)
                lone = sequence;
        }
        if (!cause)
            cause = lone;
        const QString lineEnd = bytes.endsWith("\r\n") ? QStringLiteral(", CRLF") : QString();
        if (!cause) {
            // Valid text: a U+FEFF after a line that fills a read, up to the
            // next line; else what lies at a read edge in this line or the next.
            const qint64 next = index + 1 < lines.size() ? lines.at(index + 1).end : to;
            for (qint64 edge = reference::streamChunk; edge + 3 <= qMin<qint64>(next + 3, content.size());
                 edge += reference::streamChunk) {
                if (content.at(int(edge - 1)) == '\n' && content.mid(int(edge), 3) == "\xEF\xBB\xBF")
                    return {feffAfterFullRead, feffAfterFullRead + lineEnd};
            }
            if (const auto atEdge = edgeCause(content, from, next)) {
                if (atEdge->family == crAtEdge) {
                    if (const auto split = laterSplit(content, next)) // Qt 5 goes wrong from there on
                        return {crThenSplit, crAtEdge + QStringLiteral(", then ") + *split + lineEnd};
                }
                return {QStringLiteral("valid text: ") + atEdge->family,
                        QStringLiteral("valid text: ") + atEdge->exact + lineEnd};
            }
            return {QStringLiteral("no invalid UTF-8"), QStringLiteral("no invalid UTF-8") + lineEnd};
        }
        QByteArray rest = bytes.mid(cause->start + cause->length);
        rest.replace('\r', QByteArray());
        const QString where = rest.isEmpty() || rest == "\n" ? QStringLiteral(" at the line's end")
                                                             : QStringLiteral(" inside the line");
        return {cause->family + where, cause->kind + where + lineEnd};
    }

    // The family of a query fault's cause, as broad as tells the kinds apart
    // that behave differently: invalid UTF-8 cut short or not, at the line's
    // end or inside it, where the position lands past the line's end or the
    // query fails; only at the end or inside where it lands short; invalid
    // UTF-8 alone where the positions are true or the stream does not end;
    // and a U+FEFF after a line that fills a read, other valid text near a
    // read edge, or text in UTF-16 or UTF-32, whatever the outcome. The
    // shape keeps the details.
    QString queryFamily(const QString &family, qint64 shift, bool fails, bool endless)
    {
        if (family == feffAfterFullRead || family == crThenSplit)
            return family;
        if (family.startsWith(QLatin1String("valid text")) || family == QLatin1String("no invalid UTF-8"))
            return QStringLiteral("valid text near a read chunk's edge");
        if (family.endsWith(QLatin1String(" text")))
            return family.left(6) + QStringLiteral(" text"); // UTF-16 or UTF-32, either byte order
        if (shift == 0 || endless)
            return QStringLiteral("invalid UTF-8");
        if (shift < 0 && !fails) {
            const bool atEnd = family.endsWith(QLatin1String(" at the line's end"));
            return QStringLiteral("invalid UTF-8")
                + (atEnd ? QStringLiteral(" at the line's end") : QStringLiteral(" inside the line"));
        }
        return family;
    }

    // What plain reading went wrong at, for a wrong line at index: the
    // replacement characters of an incomplete sequence at the file's end
    // never delivered, or a sequence that spans a read chunk's end.
    Cause plainCause(const QByteArray &content, const QList<reference::Line> &lines, const QStringList &got,
                     int index)
    {
        const auto withoutReplacements = [](QString text) {
            while (text.endsWith(QChar::ReplacementCharacter))
                text.chop(1);
            return text;
        };
        if (index == lines.size() - 1) {
            const QString &want = lines.last().text;
            const QString have = index < got.size() ? got.at(index) : QString();
            if (want.endsWith(QChar::ReplacementCharacter)
                && withoutReplacements(want) == withoutReplacements(have)) {
                const QString encoding = reference::encodingName(content);
                const QString family = encoding.startsWith(QLatin1String("UTF-16"))
                    ? QStringLiteral(", in UTF-16")
                    : encoding.startsWith(QLatin1String("UTF-32")) ? QStringLiteral(", in UTF-32")
                                                                   : QString();
                return {QStringLiteral("an incomplete sequence at the file's end") + family,
                        QStringLiteral("an incomplete sequence at the file's end, in ") + encoding};
            }
        }
        if (reference::encodingName(content) == QLatin1String("UTF-8")) {
            // The invalid sequence that starts a read chunk, spans its end, or
            // (cut short) leaves the decoder waiting at it; else what valid
            // text holds at a read edge.
            const qint64 from
                = index <= 0 || lines.isEmpty() ? 0 : lines.at(qMin(index, int(lines.size())) - 1).end;
            const qint64 to = index >= 0 && index < lines.size() ? lines.at(index).end : content.size();
            std::optional<Sequence> valid;
            for (const Sequence &sequence : sequencesOf(content.left(int(to)))) {
                const qint64 end = sequence.start + sequence.length;
                const bool touches = (sequence.start > 0 && sequence.start % reference::streamChunk == 0)
                    || sequence.start / reference::streamChunk != (end - 1) / reference::streamChunk
                    || (!sequence.valid && end % reference::streamChunk == 0);
                if (touches && !sequence.valid)
                    return {sequence.family + QStringLiteral(" at a read chunk's edge"),
                            sequence.kind + QStringLiteral(" at a read chunk's edge")};
                if (touches && !valid)
                    valid = sequence;
            }
            if (valid)
                return {valid->family + QStringLiteral(" at a read chunk's edge"),
                        valid->kind + QStringLiteral(" at a read chunk's edge")};
            if (const auto atEdge = edgeCause(content, qMax<qint64>(0, from - 4), to))
                return {QStringLiteral("valid text: ") + atEdge->family,
                        QStringLiteral("valid text: ") + atEdge->exact};
        }
        return {QStringLiteral("nothing at a read chunk's edge or the file's end"),
                QStringLiteral("nothing at a read chunk's edge or the file's end")};
    }

    Fault faultOf(const QStringList &kindWords, const QStringList &shapeWords,
                  const QStringList &signatureWords, const Cause &cause, const QString &culprit)
    {
        const QString separator = QStringLiteral(" | ");
        return {kindWords.join(QStringLiteral(", ")) + separator + cause.family,
                shapeWords.join(QStringLiteral(", ")) + separator + cause.exact,
                signatureWords.join(QStringLiteral(", ")) + separator + cause.exact, culprit};
    }

} // namespace

QList<Fault> faultsOf(const QByteArray &content)
{
    const QList<reference::Line> lines = reference::linesOf(content);
    const QString written = wholefile::write(scratchPath(), content);
    if (!written.isEmpty())
        throw ScratchError(written.toStdString());
    const auto both = readings::readFile(QFile::encodeName(scratchPath()), lines);
    if (!both)
        throw ScratchError(QStringLiteral("cannot read %1").arg(scratchPath()).toStdString());
    QList<Fault> faults = faultsOf(content, lines, *both);

    // The loop that the README recommends, LineReader, in every encoding,
    // against the lines and the offsets of the content split at its line
    // feeds.
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    const readloops::Lines got = readloops::recommended().read(scratchPath(), int(expected.size()) + 1);
    const int wrong = readings::firstDifferentLine(reference::textsOf(expected), got.lines);
    const int positionLine = readings::firstWrongPosition(got.positions, expected).line;
    if (wrong >= 0 || positionLine >= 0) {
        const QString kind = QStringLiteral("the recommended loop: %1")
                                 .arg(wrong >= 0 ? QStringLiteral("a line comes back wrong")
                                                 : QStringLiteral("a position is wrong"));
        const int culprit = wrong >= 0 ? qMin(wrong, int(expected.size()) - 1) : positionLine;
        faults << Fault{kind, kind, kind, bytesOfLine(content, expected, culprit)};
    }
    return faults;
}

QList<Fault> faultsOf(const QByteArray &content, const QList<reference::Line> &lines,
                      const readings::Readings &both)
{
    const QStringList expected = reference::textsOf(lines);
    QList<Fault> faults;

    // Plain reading against the reference: the library's own fault.
    const int plainWrong = readings::firstDifferentLine(expected, both.plain.lines);
    if (plainWrong >= 0) {
        const Change change = lineChange(expected, both.plain.lines, plainWrong);
        const QString words
            = QString(change.words).replace(QStringLiteral("the next line"), QStringLiteral("a line"));
        const QString plain = QStringLiteral("plain reading");
        faults << faultOf({plain}, {plain, QString(words).remove(QStringLiteral("%1 "))},
                          {plain, withAmount(words, change.amount)},
                          plainCause(content, lines, both.plain.lines, plainWrong),
                          bytesOfLine(content, lines, plainWrong));
    }

    // The query: what it changes in the lines that plain reading delivers,
    // and the positions it returns. A fault of plain reading that changes
    // lines but not their number leaves every line where the reference has
    // it, so the query is judged on them all, and a fault of its own after
    // the plain one is named too; otherwise only as far as plain reading is
    // right.
    const bool aligned = both.plain.lines.size() == expected.size();
    int queryWrong = readings::firstDifferentLine(both.plain.lines, both.queried.lines);
    if (plainWrong >= 0 && !aligned && queryWrong >= plainWrong)
        queryWrong = -1;
    // A line that plain reading gets wrong and the query gets right is no
    // fault of the query.
    while (plainWrong >= 0 && aligned && queryWrong >= 0 && queryWrong < expected.size()
           && queryWrong < both.queried.lines.size()
           && both.queried.lines.at(queryWrong) == expected.at(queryWrong)) {
        const int next = readings::firstDifferentLine(both.plain.lines.mid(queryWrong + 1),
                                                      both.queried.lines.mid(queryWrong + 1));
        queryWrong = next < 0 ? -1 : queryWrong + 1 + next;
    }
    const QList<qint64> &positions = both.queried.positions;
    const readings::WrongPosition wrongPosition
        = readings::firstWrongPosition(positions, lines, aligned ? -1 : plainWrong);
    const int positionLine = wrongPosition.line;
    const qint64 shift = wrongPosition.shift;
    const bool fails = positionLine >= 0 && positions.at(positionLine) < 0;
    // A failed query leaves the stream endless as a rule; without one, an
    // endless stream is a family of its own.
    const bool endless = queryWrong >= 0 && !both.queried.ended && !fails;
    if (queryWrong >= 0 || positionLine >= 0) {
        const QString query = QStringLiteral("with the query");
        QStringList kind{query};
        QStringList shape{query};
        QStringList signature{query};
        if (fails) {
            kind << QStringLiteral("the query fails");
            shape << kind.last();
            signature << QStringLiteral("the query returns %1").arg(positions.at(positionLine));
        } else if (positionLine >= 0) {
            const QString direction = shift > 0 ? QStringLiteral("past") : QStringLiteral("short of");
            kind << QStringLiteral("the position lands %1 the line's end").arg(direction);
            shape << kind.last();
            signature << QStringLiteral("the position lands %1 byte(s) %2 the line's end")
                             .arg(qAbs(shift))
                             .arg(direction);
        } else {
            kind << QStringLiteral("the positions are true");
            shape << kind.last();
            signature << kind.last();
        }
        if (queryWrong >= 0) {
            const Change change = lineChange(both.plain.lines, both.queried.lines, queryWrong);
            if (endless)
                kind << QStringLiteral("the stream does not end");
            shape << QString(change.words).remove(QStringLiteral("%1 "));
            signature << withAmount(change.words, change.amount);
        } else {
            shape << QStringLiteral("every line comes back whole");
            signature << shape.last();
        }
        // The line after which the position went wrong, or else the line
        // that the query changed: the one that holds the cause.
        const int culprit = qMin(positionLine >= 0 ? positionLine : queryWrong, int(lines.size()) - 1);
        Cause cause = queryCause(content, lines, culprit);
        cause.family = queryFamily(cause.family, shift, fails, endless);
        faults << faultOf(kind, shape, signature, cause, bytesOfLine(content, lines, culprit));
    }
    return faults;
}

QByteArray minimized(const QByteArray &input, const QString &shape)
{
    const auto keeps = [&shape](const QByteArray &candidate) {
        const QList<Fault> faults = faultsOf(fileOf(candidate));
        return std::any_of(faults.cbegin(), faults.cend(),
                           [&shape](const Fault &f) { return f.shape == shape; });
    };
    QByteArray best = input;
    if (!best.isEmpty() && (uchar(best.at(0)) & 1) == 1) {
        // The payload alone, as a file of its own, when the place did not
        // matter; else the plainest layout that keeps the fault: no mark,
        // then line feeds.
        if (keeps('\0' + best.mid(1)))
            best = '\0' + best.mid(1);
        for (const uchar bits : {uchar(0x38), uchar(0x06)}) {
            QByteArray plainer = best;
            plainer[0] = char(uchar(best.at(0)) & ~bits);
            if (plainer != best && (uchar(plainer.at(0)) & 1) == 1 && keeps(plainer))
                best = plainer;
        }
    }
    // Then ever smaller pieces removed, as long as the fault stays.
    for (int piece = qMax(1, int(best.size()) / 2); piece >= 1; piece /= 2) {
        bool shrunk = true;
        while (shrunk) {
            shrunk = false;
            for (int at = 0; at < best.size(); at += piece) {
                QByteArray candidate = best;
                candidate.remove(at, piece);
                if (keeps(candidate)) {
                    best = candidate;
                    shrunk = true;
                }
            }
        }
    }
    return best;
}

QString slugOf(const QString &signature)
{
    // Readable, and unique by a piece of the signature's hash.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(signature.toUtf8(), QCryptographicHash::Sha1).toHex().left(6));
    QString slug;
    for (const QChar c : signature.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit())
            slug += c;
        else if (!slug.endsWith(QLatin1Char('-')))
            slug += QLatin1Char('-');
    }
    slug.truncate(80);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug + QLatin1Char('-') + hash;
}

} // namespace finding
