// Tests of the independent reference (the lines a file holds and where each
// ends, from its bytes alone) and of the readings judged against it.

#include "qtcompat.h"
#include "readings.h"
#include "readloops.h"
#include "reference.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Ends = QList<qint64>;

namespace {

// What this Qt's decoder makes of UTF-32BE code units, as the stream decodes them.
QString decodedUtf32(const QByteArray &units)
{
    return qtcompat::decoded(units, qtcompat::Encoding::Utf32BE);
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
    void latin1Loops();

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
    // A UTF-32 code unit past U+10FFFF that Qt 5, and Qt 6 before 6.11,
    // decode to a pair whose first half is U+000A: the lines still end at
    // the line feeds of the bytes, and whatever the unit decodes to stays in
    // its line.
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

// The loops that set the stream to Latin-1 read each byte as the character
// of that code, whatever the locale.
void tst_Reference::latin1Loops()
{
    const QString path = m_dir.filePath(QStringLiteral("latin1.s19"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("caf\xE9\n\xFF\n") == 7);
    file.close();
    for (const char *name : {"stream-latin1-readline-pos", "stream-latin1-readline-pos-seek"}) {
        const readloops::Loop *loop = readloops::find(QLatin1String(name));
        QVERIFY(loop);
        QCOMPARE(loop->read(path, 10).lines,
                 QStringList({QStringLiteral("caf\u00E9"), QString(QChar(0xFF))}));
    }
}

QTEST_GUILESS_MAIN(tst_Reference)
#include "tst_reference.moc"
