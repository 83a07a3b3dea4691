// One s19check run on one file, for s19faults: started at once, so that it
// reads beside whatever the caller reads meanwhile, and finished by finish().
// The file is named to the check by its bytes, so that any name reaches it;
// what the check writes is kept in memory, so that no disk, full or not,
// stands between its report and the caller. The check ends with the process
// that started it, however that process ends.

#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <thread>

namespace checkrun {

// How a run ended.
struct Result
{
    QByteArray report; // its standard output
    QByteArray errors; // its standard error
    int status = -1; // its exit status, when it exited
    int signal = 0; // the signal that ended it, or 0
    QString failure; // why it could not be run or waited for; empty when it ran
};

class Check
{
public:
    // Starts program with "--" and file as its arguments.
    Check(const QByteArray &program, const QByteArray &file);
    // Ends a check that was not finished, and waits for it.
    ~Check();
    Check(const Check &) = delete;
    Check &operator=(const Check &) = delete;

    // The check's process, or 0 when it could not be started.
    pid_t pid() const { return m_pid; }
    // Waits for the check to end and returns how it did.
    Result finish();

private:
    pid_t m_pid = 0;
    std::thread m_reader; // reads both of the check's outputs until they close
    Result m_result;
};

} // namespace checkrun
