// What s19check would report on a file if its input stream delivered the file
// intact, or delivered given lines, and how a real report compares with that. The intact report is the
// check's loop over the lines of the independent reference (reference.h),
// which never reads through a QTextStream.

#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace intact {

// The report, byte for byte, that s19check writes for a file of this content
// when every line comes back as it is in the file.
QByteArray intactReport(const QByteArray &content);

// The report, byte for byte, that s19check writes when its stream delivers
// lines and its queries return positions, one after each line that did not
// leave the stream at its end (as readings::Reading holds them): its loop
// over them. When ended, the stream reached its end with the last line (no
// position follows it) or with a read after it. None when the lines run out
// before the report ends and the stream had not ended (a reading stopped at
// its bound).
std::optional<QByteArray> reportOfLines(const QStringList &lines, const QList<qint64> &positions, bool ended);

// How a report compares with the intact one:
//   Intact      the same: this Qt delivered the file whole
//   Caught      it differs, and the report fails (a finding, or read FAILED)
//   Missed      it differs, and the report passes
//   FalseAlarm  every line came back whole, yet the report fails where the
//               intact one passes (a negative position, say)
//   Unread      the check could not read the file whole (read FAILED: a
//               line longer than it reads, a failed read): no verdict on the
//               library
enum class Verdict { Intact, Caught, Missed, FalseAlarm, Unread };

Verdict verdictOf(const QByteArray &intactReport, const QByteArray &report);
QString verdictName(Verdict verdict);

// A report of these messages, each behind a line feed, and the message that
// echoes line `index`.
QByteArray reportOf(const QByteArrayList &messages);
QByteArray echo(int index, const QByteArray &line);

// The messages of a report, in order; those that echo a line.
QByteArrayList messagesOf(const QByteArray &report);
QByteArrayList echoesOf(const QByteArray &report);

// The index of the first message in which two reports differ, one missing
// from either counted; -1 when their messages are the same.
int firstDifferentMessage(const QByteArray &report, const QByteArray &other);

// Whether a report passes: it ends "file has been read OK" and holds no
// INVALID message.
bool passes(const QByteArray &text);

} // namespace intact
