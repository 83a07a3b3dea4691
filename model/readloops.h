// The loops that Qt users write to read a file line by line and know where
// they are in it, each as it is commonly written. Every loop reads the file
// at a path and returns the lines it got and, after each line but the last,
// the position it would report: where it takes the next line to start.

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace readloops {

struct Lines
{
    QStringList lines;
    QList<qint64> positions; // after each line but the last; empty for a loop that keeps none
    bool opened = true;
};

struct Loop
{
    const char *name; // its mode name: what it calls, in order
    const char *code; // the loop in brief
    bool latin1; // reads the bytes as Latin-1 text, not as UTF-8
    bool positions; // reports positions at all
    Lines (*read)(const QString &path, int maxLines);
};

// Every loop, the check's own first.
const QList<Loop> &all();

// The loop of that mode name; null when there is none.
const Loop *find(const QString &name);

// The loop to recommend, LineReader's. Its lines end at a line feed: a lone
// CR stays in the line.
const Loop &recommended();

} // namespace readloops
