#include "progress.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Back to the start of the line, and everything up to its end erased.
constexpr char clearLine[] = "\r\033[K";

// The signals from outside whose default action ends the check, and whose
// handler first erases the line. The program's own faults (SIGSEGV, SIGABRT
// and the like) and the profilers' timers are left alone.
constexpr int endingSignalList[]
    = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

// What the handler writes, and where: changed only while the ending signals
// are held, so that a handler never sees them half made.
int erasingFd = -1;
char erasingBytes[1024];
size_t erasingLength = 0; // 0: nothing to erase

// The action each ending signal had before the line's handler: the default,
// the handler of a program that cleans up before it ends (s19faults), or
// ignored, when the line's handler was never set. The handler passes the
// signal on to it, and the line's end puts it back.
struct sigaction actionsBefore[std::size(endingSignalList)];

extern "C" void eraseAndEnd(int signal)
{
    if (erasingLength > 0 && write(erasingFd, erasingBytes, erasingLength) < 0) {
        // Nothing more can be done for the terminal; the signal ends the process all the same.
    }
    // The action before takes the signal once this handler returns; an
    // ignored signal never got this handler.
    for (size_t i = 0; i < std::size(endingSignalList); ++i) {
        if (endingSignalList[i] == signal)
            sigaction(signal, &actionsBefore[i], nullptr);
    }
    raise(signal);
}

// Holds the ending signals off for the life of the object.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : endingSignalList)
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &m_before);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t m_before;
};

} // namespace

Progress::Terminal Progress::Terminal::of(std::FILE *out)
{
    Terminal terminal;
    const QByteArray term = qgetenv("TERM");
    terminal.erases = !term.isEmpty() && term != "dumb";
    const int fd = fileno(out);
    terminal.columns = [fd] {
        winsize window = {};
        if (ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0)
            return int(window.ws_col);
        bool ok = false;
        const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
        return ok && columns > 0 ? columns : 80;
    };
    return terminal;
}

bool Progress::wanted()
{
    return isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1;
}

Progress::Progress(QString label, qint64 fileSize, bool enabled, std::FILE *out, Clock clock,
                   std::optional<Terminal> terminal)
    : m_label(std::move(label))
    , m_size(fileSize)
    , m_enabled(enabled)
    , m_out(out)
    , m_clock(std::move(clock))
    , m_terminal(terminal ? std::move(*terminal) : Terminal::of(out))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    m_start = m_clock();
    m_lastDraw = m_start;
    if (!m_enabled)
        return;
    erasingFd = fileno(m_out);
    erasingLength = 0;
    struct sigaction action = {};
    action.sa_handler = eraseAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignalList)
        sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < std::size(endingSignalList); ++i) {
        // An ignored signal stays ignored, as the one who started the check asked.
        if (sigaction(endingSignalList[i], nullptr, &actionsBefore[i]) == 0
            && actionsBefore[i].sa_handler != SIG_IGN)
            sigaction(endingSignalList[i], &action, nullptr);
    }
}

QList<int> Progress::endingSignals()
{
    return {std::begin(endingSignalList), std::end(endingSignalList)};
}

Progress::~Progress()
{
    finish();
    if (!m_enabled)
        return;
    for (size_t i = 0; i < std::size(endingSignalList); ++i)
        sigaction(endingSignalList[i], &actionsBefore[i], nullptr);
}

void Progress::update(int records, qint64 position)
{
    if (!m_enabled || position < 0)
        return;
    const qint64 now = m_clock();
    if (now - m_lastDraw < redrawMs)
        return;
    m_lastDraw = now;
    // The last column stays free, so that no terminal wraps the line.
    const QByteArray line
        = text(m_label, records, position, m_size, now - m_start, m_terminal.columns() - 1).toLatin1();

    // A terminal that erases gets the sequence before every line; a dumb one
    // gets the line before blanked out.
    const SignalsHeld held;
    const QByteArray start = erasing();
    std::fputs((start + line).constData(), m_out);
    std::fflush(m_out);
    m_drawnWidth = int(line.size());
    const QByteArray erase = erasing();
    erasingLength = 0;
    if (size_t(erase.size()) <= sizeof erasingBytes) {
        std::copy(erase.begin(), erase.end(), erasingBytes);
        erasingLength = size_t(erase.size());
    }
}

void Progress::finish()
{
    if (m_drawnWidth < 0)
        return;
    const SignalsHeld held;
    std::fputs(erasing().constData(), m_out);
    std::fflush(m_out);
    m_drawnWidth = -1;
    erasingLength = 0;
}

QByteArray Progress::erasing() const
{
    if (m_terminal.erases)
        return clearLine;
    if (m_drawnWidth < 0)
        return "\r";
    return '\r' + QByteArray(m_drawnWidth, ' ') + '\r';
}

std::optional<qint64> Progress::estimateLeftMs(qint64 position, qint64 size, qint64 elapsedMs)
{
    if (position <= 0 || size <= 0 || position > size || elapsedMs < firstEstimateMs
        || position * 100 < size * firstEstimatePercent)
        return std::nullopt;
    const double ratio = double(size) / double(position);
    return std::llround(double(elapsedMs) * (ratio * ratio - 1.0));
}

QString Progress::text(const QString &label, int records, qint64 position, qint64 size, qint64 elapsedMs,
                       int width)
{
    QStringList parts{QStringLiteral("%1: %2 records").arg(label, count(records))};
    if (size > 0 && position >= 0 && position <= size)
        parts << QStringLiteral("%1% read").arg(position * 100 / size);
    parts << QStringLiteral("%1 elapsed").arg(duration(elapsedMs));
    if (const auto left = estimateLeftMs(position, size, elapsedMs))
        parts << QStringLiteral("about %1 left").arg(duration(*left));

    QString line = parts.takeFirst().left(qMax(0, width));
    for (const QString &part : std::as_const(parts)) {
        if (line.size() + 2 + part.size() > width)
            break;
        line += QStringLiteral(", ") + part;
    }
    return line;
}

QString Progress::count(qint64 number)
{
    static const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    return grouped.toString(number);
}

QString Progress::duration(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const QChar zero(QLatin1Char('0'));
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}
