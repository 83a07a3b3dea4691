// Tests of s19check's status line: with standard error on a pseudo-terminal
// and the report going elsewhere, what the terminal shows while the check
// runs and however it ends, and that the report is the same as without one.

#include "catalogue.h"
#include "checkcase.h"
#include "childprocess.h"
#include "progress.h"
#include "reportout.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class tst_Terminal : public CheckCase
{
    Q_OBJECT

private slots:
    void statusLine_data();
    void statusLine();
    void stops_data();
    void stops();
};

// How a check on a terminal ends: of itself, by a signal sent once the
// status line shows, or by its report's reader going away then.
enum class Ending { Whole, Signal, ReaderGone };
Q_DECLARE_METATYPE(Ending)

// What a check whose standard error is a terminal did.
struct TerminalRun
{
    QByteArray shown; // what the terminal got
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1; // the signal, for a crash
    QString error;
};

namespace {

// Runs the check in workDir (through command, as runCheck does) with
// standard error on a new pseudo-terminal of `columns` columns and TERM=term.
// Its report goes to report.txt there, or, when ending is ReaderGone, to a
// FIFO that the test reads until it closes it.
TerminalRun runOnTerminal(const QString &workDir, const QByteArray &term, int columns,
                          const QStringList &command, Ending ending, int signal)
{
    TerminalRun run;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    winsize window = {};
    window.ws_col = static_cast<unsigned short>(columns);
    window.ws_row = 24;
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0
        || ioctl(terminal, TIOCSWINSZ, &window) != 0) {
        run.error = QStringLiteral("no pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (terminal >= 0)
            close(terminal);
        return run;
    }
    QProcess check;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), QString::fromLatin1(term));
    // However fast the library reads: the second read of the file takes
    // longer than a redraw, so that the line shows, and the third holds the
    // check for a while, so that it still runs when a signal comes.
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(IOFAULT_LIB));
    env.insert(QStringLiteral("IOFAULT_READS"), QStringLiteral("2:p%1,3:p2000").arg(Progress::redrawMs + 50));
    check.setProcessEnvironment(env);
    check.setWorkingDirectory(workDir);
    int reader = -1;
    if (ending == Ending::ReaderGone) {
        const QByteArray fifo = QFile::encodeName(workDir + QStringLiteral("/report.fifo"));
        if (mkfifo(fifo.constData(), 0600) == 0)
            reader = open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        check.setStandardOutputFile(QFile::decodeName(fifo));
    } else {
        check.setStandardOutputFile(workDir + QStringLiteral("/report.txt"));
    }
    check.setStandardErrorFile(QString::fromLocal8Bit(ptsname(terminal)));
    if (command.isEmpty())
        check.start(QStringLiteral(S19CHECK_BIN), QStringList());
    else
        check.start(command.first(), command.mid(1) << QStringLiteral(S19CHECK_BIN));
    // Read the terminal and the report while the check runs, so that
    // neither fills up.
    QElapsedTimer timer;
    timer.start();
    bool shown = false;
    for (bool running = check.waitForStarted(); running;) {
        running = !check.waitForFinished(50) && timer.elapsed() < runTimeoutMs;
        char buffer[4096];
        for (const int fd : {terminal, reader}) {
            pollfd ready{fd, POLLIN, 0};
            while (fd >= 0 && poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                if (fd == terminal)
                    run.shown.append(buffer, int(got));
            }
        }
        if (running && !shown && run.shown.contains("s19check: ")) {
            shown = true;
            if (ending == Ending::Signal)
                signalRunning(check, signal); // when the check has ended, the case fails on its status
            if (ending == Ending::ReaderGone && reader >= 0) {
                close(reader);
                reader = -1;
            }
        }
    }
    close(terminal);
    if (reader >= 0)
        close(reader);
    run.finished = check.state() == QProcess::NotRunning;
    if (!run.finished) {
        run.error = QStringLiteral("the check did not finish");
        check.kill();
        check.waitForFinished();
    }
    run.exitStatus = check.exitStatus();
    run.exitCode = check.exitCode();
    return run;
}

} // namespace

// A row of statusLine: the terminal, how the check ends, and how it is
// started.
struct OnTerminal
{
    QByteArray term = "xterm";
    int columns = 80;
    Ending ending = Ending::Whole;
    int signal = 0; // sent once the line shows, for Ending::Signal
    QStringList command; // what the check is started through; empty: the check itself
    int exitCode = 0; // the signal, for a check that a signal ends
};
Q_DECLARE_METATYPE(OnTerminal)

void tst_Terminal::statusLine_data()
{
    QTest::addColumn<OnTerminal>("row");
    const auto add = [](const char *name, const OnTerminal &row) { QTest::newRow(name) << row; };

    OnTerminal dumb;
    dumb.term = "dumb";
    OnTerminal narrow;
    narrow.columns = 20;
    OnTerminal dumbNarrow = dumb;
    dumbNarrow.columns = 20;
    add("terminal", {});
    add("dumb terminal", dumb);
    add("20 columns", narrow);
    add("dumb, 20 columns", dumbNarrow);
    // The signals that end a check clear the line first, then end it as
    // they would have (the shell shows 128 and the signal's number): those
    // of the terminal, of kill and timers, and of the resource limits.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ}) {
        OnTerminal signalled;
        signalled.ending = Ending::Signal;
        signalled.signal = signal;
        signalled.exitCode = signal;
        QTest::addRow("signal %d", signal) << signalled;
    }
    OnTerminal readerGone;
    readerGone.ending = Ending::ReaderGone;
    readerGone.exitCode = SIGPIPE;
    add("reader gone", readerGone);
    // Where SIGPIPE is ignored, the failed write ends the check with status 1
    // and its message, after the line is cleared.
    OnTerminal pipeIgnored = readerGone;
    pipeIgnored.command = shell("trap '' PIPE; exec \"$0\"");
    pipeIgnored.exitCode = 1;
    add("reader gone, SIGPIPE ignored", pipeIgnored);
    // An ignored signal stays ignored, as nohup asks.
    OnTerminal intIgnored;
    intIgnored.ending = Ending::Signal;
    intIgnored.signal = SIGINT;
    intIgnored.command = shell("trap '' INT; exec \"$0\"");
    add("SIGINT ignored", intIgnored);
}

// With standard error on a terminal and the report going elsewhere, a status
// line shows how far the check has got. It fits the terminal, erases itself
// on one that cannot erase to the line's end, and is cleared whatever ends
// the check; the report is byte for byte the one of a run without a terminal.
void tst_Terminal::statusLine()
{
    QFETCH(OnTerminal, row);
    const QByteArray &term = row.term;
    const int columns = row.columns;
    const Ending ending = row.ending;
    const QStringList &command = row.command;
    const int exitCode = row.exitCode;
    QVERIFY(put(srec800()));
    const TerminalRun run = runOnTerminal(dir(), term, columns, command, ending, row.signal);
    QVERIFY2(run.finished, qPrintable(run.error));
    const bool crashed = exitCode == SIGPIPE || (ending == Ending::Signal && command.isEmpty());
    QCOMPARE(run.exitStatus, crashed ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);

    // Every drawing of the line, and what erases it.
    const bool erases = term != "dumb";
    QVERIFY2(run.shown.startsWith(erases ? "\r\033[Ks19check: " : "\rs19check: "),
             run.shown.left(300).constData());
    QCOMPARE(run.shown.contains('\033'), erases);
    QByteArray drawn = run.shown;
    drawn.replace("\033[K", "");
    for (const QByteArray &piece : drawn.split('\r')) {
        QVERIFY2(piece.size() < columns, piece.constData());
        if (!piece.trimmed().isEmpty() && !piece.startsWith("s19check: cannot"))
            QVERIFY2(piece.startsWith("s19check: ") && !piece.contains('-'), piece.constData());
    }
    const QByteArray cleared = erases ? QByteArray("\r\033[K") : QByteArray("\r");
    if (ending == Ending::ReaderGone && exitCode == 1)
        QVERIFY2(run.shown.endsWith(cleared + "s19check: cannot write the report: Broken pipe\r\n"),
                 run.shown.right(200).constData());
    else
        QVERIFY2(run.shown.endsWith(cleared), run.shown.right(200).constData());
    if (!erases) // the last line blanked out
        QVERIFY2(QRegularExpression(QStringLiteral("\r {10,}\r$"))
                     .match(QString::fromLatin1(run.shown))
                     .hasMatch(),
                 run.shown.right(200).constData());

    if (exitCode == 0) {
        const QByteArray reported = readFile(pathOf(QStringLiteral("report.txt")));
        COMPARE_REPORTS(reported, expectedReport(linesOf(srec800())));
        const Run plain = check();
        QVERIFY2(plain.finished, qPrintable(plain.error));
        COMPARE_REPORTS(plain.out, reported);
        QCOMPARE(plain.err, QByteArray()); // no terminal, no status line
    }
}

// Where the report of a stopped check goes.
enum class Output {
    File,
    Pipe,
    Terminal, // standard output on a pseudo-terminal
    FileAndStatusLine, // to a file, the status line on a terminal
    FullPipe, // a pipe that nobody reads, whose writer is blocked
};
Q_DECLARE_METATYPE(Output)

// A row of stops: where the report goes, and what stops the check.
struct Stop
{
    Output output = Output::File;
    int signal = 0; // sent while the check is held; 0: its reader goes away then
    QStringList command; // what the check is started through; empty: the check itself
    int exitCode = 0; // the signal, for a check that a signal ends
    bool crashed = true;
    QByteArray err; // its standard error, for a check that ends with a message
};
Q_DECLARE_METATYPE(Stop)

namespace {

// The bytes a pseudo-terminal's master holds now, its output's CRLFs made LFs.
void readTerminal(int fd, QByteArray *into)
{
    char buffer[4096];
    pollfd ready{fd, POLLIN, 0};
    while (fd >= 0 && poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        into->append(buffer, int(got));
    }
}

QByteArray withoutTerminalCRs(QByteArray shown)
{
    return shown.replace("\r\n", "\n");
}

} // namespace

void tst_Terminal::stops_data()
{
    QTest::addColumn<Stop>("row");
    const struct
    {
        Output output;
        const char *name;
    } outputs[] = {{Output::File, "file"},
                   {Output::Pipe, "pipe"},
                   {Output::Terminal, "terminal"},
                   {Output::FileAndStatusLine, "file, status line"}};
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const auto &output : outputs) {
            Stop row;
            row.output = output.output;
            row.signal = signal;
            row.exitCode = signal;
            QTest::addRow("%s, %s", strsignal(signal), output.name) << row;
        }
    }
    // The reader of the pipe goes away: SIGPIPE ends the check at its next
    // write, or, ignored, the write's failure does, with status 1.
    Stop gone;
    gone.output = Output::Pipe;
    gone.exitCode = SIGPIPE;
    QTest::newRow("reader gone, pipe") << gone;
    Stop goneIgnored = gone;
    goneIgnored.command = shell("trap '' PIPE; exec \"$0\"");
    goneIgnored.exitCode = 1;
    goneIgnored.crashed = false;
    goneIgnored.err = "s19check: cannot write the report: Broken pipe\n";
    QTest::newRow("reader gone, pipe, SIGPIPE ignored") << goneIgnored;
    // A reader that takes nothing does not hold the check from its end.
    Stop full;
    full.output = Output::FullPipe;
    full.signal = SIGTERM;
    full.exitCode = SIGTERM;
    QTest::newRow("Terminated, pipe that nobody reads") << full;
}

// Whatever stops a check, the report holds every message it made before, and
// its status says what stopped it: a signal (as from kill, a terminal or a
// user's timeout), sent while the check waits on a read of its file, with
// the report in a file, a pipe or on a terminal, where every line shows as
// soon as the next message starts; the report's reader gone; a reader that
// takes nothing, which does not keep the check from ending by the signal.
void tst_Terminal::stops()
{
    QFETCH(Stop, row);
    const bool fullPipe = row.output == Output::FullPipe;
    const QByteArray file = srec800();
    QVERIFY(put(file));
    const QByteArrayList lines = linesOf(file);

    // The check is held at the read that first reaches the third chunk of
    // the file, found in a run without faults: the lines before it are read.
    qint64 held = 0;
    int linesBefore = 0;
    if (!fullPipe) {
        const Run clean = check({{}, true, {}, {}, {}, runTimeoutMs});
        QVERIFY2(clean.finished, qPrintable(clean.error));
        int seeks = 0;
        for (const LoggedCall &call : clean.calls) {
            seeks += call.kind == "seek" ? 1 : 0;
            if (call.kind == "read" && call.offset == 2 * streamChunk) {
                held = call.number;
                const bool patched = catalogue::runningLibrary() == catalogue::Library::Patched;
                linesBefore = patched ? linesEndedBy(file, call.offset) : seeks;
                break;
            }
        }
        QVERIFY2(held > 0, "no read at the third chunk in a run without faults");
    }
    const QByteArray expected = echoesUpTo(lines, linesBefore);

    const QString log = pathOf(QStringLiteral("stopped.log"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(IOFAULT_LIB));
    env.insert(QStringLiteral("IOFAULT_LOG"), log);
    // Held long enough for any signal; a reader that goes away lets it go on
    // soon after.
    if (!fullPipe)
        env.insert(QStringLiteral("IOFAULT_READS"),
                   QStringLiteral("%1:p%2").arg(held).arg(row.signal != 0 ? runTimeoutMs : 500));
    QProcess check;
    check.setProcessEnvironment(env);
    check.setWorkingDirectory(dir());

    int terminal = -1;
    const auto closeTerminal = qScopeGuard([&terminal] {
        if (terminal >= 0)
            close(terminal);
    });
    int reader = -1;
    const auto closeReader = qScopeGuard([&reader] {
        if (reader >= 0)
            close(reader);
    });
    if (row.output == Output::Terminal || row.output == Output::FileAndStatusLine) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY2(terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0, "no pseudo-terminal");
    }
    if (row.output == Output::FullPipe || (row.output == Output::Pipe && row.signal == 0)) {
        const QByteArray fifo = QFile::encodeName(pathOf(QStringLiteral("report.fifo")));
        QVERIFY(mkfifo(fifo.constData(), 0600) == 0);
        reader = open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        // The smallest pipe, a page: what the check holds when it fills
        // cannot all go in.
        QVERIFY(!fullPipe || fcntl(reader, F_SETPIPE_SZ, 4096) > 0);
        check.setStandardOutputFile(QFile::decodeName(fifo));
    } else if (row.output == Output::Terminal) {
        check.setStandardOutputFile(QString::fromLocal8Bit(ptsname(terminal)));
    } else if (row.output != Output::Pipe) {
        check.setStandardOutputFile(pathOf(QStringLiteral("report.txt")));
    }
    if (row.output == Output::FileAndStatusLine)
        check.setStandardErrorFile(QString::fromLocal8Bit(ptsname(terminal)));
    if (row.command.isEmpty())
        check.start(QStringLiteral(S19CHECK_BIN), QStringList());
    else
        check.start(row.command.first(), row.command.mid(1) << QStringLiteral(S19CHECK_BIN));
    QVERIFY(check.waitForStarted());

    // Until the check is held: at the read, or on a full pipe.
    QByteArray shown;
    QElapsedTimer timer;
    timer.start();
    // A full pipe: what it holds waits in it, and no more has come for a
    // while.
    const int pipeSize = fullPipe ? fcntl(reader, F_GETPIPE_SZ) : 0;
    int queuedBefore = -1;
    QElapsedTimer still;
    still.start();
    const auto isHeld = [&] {
        if (fullPipe) {
            int queued = 0;
            if (ioctl(reader, FIONREAD, &queued) != 0 || queued != queuedBefore) {
                queuedBefore = queued;
                still.restart();
            }
            return queued >= pipeSize && still.elapsed() > 500;
        }
        return readFile(log).contains("pause " + QByteArray::number(held) + ' ');
    };
    while (!isHeld() && check.state() == QProcess::Running && timer.elapsed() < runTimeoutMs) {
        check.waitForReadyRead(20);
        readTerminal(terminal, &shown);
    }
    QVERIFY2(isHeld(), "the check was never held");
    if (row.output == Output::Terminal) {
        // Every line so far is on the terminal already: all but the last
        // message's text, which shows when the next message starts its line.
        const QByteArray shownLines = expected.left(expected.lastIndexOf('\n') + 1);
        QTRY_COMPARE_WITH_TIMEOUT((readTerminal(terminal, &shown), withoutTerminalCRs(shown)), shownLines,
                                  5000);
    }
    if (row.signal != 0) {
        QVERIFY(signalRunning(check, row.signal));
    } else {
        close(reader);
        reader = -1;
    }
    // A check that its reader holds up ends once it has waited for it a while.
    QElapsedTimer stopping;
    stopping.start();
    const qint64 stopMs = fullPipe ? reportout::readerWaitMs + quickTimeoutMs / 4 : runTimeoutMs;
    while (check.state() != QProcess::NotRunning && stopping.elapsed() < stopMs) {
        check.waitForFinished(20);
        readTerminal(terminal, &shown);
    }
    QVERIFY2(check.state() == QProcess::NotRunning, "the check did not end");
    readTerminal(terminal, &shown);
    QCOMPARE(check.exitStatus(), row.crashed ? QProcess::CrashExit : QProcess::NormalExit);
    QCOMPARE(check.exitCode(), row.exitCode);
    if (row.output != Output::FileAndStatusLine)
        QCOMPARE(check.readAllStandardError(), row.err);

    QByteArray reported;
    switch (row.output) {
    case Output::File:
    case Output::FileAndStatusLine:
        reported = readFile(pathOf(QStringLiteral("report.txt")));
        break;
    case Output::Pipe:
        reported = check.readAllStandardOutput();
        break;
    case Output::Terminal:
        reported = withoutTerminalCRs(shown);
        break;
    case Output::FullPipe: {
        char buffer[65536];
        for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
            reported.append(buffer, int(got));
        // As much as the pipe took: a part of the report, as it was made.
        const QByteArray whole = expectedReport(lines);
        QVERIFY2(reported.size() >= pipeSize && whole.startsWith(reported),
                 qPrintable(QStringLiteral("%1 bytes").arg(reported.size())));
        return;
    }
    }
    if (row.signal != 0)
        COMPARE_REPORTS(reported, expected);
    else
        QCOMPARE(reported, QByteArray()); // nobody to take it
}

QTEST_GUILESS_MAIN(tst_Terminal)
#include "tst_terminal.moc"
