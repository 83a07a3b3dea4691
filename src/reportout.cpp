#include "reportout.h"

#include "progress.h"
#include "report.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace reportout {

namespace {

    // What the signals' handler sees, changed by the device alone: where the
    // held bytes are, and whether the device is busy with them (writing them,
    // or changing them), when the handler only notes the signal for the
    // device to act on once it is done. Lock-free atomics, which a handler may
    // use; the order of their changes against the handler is held by signal
    // fences.
    std::atomic<int> outFd{-1};
    std::atomic<const char *> heldData{nullptr};
    std::atomic<std::size_t> heldSize{0};
    std::atomic<int> busy{0};
    std::atomic<int> noted{0}; // a signal that came while busy, or 0
    static_assert(std::atomic<const char *>::is_always_lock_free
                  && std::atomic<std::size_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

    // The signals handled, the action each had before, and whether the
    // device's handler took its place.
    constexpr std::size_t mostSignals = 32;
    int handled[mostSignals];
    std::size_t handledCount = 0;
    struct sigaction actionsBefore[mostSignals];
    bool installed[mostSignals] = {};

    void setBusy(bool value)
    {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        busy.store(value ? 1 : 0, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }

    // Writes the held bytes as far as the reader takes them: a piece at a
    // time of at most PIPE_BUF bytes, which a pipe that poll calls writable
    // takes whole without blocking, and gives up on a reader that is gone or
    // takes nothing for readerWaitMs. Only async-signal-safe calls.
    void writeHeldWithoutHanging()
    {
        const int fd = outFd.load(std::memory_order_relaxed);
        const char *at = heldData.load(std::memory_order_relaxed);
        std::size_t left = heldSize.load(std::memory_order_relaxed);
        while (left > 0 && fd >= 0) {
            pollfd out = {fd, POLLOUT, 0};
            const int ready = ::poll(&out, 1, readerWaitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return;
            const ssize_t written = ::write(fd, at, std::min<std::size_t>(left, PIPE_BUF));
            if (written < 0 && (errno == EINTR || errno == EAGAIN))
                continue; // poll waits for the reader
            if (written <= 0)
                return;
            at += written;
            left -= std::size_t(written);
        }
    }

    // Writes what is held and ends the process by signal, through the action
    // it had before the device's (the default: an ignored signal never gets
    // here). A reader gone raises no SIGPIPE meanwhile, so that the process
    // ends by the signal that ended it. Only async-signal-safe calls.
    void endBy(int signal)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
        writeHeldWithoutHanging();
        for (std::size_t i = 0; i < handledCount; ++i) {
            if (handled[i] == signal && installed[i])
                ::sigaction(signal, &actionsBefore[i], nullptr);
        }
        // In the handler the signal is held until it returns; elsewhere the
        // action takes it at once.
        ::raise(signal);
    }

    extern "C" void writeOutAndEnd(int signal)
    {
        const int savedErrno = errno;
        if (busy.load(std::memory_order_relaxed) != 0) {
            int none = 0;
            noted.compare_exchange_strong(none, signal, std::memory_order_relaxed);
            errno = savedErrno;
            return;
        }
        endBy(signal);
        errno = savedErrno;
    }

    // Ends the process by a signal that came while the device was busy.
    void endByNoted()
    {
        if (const int signal = noted.load(std::memory_order_relaxed))
            endBy(signal);
    }

} // namespace

Flushing flushingFor(int fd)
{
    return ::isatty(fd) == 1 ? Flushing::EveryLine : Flushing::FullBlock;
}

Device::Device(int fd, Flushing flushing)
    : m_fd(fd)
    , m_flushing(flushing)
{
    m_held.reserve(int(2 * blockBytes));
    outFd.store(fd, std::memory_order_relaxed);
    heldData.store(m_held.constData(), std::memory_order_relaxed);
    heldSize.store(0, std::memory_order_relaxed);
    noted.store(0, std::memory_order_relaxed);
    setBusy(false);
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);

    handledCount = 0;
    for (const int signal : Progress::endingSignals()) {
        if (handledCount < mostSignals)
            handled[handledCount++] = signal;
    }
    struct sigaction action = {};
    action.sa_handler = writeOutAndEnd;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < handledCount; ++i)
        sigaddset(&action.sa_mask, handled[i]);
    // No SA_RESTART: a write blocked on a reader that takes nothing returns,
    // so that the signal is acted on.
    for (std::size_t i = 0; i < handledCount; ++i) {
        // An ignored signal stays ignored, as the one who started the check asked.
        installed[i] = ::sigaction(handled[i], nullptr, &actionsBefore[i]) == 0
            && actionsBefore[i].sa_handler != SIG_IGN && ::sigaction(handled[i], &action, nullptr) == 0;
    }
}

Device::~Device()
{
    for (std::size_t i = 0; i < handledCount; ++i) {
        if (installed[i])
            ::sigaction(handled[i], &actionsBefore[i], nullptr);
        installed[i] = false;
    }
    setBusy(true);
    outFd.store(-1, std::memory_order_relaxed);
    heldSize.store(0, std::memory_order_relaxed);
    setBusy(false);
}

bool Device::writeOut()
{
    return writeFirst(std::size_t(m_held.size()));
}

bool Device::writeLines()
{
    // No line end yet: -1, and so nothing to write.
    return writeFirst(std::size_t(m_held.lastIndexOf('\n')) + 1);
}

bool Device::writeFirst(std::size_t size)
{
    if (size == 0)
        return true;
    setBusy(true);
    std::size_t done = 0;
    int error = 0;
    while (done < size && noted.load(std::memory_order_relaxed) == 0) {
        const ssize_t written = ::write(m_fd, m_held.constData() + done, size - done);
        if (written > 0)
            done += std::size_t(written);
        else if (written < 0 && errno == EINTR)
            continue;
        else {
            error = written < 0 ? errno : EIO;
            break;
        }
    }
    // What a noted signal leaves is written on its way out; a failed write
    // drops the rest, since the check stops at once.
    if (error != 0 || done == std::size_t(m_held.size()))
        m_held.resize(0); // keeps the block reserved
    else
        m_held.remove(0, int(done));
    heldData.store(m_held.constData(), std::memory_order_relaxed);
    heldSize.store(std::size_t(m_held.size()), std::memory_order_relaxed);
    setBusy(false);
    endByNoted();
    if (error == 0)
        return true;
    setErrorString(QString::fromLocal8Bit(std::strerror(error)));
    return false;
}

qint64 Device::readData(char *, qint64)
{
    return -1;
}

qint64 Device::writeData(const char *data, qint64 size)
{
    setBusy(true);
    m_held.append(data, int(size));
    heldData.store(m_held.constData(), std::memory_order_relaxed);
    heldSize.store(std::size_t(m_held.size()), std::memory_order_relaxed);
    setBusy(false);
    endByNoted();
    if (m_flushing == Flushing::EveryLine ? !writeLines()
                                          : std::size_t(m_held.size()) >= blockBytes && !writeOut())
        return -1;
    return size;
}

Report::Report(int fd)
    : m_device(fd, flushingFor(fd))
{
    // Room for the longest S-record line's message, taken before the input
    // stream's buffers: a block that grew later would lie after them, and
    // the stock query, which grows its buffer anew at every call, could no
    // longer grow it in place (a third more CPU on a 16 KiB image).
    m_text.reserve(1024);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    m_bytes.reserve(4096);
#endif
}

void Report::say(const char *message)
{
    report::Text(m_text) << "\n" << message;
    put();
}

void Report::echo(int index, const QString &line)
{
    report::Text text(m_text);
    report::echo(text << "\n", index, line);
    put();
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)

void Report::writeLines()
{
    m_failed = m_failed || !m_device.writeLines();
}

void Report::put()
{
    if (m_failed)
        return;
    m_bytes.resize(m_encoder.requiredSpace(m_text.size()));
    const char *end = m_encoder.appendToBuffer(m_bytes.data(), m_text);
    m_failed = m_device.write(m_bytes.constData(), end - m_bytes.constData()) < 0;
}

bool Report::failed() const
{
    return m_failed;
}

QString Report::finish()
{
    errno = 0;
    if (!m_failed && m_device.writeOut())
        return {};
    QString reason = m_device.errorString();
    if (reason.isEmpty() && errno != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    return reason;
}

#else

void Report::writeLines()
{
    // The stream's messages are flushed into the device one by one.
    if (!failed() && !m_device.writeLines())
        m_stream.setStatus(QTextStream::WriteFailed);
}

void Report::put()
{
    m_stream << m_text << Qt::flush;
}

bool Report::failed() const
{
    return m_stream.status() == QTextStream::WriteFailed;
}

QString Report::finish()
{
    errno = 0;
    m_stream.flush();
    if (!failed() && m_device.writeOut())
        return {};
    QString reason = m_device.errorString();
    if (reason.isEmpty() && errno != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    return reason;
}

#endif

} // namespace reportout
