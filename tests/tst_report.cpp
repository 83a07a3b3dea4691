// Tests of s19check's report: every case starts the built program as its own
// process in a fresh working directory holding that case's test.s19 (or
// none), and compares the whole of standard output, message by message, and
// the exit status: what the open and the command line give, the report of
// every kind of file, lines too long to read, files that lie about their
// size, and the reports that the fault catalogue and the independent
// reference imply.

#include "checkcase.h"
#include "checkio.h"
#include "readings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVersionNumber>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

class tst_Report : public CheckCase
{
    Q_OBJECT

private slots:
    void openFailure_data();
    void openFailure();
    void commandLine_data();
    void commandLine();
    void report_data();
    void report();
    void objcopyFiles_data();
    void objcopyFiles();
    void longLines_data();
    void longLines();
    void sizeLies();
    void openRace();
    void anyBytes_data();
    void anyBytes();
    void bundledSample();
    void contentFaults_data();
    void contentFaults();
    void catalogueMadeByItsScript();
};

enum class Setup { NoFile, Directory, DanglingLink, Unreadable, Fifo, FifoWithWriter, LinkToZero };
Q_DECLARE_METATYPE(Setup)

void tst_Report::openFailure_data()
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
void tst_Report::openFailure()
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

void tst_Report::commandLine_data()
{
    QTest::addColumn<QByteArray>("arguments"); // after the check's path, in sh's words
    QTest::addColumn<QByteArray>("out"); // standard output; a usage only as far as given
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");
    const QByteArray usage = "usage: s19check [FILE]\n";
    const QByteArray version = "s19check " S19CHECK_VERSION " (Qt " + QByteArray(qVersion()) + ")\n";
    const QByteArray tryHelp = "; try s19check --help\n";
    // The report on good.s19 (and its copies), where test.s19 would fail.
    const QByteArray good = expectedReport({header, data0, data1, data2, end});
    QTest::newRow("a file named") << QByteArray("good.s19") << good << QByteArray() << 0;
    QTest::newRow("a file named after --") << QByteArray("-- -good.s19") << good << QByteArray() << 0;
    // Only the first "--" ends the options; "-" is a file, as are options after "--".
    QTest::newRow("a file named --, after --") << QByteArray("-- --") << good << QByteArray() << 0;
    QTest::newRow("a file named -") << QByteArray("-") << good << QByteArray() << 0;
    QTest::newRow("a file named -h, after --") << QByteArray("-- -h") << good << QByteArray() << 0;
    // A name is its bytes: one that is not UTF-8 is opened as it is.
    QTest::newRow("a file named in bytes that are not UTF-8")
        << QByteArray("\"$(cp good.s19 \"$(printf 'b\\377\\376.s19')\" && printf 'b\\377\\376.s19')\"")
        << good << QByteArray() << 0;
    QTest::newRow("a missing file named")
        << QByteArray("missing.s19") << reportOf({openFailed})
        << QByteArray("s19check: cannot open missing.s19: No such file or directory\n") << failedStatus;
    QTest::newRow("-h") << QByteArray("-h") << usage << QByteArray() << 0;
    QTest::newRow("--help after a file") << QByteArray("good.s19 --help") << usage << QByteArray() << 0;
    QTest::newRow("--version") << QByteArray("--version") << version << QByteArray() << 0;
    QTest::newRow("--help that cannot be written")
        << QByteArray("--help >/dev/full") << QByteArray()
        << QByteArray("s19check: cannot write to standard output: No space left on device\n") << 1;
    QTest::newRow("an unknown option") << QByteArray("--verbose good.s19") << QByteArray()
                                       << "s19check: unknown option '--verbose'" + tryHelp << 2;
    QTest::newRow("two files") << QByteArray("good.s19 test.s19") << QByteArray()
                               << "s19check: one file at most, not also 'test.s19'" + tryHelp << 2;
}

// A file named on the command line is checked in place of test.s19, which
// here holds a line that fails; the options are answered without a check.
void tst_Report::commandLine()
{
    QFETCH(QByteArray, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    const QByteArray good = fileOf({header, data0, data1, data2, end});
    QVERIFY(put(good, QStringLiteral("good.s19")));
    for (const char *name : {"-good.s19", "-", "--", "-h"})
        QVERIFY(put(good, QString::fromLatin1(name)));
    QVERIFY(put(fileOf({header, data0, "bad", data2, end})));

    const QByteArray script = "exec \"$0\" " + arguments;
    const Run run = check({shell(script.constData()), false, {}, {}, {}, quickTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    if (out.startsWith('\n'))
        COMPARE_REPORTS(run.out, out);
    else if (out.startsWith("usage:"))
        QVERIFY2(run.out.startsWith(out) && run.out.contains("--version"), run.out.constData());
    else
        QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, status);
}

void tst_Report::report_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray smallReport
        = reportOf({created, echo(0, header), echo(1, data0), echo(2, data1), readOK});

    QTest::newRow("small") << fileOf({header, data0, data1, end}) << smallReport;
    // The report's wording, written out once as bytes rather than through
    // report.h, which the program and the other rows share.
    QTest::newRow("small, its bytes") << fileOf({header, data0, data1, end})
                                      << QByteArray("\nstream creation OK\n#0 'S00A00006F75742E73313992'"
                                                    "\n#1 'S315000000000DB45B02A950F79E45EC933AE1882FD6D2'"
                                                    "\n#2 'S315000000107D24CB7219C0670EB55C03AA51F89F46C2'"
                                                    "\nfile has been read OK");
    QTest::newRow("bad at 2, its bytes")
        << fileOf({header, data0, "S31", end})
        << QByteArray(
               "\nstream creation OK\n#0 'S00A00006F75742E73313992'"
               "\n#1 'S315000000000DB45B02A950F79E45EC933AE1882FD6D2'\n#2 'S31'\nINVALID LINE HAS BEEN READ");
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

void tst_Report::report()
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

void tst_Report::objcopyFiles_data()
{
    QTest::addColumn<bool>("lfLineEnds");
    QTest::addColumn<int>("badIndex"); // -1: every record passes

    QTest::newRow("CRLF") << false << -1;
    QTest::newRow("LF") << true << -1;
    QTest::newRow("bad 750, past 32 KiB") << false << 750;
}

// Real objcopy output, long enough that reading and position queries cross the
// stream's 16 KiB chunks several times: every line must come back whole.
void tst_Report::objcopyFiles()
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

void tst_Report::longLines_data()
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
    // Once crashed Qt 6 after 4.2 GB of memory, and Qt 5 already at 1 GiB. On a
    // 32-bit system it is also a file past 2 GiB, which the check opens and
    // reads only with 64-bit file offsets.
    QTest::newRow("4 GiB of NULs") << QByteArray() << (qint64(4) << 30) << reportOf({created, readFailed})
                                   << QByteArray(tooLong).replace("%1", "0");
}

// A line longer than the check holds ends it as a failed read, in bounded
// time and memory; a line of the longest length reads as any other.
void tst_Report::longLines()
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
void tst_Report::sizeLies()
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
void tst_Report::openRace()
{
    QVERIFY(put(fileOf({header, data0, data1, end}), QStringLiteral("real.s19")));
    QCOMPARE(mkfifo(QFile::encodeName(pathOf(QStringLiteral("pipe.s19"))).constData(), 0600), 0);
    QProcess swapper;
    swapper.setWorkingDirectory(dir());
    swapper.start(QStringLiteral("perl"),
                  {QStringLiteral("-e"),
                   QStringLiteral("while (1) {"
                                  " symlink 'real.s19', 'a'; rename 'a', 'test.s19';"
                                  " symlink 'pipe.s19', 'b'; rename 'b', 'test.s19'; }")});
    QVERIFY(swapper.waitForStarted());
    const QByteArray good = reportOf({created, echo(0, header), echo(1, data0), echo(2, data1), readOK});
    int opened = 0;
    int refused = 0;
    // 200 runs at least, and on until the swap has given both outcomes: a
    // race that never happened would show nothing.
    for (int i = 0; i < 1000 && (i < 200 || opened == 0 || refused == 0); ++i) {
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
    QVERIFY2(opened > 0 && refused > 0, "the swap never raced the open");
}

void tst_Report::anyBytes_data()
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
void tst_Report::anyBytes()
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
void tst_Report::bundledSample()
{
    const QString error = runScript("make-sample.sh", {dir()});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray sample = readFile(QStringLiteral(SOURCE_DIR "/sample/test.s19"));
    QCOMPARE(readFile(pathOf()), sample);

    const Run run = runCheck(QStringLiteral(SOURCE_DIR "/sample"));
    QVERIFY2(run.finished, qPrintable(run.error));
    COMPARE_REPORTS(run.out, expectedReport(linesOf(sample)));
    QCOMPARE(run.exitCode, 0);
}

namespace {

// contentFaults' row of a catalogue that cannot be read.
constexpr char noCatalogue[] = "(no catalogue)";

// The first line in which two texts differ, both shown; empty when none does.
QString firstDifferentLine(const QByteArray &expected, const QByteArray &got)
{
    const QByteArrayList want = expected.split('\n');
    const QByteArrayList have = got.split('\n');
    for (int i = 0; i < qMax(want.size(), have.size()); ++i) {
        const QByteArray a = i < want.size() ? want.at(i) : QByteArray("(nothing)");
        const QByteArray b = i < have.size() ? have.at(i) : QByteArray("(nothing)");
        if (a != b)
            return QStringLiteral("line %1: committed '%2', made '%3'")
                .arg(i + 1)
                .arg(QString::fromUtf8(a), QString::fromUtf8(b));
    }
    return {};
}

} // namespace

// The committed catalogue is what scripts/make-faults.sh makes, line for
// line and file for file: a change to either says what differs.
void tst_Report::catalogueMadeByItsScript()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString error = runScript("make-faults.sh", {dir.path()});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString samples = QStringLiteral(SOURCE_DIR "/sample/faults/");
    const QString faults = firstDifferentLine(readFile(samples + "faults.txt"),
                                              readFile(dir.filePath(QStringLiteral("faults.txt"))));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("faults.txt, ") + faults));
    QStringList made = QDir(dir.path()).entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name);
    QCOMPARE(made, QDir(samples).entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name));
    for (const QString &name : std::as_const(made))
        QVERIFY2(readFile(dir.filePath(name)) == readFile(samples + name), qPrintable(name + " differs"));
}

void tst_Report::contentFaults_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("known"); // what the catalogue says this Qt does to it; empty: nothing

    // The committed catalogue; catalogueMadeByItsScript holds it to the
    // script. A catalogue that cannot be read is a row that fails, never
    // rows that go missing from the totals. Under the patched library, every
    // sample is intact (catalogue::expectedOf()), and so is every file below.
    const bool patched = catalogue::runningLibrary() == catalogue::Library::Patched;
    const QString samples = QStringLiteral(SOURCE_DIR "/sample/faults/");
    const QList<catalogue::Entry> entries = catalogueEntries();
    if (entries.isEmpty())
        QTest::newRow("the catalogue") << QByteArray() << QByteArray(noCatalogue);
    for (const catalogue::Entry &entry : entries) {
        const QStringList fields = catalogue::expectedOf(entry);
        QTest::newRow(qPrintable(entry.name))
            << readFile(samples + entry.name)
            << (fields.size() != 4             ? QByteArray(noCatalogue)
                    : fields.at(3) == "intact" ? QByteArray()
                                               : entry.kindOn(catalogue::runningMajor()).toUtf8());
    }

    // No fault: a UTF-8 byte-order mark, which the stream reads past, and a CR
    // inside a record, which the text mode drops: "S3\r15" comes back "S315".
    QTest::newRow("UTF-8 BOM") << "\xEF\xBB\xBF" + fileOf({header, data0, data1, end}) << QByteArray();
    QTest::newRow("CR in a record") << fileOf({header, data0, "S3\r" + data1.mid(2), data2, end})
                                    << QByteArray();
    QTest::newRow("whole UTF-8 at an end") << fileOf({header, "x\xE2\x82\xAC", data0, end}) << QByteArray();
    // A CR alone in the stream's last read, after the end record: what is
    // left is what text mode drops, so the end record is the last line.
    const qsizetype fill = streamChunk - fileOf({header, {}, data0, data1, end}).size();
    QTest::newRow("a CR alone in the last read")
        << fileOf({header, QByteArray(fill, 'A'), data0, data1, end}) + '\r' << QByteArray();
    // An incomplete sequence alone after the last line feed: the stream drops
    // it, and with it the last line, on every major.
    QTest::newRow("an incomplete sequence alone at the end")
        << fileOf({header, data0, data1, end}) + "\xE2\x82"
        << (patched ? QByteArray() : QByteArray("plain reading | an incomplete sequence at the file's end"));
    // A UTF-32 code unit past U+10FFFF inside a record: Qt 5, and Qt 6
    // before 6.11, make it a surrogate pair without checking it, and the
    // pair that 00 A1 28 00 gives begins with U+000A, so the stream ends a
    // line where the bytes hold no line feed. The bytes say one
    // replacement character.
    QByteArray utf32("\0\0\xFE\xFF", 4);
    for (const char c : fileOf({header, data0, data1, data2, end}))
        utf32 += QByteArray(3, '\0') + c;
    utf32.insert(utf32.indexOf(QByteArray("\0\0\0\n", 4), 4) + 12, QByteArray("\0\xA1\x28\0", 4));
    const bool unitsChecked = QVersionNumber::fromString(QLatin1String(qVersion())) >= QVersionNumber(6, 11);
    QTest::newRow("a UTF-32 unit past U+10FFFF")
        << utf32
        << (unitsChecked || patched ? QByteArray()
                                    : QByteArray("plain reading | a UTF-32 code unit past U+10FFFF"));
}

// Whatever a file holds, the report is the one that the independent
// reference implies. Where the catalogue says this Qt changes the report, the
// row is an expected failure, which turns into an unexpected pass the day Qt
// mends it.
void tst_Report::contentFaults()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, known);
    if (known == noCatalogue)
        QFAIL("sample/faults/faults.txt cannot be read, or records no four fields for this Qt");
    QVERIFY(put(file));

    const Run run = check();
    QVERIFY2(run.finished, qPrintable(run.error));
    QCOMPARE(run.exitCode, 0);
    if (!known.isEmpty()) {
        // Where this Qt is known to change the file's lines, the check must
        // still report exactly what its stream delivered: the report that the
        // same stream's reading with the query, here through the model, implies.
        const QList<reference::Line> lines = reference::linesOf(file);
        const auto both = readings::readFile(QFile::encodeName(pathOf()), lines);
        QVERIFY(both);
        const std::optional<QByteArray> delivered
            = intact::reportOfLines(both->queried.lines, both->queried.positions, both->queried.ended);
        QVERIFY2(delivered, "the reading stopped before the report would end");
        COMPARE_REPORTS(run.out, *delivered);
        QEXPECT_FAIL(
            "",
            qPrintable(
                QStringLiteral("Qt %1: %2").arg(QString::fromLatin1(qVersion()), QString::fromUtf8(known))),
            Abort);
    }
    COMPARE_REPORTS(run.out, intact::intactReport(file));
}

QTEST_GUILESS_MAIN(tst_Report)
#include "tst_report.moc"
