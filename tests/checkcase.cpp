#include "checkcase.h"

#include "catalogue.h"
#include "childprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

#include <ftw.h>

Run runCheck(const QString &workDir, const QProcessEnvironment &env, const QStringList &command,
             int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    // Without a command the program starts directly; otherwise its path becomes the last argument
    // of the command. With shell("exec \"$0\"") the call is sh -c SCRIPT PATH, so the script finds
    // the program as $0.
    if (command.isEmpty())
        process.start(QStringLiteral(S19CHECK_BIN), QStringList());
    else
        process.start(command.first(), command.mid(1) << QStringLiteral(S19CHECK_BIN));
    Run run;
    // False for a program that could not start, ran past the timeout or was ended by a signal; the
    // exit code means something only when this is true.
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        run.error = QStringLiteral("%1 did not finish: %2").arg(process.program(), process.errorString());
        process.kill();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.exitCode = process.exitCode();
    return run;
}

QString reportDifference(const QByteArray &actual, const QByteArray &expected)
{
    if (actual == expected)
        return {};
    // The shorter report may have no message at this index, which is then shown as "(no message)";
    // a negative index means that the messages agree.
    const int index = intact::firstDifferentMessage(actual, expected);
    const auto messageOf = [index](const QByteArray &report) {
        const QByteArrayList messages = intact::messagesOf(report);
        return QString::fromUtf8(index < messages.size() ? messages.at(index) : QByteArray("(no message)"));
    };
    // Both messages go in through one arg call, so that a "%1" inside a message is not taken for a
    // place to fill.
    if (index >= 0)
        return QStringLiteral("message %1 of the report differs:\n   Actual:   %2\n   Expected: %3")
            .arg(index)
            .arg(messageOf(actual), messageOf(expected));
    return QStringLiteral("the reports differ outside their messages: %1 and %2 bytes")
        .arg(actual.size())
        .arg(expected.size());
}

QStringList shell(const char *script)
{
    return {QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(script)};
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened gives the same empty result as an empty one, so a log that was
// never written reads as no calls.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<LoggedCall> loggedCalls(const QString &log)
{
    QList<LoggedCall> calls;
    for (const QByteArray &line : readFile(log).split('\n')) {
        const QByteArrayList fields = line.split(' ');
        // Other lines are skipped, among them the empty piece after the last line feed. Only the
        // first three of the five fields are kept.
        if (fields.size() == 5)
            calls.append({fields.at(0), fields.at(1).toLongLong(), fields.at(2).toLongLong()});
    }
    return calls;
}

int seeksIn(const QList<LoggedCall> &calls)
{
    return int(std::count_if(calls.begin(), calls.end(),
                             [](const LoggedCall &call) { return call.kind == "seek"; }));
}

// Counts the line feeds that lie before offset: in "ab\ncd\n" they are at 2 and 5, so offset 2
// gives 0, offsets 3 to 5 give 1 and offset 6 gives 2.
int linesEndedBy(const QByteArray &file, qint64 offset)
{
    int count = 0;
    for (auto at = file.indexOf('\n'); at >= 0 && at < offset; at = file.indexOf('\n', at + 1))
        ++count;
    return count;
}

QByteArray fileOf(const QByteArrayList &lines, const QByteArray &lineEnd)
{
    QByteArray file;
    for (const QByteArray &line : lines)
        file += line + lineEnd;
    return file;
}

// Takes its own copy to change. One final line feed ends the last line instead of starting an
// empty one; empty content still gives one empty line.
QByteArrayList linesOf(QByteArray content)
{
    content.replace("\r\n", "\n");
    if (content.endsWith('\n'))
        content.chop(1);
    return content.split('\n');
}

QByteArray expectedReport(const QByteArrayList &lines, int badIndex, const QList<int> &failedEchoes, int cut)
{
    QByteArrayList messages{created};
    for (int i = 0; i + 1 < lines.size(); ++i) {
        messages << echo(i, i == badIndex ? lines.at(i).mid(cut) : lines.at(i));
        if (failedEchoes.contains(i))
            messages << invalidPos;
        if (i == badIndex)
            return reportOf(messages << invalidLine);
    }
    return reportOf(messages << readOK);
}

// Has no closing message, so it is the start of a longer report. n must not be greater than the
// number of lines.
QByteArray echoesUpTo(const QByteArrayList &lines, int n)
{
    QByteArrayList messages{created};
    for (int i = 0; i < n; ++i)
        messages << echo(i, lines.at(i));
    return reportOf(messages);
}

QByteArray imageBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed start makes the bytes the same on every run, and a shorter image the beginning of a
    // longer one. It must not be 0, from which the shifts and XORs below would never get away.
    quint32 state = 2463534242u;
    for (char &byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state >> 24);
    }
    return bytes;
}

// Returns an empty string on success, otherwise the reason for the failure, with the script's
// standard error if it ran to its end.
QString runScript(const char *script, const QStringList &args)
{
    QProcess process;
    // make-faults.sh takes the kinds' words from this build's tool.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FUZZFINDINGS"), QStringLiteral(FUZZFINDINGS_BIN));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("sh"),
                  QStringList{QStringLiteral(SOURCE_DIR "/scripts/") + QLatin1String(script)} + args);
    if (!process.waitForFinished(runTimeoutMs))
        return QStringLiteral("%1 did not finish: %2").arg(QLatin1String(script), process.errorString());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2")
            .arg(QLatin1String(script), QString::fromLocal8Bit(process.readAllStandardError()));
    return {};
}

QByteArray objcopySrec(int dataLines)
{
    QTemporaryDir dir;
    const QString why = dir.isValid() ? runScript("make-sample.sh", {dir.path(), QString::number(dataLines)})
                                      : QStringLiteral("no temporary folder: %1").arg(dir.errorString());
    if (!why.isEmpty()) {
        qWarning("cannot make an objcopy file of %d records: %s", dataLines, qPrintable(why));
        return {};
    }
    // The bytes are read before dir goes out of scope and takes the file with it.
    return readFile(dir.filePath(QStringLiteral("test.s19")));
}

QList<catalogue::Entry> catalogueEntries()
{
    return catalogue::parse(readFile(QStringLiteral(SOURCE_DIR "/sample/faults/faults.txt")));
}

void CheckCase::initTestCase()
{
    SKIP_WITHOUT_CHILD_PROCESSES(); // every case runs the program
    QVERIFY2(QFileInfo(QStringLiteral(S19CHECK_BIN)).isExecutable(), S19CHECK_BIN " is not built");
    QVERIFY2(QFileInfo(QStringLiteral(IOFAULT_LIB)).isFile(), IOFAULT_LIB " is not built");
    for (const char *tool : {"objcopy", "perl"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
    // The first call makes the shared file here, so a failure stops the suite before any case.
    // Being larger than two chunks, the file makes a chunked read cross at least two borders.
    QVERIFY2(srec800().size() > 2 * streamChunk,
             qPrintable(QStringLiteral("no objcopy file of 800 records (the warning above says why; "
                                       "TMPDIR is '%1')")
                            .arg(QDir::tempPath())));
}

void CheckCase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(
        m_dir->isValid(),
        qPrintable(
            QStringLiteral("no working folder in '%1': %2").arg(QDir::tempPath(), m_dir->errorString())));
    // Log names start again at calls-1.log in each new folder.
    m_runs = 0;
}

void CheckCase::cleanup()
{
    // Names that are not UTF-8, which a case may make, are past QDir's
    // reach: the whole folder goes by its bytes, the deepest first.
    ::nftw(
        QFile::encodeName(dir()).constData(),
        [](const char *path, const struct stat *, int, FTW *) {
            ::remove(path); // what cannot go is QTemporaryDir's to report
            // Zero keeps the walk going. FTW_DEPTH brings a folder after its contents, when it can
            // be removed, and FTW_PHYS does not follow symbolic links out of the tree.
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
    m_dir.reset();
}

const QByteArray &CheckCase::srec800()
{
    // Made once and kept; an empty result of a failed attempt is not, so the next call tries
    // again.
    if (m_srec800.isEmpty())
        m_srec800 = objcopySrec(800);
    return m_srec800;
}

Run CheckCase::check(const Options &options)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Counting up gives each run of a case its own log, so one run's calls do not mix with
    // another's.
    const QString log = pathOf(QStringLiteral("calls-%1.log").arg(++m_runs));
    if (options.preload) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(IOFAULT_LIB));
        env.insert(QStringLiteral("IOFAULT_SEEKS"), QString::fromLatin1(options.seeks));
        env.insert(QStringLiteral("IOFAULT_READS"), QString::fromLatin1(options.reads));
        env.insert(QStringLiteral("IOFAULT_FLUSHES"), QString::fromLatin1(options.flushes));
        env.insert(QStringLiteral("IOFAULT_LOG"), log);
    }
    Run run = runCheck(m_dir->path(), env, options.command, options.timeoutMs);
    // Read only after the run has ended; without the preload the list of calls is left as runCheck
    // returned it.
    if (options.preload)
        run.calls = loggedCalls(log);
    return run;
}
