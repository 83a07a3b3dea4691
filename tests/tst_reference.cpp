// Tests of the independent reference (the lines a file holds and where each
// ends, from its bytes alone) and of the readings judged against it.

#include "childprocess.h"
#include "linereader.h"
#include "readings.h"
#include "reference.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif
#include <QTemporaryDir>
#include <QtTest>

using Ends = QList<qint64>;

namespace {

// What this Qt's decoder makes of UTF-32BE code units, as the stream decodes them.
QString decodedUtf32(const QByteArray &units)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringDecoder decoder(QStringConverter::Utf32BE, QStringDecoder::Flag::Stateless);
    return decoder.decode(units);
#else
    return QTextCodec::codecForMib(1018)->toUnicode(units);
#endif
}

} // namespace

class tst_Reference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linesOf_data();
    void linesOf();
    void cleanFilesReadWhole_data();
    void cleanFilesReadWhole();
    void judgedVerdicts_data();
    void judgedVerdicts();
    void wrongPositions_data();
    void wrongPositions();
    void endlessStreamIsBounded();
    void exampleLines_data();
    void exampleLines();
    void exampleEnds_data();
    void exampleEnds();
    void documentShowsTheLoop();

private:
    QTemporaryDir m_dir;
};

void tst_Reference::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// What the decoder makes of invalid bytes is the library's: the expected
// texts say "decoded in one piece" with QString::fromUtf8 rather than
// spelling out replacement characters.
void tst_Reference::linesOf_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<Ends>("ends");

    const QString utf8 = QStringLiteral("UTF-8");
    QTest::newRow("empty") << QByteArray() << utf8 << QStringList() << Ends();
    QTest::newRow("no final line feed")
        << QByteArray("S0\nS7") << utf8 << QStringList{"S0", "S7"} << Ends{3, 5};
    QTest::newRow("final line feed") << QByteArray("S0\n") << utf8 << QStringList{"S0"} << Ends{3};
    QTest::newRow("empty last line") << QByteArray("a\n\n") << utf8 << QStringList{"a", ""} << Ends{2, 3};
    // Text mode drops every CR, but the ends count its bytes.
    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << utf8 << QStringList{"a", "b"} << Ends{3, 6};
    QTest::newRow("lone CR") << QByteArray("a\rb\n") << utf8 << QStringList{"ab"} << Ends{4};
    QTest::newRow("NUL") << QByteArray("a\0b\n", 4) << utf8 << QStringList{QString::fromUtf8("a\0b", 3)}
                         << Ends{4};
    // A UTF-32 code unit past U+10FFFF that Qt 5 decodes to a pair whose
    // first half is U+000A: the lines still end at the line feeds of the
    // bytes, and whatever the unit decodes to stays in its line.
    const QByteArray utf32Mark("\0\0\xFE\xFF", 4);
    const QByteArray lf32("\0\0\0\n", 4);
    const QByteArray bogus("\0\xA1\x28\0", 4);
    QTest::newRow("UTF-32, a unit past U+10FFFF")
        << utf32Mark + QByteArray("\0\0\0S", 4) + bogus + lf32 + QByteArray("\0\0\0x", 4) + lf32
        << QStringLiteral("UTF-32BE")
        << QStringList{QLatin1Char('S') + decodedUtf32(bogus), QStringLiteral("x")} << Ends{16, 24};
    // A byte-order mark at the start picks the encoding and is dropped;
    // elsewhere U+FEFF is a character.
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBFS0\nS7\n") << utf8 << QStringList{"S0", "S7"}
                               << Ends{6, 9};
    QTest::newRow("U+FEFF inside") << QByteArray("a\xEF\xBB\xBF\n") << utf8
                                   << QStringList{QString::fromUtf8("a\xEF\xBB\xBF")} << Ends{5};
    QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFE"
                                            "a\0\r\0\n\0b\0",
                                            10)
                              << QStringLiteral("UTF-16LE") << QStringList{"a", "b"} << Ends{8, 10};
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\0a\0\n\0b", 8) << QStringLiteral("UTF-16BE")
                              << QStringList{"a", "b"} << Ends{6, 8};
    QTest::newRow("UTF-32LE") << QByteArray("\xFF\xFE\0\0a\0\0\0\n\0\0\0", 12) << QStringLiteral("UTF-32LE")
                              << QStringList{"a"} << Ends{12};
    QTest::newRow("UTF-32BE") << QByteArray("\0\0\xFE\xFF\0\0\0a\0\0\0\n\0\0\0b", 16)
                              << QStringLiteral("UTF-32BE") << QStringList{"a", "b"} << Ends{12, 16};
    // A code unit cut short at the end is one replacement character, on
    // every major: what the bytes say, not what one library's codec makes of them.
    const QString replacement(QChar(0xFFFD));
    QTest::newRow("UTF-16LE, half a unit at the end")
        << QByteArray("\xFF\xFE"
                      "a\0\n\0b",
                      7)
        << QStringLiteral("UTF-16LE") << QStringList{"a", replacement} << Ends{6, 7};
    QTest::newRow("UTF-32LE, a unit cut short at the end")
        << QByteArray("\xFF\xFE\0\0"
                      "a\0\0\0\n\0\0\0b\0",
                      14)
        << QStringLiteral("UTF-32LE") << QStringList{"a", replacement} << Ends{12, 14};
    // Invalid UTF-8 never swallows a line feed when decoded in one piece.
    QTest::newRow("cut short at a line's end")
        << QByteArray("x\xDF\nS315\n") << utf8 << QStringList{QString::fromUtf8("x\xDF"), "S315"}
        << Ends{3, 8};
    QTest::newRow("cut short inside a line") << QByteArray("S0\xCE"
                                                           "0XXXXX\nS315AAAA\n")
                                             << utf8
                                             << QStringList{QString::fromUtf8("S0\xCE"
                                                                              "0XXXXX"),
                                                            "S315AAAA"}
                                             << Ends{10, 19};
    QTest::newRow("surrogate and overlong")
        << QByteArray("\xED\xA0\x80\n\xC0\xAF\n") << utf8
        << QStringList{QString::fromUtf8("\xED\xA0\x80"), QString::fromUtf8("\xC0\xAF")} << Ends{4, 7};
    QTest::newRow("cut short at the file's end")
        << QByteArray("a\n\xE2\x82") << utf8 << QStringList{"a", QString::fromUtf8("\xE2\x82")} << Ends{2, 4};
}

void tst_Reference::linesOf()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, encoding);
    QFETCH(QStringList, texts);
    QFETCH(Ends, ends);

    const QList<reference::Line> lines = reference::linesOf(content);
    QCOMPARE(reference::encodingName(content), encoding);
    QCOMPARE(reference::textsOf(lines), texts);
    Ends got;
    for (const reference::Line &line : lines)
        got << line.end;
    QCOMPARE(got, ends);
}

// Files without invalid sequences: this Qt reads them as the reference says,
// with the query or without it, and every position is a line's end. A
// reference that drifted from the library would fail here.
void tst_Reference::cleanFilesReadWhole_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content");

    QFile sample(QStringLiteral(SOURCE_DIR "/sample/test.s19"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray crlf = sample.readAll();
    QByteArray lf = crlf;
    lf.replace("\r\n", "\n");
    const QByteArray utf16 = QByteArray("\xFF\xFE", 2)
        + QByteArray(reinterpret_cast<const char *>(QStringLiteral("S0\r\nS315\r\nS315\r\nS7").utf16()), 34);
    const QByteArray whole = "S0\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\nS315\xEF\xBB\xBF\nS7\n";
    const QList<std::pair<const char *, QByteArray>> files{{"bundled sample, CRLF", crlf},
                                                           {"bundled sample, LF", lf},
                                                           {"UTF-16 with CRLF", utf16},
                                                           {"whole characters", whole}};
    for (const auto &[name, content] : files) {
        const QString path = m_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".s19"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        QTest::newRow(name) << path << content;
    }
}

void tst_Reference::cleanFilesReadWhole()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);

    const QList<reference::Line> lines = reference::linesOf(content);
    QVERIFY(lines.size() >= 4);
    const auto both = readings::readFile(QFile::encodeName(path), lines);
    QVERIFY(both);
    QCOMPARE(both->plain.lines, reference::textsOf(lines));
    QCOMPARE(both->queried.lines, reference::textsOf(lines));
    QCOMPARE(both->queried.positions.size(), lines.size() - 1);
    for (int i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(both->queried.positions.at(i), lines.at(i).end);
    const readings::Verdicts verdicts = readings::verdictsOf(lines, *both);
    QCOMPARE(readings::lineVerdict(verdicts.plain), QStringLiteral("intact"));
    QCOMPARE(readings::lineVerdict(verdicts.queried), QStringLiteral("intact"));
    QCOMPARE(readings::positionVerdict(verdicts), QStringLiteral("true"));
}

// The verdicts, as s19faults --tsv prints them, for readings made up here.
void tst_Reference::judgedVerdicts_data()
{
    QTest::addColumn<QStringList>("plain");
    QTest::addColumn<QStringList>("queried");
    QTest::addColumn<Ends>("positions");
    QTest::addColumn<QString>("plainVerdict");
    QTest::addColumn<QString>("queriedVerdict");
    QTest::addColumn<QString>("positionVerdict");

    // The reference: "S0\nx\nS315A\nS7\n", lines ending at 3, 5, 11 and 14.
    const QStringList whole{"S0", "x", "S315A", "S7"};
    QTest::newRow("all true") << whole << whole << Ends{3, 5, 11} << "intact"
                              << "intact"
                              << "true";
    QTest::newRow("next line loses one")
        << whole << QStringList{"S0", "x", "315A", "S7"} << Ends{3, 6, 11} << "intact"
        << "2"
        << "1:+1";
    QTest::newRow("position short") << whole << whole << Ends{3, 5, 9} << "intact"
                                    << "intact"
                                    << "2:-2";
    QTest::newRow("query fails") << whole << whole << Ends{-1, 5, 11} << "intact"
                                 << "intact"
                                 << "0:-4";
    QTest::newRow("a line too many") << whole << (whole + QStringList{""}) << Ends{3, 5, 11, 14} << "intact"
                                     << "4"
                                     << "true";
    QTest::newRow("a line missing") << QStringList{"S0", "x", "S315A"} << whole << Ends{3, 5, 11} << "3"
                                    << "intact"
                                    << "true";
}

void tst_Reference::judgedVerdicts()
{
    QFETCH(QStringList, plain);
    QFETCH(QStringList, queried);
    QFETCH(Ends, positions);
    QFETCH(QString, plainVerdict);
    QFETCH(QString, queriedVerdict);
    QFETCH(QString, positionVerdict);

    const QList<reference::Line> lines = reference::linesOf("S0\nx\nS315A\nS7\n");
    const readings::Verdicts verdicts = readings::verdictsOf(lines, {{plain, {}}, {queried, positions}});
    QCOMPARE(readings::lineVerdict(verdicts.plain), plainVerdict);
    QCOMPARE(readings::lineVerdict(verdicts.queried), queriedVerdict);
    QCOMPARE(readings::positionVerdict(verdicts), positionVerdict);
}

void tst_Reference::wrongPositions_data()
{
    QTest::addColumn<Ends>("positions");
    QTest::addColumn<int>("before"); // only positions below this line are judged; -1: all
    QTest::addColumn<int>("line"); // the first wrong one, -1 for none
    QTest::addColumn<qint64>("shift");

    // The lines of "S0\nx\nS315A\nS7\n" end at 3, 5, 11 and 14.
    QTest::newRow("all true") << Ends{3, 5, 11} << -1 << -1 << qint64(0);
    QTest::newRow("past") << Ends{3, 7, 11} << -1 << 1 << qint64(2);
    QTest::newRow("short") << Ends{3, 5, 10} << -1 << 2 << qint64(-1);
    QTest::newRow("the first of two") << Ends{4, 7, 11} << -1 << 0 << qint64(1);
    QTest::newRow("wrong at the bound, not judged") << Ends{3, 5, 12} << 2 << -1 << qint64(0);
    QTest::newRow("wrong below the bound") << Ends{3, 6, 12} << 2 << 1 << qint64(1);
    QTest::newRow("more positions than lines") << Ends{3, 5, 11, 14, 20} << -1 << -1 << qint64(0);
}

// The first position that is not where its line ends, and by how much, as
// the verdicts and the fault descriptions both take it.
void tst_Reference::wrongPositions()
{
    QFETCH(Ends, positions);
    QFETCH(int, before);
    QFETCH(int, line);
    QFETCH(qint64, shift);

    const readings::WrongPosition wrong
        = readings::firstWrongPosition(positions, reference::linesOf("S0\nx\nS315A\nS7\n"), before);
    QCOMPARE(wrong.line, line);
    QCOMPARE(wrong.shift, shift);
}

// After some failed queries the stream never reaches its end: the reading
// stops one line past the file's last, whatever this Qt does.
void tst_Reference::endlessStreamIsBounded()
{
    const QByteArray content("\xF0\x9F\n\n");
    const QString path = m_dir.filePath(QStringLiteral("endless.s19"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    const QList<reference::Line> lines = reference::linesOf(content);
    QCOMPARE(lines.size(), 2);
    const auto both = readings::readFile(QFile::encodeName(path), lines);
    QVERIFY(both);
    QVERIFY(both->queried.lines.size() <= 3);
    QCOMPARE(both->plain.lines, reference::textsOf(lines));
}

void tst_Reference::exampleLines_data()
{
    QTest::addColumn<QString>("path");

    const QDir samples(QStringLiteral(SOURCE_DIR "/sample/faults"));
    for (const QString &name : samples.entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << samples.filePath(name);
    QTest::newRow("bundled sample") << QStringLiteral(SOURCE_DIR "/sample/test.s19");
    const QString bom = m_dir.filePath(QStringLiteral("bom.s19"));
    QFile file(bom);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("\xEF\xBB\xBFS0\r\nx\xDF\r\nS315\n\nS7") > 0);
    file.close();
    QTest::newRow("BOM, CRLF, LF, an empty line, no final line end") << bom;
    const QString inside = m_dir.filePath(QStringLiteral("inside.s19"));
    QFile other(inside);
    QVERIFY(other.open(QIODevice::WriteOnly)
            && other.write(QByteArray("S0\n\xEF\xBB\xBF\xEF\xBB\xBFS315\na\0b\n", 17)) == 17);
    QTest::newRow("two U+FEFFs starting a line, NUL inside one") << inside;
    for (const auto &[name, content] : {std::pair<const char *, QByteArray>{"a mark alone", "\xEF\xBB\xBF"},
                                        {"CRs before a CRLF", "\r\r\nS315\r\n"},
                                        {"lone CRs", "S0\rx\rS315\n\r"}}) {
        const QString path
            = m_dir.filePath(QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-')));
        QFile some(path);
        QVERIFY(some.open(QIODevice::WriteOnly) && some.write(content) == content.size());
        QTest::newRow(name) << path;
    }
}

// examples/lines prints every line of every sample whole, in UTF-8, with the
// true offset at which it starts, whatever the faults of QTextStream.
void tst_Reference::exampleLines()
{
    SKIP_WITHOUT_CHILD_PROCESSES();
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // A file in UTF-16 or UTF-32 is refused; in UTF-8, every line comes out,
    // split at its line feeds.
    const bool utf8 = reference::encodingName(content) == QLatin1String("UTF-8");
    const QList<reference::Line> lines = reference::lineFeedLinesOf(content);
    QByteArray expected;
    qint64 start = 0;
    for (const reference::Line &line : lines) {
        expected += QByteArray::number(start) + '\t' + line.text.toUtf8() + '\n';
        start = line.end;
    }

    QProcess example;
    example.start(QStringLiteral(LINES_BIN), {path});
    QVERIFY(example.waitForFinished(60000));
    QCOMPARE(example.exitCode(), utf8 ? 0 : 1);
    QCOMPARE(example.readAllStandardOutput(), utf8 ? expected : QByteArray());
}

enum class Input {
    Lines,
    FailedRead,
    Cut,
    SizeLies,
    Fifo,
    StandardInput,
    SizeZero,
    Utf16,
    Endless,
    EndlessLines,
    TooLong
};
Q_DECLARE_METATYPE(Input)

void tst_Reference::exampleEnds_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<QByteArray>("output"); // where the example's output goes, in sh's words
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error"); // the start of what standard error says
    // Failed reads from the second on: the first 64 KiB of the file are read,
    // and no line is cut at their end.
    QTest::newRow("a failed read") << Input::FailedRead << QByteArray() << 1
                                   << QByteArray("lines: cannot read test.s19: Input/output error\n");
    // Cut to 70,000 bytes before its second read: no line past the first
    // 64 KiB is printed, though the stream would take the cut line for the last.
    QTest::newRow("a file cut while it is read")
        << Input::Cut << QByteArray() << 1 << QByteArray("lines: test.s19 changed while it was read\n");
    QTest::newRow("a line without end, refused")
        << Input::Endless << QByteArray() << 1
        << QByteArray("lines: the line at byte 0 of /dev/zero is longer than 33554432 characters");
    QTest::newRow("a line one character too long")
        << Input::TooLong << QByteArray() << 1
        << QByteArray("lines: the line at byte 0 of test.s19 is longer than 33554432 characters");
    QTest::newRow("a file that ends before its size")
        << Input::SizeLies << QByteArray() << 1 << QByteArray("lines: test.s19 ended after ");
    QTest::newRow("output that cannot be written")
        << Input::Lines << QByteArray("> /dev/full") << 1
        << QByteArray("lines: cannot write: No space left on device\n");
    // Endless lines: a write that fails must end the reading, or it never ends.
    QTest::newRow("output that cannot be written, endless input")
        << Input::EndlessLines << QByteArray("> /dev/full") << 1
        << QByteArray("lines: cannot write: No space left on device\n");
    QTest::newRow("a pipe, read to its end") << Input::Fifo << QByteArray() << 0 << QByteArray();
    QTest::newRow("standard input, a pipe") << Input::StandardInput << QByteArray() << 0 << QByteArray();
    QTest::newRow("standard input, a file")
        << Input::Lines << QByteArray("- < test.s19") << 0 << QByteArray();
    QTest::newRow("a size of 0, read to the end") << Input::SizeZero << QByteArray() << 0 << QByteArray();
    QTest::newRow("UTF-16, refused")
        << Input::Utf16 << QByteArray() << 1
        << QByteArray("lines: test.s19 starts with a UTF-16 or UTF-32 byte-order mark; only UTF-8 is read\n");
}

// However the example's reading or writing ends, every line it printed is
// a whole line with its true offset, and a status of 0 means every line.
void tst_Reference::exampleEnds()
{
    SKIP_WITHOUT_CHILD_PROCESSES();
    QFETCH(Input, input);
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("test.s19"));
    QByteArray content;
    for (int i = 0; i < 3000; ++i)
        content += "S315000000000DB45B02A950F79E45EC933AE1882FD6D" + QByteArray::number(i % 10) + '\n';
    QProcess example;
    example.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString command = output.startsWith('-')
        ? QStringLiteral("exec \"$0\" ") + QString::fromLatin1(output)
        : QStringLiteral("exec \"$0\" test.s19 ") + QString::fromLatin1(output);
    switch (input) {
    case Input::Lines:
    case Input::FailedRead:
    case Input::Cut: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        if (input != Input::Lines) {
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(IOFAULT_LIB));
            env.insert(QStringLiteral("IOFAULT_READS"),
                       input == Input::Cut ? QStringLiteral("2:t70000") : QStringLiteral("2-"));
            content.truncate(content.lastIndexOf('\n', 65535) + 1);
        }
        break;
    }
    case Input::Endless:
        // Within a memory limit that a line read whole would pass.
        command = QStringLiteral("ulimit -v 1000000; exec \"$0\" /dev/zero");
        content.clear();
        break;
    case Input::StandardInput:
        command = QStringLiteral("cat | exec \"$0\" -");
        break;
    case Input::EndlessLines:
        command = QStringLiteral("yes S315 | exec \"$0\" - > /dev/full");
        break;
    case Input::TooLong: {
        content = QByteArray(linereader::longestLine + 1, 'S') + '\n';
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        content.clear();
        break;
    }
    case Input::SizeLies: {
        QString lying;
        for (const char *candidate : {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible",
                                      "/sys/kernel/mm/transparent_hugepage/enabled"}) {
            QFile file(QString::fromLatin1(candidate));
            if (file.open(QIODevice::ReadOnly) && file.size() > (content = file.readAll()).size()
                && !content.isEmpty()) {
                lying = file.fileName();
                break;
            }
        }
        if (lying.isEmpty())
            QSKIP("no file in /sys whose size is more than it holds");
        QVERIFY(QFile::link(lying, path));
        break;
    }
    case Input::Fifo:
        command = QStringLiteral("cat | exec \"$0\" /dev/stdin");
        break;
    case Input::SizeZero: {
        QFile version(QStringLiteral("/proc/version"));
        if (!version.open(QIODevice::ReadOnly) || version.size() != 0)
            QSKIP("no /proc/version of size 0");
        content = version.readAll();
        QVERIFY(QFile::link(version.fileName(), path));
        break;
    }
    case Input::Utf16: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly)
                && file.write(QByteArray("\xFF\xFE"
                                         "a\0\n\0",
                                         6))
                    == 6);
        content.clear();
        break;
    }
    }
    example.setProcessEnvironment(env);
    example.start(QStringLiteral("sh"), {QStringLiteral("-c"), command, QStringLiteral(LINES_BIN)});
    if (input == Input::Fifo || input == Input::StandardInput)
        example.write(content);
    example.closeWriteChannel();
    QVERIFY(example.waitForFinished(60000));
    const QByteArray err = example.readAllStandardError();
    QVERIFY2(err.startsWith(error) && err.count('\n') == (error.isEmpty() ? 0 : 1), err.constData());
    QCOMPARE(example.exitCode(), status);
    if (output.startsWith('>'))
        return; // nothing reached the output
    QByteArray expected;
    qint64 start = 0;
    for (const reference::Line &line : reference::linesOf(content)) {
        expected += QByteArray::number(start) + '\t' + line.text.toUtf8() + '\n';
        start = line.end;
    }
    QCOMPARE(example.readAllStandardOutput(), expected);
}

// doc/reading-loops.md shows the loop as examples/linereader.h holds it.
void tst_Reference::documentShowsTheLoop()
{
    QFile header(QStringLiteral(SOURCE_DIR "/examples/linereader.h"));
    QFile readme(QStringLiteral(SOURCE_DIR "/doc/reading-loops.md"));
    QVERIFY(header.open(QIODevice::ReadOnly) && readme.open(QIODevice::ReadOnly));
    const QByteArray code = header.readAll();
    const auto from = code.indexOf("    // [the loop]\n");
    const auto to = code.indexOf("    // [the loop end]\n");
    QVERIFY(from >= 0 && to > from);
    QByteArray loop;
    for (const QByteArray &line : code.mid(from, to - from).split('\n'))
        loop += line.mid(4) + '\n'; // as the README shows it, not indented
    loop.chop(1);
    QVERIFY2(readme.readAll().contains("```cpp\n" + loop + "```\n"),
             "doc/reading-loops.md does not show the loop of examples/linereader.h");
}

QTEST_GUILESS_MAIN(tst_Reference)
#include "tst_reference.moc"
