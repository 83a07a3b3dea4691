// What s19check would report on a file if its input stream delivered the file
// intact, and how a real report compares with that. The intact report is the
// check's loop over the lines of the independent reference (reference.h),
// which never reads through a QTextStream.

#pragma once

#include <QByteArray>
#include <QString>

namespace intact {

// The report, byte for byte, that s19check writes for a file of this content
// when every line comes back as it is in the file.
QByteArray intactReport(const QByteArray &content);

// How a report compares with the intact one:
//   Intact      the same: this Qt delivered the file whole
//   Caught      it differs, and the report fails (a finding, or read FAILED)
//   Missed      it differs, and the report passes
//   FalseAlarm  every line came back whole, yet the report fails where the
//               intact one passes (a negative position, say)
enum class Verdict { Intact, Caught, Missed, FalseAlarm };

Verdict judge(const QByteArray &intactReport, const QByteArray &report);
QString verdictName(Verdict verdict);

// A report in a few words: how it ended, and at which line.
QString summary(const QByteArray &report);

// The first message in which report differs from intactReport, both shown
// shortened; empty when they are the same.
QString firstDifference(const QByteArray &intactReport, const QByteArray &report);

} // namespace intact
