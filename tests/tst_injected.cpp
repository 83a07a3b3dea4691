// Tests of s19check under faults made by the iofault library on the
// unmodified program: seeks that fail or go astray, reads that fail or change
// bytes, and a report that cannot be written. Every case runs the built
// program in a fresh working directory, the library preloaded.

#include "catalogue.h"
#include "checkcase.h"
#include "intactreport.h"
#include "reportout.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

class tst_Injected : public CheckCase
{
    Q_OBJECT

private slots:
    void injectedFaults_data();
    void injectedFaults();
    void oneSeekPerQuery_data();
    void oneSeekPerQuery();
    void fileStateAtReads_data();
    void fileStateAtReads();
    void reportInBlocks();
    void errorBetweenLines_data();
    void errorBetweenLines();
    void writeFailure_data();
    void writeFailure();
};

namespace {

struct ChosenRead
{
    qint64 number = 0; // 0: none found
    int seeksBefore = 0;
    qint64 offset = 0;
};

// For a read to fault: the first after a seek, wherever it starts.
constexpr qint64 anyOffset = -3;

// In the calls of a run without faults: the first read at offset (or at any
// offset) that comes after seek number afterSeek (0: from the start), or the
// last read of all when offset is -1. Each query seeks once, so the seeks before a line's read
// count the line's index, and the query after line N - 1 is seek N.
ChosenRead chooseRead(const QList<LoggedCall> &calls, qint64 offset, int afterSeek = 0)
{
    ChosenRead chosen;
    ChosenRead last;
    for (const LoggedCall &call : calls) {
        if (call.kind == "seek") {
            ++chosen.seeksBefore;
        } else if (call.kind == "read") {
            last = {call.number, chosen.seeksBefore, call.offset};
            if (chosen.seeksBefore >= afterSeek && (call.offset == offset || offset == anyOffset)) {
                chosen.number = call.number;
                chosen.offset = call.offset;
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

} // namespace

// What an injected fault's row expects: the whole report, or, after the
// echoes of the lines read before the faulted read, the rest of it, or how
// the rest begins (the stream's doing after that, ending in either verdict).
enum class Expect { Whole, AfterEchoes, StartAfterEchoes };

// A row of injectedFaults: a file, the faults made while the check reads it,
// and what the check then gives.
struct Injected
{
    QByteArray file;
    QByteArray seeks; // IOFAULT_SEEKS; the query after line N - 1 is seek N
    // The read that is faulted: in a run without faults, the first read at
    // readAt that comes after seek afterSeek; lastRead: the last read of
    // all; noRead: none.
    qint64 readAt = noRead;
    int afterSeek = 0;
    QByteArray readFault; // IOFAULT_READS after the read's number: "" fails it, "-" it and all after
    QByteArray expected; // the report, or what follows the echoes (see expect)
    Expect expect = Expect::Whole;
    QByteArray err; // standard error but for Qt's own warnings
    int status = 0;
};
Q_DECLARE_METATYPE(Injected)

namespace {

// The row of a file whose seeks fail or go astray as `seeks` says, with no
// read faulted: the check gives the report `expected` as a whole.
Injected seekFaults(const QByteArray &file, const QByteArray &seeks, const QByteArray &expected)
{
    Injected row;
    row.file = file;
    row.seeks = seeks;
    row.expected = expected;
    return row;
}

// The row of a file one of whose reads is faulted (the read at readAt after
// seek afterSeek), after which the check gives `expected`.
Injected readFault(const QByteArray &file, qint64 readAt, int afterSeek, const QByteArray &fault,
                   const QByteArray &expected)
{
    Injected row;
    row.file = file;
    row.readAt = readAt;
    row.afterSeek = afterSeek;
    row.readFault = fault;
    row.expected = expected;
    return row;
}

// The same when the read fails as a read of the device does: the report
// stops with "read FAILED" after the echoes of the lines read before, and
// standard error says why.
Injected failedRead(const QByteArray &file, qint64 readAt, const QByteArray &fault = {})
{
    Injected row = readFault(file, readAt, 0, fault, '\n' + readFailed);
    row.expect = Expect::AfterEchoes;
    row.err = "s19check: cannot read test.s19: Input/output error\n";
    row.status = failedStatus;
    return row;
}

// The same when the file changes under the check just before that read, as
// another process would change it: the report stops with "read FAILED" after
// the echoes of the lines read before, and standard error says how it changed.
Injected changedFile(const QByteArray &file, qint64 readAt, const QByteArray &fault, const QByteArray &how)
{
    Injected row = readFault(file, readAt, 0, fault, '\n' + readFailed);
    row.expect = Expect::AfterEchoes;
    row.err = "s19check: test.s19 changed while it was read: " + how + '\n';
    row.status = failedStatus;
    return row;
}

} // namespace

void tst_Injected::injectedFaults_data()
{
    QTest::addColumn<Injected>("row");

    // A position query returns -1 when the file cannot be repositioned.
    const QByteArray good = fileOf({header, data0, data1, data2, end});
    QTest::newRow("seek fails: the first")
        << seekFaults(good, "1",
                      reportOf({created, echo(0, header), invalidPos, echo(1, data0), echo(2, data1),
                                echo(3, data2), readOK}));
    QTest::newRow("seek fails: a data line's")
        << seekFaults(good, "3",
                      reportOf({created, echo(0, header), echo(1, data0), echo(2, data1), invalidPos,
                                echo(3, data2), readOK}));
    QTest::newRow("seek fails: every one")
        << seekFaults(good, "1,2,3,4",
                      reportOf({created, echo(0, header), invalidPos, echo(1, data0), invalidPos,
                                echo(2, data1), invalidPos, echo(3, data2), invalidPos, readOK}));
    QTest::newRow("seek fails: line still tested") << seekFaults(
        fileOf({header, data0, "S31", data1, end}), "3",
        reportOf({created, echo(0, header), echo(1, data0), echo(2, "S31"), invalidPos, invalidLine}));
    // Across several chunks, a failed query leaves the reading intact.
    QTest::newRow("seek fails: objcopy, 300 and 700")
        << seekFaults(srec800(), "300,700", expectedReport(linesOf(srec800()), -1, {299, 699}));

    // A line read that fails is no end of the file, and the check fails as
    // an open does.
    const QByteArray four = fileOf({header, data0, data1, end});
    QTest::newRow("read fails: the first") << failedRead(four, 0);
    QTest::newRow("read fails: a line's, past 32 KiB") << failedRead(srec800(), 2 * streamChunk);
    QTest::newRow("read fails: all from past 32 KiB") << failedRead(srec800(), 2 * streamChunk, "-");
    // The read that would have found the end: its failure is no end.
    QTest::newRow("read fails: the last, at the end") << failedRead(four.chopped(1), lastRead);
    // A query that fails on a read is a failed query like any other; what the
    // stream then delivers is the library's doing, and the check's to judge.
    const int query = linesEndedBy(srec800(), streamChunk) + 1; // the one after the line that crosses 16 KiB
    Injected queryRead = readFault(srec800(), 0, query, {}, '\n' + invalidPos);
    queryRead.expect = Expect::StartAfterEchoes;
    QTest::newRow("read fails: a query's, past 16 KiB") << queryRead;

    // A file that changes while it is read is not one file read whole, though
    // the stream would take a cut line for the last.
    const QByteArray size = QByteArray::number(srec800().size());
    const qint64 cut = 2 * streamChunk + 100; // within a line
    QTest::newRow("changed: cut mid-line")
        << changedFile(srec800(), 2 * streamChunk, ":t" + QByteArray::number(cut),
                       "its size went from " + size + " to " + QByteArray::number(cut) + " bytes");
    QTest::newRow("changed: cut to nothing")
        << changedFile(srec800(), 2 * streamChunk, ":t0", "its size went from " + size + " to 0 bytes");
    QTest::newRow("changed: written over in place") << changedFile(
        srec800(), 2 * streamChunk, ":w" + QByteArray::number(2 * streamChunk + 200), "it was written to");
    QTest::newRow("changed: appended to") << changedFile(
        srec800(), 2 * streamChunk, ":a48",
        "its size went from " + size + " to " + QByteArray::number(srec800().size() + 48) + " bytes");

    // The stock query seeks back and reads again: a change before that read
    // is seen at the line after the query, though the stream's reading of
    // that line ends where the line before ended, as it does in the last
    // chunk, which every read takes to the file's end: two queries there.
    for (const int lastChunkQuery : {700, 790}) {
        Injected atQuery = changedFile(
            srec800(), anyOffset, ":w" + QByteArray::number(srec800().size() - 100), "it was written to");
        atQuery.afterSeek = lastChunkQuery;
        QTest::addRow("changed: written over at query %d's read", lastChunkQuery) << atQuery;
    }

    // Faults that the report shows or cannot show.
    // A small file, read in one go; the query after line N - 1 is seek N.
    const QByteArray small = fileOf({header, data0, data1, data2, end});
    const QByteArrayList head{created, echo(0, header), echo(1, data0), echo(2, data1)};
    QTest::newRow("small: seek 1 late")
        << seekFaults(small, "3+1", reportOf(QByteArrayList(head) << echo(3, data2.mid(1)) << invalidLine));
    // Blind spot: lines 0 and 1 are not tested.
    QByteArray changedHeader = header;
    changedHeader[0] = 's';
    QTest::newRow("small: line 0 changed (unseen)") << readFault(
        small, 0, 0, ":x0=115",
        reportOf({created, echo(0, changedHeader), echo(1, data0), echo(2, data1), echo(3, data2), readOK}));

    // Past the second 16 KiB chunk of an objcopy file (CRLF).
    const QByteArray &srec = srec800();
    const QByteArrayList lines = linesOf(srec);
    QTest::newRow("seek 1 late") << seekFaults(srec, "701+1", expectedReport(lines, 701, {}, 1));
    // Blind spot: a record later, line 701 comes back as the next record and
    // line 702 comes back again; addresses are not examined.
    QByteArrayList shifted = lines;
    shifted[701] = lines.at(702);
    QTest::newRow("seek a record late (unseen)") << seekFaults(srec, "701+48", expectedReport(shifted));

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
    QTest::newRow("byte changed (unseen)")
        << readFault(srec, 2 * streamChunk, faulty, ":x" + inRead + '=' + QByteArray::number(int(other)),
                     expectedReport(changed));
    // A lost or extra byte also moves what the next query counts from: the
    // next line comes back one character early or late.
    QTest::newRow("byte dropped") << readFault(
        srec, 2 * streamChunk, faulty, ":d" + inRead,
        before
            + reportOf(
                {echo(faulty, QByteArray(line).remove(inLine, 1)), echo(faulty + 1, ""), invalidLine}));
    QTest::newRow("byte doubled") << readFault(
        srec, 2 * streamChunk, faulty, ":u" + inRead,
        before
            + reportOf({echo(faulty, QByteArray(line).insert(inLine, line.at(inLine))),
                        echo(faulty + 1, lines.at(faulty + 1).mid(1)), invalidLine}));
}

// Faults of the file's reads and seeks, made by the iofault library on the
// unmodified program: what the report shows of a stream that misbehaves, and
// what it cannot show. The library with the project's patch reads each byte
// once and reads nothing for a query, whose seeks only leave the file at the
// position and put it back, and check where it lands: a seek fault leaves
// its reading intact, a fault of a query's read has no read to befall, and
// the lines read before a read are those that end before it.
void tst_Injected::injectedFaults()
{
    QFETCH(Injected, row);
    const bool patched = catalogue::runningLibrary() == catalogue::Library::Patched;
    if (patched && row.afterSeek > 0)
        QSKIP("the fault befalls a query's own read, and the patched library's query reads nothing");
    if (patched && row.readAt == noRead) {
        row.expected = intact::intactReport(row.file);
        row.expect = Expect::Whole;
    }
    QVERIFY(put(row.file));
    // Long ago, so that a write in the same tick of the system's clock as
    // put() still shows as a change.
    QFile written(pathOf());
    QVERIFY(
        written.open(QIODevice::ReadOnly)
        && written.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
    written.close();

    QByteArray reads;
    int linesBefore = 0; // read before the faulted read, one query each
    if (row.readAt != noRead) {
        const Run clean = check({{}, true, {}, {}, {}, runTimeoutMs});
        QVERIFY2(clean.finished, qPrintable(clean.error));
        const ChosenRead chosen = chooseRead(clean.calls, row.readAt, row.afterSeek);
        QVERIFY2(chosen.number > 0, "no such read in a run without faults");
        reads = QByteArray::number(chosen.number) + row.readFault;
        linesBefore = patched ? linesEndedBy(row.file, chosen.offset) : chosen.seeksBefore;
    }
    const Run run = check({{}, true, row.seeks, reads, {}, runTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    // One seek for each query (oneSeekPerQuery): never more queries than lines.
    QVERIFY2(linesBefore <= linesOf(row.file).size(),
             "more seeks before the chosen read than the file has lines");
    const QByteArray whole = row.expect == Expect::Whole
        ? row.expected
        : echoesUpTo(linesOf(row.file), linesBefore) + row.expected;
    if (row.expect == Expect::StartAfterEchoes) {
        COMPARE_REPORTS(run.out.left(whole.size()), whole);
        QVERIFY(run.out.endsWith('\n' + readOK) || run.out.endsWith('\n' + invalidLine));
    } else {
        COMPARE_REPORTS(run.out, whole);
    }
    QCOMPARE(withoutQtWarnings(run.err), row.err);
    QCOMPARE(run.exitCode, row.status);
}

void tst_Injected::oneSeekPerQuery_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("small") << fileOf({header, data0, data1, data2, end});
    QTest::newRow("objcopy, 800 records") << srec800();
}

// The seeks that the fault tables choose map onto queries, the query after
// line N - 1 being seek N, only while each query seeks the file once and
// nothing else does (the open only tells where the file is): this says so
// plainly if the library changes that. The patched library's queries read
// nothing, but each leaves the file at the position it gives, as the
// library's own does, and the read after it puts the file back where the
// stream reads on: one seek more for each read but the first, as every one
// of those follows a query in files of short lines.
void tst_Injected::oneSeekPerQuery()
{
    QFETCH(QByteArray, file);
    QVERIFY(put(file));

    const Run run = check({{}, true, {}, {}, {}, runTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    const bool patched = catalogue::runningLibrary() == catalogue::Library::Patched;
    const auto reads = std::count_if(run.calls.begin(), run.calls.end(),
                                     [](const LoggedCall &call) { return call.kind == "read"; });
    QCOMPARE(seeksIn(run.calls), int(run.out.count("\n#") + (patched ? reads - 1 : 0)));
    COMPARE_REPORTS(run.out, expectedReport(linesOf(file)));
}

void tst_Injected::fileStateAtReads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("small") << fileOf({header, data0, data1, data2, end});
    QTest::newRow("objcopy, 800 records") << srec800();
}

// The check asks the file's size and change (fstat) when it has opened it,
// then only after the stream took bytes from the file, and where the stream
// says the data ended: never more often than the file is read, one read
// holding many lines. (Stock's query reads the file again for every line.)
void tst_Injected::fileStateAtReads()
{
    QFETCH(QByteArray, file);
    QVERIFY(put(file));

    const Run run = check({{}, true, {}, {}, {}, runTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    COMPARE_REPORTS(run.out, expectedReport(linesOf(file)));
    const auto count = [&run](const char *kind) {
        return int(std::count_if(run.calls.begin(), run.calls.end(),
                                 [kind](const LoggedCall &call) { return call.kind == kind; }));
    };
    const int stats = count("stat");
    const int reads = count("read");
    QVERIFY2(stats >= 2, qPrintable(QStringLiteral("%1 stats").arg(stats))); // at the open and at the end
    QVERIFY2(stats <= reads + 2, qPrintable(QStringLiteral("%1 stats for %2 reads").arg(stats).arg(reads)));
}

// A report to a file goes out a block at a time, not a line at a time: no
// more writes than its blocks, each on from the last, and every byte of it.
void tst_Injected::reportInBlocks()
{
    QVERIFY(put(srec800()));
    const Run run = check({shell("exec \"$0\" > report.txt"), true, {}, {}, {}, runTimeoutMs});
    QVERIFY2(run.finished, qPrintable(run.error));
    const QByteArray expected = expectedReport(linesOf(srec800()));
    COMPARE_REPORTS(readFile(pathOf(QStringLiteral("report.txt"))), expected);
    int writes = 0;
    qint64 lastOffset = -1;
    for (const LoggedCall &call : run.calls) {
        if (call.kind == "write") {
            ++writes;
            QVERIFY2(call.offset > lastOffset, "a write again of what was written");
            lastOffset = call.offset;
        }
    }
    QVERIFY(writes > 0);
    const int blocks = int(expected.size() / qsizetype(reportout::blockBytes)) + 1;
    QVERIFY2(writes <= blocks, qPrintable(QStringLiteral("%1 writes for %2 blocks").arg(writes).arg(blocks)));
}

void tst_Injected::errorBetweenLines_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QByteArray>("reads"); // IOFAULT_READS
    QTest::newRow("open fails") << false << QByteArray();
    QTest::newRow("the first read fails") << true << QByteArray("1");
    QTest::newRow("cut before the third read") << true << QByteArray("3:t100");
}

// With standard error where the report goes (2>&1), the reason of a failure
// comes after the report's last line end and before the failure's message,
// as it came when every line end was flushed: one line of its own.
void tst_Injected::errorBetweenLines()
{
    QFETCH(bool, withFile);
    QFETCH(QByteArray, reads);
    if (withFile)
        QVERIFY(put(srec800()));
    const Run apart = check({{}, true, {}, reads, {}, runTimeoutMs});
    QVERIFY2(apart.finished, qPrintable(apart.error));
    QCOMPARE(apart.exitCode, failedStatus);
    QVERIFY(!apart.err.isEmpty());
    if (withFile)
        QVERIFY(put(srec800())); // as it was before the cut
    const Run together = check({shell("exec \"$0\" 2>&1"), true, {}, reads, {}, runTimeoutMs});
    QVERIFY2(together.finished, qPrintable(together.error));
    const auto lines = apart.out.lastIndexOf('\n') + 1;
    QCOMPARE(together.out, apart.out.left(lines) + apart.err + apart.out.mid(lines));
}

void tst_Injected::writeFailure_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("withFile");
    // What befalls only the last flush of standard output, in IOFAULT_FLUSHES's
    // words after its number: "" it fails, leaving ferror clear; ":e" it
    // succeeds, leaving ferror set; "-" nothing.
    QTest::addColumn<QByteArray>("lastFlush");
    QTest::addColumn<QByteArray>("reason");

    const QStringList full = shell("exec \"$0\" > /dev/full");
    const QByteArray none = "-";
    QTest::newRow("full device") << full << true << none << QByteArray("No space left on device");
    QTest::newRow("full device, no file") << full << false << none << QByteArray("No space left on device");
    QTest::newRow("stdout closed") << shell("exec \"$0\" >&-") << true << none
                                   << QByteArray("Bad file descriptor");
    // The pipe's read end is closed before the check starts, so its first
    // write already fails.
    QTest::newRow("broken pipe")
        << QStringList{QStringLiteral("perl"), QStringLiteral("-e"),
                       QStringLiteral("pipe(R, W) or die; close R; $SIG{PIPE} = 'IGNORE';"
                                      " open(STDOUT, '>&', \\*W) or die; close W; exec @ARGV or die")}
        << true << none << QByteArray("Broken pipe");
    // A file that may grow to 512 bytes (1,024 in bash): the report fails
    // after a few echoes, as on a disk that fills up during the check.
    QTest::newRow("file size limit") << shell("trap '' XFSZ; ulimit -f 1 && exec \"$0\" > report.txt") << true
                                     << none << QByteArray("File too large");
    QTest::newRow("last flush") << QStringList() << true << QByteArray() << QByteArray("Input/output error");
    // A flush that returns 0 after a write through the stream failed: only
    // the stream's error flag tells.
    QTest::newRow("last flush, only the error flag")
        << QStringList() << true << QByteArray(":e") << QByteArray("Input/output error");
}

// A report that did not reach its reader is a failure of the run, whatever the
// check found: status 1 and one line on standard error. The check stops at
// the first write that fails: it reads no further than a block of the
// report past what got out.
void tst_Injected::writeFailure()
{
    QFETCH(QStringList, command);
    QFETCH(bool, withFile);
    QFETCH(QByteArray, lastFlush);
    QFETCH(QByteArray, reason);
    if (withFile)
        QVERIFY(put(srec800()));

    QByteArray flushes;
    if (lastFlush != "-") {
        const Run clean = check({{}, true, {}, {}, {}, runTimeoutMs});
        QVERIFY2(clean.finished, qPrintable(clean.error));
        for (const LoggedCall &call : clean.calls)
            flushes = call.kind == "flush" ? QByteArray::number(call.number) : flushes;
        QVERIFY2(!flushes.isEmpty(), "no flush of standard output in a run without faults");
        flushes += lastFlush;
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
    if (withFile && lastFlush == "-") {
        // A report of 800 echoes that fails at its first write, which comes
        // once a block is held (a KiB more got into the limited file): the
        // check made no more queries than the echoes of those bytes.
        const QByteArray written = expectedReport(linesOf(srec800())).left(int(reportout::blockBytes) + 1024);
        const int queries = seeksIn(run.calls);
        QVERIFY2(queries <= written.count("\n#"),
                 qPrintable(
                     QStringLiteral("%1 queries, %2 echoes written").arg(queries).arg(written.count("\n#"))));
    }
}

QTEST_GUILESS_MAIN(tst_Injected)
#include "tst_injected.moc"
