// Tests of the tools over the model of the stream: s19faults, the check run
// on fault samples and judged (what its table says of a sample and of a file
// it cannot read, what it refuses and how, and that nothing is left behind
// whatever signal ends it), and loops, which holds every reading loop to
// what the catalogue records of it.

#include "catalogue.h"
#include "checkcase.h"
#include "checkio.h"
#include "childprocess.h"
#include "progress.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>

// Where loops writes: as it likes; with no file allowed to grow (its CRLF
// copies fail); its table to a full disk.
enum class Disk { Free, NoFileMayGrow, TableOnFullDisk };
Q_DECLARE_METATYPE(Disk)

class tst_Tools : public CheckCase
{
    Q_OBJECT

private slots:
    void faultsTool();
    void faultsToolRefuses_data();
    void faultsToolRefuses();
    void faultsToolCleansUp_data();
    void faultsToolCleansUp();
    void loopsTool_data();
    void loopsTool();
    void toolsCommandLine_data();
    void toolsCommandLine();
};

// s19faults --tsv judges every file it can read, names the one it cannot,
// and gives for a catalogue sample what faults.txt records for this Qt.
void tst_Tools::faultsTool()
{
    const QString samples = QStringLiteral(SOURCE_DIR "/sample/faults/");
    const QList<catalogue::Entry> entries = catalogueEntries();
    QVERIFY(!entries.isEmpty());
    const catalogue::Entry &entry = entries.first();
    const QString sample = samples + entry.name;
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
    QByteArrayList expected;
    for (const QString &field : catalogue::expectedOf(entry))
        expected << field.toUtf8();
    QCOMPARE(lines.at(1).split('\t').mid(1, 4), expected);
    QCOMPARE(lines.at(2), QByteArray(SOURCE_DIR "/sample/test.s19\tintact\tintact\ttrue\tintact\t-"));

    // Without a check of its own, on the check's loop over its own reading,
    // every sample still does what faults.txt records; on the patched
    // library, every one reads intact.
    const bool patched = catalogue::runningLibrary() == catalogue::Library::Patched;
    QProcess own;
    QStringList arguments{QStringLiteral("--tsv"), QStringLiteral("--no-check")};
    if (!patched)
        arguments << QStringLiteral("--against") << samples + QStringLiteral("faults.txt");
    own.start(QStringLiteral(S19FAULTS_BIN), arguments << samples);
    QVERIFY(own.waitForFinished(runTimeoutMs));
    const QByteArray said = own.readAllStandardError();
    QVERIFY2(own.exitCode() == 0, said.constData());
    if (!patched) {
        QVERIFY2(
            said.contains(QByteArray::number(entries.size()) + " of " + QByteArray::number(entries.size())),
            said.constData());
        return;
    }
    const QByteArrayList rows = own.readAllStandardOutput().trimmed().split('\n').mid(1);
    QCOMPARE(rows.size(), entries.size());
    for (const QByteArray &row : rows)
        QVERIFY2(row.split('\t').mid(1, 4) == expected, row.constData());
}

void tst_Tools::faultsToolRefuses_data()
{
    // After the tool's path, in sh's words, or a script that runs the tool
    // as "$0"; the case's directory is $PWD.
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // what standard error holds
    QTest::addColumn<QByteArray>("out"); // what standard output holds
    // NAME=VALUE each, for the tool's environment; %1 in a value is the case's directory.
    QTest::addColumn<QStringList>("environment");

    const QByteArray tsvHeader = "file\tplain\tqueried\tpositions\tverdict\tfaults\n";
    QTest::newRow("--help") << QByteArray("--help") << 0 << QByteArray() << QByteArray("Usage: ")
                            << QStringList();
    QTest::newRow("no file") << QByteArray() << 2 << QByteArray("Usage: ") << QByteArray() << QStringList();
    QTest::newRow("an unknown option")
        << QByteArray("--no-such-option good.s19") << 2 << QByteArray("Unknown option 'no-such-option'")
        << QByteArray() << QStringList();
    // Held to a list: a file that does what it records, one that does
    // otherwise, one it has no line for.
    const QByteArray list
        = "printf 'good.s19\\tk\\t%s\\t%s\\td\\n' \"$V\" \"$V\" > list.txt && exec \"$0\" --tsv "
          "--against list.txt good.s19";
    QTest::newRow("--against a list it agrees with")
        << "V='intact intact true intact'; " + list << 0 << QByteArray("1 of 1 file(s) do on Qt")
        << tsvHeader + "good.s19\tintact\tintact\ttrue\tintact\t-\n"
        << QStringList();
    QTest::newRow("--against a list that records otherwise")
        << "V='intact 2 1:+2 caught'; " + list << 1
        << QByteArray("good.s19: list.txt records 'intact 2 1:+2 caught' for Qt")
        << tsvHeader + "good.s19\tintact\tintact\ttrue\tintact\t-\n"
        << QStringList();
    QTest::newRow("--against a list without the file")
        << QByteArray(
               "printf 'other.s19\\tk\\ti\\ti\\td\\n' > list.txt && exec \"$0\" --against list.txt good.s19")
        << 1 << QByteArray("good.s19: list.txt has no line") << QByteArray("| good.s19 | intact |")
        << QStringList();
    QTest::newRow("--against a list that cannot be read")
        << QByteArray("--against none.txt good.s19") << 1 << QByteArray("cannot open none.txt")
        << QByteArray() << QStringList();
    QTest::newRow("-- before a file") << QByteArray("--tsv -- -good.s19") << 0 << QByteArray()
                                      << tsvHeader + "-good.s19\tintact\tintact\ttrue\tintact\t-\n"
                                      << QStringList();
    QTest::newRow("a name with a tab") << QByteArray("--tsv 'a\tb.s19'") << 0 << QByteArray()
                                       << tsvHeader + "a\\tb.s19\tintact\tintact\ttrue\tintact\t-\n"
                                       << QStringList();
    QTest::newRow("a name with a bar, in the table")
        << QByteArray("'a|b.s19' | grep -F 'a\\|b.s19'") << 0 << QByteArray()
        << QByteArray("| a\\|b.s19 | intact |") << QStringList();
    QTest::newRow("a FIFO, refused at once")
        << QByteArray("--tsv fifo.s19") << 1 << QByteArray("cannot open fifo.s19: not a regular file")
        << tsvHeader << QStringList();
    QTest::newRow("a list that is a FIFO")
        << QByteArray("fifolist") << 1 << QByteArray("cannot open fifolist/faults.txt: not a regular file")
        << QByteArray() << QStringList();
    QTest::newRow("a directory of no samples")
        << QByteArray("empty") << 1 << QByteArray("no samples in empty") << QByteArray() << QStringList();
    QTest::newRow("a table that cannot be written")
        << QByteArray("good.s19 > /dev/full") << 1
        << QByteArray("cannot write the table: No space left on device") << QByteArray() << QStringList();
    // Its header fits in the 512 bytes, its third row does not: the table
    // fails where it is cut off, and the run stops there.
    QTest::newRow("a table that reaches its file size limit")
        << QByteArray("trap '' XFSZ; ulimit -f 1; exec \"$0\" good.s19 good.s19 good.s19 good.s19 good.s19 "
                      "good.s19 > table.md")
        << 1 << QByteArray("cannot write the table: File too large") << QByteArray() << QStringList();
    // Reports made beforehand stand for the check's own: here one whose
    // query failed once, so that the verdict shows which report was judged.
    // It is looked up by the file's own name, not the path given.
    QTest::newRow("reports made beforehand")
        << QByteArray("--tsv --reports reports \"$PWD/good.s19\" | cut -f 2-") << 0 << QByteArray()
        << QByteArray("plain\tqueried\tpositions\tverdict\tfaults\nintact\tintact\ttrue\tfalse-alarm\t-\n")
        << QStringList();
    QTest::newRow("--reports with no directory")
        << QByteArray("--tsv good.s19 --reports") << 2 << QByteArray("Missing value after '--reports'")
        << QByteArray() << QStringList();
    // The report of the check's loop over the tool's own reading: no check
    // is started (S19CHECK names none), and the verdicts are the same.
    QTest::newRow("--no-check") << QByteArray("--tsv --no-check good.s19") << 0 << QByteArray()
                                << tsvHeader + "good.s19\tintact\tintact\ttrue\tintact\t-\n"
                                << QStringList{QStringLiteral("S19CHECK=%1/none")};
    QTest::newRow("--no-check and --reports") << QByteArray("--no-check --reports reports good.s19") << 2
                                              << QByteArray("give one") << QByteArray() << QStringList();
    QTest::newRow("a report missing")
        << QByteArray("--tsv --reports reports -- -good.s19") << 1
        << QByteArray("cannot open reports/-good.s19.report") << tsvHeader << QStringList();
    // A check that does not end with a report it wrote whole is no verdict,
    // and the tool says why with the check's own words.
    QTest::newRow("a crashed check") << QByteArray("--tsv good.s19") << 1
                                     << QByteArray(
                                            "s19check failed on good.s19: it was ended by Segmentation fault")
                                     << tsvHeader << QStringList{QStringLiteral("S19CHECK=%1/crash.sh")};
    QTest::newRow("a check whose report cannot be written")
        << QByteArray("--tsv good.s19") << 1
        << QByteArray("s19check failed on good.s19: it exited with status 1: s19check: cannot write the "
                      "report: No space left on device")
        << tsvHeader << QStringList{QStringLiteral("S19CHECK=%1/full.sh")};
    QTest::newRow("a check that cannot be started")
        << QByteArray("--tsv good.s19") << 1
        << QByteArray("s19check failed on good.s19: cannot start %1/none: No such file or directory")
        << tsvHeader << QStringList{QStringLiteral("S19CHECK=%1/none")};
    QTest::newRow("an input that cannot be read")
        << QByteArray("--tsv test.s19 good.s19") << 1
        << QByteArray("cannot read test.s19: Input/output error")
        << tsvHeader + "good.s19\tintact\tintact\ttrue\tintact\t-\n"
        << QStringList{QStringLiteral("LD_PRELOAD=" IOFAULT_LIB), QStringLiteral("IOFAULT_READS=1")};
    // Cut after it was read whole, as another writer would: no verdict on
    // what is no longer one file.
    QTest::newRow("a file that changes while it is judged")
        << QByteArray("--tsv test.s19 good.s19") << 1
        << QByteArray("test.s19 changed while it was judged; no verdict")
        << tsvHeader + "good.s19\tintact\tintact\ttrue\tintact\t-\n"
        << QStringList{QStringLiteral("LD_PRELOAD=" IOFAULT_LIB), QStringLiteral("IOFAULT_READS=2:t10")};
    // "-" is a file, and -h asks for the usage.
    QTest::newRow("a file named -") << QByteArray("--tsv -") << 0 << QByteArray()
                                    << tsvHeader + "-\tintact\tintact\ttrue\tintact\t-\n"
                                    << QStringList();
    QTest::newRow("-h") << QByteArray("-h") << 0 << QByteArray() << QByteArray("Usage: ") << QStringList();
    // A name is its bytes, and the check is run on the file itself.
    QTest::newRow("a name that is not UTF-8")
        << QByteArray(
               "--tsv \"$(cp good.s19 \"$(printf 'b\\377.s19')\" && printf 'b\\377.s19')\" | cut -f 2-")
        << 0 << QByteArray()
        << QByteArray("plain\tqueried\tpositions\tverdict\tfaults\nintact\tintact\ttrue\tintact\t-\n")
        << QStringList();
    // Its samples are its regular files named *.s19: a FIFO so named is no sample.
    QTest::newRow("a folder whose name is not UTF-8")
        << QByteArray("--tsv \"$(d=$(printf 'd\\377') && mkdir \"$d\" && cp good.s19 \"$d/\" && "
                      "mkfifo \"$d/pipe.s19\" && printf %s \"$d\")\" | cut -f 2-")
        << 0 << QByteArray()
        << QByteArray("plain\tqueried\tpositions\tverdict\tfaults\nintact\tintact\ttrue\tintact\t-\n")
        << QStringList();
    QTest::newRow("a line too long for the check")
        << "head -c " + QByteArray::number(checkio::longestLine + 1)
            + " /dev/zero | tr '\\0' S >long.s19 && printf '\\nS7\\n' >>long.s19 && "
              "exec \"$0\" --tsv long.s19 | cut -f 1,5"
        << 0 << QByteArray("longer than 33554432 characters")
        << tsvHeader.left(5) + "verdict\nlong.s19\tunread\n"
        << QStringList();
}

// s19faults refuses what it cannot judge at once, with a reason and a
// status that say so, and names what the check could not read.
void tst_Tools::faultsToolRefuses()
{
    QFETCH(QByteArray, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, out);
    QFETCH(QStringList, environment);
    const QByteArrayList good{header, data0, data1, end};
    for (const char *name : {"good.s19", "-good.s19", "a\tb.s19", "a|b.s19", "-", "test.s19"})
        QVERIFY(put(fileOf(good), QString::fromLatin1(name)));
    QCOMPARE(mkfifo(QFile::encodeName(pathOf(QStringLiteral("fifo.s19"))).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(pathOf(QStringLiteral("fifolist"))));
    QCOMPARE(mkfifo(QFile::encodeName(pathOf(QStringLiteral("fifolist/faults.txt"))).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(pathOf(QStringLiteral("empty"))));
    QVERIFY(QDir().mkpath(pathOf(QStringLiteral("reports"))));
    QVERIFY(put(reportOf({created, echo(0, header), invalidPos, echo(1, data0), echo(2, data1), readOK}),
                QStringLiteral("reports/good.s19.report")));
    // Stand-ins for the check: one that crashes, one whose report meets a full disk.
    QVERIFY(put("#!/bin/sh\nkill -SEGV $$\n", QStringLiteral("crash.sh")));
    QVERIFY(put("#!/bin/sh\nexec \"" S19CHECK_BIN "\" \"$@\" >/dev/full\n", QStringLiteral("full.sh")));
    for (const char *script : {"crash.sh", "full.sh"})
        QVERIFY(QFile::setPermissions(pathOf(QString::fromLatin1(script)),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &setting : std::as_const(environment))
        env.insert(setting.section(QLatin1Char('='), 0, 0),
                   setting.section(QLatin1Char('='), 1).replace(QLatin1String("%1"), dir()));
    err.replace("%1", QFile::encodeName(dir()));
    // The tool's arguments, or a script that names the tool "$0" itself.
    const QString script
        = QString::fromUtf8(arguments.contains("\"$0\"") ? arguments : "exec \"$0\" " + arguments);

    QProcess tool;
    tool.setWorkingDirectory(dir());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral(S19FAULTS_BIN)});
    QVERIFY(tool.waitForFinished(runTimeoutMs));
    const QByteArray gotErr = tool.readAllStandardError();
    const QByteArray gotOut = tool.readAllStandardOutput();
    QVERIFY2(err.isEmpty() ? gotErr.isEmpty() : gotErr.contains(err), gotErr.constData());
    QVERIFY2(out.startsWith("Usage:") || out.startsWith('|') ? gotOut.contains(out) : gotOut == out,
             gotOut.constData());
    QCOMPARE(tool.exitCode(), status);
}

void tst_Tools::faultsToolCleansUp_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignored"); // by whoever started the tool, as nohup does
    for (const int signal : Progress::endingSignals())
        QTest::addRow("%s", strsignal(signal)) << signal << false;
    // Signals that the tool cannot act on, or does not.
    for (const int signal : {SIGKILL, SIGABRT, SIGSEGV})
        QTest::addRow("%s", strsignal(signal)) << signal << false;
    QTest::newRow("SIGHUP ignored") << int(SIGHUP) << true;
}

namespace {

// The processes that pid started and that are still its children.
QList<pid_t> childrenOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<pid_t> children;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : file.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                children << pid_t(child.trimmed().toLong());
        }
    }
    return children;
}

// Whether process pid still runs: a zombie, which only waits for its parent
// to read its status, does not.
bool runs(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    const auto state = stat.lastIndexOf(')') + 2; // after the command's name, which may hold anything
    return state > 1 && state < stat.size() && stat.at(state) != 'Z' && stat.at(state) != 'X';
}

} // namespace

// Whatever signal ends s19faults, SIGKILL too, the check it started ends
// with it and nothing is left in the temporary directory; a signal ignored
// when it started stays ignored.
void tst_Tools::faultsToolCleansUp()
{
    QFETCH(int, signal);
    QFETCH(bool, ignored);
    // However fast the library reads, the check's second read of the file
    // (and the tool's own) waits long enough that no run ends before the
    // signal comes.
    const QString file = pathOf();
    QVERIFY(put(objcopySrec(4000)));
    const QString work = pathOf(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(work));
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), work);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(IOFAULT_LIB));
    env.insert(QStringLiteral("IOFAULT_READS"), QStringLiteral("2:p%1").arg(quickTimeoutMs));
    tool.setProcessEnvironment(env);
    const QString trap = ignored ? QStringLiteral("trap '' %1; ").arg(signal) : QString();
    tool.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), trap + QStringLiteral("exec \"$0\" --tsv \"$1\""),
                QStringLiteral(S19FAULTS_BIN), file});
    QVERIFY(tool.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!childrenOf(tool.processId()).isEmpty(), 5000);
    const QList<pid_t> checks = childrenOf(tool.processId());
    QTest::qWait(300);
    QVERIFY(signalRunning(tool, signal));
    if (ignored) {
        QVERIFY(!tool.waitForFinished(1000));
        QVERIFY(signalRunning(tool, SIGTERM));
    }
    QVERIFY(tool.waitForFinished(quickTimeoutMs));
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(tool.exitCode(), ignored ? int(SIGTERM) : signal);
    for (const pid_t check : checks)
        QTRY_VERIFY2_WITH_TIMEOUT(!runs(check), "the check runs on without the tool", 5000);
    QCOMPARE(QDir(work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void tst_Tools::loopsTool_data()
{
    QTest::addColumn<QByteArray>("record"); // loops.txt's line for the loop
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // what standard error holds
    QTest::addColumn<Disk>("disk");

    // A clean catalogue: the loop gets nothing wrong on it, on any Qt.
    QTest::newRow("as recorded") << QByteArray("stream-readline-pos\t0\t0\t0\t0") << 0 << QByteArray()
                                 << Disk::Free;
    // Without its CRLF copies, the counts are not the catalogue's: no verdict.
    QTest::newRow("copies that cannot be written")
        << QByteArray("stream-readline-pos\t0\t0\t0\t0") << 1
        << QByteArray(".crlf: File too large; no loop was judged") << Disk::NoFileMayGrow;
    QTest::newRow("a table that cannot be written")
        << QByteArray("stream-readline-pos\t0\t0\t0\t0") << 1
        << QByteArray("loops: cannot write the table: No space left on device") << Disk::TableOnFullDisk;
    QTest::newRow("otherwise than recorded")
        << QByteArray("stream-readline-pos\t1\t0\t1\t0") << 1
        << QByteArray("stream-readline-pos got lines wrong on 0 and positions on 0 files, where")
        << Disk::Free;
    QTest::newRow("not recorded") << QByteArray("stream-readline\t0\t-\t0\t-") << 1
                                  << QByteArray("records nothing") << Disk::Free;
    // Columns of their own for a Qt 5 without the vectorised ASCII path,
    // which only such a Qt is held to.
    const bool scalar = catalogue::runningMajor() < 6 && !catalogue::qt5VectorisedAscii;
    QTest::newRow("scalar Qt 5 columns")
        << QByteArray("stream-readline-pos\t0\t0\t0\t0\t1\t1") << (scalar ? 1 : 0)
        << (scalar ? QByteArray("where") : QByteArray()) << Disk::Free;
}

// loops fails, naming the loop and both counts, where a loop gets as many
// files wrong as loops.txt does not record for this Qt.
void tst_Tools::loopsTool()
{
    QFETCH(QByteArray, record);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(Disk, disk);
    QVERIFY(QDir().mkpath(pathOf(QStringLiteral("samples"))));
    QVERIFY(put(fileOf({header, data0, data1, end}), QStringLiteral("samples/clean.s19")));
    QVERIFY(put("clean.s19\twith the query, nothing\tintact intact true intact\tintact intact true intact\ta "
                "clean file\t\n",
                QStringLiteral("samples/faults.txt")));
    QVERIFY(put("# loop\tlines\tpositions\n" + record + '\n', QStringLiteral("samples/loops.txt")));
    QVERIFY(put(objcopySrec(20), QStringLiteral("small.s19")));
    QVERIFY(put(objcopySrec(40), QStringLiteral("large.s19")));

    QProcess tool;
    tool.setWorkingDirectory(dir());
    tool.start(QStringLiteral("sh"),
               {QStringLiteral("-c"),
                disk == Disk::NoFileMayGrow         ? QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$@\"")
                    : disk == Disk::TableOnFullDisk ? QStringLiteral("exec \"$@\" >/dev/full")
                                                    : QStringLiteral("exec \"$@\""),
                QStringLiteral("sh"), QStringLiteral(LOOPS_BIN), QStringLiteral("samples"),
                QStringLiteral("small.s19"), QStringLiteral("large.s19"),
                QStringLiteral("stream-readline-pos")});
    QVERIFY(tool.waitForFinished(runTimeoutMs));
    const QByteArray gotErr = tool.readAllStandardError();
    QVERIFY2(err.isEmpty() ? gotErr.isEmpty() : gotErr.contains(err), gotErr.constData());
    QCOMPARE(tool.exitCode(), status);
    QCOMPARE(tool.readAllStandardOutput().contains("stream-readline-pos"), disk == Disk::Free);
}

void tst_Tools::toolsCommandLine_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // what standard output begins with
    QTest::addColumn<QByteArray>("err"); // what standard error holds

    const QList<std::pair<const char *, QString>> tools{{"s19faults", QStringLiteral(S19FAULTS_BIN)},
                                                        {"loops", QStringLiteral(LOOPS_BIN)},
                                                        {"fuzzfindings", QStringLiteral(FUZZFINDINGS_BIN)},
                                                        {"readloop", QStringLiteral(READLOOP_BIN)},
                                                        {"reflines", QStringLiteral(REFLINES_BIN)}};
    for (const auto &[name, path] : tools) {
        QTest::addRow("%s --help", name)
            << path << QStringLiteral("--help") << 0 << QByteArray("Usage: ") << QByteArray();
        QTest::addRow("%s -h", name) << path << QStringLiteral("-h") << 0 << QByteArray("Usage: ")
                                     << QByteArray();
        QTest::addRow("%s, an unknown option", name)
            << path << QStringLiteral("--no-such-option") << 2 << QByteArray()
            << QByteArray(name) + ": Unknown option 'no-such-option'.\nUsage: ";
    }
}

// Every tool takes its arguments one way: the help on standard output with
// status 0, a usage error named on standard error with the help and status 2.
void tst_Tools::toolsCommandLine()
{
    QFETCH(QString, tool);
    QFETCH(QString, argument);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QProcess process;
    process.setWorkingDirectory(dir());
    process.start(tool, {argument});
    QVERIFY2(process.waitForFinished(quickTimeoutMs), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QByteArray gotOut = process.readAllStandardOutput();
    const QByteArray gotErr = process.readAllStandardError();
    QVERIFY2(out.isEmpty() ? gotOut.isEmpty() : gotOut.startsWith(out), gotOut.constData());
    QVERIFY2(err.isEmpty() ? gotErr.isEmpty() : gotErr.startsWith(err), gotErr.constData());
    QCOMPARE(process.exitCode(), status);
}

QTEST_GUILESS_MAIN(tst_Tools)
#include "tst_tools.moc"
