// The kinds of fault the library shows: what went wrong in a reading and
// the family of the bytes that caused it, as types, and the one place that
// writes their words, as faults.txt, the search's tables and the figures
// show them, and their names, by which scripts ask for them.

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace faultkind {

// What went wrong.
enum class Wrong {
    PlainLines, // plain reading: a line comes back otherwise than the file holds it
    QueryFails, // with the query: the query fails (returns -1)
    LandsPast, // with the query: a position lands past the line's end
    LandsShort, // with the query: a position lands short of it
    PositionsTrue, // with the query: every position is right, yet lines change
    RecommendedLine, // the recommended loop: a line comes back wrong
    RecommendedPosition, // the recommended loop: a position is wrong
};

// What caused it, as broad as tells apart the kinds that behave differently.
enum class Family {
    None, // the recommended loop's faults name no cause
    // Where the query goes wrong: invalid UTF-8, told apart as far as the
    // outcome depends on it,
    InvalidUtf8,
    InvalidUtf8AtLineEnd,
    InvalidUtf8InsideLine,
    InvalidAtLineEnd,
    InvalidInsideLine,
    CutShortAtLineEnd,
    CutShortInsideLine,
    // valid text at a read edge, or text in UTF-16 or UTF-32,
    ValidTextNearEdge,
    Utf16Text,
    Utf32Text,
    // and the two that need two read edges.
    FeffAfterFullRead,
    CrThenSplit,
    // Where plain reading goes wrong: the file's end,
    IncompleteAtFileEnd,
    IncompleteAtFileEndUtf16,
    IncompleteAtFileEndUtf32,
    // a sequence at a read edge,
    InvalidAtEdge,
    CutShortAtEdge,
    CharacterAtEdge,
    FeffAtEdge,
    // valid text at a read edge, in detail,
    CrAtEdge,
    CharacterAcrossEdge,
    FeffAcrossEdge,
    InvalidAcrossEdge,
    CharacterAtChunkStart,
    FeffAtChunkStart,
    InvalidAtChunkStart,
    LineEndNearEdge,
    // or none of these.
    NothingAtEdgeOrEnd,
};

struct Kind
{
    Wrong wrong = Wrong::PlainLines;
    bool endless = false; // with the query, the stream does not end
    Family family = Family::None;

    bool operator==(const Kind &other) const
    {
        return wrong == other.wrong && endless == other.endless && family == other.family;
    }
    bool operator!=(const Kind &other) const { return !(*this == other); }
};

// The kind in words: what went wrong, then " | " and its cause.
QString words(const Kind &kind);

// The kind whose words these are; none when no kind has them.
std::optional<Kind> kindOf(const QString &words);

// Whether it went wrong with the query.
bool withQuery(Wrong wrong);

// Whether the kind is the recommended loop's: a defect of this project,
// not of the library.
bool isRecommendedLoop(const Kind &kind);

// A short name for each part, for scripts: "past", "short-endless", …
// for what went wrong (with the stream's end), "cut-short-at-line-end", …
// for the cause; and the words each stands for, in the kinds' order.
struct Named
{
    QString name;
    QString words;
};
QList<Named> vocabulary();

} // namespace faultkind
