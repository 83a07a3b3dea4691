// What the suites that run s19check share: the records they build files of,
// a run of the built program in a fresh working directory and what it gave,
// the report it is expected to give, and the comparison of two reports
// message by message.

#pragma once

#include "catalogue.h"
#include "intactreport.h"
#include "reference.h"
#include "report.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using intact::echo;
using intact::reportOf;

constexpr int runTimeoutMs = 120000;
constexpr int quickTimeoutMs = 20000; // for runs that must end at once
constexpr qint64 streamChunk = reference::streamChunk;
constexpr int failedStatus = 255; // main returns -1: the open or a read failed

// The report's messages, and records as objcopy writes them: the S0 header,
// S3 data records, the S7 end.
namespace records {
inline const QByteArray created = report::created;
inline const QByteArray readOK = report::readOK;
inline const QByteArray invalidLine = report::invalidLine;
inline const QByteArray invalidPos = report::invalidPos;
inline const QByteArray readFailed = report::readFailed;
inline const QByteArray openFailed = report::openFailed;

inline const QByteArray header = "S00A00006F75742E73313992";
inline const QByteArray data0 = "S315000000000DB45B02A950F79E45EC933AE1882FD6D2";
inline const QByteArray data1 = "S315000000107D24CB7219C0670EB55C03AA51F89F46C2";
inline const QByteArray data2 = "S31500000020ED943BE28930D77E25CC731AC1680FB6B2";
inline const QByteArray end = "S70500000000FA";
} // namespace records
using namespace records;

// One call in an iofault log: "seek", "tell", "read" or "flush", its number
// and the offset it asked for or started at.
struct LoggedCall
{
    QByteArray kind;
    qint64 number = 0;
    qint64 offset = 0;
};

struct Run
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool finished = false;
    QString error; // why it did not finish, for the failure message
    QList<LoggedCall> calls; // what the iofault library logged, when it was preloaded
};

// Runs the check in workDir, through command when given: a program and its
// arguments, to which the check's path is added as the last argument.
Run runCheck(const QString &workDir,
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
             const QStringList &command = {}, int timeoutMs = runTimeoutMs);

// Where two reports first differ, message by message: the index of that
// message and both texts, or nothing when they are the same. A failing case
// then shows the one message that broke, not two long prefixes that agree.
QString reportDifference(const QByteArray &actual, const QByteArray &expected);

// QCOMPARE for reports: names the first message that differs.
#define COMPARE_REPORTS(actual, expected)                                                                    \
    do {                                                                                                     \
        const QString difference = reportDifference((actual), (expected));                                   \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                              \
    } while (false)

// A shell command for runCheck, which gets the check's path as $0.
QStringList shell(const char *script);

// How a case runs the check.
struct Options
{
    QStringList command; // what it is started through, as runCheck takes it
    bool preload = false; // the iofault library, which logs the calls into Run::calls
    QByteArray seeks; // and makes these faults, in its syntax
    QByteArray reads;
    QByteArray flushes;
    int timeoutMs = runTimeoutMs;
};

bool writeFile(const QString &path, const QByteArray &content);
QByteArray readFile(const QString &path);

// The calls in an iofault log, in the order they were made.
QList<LoggedCall> loggedCalls(const QString &log);

// How many seeks of test.s19 the calls hold: one for each position query.
int seeksIn(const QList<LoggedCall> &calls);

// How many of the file's lines end, line feed included, at or before offset.
int linesEndedBy(const QByteArray &file, qint64 offset);

// A file of these lines, each followed by lineEnd.
QByteArray fileOf(const QByteArrayList &lines, const QByteArray &lineEnd = "\n");

// The lines of a file, its CRLFs and a last line feed taken off.
QByteArrayList linesOf(QByteArray content);

// The report of a file whose lines all pass, but for the one at badIndex
// (none when -1), which comes back without its first `cut` characters, with
// a failed position query after each echo in failedEchoes.
QByteArray expectedReport(const QByteArrayList &lines, int badIndex = -1, const QList<int> &failedEchoes = {},
                          int cut = 0);

// How a report begins: the stream message and the echoes of lines 0 to n - 1.
QByteArray echoesUpTo(const QByteArrayList &lines, int n);

// Deterministic, well-mixed image bytes (an xorshift sequence) for objcopy.
QByteArray imageBytes(int size);

// Runs one of the project's scripts with these arguments; returns why it
// failed, or nothing when it succeeded.
QString runScript(const char *script, const QStringList &args);

// A real S-record file as scripts/make-sample.sh makes it with objcopy: the
// S0 header, dataLines S315 records and the S7 end record, with CRLF line
// ends. Empty, with a warning that says why, when it could not be made.
QByteArray objcopySrec(int dataLines);

// The entries of the fault catalogue, sample/faults/faults.txt.
QList<catalogue::Entry> catalogueEntries();

// A suite whose every case, and every row of its tables, runs the check in a
// working directory of its own, made afresh.
class CheckCase : public QObject
{
    Q_OBJECT

protected:
    // The case's working directory, and what is in it.
    QString dir() const { return m_dir->path(); }
    QString pathOf(const QString &name = QStringLiteral("test.s19")) const { return m_dir->filePath(name); }
    bool put(const QByteArray &content, const QString &name = QStringLiteral("test.s19")) const
    {
        return writeFile(pathOf(name), content);
    }
    // Runs the check there, as options say.
    Run check(const Options &options = {});

    // 800 records: the objcopy file that crosses the 16 KiB chunks, made on
    // first use, which may be a data function listing its rows.
    const QByteArray &srec800();

private slots:
    // What every case needs, checked once: the program, the fault library,
    // the tools that make the S-record files, and the heavy fixture.
    void initTestCase();
    void init();
    void cleanup();

private:
    QByteArray m_srec800;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_runs = 0; // of this case, each with a fault log of its own
};
