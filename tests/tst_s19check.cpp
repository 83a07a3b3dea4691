// Tests of s19check: every case starts the built program as its own process in
// a fresh working directory holding that case's test.s19 (or none), and
// compares the whole of standard output, byte for byte, and the exit status.

#include "checkio.h"
#include "intactreport.h"
#include "progress.h"
#include "report.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

using intact::echo;
using intact::reportOf;

namespace {

constexpr int runTimeoutMs = 120000;
constexpr int quickTimeoutMs = 20000; // for runs that must end at once
constexpr qint64 streamChunk = 16384; // what QTextStream reads from its device at once
constexpr int failedStatus = 255; // main returns -1: the open or a read failed

// The report's messages.
const QByteArray created = report::created;
const QByteArray readOK = report::readOK;
const QByteArray invalidLine = report::invalidLine;
const QByteArray invalidPos = report::invalidPos;
const QByteArray readFailed = report::readFailed;
const QByteArray openFailed = report::openFailed;

// Records as objcopy writes them: the S0 header, S3 data records, the S7 end.
const QByteArray header = "S00A00006F75742E73313992";
const QByteArray data0 = "S315000000000DB45B02A950F79E45EC933AE1882FD6D2";
const QByteArray data1 = "S315000000107D24CB7219C0670EB55C03AA51F89F46C2";
const QByteArray data2 = "S31500000020ED943BE28930D77E25CC731AC1680FB6B2";
const QByteArray end = "S70500000000FA";

// One call in an iofault log: "seek", "tell", "read" or "flush", its number
// and the offset it asked for or started at.
struct LoggedCall
{
    QByteArray kind;
    qint64 number = 0;
    qint64 offset = 0;
};

struct Run
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool finished = false;
    QString error; // why it did not finish, for the failure message
    QList<LoggedCall> calls; // what the iofault library logged, when it was preloaded
};

// Runs the check in workDir, through command when given: a program and its
// arguments, to which the check's path is added as the last argument.
Run runCheck(const QString &workDir,
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
             const QStringList &command = {}, int timeoutMs = runTimeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    if (command.isEmpty())
        process.start(QStringLiteral(S19CHECK_BIN), QStringList());
    else
        process.start(command.first(), command.mid(1) << QStringLiteral(S19CHECK_BIN));
    Run run;
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        run.error = QStringLiteral("%1 did not finish: %2").arg(process.program(), process.errorString());
        process.kill();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitCode();
    return run;
}

// Where two reports first differ, message by message: the index of that
// message and both texts, or nothing when they are the same. A failing case
// then shows the one message that broke, not two long prefixes that agree.
QString reportDifference(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return {};
    const int index = intact::firstDifferentMessage(actual, expected);
    const auto messageOf = [index](const QByteArray &report) {
        const QByteArrayList messages = intact::messagesOf(report);
        return QString::fromUtf8(index < messages.size() ? messages.at(index) : QByteArray("(no message)"));
    };
    if (index >= 0)
        return QStringLiteral("message %1 of the report differs:\n   Actual:   %2\n   Expected: %3")
            .arg(index)
            .arg(messageOf(actual), messageOf(expected));
    return QStringLiteral("the reports differ outside their messages: %1 and %2 bytes")
        .arg(actual.size())
        .arg(expected.size());
}

// QCOMPARE for reports: names the first message that differs.
#define COMPARE_REPORTS(actual, expected)                                                                    \
    do {                                                                                                     \
        const QString difference = reportDifference((actual), (expected));                                   \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                              \
    } while (false)

// A shell command for runCheck, which gets the check's path as $0.
QStringList shell(const char *script)
{
    return {QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(script)};
}

// How a case runs the check.
struct Options
{
    QStringList command; // what it is started through, as runCheck takes it
    bool preload = false; // the iofault library, which logs the calls into Run::calls
    QByteArray seeks; // and makes these faults, in its syntax
    QByteArray reads;
    QByteArray flushes;
    int timeoutMs = runTimeoutMs;
};

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The calls in an iofault log, in the order they were made.
QList<LoggedCall> loggedCalls(const QString &log)
{
    QList<LoggedCall> calls;
    for (const QByteArray &line : readFile(log).split('\n')) {
        const QByteArrayList fields = line.split(' ');
        if (fields.size() == 5)
            calls.append({fields.at(0), fields.at(1).toLongLong(), fields.at(2).toLongLong()});
    }
    return calls;
}

// How many seeks of test.s19 the calls hold: one for each position query.
int seeksIn(const QList<LoggedCall> &calls)
{
    return int(std::count_if(calls.begin(), calls.end(),
                             [](const LoggedCall &call) { return call.kind == "seek"; }));
}

struct ChosenRead
{
    qint64 number = 0; // 0: none found
    int seeksBefore = 0;
};

// In the calls of a run without faults: the first read at offset that comes
// after seek number afterSeek (0: from the start), or the last read of all
// when offset is -1. Each query seeks once, so the seeks before a line's read
// count the line's index, and the query after line N - 1 is seek N.
ChosenRead chooseRead(const QList<LoggedCall> &calls, qint64 offset, int afterSeek = 0)
{
    ChosenRead chosen;
    ChosenRead last;
    for (const LoggedCall &call : calls) {
        if (call.kind == "seek") {
            ++chosen.seeksBefore;
        } else if (call.kind == "read") {
            last = {call.number, chosen.seeksBefore};
            if (chosen.seeksBefore >= afterSeek && call.offset == offset) {
                chosen.number = call.number;
                return chosen;
            }
        }
    }
    return offset < 0 ? last : ChosenRead{};
}

// Standard error without Qt's own warnings, such as the "QFile::at: Cannot
// set file position 0" of a seek that fails.
QByteArray withoutQtWarnings(const QByteArray &err)
{
    QByteArray rest;
    for (const QByteArray &line : err.split('\n')) {
        if (!line.isEmpty()
            && !QRegularExpression(QStringLiteral("^Q[A-Za-z]+::")).match(QString::fromUtf8(line)).hasMatch())
            rest += line + '\n';
    }
    return rest;
}

// For a read to fault: the last read of a run, or none.
constexpr qint64 lastRead = -1;
constexpr qint64 noRead = -2;

// How many of the file's lines end, line feed included, at or before offset.
int linesEndedBy(const QByteArray &file, qint64 offset)
{
    int count = 0;
    for (auto at = file.indexOf('\n'); at >= 0 && at < offset; at = file.indexOf('\n', at + 1))
        ++count;
    return count;
}

// A file of these lines, each followed by lineEnd.
QByteArray fileOf(const QByteArrayList &lines, const QByteArray &lineEnd = "\n")
{
    QByteArray file;
    for (const QByteArray &line : lines)
        file += line + lineEnd;
    return file;
}

// The report of a file whose lines all pass, but for the one at badIndex
// (none when -1), which comes back without its first `cut` characters, with
// a failed position query after each echo in failedEchoes.
QByteArray expectedReport(const QByteArrayList &lines, int badIndex = -1, const QList<int> &failedEchoes = {},
                          int cut = 0)
{
    QByteArrayList messages{created};
    for (int i = 0; i + 1 < lines.size(); ++i) {
        messages << echo(i, i == badIndex ? lines.at(i).mid(cut) : lines.at(i));
        if (failedEchoes.contains(i))
            messages << invalidPos;
        if (i == badIndex)
            return reportOf(messages << invalidLine);
    }
    return reportOf(messages << readOK);
}

// How a report begins: the stream message and the echoes of lines 0 to n - 1.
QByteArray echoesUpTo(const QByteArrayList &lines, int n)
{
    QByteArrayList messages{created};
    for (int i = 0; i < n; ++i)
        messages << echo(i, lines.at(i));
    return reportOf(messages);
}

QByteArrayList linesOf(QByteArray content)
{
    content.replace("\r\n", "\n");
    if (content.endsWith('\n'))
        content.chop(1);
    return content.split('\n');
}

// Deterministic, well-mixed image bytes (an xorshift sequence) for objcopy.
QByteArray imageBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (char &byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state >> 24);
    }
    return bytes;
}

// Runs one of the project's scripts with these arguments; returns why it
// failed, or nothing when it succeeded.
QString runScript(const char *script, const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("sh"),
                  QStringList{QStringLiteral(SOURCE_DIR "/scripts/") + QLatin1String(script)} + args);
    if (!process.waitForFinished(runTimeoutMs))
        return QStringLiteral("%1 did not finish: %2").arg(QLatin1String(script), process.errorString());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2")
            .arg(QLatin1String(script), QString::fromLocal8Bit(process.readAllStandardError()));
    return {};
}

// A real S-record file as scripts/make-sample.sh makes it with objcopy: the
// S0 header, dataLines S315 records and the S7 end record, with CRLF line
// ends. Empty when it could not be made.
QByteArray objcopySrec(int dataLines)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !runScript("make-sample.sh", {dir.path(), QString::number(dataLines)}).isEmpty())
        return {};
    return readFile(dir.filePath(QStringLiteral("test.s19")));
}

} // namespace

class tst_S19Check : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openFailure_data();
    void openFailure();
    void commandLine_data();
    void commandLine();
    void report_data();
    void report();
    void objcopyFiles_data();
    void objcopyFiles();
    void injectedFaults_data();
    void injectedFaults();
    void oneSeekPerQuery_data();
    void oneSeekPerQuery();
    void writeFailure_data();
    void writeFailure();
    void longLines_data();
    void longLines();
    void sizeLies();
    void openRace();
    void anyBytes_data();
    void anyBytes();
    void bundledSample();
    void contentFaults_data();
    void contentFaults();
    void statusLine_data();
    void statusLine();
    void faultsTool();
    void faultsToolRefuses_data();
    void faultsToolRefuses();
    void faultsToolCleansUp_data();
    void faultsToolCleansUp();

private:
    // The case's working directory, made afresh for every test function and
    // every row of its table, and what is in it.
    QString pathOf(const QString &name = QStringLiteral("test.s19")) const { return m_dir->filePath(name); }
    bool put(const QByteArray &content, const QString &name = QStringLiteral("test.s19")) const
    {
        return writeFile(pathOf(name), content);
    }
    // Runs the check there, as options say.
    Run check(const Options &options = {});

    // 800 records: the objcopy file that crosses the 16 KiB chunks, made on
    // first use, which may be a data function listing its rows.
    const QByteArray &srec800()
    {
        if (m_srec800.isEmpty())
            m_srec800 = objcopySrec(800);
        return m_srec800;
    }
    QByteArray m_srec800;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_runs = 0; // of this case, each with a fault log of its own
};

// What every test needs, checked once: the program, the tools that make the
// S-record files, and the heavy fixture, made once for the run.
void tst_S19Check::initTestCase()
{
    QVERIFY2(QFileInfo(QStringLiteral(S19CHECK_BIN)).isExecutable(), S19CHECK_BIN " is not built");
    QVERIFY2(QFileInfo(QStringLiteral(IOFAULT_LIB)).isFile(), IOFAULT_LIB " is not built");
    for (const char *tool : {"objcopy", "perl"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
    QVERIFY(srec800().size() > 2 * streamChunk);
}

void tst_S19Check::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_runs = 0;
}

void tst_S19Check::cleanup()
{
    m_dir.reset();
}

Run tst_S19Check::check(const Options &options)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString log = pathOf(QStringLiteral("calls-%1.log").arg(++m_runs));
    if (options.preload) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(IOFAULT_LIB));
        env.insert(QStringLiteral("IOFAULT_SEEKS"), QString::fromLatin1(options.seeks));
        env.insert(QStringLiteral("IOFAULT_READS"), QString::fromLatin1(options.reads));
        env.insert(QStringLiteral("IOFAULT_FLUSHES"), QString::fromLatin1(options.flushes));
        env.insert(QStringLiteral("IOFAULT_LOG"), log);
    }
    Run run = runCheck(m_dir->path(), env, options.command, options.timeoutMs);
    if (options.preload)
        run.calls = loggedCalls(log);
    return run;
}

enum class Setup { NoFile, Directory, DanglingLink, Unreadable, Fifo, FifoWithWriter, LinkToZero };
Q_DECLARE_METATYPE(Setup)

void tst_S19Check::openFailure_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("reason"); // on standard error, after "cannot open test.s19: "
    const QByteArray notRegular = "not a regular file, which the position query needs";
    QTest::newRow("no file") << Setup::NoFile << QByteArray("No such file or directory");
    QTest::newRow("directory") << Setup::Directory << QByteArray("Is a directory");
    QTest::newRow("dangling link") << Setup::DanglingLink << QByteArray("No such file or directory");
    QTest::newRow("unreadable") << Setup::Unreadable << QByteArray("Permission denied");
    // Only a regular file can be repositioned: anything else is refused
    // without opening it, which would block on a FIFO with no writer.
    QTest::newRow("FIFO") << Setup::Fifo << notRegular;
    QTest::newRow("FIFO with a writer") << Setup::FifoWithWriter << notRegular;
    QTest::newRow("link to /dev/zero") << Setup::LinkToZero << notRegular;
}

// Whatever the open fails on, the check ends at once with the same report,
// and standard error says why.
void tst_S19Check::openFailure()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, reason);
    const QString path = pathOf();
    QProcess writer;
    switch (setup) {
    case Setup::NoFile:
        break;
    case Setup::Directory:
        QVERIFY(QDir().mkdir(path));
        break;
    case Setup::DanglingLink:
        QVERIFY(QFile::link(pathOf(QStringLiteral("missing.s19")), path));
        break;
    case Setup::Unreadable: {
        QVERIFY(put(fileOf({header, data0, end})));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("this user reads files whatever their permissions (root)");
        break;
    }
    case Setup::Fifo:
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Setup::FifoWithWriter: {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QString source = pathOf(QStringLiteral("source.s19"));
        QVERIFY(put(fileOf({header, data0, data1, end}), QStringLiteral("source.s19")));
        writer.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QStringLiteral("exec cat \"$0\" > \"$1\""), source, path});
        QVERIFY(writer.waitForStarted());
        break;
    }
    case Setup::LinkToZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    }

    // A regression that reads an endless device runs into this memory limit
    // and a hang into the timeout, instead of taking the machine or the run.
    const Run run = check({shell("ulimit -v 4000000 && exec \"$0\""), false, {}, {}, {}, quickTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    COMPARE_REPORTS(run.out, reportOf({openFailed}));
    QCOMPARE(run.err, "s19check: cannot open test.s19: " + reason + '\n');
    QCOMPARE(run.exitCode, failedStatus);
    if (writer.state() != QProcess::NotRunning) {
        writer.kill();
        writer.waitForFinished();
    }
}

void tst_S19Check::commandLine_data()
{
    QTest::addColumn<QByteArray>("arguments"); // after the check's path, in sh's words
    QTest::addColumn<QByteArray>("out"); // standard output; "good" for the report on good.s19
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");
    const QByteArray usage = "usage: s19check [FILE]\n";
    const QByteArray version = "s19check " S19CHECK_VERSION " (Qt " + QByteArray(qVersion()) + ")\n";
    const QByteArray tryHelp = "; try s19check --help\n";
    QTest::newRow("a file named") << QByteArray("good.s19") << QByteArray("good") << QByteArray() << 0;
    QTest::newRow("a file named after --")
        << QByteArray("-- -good.s19") << QByteArray("good") << QByteArray() << 0;
    QTest::newRow("a missing file named")
        << QByteArray("missing.s19") << reportOf({openFailed})
        << QByteArray("s19check: cannot open missing.s19: No such file or directory\n") << failedStatus;
    QTest::newRow("-h") << QByteArray("-h") << usage << QByteArray() << 0;
    QTest::newRow("--help after a file") << QByteArray("good.s19 --help") << usage << QByteArray() << 0;
    QTest::newRow("--version") << QByteArray("--version") << version << QByteArray() << 0;
    QTest::newRow("an unknown option") << QByteArray("--verbose good.s19") << QByteArray()
                                       << "s19check: unknown option '--verbose'" + tryHelp << 2;
    QTest::newRow("two files") << QByteArray("good.s19 test.s19") << QByteArray()
                               << "s19check: one file at most, not also 'test.s19'" + tryHelp << 2;
}

// A file named on the command line is checked in place of test.s19, which
// here holds a line that fails; the options are answered without a check.
void tst_S19Check::commandLine()
{
    QFETCH(QByteArray, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    const QByteArrayList good{header, data0, data1, data2, end};
    QVERIFY(put(fileOf(good), QStringLiteral("good.s19")));
    QVERIFY(put(fileOf(good), QStringLiteral("-good.s19")));
    QVERIFY(put(fileOf({header, data0, "bad", data2, end})));

    const QByteArray script = "exec \"$0\" " + arguments;
    const Run run = check({shell(script.constData()), false, {}, {}, {}, quickTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    if (out == "good")
        COMPARE_REPORTS(run.out, expectedReport(good));
    else if (out.startsWith("usage:"))
        QVERIFY2(run.out.startsWith(out) && run.out.contains("--version"), run.out.constData());
    else
        QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, status);
}

void tst_S19Check::report_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray smallReport
        = reportOf({created, echo(0, header), echo(1, data0), echo(2, data1), readOK});

    QTest::newRow("small") << fileOf({header, data0, data1, end}) << smallReport;
    QTest::newRow("empty") << QByteArray() << reportOf({created, readOK});
    QTest::newRow("one line") << fileOf({header}) << reportOf({created, readOK});
    QTest::newRow("one line, no end") << header << reportOf({created, readOK});
    QTest::newRow("two lines") << fileOf({header, end}) << reportOf({created, echo(0, header), readOK});

    QTest::newRow("0 and 1 empty") << fileOf({"", "", data0, end})
                                   << reportOf({created, echo(0, ""), echo(1, ""), echo(2, data0), readOK});
    QTest::newRow("0 and 1 anything")
        << fileOf({"s315 hello", "S2", data0, end})
        << reportOf({created, echo(0, "s315 hello"), echo(1, "S2"), echo(2, data0), readOK});

    // From index 2 on, the first line that does not begin with "S315" stops
    // the reading: nothing after it is echoed.
    const QList<QPair<const char *, QByteArray>> failing{
        {"S2 record", "S21400000D0DB45B02A950F79E45EC933AE1882FD6D2"},
        {"S3 of 12 bytes", "S311000000000DB45B02A950F79E45EC933AE1"},
        {"empty", ""},
        {"short", "S31"},
        {"lower case", data0.toLower()},
        {"leading blank", ' ' + data0},
    };
    for (const auto &[name, bad] : failing) {
        QTest::addRow("bad at 2: %s", name)
            << fileOf({header, data0, bad, data1, data2, end})
            << reportOf({created, echo(0, header), echo(1, data0), echo(2, bad), invalidLine});
    }
    QTest::newRow("first of two bad")
        << fileOf({header, data0, "S9030000FC", "junk"})
        << reportOf({created, echo(0, header), echo(1, data0), echo(2, "S9030000FC"), invalidLine});
    QTest::newRow("bad at 3") << fileOf({header, data0, data1, "S31", data2, end})
                              << reportOf({created, echo(0, header), echo(1, data0), echo(2, data1),
                                           echo(3, "S31"), invalidLine});

    QTest::newRow("bad last line") << fileOf({header, data0, data1, "junk"}) << smallReport;
    QTest::newRow("bad last, no end") << fileOf({header, data0, data1, "junk"}).chopped(1) << smallReport;

    QTest::newRow("CRLF") << fileOf({header, data0, data1, end}, "\r\n") << smallReport;
    QTest::newRow("mixed ends") << header + "\r\n" + data0 + '\n' + data1 + "\r\n" + end + '\n'
                                << smallReport;
    QTest::newRow("no final LF") << fileOf({header, data0, data1, end}).chopped(1) << smallReport;
    QTest::newRow("no final CRLF") << fileOf({header, data0, data1, end}, "\r\n").chopped(2) << smallReport;

    const QByteArray longLine(200000, 'A');
    QTest::newRow("200,000 chars at 1")
        << fileOf({header, longLine, data0, end})
        << reportOf({created, echo(0, header), echo(1, longLine), echo(2, data0), readOK});
}

void tst_S19Check::report()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QVERIFY(put(file));

    const Run run = check();
    QVERIFY2(run.finished, qPrintable(run.error));
    COMPARE_REPORTS(run.out, expected);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
}

void tst_S19Check::objcopyFiles_data()
{
    QTest::addColumn<bool>("lfLineEnds");
    QTest::addColumn<int>("badIndex"); // -1: every record passes

    QTest::newRow("CRLF") << false << -1;
    QTest::newRow("LF") << true << -1;
    QTest::newRow("bad 750, past 32 KiB") << false << 750;
}

// Real objcopy output, long enough that reading and position queries cross the
// stream's 16 KiB chunks several times: every line must come back whole.
void tst_S19Check::objcopyFiles()
{
    QFETCH(bool, lfLineEnds);
    QFETCH(int, badIndex);
    QByteArray file = srec800();
    QByteArrayList lines = linesOf(file);
    QCOMPARE(lines.size(), 800 + 2);
    QVERIFY(lines.first().startsWith("S0"));
    QVERIFY(lines.last().startsWith("S7"));
    if (lfLineEnds)
        file.replace("\r\n", "\n");
    if (badIndex >= 0) {
        const qint64 at = file.indexOf(lines.at(badIndex));
        QVERIFY(at > 2 * streamChunk);
        file[int(at) + 3] = '4'; // "S315" becomes "S314"
        lines[badIndex][3] = '4';
    }
    QVERIFY(file.size() > 2 * streamChunk);
    QVERIFY(put(file));

    const Run run = check();
    QVERIFY2(run.finished, qPrintable(run.error));
    COMPARE_REPORTS(run.out, expectedReport(lines, badIndex));
    QCOMPARE(run.exitCode, 0);
}

// What an injected fault's row expects: the whole report, or, after the
// echoes of the lines read before the faulted read, the rest of it, or how
// the rest begins (the stream's doing after that, ending in either verdict).
enum class Expect { Whole, AfterEchoes, StartAfterEchoes };
Q_DECLARE_METATYPE(Expect)

void tst_S19Check::injectedFaults_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("seeks"); // IOFAULT_SEEKS; the query after line N - 1 is seek N
    // The read that is faulted: in a run without faults, the first read at
    // readAt that comes after seek afterSeek; lastRead: the last read of all;
    // noRead: none.
    QTest::addColumn<qint64>("readAt");
    QTest::addColumn<int>("afterSeek");
    QTest::addColumn<QByteArray>(
        "readFault"); // IOFAULT_READS after the number: "" fails it, "-" it and all after
    QTest::addColumn<QByteArray>("expected"); // the report, or what follows the echoes (see Expect)
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<QByteArray>("err"); // standard error but for Qt's own warnings
    QTest::addColumn<int>("status");

    // A position query returns -1 when the file cannot be repositioned.
    const QByteArray good = fileOf({header, data0, data1, data2, end});
    QTest::newRow("seek fails: the first") << good << QByteArray("1") << noRead << 0 << QByteArray()
                                           << reportOf({created, echo(0, header), invalidPos, echo(1, data0),
                                                        echo(2, data1), echo(3, data2), readOK})
                                           << Expect::Whole << QByteArray() << 0;
    QTest::newRow("seek fails: a data line's")
        << good << QByteArray("3") << noRead << 0 << QByteArray()
        << reportOf(
               {created, echo(0, header), echo(1, data0), echo(2, data1), invalidPos, echo(3, data2), readOK})
        << Expect::Whole << QByteArray() << 0;
    QTest::newRow("seek fails: every one")
        << good << QByteArray("1,2,3,4") << noRead << 0 << QByteArray()
        << reportOf({created, echo(0, header), invalidPos, echo(1, data0), invalidPos, echo(2, data1),
                     invalidPos, echo(3, data2), invalidPos, readOK})
        << Expect::Whole << QByteArray() << 0;
    QTest::newRow("seek fails: line still tested")
        << fileOf({header, data0, "S31", data1, end}) << QByteArray("3") << noRead << 0 << QByteArray()
        << reportOf({created, echo(0, header), echo(1, data0), echo(2, "S31"), invalidPos, invalidLine})
        << Expect::Whole << QByteArray() << 0;
    // Across several chunks, a failed query leaves the reading intact.
    QTest::newRow("seek fails: objcopy, 300 and 700")
        << srec800() << QByteArray("300,700") << noRead << 0 << QByteArray()
        << expectedReport(linesOf(srec800()), -1, {299, 699}) << Expect::Whole << QByteArray() << 0;

    // A line read that fails is no end of the file: the report stops with
    // "read FAILED" after the echoes of the lines read before, standard
    // error says why, and the check fails as an open does.
    const QByteArray cannotRead = "s19check: cannot read test.s19: Input/output error\n";
    const QByteArray failed = '\n' + readFailed;
    const QByteArray four = fileOf({header, data0, data1, end});
    QTest::newRow("read fails: the first") << four << QByteArray() << qint64(0) << 0 << QByteArray() << failed
                                           << Expect::AfterEchoes << cannotRead << failedStatus;
    QTest::newRow("read fails: a line's, past 32 KiB")
        << srec800() << QByteArray() << 2 * streamChunk << 0 << QByteArray() << failed << Expect::AfterEchoes
        << cannotRead << failedStatus;
    QTest::newRow("read fails: all from past 32 KiB")
        << srec800() << QByteArray() << 2 * streamChunk << 0 << QByteArray("-") << failed
        << Expect::AfterEchoes << cannotRead << failedStatus;
    // The read that would have found the end: its failure is no end.
    const QByteArray unended = four.chopped(1);
    QTest::newRow("read fails: the last, at the end")
        << unended << QByteArray() << lastRead << 0 << QByteArray() << failed << Expect::AfterEchoes
        << cannotRead << failedStatus;
    // A query that fails on a read is a failed query like any other; what the
    // stream then delivers is the library's doing, and the check's to judge.
    const int query = linesEndedBy(srec800(), streamChunk) + 1; // the one after the line that crosses 16 KiB
    QTest::newRow("read fails: a query's, past 16 KiB")
        << srec800() << QByteArray() << qint64(0) << query << QByteArray() << '\n' + invalidPos
        << Expect::StartAfterEchoes << QByteArray() << 0;

    // Faults that the report shows or cannot show.
    // A small file, read in one go; the query after line N - 1 is seek N.
    const QByteArray small = fileOf({header, data0, data1, data2, end});
    const QByteArrayList head{created, echo(0, header), echo(1, data0), echo(2, data1)};
    QTest::newRow("small: seek 1 late")
        << small << QByteArray("3+1") << noRead << 0 << QByteArray()
        << reportOf(QByteArrayList(head) << echo(3, data2.mid(1)) << invalidLine) << Expect::Whole
        << QByteArray() << 0;
    // Blind spot: lines 0 and 1 are not tested.
    QByteArray changedHeader = header;
    changedHeader[0] = 's';
    QTest::newRow("small: line 0 changed (unseen)")
        << small << QByteArray() << qint64(0) << 0 << QByteArray(":x0=115")
        << reportOf({created, echo(0, changedHeader), echo(1, data0), echo(2, data1), echo(3, data2), readOK})
        << Expect::Whole << QByteArray() << 0;

    // Past the second 16 KiB chunk of an objcopy file (CRLF).
    const QByteArray &srec = srec800();
    const QByteArrayList lines = linesOf(srec);
    QTest::newRow("seek 1 late") << srec << QByteArray("701+1") << noRead << 0 << QByteArray()
                                 << expectedReport(lines, 701, {}, 1) << Expect::Whole << QByteArray() << 0;
    // Blind spot: a record later, line 701 comes back as the next record and
    // line 702 comes back again; addresses are not examined.
    QByteArrayList shifted = lines;
    shifted[701] = lines.at(702);
    QTest::newRow("seek a record late (unseen)")
        << srec << QByteArray("701+48") << noRead << 0 << QByteArray() << expectedReport(shifted)
        << Expect::Whole << QByteArray() << 0;

    // The query before a line reads the chunk that holds it, and the line is
    // read from what that read brought: a fault there is what the line gets.
    const int faulty = 701;
    qint64 start = 0;
    for (int i = 0; i < faulty; ++i)
        start += lines.at(i).size() + 2;
    const int inLine = 10; // the byte of the line that is faulted
    const QByteArray inRead = QByteArray::number(start + inLine - 2 * streamChunk);
    QVERIFY2(start > 2 * streamChunk && start + inLine < 3 * streamChunk, "line 701 lies in the third chunk");
    const QByteArray &line = lines.at(faulty);
    const char other = line.at(inLine) == '0' ? '1' : '0';
    QByteArrayList changed = lines;
    changed[faulty][inLine] = other;
    const QByteArray before = echoesUpTo(lines, faulty);
    // Blind spot: a changed byte after a line's first four characters.
    QTest::newRow("byte changed (unseen)") << srec << QByteArray() << 2 * streamChunk << faulty
                                           << ":x" + inRead + '=' + QByteArray::number(int(other))
                                           << expectedReport(changed) << Expect::Whole << QByteArray() << 0;
    // A lost or extra byte also moves what the next query counts from: the
    // next line comes back one character early or late.
    QTest::newRow("byte dropped") << srec << QByteArray() << 2 * streamChunk << faulty << ":d" + inRead
                                  << before
            + reportOf({echo(faulty, QByteArray(line).remove(inLine, 1)), echo(faulty + 1, ""), invalidLine})
                                  << Expect::Whole << QByteArray() << 0;
    QTest::newRow("byte doubled") << srec << QByteArray() << 2 * streamChunk << faulty << ":u" + inRead
                                  << before
            + reportOf({echo(faulty, QByteArray(line).insert(inLine, line.at(inLine))),
                        echo(faulty + 1, lines.at(faulty + 1).mid(1)), invalidLine})
                                  << Expect::Whole << QByteArray() << 0;
}

// Faults of the file's reads and seeks, made by the iofault library on the
// unmodified program: what the report shows of a stream that misbehaves, and
// what it cannot show.
void tst_S19Check::injectedFaults()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, seeks);
    QFETCH(qint64, readAt);
    QFETCH(int, afterSeek);
    QFETCH(QByteArray, readFault);
    QFETCH(QByteArray, expected);
    QFETCH(Expect, expect);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    QVERIFY(put(file));

    QByteArray reads;
    int linesBefore = 0; // read before the faulted read, one query each
    if (readAt != noRead) {
        const Run clean = check({{}, true, {}, {}, {}, runTimeoutMs});
        QVERIFY2(clean.finished, qPrintable(clean.error));
        const ChosenRead chosen = chooseRead(clean.calls, readAt, afterSeek);
        QVERIFY2(chosen.number > 0, "no such read in a run without faults");
        reads = QByteArray::number(chosen.number) + readFault;
        linesBefore = chosen.seeksBefore;
    }
    const Run run = check({{}, true, seeks, reads, {}, runTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    const QByteArray whole
        = expect == Expect::Whole ? expected : echoesUpTo(linesOf(file), linesBefore) + expected;
    if (expect == Expect::StartAfterEchoes) {
        QCOMPARE(run.out.left(whole.size()), whole);
        QVERIFY(run.out.endsWith('\n' + readOK) || run.out.endsWith('\n' + invalidLine));
    } else {
        COMPARE_REPORTS(run.out, whole);
    }
    QCOMPARE(withoutQtWarnings(run.err), err);
    QCOMPARE(run.exitCode, status);
}

void tst_S19Check::oneSeekPerQuery_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("small") << fileOf({header, data0, data1, data2, end});
    QTest::newRow("objcopy, 800 records") << srec800();
}

// The seeks that the fault tables choose map onto queries, the query after
// line N - 1 being seek N, only while each query seeks the file once and
// nothing else does (the open only tells where the file is): this says so
// plainly if the library changes that.
void tst_S19Check::oneSeekPerQuery()
{
    QFETCH(QByteArray, file);
    QVERIFY(put(file));

    const Run run = check({{}, true, {}, {}, {}, runTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    QCOMPARE(seeksIn(run.calls), int(run.out.count("\n#")));
    COMPARE_REPORTS(run.out, expectedReport(linesOf(file)));
}

void tst_S19Check::writeFailure_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("lastFlush"); // only the last flush of standard output fails, leaving ferror clear
    QTest::addColumn<QByteArray>("reason");

    const QStringList full = shell("exec \"$0\" > /dev/full");
    QTest::newRow("full device") << full << true << false << QByteArray("No space left on device");
    QTest::newRow("full device, no file") << full << false << false << QByteArray("No space left on device");
    QTest::newRow("stdout closed") << shell("exec \"$0\" >&-") << true << false
                                   << QByteArray("Bad file descriptor");
    // The pipe's read end is closed before the check starts, so its first
    // write already fails.
    QTest::newRow("broken pipe")
        << QStringList{QStringLiteral("perl"), QStringLiteral("-e"),
                       QStringLiteral("pipe(R, W) or die; close R; $SIG{PIPE} = 'IGNORE';"
                                      " open(STDOUT, '>&', \\*W) or die; close W; exec @ARGV or die")}
        << true << false << QByteArray("Broken pipe");
    // A file that may grow to 512 bytes (1,024 in bash): the report fails
    // after a few echoes, as on a disk that fills up during the check.
    QTest::newRow("file size limit") << shell("trap '' XFSZ; ulimit -f 1 && exec \"$0\" > report.txt") << true
                                     << false << QByteArray("File too large");
    QTest::newRow("last flush") << QStringList() << true << true << QByteArray("Input/output error");
}

// A report that did not reach its reader is a failure of the run, whatever the
// check found: status 1 and one line on standard error. The check stops at
// the first write that fails: it reads no further than the report got.
void tst_S19Check::writeFailure()
{
    QFETCH(QStringList, command);
    QFETCH(bool, withFile);
    QFETCH(bool, lastFlush);
    QFETCH(QByteArray, reason);
    if (withFile)
        QVERIFY(put(srec800()));

    QByteArray flushes;
    if (lastFlush) {
        const Run clean = check({{}, true, {}, {}, {}, runTimeoutMs});
        QVERIFY2(clean.finished, qPrintable(clean.error));
        for (const LoggedCall &call : clean.calls)
            flushes = call.kind == "flush" ? QByteArray::number(call.number) : flushes;
        QVERIFY2(!flushes.isEmpty(), "no flush of standard output in a run without faults");
    }
    // The last flush comes after the whole check.
    const Run run = check({command, true, {}, {}, flushes, runTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    // Without a file, why the open failed comes first.
    const QByteArray openReason
        = withFile ? QByteArray() : "s19check: cannot open test.s19: No such file or directory\n";
    QCOMPARE(run.err, openReason + "s19check: cannot write the report: " + reason + '\n');
    QCOMPARE(run.exitCode, 1);
    if (withFile)
        QCOMPARE(readFile(pathOf()), srec800());
    if (withFile && !lastFlush) { // a report of 800 echoes, failed at the first few
        const int queries = seeksIn(run.calls);
        QVERIFY2(queries <= 25, qPrintable(QStringLiteral("%1 queries").arg(queries)));
    }
}

void tst_S19Check::longLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("sparseSize"); // the file made this long with NULs, sparse
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("err");

    const QByteArray longest(checkio::longestLine, 'A');
    const QByteArray tooLong = "s19check: line #%1 of test.s19 is longer than "
        + QByteArray::number(checkio::longestLine) + " characters, the longest the check reads\n";
    QTest::newRow("longest, no line end")
        << longest << qint64(0) << reportOf({created, readOK}) << QByteArray();
    QTest::newRow("one longer, no line end") << longest + 'A' << qint64(0) << reportOf({created, readFailed})
                                             << QByteArray(tooLong).replace("%1", "0");
    QTest::newRow("one longer at 1") << fileOf({header, longest + 'A', data0, end}) << qint64(0)
                                     << reportOf({created, echo(0, header), readFailed})
                                     << QByteArray(tooLong).replace("%1", "1");
    // Once crashed Qt 6 after 4.2 GB of memory, and Qt 5 already at 1 GiB.
    QTest::newRow("4 GiB of NULs") << QByteArray() << (qint64(4) << 30) << reportOf({created, readFailed})
                                   << QByteArray(tooLong).replace("%1", "0");
}

// A line longer than the check holds ends it as a failed read, in bounded
// time and memory; a line of the longest length reads as any other.
void tst_S19Check::longLines()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, sparseSize);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, err);
    QVERIFY(put(file));
    if (sparseSize > 0)
        QVERIFY(QFile::resize(pathOf(), sparseSize));

    const Run run = check({shell("ulimit -v 4000000 && exec \"$0\""), false, {}, {}, {}, quickTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    COMPARE_REPORTS(run.out, expected);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, err.isEmpty() ? 0 : failedStatus);
}

// A file that holds less than its size gives, as the files of /sys do
// (4,096 bytes said, a few held), never reaches the stream's end: the check
// fails at the first read that finds nothing, where the stream would give
// empty lines for ever.
void tst_S19Check::sizeLies()
{
    QString lying;
    QByteArray content;
    for (const char *candidate : {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible",
                                  "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        const QString path = QString::fromLatin1(candidate);
        content = readFile(path);
        if (QFileInfo(path).size() > content.size() && !content.isEmpty() && content.count('\n') == 1) {
            lying = path;
            break;
        }
    }
    if (lying.isEmpty())
        QSKIP("no file of one line in /sys whose size is more than it holds");
    QVERIFY(QFile::link(lying, pathOf()));

    const Run run = check({{}, false, {}, {}, {}, quickTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    COMPARE_REPORTS(run.out, reportOf({created, echo(0, content.trimmed()), readFailed}));
    QCOMPARE(run.err,
             QStringLiteral("s19check: test.s19 ended after %1 bytes, though its size is %2 bytes\n")
                 .arg(content.size())
                 .arg(QFileInfo(lying).size())
                 .toUtf8());
    QCOMPARE(run.exitCode, failedStatus);
}

// The file that is found regular is the file that is opened, and the open
// never waits: with test.s19 swapped between a link to a file and one to a
// FIFO without writer, every check ends at once, with the file's report or
// "open FAILED".
void tst_S19Check::openRace()
{
    QVERIFY(put(fileOf({header, data0, data1, end}), QStringLiteral("real.s19")));
    QCOMPARE(mkfifo(QFile::encodeName(pathOf(QStringLiteral("pipe.s19"))).constData(), 0600), 0);
    QProcess swapper;
    swapper.setWorkingDirectory(m_dir->path());
    swapper.start(QStringLiteral("perl"),
                  {QStringLiteral("-e"),
                   QStringLiteral("while (1) {"
                                  " symlink 'real.s19', 'a'; rename 'a', 'test.s19';"
                                  " symlink 'pipe.s19', 'b'; rename 'b', 'test.s19'; }")});
    QVERIFY(swapper.waitForStarted());
    const QByteArray good = reportOf({created, echo(0, header), echo(1, data0), echo(2, data1), readOK});
    int opened = 0;
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        const Run run = check({{}, false, {}, {}, {}, 5000});
        if (!run.finished) {
            swapper.kill();
            swapper.waitForFinished();
        }
        QVERIFY2(run.finished, qPrintable(QStringLiteral("run %1: %2").arg(i).arg(run.error)));
        QVERIFY2(run.out == good || run.out == reportOf({openFailed}), run.out.constData());
        ++(run.out == good ? opened : refused);
    }
    swapper.kill();
    swapper.waitForFinished();
    qInfo("%d opened, %d refused", opened, refused);
}

void tst_S19Check::anyBytes_data()
{
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("binary") << imageBytes(64 * 1024);
    QTest::newRow("NULs") << fileOf({header, QByteArray(100, '\0'), "S315" + QByteArray(42, '\0'), end});
    QTest::newRow("invalid UTF-8") << fileOf({header, "\xff\xfe\xc3", "S315\xc3\x28\xa0\xa1\xe2\x82", end});
    QTest::newRow("only LFs") << QByteArray(5000, '\n');
    QTest::newRow("one long line") << QByteArray(300000, 'S');
}

// Whatever a file that opens holds, the program finishes with a well-formed
// report and status 0, and leaves the file as it was.
void tst_S19Check::anyBytes()
{
    QFETCH(QByteArray, file);
    QVERIFY(put(file));
    const QDateTime modified = QFileInfo(pathOf()).lastModified();

    const Run run = check();
    QVERIFY2(run.finished, qPrintable(run.error));
    QCOMPARE(run.exitCode, 0);
    // An empty line, the stream message, the echoes in order, an end message.
    const QByteArrayList messages = run.out.split('\n');
    QVERIFY(messages.size() >= 3);
    QCOMPARE(messages.at(0), QByteArray());
    QCOMPARE(messages.at(1), created);
    for (int i = 2; i + 1 < messages.size(); ++i) {
        const QByteArray prefix = '#' + QByteArray::number(i - 2) + " '";
        QVERIFY2(messages.at(i).startsWith(prefix) && messages.at(i).endsWith('\''),
                 qPrintable(QStringLiteral("message %1 is no echo of line %2").arg(i).arg(i - 2)));
    }
    QVERIFY2(messages.last() == readOK || messages.last() == invalidLine,
             messages.last().left(200).constData());
    QCOMPARE(readFile(pathOf()), file);
    QCOMPARE(QFileInfo(pathOf()).lastModified(), modified);
}

// The bundled sample is what scripts/make-sample.sh makes, and passes.
void tst_S19Check::bundledSample()
{
    const QString error = runScript("make-sample.sh", {m_dir->path()});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray sample = readFile(QStringLiteral(SOURCE_DIR "/sample/test.s19"));
    QCOMPARE(readFile(pathOf()), sample);

    const Run run = runCheck(QStringLiteral(SOURCE_DIR "/sample"));
    QVERIFY2(run.finished, qPrintable(run.error));
    COMPARE_REPORTS(run.out, expectedReport(linesOf(sample)));
    QCOMPARE(run.exitCode, 0);
}

// What the fault catalogue (sample/faults/faults.txt) records for a sample on
// the Qt major that runs: s19faults --tsv's plain, queried, positions and
// verdict fields. Decided from the library that runs, not from the headers
// the tests were built with.
QByteArrayList catalogueFields(const QByteArray &entry)
{
    const QByteArrayList columns = entry.split('\t');
    const int major = QVersionNumber::fromString(QString::fromLatin1(qVersion())).majorVersion();
    const int column = major >= 6 ? 2 : 3;
    return columns.size() > column ? columns.at(column).split(' ') : QByteArrayList();
}

void tst_S19Check::contentFaults_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("known"); // what the catalogue says this Qt does to it; empty: nothing

    // The catalogue, as scripts/make-faults.sh makes it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString error = runScript("make-faults.sh", {dir.path()});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString samples = QStringLiteral(SOURCE_DIR "/sample/faults/");
    QCOMPARE(readFile(dir.filePath(QStringLiteral("faults.txt"))), readFile(samples + "faults.txt"));
    for (const QByteArray &entry : readFile(samples + "faults.txt").split('\n')) {
        const QByteArray name = entry.left(entry.indexOf('\t'));
        if (name.isEmpty())
            continue;
        const QByteArray sample = readFile(samples + QString::fromLatin1(name));
        QCOMPARE(readFile(dir.filePath(QString::fromLatin1(name))), sample);
        const QByteArrayList fields = catalogueFields(entry);
        QVERIFY2(fields.size() == 4, entry.constData());
        QTest::newRow(name.constData())
            << sample << (fields.at(3) == "intact" ? QByteArray() : entry.split('\t').value(1));
    }

    // No fault: a UTF-8 byte-order mark, which the stream reads past, and a CR
    // inside a record, which the text mode drops: "S3\r15" comes back "S315".
    QTest::newRow("UTF-8 BOM") << "\xEF\xBB\xBF" + fileOf({header, data0, data1, end}) << QByteArray();
    QTest::newRow("CR in a record") << fileOf({header, data0, "S3\r" + data1.mid(2), data2, end})
                                    << QByteArray();
    QTest::newRow("whole UTF-8 at an end") << fileOf({header, "x\xE2\x82\xAC", data0, end}) << QByteArray();
}

// Whatever a file holds, the report is the one that the independent
// reference implies. Where the catalogue says this Qt changes the report, the
// row is an expected failure, which turns into an unexpected pass the day Qt
// mends it.
void tst_S19Check::contentFaults()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, known);
    QVERIFY(put(file));

    const Run run = check();
    QVERIFY2(run.finished, qPrintable(run.error));
    QCOMPARE(run.exitCode, 0);
    if (!known.isEmpty()) {
        QEXPECT_FAIL(
            "",
            qPrintable(
                QStringLiteral("Qt %1: %2").arg(QString::fromLatin1(qVersion()), QString::fromUtf8(known))),
            Abort);
    }
    COMPARE_REPORTS(run.out, intact::intactReport(file));
}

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
                ::kill(pid_t(check.processId()), signal);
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

void tst_S19Check::statusLine_data()
{
    QTest::addColumn<QByteArray>("term");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("signal"); // sent once the line shows, for Ending::Signal
    QTest::addColumn<QStringList>("command"); // what the check is started through
    QTest::addColumn<int>("exitCode"); // the signal, for a check that a signal ends

    const QStringList direct = {}; // the check itself
    QTest::newRow("terminal") << QByteArray("xterm") << 80 << Ending::Whole << 0 << direct << 0;
    QTest::newRow("dumb terminal") << QByteArray("dumb") << 80 << Ending::Whole << 0 << direct << 0;
    QTest::newRow("20 columns") << QByteArray("xterm") << 20 << Ending::Whole << 0 << direct << 0;
    QTest::newRow("dumb, 20 columns") << QByteArray("dumb") << 20 << Ending::Whole << 0 << direct << 0;
    // The signals that end a check clear the line first, then end it as
    // they would have (the shell shows 128 and the signal's number): those
    // of the terminal, of kill and timers, and of the resource limits.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ})
        QTest::addRow("signal %d", signal)
            << QByteArray("xterm") << 80 << Ending::Signal << signal << direct << signal;
    QTest::newRow("reader gone") << QByteArray("xterm") << 80 << Ending::ReaderGone << 0 << direct << SIGPIPE;
    // Where SIGPIPE is ignored, the failed write ends the check with status 1
    // and its message, after the line is cleared.
    QTest::newRow("reader gone, SIGPIPE ignored")
        << QByteArray("xterm") << 80 << Ending::ReaderGone << 0 << shell("trap '' PIPE; exec \"$0\"") << 1;
    // An ignored signal stays ignored, as nohup asks.
    QTest::newRow("SIGINT ignored") << QByteArray("xterm") << 80 << Ending::Signal << int(SIGINT)
                                    << shell("trap '' INT; exec \"$0\"") << 0;
}

// With standard error on a terminal and the report going elsewhere, a status
// line shows how far the check has got. It fits the terminal, erases itself
// on one that cannot erase to the line's end, and is cleared whatever ends
// the check; the report is byte for byte the one of a run without a terminal.
void tst_S19Check::statusLine()
{
    QFETCH(QByteArray, term);
    QFETCH(int, columns);
    QFETCH(Ending, ending);
    QFETCH(int, signal);
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QVERIFY(put(srec800())); // about a second on Qt 6.4
    const TerminalRun run = runOnTerminal(m_dir->path(), term, columns, command, ending, signal);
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

// s19faults --tsv judges every file it can read, names the one it cannot,
// and gives for a catalogue sample what faults.txt records for this Qt.
void tst_S19Check::faultsTool()
{
    const QString samples = QStringLiteral(SOURCE_DIR "/sample/faults/");
    const QByteArray entry = readFile(samples + "faults.txt").split('\n').first();
    const QString sample = samples + QString::fromUtf8(entry.left(entry.indexOf('\t')));
    QProcess tool;
    tool.start(QStringLiteral(S19FAULTS_BIN),
               {QStringLiteral("--tsv"), sample, QStringLiteral("/nonexistent.s19"),
                QStringLiteral(SOURCE_DIR "/sample/test.s19")});
    QVERIFY(tool.waitForFinished(runTimeoutMs));
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY(tool.readAllStandardError().contains("cannot open /nonexistent.s19"));
    const QByteArrayList lines = tool.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), 4); // the header, two files, the empty rest
    QCOMPARE(lines.at(0), QByteArray("file\tplain\tqueried\tpositions\tverdict\tfaults"));
    QCOMPARE(lines.at(1).split('\t').mid(1, 4), catalogueFields(entry));
    QCOMPARE(lines.at(2), QByteArray(SOURCE_DIR "/sample/test.s19\tintact\tintact\ttrue\tintact\t-"));
}

void tst_S19Check::faultsToolRefuses_data()
{
    // After the tool's path, in sh's words; the case's directory is $PWD.
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // what standard error holds
    QTest::addColumn<QByteArray>("out"); // what standard output holds

    const QByteArray tsvHeader = "file\tplain\tqueried\tpositions\tverdict\tfaults\n";
    QTest::newRow("--help") << QByteArray("--help") << 0 << QByteArray() << QByteArray("usage: ");
    QTest::newRow("no file") << QByteArray() << 2 << QByteArray("usage: ") << QByteArray();
    QTest::newRow("an unknown option") << QByteArray("--no-such-option good.s19") << 2
                                       << QByteArray("unknown option '--no-such-option'") << QByteArray();
    QTest::newRow("-- before a file") << QByteArray("--tsv -- -good.s19") << 0 << QByteArray()
                                      << tsvHeader + "-good.s19\tintact\tintact\ttrue\tintact\t-\n";
    QTest::newRow("a name with a tab") << QByteArray("--tsv 'a\tb.s19'") << 0 << QByteArray()
                                       << tsvHeader + "a\\tb.s19\tintact\tintact\ttrue\tintact\t-\n";
    QTest::newRow("a name with a bar, in the table") << QByteArray("'a|b.s19' | grep -F 'a\\|b.s19'") << 0
                                                     << QByteArray() << QByteArray("| a\\|b.s19 | intact |");
    QTest::newRow("a FIFO, refused at once")
        << QByteArray("--tsv fifo.s19") << 1 << QByteArray("cannot open fifo.s19: not a regular file")
        << tsvHeader;
    QTest::newRow("a list that is a FIFO")
        << QByteArray("fifolist") << 1 << QByteArray("cannot open fifolist/faults.txt: not a regular file")
        << QByteArray();
    QTest::newRow("a directory of no samples")
        << QByteArray("empty") << 1 << QByteArray("no samples in empty") << QByteArray();
    QTest::newRow("a table that cannot be written")
        << QByteArray("good.s19 > /dev/full") << 1
        << QByteArray("cannot write the table: No space left on device") << QByteArray();
    QTest::newRow("a crashed check") << QByteArray("--tsv good.s19") << 1
                                     << QByteArray("s19check did not finish on good.s19: it crashed")
                                     << tsvHeader;
    QTest::newRow("a line too long for the check")
        << QByteArray("--tsv long.s19 | cut -f 1,5") << 0 << QByteArray("longer than 33554432 characters")
        << tsvHeader.left(5) + "verdict\nlong.s19\tunread\n";
}

// s19faults refuses what it cannot judge at once, with a reason and a
// status that say so, and names what the check could not read.
void tst_S19Check::faultsToolRefuses()
{
    QFETCH(QByteArray, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, out);
    const QByteArrayList good{header, data0, data1, end};
    for (const char *name : {"good.s19", "-good.s19", "a\tb.s19", "a|b.s19"})
        QVERIFY(put(fileOf(good), QString::fromLatin1(name)));
    QCOMPARE(mkfifo(QFile::encodeName(pathOf(QStringLiteral("fifo.s19"))).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(pathOf(QStringLiteral("fifolist"))));
    QCOMPARE(mkfifo(QFile::encodeName(pathOf(QStringLiteral("fifolist/faults.txt"))).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(pathOf(QStringLiteral("empty"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (QByteArray(QTest::currentDataTag()) == "a crashed check") {
        QVERIFY(put("#!/bin/sh\nkill -SEGV $$\n", QStringLiteral("crash.sh")));
        QVERIFY(QFile::setPermissions(pathOf(QStringLiteral("crash.sh")),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        env.insert(QStringLiteral("S19CHECK"), pathOf(QStringLiteral("crash.sh")));
    }
    if (QByteArray(QTest::currentDataTag()) == "a line too long for the check")
        QVERIFY(put(QByteArray(checkio::longestLine + 1, 'S') + "\nS7\n", QStringLiteral("long.s19")));

    QProcess tool;
    tool.setWorkingDirectory(m_dir->path());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + QString::fromUtf8(arguments),
                QStringLiteral(S19FAULTS_BIN)});
    QVERIFY(tool.waitForFinished(runTimeoutMs));
    const QByteArray gotErr = tool.readAllStandardError();
    const QByteArray gotOut = tool.readAllStandardOutput();
    QVERIFY2(err.isEmpty() ? gotErr.isEmpty() : gotErr.contains(err), gotErr.constData());
    QVERIFY2(out.startsWith("usage:") || out.startsWith('|') ? gotOut.contains(out) : gotOut == out,
             gotOut.constData());
    QCOMPARE(tool.exitCode(), status);
}

void tst_S19Check::faultsToolCleansUp_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignored"); // by whoever started the tool, as nohup does
    for (const int signal : Progress::endingSignals())
        QTest::addRow("%s", strsignal(signal)) << signal << false;
    QTest::newRow("SIGHUP ignored") << int(SIGHUP) << true;
}

// Whatever signal ends s19faults, it leaves nothing in the temporary
// directory; a signal ignored when it started stays ignored.
void tst_S19Check::faultsToolCleansUp()
{
    QFETCH(int, signal);
    QFETCH(bool, ignored);
    // Long enough that no run ends before the signal comes.
    const QString file = pathOf(QStringLiteral("long.s19"));
    QVERIFY(put(objcopySrec(4000), QStringLiteral("long.s19")));
    const QString work = pathOf(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(work));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), work);
    tool.setProcessEnvironment(env);
    const QString trap = ignored ? QStringLiteral("trap '' %1; ").arg(signal) : QString();
    tool.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), trap + QStringLiteral("exec \"$0\" --tsv \"$1\""),
                QStringLiteral(S19FAULTS_BIN), file});
    QVERIFY(tool.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(), 5000);
    QTest::qWait(300);
    ::kill(pid_t(tool.processId()), signal);
    if (ignored) {
        QVERIFY(!tool.waitForFinished(1000));
        ::kill(pid_t(tool.processId()), SIGTERM);
    }
    QVERIFY(tool.waitForFinished(quickTimeoutMs));
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(tool.exitCode(), ignored ? int(SIGTERM) : signal);
    QCOMPARE(QDir(work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

QTEST_GUILESS_MAIN(tst_S19Check)
#include "tst_s19check.moc"
