// The fault catalogue's list, sample/faults/faults.txt: a line for each
// sample, its fields separated by tabs: the file's name, the kind of fault
// it shows, what s19faults --tsv says of it on Qt 6 and on Qt 5 (plain,
// queried, positions, verdict, blank-separated), what the file holds, and,
// where it differs from the Qt 5 field, what it says on a Qt 5 that decodes
// ASCII without vector instructions (empty otherwise).

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

struct Entry
{
    QString name;
    QString kind;
    QStringList qt6; // plain, queried, positions, verdict on Qt 6
    QStringList qt5; // the same on Qt 5
    QString description;
    QStringList qt5Scalar; // the same on a Qt 5 without its vectorised ASCII path; empty: as qt5

    // What the sample does on the Qt of this major version.
    const QStringList &on(int major, bool vectorisedAscii = qt5VectorisedAscii) const
    {
        if (major >= 6)
            return qt6;
        return vectorisedAscii || qt5Scalar.isEmpty() ? qt5 : qt5Scalar;
    }
};

// The entries of a list, in its order; lines that are not entries (blank,
// or of fewer fields) are left out.
QList<Entry> parse(const QByteArray &list);

// The Qt major of the library that runs, not of the headers built against.
int runningMajor();

} // namespace catalogue
