// s19faults: judges what this Qt makes of S-record files, each in four ways
// against the independent reference: plain reading (the check's reads without
// the query), reading with the query (the check's loop), the positions the
// query returned, and s19check's own report.
//
// usage: s19faults [--tsv] DIR|FILE...
//   DIR   a directory of samples: those that its faults.txt names (a line
//         "NAME<TAB>..." each), or else every *.s19 in it
//   --tsv one line per file for scripts, after a header line:
//         file, plain, queried, positions, verdict, faults, separated by tabs
//
// The faults are the signatures of what went wrong (finding.h), "; " between
// two; "-" when nothing did.
//
// Exit status: 0 when every file was judged, 1 when one could not be read or
// checked (it is named on standard error; the others are still judged), 2
// for bad usage.

#include "cells.h"
#include "finding.h"
#include "intactreport.h"
#include "readings.h"
#include "reference.h"
#include "report.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace {

// A report in a few words: how it ended, and at which line.
QString summary(const QByteArray &report)
{
    const QByteArrayList messages = intact::messagesOf(report);
    const int echoes = int(intact::echoesOf(report).size());
    const int negative = int(messages.count(report::invalidPos));
    QString text;
    if (messages.isEmpty())
        text = QStringLiteral("no report");
    else if (messages.last() == report::openFailed)
        text = QString::fromLatin1(report::openFailed);
    else if (messages.last() == report::invalidLine)
        text = QStringLiteral("INVALID LINE at #%1").arg(echoes - 1);
    else if (messages.last() == report::readFailed)
        text = QStringLiteral("read FAILED after %1 lines").arg(echoes);
    else if (messages.last() == report::readOK)
        text = QStringLiteral("read OK, %1 lines echoed").arg(echoes);
    else
        text = QStringLiteral("cut short after %1 lines").arg(echoes);
    if (negative > 0)
        text += QStringLiteral(", %1 INVALID VALUE").arg(negative);
    return text;
}

QString shortened(const QByteArray &message)
{
    constexpr int most = 24;
    const QString text = QString::fromUtf8(message);
    return text.size() <= most ? text : text.left(most) + QStringLiteral("…");
}

// The first message in which report differs from intactReport, both shown
// shortened; empty when they are the same.
QString firstDifference(const QByteArray &intactReport, const QByteArray &report)
{
    const QByteArrayList expected = intact::messagesOf(intactReport);
    const QByteArrayList got = intact::messagesOf(report);
    for (int i = 0; i < qMax(expected.size(), got.size()); ++i) {
        const QByteArray want = i < expected.size() ? expected.at(i) : QByteArray("(nothing)");
        const QByteArray have = i < got.size() ? got.at(i) : QByteArray("(nothing)");
        if (want != have)
            return QStringLiteral("%1 for %2").arg(shortened(have), shortened(want));
    }
    return {};
}

const char usage[]
    = "usage: s19faults [--tsv] DIR|FILE...\n"
      "  DIR    the samples that DIR/faults.txt names, or every *.s19 in DIR\n"
      "  --tsv  one tab-separated line per file: file, plain, queried, positions, verdict, faults\n";

// What a signal must clean up: the working copy and the check that reads it.
std::string scratchFile;
std::string scratchDir;
volatile pid_t checkPid = 0;

extern "C" void cleanUpAndDie(int signal)
{
    if (checkPid > 0)
        kill(checkPid, SIGTERM);
    unlink(scratchFile.c_str());
    rmdir(scratchDir.c_str());
    std::signal(signal, SIG_DFL);
    raise(signal);
}

struct Input
{
    QString name;
    QString path;
    QString description; // from faults.txt
};

// The files that the arguments name, a directory's samples in its order.
QList<Input> inputsOf(const QStringList &args)
{
    QList<Input> inputs;
    for (const QString &arg : args) {
        const QDir dir(arg);
        if (!QFileInfo(arg).isDir()) {
            inputs.append({arg, arg, {}});
            continue;
        }
        QFile list(dir.filePath(QStringLiteral("faults.txt")));
        if (list.open(QIODevice::ReadOnly)) {
            for (const QByteArray &entry : list.readAll().split('\n')) {
                const QStringList fields = QString::fromUtf8(entry).split(QLatin1Char('\t'));
                const QString name = fields.first().trimmed();
                if (!name.isEmpty())
                    inputs.append({name, dir.filePath(name), fields.last()});
            }
        } else {
            for (const QString &name : dir.entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name))
                inputs.append({name, dir.filePath(name), {}});
        }
    }
    return inputs;
}

// A line on standard error while a long reading goes on, when that is a
// terminal; cleared before anything else is written.
class Status
{
public:
    Status()
        : m_enabled(isatty(STDERR_FILENO) == 1)
    {
        m_clock.start();
    }
    void show(const QString &text)
    {
        if (!m_enabled || (m_shown && m_clock.elapsed() < 250))
            return;
        std::fprintf(stderr, "\r\033[K%s", qPrintable(text));
        std::fflush(stderr);
        m_shown = true;
        m_clock.restart();
    }
    void clear()
    {
        if (m_shown)
            std::fputs("\r\033[K", stderr);
        m_shown = false;
    }

private:
    bool m_enabled;
    bool m_shown = false;
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.contains(QLatin1String("--help"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    const bool tsv = args.removeAll(QStringLiteral("--tsv")) > 0;
    if (args.isEmpty() || std::any_of(args.cbegin(), args.cend(), [](const QString &arg) {
            return arg.startsWith(QLatin1Char('-'));
        })) {
        std::fputs(usage, stderr);
        return 2;
    }

    // Every file is checked as test.s19 in one working directory of the
    // run's own, which goes away however the run ends.
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("s19faults-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "s19faults: cannot make a working directory: %s\n",
                     qPrintable(dir.errorString()));
        return 1;
    }
    const QString copy = dir.filePath(QStringLiteral("test.s19"));
    scratchFile = QFile::encodeName(copy).toStdString();
    scratchDir = QFile::encodeName(dir.path()).toStdString();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, cleanUpAndDie);

    QTextStream out(stdout);
    if (tsv) {
        out << "file\tplain\tqueried\tpositions\tverdict\tfaults\n";
    } else {
        out << "Qt " << qVersion() << ", as the library that s19check runs against reports it\n\n"
            << "| file | plain reading | with the query | positions | report: intact | this Qt | verdict | "
               "first difference: this Qt, for intact | what went wrong |\n"
            << "|---|---|---|---|---|---|---|---|---|\n";
    }
    out.flush();

    int status = 0;
    Status line;
    QStringList legend;
    for (const Input &input : inputsOf(args)) {
        QFile file(input.path);
        QByteArray content;
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            std::fprintf(stderr, "s19faults: cannot read %s: %s\n", qPrintable(input.path),
                         qPrintable(file.errorString()));
            status = 1;
            continue;
        }
        QFile working(copy);
        if (!working.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || working.write(content) != content.size() || !working.flush()) {
            std::fprintf(stderr, "s19faults: cannot copy %s: %s\n", qPrintable(input.path),
                         qPrintable(working.errorString()));
            status = 1;
            continue;
        }
        working.close();

        // The three readings, in this process, on the same Qt as the check.
        const QList<reference::Line> lines = reference::linesOf(content);
        const auto both = readings::readFile(copy, lines, [&](int read, qint64 position) {
            line.show(QStringLiteral("s19faults: %1: reading with the query, line %2 of %3, %4% read")
                          .arg(input.name)
                          .arg(read)
                          .arg(lines.size())
                          .arg(content.isEmpty() ? 100
                                                 : qBound(qint64(0), 100 * position / qint64(content.size()),
                                                          qint64(100))));
        });
        line.clear();
        if (!both) {
            std::fprintf(stderr, "s19faults: cannot read the copy of %s\n", qPrintable(input.path));
            status = 1;
            continue;
        }
        const readings::Verdicts verdicts = readings::judge(lines, *both);
        QStringList faults;
        for (const finding::Fault &fault : finding::faultsOf(content, lines, *both))
            faults << fault.signature;
        const QString faultText = faults.isEmpty() ? QStringLiteral("-") : faults.join(QStringLiteral("; "));

        // s19check's own report; on a terminal it shows its own status line.
        QProcess check;
        check.setWorkingDirectory(dir.path());
        check.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        check.start(QStringLiteral(S19CHECK_BIN), QStringList());
        checkPid = check.waitForStarted(-1) ? pid_t(check.processId()) : 0;
        const bool finished = check.waitForFinished(-1) && check.exitStatus() == QProcess::NormalExit;
        checkPid = 0;
        if (!finished) {
            std::fprintf(stderr, "s19faults: s19check did not finish on %s: %s\n", qPrintable(input.path),
                         qPrintable(check.errorString()));
            status = 1;
            continue;
        }
        const QByteArray report = check.readAllStandardOutput();
        const QByteArray intactReport = intact::intactReport(content);
        const QString verdict = intact::verdictName(intact::judge(intactReport, report));

        if (tsv) {
            out << cells::tsv(input.name) << '\t' << readings::lineVerdict(verdicts.plain) << '\t'
                << readings::lineVerdict(verdicts.queried) << '\t' << readings::positionVerdict(verdicts)
                << '\t' << verdict << '\t' << cells::tsv(faultText) << '\n';
        } else {
            const QString difference = firstDifference(intactReport, report);
            out << "| " << cells::markdown(input.name) << " | " << readings::lineVerdict(verdicts.plain)
                << " | " << readings::lineVerdict(verdicts.queried) << " | "
                << readings::positionVerdict(verdicts) << " | " << summary(intactReport) << " | "
                << summary(report) << " | " << verdict << " | "
                << (difference.isEmpty() ? QStringLiteral("-") : cells::markdown(difference)) << " | "
                << cells::markdown(faultText) << " |\n";
        }
        out.flush();
        if (!input.description.isEmpty())
            legend << input.name + QStringLiteral(": ") + input.description;
    }
    if (!tsv && !legend.isEmpty())
        out << '\n' << legend.join(QLatin1Char('\n')) << '\n';
    return status;
}
