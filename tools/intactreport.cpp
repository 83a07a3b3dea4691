/*
 * Builds the expected report as a byte string, then classifies and describes a real one against
 * it. Both sides are handled as messages split at line feeds, where an echoed line starts with '#'
 * and the last message tells how the run ended. The verdict, the summary and the first difference
 * all rest on that format, so a change to the wording or the line feeds must be made for both
 * reports.
 */
#include "intactreport.h"

#include "reference.h"

#include <QByteArrayList>
#include <QIODevice>
#include <QTextStream>

namespace intact {

namespace {

    const QByteArray readOK = "file has been read OK";
    const QByteArray invalidLine = "INVALID LINE HAS BEEN READ";
    const QByteArray invalidPos = "INVALID VALUE of txpos";
    const QByteArray readFailed = "read FAILED";
    const QByteArray openFailed = "open FAILED";

    // The messages of a report, each written behind a line feed.
    QByteArrayList messagesOf(const QByteArray &report)
    {
        QByteArrayList messages = report.split('\n');
        // An empty report still splits into one empty piece, so there is something to remove and
        // the result is an empty list.
        messages.removeFirst(); // what comes before the first line feed: nothing
        return messages;
    }

    bool passes(const QByteArray &report)
    {
        // The leading line feed ties the match to the start of a message: an echo that contains
        // INVALID starts with '#' and does not count. The prefix covers both INVALID messages.
        return report.endsWith('\n' + readOK) && !report.contains("\nINVALID");
    }

    QByteArrayList echoesOf(const QByteArray &report)
    {
        QByteArrayList echoes;
        for (const QByteArray &message : messagesOf(report)) {
            if (message.startsWith('#'))
                echoes << message;
        }
        return echoes;
    }

    QString shortened(const QByteArray &message)
    {
        constexpr int most = 24;
        const QString text = QString::fromUtf8(message);
        return text.size() <= most ? text : text.left(most) + QStringLiteral("…");
    }

} // namespace

QByteArray intactReport(const QByteArray &content)
{
    const QList<reference::Line> lines = reference::linesOf(content);
    QByteArray out;
    QTextStream report(&out, QIODevice::WriteOnly);
    report << Qt::endl << "stream creation OK";
    // s19check's loop over the reference's lines: the read that takes the
    // last line leaves the stream at its end.
    for (int cnt = 0;; ++cnt) {
        // The last entry is never echoed: with three entries, #0 and #1 are echoed and then comes
        // the OK. An empty list ends here at once.
        if (cnt >= lines.size() - 1) {
            report << Qt::endl << readOK;
            break;
        }
        const QString &line = lines.at(cnt).text;
        report << Qt::endl << "#" << cnt << " '" << line << "'";
        // The first two lines are exempt. The echo is already written, so a rejected line is the
        // last one echoed.
        if (cnt > 1 && line.left(4) != QLatin1String("S315")) {
            report << Qt::endl << invalidLine;
            break;
        }
    }
    // The stream buffers its text; without the flush, out could be returned incomplete.
    report.flush();
    return out;
}

Verdict judge(const QByteArray &intactReport, const QByteArray &report)
{
    if (report == intactReport)
        return Verdict::Intact;
    if (passes(report))
        return Verdict::Missed;
    // Equal echoes, in number, order and text, leave only the other messages to explain the
    // failure.
    if (passes(intactReport) && echoesOf(report) == echoesOf(intactReport))
        return Verdict::FalseAlarm;
    return Verdict::Caught;
}

QString verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Intact:
        return QStringLiteral("intact");
    case Verdict::Caught:
        return QStringLiteral("caught");
    case Verdict::Missed:
        return QStringLiteral("missed");
    case Verdict::FalseAlarm:
        return QStringLiteral("false-alarm");
    }
    return {};
}

QString summary(const QByteArray &report)
{
    const QByteArrayList messages = messagesOf(report);
    const int echoes = int(echoesOf(report).size());
    const int negative = int(messages.count(invalidPos));
    QString text;
    if (messages.isEmpty())
        text = QStringLiteral("no report");
    else if (messages.last() == openFailed)
        text = QStringLiteral("open FAILED");
    else if (messages.last() == invalidLine)
        text = QStringLiteral("INVALID LINE at #%1").arg(echoes - 1);
    else if (messages.last() == readFailed)
        text = QStringLiteral("read FAILED after %1 lines").arg(echoes);
    else if (messages.last() == readOK)
        text = QStringLiteral("read OK, %1 lines echoed").arg(echoes);
    else
        text = QStringLiteral("cut short after %1 lines").arg(echoes);
    if (negative > 0)
        text += QStringLiteral(", %1 INVALID VALUE").arg(negative);
    return text;
}

QString firstDifference(const QByteArray &intactReport, const QByteArray &report)
{
    const QByteArrayList expected = messagesOf(intactReport);
    const QByteArrayList got = messagesOf(report);
    // Running to the longer list lets a report that merely stops early differ at its first absent
    // message.
    for (int i = 0; i < qMax(expected.size(), got.size()); ++i) {
        const QByteArray want = i < expected.size() ? expected.at(i) : QByteArray("(nothing)");
        const QByteArray have = i < got.size() ? got.at(i) : QByteArray("(nothing)");
        if (want != have)
            return QStringLiteral("%1 for %2").arg(shortened(have), shortened(want));
    }
    return {};
}

} // namespace intact
