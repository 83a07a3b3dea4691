// The fault catalogue's two lists, each line of fields separated by tabs,
// and the one rule for which of a line's records holds on the Qt that runs.
//   sample/faults/faults.txt: a line for each sample: the file's name, the
//     kind of fault it shows (faultkind.h's words; "ON QT 6 / ON QT 5" where
//     the majors show different kinds), what s19faults --tsv says
//     of it on Qt 6 and on Qt 5 (plain, queried, positions, verdict,
//     blank-separated), what the file holds, and, where it differs from the
//     Qt 5 field, what it says on a Qt 5 that decodes ASCII without vector
//     instructions (empty otherwise).
//   sample/faults/loops.txt: a line for each reading loop: its name, then on
//     how many files it gets a line and a position wrong on Qt 6, the same
//     on Qt 5, and, where they differ, on a Qt 5 without vector instructions;
//     lines that start with # are comments.

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace catalogue {

// Whether the Qt 5 under test decodes runs of ASCII in its UTF-8 decoder with
// vector instructions. Its qutfcodec.cpp takes that path where it is compiled
// for SSE2 or NEON, as Debian builds it for amd64 and arm64 and not for
// i386 or armhf; the catalogue's samples that drop a U+FEFF after ASCII
// depend on it. A program built with the distribution's flags targets the
// same instructions as its Qt library.
constexpr bool qt5VectorisedAscii =
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__ARM_NEON__)
    true;
#else
    false;
#endif

// What a line records on each Qt: on Qt 6, on Qt 5, and on a Qt 5 without
// its vectorised ASCII path (empty: as on Qt 5).
struct Records
{
    QStringList qt6;
    QStringList qt5;
    QStringList qt5Scalar;

    // What holds on the Qt of this major version.
    const QStringList &on(int major, bool vectorisedAscii = qt5VectorisedAscii) const
    {
        if (major >= 6)
            return qt6;
        return vectorisedAscii || qt5Scalar.isEmpty() ? qt5 : qt5Scalar;
    }
};

// A line of faults.txt; its records are plain, queried, positions, verdict.
struct Entry : Records
{
    QString name;
    QString kind;
    QString description;

    // The kind it shows on the Qt of this major.
    QString kindOn(int major) const;
};

// A line of loops.txt; its records are the counts of files with a wrong
// line and a wrong position ("-": the loop reports none).
struct LoopEntry : Records
{
    QString loop;
};

// The entries of a list, in its order; lines that are not entries (blank,
// comments, or of too few fields) are left out.
QList<Entry> parse(const QByteArray &list);
QList<LoopEntry> parseLoops(const QByteArray &list);

// The Qt major of the library that runs, not of the headers built against.
int runningMajor();

// The Qt Core that runs: as its distribution ships it, whose faults the
// lists record, or built with the project's patch (patches/), which reads
// every sample intact and asks the device nothing when its position is
// queried. Who puts the patched library in front says so with
// S19CHECK_QT=patched, as make cure does.
enum class Library { Shipped, Patched };
Library runningLibrary();

// What an entry's sample does on the library that runs: its record for
// this Qt as shipped, or intact everywhere on the patched library.
QStringList expectedOf(const Entry &entry);

// How a sample's four verdicts on this Qt compare with its entry: nothing
// when they agree, else what it records and what was got, in words that
// follow the list's name.
std::optional<QString> disagreement(const Entry &entry, const QStringList &got);

} // namespace catalogue
