// What s19check asks of its input file and of its report beyond what Qt's
// streams tell: that the input is a regular file, opened without blocking;
// that each line read is a whole line of the file; and that the report
// reaches its reader.

#pragma once

#include <QFileDevice>

#include <cstdio>

namespace reportout {
class Report;
}

class QFile;
class QString;
class QTextStream;

namespace checkio {

// The longest line the check reads, in characters. A line is held in memory
// several times over (the stream's buffer, the line, the report's echo), and
// Qt 6.4 counts a line's length in an int: a longer line is refused as a
// failed read rather than left to exhaust memory or overflow.
constexpr int longestLine = 32 * 1024 * 1024;

// Opens file on what path leads to, read-only in text mode (or in mode), when
// that is a regular file. The path is taken as its bytes, which need not be
// UTF-8; file's name is only what messages call it. Returns an empty string
// when it did, and otherwise why not: "cannot open NAME: " and the system's
// reason, or that it is not a regular file. The file that is tested is the
// file that is opened, and the open never waits: a FIFO would block until a
// writer came, and neither it nor a device can be repositioned, which the
// position query needs.
QString openRegularFile(QFile &file, const QByteArray &path,
                        QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Text);

// What an open file was when it was opened: its size and when its content
// last changed, from the system, so that a change while it is read shows.
struct FileState
{
    qint64 size = -1;
    qint64 modified = -1; // nanoseconds since the epoch

    bool operator==(const FileState &other) const { return size == other.size && modified == other.modified; }
    bool operator!=(const FileState &other) const { return !(*this == other); }
};
FileState stateOf(const QFileDevice &file);
// The same of the file that path (its bytes) leads to.
FileState stateOf(const QByteArray &path);

// Why the line just read into `line` is not one of the lines of the file
// `name`, or an empty string when it is. `gotLine` is what QTextStream::readLineInto
// returned with a limit of longestLine + 1, `atEnd` what the stream's atEnd
// said after it, `before` the file's error state before the read, `index`
// the line's index, `opened` the file's state when it was opened. The
// file's state now is asked only when `readDevice`: when the stream took
// bytes from the file for this line (the file's position moved during the
// read) or found none; a line from bytes taken before comes from the file
// as it was when they were taken, and was checked then.
// QTextStream cannot tell these apart from data:
// - a failed read of the device, which it takes for the end of the data;
// - a file whose size or content changed since it was opened: a file cut
//   short makes the cut line look like the last, and one rewritten in place
//   gives lines of two files;
// - a line longer than longestLine;
// - a file whose data ends before the size it gives, as the files of /sys
//   do: the stream then never reaches its end and gives empty lines for
//   ever. (A stream that a failed query leaves in that state, with the
//   whole file read, is the library's fault and is left for the check to
//   show.)
QString readError(const QFileDevice &file, const QString &name, QFileDevice::FileError before, bool gotLine,
                  bool atEnd, const QString &line, int index, const FileState &opened, bool readDevice);

// Writes "s19check: ", the reason and a line end to standard error.
void tellError(const QString &reason);

// Ends the report: writes out every message of `report`, and checks that
// every write of it succeeded, and standard output's `out` too. Returns
// `status` when they did; otherwise tells "cannot write the report: " and the
// system's reason on standard error and returns 1.
int finishReport(reportout::Report &report, std::FILE *out, int status);

} // namespace checkio
