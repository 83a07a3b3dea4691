// What a file's fault is: the three verdicts of the library's readings
// against the independent reference, the kind of fault (faultkind.h), its
// shape and signature, and the line that caused it.

#pragma once

#include "faultkind.h"
#include "readings.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace finding {

// One fault of the library on a file: of plain reading (its lines against
// the reference), or of the query (the lines read with it against those read
// without it, and the positions it returned against the reference).
struct Fault
{
    // What went wrong, and what kind of bytes caused it, in broad terms.
    faultkind::Kind kind;
    // The same in full (the exact bytes, the line end, what became of the
    // lines), without amounts: what shrinking keeps.
    QString shape;
    // The shape with its amounts: how far the position was off, how many
    // characters changed.
    QString signature;
    // The line that caused it, shown with its bytes.
    QString culprit;
};

// The faults that this Qt's readings of content show: none when every line,
// every position and the end come back as the reference says.
QList<Fault> faultsOf(const QByteArray &content, const QList<reference::Line> &lines,
                      const readings::Readings &both);

// Line index of content shown with its bytes, as a fault's culprit; nothing
// when lines has no such line.
QString bytesOfLine(const QByteArray &content, const QList<reference::Line> &lines, int index);

} // namespace finding
