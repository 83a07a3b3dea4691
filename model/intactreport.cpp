#include "intactreport.h"

#include "reference.h"
#include "report.h"

#include <QIODevice>
#include <QTextStream>

namespace intact {

QByteArray reportOf(const QByteArrayList &messages)
{
    QByteArray text;
    for (const QByteArray &message : messages)
        text += '\n' + message;
    return text;
}

namespace {

    // What report::echo writes to, for an echo of bytes as they are.
    struct Bytes
    {
        QByteArray text;
        Bytes &operator<<(const char *piece)
        {
            text += piece;
            return *this;
        }
        Bytes &operator<<(const QByteArray &piece)
        {
            text += piece;
            return *this;
        }
        Bytes &operator<<(int number)
        {
            text += QByteArray::number(number);
            return *this;
        }
    };

} // namespace

QByteArray echo(int index, const QByteArray &line)
{
    Bytes out;
    return report::echo(out, index, line).text;
}

QByteArrayList messagesOf(const QByteArray &report)
{
    QByteArrayList messages = report.split('\n');
    messages.removeFirst(); // what comes before the first line feed: nothing
    return messages;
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

int firstDifferentMessage(const QByteArray &report, const QByteArray &other)
{
    const QByteArrayList messages = messagesOf(report);
    const QByteArrayList others = messagesOf(other);
    for (int i = 0; i < qMax(messages.size(), others.size()); ++i) {
        if (i >= messages.size() || i >= others.size() || messages.at(i) != others.at(i))
            return i;
    }
    return -1;
}

bool passes(const QByteArray &text)
{
    return text.endsWith(QByteArray("\n") + report::readOK) && !text.contains("\nINVALID");
}

std::optional<QByteArray> reportOfLines(const QStringList &lines, const QList<qint64> &positions, bool ended)
{
    QByteArray text;
    QTextStream out(&text, QIODevice::WriteOnly);
    out << Qt::endl << report::created;
    // s19check's loop: the read that leaves the stream at its end ends it,
    // and its line is dropped.
    // The end came with the last line, or with a read after it (no query
    // followed the last line in the one case, one did in the other).
    const qsizetype endsAt = positions.size() < lines.size() ? lines.size() - 1 : lines.size();
    for (int cnt = 0;; ++cnt) {
        if (ended && cnt >= endsAt) {
            out << Qt::endl << report::readOK;
            break;
        }
        if (cnt >= lines.size() || cnt >= positions.size())
            return std::nullopt; // read no further than this
        const QString &line = lines.at(cnt);
        report::echo(out << Qt::endl, cnt, line);
        if (positions.at(cnt) < 0)
            out << Qt::endl << report::invalidPos;
        if (!report::isValidLine(cnt, line)) {
            out << Qt::endl << report::invalidLine;
            break;
        }
    }
    out.flush();
    return text;
}

QByteArray intactReport(const QByteArray &content)
{
    const QList<reference::Line> lines = reference::linesOf(content);
    // The read that takes the last line leaves the stream at its end: no
    // query follows it.
    QList<qint64> ends;
    for (int i = 0; i + 1 < int(lines.size()); ++i)
        ends << lines.at(i).end;
    return *reportOfLines(reference::textsOf(lines), ends, true);
}

Verdict verdictOf(const QByteArray &intactReport, const QByteArray &report)
{
    if (report == intactReport)
        return Verdict::Intact;
    if (report.endsWith(QByteArray("\n") + report::readFailed))
        return Verdict::Unread;
    if (passes(report))
        return Verdict::Missed;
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
    case Verdict::Unread:
        return QStringLiteral("unread");
    }
    return {};
}

} // namespace intact
