// What s19check asks of its input file and of its report beyond what Qt's
// streams tell: that the input is a file it can reposition in, that a line
// read did not fail, and that the whole report reached its reader.

#pragma once

#include <QFileDevice>

#include <cstdio>

class QString;
class QTextStream;

namespace checkio {

// True when path, once links are followed, names a regular file. Anything
// else is refused before it is opened: opening a FIFO blocks until a writer
// comes, and a FIFO or a device cannot be repositioned, which the position
// query needs.
bool isRegularFile(const QString &path);

// True when a read from file failed since its error state was `before`.
// QTextStream takes a failed read of its device for the end of the data, so
// only the file device tells the two apart: every read of a QFileDevice first
// clears its error and sets ReadError when the read fails.
bool readFailedSince(const QFileDevice &file, QFileDevice::FileError before);

// Ends the report: flushes `report`, which writes to `out`, and checks that
// every write of it succeeded, in the stream and in `out` itself. Returns
// `status` when it did; otherwise writes "s19check: cannot write the report: "
// and the system's reason as one line to standard error and returns 1.
int finishReport(QTextStream &report, std::FILE *out, int status);

} // namespace checkio
