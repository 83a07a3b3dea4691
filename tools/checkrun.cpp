/*
 * Runs a program as a child process and collects its two outputs through pipes. The constructor
 * forks, learns over a third pipe whether exec worked, and only then starts a thread that drains
 * the outputs into m_result. finish() reaps the child, joins the thread and returns the result.
 * The thread fills report and errors without a lock, so they are read only after the join.
 */
#include "checkrun.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace checkrun {

namespace {

    QString systemError(const char *what)
    {
        return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                            QString::fromLocal8Bit(std::strerror(errno)));
    }

    // Reads both descriptors until each is closed, into out and err, and
    // closes them.
    void readBoth(int outFd, int errFd, QByteArray *out, QByteArray *err)
    {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        QByteArray *into[2] = {out, err};
        char buffer[65536];
        int open = 2;
        while (open > 0) {
            // Waiting on both pipes at once keeps the child from blocking on one full pipe while
            // this side waits on the other.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                // Any event leads to a read, a hang-up too, so that bytes still in the pipe are
                // taken before read() returns 0.
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    into[i]->append(buffer, int(got));
                } else if (got == 0 || errno != EINTR) {
                    ::close(fds[i].fd);
                    // poll() ignores negative descriptors, so the closed one drops out while the
                    // other goes on.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        for (const pollfd &fd : fds) {
            if (fd.fd >= 0)
                ::close(fd.fd);
        }
    }

} // namespace

Check::Check(const QByteArray &program, const QByteArray &file)
{
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_result.failure = systemError("cannot make a pipe");
        return;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        m_result.failure = systemError("cannot make a pipe");
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    // Closed by a successful exec; a failed one writes its errno there.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
        m_result.failure = systemError("cannot make a pipe");
        for (const int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        return;
    }
    // Taken before the fork: if the parent ends before prctl() takes effect, no signal comes, but
    // getppid() then differs from this.
    const pid_t parent = ::getpid();
    // "--" first, so that a file whose name starts with "-" is a file.
    char separator[] = "--";
    char *const argv[]
        = {const_cast<char *>(program.constData()), separator, const_cast<char *>(file.constData()), nullptr};
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only calls that are safe between fork and exec. The check dies
        // with this process, even when it is killed outright.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        // The copies made by dup2() do not carry O_CLOEXEC, so they outlive the exec while the
        // pipes' own descriptors close.
        if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv);
        const int error = errno;
        (void)!::write(started[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(started[1]);
    int execError = 0;
    if (m_pid > 0) {
        ssize_t got;
        do {
            got = ::read(started[0], &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
        // A full int means that exec failed; 0 bytes mean that the pipe closed with no error sent.
        if (got == sizeof execError) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = 0;
            // The child's errno is its own, so it is copied here for systemError() to read.
            errno = execError;
        }
    } else {
        m_pid = 0;
    }
    ::close(started[0]);
    if (m_pid == 0) {
        m_result.failure = systemError("cannot start " + program);
        ::close(out[0]);
        ::close(err[0]);
        return;
    }
    m_reader = std::thread(readBoth, out[0], err[0], &m_result.report, &m_result.errors);
}

Check::~Check()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        finish();
    }
    if (m_reader.joinable())
        m_reader.join();
}

Result Check::finish()
{
    if (m_pid > 0) {
        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(m_pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0) {
            m_result.failure = systemError("cannot wait for the check");
        } else if (WIFEXITED(status)) {
            m_result.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            m_result.signal = WTERMSIG(status);
        }
        // A reaped pid can be reused, so the destructor must not signal it; 0 also lets a second
        // finish() return the same result without waiting.
        m_pid = 0;
    }
    if (m_reader.joinable())
        m_reader.join();
    return m_result;
}

} // namespace checkrun
