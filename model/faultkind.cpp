/*
 * Translates a kind of fault to its words and back, from two tables that hold the text of each
 * part. The words are put together from a Wrong, an optional ending for an endless stream and an
 * optional Family. Reading them back has no parser: kindOf builds the words of the possible kinds
 * and compares, so both directions follow from the same tables. vocabulary lists the parts singly,
 * each with its script name. Everything here is constant, so calls need no order.
 */
#include "faultkind.h"

#include <QLatin1String>

#include <algorithm>
#include <iterator>

namespace faultkind {

namespace {

    // A part of a kind: its value, its name for scripts, its words.
    template<typename Value> struct Entry
    {
        Value value;
        const char *name;
        // Both texts go through QLatin1String, so a character beyond ASCII in a UTF-8 source would
        // come out as several.
        const char *words;
    };

    // Every Wrong needs its row here, because wrongWords and wrongName use the row found without a
    // check for null. The order of the rows is also the order in which vocabulary lists them.
    constexpr Entry<Wrong> wrongs[] = {
        {Wrong::PlainLines, "plain", "plain reading"},
        {Wrong::QueryFails, "fails", "with the query, the query fails"},
        {Wrong::LandsPast, "past", "with the query, the position lands past the line's end"},
        {Wrong::LandsShort, "short", "with the query, the position lands short of the line's end"},
        {Wrong::PositionsTrue, "true", "with the query, the positions are true"},
        {Wrong::RecommendedLine, "recommended-line", "the recommended loop: a line comes back wrong"},
        {Wrong::RecommendedPosition, "recommended-position", "the recommended loop: a position is wrong"},
    };

    // Family::None has no row on purpose: a lookup that finds nothing is how words knows to leave
    // the cause out. The words must differ from row to row, or kindOf would return the first of
    // two families that share them.
    constexpr Entry<Family> families[] = {
        {Family::InvalidUtf8, "invalid-utf8", "invalid UTF-8"},
        {Family::InvalidUtf8AtLineEnd, "invalid-utf8-at-line-end", "invalid UTF-8 at the line's end"},
        {Family::InvalidUtf8InsideLine, "invalid-utf8-inside-line", "invalid UTF-8 inside the line"},
        {Family::InvalidAtLineEnd, "invalid-at-line-end", "an invalid sequence at the line's end"},
        {Family::InvalidInsideLine, "invalid-inside-line", "an invalid sequence inside the line"},
        {Family::CutShortAtLineEnd, "cut-short-at-line-end", "a sequence cut short at the line's end"},
        {Family::CutShortInsideLine, "cut-short-inside-line", "a sequence cut short inside the line"},
        {Family::ValidTextNearEdge, "valid-text-near-edge", "valid text near a read chunk's edge"},
        {Family::Utf16Text, "utf16-text", "UTF-16 text"},
        {Family::Utf32Text, "utf32-text", "UTF-32 text"},
        {Family::FeffAfterFullRead, "feff-after-full-read",
         "U+FEFF after a line that ends at a read chunk's edge"},
        {Family::CrThenSplit, "cr-then-split",
         "a CR at a read chunk's edge, then a multi-byte character across a later one"},
        {Family::IncompleteAtFileEnd, "incomplete-at-file-end", "an incomplete sequence at the file's end"},
        {Family::IncompleteAtFileEndUtf16, "incomplete-at-file-end-utf16",
         "an incomplete sequence at the file's end, in UTF-16"},
        {Family::IncompleteAtFileEndUtf32, "incomplete-at-file-end-utf32",
         "an incomplete sequence at the file's end, in UTF-32"},
        {Family::InvalidAtEdge, "invalid-at-edge", "an invalid sequence at a read chunk's edge"},
        {Family::CutShortAtEdge, "cut-short-at-edge", "a sequence cut short at a read chunk's edge"},
        {Family::CharacterAtEdge, "character-at-edge", "a whole character at a read chunk's edge"},
        {Family::FeffAtEdge, "feff-at-edge", "U+FEFF at a read chunk's edge"},
        {Family::CrAtEdge, "cr-at-edge", "valid text: a CR at a read chunk's edge"},
        {Family::CharacterAcrossEdge, "character-across-edge",
         "valid text: a multi-byte character across a read chunk's edge"},
        {Family::FeffAcrossEdge, "feff-across-edge", "valid text: U+FEFF across a read chunk's edge"},
        {Family::InvalidAcrossEdge, "invalid-across-edge",
         "valid text: an invalid sequence across a read chunk's edge"},
        {Family::CharacterAtChunkStart, "character-at-chunk-start",
         "valid text: a multi-byte character at a read chunk's start"},
        {Family::FeffAtChunkStart, "feff-at-chunk-start", "valid text: U+FEFF at a read chunk's start"},
        {Family::InvalidAtChunkStart, "invalid-at-chunk-start",
         "valid text: an invalid sequence at a read chunk's start"},
        {Family::LineEndNearEdge, "line-end-near-edge",
         "valid text: a line that ends at or just before a read chunk's edge"},
        {Family::NothingAtEdgeOrEnd, "nothing-at-edge-or-end",
         "nothing at a read chunk's edge or the file's end"},
    };

    // These are appended as they stand, hence the leading comma and hyphen: "short" becomes
    // "short-endless".
    const QLatin1String endless(", the stream does not end");
    const QLatin1String endlessName("-endless");
    const QLatin1String separator(" | ");

    // Every kind of what went wrong that can be: with the query, with the
    // stream's end or without it.
    QList<Kind> wrongKinds()
    {
        // The seven rows of wrongs give eleven kinds, since the four with the query come twice,
        // first with the stream's end and then without. The family stays None for the callers to
        // fill in or ignore.
        QList<Kind> kinds;
        for (const Entry<Wrong> &entry : wrongs) {
            kinds << Kind{entry.value, false, Family::None};
            if (withQuery(entry.value))
                kinds << Kind{entry.value, true, Family::None};
        }
        return kinds;
    }

    // The entry of value in table; null where it has none (Family::None).
    template<typename Value, size_t size>
    const Entry<Value> *entryOf(const Entry<Value> (&table)[size], Value value)
    {
        const auto found = std::find_if(std::begin(table), std::end(table),
                                        [value](const Entry<Value> &entry) { return entry.value == value; });
        // find_if returns the end pointer when nothing matches, which points past the table and
        // must not be read.
        return found == std::end(table) ? nullptr : found;
    }

    QString wrongWords(const Kind &kind)
    {
        // The family plays no part, so the result is the same for kinds that differ only in their
        // cause.
        return QLatin1String(entryOf(wrongs, kind.wrong)->words)
            + (kind.endless ? QString(endless) : QString());
    }

    QString wrongName(const Kind &kind)
    {
        return QLatin1String(entryOf(wrongs, kind.wrong)->name)
            + (kind.endless ? QString(endlessName) : QString());
    }

} // namespace

QString words(const Kind &kind)
{
    const Entry<Family> *family = entryOf(families, kind.family);
    // For LandsShort, endless, with Utf16Text this gives "with the query, the position lands short
    // of the line's end, the stream does not end | UTF-16 text".
    return family ? wrongWords(kind) + separator + QLatin1String(family->words) : wrongWords(kind);
}

// The match is exact, so a changed letter or blank gives no kind. Rewording a row therefore also
// makes text stored with the old words unreadable. At worst this makes 11 × 29 = 319 comparisons.
std::optional<Kind> kindOf(const QString &text)
{
    // A copy, because the inner loop overwrites its family.
    for (Kind kind : wrongKinds()) {
        // Words without a cause are tried first, while the family is still None.
        if (text == wrongWords(kind))
            return kind;
        for (const Entry<Family> &entry : families) {
            kind.family = entry.value;
            if (text == words(kind))
                return kind;
        }
    }
    return std::nullopt;
}

bool withQuery(Wrong wrong)
{
    // Besides answering callers, this decides which kinds get an endless form in wrongKinds. A new
    // Wrong that uses the query must be added here, or its endless words would not be read back.
    return wrong == Wrong::QueryFails || wrong == Wrong::LandsPast || wrong == Wrong::LandsShort
        || wrong == Wrong::PositionsTrue;
}

bool isRecommendedLoop(const Kind &kind)
{
    return kind.wrong == Wrong::RecommendedLine || kind.wrong == Wrong::RecommendedPosition;
}

QList<Named> vocabulary()
{
    QList<Named> named;
    // What went wrong comes first, endless forms included, then the causes: 11 + 28 = 39 entries.
    // Parts are listed rather than whole kinds, so a script combines one name from each group.
    for (const Kind &kind : wrongKinds())
        named << Named{wrongName(kind), wrongWords(kind)};
    for (const Entry<Family> &entry : families)
        named << Named{QLatin1String(entry.name), QLatin1String(entry.words)};
    return named;
}

} // namespace faultkind
