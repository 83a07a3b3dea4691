// Tests of s19check: every case starts the built program as its own process in
// a fresh working directory holding that case's test.s19 (or none), and
// compares the whole of standard output, byte for byte, and the exit status.

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int runTimeoutMs = 120000;
constexpr qint64 streamChunk = 16384; // what QTextStream reads from its device at once
constexpr int openFailedStatus = 255; // main returns -1

// Records as objcopy writes them: the S0 header, S3 data records, the S7 end.
const QByteArray header = "S00A00006F75742E73313992";
const QByteArray data0 = "S315000000000DB45B02A950F79E45EC933AE1882FD6D2";
const QByteArray data1 = "S315000000107D24CB7219C0670EB55C03AA51F89F46C2";
const QByteArray data2 = "S31500000020ED943BE28930D77E25CC731AC1680FB6B2";
const QByteArray end = "S70500000000FA";

struct Run
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool finished = false;
};

Run runCheck(const QString &workDir,
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(S19CHECK_BIN), QStringList());
    Run run;
    run.finished = process.waitForFinished(runTimeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitCode();
    return run;
}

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

// A file of these lines, each followed by lineEnd.
QByteArray fileOf(const QByteArrayList &lines, const QByteArray &lineEnd = "\n")
{
    QByteArray file;
    for (const QByteArray &line : lines)
        file += line + lineEnd;
    return file;
}

// The report as the program writes it: every message behind a line feed.
QByteArray reportOf(const QByteArrayList &messages)
{
    QByteArray text;
    for (const QByteArray &message : messages)
        text += '\n' + message;
    return text;
}

QByteArray echo(int index, const QByteArray &line)
{
    return '#' + QByteArray::number(index) + " '" + line + '\'';
}

// The report of a file whose lines all pass, but for the one at badIndex
// (none when -1), with a failed position query after each echo in failedEchoes.
QByteArray expectedReport(const QByteArrayList &lines, int badIndex = -1, const QList<int> &failedEchoes = {})
{
    QByteArrayList messages{"stream creation OK"};
    for (int i = 0; i + 1 < lines.size(); ++i) {
        messages << echo(i, lines.at(i));
        if (failedEchoes.contains(i))
            messages << "INVALID VALUE of txpos";
        if (i == badIndex)
            return reportOf(messages << "INVALID LINE HAS BEEN READ");
    }
    return reportOf(messages << "file has been read OK");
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

// A real S-record file: objcopy's S0 header, one S315 record per 16 bytes of
// image and an S7 end record, with objcopy's CRLF line ends.
QByteArray objcopySrec(const QString &workDir, int dataLines)
{
    const QString image = workDir + QStringLiteral("/image.bin");
    const QString srec = workDir + QStringLiteral("/image.s19");
    if (!writeFile(image, imageBytes(dataLines * 16)))
        return {};
    QProcess objcopy;
    objcopy.start(QStringLiteral(OBJCOPY_BIN),
                  {"-I", "binary", "-O", "srec", "--srec-forceS3", "--srec-len=16", image, srec});
    if (!objcopy.waitForFinished(runTimeoutMs) || objcopy.exitStatus() != QProcess::NormalExit
        || objcopy.exitCode() != 0)
        return {};
    return readFile(srec);
}

} // namespace

class TestS19Check : public QObject
{
    Q_OBJECT

private slots:
    void openFailure_data();
    void openFailure();
    void report_data();
    void report();
    void objcopyFiles_data();
    void objcopyFiles();
    void negativePosition_data();
    void negativePosition();
    void anyBytes_data();
    void anyBytes();
    void bundledSample();
};

enum class Setup { NoFile, Directory, DanglingLink, Unreadable };
Q_DECLARE_METATYPE(Setup)

void TestS19Check::openFailure_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::newRow("no file") << Setup::NoFile;
    QTest::newRow("a directory named test.s19") << Setup::Directory;
    QTest::newRow("a link to a missing file") << Setup::DanglingLink;
    QTest::newRow("a file without read permission") << Setup::Unreadable;
}

void TestS19Check::openFailure()
{
    QFETCH(Setup, setup);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("test.s19"));
    switch (setup) {
    case Setup::NoFile:
        break;
    case Setup::Directory:
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("test.s19")));
        break;
    case Setup::DanglingLink:
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing.s19")), path));
        break;
    case Setup::Unreadable: {
        QVERIFY(writeFile(path, header + '\n' + data0 + '\n' + end + '\n'));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("this user reads files whatever their permissions (root)");
        break;
    }
    }

    const Run run = runCheck(dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.out, QByteArray("\nopen FAILED"));
    QCOMPARE(run.exitCode, openFailedStatus);
}

void TestS19Check::report_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray created = "stream creation OK";
    const QByteArray readOK = "file has been read OK";
    const QByteArray invalidLine = "INVALID LINE HAS BEEN READ";
    const QByteArray smallReport
        = reportOf({created, echo(0, header), echo(1, data0), echo(2, data1), readOK});

    QTest::newRow("small file") << fileOf({header, data0, data1, end}) << smallReport;
    QTest::newRow("empty file") << QByteArray() << reportOf({created, readOK});
    QTest::newRow("one line") << fileOf({header}) << reportOf({created, readOK});
    QTest::newRow("one line without line end") << header << reportOf({created, readOK});
    QTest::newRow("two lines: only the first is echoed")
        << fileOf({header, end}) << reportOf({created, echo(0, header), readOK});

    QTest::newRow("lines 0 and 1 empty are exempt")
        << fileOf({"", "", data0, end})
        << reportOf({created, echo(0, ""), echo(1, ""), echo(2, data0), readOK});
    QTest::newRow("lines 0 and 1 hold anything")
        << fileOf({"s315 hello", "S2", data0, end})
        << reportOf({created, echo(0, "s315 hello"), echo(1, "S2"), echo(2, data0), readOK});

    // From index 2 on, the first line that does not begin with "S315" stops
    // the reading: nothing after it is echoed.
    const QByteArrayList failing{
        "S21400000D0DB45B02A950F79E45EC933AE1882FD6D2", // S2 record
        "S311000000000DB45B02A950F79E45EC933AE1", // S3 record of another length
        "", // empty line
        "S31", // shorter than four characters
        data0.toLower(), // "s315"
        ' ' + data0, // leading blank
    };
    for (const QByteArray &bad : failing) {
        QTest::addRow("fails at index 2: '%s'", bad.constData())
            << fileOf({header, data0, bad, data1, data2, end})
            << reportOf({created, echo(0, header), echo(1, data0), echo(2, bad), invalidLine});
    }
    QTest::newRow("first of two bad lines, four-line file")
        << fileOf({header, data0, "S9030000FC", "junk"})
        << reportOf({created, echo(0, header), echo(1, data0), echo(2, "S9030000FC"), invalidLine});
    QTest::newRow("bad line at index 3")
        << fileOf({header, data0, data1, "S31", data2, end})
        << reportOf({created, echo(0, header), echo(1, data0), echo(2, data1), echo(3, "S31"), invalidLine});

    QTest::newRow("bad last line is never tested") << fileOf({header, data0, data1, "junk"}) << smallReport;
    QTest::newRow("bad last line without line end")
        << fileOf({header, data0, data1, "junk"}).chopped(1) << smallReport;

    QTest::newRow("CRLF line ends") << fileOf({header, data0, data1, end}, "\r\n") << smallReport;
    QTest::newRow("mixed line ends") << header + "\r\n" + data0 + '\n' + data1 + "\r\n" + end + '\n'
                                     << smallReport;
    QTest::newRow("no final line end") << fileOf({header, data0, data1, end}).chopped(1) << smallReport;
    QTest::newRow("no final line end, CRLF")
        << fileOf({header, data0, data1, end}, "\r\n").chopped(2) << smallReport;

    const QByteArray longLine(200000, 'A');
    QTest::newRow("a 200,000-character line at index 1")
        << fileOf({header, longLine, data0, end})
        << reportOf({created, echo(0, header), echo(1, longLine), echo(2, data0), readOK});
}

void TestS19Check::report()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("test.s19")), file));

    const Run run = runCheck(dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.out, expected);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
}

void TestS19Check::objcopyFiles_data()
{
    QTest::addColumn<int>("dataLines");
    QTest::addColumn<bool>("lfLineEnds");
    QTest::addColumn<int>("badIndex"); // -1: every record passes

    QTest::newRow("800 records, CRLF") << 800 << false << -1;
    QTest::newRow("800 records, LF") << 800 << true << -1;
    QTest::newRow("bad record at index 750, past the second chunk") << 800 << false << 750;
}

// Real objcopy output, long enough that reading and position queries cross the
// stream's 16 KiB chunks several times: every line must come back whole.
void TestS19Check::objcopyFiles()
{
    QFETCH(int, dataLines);
    QFETCH(bool, lfLineEnds);
    QFETCH(int, badIndex);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray file = objcopySrec(dir.path(), dataLines);
    QVERIFY(!file.isEmpty());
    QByteArrayList lines = linesOf(file);
    QCOMPARE(lines.size(), dataLines + 2);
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
    QVERIFY(writeFile(dir.filePath(QStringLiteral("test.s19")), file));

    const Run run = runCheck(dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.out, expectedReport(lines, badIndex));
    QCOMPARE(run.exitCode, 0);
}

void TestS19Check::negativePosition_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("failCalls"); // seeks of test.s19 that fail, counted from 1
    QTest::addColumn<QByteArray>("expected");

    const QByteArray created = "stream creation OK";
    const QByteArray readOK = "file has been read OK";
    const QByteArray invalid = "INVALID VALUE of txpos";
    const QByteArray good = fileOf({header, data0, data1, data2, end});
    QTest::newRow("first query fails") << good << QByteArray("1")
                                       << reportOf({created, echo(0, header), invalid, echo(1, data0),
                                                    echo(2, data1), echo(3, data2), readOK});
    QTest::newRow("a data line's query fails") << good << QByteArray("3")
                                               << reportOf({created, echo(0, header), echo(1, data0),
                                                            echo(2, data1), invalid, echo(3, data2), readOK});
    QTest::newRow("every query fails")
        << good << QByteArray("1,2,3,4")
        << reportOf({created, echo(0, header), invalid, echo(1, data0), invalid, echo(2, data1), invalid,
                     echo(3, data2), invalid, readOK});
    QTest::newRow("the line is still tested after a failed query")
        << fileOf({header, data0, "S31", data1, end}) << QByteArray("3")
        << reportOf({created, echo(0, header), echo(1, data0), echo(2, "S31"), invalid,
                     "INVALID LINE HAS BEEN READ"});

    // Across several chunks, a failed query leaves the reading intact.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray srec = objcopySrec(dir.path(), 800);
    QVERIFY(srec.size() > 2 * streamChunk);
    QTest::newRow("800 records, queries 300 and 700 fail")
        << srec << QByteArray("300,700") << expectedReport(linesOf(srec), -1, {299, 699});
}

// A position query returns -1 when the file cannot be repositioned; the
// preloaded failseek library makes the chosen seeks of test.s19 fail.
void TestS19Check::negativePosition()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, failCalls);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("test.s19")), file));
    const QString seekLog = dir.filePath(QStringLiteral("seeks.log"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAILSEEK_LIB));
    env.insert(QStringLiteral("FAILSEEK_CALLS"), QString::fromLatin1(failCalls));
    env.insert(QStringLiteral("FAILSEEK_LOG"), seekLog);
    const Run run = runCheck(dir.path(), env);
    QVERIFY(run.finished);

    // The chosen seeks only map onto queries while each query seeks the file
    // once and nothing else does; say so plainly if the library changes that.
    QByteArrayList seeks = readFile(seekLog).split('\n');
    seeks.removeAll(QByteArray());
    const int queries = int(run.out.count("\n#"));
    QVERIFY2(seeks.size() == queries,
             qPrintable(QStringLiteral("%1 seeks of test.s19 for %2 position queries; expected one each:\n%3")
                            .arg(seeks.size())
                            .arg(queries)
                            .arg(QString::fromLatin1(seeks.join('\n')))));
    QCOMPARE(run.out, expected);
    QCOMPARE(run.exitCode, 0);
}

void TestS19Check::anyBytes_data()
{
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("binary garbage") << imageBytes(64 * 1024);
    QTest::newRow("NUL bytes") << fileOf({header, QByteArray(100, '\0'), "S315" + QByteArray(42, '\0'), end});
    QTest::newRow("invalid UTF-8") << fileOf({header, "\xff\xfe\xc3", "S315\xc3\x28\xa0\xa1\xe2\x82", end});
    QTest::newRow("only line ends") << QByteArray(5000, '\n');
    QTest::newRow("one long line without line end") << QByteArray(300000, 'S');
}

// Whatever a file that opens holds, the program finishes with a well-formed
// report and status 0, and leaves the file as it was.
void TestS19Check::anyBytes()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("test.s19"));
    QVERIFY(writeFile(path, file));
    const QDateTime modified = QFileInfo(path).lastModified();

    const Run run = runCheck(dir.path());
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    // An empty line, the stream message, the echoes in order, an end message.
    const QByteArrayList messages = run.out.split('\n');
    QVERIFY(messages.size() >= 3);
    QCOMPARE(messages.at(0), QByteArray());
    QCOMPARE(messages.at(1), QByteArray("stream creation OK"));
    for (int i = 2; i + 1 < messages.size(); ++i) {
        const QByteArray prefix = '#' + QByteArray::number(i - 2) + " '";
        QVERIFY2(messages.at(i).startsWith(prefix) && messages.at(i).endsWith('\''),
                 qPrintable(QStringLiteral("message %1 is no echo of line %2").arg(i).arg(i - 2)));
    }
    QVERIFY2(messages.last() == "file has been read OK" || messages.last() == "INVALID LINE HAS BEEN READ",
             messages.last().left(200).constData());
    QCOMPARE(readFile(path), file);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
}

// The bundled sample is what scripts/make-sample.sh makes, and passes.
void TestS19Check::bundledSample()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess make;
    make.start(QStringLiteral("sh"), {QStringLiteral(SOURCE_DIR "/scripts/make-sample.sh"), dir.path()});
    QVERIFY(make.waitForFinished(runTimeoutMs));
    QVERIFY2(make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0,
             make.readAllStandardError().constData());
    const QByteArray sample = readFile(QStringLiteral(SOURCE_DIR "/sample/test.s19"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("test.s19"))), sample);

    const Run run = runCheck(QStringLiteral(SOURCE_DIR "/sample"));
    QVERIFY(run.finished);
    QCOMPARE(run.out, expectedReport(linesOf(sample)));
    QCOMPARE(run.exitCode, 0);
}

QTEST_GUILESS_MAIN(TestS19Check)
#include "tst_s19check.moc"
