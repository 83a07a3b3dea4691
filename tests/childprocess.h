// Whether the tests can start a program of their own at all. Under
// qemu-user Qt cannot start a child process (Qt 6 reports a fork failure,
// Qt 5 a crash), whatever the program: the cases that start one then skip
// and say why, rather than fail for a reason that is not the program's.

#pragma once

#include <QProcess>
#include <QString>

#include <csignal>

#include <sys/types.h>

// Empty where a child process starts and ends as it should; otherwise why it
// does not. /bin/true stands for any program.
inline QString noChildProcesses()
{
    QProcess probe;
    probe.start(QStringLiteral("/bin/true"), QStringList());
    if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return {};
    return QStringLiteral("no child process can be started here, as under qemu-user (/bin/true: %1)")
        .arg(probe.errorString());
}

// Skips the case where no child process can be started.
#define SKIP_WITHOUT_CHILD_PROCESSES()                                                                       \
    do {                                                                                                     \
        const QString why = noChildProcesses();                                                              \
        if (!why.isEmpty())                                                                                  \
            QSKIP(qPrintable(why));                                                                          \
    } while (false)

// Sends signal to process only while it runs: once it has ended, its
// processId() is 0, and kill(0, ...) would signal the whole test run.
// Returns whether it was sent.
inline bool signalRunning(const QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    return process.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), signal) == 0;
}
