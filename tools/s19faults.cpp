// s19faults: judges what this Qt makes of S-record files, each in four ways
// against the independent reference: plain reading (the check's reads without
// the query), reading with the query (the check's loop), the positions the
// query returned, and s19check's own report.
//
// usage: s19faults [--tsv] [--] DIR|FILE...
//   DIR   a directory of samples: those that its faults.txt names (a line
//         "NAME<TAB>..." each), or else every *.s19 in it
//   --tsv one line per file for scripts, after a header line:
//         file, plain, queried, positions, verdict, faults, separated by tabs
//
// The faults are the signatures of what went wrong (finding.h), "; " between
// two; "-" when nothing did.
//
// Only regular files are read: a FIFO or a device is refused at once. The
// check runs beside the readings in this process, so a file takes about the
// time of one check; the status line on a terminal shows them. S19CHECK
// names another s19check to run. Nothing is left in the temporary directory
// whatever signal ends the run; an ignored signal stays ignored.
//
// Exit status: 0 when every file was judged, 1 when one could not be read or
// checked (it is named on standard error; the others are still judged), when
// a directory names no sample, when the table cannot be written or when
// memory runs out; 2 for bad usage.

#include "catalogue.h"
#include "cells.h"
#include "checkio.h"
#include "finding.h"
#include "intactreport.h"
#include "progress.h"
#include "readings.h"
#include "reference.h"
#include "report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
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
QString differenceShown(const QByteArray &intactReport, const QByteArray &report)
{
    const int index = intact::firstDifferentMessage(intactReport, report);
    if (index < 0)
        return {};
    const auto messageOf = [index](const QByteArray &text) {
        const QByteArrayList messages = intact::messagesOf(text);
        return index < messages.size() ? messages.at(index) : QByteArray("(nothing)");
    };
    return QStringLiteral("%1 for %2").arg(shortened(messageOf(report)), shortened(messageOf(intactReport)));
}

const char usage[]
    = "usage: s19faults [--tsv] [--reports REPORTS] [--] DIR|FILE...\n"
      "  DIR    the samples that DIR/faults.txt names, or every *.s19 in DIR\n"
      "  --tsv  one tab-separated line per file: file, plain, queried, positions, verdict, faults\n"
      "  --reports REPORTS  s19check's report on each file, made beforehand as REPORTS/NAME.report\n"
      "         (NAME: the file's own name), rather than a check started for each: where this\n"
      "         tool cannot start a process, as under qemu-user\n";

// What a signal must clean up: the working copy, the check that reads it and
// what the check wrote.
std::string scratchFile;
std::string reportFile;
std::string errorFile;
std::string scratchDir;
volatile pid_t checkPid = 0;

void cleanUp()
{
    if (checkPid > 0)
        kill(checkPid, SIGTERM);
    for (const std::string *file : {&scratchFile, &reportFile, &errorFile})
        unlink(file->c_str());
    rmdir(scratchDir.c_str());
}

extern "C" void cleanUpAndDie(int signal)
{
    cleanUp();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// The s19check to run: the one built beside this tool, or the one that
// S19CHECK names, to judge another build's.
QString checkProgram()
{
    const QString named = qEnvironmentVariable("S19CHECK");
    return named.isEmpty() ? QStringLiteral(S19CHECK_BIN) : named;
}

// A file's whole content, when it is a regular file: anything else (a FIFO,
// a device) is refused at once, as s19check refuses it, rather than waited
// on or read for ever. Empty with the reason in why otherwise.
QByteArray readRegular(const QString &path, QString *why)
{
    QFile file(path);
    *why = checkio::openRegularFile(file, QFile::encodeName(path), QIODevice::ReadOnly);
    if (!why->isEmpty())
        return {};
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        *why = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return content;
}

struct Input
{
    QString name;
    QString path;
    QString description; // from faults.txt
};

// The files that the arguments name, a directory's samples in its order;
// why not, when a directory's list cannot be read or names nothing.
QList<Input> inputsOf(const QStringList &args, QString *why)
{
    QList<Input> inputs;
    for (const QString &arg : args) {
        const QDir dir(arg);
        if (!QFileInfo(arg).isDir()) {
            inputs.append({arg, arg, {}});
            continue;
        }
        const QString listPath = dir.filePath(QStringLiteral("faults.txt"));
        const qsizetype before = inputs.size();
        if (QFileInfo::exists(listPath)) {
            const QByteArray list = readRegular(listPath, why);
            if (!why->isEmpty())
                return {};
            for (const catalogue::Entry &entry : catalogue::parse(list))
                inputs.append({entry.name, dir.filePath(entry.name), entry.description});
        } else {
            for (const QString &name : dir.entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name))
                inputs.append({name, dir.filePath(name), {}});
        }
        if (inputs.size() == before) {
            *why = QStringLiteral("no samples in %1").arg(arg);
            return {};
        }
    }
    return inputs;
}

// Judges every input, writing a row for each on standard output. Returns the
// exit status.
int judgeAll(const QStringList &args, bool tsv, const QString &reports)
{
    QString why;
    const QList<Input> inputs = inputsOf(args, &why);
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "s19faults: %s\n", qPrintable(why));
        return 1;
    }

    // Every file is checked as test.s19 in one working directory of the
    // run's own, which goes away however the run ends: the signals that end
    // a process run the clean-up first (those ignored stay ignored), and the
    // status line, made after, clears itself before that.
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("s19faults-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "s19faults: cannot make a working directory: %s\n",
                     qPrintable(dir.errorString()));
        return 1;
    }
    const QString copy = dir.filePath(QStringLiteral("test.s19"));
    const QString reportPath = dir.filePath(QStringLiteral("report.txt"));
    const QString errorPath = dir.filePath(QStringLiteral("errors.txt"));
    scratchFile = QFile::encodeName(copy).toStdString();
    reportFile = QFile::encodeName(reportPath).toStdString();
    errorFile = QFile::encodeName(errorPath).toStdString();
    scratchDir = QFile::encodeName(dir.path()).toStdString();
    for (const int signal : Progress::endingSignals()) {
        struct sigaction before = {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            std::signal(signal, cleanUpAndDie);
    }

    QTextStream out(stdout);
    if (tsv) {
        out << "file\tplain\tqueried\tpositions\tverdict\tfaults\n";
    } else {
        out << "Qt " << qVersion() << ", as the library that s19check runs against reports it\n\n"
            << "| file | plain reading | with the query | positions | report: intact | this Qt | verdict | "
               "first difference: this Qt, for intact | what went wrong |\n"
            << "|---|---|---|---|---|---|---|---|---|\n";
    }
    // A table that cannot be written ends the run at once, and says why.
    const auto cannotWrite = [&out] {
        out.flush();
        if (out.status() == QTextStream::Ok && std::fflush(stdout) == 0 && !std::ferror(stdout))
            return false;
        std::fprintf(stderr, "s19faults: cannot write the table: %s\n", std::strerror(errno));
        return true;
    };
    if (cannotWrite())
        return 1;

    int status = 0;
    QStringList legend;
    for (const Input &input : inputs) {
        const QByteArray content = readRegular(input.path, &why);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "s19faults: %s\n", qPrintable(why));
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

        // s19check's own report, read beside the readings in this process:
        // the two reads, each quadratic, take the time of one. What it
        // writes goes to files, so that it never waits for this process to
        // read a pipe; its standard error is shown after the status line,
        // which is this process's.
        QProcess check;
        if (reports.isEmpty()) {
            check.setWorkingDirectory(dir.path());
            check.setStandardOutputFile(reportPath);
            check.setStandardErrorFile(errorPath);
            check.start(checkProgram(), QStringList());
            checkPid = check.waitForStarted(-1) ? pid_t(check.processId()) : 0;
        }

        // The three readings, in this process, on the same Qt as the check.
        const QList<reference::Line> lines = reference::linesOf(content);
        std::optional<readings::Readings> both;
        {
            Progress line(content.size(), isatty(STDERR_FILENO) == 1);
            line.setLabel(QStringLiteral("s19faults: ") + input.name);
            both = readings::readFile(copy, lines,
                                      [&line](int read, qint64 position) { line.update(read, position); });
        }
        const bool finished = !reports.isEmpty() || (checkPid > 0 && check.waitForFinished(-1));
        checkPid = 0;
        QString unread;
        const QByteArray checkErrors = reports.isEmpty() ? readRegular(errorPath, &unread) : QByteArray();
        if (!checkErrors.isEmpty())
            std::fprintf(stderr, "s19faults: %s: %s", qPrintable(input.name), checkErrors.constData());
        if (!finished || check.exitStatus() != QProcess::NormalExit) {
            std::fprintf(stderr, "s19faults: s19check did not finish on %s: %s\n", qPrintable(input.path),
                         finished ? "it crashed" : qPrintable(check.errorString()));
            status = 1;
            continue;
        }
        if (!both) {
            std::fprintf(stderr, "s19faults: cannot read the copy of %s\n", qPrintable(input.path));
            status = 1;
            continue;
        }
        const readings::Verdicts verdicts = readings::verdictsOf(lines, *both);
        QStringList faults;
        for (const finding::Fault &fault : finding::faultsOf(content, lines, *both))
            faults << fault.signature;
        const QString faultText = faults.isEmpty() ? QStringLiteral("-") : faults.join(QStringLiteral("; "));
        const QByteArray report = readRegular(
            reports.isEmpty()
                ? reportPath
                : QDir(reports).filePath(QFileInfo(input.path).fileName() + QStringLiteral(".report")),
            &unread);
        if (!reports.isEmpty() && !unread.isEmpty()) {
            std::fprintf(stderr, "s19faults: %s\n", qPrintable(unread));
            status = 1;
            continue;
        }
        const QByteArray intactReport = intact::intactReport(content);
        const QString verdict = intact::verdictName(intact::verdictOf(intactReport, report));

        if (tsv) {
            out << cells::tsv(input.name) << '\t' << readings::lineVerdict(verdicts.plain) << '\t'
                << readings::lineVerdict(verdicts.queried) << '\t' << readings::positionVerdict(verdicts)
                << '\t' << verdict << '\t' << cells::tsv(faultText) << '\n';
        } else {
            const QString difference = differenceShown(intactReport, report);
            out << "| " << cells::markdown(input.name) << " | " << readings::lineVerdict(verdicts.plain)
                << " | " << readings::lineVerdict(verdicts.queried) << " | "
                << readings::positionVerdict(verdicts) << " | " << summary(intactReport) << " | "
                << summary(report) << " | " << verdict << " | "
                << (difference.isEmpty() ? QStringLiteral("-") : cells::markdown(difference)) << " | "
                << cells::markdown(faultText) << " |\n";
        }
        if (cannotWrite())
            return 1;
        if (!input.description.isEmpty())
            legend << cells::markdown(input.name) + QStringLiteral(": ") + input.description;
    }
    if (!tsv && !legend.isEmpty())
        out << '\n' << legend.join(QLatin1Char('\n')) << '\n';
    if (cannotWrite())
        return 1;
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    bool tsv = false;
    QString reports;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (options && arg == QLatin1String("--help")) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (options && arg == QLatin1String("--tsv")) {
            tsv = true;
        } else if (options && arg == QLatin1String("--reports")) {
            if (++i >= argc) {
                std::fprintf(stderr, "s19faults: --reports needs a directory\n%s", usage);
                return 2;
            }
            reports = QFile::decodeName(argv[i]);
        } else if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && arg.startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "s19faults: unknown option '%s'\n%s", qPrintable(arg), usage);
            return 2;
        } else {
            args << arg;
        }
    }
    if (args.isEmpty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        return judgeAll(args, tsv, reports);
    } catch (const std::bad_alloc &) {
        cleanUp();
        std::fputs("s19faults: out of memory\n", stderr);
        return 1;
    }
}
