// Tests of the intact-stream reference: the report it computes for a file,
// and the verdict on a real report against it.

#include "intactreport.h"
#include "report.h"

#include <QtTest>

using intact::echo;
using intact::reportOf;
using intact::Verdict;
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
    void verdictOf_data();
    void verdictOf();
};

void tst_IntactReport::intactReport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << reportOf({created, readOK});
    QTest::newRow("last line is never echoed")
        << QByteArray("S0\nS1\nS315A\nS7\n")
        << reportOf({created, echo(0, "S0"), echo(1, "S1"), echo(2, "S315A"), readOK});
    QTest::newRow("bad line from index 2 stops")
        << QByteArray("x\ny\nS31\nS315\nS7")
        << reportOf({created, echo(0, "x"), echo(1, "y"), echo(2, "S31"), invalidLine});
    // Text mode drops every CR, and the stream reads past a UTF-8 BOM.
    QTest::newRow("CRs and a BOM") << QByteArray("\xEF\xBB\xBFS0\r\nS1\r\nS3\r15A\r\nS7\r\n")
                                   << reportOf(
                                          {created, echo(0, "S0"), echo(1, "S1"), echo(2, "S315A"), readOK});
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

void tst_IntactReport::verdictOf_data()
{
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
    QCOMPARE(intact::verdictName(intact::verdictOf(intact, report)), intact::verdictName(verdict));
}

QTEST_GUILESS_MAIN(tst_IntactReport)
#include "tst_intactreport.moc"
