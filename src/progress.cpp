#include "progress.h"

#include <QElapsedTimer>

#include <cmath>
#include <memory>

#include <unistd.h>

namespace {

// Back to the start of the line, and everything up to its end erased.
constexpr char clearLine[] = "\r\033[K";

} // namespace

bool Progress::wanted()
{
    return isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1;
}

Progress::Progress(qint64 fileSize, bool enabled, std::FILE *out, Clock clock)
    : m_size(fileSize)
    , m_enabled(enabled)
    , m_out(out)
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    m_start = m_clock();
    m_lastDraw = m_start;
}

Progress::~Progress()
{
    finish();
}

void Progress::update(int records, qint64 position)
{
    if (!m_enabled || position < 0)
        return;
    const qint64 now = m_clock();
    if (now - m_lastDraw < redrawMs)
        return;
    m_lastDraw = now;
    std::fprintf(m_out, "%s%s", clearLine, qPrintable(text(records, position, m_size, now - m_start)));
    std::fflush(m_out);
    m_drawn = true;
}

void Progress::finish()
{
    if (!m_drawn)
        return;
    std::fputs(clearLine, m_out);
    std::fflush(m_out);
    m_drawn = false;
}

std::optional<qint64> Progress::estimateLeftMs(qint64 position, qint64 size, qint64 elapsedMs)
{
    if (position <= 0 || size <= 0 || elapsedMs < firstEstimateMs
        || position * 100 < size * firstEstimatePercent)
        return std::nullopt;
    const double ratio = double(size) / double(position);
    return std::llround(double(elapsedMs) * (ratio * ratio - 1.0));
}

QString Progress::text(int records, qint64 position, qint64 size, qint64 elapsedMs)
{
    const int percent = size > 0 ? int(qMin<qint64>(100, position * 100 / size)) : 100;
    QString line = QStringLiteral("s19check: %1 records, %2% read, %3 elapsed")
                       .arg(count(records))
                       .arg(percent)
                       .arg(duration(elapsedMs));
    if (const auto left = estimateLeftMs(position, size, elapsedMs))
        line += QStringLiteral(", about %1 left").arg(duration(*left));
    return line;
}

QString Progress::count(qint64 number)
{
    QString digits = QString::number(number);
    for (int at = int(digits.size()) - 3; at > (number < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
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
