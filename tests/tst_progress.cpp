// Tests of the status line: its text, the estimate of the time left, and how
// often it is drawn, with a clock of the test's own.

#include "progress.h"

#include <QtTest>

#include <cstdio>

namespace {

// What was written to a temporary file.
QByteArray contentOf(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray content;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, int(got));
    return content;
}

} // namespace

class tst_Progress : public QObject
{
    Q_OBJECT

private slots:
    void count_data();
    void count();
    void duration_data();
    void duration();
    void estimate_data();
    void estimate();
    void text_data();
    void text();
    void drawing_data();
    void drawing();
    void disabled_data();
    void disabled();
};

void tst_Progress::count_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << qint64(0) << "0";
    QTest::newRow("999") << qint64(999) << "999";
    QTest::newRow("1000") << qint64(1000) << "1,000";
    QTest::newRow("16384") << qint64(16384) << "16,384";
    QTest::newRow("1234567") << qint64(1234567) << "1,234,567";
    QTest::newRow("-1234") << qint64(-1234) << "-1,234";
}

void tst_Progress::count()
{
    QFETCH(qint64, number);
    QFETCH(QString, expected);
    QCOMPARE(Progress::count(number), expected);
}

void tst_Progress::duration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << qint64(0) << "0:00";
    QTest::newRow("under a second") << qint64(999) << "0:00";
    QTest::newRow("75 s") << qint64(75000) << "1:15";
    QTest::newRow("just under an hour") << qint64(3599999) << "59:59";
    QTest::newRow("an hour and more") << qint64(3725000) << "1:02:05";
}

void tst_Progress::duration()
{
    QFETCH(qint64, ms);
    QFETCH(QString, expected);
    QCOMPARE(Progress::duration(ms), expected);
}

void tst_Progress::estimate_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("expected"); // -1: no estimate

    // The time grows with the square of the distance: a quarter of the file
    // takes a sixteenth of the time.
    QTest::newRow("a quarter") << qint64(250) << qint64(1000) << qint64(2000) << qint64(30000);
    QTest::newRow("half") << qint64(500) << qint64(1000) << qint64(10000) << qint64(30000);
    QTest::newRow("all") << qint64(1000) << qint64(1000) << qint64(5000) << qint64(0);
    QTest::newRow("too early: under a second") << qint64(500) << qint64(1000) << qint64(999) << qint64(-1);
    QTest::newRow("too early: under 1% read") << qint64(9) << qint64(1000) << qint64(5000) << qint64(-1);
    QTest::newRow("1% read") << qint64(10) << qint64(1000) << qint64(1000) << qint64(9999000);
    QTest::newRow("no position") << qint64(0) << qint64(1000) << qint64(5000) << qint64(-1);
    QTest::newRow("past the size (grew)") << qint64(1001) << qint64(1000) << qint64(5000) << qint64(-1);
    QTest::newRow("size 0 (/proc)") << qint64(10) << qint64(0) << qint64(5000) << qint64(-1);
}

void tst_Progress::estimate()
{
    QFETCH(qint64, position);
    QFETCH(qint64, size);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, expected);
    QCOMPARE(Progress::estimateLeftMs(position, size, elapsedMs).value_or(-1), expected);
}

void tst_Progress::text_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");

    const QString full = QStringLiteral("s19check: 1,024 records, 37% read, 0:12 elapsed, about 1:15 left");
    QTest::newRow("all of it") << qint64(370) << qint64(1000) << qint64(12000) << 1000 << full;
    QTest::newRow("exactly as wide") << qint64(370) << qint64(1000) << qint64(12000) << int(full.size())
                                     << full;
    QTest::newRow("too early for an estimate")
        << qint64(5) << qint64(1000) << qint64(400) << 1000
        << QStringLiteral("s19check: 1,024 records, 0% read, 0:00 elapsed");
    // Only what is known: a file that grew past its size, or one whose size
    // is 0, has no share read and no estimate.
    QTest::newRow("grew past its size") << qint64(1500) << qint64(1000) << qint64(12000) << 1000
                                        << QStringLiteral("s19check: 1,024 records, 0:12 elapsed");
    QTest::newRow("size 0") << qint64(1500) << qint64(0) << qint64(12000) << 1000
                            << QStringLiteral("s19check: 1,024 records, 0:12 elapsed");
    QTest::newRow("at its size") << qint64(1000) << qint64(1000) << qint64(12000) << 1000
                                 << QStringLiteral(
                                        "s19check: 1,024 records, 100% read, 0:12 elapsed, about 0:00 left");
    // Narrow terminals: the last parts are left out, the first is cut.
    QTest::newRow("one short") << qint64(370) << qint64(1000) << qint64(12000) << int(full.size()) - 1
                               << QStringLiteral("s19check: 1,024 records, 37% read, 0:12 elapsed");
    QTest::newRow("40 columns") << qint64(370) << qint64(1000) << qint64(12000) << 40
                                << QStringLiteral("s19check: 1,024 records, 37% read");
    QTest::newRow("19 columns") << qint64(370) << qint64(1000) << qint64(12000) << 19
                                << QStringLiteral("s19check: 1,024 rec");
    QTest::newRow("no column") << qint64(370) << qint64(1000) << qint64(12000) << 0 << QString();
}

void tst_Progress::text()
{
    QFETCH(qint64, position);
    QFETCH(qint64, size);
    QFETCH(qint64, elapsedMs);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(Progress::text(QStringLiteral("s19check"), 1024, position, size, elapsedMs, width), expected);
}

void tst_Progress::drawing_data()
{
    QTest::addColumn<bool>("erases");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QByteArray>("first"); // what the first draw writes
    QTest::addColumn<QByteArray>("last"); // what the last draw and the clearing write

    const QByteArray last = "s19check: 200 records, 100% read, 0:02 elapsed, about 0:00 left";
    QTest::newRow("terminal") << true << 80
                              << QByteArray("\r\033[Ks19check: 25 records, 12% read, 0:00 elapsed\r")
                              << "\r\033[K" + last + "\r\033[K";
    // A dumb terminal has the line before blanked out; a narrow one gets
    // no more than fits into all but its last column.
    const QByteArray narrow = "s19check: 200 recor";
    QTest::newRow("dumb, 20 columns")
        << false << 20 << QByteArray("\rs19check: 25 record\r")
        << '\r' + QByteArray(19, ' ') + '\r' + narrow + '\r' + QByteArray(19, ' ') + '\r';
}

// At most four redraws a second, none before the first quarter second, each
// erasing the one before, and the line cleared at the end.
void tst_Progress::drawing()
{
    QFETCH(bool, erases);
    QFETCH(int, columns);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    std::FILE *out = std::tmpfile();
    QVERIFY(out);
    qint64 now = 0;
    {
        Progress progress(
            QStringLiteral("s19check"), 1000, true, out, [&now] { return now; },
            Progress::Terminal{erases, [columns] { return columns; }});
        for (int records = 1; records <= 200; ++records) {
            now = records * qint64(10); // one record every 10 ms, 2 s in all
            progress.update(records, records * qint64(5));
        }
        const QByteArray drawn = contentOf(out);
        QCOMPARE(drawn.count(erases ? "\033[K" : "\r"), erases ? 8 : 15); // at 250, 500, ... 2000 ms
        QVERIFY2(drawn.startsWith(first), drawn.constData());
        QVERIFY(!drawn.contains('\n'));
    }
    QVERIFY2(contentOf(out).endsWith(last), contentOf(out).right(100).constData());
    std::fclose(out);
}

void tst_Progress::disabled_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<qint64>("position"); // the position given with every record
    QTest::newRow("not wanted") << false << qint64(10);
    // A query that failed says nothing of how far the check has got.
    QTest::newRow("a failed query's position") << true << qint64(-1);
}

// Nothing is drawn where the line is not wanted, nor from a failed query.
void tst_Progress::disabled()
{
    QFETCH(bool, enabled);
    QFETCH(qint64, position);
    std::FILE *out = std::tmpfile();
    QVERIFY(out);
    qint64 now = 0;
    {
        Progress progress(
            QStringLiteral("s19check"), 1000, enabled, out, [&now] { return now; },
            Progress::Terminal{true, [] { return 80; }});
        for (int records = 1; records <= 100; ++records) {
            now = records * qint64(100);
            progress.update(records, position);
        }
        QCOMPARE(contentOf(out), QByteArray());
    }
    std::fclose(out);
}

QTEST_GUILESS_MAIN(tst_Progress)
#include "tst_progress.moc"
