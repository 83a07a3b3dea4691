// Tests of the tools over the model of the stream: s19faults, the check run
// on fault samples and judged (what its table says of a sample and of a file
// it cannot read, what it refuses and how, and that nothing is left behind
// whatever signal ends it), and loops, which holds every reading loop to
// what the catalogue records of it.

#include "catalogue.h"
#include "checkcase.h"
#include "checkio.h"
#include "progress.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>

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
    QCOMPARE(lines.at(1).split('\t').mid(1, 4), recordedFields(entry));
    QCOMPARE(lines.at(2), QByteArray(SOURCE_DIR "/sample/test.s19\tintact\tintact\ttrue\tintact\t-"));
}

void tst_Tools::faultsToolRefuses_data()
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
    // Its header fits in the 512 bytes, its third row does not: the table
    // fails where it is cut off, and the run stops there.
    QTest::newRow("a table that reaches its file size limit")
        << QByteArray("good.s19 good.s19 good.s19 good.s19 good.s19 good.s19 > table.md") << 1
        << QByteArray("cannot write the table: File too large") << QByteArray();
    // Reports made beforehand stand for the check's own: here one whose
    // query failed once, so that the verdict shows which report was judged.
    QTest::newRow("reports made beforehand")
        << QByteArray("--tsv --reports reports good.s19") << 0 << QByteArray()
        << tsvHeader + "good.s19\tintact\tintact\ttrue\tfalse-alarm\t-\n";
    QTest::newRow("a report missing") << QByteArray("--tsv --reports reports -- -good.s19") << 1
                                      << QByteArray("cannot open reports/-good.s19.report") << tsvHeader;
    QTest::newRow("a crashed check") << QByteArray("--tsv good.s19") << 1
                                     << QByteArray("s19check did not finish on good.s19: it crashed")
                                     << tsvHeader;
    QTest::newRow("a line too long for the check")
        << QByteArray("--tsv long.s19 | cut -f 1,5") << 0 << QByteArray("longer than 33554432 characters")
        << tsvHeader.left(5) + "verdict\nlong.s19\tunread\n";
}

// s19faults refuses what it cannot judge at once, with a reason and a
// status that say so, and names what the check could not read.
void tst_Tools::faultsToolRefuses()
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
    QVERIFY(QDir().mkpath(pathOf(QStringLiteral("reports"))));
    QVERIFY(put(reportOf({created, echo(0, header), invalidPos, echo(1, data0), echo(2, data1), readOK}),
                QStringLiteral("reports/good.s19.report")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (QByteArray(QTest::currentDataTag()) == "a crashed check") {
        QVERIFY(put("#!/bin/sh\nkill -SEGV $$\n", QStringLiteral("crash.sh")));
        QVERIFY(QFile::setPermissions(pathOf(QStringLiteral("crash.sh")),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        env.insert(QStringLiteral("S19CHECK"), pathOf(QStringLiteral("crash.sh")));
    }
    const QString limit = QByteArray(QTest::currentDataTag()) == "a table that reaches its file size limit"
        ? QStringLiteral("trap '' XFSZ; ulimit -f 1; ")
        : QString();
    if (QByteArray(QTest::currentDataTag()) == "a line too long for the check")
        QVERIFY(put(QByteArray(checkio::longestLine + 1, 'S') + "\nS7\n", QStringLiteral("long.s19")));

    QProcess tool;
    tool.setWorkingDirectory(dir());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), limit + QStringLiteral("exec \"$0\" ") + QString::fromUtf8(arguments),
                QStringLiteral(S19FAULTS_BIN)});
    QVERIFY(tool.waitForFinished(runTimeoutMs));
    const QByteArray gotErr = tool.readAllStandardError();
    const QByteArray gotOut = tool.readAllStandardOutput();
    QVERIFY2(err.isEmpty() ? gotErr.isEmpty() : gotErr.contains(err), gotErr.constData());
    QVERIFY2(out.startsWith("usage:") || out.startsWith('|') ? gotOut.contains(out) : gotOut == out,
             gotOut.constData());
    QCOMPARE(tool.exitCode(), status);
}

void tst_Tools::faultsToolCleansUp_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignored"); // by whoever started the tool, as nohup does
    for (const int signal : Progress::endingSignals())
        QTest::addRow("%s", strsignal(signal)) << signal << false;
    QTest::newRow("SIGHUP ignored") << int(SIGHUP) << true;
}

// Whatever signal ends s19faults, it leaves nothing in the temporary
// directory; a signal ignored when it started stays ignored.
void tst_Tools::faultsToolCleansUp()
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

void tst_Tools::loopsTool_data()
{
    QTest::addColumn<QByteArray>("record"); // loops.txt's line for the loop
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // what standard error holds

    // A clean catalogue: the loop gets nothing wrong on it, on any Qt.
    QTest::newRow("as recorded") << QByteArray("stream-readline-pos\t0\t0\t0\t0") << 0 << QByteArray();
    QTest::newRow("otherwise than recorded")
        << QByteArray("stream-readline-pos\t1\t0\t1\t0") << 1
        << QByteArray("stream-readline-pos got lines wrong on 0 and positions on 0 files, where");
    QTest::newRow("not recorded") << QByteArray("stream-readline\t0\t-\t0\t-") << 1
                                  << QByteArray("records nothing");
    // Columns of their own for a Qt 5 without the vectorised ASCII path,
    // which only such a Qt is held to.
    const bool scalar = catalogue::runningMajor() < 6 && !catalogue::qt5VectorisedAscii;
    QTest::newRow("scalar Qt 5 columns") << QByteArray("stream-readline-pos\t0\t0\t0\t0\t1\t1")
                                         << (scalar ? 1 : 0) << (scalar ? QByteArray("where") : QByteArray());
}

// loops fails, naming the loop and both counts, where a loop gets as many
// files wrong as loops.txt does not record for this Qt.
void tst_Tools::loopsTool()
{
    QFETCH(QByteArray, record);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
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
    tool.start(QStringLiteral(LOOPS_BIN),
               {QStringLiteral("samples"), QStringLiteral("small.s19"), QStringLiteral("large.s19"),
                QStringLiteral("stream-readline-pos")});
    QVERIFY(tool.waitForFinished(runTimeoutMs));
    const QByteArray gotErr = tool.readAllStandardError();
    QVERIFY2(err.isEmpty() ? gotErr.isEmpty() : gotErr.contains(err), gotErr.constData());
    QCOMPARE(tool.exitCode(), status);
    QVERIFY(tool.readAllStandardOutput().contains("stream-readline-pos"));
}

QTEST_GUILESS_MAIN(tst_Tools)
#include "tst_tools.moc"
