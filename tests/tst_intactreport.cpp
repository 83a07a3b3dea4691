// Tests of the intact-stream reference: the report it computes for a file,
// and the verdict on a real report against it.

#include "intactreport.h"

#include <QtTest>

using intact::Verdict;
Q_DECLARE_METATYPE(Verdict)

class tst_IntactReport : public QObject
{
    Q_OBJECT

private slots:
    void intactReport_data();
    void intactReport();
    void judge_data();
    void judge();
};

void tst_IntactReport::intactReport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray("\nstream creation OK\nfile has been read OK");
    QTest::newRow("last line is never echoed")
        << QByteArray("S0\nS1\nS315A\nS7\n")
        << QByteArray("\nstream creation OK\n#0 'S0'\n#1 'S1'\n#2 'S315A'\nfile has been read OK");
    QTest::newRow("bad line from index 2 stops")
        << QByteArray("x\ny\nS31\nS315\nS7")
        << QByteArray("\nstream creation OK\n#0 'x'\n#1 'y'\n#2 'S31'\nINVALID LINE HAS BEEN READ");
    // Text mode drops every CR, and the stream reads past a UTF-8 BOM.
    QTest::newRow("CRs and a BOM")
        << QByteArray("\xEF\xBB\xBFS0\r\nS1\r\nS3\r15A\r\nS7\r\n")
        << QByteArray("\nstream creation OK\n#0 'S0'\n#1 'S1'\n#2 'S315A'\nfile has been read OK");
    QTest::newRow("invalid UTF-8 becomes U+FFFD")
        << QByteArray("S0\nx\xDF\nS7\n")
        << QByteArray("\nstream creation OK\n#0 'S0'\n#1 'x\xEF\xBF\xBD'\nfile has been read OK");
}

void tst_IntactReport::intactReport()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QCOMPARE(intact::intactReport(content), expected);
}

void tst_IntactReport::judge_data()
{
    QTest::addColumn<QByteArray>("intact");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<Verdict>("verdict");

    const QByteArray passing = "\nstream creation OK\n#0 'S0'\n#1 'x'\n#2 'S315A'\nfile has been read OK";
    const QByteArray failing
        = "\nstream creation OK\n#0 'S0'\n#1 'x'\n#2 'XS315A'\nINVALID LINE HAS BEEN READ";
    QTest::newRow("same report") << passing << passing << Verdict::Intact;
    QTest::newRow("same failing report") << failing << failing << Verdict::Intact;
    QTest::newRow("a good line broken")
        << passing
        << QByteArray("\nstream creation OK\n#0 'S0'\n#1 'x'\n#2 '315A'\nINVALID LINE HAS BEEN READ")
        << Verdict::Caught;
    QTest::newRow("a bad line hidden") << failing << passing << Verdict::Missed;
    QTest::newRow("a line changed, still passing")
        << passing << QByteArray("\nstream creation OK\n#0 'S0'\n#1 'y'\n#2 'S315A'\nfile has been read OK")
        << Verdict::Missed;
    QTest::newRow("a bad line failing otherwise")
        << failing
        << QByteArray("\nstream creation OK\n#0 'S0'\n#1 'x'\n#2 'S31'\nINVALID LINE HAS BEEN READ")
        << Verdict::Caught;
    QTest::newRow("read failed") << passing << QByteArray("\nstream creation OK\n#0 'S0'\nread FAILED")
                                 << Verdict::Caught;
    QTest::newRow("lines whole, negative position")
        << passing
        << QByteArray("\nstream creation OK\n#0 'S0'\nINVALID VALUE of txpos\n#1 'x'\n#2 'S315A'\nfile has "
                      "been read OK")
        << Verdict::FalseAlarm;
}

void tst_IntactReport::judge()
{
    QFETCH(QByteArray, intact);
    QFETCH(QByteArray, report);
    QFETCH(Verdict, verdict);
    QCOMPARE(intact::verdictName(intact::judge(intact, report)), intact::verdictName(verdict));
}

QTEST_GUILESS_MAIN(tst_IntactReport)
#include "tst_intactreport.moc"
