// Tests of the fuzz target and what it shares with its tools: how an input
// becomes a file, what the fault of a file is, how an input is shrunk, and
// the target itself, run on the committed corpus and on the fault samples.

#include "catalogue.h"
#include "childprocess.h"
#include "faultkind.h"
#include "search.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

constexpr int chunk = reference::streamChunk;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes written as a string literal, NULs included.
template<int size> QByteArray bytes(const char (&text)[size])
{
    return QByteArray(text, size - 1);
}

// The inputs of the committed corpus, and each fault sample as an input
// that stands for itself.
QList<QByteArray> replayInputs()
{
    QList<QByteArray> inputs;
    const QDir corpus(QStringLiteral(SOURCE_DIR "/fuzz/corpus"));
    for (const QString &name : corpus.entryList(QDir::Files, QDir::Name))
        inputs << readFile(corpus.filePath(name));
    const QDir samples(QStringLiteral(SOURCE_DIR "/sample/faults"));
    for (const QString &name : samples.entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name))
        inputs << '\0' + readFile(samples.filePath(name));
    return inputs;
}

} // namespace

class tst_LineFuzz : public QObject
{
    Q_OBJECT

private slots:
    void fileOf_data();
    void fileOf();
    void cleanFileHasNoFault();
    void minimizedKeepsTheShape();
    void replay();
    void catalogueEntries();
    void kindWords();
    void catalogue_data();
    void catalogue();
    void findings_data();
    void findings();
    void files_data();
    void files();
    void wideEncodingCauses_data();
    void wideEncodingCauses();
    void validTextCauses_data();
    void validTextCauses();
    void queryAfterPlainFault_data();
    void queryAfterPlainFault();
};

void tst_LineFuzz::fileOf_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("pieceAt"); // where piece starts in the file
    QTest::addColumn<QByteArray>("piece"); // what the payload puts there
    QTest::addColumn<int>("lineEndsBefore"); // line ends before it, -1 for any number of at least 2
    QTest::addColumn<QByteArray>("ending"); // how the file ends

    const QByteArray lf = "\nS70500000000FA\n";
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray() << 0 << QByteArray();
    QTest::newRow("as it is") << bytes("\x02S0\nx\xDF\n") << 0 << bytes("S0\nx\xDF\n") << 0
                              << bytes("\xDF\n");
    QTest::newRow("a line to 5 bytes before the first edge")
        << bytes("\x01\x01\x00\x05\xE2\x82X") << chunk - 5 << bytes("\xE2\x82X\nS315") << 0 << lf;
    QTest::newRow("a line that fills the first read")
        << bytes("\x01\x01\x00\x01\n\xC3\xA9") << 16383 << bytes("\n\xC3\xA9\n") << 0 << lf;
    QTest::newRow("a line across the first edge to the second")
        << bytes("\x01\x01\x09\x00\xEF\xBB\xBF") << 2 * chunk << bytes("\xEF\xBB\xBF\n") << 0 << lf;
    QTest::newRow("lines to the third edge, CRLF")
        << bytes("\x03\x01\x06\x00X") << 3 * chunk << bytes("X\r\nS315") << -1
        << bytes("\r\nS70500000000FA\r\n");
    QTest::newRow("lone CRs") << bytes("\x05\x01\x04\x00X") << chunk << bytes("X\rS315") << -1
                              << bytes("\rS70500000000FA\r");
    QTest::newRow("two directives, the second already passed") << bytes("\x01\x01\x00\x00"
                                                                        "A\x01\x00\x09"
                                                                        "B")
                                                               << chunk << bytes("AB\n") << 0 << lf;
    QTest::newRow("a byte 01, and a directive cut short")
        << bytes("\x01\x01\x01Z\x01\x02") << 0 << bytes("\x01Z\nS315") << 0 << lf;
    QTest::newRow("UTF-8 mark") << bytes("\x09Z") << 0 << bytes("\xEF\xBB\xBFZ\nS315") << 0 << lf;
    QTest::newRow("UTF-16LE mark") << bytes("\x11Z") << 0 << bytes("\xFF\xFEZ\n\0S\0") << 0
                                   << bytes("A\0\n\0");
    QTest::newRow("UTF-16LE mark, a distance in code units")
        << bytes("\x11\x01\x00\x01Z") << chunk - 2 << bytes("Z\n\0") << 0 << bytes("A\0\n\0");
    QTest::newRow("UTF-32BE mark, filler in code units")
        << bytes("\x29\x01\x00\x00Z") << chunk << bytes("Z\0\0\0\n") << 0 << bytes("\0\0\0A\0\0\0\n");
}

void tst_LineFuzz::fileOf()
{
    QFETCH(QByteArray, input);
    QFETCH(int, pieceAt);
    QFETCH(QByteArray, piece);
    QFETCH(int, lineEndsBefore);
    QFETCH(QByteArray, ending);

    const QByteArray file = search::fileOf(input);
    QCOMPARE(file.mid(pieceAt, piece.size()), piece);
    QVERIFY2(file.endsWith(ending), file.right(20).toHex().constData());
    const QByteArray before = file.left(pieceAt);
    const int lineEnds = int(before.count('\n') + before.count('\r') - before.count("\r\n"));
    if (lineEndsBefore >= 0)
        QCOMPARE(lineEnds, lineEndsBefore);
    else
        QVERIFY2(lineEnds >= 2, qPrintable(QString::number(lineEnds)));
    // What the file makes around the payload is S-record characters, in
    // code units of the mark's encoding.
    QByteArray made = before;
    for (const QByteArray &mark :
         {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE"), QByteArray("\0\0\xFE\xFF", 4)})
        if (made.startsWith(mark))
            made.remove(0, mark.size());
    for (const char c : made)
        QVERIFY2(std::isalnum(uchar(c)) || c == '\r' || c == '\n' || c == '\0',
                 made.left(40).toHex().constData());
}

void tst_LineFuzz::cleanFileHasNoFault()
{
    QByteArray file = "S00A00006F75742E73313992\r\n";
    for (int i = 0; i < 400; ++i)
        file += "S315000000000DB45B02A950F79E45EC933AE1882FD6D2\r\n";
    file += "S315\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF\r\nS70500000000FA\r\n";
    QCOMPARE(search::faultsOf(file).size(), 0);
}

// Shrinking takes away what a fault does not need and keeps its shape: shown
// on the first small input, among the corpus and the samples, that this Qt
// gets wrong, with two lines it does not need put before its own.
void tst_LineFuzz::minimizedKeepsTheShape()
{
    for (const QByteArray &small : replayInputs()) {
        if (small.isEmpty() || (uchar(small.at(0)) & 1) == 1 || small.size() > 1000)
            continue; // not a file as it is, or too long to shrink quickly
        const QByteArray input = small.left(1) + "AAAA\nBBBB\n" + small.mid(1);
        const QList<finding::Fault> faults = search::faultsOf(search::fileOf(input));
        if (faults.isEmpty())
            continue;
        const QByteArray shrunk = search::minimized(input, faults.first().shape);
        QVERIFY2(shrunk.size() <= small.size(), shrunk.toHex().constData());
        QStringList shapes;
        for (const finding::Fault &fault : search::faultsOf(search::fileOf(shrunk)))
            shapes << fault.shape;
        QVERIFY2(shapes.contains(faults.first().shape), qPrintable(faults.first().shape));
        return;
    }
    QSKIP("no small input of the corpus or the samples shows a fault on this Qt");
}

// The target runs on every input of the corpus and every sample, and keeps
// the first input of each shape of fault once, under the name of its shape.
void tst_LineFuzz::replay()
{
    QTemporaryDir kept;
    QVERIFY(kept.isValid());
    qputenv("S19FUZZ_FINDINGS", QFile::encodeName(kept.path()));
    QSet<QString> shapes;
    for (const QByteArray &input : replayInputs()) {
        QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()),
                                        size_t(input.size())),
                 0);
        for (const finding::Fault &fault : search::faultsOf(search::fileOf(input)))
            shapes.insert(fault.shape);
    }
    QCOMPARE(QDir(kept.path()).entryList(QDir::Files).size(), shapes.size());
}

// The catalogue's lines as its one parser reads them: an entry of five
// fields is the same on every Qt 5; one of six tells a Qt 5 without the
// vectorised ASCII path apart; what is not an entry is left out.
void tst_LineFuzz::catalogueEntries()
{
    const QList<catalogue::Entry> entries
        = catalogue::parse("a.s19\tkind a\ti i true intact\t3 i true intact\tholds a\n"
                           "\n"
                           "not an entry\tof two fields\n"
                           "b.s19\tkind b\ti i true intact\t340 i true intact\tholds b\ti i true intact\n"
                           "c.s19\tkind c on 6 / kind c on 5\t0 0 true intact\t1 1 true intact\tholds c\n");
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).kindOn(5), QStringLiteral("kind a"));
    QCOMPARE(entries.at(0).kindOn(6), QStringLiteral("kind a"));
    QCOMPARE(entries.at(2).kindOn(6), QStringLiteral("kind c on 6"));
    QCOMPARE(entries.at(2).kindOn(5), QStringLiteral("kind c on 5"));
    const catalogue::Entry &a = entries.at(0);
    const catalogue::Entry &b = entries.at(1);
    QCOMPARE(a.name, QStringLiteral("a.s19"));
    QCOMPARE(a.description, QStringLiteral("holds a"));
    QCOMPARE(a.on(5, false), a.on(5, true));
    QCOMPARE(a.on(5, false), QStringList({"3", "i", "true", "intact"}));
    QCOMPARE(b.on(6), QStringList({"i", "i", "true", "intact"}));
    QCOMPARE(b.on(5, true), QStringList({"340", "i", "true", "intact"}));
    QCOMPARE(b.on(5, false), QStringList({"i", "i", "true", "intact"}));

    // loops.txt by the same rule: a comment, a loop of five fields, one of
    // seven whose last two hold on a Qt 5 without vectorised ASCII.
    const QList<catalogue::LoopEntry> loops = catalogue::parseLoops("# a comment\tof\tfive\tfields\there\n"
                                                                    "one\t1\t2\t3\t4\n"
                                                                    "two\t1\t-\t3\t-\t5\t-\n"
                                                                    "three\t1\t2\n");
    QCOMPARE(loops.size(), 2);
    QCOMPARE(loops.at(0).loop, QStringLiteral("one"));
    QCOMPARE(loops.at(0).on(6), QStringList({"1", "2"}));
    QCOMPARE(loops.at(0).on(5, false), QStringList({"3", "4"}));
    QCOMPARE(loops.at(1).on(5, true), QStringList({"3", "-"}));
    QCOMPARE(loops.at(1).on(5, false), QStringList({"5", "-"}));
}

// Every kind has words of its own, which name it again, and every part a
// name of its own for the scripts.
void tst_LineFuzz::kindWords()
{
    using faultkind::Family;
    using faultkind::Wrong;
    QSet<QString> seen;
    for (const Wrong wrong : {Wrong::PlainLines, Wrong::QueryFails, Wrong::LandsPast, Wrong::LandsShort,
                              Wrong::PositionsTrue, Wrong::RecommendedLine, Wrong::RecommendedPosition}) {
        for (int family = int(Family::None); family <= int(Family::NothingAtEdgeOrEnd); ++family) {
            for (const bool endless : {false, true}) {
                if (endless && !faultkind::withQuery(wrong))
                    continue;
                const faultkind::Kind kind{wrong, endless, Family(family)};
                const QString words = faultkind::words(kind);
                QVERIFY2(!seen.contains(words), qPrintable(words));
                seen.insert(words);
                const std::optional<faultkind::Kind> again = faultkind::kindOf(words);
                QVERIFY2(again && *again == kind, qPrintable(words));
            }
        }
    }
    QVERIFY(!faultkind::kindOf(QStringLiteral("plain reading | no such cause")));
    QCOMPARE(
        faultkind::words({Wrong::LandsShort, true, Family::InvalidUtf8}),
        QStringLiteral("with the query, the position lands short of the line's end, the stream does not end"
                       " | invalid UTF-8"));
    QSet<QString> names;
    for (const faultkind::Named &named : faultkind::vocabulary()) {
        QVERIFY2(!names.contains(named.name), qPrintable(named.name));
        names.insert(named.name);
        QVERIFY(!named.words.isEmpty());
    }
}

void tst_LineFuzz::catalogue_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("fields"); // plain, queried, positions, verdict on this library
    const QDir samples(QStringLiteral(SOURCE_DIR "/sample/faults"));
    const QList<catalogue::Entry> entries
        = catalogue::parse(readFile(samples.filePath(QStringLiteral("faults.txt"))));
    // No sample is there for nothing: each is the only one of its kind, in
    // its encoding, on a major. Two may share a kind that one of them shows
    // on the other major or in another encoding, or where the other major
    // shows it as another kind (query-short-feff-after-full-read.s19 on Qt 6).
    QMultiHash<QString, QString> samplesOf; // sample by kind, encoding and major
    QHash<QString, QStringList> keysOf;
    for (const catalogue::Entry &entry : entries) {
        const QString encoding = reference::encodingName(readFile(samples.filePath(entry.name)));
        for (const int on : {6, 5}) {
            if (entry.on(on).mid(0, 3).join(QLatin1Char(' ')) == QLatin1String("intact intact true"))
                continue;
            const QString key = entry.kindOn(on) + QStringLiteral(" in %1 on Qt %2").arg(encoding).arg(on);
            samplesOf.insert(key, entry.name);
            keysOf[entry.name] << key;
        }
        QTest::newRow(qPrintable(entry.name))
            << samples.filePath(entry.name) << entry.kindOn(catalogue::runningMajor())
            << catalogue::expectedOf(entry);
    }
    for (auto it = keysOf.cbegin(); it != keysOf.cend(); ++it) {
        QVERIFY2(std::any_of(it->cbegin(), it->cend(),
                             [&samplesOf](const QString &key) { return samplesOf.count(key) == 1; }),
                 qPrintable(it.key() + QStringLiteral(" shows no kind that no other sample shows: ")
                            + it->join(QStringLiteral("; "))));
    }
    QVERIFY(!entries.isEmpty());
}

// Each sample of the catalogue does on this Qt what faults.txt records for
// its major (on the patched library: reads intact), shows its kind wherever
// it goes wrong, and no fault where it does not.
void tst_LineFuzz::catalogue()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    QFETCH(QStringList, fields);
    QCOMPARE(fields.size(), 4);

    const QByteArray content = readFile(path);
    const QList<reference::Line> lines = reference::linesOf(content);
    const auto both = readings::readFile(QFile::encodeName(path), lines);
    QVERIFY(both);
    const readings::Verdicts verdicts = readings::verdictsOf(lines, *both);
    QCOMPARE(readings::lineVerdict(verdicts.plain), fields.at(0));
    QCOMPARE(readings::lineVerdict(verdicts.queried), fields.at(1));
    QCOMPARE(readings::positionVerdict(verdicts), fields.at(2));
    const std::optional<faultkind::Kind> recorded = faultkind::kindOf(kind);
    QVERIFY2(recorded, qPrintable(QStringLiteral("no kind is called '%1'").arg(kind)));
    QStringList found;
    bool shows = false;
    for (const finding::Fault &fault : finding::faultsOf(content, lines, *both)) {
        found << faultkind::words(fault.kind);
        shows = shows || fault.kind == *recorded;
    }
    if (verdicts.intact())
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    else
        QVERIFY2(shows, qPrintable(found.join(QStringLiteral("; "))));
}

enum class Kept {
    Fault,
    NoFault,
    Stale,
    Unwritable,
    Blocked,
    Swallowed,
    FullScratch,
    HalfWritten,
    TableOnFullDisk
};
Q_DECLARE_METATYPE(Kept)

void tst_LineFuzz::findings_data()
{
    QTest::addColumn<Kept>("kept");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // what standard error holds
    QTest::addColumn<QByteArray>("out"); // what the table holds beyond its rows
    QTest::newRow("a fault") << Kept::Fault << 0 << QByteArray() << QByteArray();
    // The target judged it among other inputs; alone it shows nothing: a
    // defect of the target, which fails the run, and the table counts it.
    QTest::newRow("an input that shows no fault on its own")
        << Kept::NoFault << 1 << QByteArray("shows no fault on its own; not written")
        << QByteArray("1 kept input(s) showed no fault on their own");
    QTest::newRow("a finding of an earlier search that no longer shows its fault")
        << Kept::Stale << 0 << QByteArray() << QByteArray();
    QTest::newRow("findings that cannot be written")
        << Kept::Unwritable << 1 << QByteArray("fuzzfindings: cannot make") << QByteArray();
    // A directory where the finding's file goes.
    QTest::newRow("a finding that cannot be written")
        << Kept::Blocked << 1 << QByteArray("fuzzfindings: cannot write") << QByteArray();
    // A link to /dev/null where the finding's file goes: the write succeeds,
    // and the file read back holds nothing, so it does not show its fault.
    QTest::newRow("a finding that does not show its fault as written")
        << Kept::Swallowed << 1 << QByteArray("does not show its fault again") << QByteArray();
    // A file the target is still writing (named .partPID until it is whole)
    // is left for the next run.
    QTest::newRow("an input still being written")
        << Kept::HalfWritten << 0 << QByteArray() << QByteArray("0 kind(s) of fault, 0 signature(s)");
    // A scratch file that cannot take the input, as on a full disk: nothing
    // is judged, and nothing is written.
    QTest::newRow("a scratch file that cannot be written")
        << Kept::FullScratch << 1 << QByteArray(": File too large; nothing more was judged") << QByteArray();
    // The findings and kinds.tsv are written; the table on standard output
    // meets a full disk, and the run fails saying so.
    QTest::newRow("a table that cannot be written")
        << Kept::TableOnFullDisk << 1
        << QByteArray("fuzzfindings: cannot write the table: No space left on device") << QByteArray();
}

// fuzzfindings writes each signature once, confirmed on the file as written,
// writes anew a finding that no longer shows its signature, never writes an
// input that shows nothing, and fails when it cannot write or the file as
// written does not show its fault.
void tst_LineFuzz::findings()
{
    SKIP_WITHOUT_CHILD_PROCESSES();
    QFETCH(Kept, kept);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, out);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir raw(dir.filePath(QStringLiteral("raw")));
    QVERIFY(QDir().mkpath(raw.path()));
    QString findings = dir.filePath(QStringLiteral("findings"));
    // A line that ends in E2 82: the query after it lands past its end.
    const QByteArray input
        = kept == Kept::NoFault ? QByteArray("\0S0\nS315\n", 10) : QByteArray("\0x\xE2\x82\nS315\nS7\n", 13);
    QFile file(
        raw.filePath(kept == Kept::HalfWritten ? QStringLiteral("input.part1") : QStringLiteral("input")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
    file.close();
    const QList<finding::Fault> faults = search::faultsOf(search::fileOf(input));
    if (kept != Kept::NoFault && catalogue::runningLibrary() == catalogue::Library::Patched)
        QSKIP("the patched library reads the input intact: there is no fault to keep");
    QCOMPARE(faults.isEmpty(), kept == Kept::NoFault);
    if (kept == Kept::Unwritable) {
        findings = raw.filePath(QStringLiteral("input")); // a file where the directory should be
    } else if (kept == Kept::Stale || kept == Kept::Blocked || kept == Kept::Swallowed) {
        QVERIFY(QDir().mkpath(findings));
        const QString name
            = search::slugOf(search::faultsOf(search::fileOf(search::minimized(input, faults.first().shape)))
                                 .first()
                                 .signature);
        const QString path = QDir(findings).filePath(name + QStringLiteral(".s19"));
        if (kept == Kept::Blocked) {
            QVERIFY(QDir().mkpath(path));
        } else if (kept == Kept::Swallowed) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        } else {
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("S0\n") == 3);
        }
    }

    QProcess tool;
    if (kept == Kept::FullScratch) {
        // No file may grow past 0 bytes, and the write says so rather than kill.
        tool.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$@\""),
                    QStringLiteral("sh"), QStringLiteral(FUZZFINDINGS_BIN), raw.path(), findings});
    } else {
        if (kept == Kept::TableOnFullDisk)
            tool.setStandardOutputFile(QStringLiteral("/dev/full"));
        tool.start(QStringLiteral(FUZZFINDINGS_BIN), {raw.path(), findings});
    }
    QVERIFY(tool.waitForFinished(120000));
    const QByteArray gotErr = tool.readAllStandardError();
    QVERIFY2(err.isEmpty() ? gotErr.isEmpty() : gotErr.contains(err), gotErr.constData());
    const QByteArray gotOut = tool.readAllStandardOutput();
    QVERIFY2(gotOut.contains(out), gotOut.constData());
    QCOMPARE(tool.exitCode(), status);
    if (kept == Kept::Unwritable || kept == Kept::Blocked || kept == Kept::Swallowed)
        return;
    if (kept == Kept::TableOnFullDisk)
        QVERIFY(readFile(QDir(findings).filePath(QStringLiteral("kinds.tsv"))).startsWith("kind\tsample\t"));
    const QStringList written = QDir(findings).entryList({QStringLiteral("*.s19")}, QDir::Files);
    QCOMPARE(written.size(),
             kept == Kept::NoFault || kept == Kept::FullScratch || kept == Kept::HalfWritten
                 ? 0
                 : int(faults.size()));
    for (const QString &name : written) {
        const QByteArray content = readFile(QDir(findings).filePath(name));
        QStringList slugs;
        for (const finding::Fault &fault : search::faultsOf(content))
            slugs << search::slugOf(fault.signature) + QStringLiteral(".s19");
        QVERIFY2(slugs.contains(name), qPrintable(name)); // it shows the fault it is named by
        QVERIFY(QFileInfo::exists(
            QDir(findings).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".txt"))));
    }
}

enum class FilesCase { Written, FolderInTheWay, NoByteFits, NameNotUtf8, NoRawDir };
Q_DECLARE_METATYPE(FilesCase)

void tst_LineFuzz::files_data()
{
    QTest::addColumn<FilesCase>("setup");
    QTest::addColumn<QByteArray>("err"); // how standard error starts; empty: it stays empty
    QTest::newRow("written") << FilesCase::Written << QByteArray();
    QTest::newRow("a folder where a file goes")
        << FilesCase::FolderInTheWay << QByteArray("fuzzfindings: cannot write ");
    // No file may grow past 0 bytes: none is left half written.
    QTest::newRow("a disk that takes no byte")
        << FilesCase::NoByteFits << QByteArray("fuzzfindings: cannot write ");
    // Qt cannot name it, and would pass it over.
    QTest::newRow("a name that is not UTF-8")
        << FilesCase::NameNotUtf8 << QByteArray("fuzzfindings: ") + "%1 holds 1 name(s) that are not UTF-8";
    QTest::newRow("no such folder") << FilesCase::NoRawDir
                                    << QByteArray("fuzzfindings: cannot read %1: No such");
}

// fuzzfindings --files writes the file that each input stands for, under
// the input's name, and fails saying why when it cannot, leaving no file
// that stands for nothing.
void tst_LineFuzz::files()
{
    SKIP_WITHOUT_CHILD_PROCESSES();
    QFETCH(FilesCase, setup);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir raw(dir.filePath(QStringLiteral("raw")));
    QVERIFY(QDir().mkpath(raw.path()));
    const QList<QByteArray> inputs{QByteArray(), QByteArray("\0x\xE2\x82\nS315\n", 11),
                                   QByteArray("\x07\x01S315", 7)};
    for (int i = 0; i < inputs.size(); ++i) {
        QFile file(raw.filePath(QString::number(i)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(inputs.at(i)) == inputs.at(i).size());
    }
    const QString out = dir.filePath(QStringLiteral("files"));
    if (setup == FilesCase::FolderInTheWay)
        QVERIFY(QDir().mkpath(QDir(out).filePath(QStringLiteral("1.s19"))));
    if (setup == FilesCase::NameNotUtf8) {
        const QByteArray name = QFile::encodeName(raw.path()) + "/n\xFF";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const QString rawPath = setup == FilesCase::NoRawDir ? dir.filePath(QStringLiteral("none")) : raw.path();
    QProcess tool;
    if (setup == FilesCase::NoByteFits)
        tool.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$@\""),
                    QStringLiteral("sh"), QStringLiteral(FUZZFINDINGS_BIN), QStringLiteral("--files"),
                    rawPath, out});
    else
        tool.start(QStringLiteral(FUZZFINDINGS_BIN), {QStringLiteral("--files"), rawPath, out});
    QVERIFY(tool.waitForFinished(60000));
    const QByteArray gotErr = tool.readAllStandardError();
    QVERIFY2(gotErr.startsWith(QString::fromUtf8(err).arg(rawPath).toUtf8()), gotErr.constData());
    QCOMPARE(tool.exitCode(), err.isEmpty() ? 0 : 1);
    const QStringList written = QDir(out).entryList(QDir::Files, QDir::Name);
    if (setup != FilesCase::Written) {
        // Each file that is there stands for its input whole.
        for (const QString &name : written)
            QCOMPARE(readFile(QDir(out).filePath(name)), search::fileOf(inputs.at(name.left(1).toInt())));
        return;
    }
    QCOMPARE(written, QStringList({"0.s19", "1.s19", "2.s19"}));
    for (int i = 0; i < inputs.size(); ++i)
        QCOMPARE(readFile(QDir(out).filePath(QString::number(i) + QStringLiteral(".s19"))),
                 search::fileOf(inputs.at(i)));
}

void tst_LineFuzz::wideEncodingCauses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("cause"); // how the signature ends where the query goes wrong
    QTest::addColumn<bool>("onQt5"); // whether Qt 5 goes wrong too

    const QString records
        = QStringLiteral("S315000000000DB45B02A950F79E45EC933AE1882FD6D2\n"
                         "S315000000107D24CB7219C0670EB55C03AA51F89F46C2\nS70500000000FA\n");
    struct Wide
    {
        const char *name;
        int width;
        bool bigEndian;
    };
    for (const Wide &wide : {Wide{"UTF-16LE", 2, false}, Wide{"UTF-16BE", 2, true},
                             Wide{"UTF-32LE", 4, false}, Wide{"UTF-32BE", 4, true}}) {
        const auto encoded = [&wide](const QString &chars) {
            QByteArray bytes;
            for (const QChar c : chars) {
                QByteArray unit(wide.width, '\0');
                unit[wide.bigEndian ? wide.width - 1 : 0] = char(c.unicode() & 0xFF);
                unit[wide.bigEndian ? wide.width - 2 : 1] = char(c.unicode() >> 8);
                bytes += unit;
            }
            return bytes;
        };
        // A byte-order mark, then line 0 up to the first read's edge less
        // `short` code units.
        const QByteArray mark = encoded(QStringLiteral("\uFEFF"));
        const auto upToEdge = [&](int shortOf) {
            return mark
                + encoded(QString(int(chunk - mark.size()) / wide.width - 1 - shortOf, QLatin1Char('S'))
                          + QLatin1Char('\n'));
        };
        const QString in = QStringLiteral(" in ") + QLatin1String(wide.name);
        // Line 0 fills the first read exactly; a U+FEFF starts the next.
        QTest::addRow("U+FEFF at a read's start, %s", wide.name)
            << upToEdge(0) + encoded(QStringLiteral("\uFEFFS1\n") + records)
            << QStringLiteral("| U+FEFF after a line that ends at a read chunk's edge") + in << false;
        // A CR is the last code unit of the first read, and lines end in lone CRs.
        QTest::addRow("a CR at a read's end, %s", wide.name)
            << upToEdge(1)
                + encoded(QStringLiteral("\r")
                          + QString(records).replace(QLatin1Char('\n'), QLatin1Char('\r')))
            << QLatin1String(wide.name) + QStringLiteral(" text: a CR at a read chunk's edge") << true;
    }
}

// The cause of a query fault in UTF-16 or UTF-32 text is named as in UTF-8:
// a U+FEFF after a line that fills a read exactly, which Qt 6 takes for a
// byte-order mark when a later query decodes again from there, and a CR as
// the last code unit of a read, which both majors count once too often.
void tst_LineFuzz::wideEncodingCauses()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, cause);
    QFETCH(bool, onQt5);
    QVERIFY(reference::linesOf(file).first().end >= chunk - 4); // line 0 ends at the first read's edge
    const QList<finding::Fault> faults = search::faultsOf(file);
    if ((catalogue::runningMajor() < 6 && !onQt5)
        || catalogue::runningLibrary() == catalogue::Library::Patched) {
        QCOMPARE(faults.size(), 0); // Qt 5 reads it right, and so does the patched library
        return;
    }
    QStringList signatures;
    for (const finding::Fault &fault : faults)
        signatures << fault.signature;
    QVERIFY2(std::any_of(signatures.cbegin(), signatures.cend(),
                         [&cause](const QString &signature) { return signature.endsWith(cause); }),
             qPrintable(signatures.join(QStringLiteral("; "))));
}

void tst_LineFuzz::validTextCauses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("qt6"); // how a query fault's signature ends on Qt 6; empty: no query fault
    QTest::addColumn<QString>("qt5"); // the same on Qt 5

    const QByteArray record = "S315000000000DB45B02A950F79E45EC933AE1882FD6D2";
    const auto filler = [&record](qsizetype size) {
        QByteArray bytes;
        while (bytes.size() < size)
            bytes += record;
        return bytes.left(int(size));
    };
    const QByteArray records = record + '\n' + record + "\nS70500000000FA\n";
    // Line 0 fills the first read exactly; a U+FEFF starts the next, and
    // Qt 6 takes it for a byte-order mark (Qt 5's own fault there is of its
    // plain reading).
    QTest::newRow("U+FEFF after a line that fills a read, UTF-8")
        << filler(chunk - 1) + "\n\xEF\xBB\xBFS1\n" + records
        << QStringLiteral("| U+FEFF after a line that ends at a read chunk's edge") << QString();
    // A U+FEFF that starts the second read inside line 0: not after a full
    // read, and on Qt 5 with vectorised ASCII its plain reading drops it.
    QTest::newRow("U+FEFF at a read's start inside a line, UTF-8")
        << filler(chunk) + "\xEF\xBB\xBFSS\n" + records << QString()
        << (catalogue::qt5VectorisedAscii ? QStringLiteral("| valid text: U+FEFF at a read chunk's start")
                                          : QString());
    // A CR ends the first read; lines in LF to a euro sign that the second
    // read's end splits 1|2: Qt 5 breaks from there on, Qt 6 reads on.
    QByteArray crThenSplit = "\xEF\xBB\xBF" + filler(chunk - 5) + "\n\r";
    while (crThenSplit.size() + record.size() + 1 < 2 * chunk - 1)
        crThenSplit += record + '\n';
    crThenSplit += filler(2 * chunk - 1 - crThenSplit.size()) + "\xE2\x82\xAC\n" + records;
    const QString split
        = QStringLiteral(", then a whole character split 1|2 by the read chunk's edge at byte 32768");
    QTest::newRow("a CR at a read's end, then a character across a later edge")
        << crThenSplit << QStringLiteral("| a CR at a read chunk's edge") + split
        << QStringLiteral("| a CR at a read chunk's edge") + split;
    // The lines after the CR end in lone CRs, one line to text mode: no
    // query after the split character, and it is the CR alone.
    QByteArray oneLine = crThenSplit;
    oneLine.replace(chunk, oneLine.size() - chunk, oneLine.mid(chunk).replace('\n', '\r'));
    QTest::newRow("a CR at a read's end, then a character across a later edge in the same line")
        << oneLine << QStringLiteral("| valid text: a CR at a read chunk's edge")
        << QStringLiteral("| valid text: a CR at a read chunk's edge");
    // Without the CR, neither goes wrong.
    QByteArray splitAlone = crThenSplit;
    splitAlone.remove(chunk - 1, 1);
    splitAlone.insert(chunk + 10, 'S');
    QTest::newRow("a character across a later edge alone") << splitAlone << QString() << QString();
    // A line that ends where a character that the first read's end splits
    // begins: when the line is consumed, so is all that was decoded, and the
    // query gives where the read stopped, past the bytes the decoder holds,
    // on both majors.
    for (const int held : {1, 2}) {
        const QString cause
            = QStringLiteral("| valid text: a whole character split %1|%2 by a read chunk's edge")
                  .arg(held)
                  .arg(3 - held);
        QTest::addRow("a line that ends before a character split %d|%d by a read's end", held, 3 - held)
            << filler(chunk - held - 1) + "\n\xE2\x82\xAC\n" + records << cause << cause;
    }
}

// Valid text near the read edges goes wrong by mechanisms of its own, each
// its cause: a U+FEFF after a line that fills a read (Qt 6), and a CR at a
// read's end with a character split by a later edge (Qt 5 breaks lines).
void tst_LineFuzz::validTextCauses()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, qt6);
    QFETCH(QString, qt5);
    const QString cause = catalogue::runningLibrary() == catalogue::Library::Patched ? QString()
        : catalogue::runningMajor() >= 6                                             ? qt6
                                                                                     : qt5;
    QStringList signatures;
    for (const finding::Fault &fault : search::faultsOf(file)) {
        if (faultkind::withQuery(fault.kind.wrong))
            signatures << fault.signature;
    }
    if (cause.isEmpty()) {
        QVERIFY2(signatures.isEmpty(), qPrintable(signatures.join(QStringLiteral("; "))));
        return;
    }
    QVERIFY2(std::any_of(signatures.cbegin(), signatures.cend(),
                         [&cause](const QString &signature) { return signature.endsWith(cause); }),
             qPrintable(signatures.join(QStringLiteral("; "))));
}

void tst_LineFuzz::queryAfterPlainFault_data()
{
    QTest::addColumn<QStringList>("plain");
    QTest::addColumn<QStringList>("queried");
    QTest::addColumn<bool>("queryFault");
    const QString s0 = QStringLiteral("S0");
    const QString a = QStringLiteral("AAAA");
    const QString c = QStringLiteral("CCCC");
    const QString s7 = QStringLiteral("S7");
    // Plain reading loses line 2: from there on its lines are not the
    // reference's, and what the query changes there is not the query's.
    QTest::newRow("not aligned, the query wrong at plain reading's first wrong line")
        << QStringList{s0, a, c, s7} << QStringList{s0, a, QStringLiteral("CCC"), s7} << false;
    QTest::newRow("not aligned, the query wrong after it")
        << QStringList{s0, a, c, s7} << QStringList{s0, a, c, QStringLiteral("7")} << false;
    QTest::newRow("not aligned, the query wrong before it")
        << QStringList{s0, a, c, s7} << QStringList{s0, QStringLiteral("AAA"), c, s7} << true;
    // Plain reading changes line 2 but keeps every line where it is: the
    // query is judged on them all.
    QTest::newRow("aligned, the query wrong after plain reading's first wrong line")
        << QStringList{s0, a, QStringLiteral("BXBB"), c, s7}
        << QStringList{s0, a, QStringLiteral("BXBB"), QStringLiteral("CCC"), s7} << true;
}

// A query fault where plain reading already went wrong: the readings are
// made up, since no file is known to make every Qt deliver them, and the
// judgement of what a stream delivered is the model's whatever the Qt.
void tst_LineFuzz::queryAfterPlainFault()
{
    QFETCH(QStringList, plain);
    QFETCH(QStringList, queried);
    QFETCH(bool, queryFault);
    const QByteArray content("S0\nAAAA\nBBBB\nCCCC\nS7\n");
    const QList<reference::Line> lines = reference::linesOf(content);
    QCOMPARE(reference::textsOf(lines),
             QStringList({QStringLiteral("S0"), QStringLiteral("AAAA"), QStringLiteral("BBBB"),
                          QStringLiteral("CCCC"), QStringLiteral("S7")}));
    readings::Readings both;
    both.plain = {plain, {}, true};
    both.queried = {queried, {}, true};
    for (int i = 0; i + 1 < queried.size(); ++i)
        both.queried.positions << lines.at(i).end; // every position right
    QStringList plainFaults;
    QStringList queryFaults;
    for (const finding::Fault &fault : finding::faultsOf(content, lines, both))
        (fault.kind.wrong == faultkind::Wrong::PlainLines ? plainFaults : queryFaults) << fault.signature;
    QCOMPARE(plainFaults.size(), 1);
    QVERIFY2(queryFaults.isEmpty() != queryFault, qPrintable(queryFaults.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(tst_LineFuzz)
#include "tst_linefuzz.moc"
