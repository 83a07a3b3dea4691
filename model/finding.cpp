#include "finding.h"

#include "reference.h"
#include "utf8.h"

#include <QStringList>

#include <optional>

namespace finding {

using faultkind::Family;
using faultkind::Wrong;

namespace {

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

    // Where line index starts and ends; the whole content when the reference
    // has no such line (a stream may deliver lines the file has not).
    std::pair<qint64, qint64> spanOf(const QByteArray &content, const QList<reference::Line> &lines,
                                     int index)
    {
        if (index < 0 || index >= lines.size())
            return {0, content.size()};
        return {index == 0 ? 0 : lines.at(index - 1).end, lines.at(index).end};
    }

    // What the bytes hold that made a reading go wrong: its family, which
    // goes in the kind, and the exact bytes, which go in the shape.
    struct Cause
    {
        Family family;
        QString exact;
    };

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
                return Cause{Family::CrAtEdge,
                             crAtEdge + (at(edge) == '\n' ? QStringLiteral(", its LF after it") : QString())};
            const qint64 window = qMax<qint64>(0, edge - 4);
            for (const utf8::Sequence &sequence : utf8::sequencesOf(content.mid(int(window), 8))) {
                const qint64 start = window + sequence.start;
                const qint64 end = start + sequence.length;
                if (end <= edge - 1 || start > edge || (start == edge && window + 8 <= end))
                    continue;
                const bool feff = sequence.what == utf8::What::Feff;
                if (start < edge && end > edge)
                    return Cause{!sequence.valid() ? Family::InvalidAcrossEdge
                                     : feff        ? Family::FeffAcrossEdge
                                                   : Family::CharacterAcrossEdge,
                                 QStringLiteral("%1 split %2|%3 by a read chunk's edge")
                                     .arg(sequence.exact)
                                     .arg(edge - start)
                                     .arg(end - edge)};
                if (start == edge)
                    return Cause{!sequence.valid() ? Family::InvalidAtChunkStart
                                     : feff        ? Family::FeffAtChunkStart
                                                   : Family::CharacterAtChunkStart,
                                 sequence.exact + QStringLiteral(" at a read chunk's start")};
            }
            for (qint64 before = 1; before <= 4 && before <= edge; ++before) {
                if (at(edge - before) == '\n')
                    return Cause{Family::LineEndNearEdge,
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
    // lines break; alone, either is harmless. A family of its own
    // (Family::CrThenSplit). The first such character past from, as the
    // shape words it.
    std::optional<QString> laterSplit(const QByteArray &content, qint64 from)
    {
        for (qint64 edge = (from / reference::streamChunk + 1) * reference::streamChunk;
             edge < content.size(); edge += reference::streamChunk) {
            const qint64 window = qMax<qint64>(0, edge - 4);
            for (const utf8::Sequence &sequence : utf8::sequencesOf(content.mid(int(window), 8))) {
                const qint64 start = window + sequence.start;
                if (sequence.valid() && sequence.length > 1 && start < edge && start + sequence.length > edge)
                    return QStringLiteral("%1 split %2|%3 by the read chunk's edge at byte %4")
                        .arg(sequence.exact)
                        .arg(edge - start)
                        .arg(start + sequence.length - edge)
                        .arg(edge);
            }
        }
        return std::nullopt;
    }

    // What line index holds that can make the query go wrong, in UTF-16 or
    // UTF-32 text: a CR as the last code unit of a read goes wrong as it
    // does in UTF-8; a U+FEFF after a line that fills a read, one that starts
    // a read, a character that an edge splits (a UTF-16 surrogate pair), a
    // line that ends at an edge or a few code units before one, as in UTF-8.
    // Anything else is put down to the encoding.
    Cause wideQueryCause(const QByteArray &content, const QList<reference::Line> &lines, int index)
    {
        const QString encoding = reference::encodingName(content);
        const qtcompat::Encoding stream = reference::streamEncoding(content);
        const int width = qtcompat::unitWidth(stream);
        const bool bigEndian = qtcompat::bigEndian(stream);
        // The code unit that holds c, in this encoding.
        const auto unit = [width, bigEndian](char16_t c) {
            QByteArray bytes(width, '\0');
            bytes[bigEndian ? width - 1 : 0] = char(c & 0xFF);
            bytes[bigEndian ? width - 2 : 1] = char(c >> 8);
            return bytes;
        };
        const auto unitAt = [&content, width](qint64 at) { return content.mid(int(at), width); };
        const qint64 to = spanOf(content, lines, index).second;
        const qint64 next = index + 1 < lines.size() ? lines.at(index + 1).end : to;
        const QString in = QStringLiteral(" in ") + encoding;
        // The edge nearest the line first, back to the file's first: a
        // later query may decode again from the state saved at an earlier one.
        const qint64 lastEdge = qMin<qint64>(next + width, content.size() - 1) / reference::streamChunk
            * reference::streamChunk;
        for (qint64 edge = lastEdge; edge >= reference::streamChunk; edge -= reference::streamChunk) {
            const QByteArray last = unitAt(edge - width);
            if (last == unit(u'\r'))
                return {Family::ValidTextNearEdge,
                        encoding + QStringLiteral(" text: a CR at a read chunk's edge")};
            if (unitAt(edge) == unit(u'\uFEFF'))
                return last == unit(u'\n')
                    ? Cause{Family::FeffAfterFullRead, feffAfterFullRead + in}
                    : Cause{Family::ValidTextNearEdge,
                            QStringLiteral("valid text: U+FEFF at a read chunk's start") + in};
            const int high = uchar(last.at(bigEndian ? 0 : 1));
            if (width == 2 && high >= 0xD8 && high <= 0xDB)
                return {Family::ValidTextNearEdge,
                        QStringLiteral("valid text: a surrogate pair split by a read chunk's edge") + in};
            for (qint64 before = 1; before <= 4 && before * width <= edge; ++before) {
                if (unitAt(edge - before * width) == unit(u'\n'))
                    return {Family::ValidTextNearEdge,
                            QStringLiteral(
                                "valid text: a line that ends %1 code unit(s) before a read chunk's edge")
                                    .arg(before - 1)
                                + in};
            }
        }
        return {width == 4 ? Family::Utf32Text : Family::Utf16Text, encoding + QStringLiteral(" text")};
    }

    // What line index holds that can make the query go wrong: in UTF-8, its
    // last invalid sequence and whether that ends the line, else what valid
    // text holds at a read edge.
    Cause queryCause(const QByteArray &content, const QList<reference::Line> &lines, int index)
    {
        if (qtcompat::unitWidth(reference::streamEncoding(content)) > 1)
            return wideQueryCause(content, lines, index);
        const auto [from, to] = spanOf(content, lines, index);
        const QByteArray bytes = content.mid(int(from), int(to - from));
        // A lead byte whose sequence does not complete leaves a decoder fed
        // byte by byte waiting, which a lone invalid byte does not: the last
        // such sequence is the cause, or else the last invalid byte.
        std::optional<utf8::Sequence> cause;
        std::optional<utf8::Sequence> lone;
        for (const utf8::Sequence &sequence : utf8::sequencesOf(bytes)) {
            if (!sequence.valid() && sequence.waits)
                cause = sequence;
            else if (!sequence.valid())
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
                    return {Family::FeffAfterFullRead, feffAfterFullRead + lineEnd};
            }
            if (const auto atEdge = edgeCause(content, from, next)) {
                if (atEdge->family == Family::CrAtEdge) {
                    if (const auto split = laterSplit(content, next)) // Qt 5 goes wrong from there on
                        return {Family::CrThenSplit, crAtEdge + QStringLiteral(", then ") + *split + lineEnd};
                }
                return {Family::ValidTextNearEdge, QStringLiteral("valid text: ") + atEdge->exact + lineEnd};
            }
            return {Family::ValidTextNearEdge, QStringLiteral("no invalid UTF-8") + lineEnd};
        }
        QByteArray rest = bytes.mid(cause->start + cause->length);
        rest.replace('\r', QByteArray());
        const bool atEnd = rest.isEmpty() || rest == "\n";
        const bool cutShort = cause->what == utf8::What::CutShort;
        const Family family = cutShort ? (atEnd ? Family::CutShortAtLineEnd : Family::CutShortInsideLine)
                                       : (atEnd ? Family::InvalidAtLineEnd : Family::InvalidInsideLine);
        return {family,
                cause->exact
                    + (atEnd ? QStringLiteral(" at the line's end") : QStringLiteral(" inside the line"))
                    + lineEnd};
    }

    // The family of a query fault's cause, as broad as tells the kinds apart
    // that behave differently: invalid UTF-8 cut short or not, at the line's
    // end or inside it, where the position lands past the line's end or the
    // query fails; only at the end or inside where it lands short; invalid
    // UTF-8 alone where the positions are true or the stream does not end.
    // Valid text and UTF-16 or UTF-32 text are families whatever the outcome.
    // The shape keeps the details.
    Family queryFamily(Family family, qint64 shift, bool fails, bool endless)
    {
        switch (family) {
        case Family::InvalidAtLineEnd:
        case Family::InvalidInsideLine:
        case Family::CutShortAtLineEnd:
        case Family::CutShortInsideLine:
            break;
        default:
            return family;
        }
        if (shift == 0 || endless)
            return Family::InvalidUtf8;
        if (shift < 0 && !fails)
            return family == Family::InvalidAtLineEnd || family == Family::CutShortAtLineEnd
                ? Family::InvalidUtf8AtLineEnd
                : Family::InvalidUtf8InsideLine;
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
        const QString encoding = reference::encodingName(content);
        if (index == lines.size() - 1) {
            const QString &want = lines.last().text;
            const QString have = index < got.size() ? got.at(index) : QString();
            if (want.endsWith(QChar::ReplacementCharacter)
                && withoutReplacements(want) == withoutReplacements(have)) {
                const int width = qtcompat::unitWidth(reference::streamEncoding(content));
                const Family family = width == 2 ? Family::IncompleteAtFileEndUtf16
                    : width == 4                 ? Family::IncompleteAtFileEndUtf32
                                                 : Family::IncompleteAtFileEnd;
                return {family, QStringLiteral("an incomplete sequence at the file's end, in ") + encoding};
            }
        }
        if (encoding == QLatin1String("UTF-8")) {
            // The invalid sequence that starts a read chunk, spans its end, or
            // (cut short) leaves the decoder waiting at it; else what valid
            // text holds at a read edge.
            const qint64 from
                = index <= 0 || lines.isEmpty() ? 0 : lines.at(qMin(index, int(lines.size())) - 1).end;
            const qint64 to = index >= 0 && index < lines.size() ? lines.at(index).end : content.size();
            const auto atEdge = [](const utf8::Sequence &sequence) {
                const Family family = sequence.what == utf8::What::Invalid ? Family::InvalidAtEdge
                    : sequence.what == utf8::What::CutShort                ? Family::CutShortAtEdge
                    : sequence.what == utf8::What::Feff                    ? Family::FeffAtEdge
                                                                           : Family::CharacterAtEdge;
                return Cause{family, sequence.exact + QStringLiteral(" at a read chunk's edge")};
            };
            std::optional<utf8::Sequence> valid;
            for (const utf8::Sequence &sequence : utf8::sequencesOf(content.left(int(to)))) {
                const qint64 end = sequence.start + sequence.length;
                const bool touches = (sequence.start > 0 && sequence.start % reference::streamChunk == 0)
                    || sequence.start / reference::streamChunk != (end - 1) / reference::streamChunk
                    || (!sequence.valid() && end % reference::streamChunk == 0);
                if (touches && !sequence.valid())
                    return atEdge(sequence);
                if (touches && !valid)
                    valid = sequence;
            }
            if (valid)
                return atEdge(*valid);
            if (const auto cause = edgeCause(content, qMax<qint64>(0, from - 4), to))
                return {cause->family, QStringLiteral("valid text: ") + cause->exact};
        }
        return {Family::NothingAtEdgeOrEnd,
                QStringLiteral("nothing at a read chunk's edge or the file's end")};
    }

    Fault faultOf(const faultkind::Kind &kind, const QStringList &shapeWords,
                  const QStringList &signatureWords, const Cause &cause, const QString &culprit)
    {
        const QString separator = QStringLiteral(" | ");
        return {kind, shapeWords.join(QStringLiteral(", ")) + separator + cause.exact,
                signatureWords.join(QStringLiteral(", ")) + separator + cause.exact, culprit};
    }

} // namespace

QString bytesOfLine(const QByteArray &content, const QList<reference::Line> &lines, int index)
{
    if (index < 0 || index >= lines.size())
        return {};
    const auto [from, to] = spanOf(content, lines, index);
    return QStringLiteral("line %1: %2").arg(index).arg(utf8::shown(content.mid(int(from), int(to - from))));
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
        const Cause cause = plainCause(content, lines, both.plain.lines, plainWrong);
        faults << faultOf(
            {Wrong::PlainLines, false, cause.family}, {plain, QString(words).remove(QStringLiteral("%1 "))},
            {plain, withAmount(words, change.amount)}, cause, bytesOfLine(content, lines, plainWrong));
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
    // endless stream is a kind of its own.
    const bool endless = queryWrong >= 0 && !both.queried.ended && !fails;
    if (queryWrong >= 0 || positionLine >= 0) {
        const QString query = QStringLiteral("with the query");
        faultkind::Kind kind{Wrong::PositionsTrue, endless, Family::None};
        QStringList shape{query};
        QStringList signature{query};
        if (fails) {
            kind.wrong = Wrong::QueryFails;
            shape << QStringLiteral("the query fails");
            signature << QStringLiteral("the query returns %1").arg(positions.at(positionLine));
        } else if (positionLine >= 0) {
            kind.wrong = shift > 0 ? Wrong::LandsPast : Wrong::LandsShort;
            const QString direction = shift > 0 ? QStringLiteral("past") : QStringLiteral("short of");
            shape << QStringLiteral("the position lands %1 the line's end").arg(direction);
            signature << QStringLiteral("the position lands %1 byte(s) %2 the line's end")
                             .arg(qAbs(shift))
                             .arg(direction);
        } else {
            shape << QStringLiteral("the positions are true");
            signature << shape.last();
        }
        if (queryWrong >= 0) {
            const Change change = lineChange(both.plain.lines, both.queried.lines, queryWrong);
            shape << QString(change.words).remove(QStringLiteral("%1 "));
            signature << withAmount(change.words, change.amount);
        } else {
            shape << QStringLiteral("every line comes back whole");
            signature << shape.last();
        }
        // The line after which the position went wrong, or else the line
        // that the query changed: the one that holds the cause.
        const int culprit = qMin(positionLine >= 0 ? positionLine : queryWrong, int(lines.size()) - 1);
        const Cause cause = queryCause(content, lines, culprit);
        kind.family = queryFamily(cause.family, shift, fails, endless);
        faults << faultOf(kind, shape, signature, cause, bytesOfLine(content, lines, culprit));
    }
    return faults;
}

} // namespace finding
