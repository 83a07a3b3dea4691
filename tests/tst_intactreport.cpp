// Tests of the intact-stream reference: the report it computes for a file,
// and the verdict on a real report against it.

#include "intactreport.h"
#include "report.h"

#include <QtTest>

using intact::echo;
using intact::reportOf;
using intact::Verdict;
// Checks three steps: file content to its reference report, delivered lines and positions to a
// report, and two reports to a verdict. Qt Test runs each `_data` slot before the slot of the same
// name and then calls that slot once per row, so the column names and types must match what QFETCH
// asks for. Most expected reports are joined by `reportOf` from the same pieces the unit uses, so
// the one row written out as plain bytes is what pins the format itself. Verdict is declared as a
// metatype because a table column holds it.
Q_DECLARE_METATYPE(Verdict)

namespace {

const QByteArray created = report::created;
const QByteArray readOK = report::readOK;
const QByteArray invalidLine = report::invalidLine;

} // namespace

class tst_IntactReport : public QObject
{
    Q_OBJECT

private slots:
    void intactReport_data();
    void intactReport();
    void reportOfLines_data();
    void reportOfLines();
    void verdictOf_data();
    void verdictOf();
};

void tst_IntactReport::intactReport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    // The format, written out once as bytes rather than through the unit.
    QTest::newRow("its bytes") << QByteArray("S0\nS1\nS31\nS7\n")
                               << QByteArray("\nstream creation OK\n#0 'S0'\n#1 'S1'\n#2 'S31'"
                                             "\nINVALID LINE HAS BEEN READ");
    // No line is echoed, yet the report still ends as a good read.
    QTest::newRow("empty") << QByteArray() << reportOf({created, readOK});
    // The final LF starts no further line: S7 stays the last one and is left out, while S315A at
    // index 2 is echoed and accepted.
    QTest::newRow("last line is never echoed")
        << QByteArray("S0\nS1\nS315A\nS7\n")
        << reportOf({created, echo(0, "S0"), echo(1, "S1"), echo(2, "S315A"), readOK});
    // Indexes 0 and 1 take any text. S31 at index 2 is echoed first and then ends the report, so
    // S315 at index 3 is not reached.
    QTest::newRow("bad line from index 2 stops")
        << QByteArray("x\ny\nS31\nS315\nS7")
        << reportOf({created, echo(0, "x"), echo(1, "y"), echo(2, "S31"), invalidLine});
    // Text mode drops every CR, and the stream reads past a UTF-8 BOM.
    QTest::newRow("CRs and a BOM") << QByteArray("\xEF\xBB\xBFS0\r\nS1\r\nS3\r15A\r\nS7\r\n")
                                   << reportOf(
                                          {created, echo(0, "S0"), echo(1, "S1"), echo(2, "S315A"), readOK});
    // DF opens a two-byte sequence that the LF cannot complete. It alone is replaced, by EF BF BD,
    // and the LF still ends the line.
    QTest::newRow("invalid UTF-8 becomes U+FFFD")
        << QByteArray("S0\nx\xDF\nS7\n")
        << reportOf({created, echo(0, "S0"), echo(1, "x\xEF\xBF\xBD"), readOK});
}

void tst_IntactReport::intactReport()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QCOMPARE(intact::intactReport(content), expected);
}

void tst_IntactReport::reportOfLines_data()
{
    QTest::addColumn<QStringList>("lines");
    // What the position query gave after each line, -1 for a failed one. There is one fewer than
    // the lines when the last line itself met the end.
    QTest::addColumn<QList<qint64>>("positions");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QByteArray>("expected"); // empty: none can be made

    const QStringList three{"S0", "S1", "S7"};
    QTest::newRow("ended with the last line")
        << three << QList<qint64>{3, 6} << true << reportOf({created, echo(0, "S0"), echo(1, "S1"), readOK});
    QTest::newRow("a failed query, and reading goes on")
        << three << QList<qint64>{-1, 6} << true
        << reportOf({created, echo(0, "S0"), report::invalidPos, echo(1, "S1"), readOK});
    // Positions count line ends: 3, then 6, then 10 after the four bytes of "315" and its LF.
    QTest::newRow("a line the stream changed")
        << QStringList{"S0", "S1", "315", "S7"} << QList<qint64>{3, 6, 10} << true
        << reportOf({created, echo(0, "S0"), echo(1, "S1"), echo(2, "315"), invalidLine});
    // A stream that never ends gives the lines it gives until one fails.
    QTest::newRow("endless, a bad line in time")
        << QStringList{"S0", "S1", ""} << QList<qint64>{3, 6, 6} << false
        << reportOf({created, echo(0, "S0"), echo(1, "S1"), echo(2, ""), invalidLine});
    // All three lines pass and the end was not seen, so the loop has neither a failure nor an end
    // to report.
    QTest::newRow("read no further than its bound")
        << QStringList{"S0", "S1", "S315A"} << QList<qint64>{3, 6, 12} << false << QByteArray();
    // A position after every line: the end came with a read of nothing.
    QTest::newRow("the end found by a read after the last line")
        << QStringList{"S0", "S1"} << QList<qint64>{3, 6} << true
        << reportOf({created, echo(0, "S0"), echo(1, "S1"), readOK});
}

// The check's loop over lines a stream delivered.
void tst_IntactReport::reportOfLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QList<qint64>, positions);
    QFETCH(bool, ended);
    QFETCH(QByteArray, expected);
    const std::optional<QByteArray> report = intact::reportOfLines(lines, positions, ended);
    // An empty expected value stands for no report, so presence is compared first; the guard below
    // then keeps an absent report from being dereferenced.
    QCOMPARE(report.has_value(), !expected.isEmpty());
    if (report)
        QCOMPARE(*report, expected);
}

void tst_IntactReport::verdictOf_data()
{
    // The reference comes first and the real report second; swapping them would turn a caught line
    // into a missed one.
    QTest::addColumn<QByteArray>("intact");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<Verdict>("verdict");

    const QByteArray passing = reportOf({created, echo(0, "S0"), echo(1, "x"), echo(2, "S315A"), readOK});
    const QByteArray failing
        = reportOf({created, echo(0, "S0"), echo(1, "x"), echo(2, "XS315A"), invalidLine});
    QTest::newRow("same report") << passing << passing << Verdict::Intact;
    QTest::newRow("same failing report") << failing << failing << Verdict::Intact;
    QTest::newRow("a good line broken")
        << passing << reportOf({created, echo(0, "S0"), echo(1, "x"), echo(2, "315A"), invalidLine})
        << Verdict::Caught;
    // The reference stops at XS315A but the real report passes, so the bad line went unnoticed.
    QTest::newRow("a bad line hidden") << failing << passing << Verdict::Missed;
    QTest::newRow("a line changed, still passing")
        << passing << reportOf({created, echo(0, "S0"), echo(1, "y"), echo(2, "S315A"), readOK})
        << Verdict::Missed;
    QTest::newRow("a bad line failing otherwise")
        << failing << reportOf({created, echo(0, "S0"), echo(1, "x"), echo(2, "S31"), invalidLine})
        << Verdict::Caught;
    // A line too long for the check, or a failed read: nothing the library did.
    QTest::newRow("read failed") << passing << reportOf({created, echo(0, "S0"), report::readFailed})
                                 << Verdict::Unread;
    // Every echoed line matches the reference; only the position message differs, so the complaint
    // is not about the text.
    QTest::newRow("lines whole, negative position")
        << passing
        << reportOf({created, echo(0, "S0"), report::invalidPos, echo(1, "x"), echo(2, "S315A"), readOK})
        << Verdict::FalseAlarm;
}

void tst_IntactReport::verdictOf()
{
    QFETCH(QByteArray, intact);
    QFETCH(QByteArray, report);
    QFETCH(Verdict, verdict);
    // Names are compared rather than enum values, so a mismatch can be printed in words.
    QCOMPARE(intact::verdictName(intact::verdictOf(intact, report)), intact::verdictName(verdict));
}

QTEST_GUILESS_MAIN(tst_IntactReport)
#include "tst_intactreport.moc"
