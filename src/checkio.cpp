#include "checkio.h"

#include "reportout.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace checkio {

namespace {

    // A file descriptor, closed at the end of its scope unless released.
    class Descriptor
    {
    public:
        explicit Descriptor(int fd)
            : m_fd(fd)
        { }
        ~Descriptor()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        // A copy would close the same descriptor number a second time, by then perhaps another
        // file's.
        Descriptor(const Descriptor &) = delete;
        Descriptor &operator=(const Descriptor &) = delete;

        int get() const { return m_fd; }
        int release() { return std::exchange(m_fd, -1); }

    private:
        int m_fd;
    };

} // namespace

QString openRegularFile(QFile &file, const QByteArray &path, QIODevice::OpenMode mode)
{
    const auto cannot = [&file](const QString &reason) {
        return QStringLiteral("cannot open %1: %2").arg(file.fileName(), reason);
    };
    // Reads errno when called. The message is built before the descriptor's destructor runs, so
    // its close cannot change the reason.
    const auto systemReason = [&cannot] { return cannot(QString::fromLocal8Bit(std::strerror(errno))); };
    // Non-blocking, so that a FIFO does not wait for a writer before fstat
    // refuses it; a regular file then reads as it would have blocking.
    Descriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
        return systemReason();
    // Opening a directory read-only succeeds, so the error has to be supplied here.
    if (S_ISDIR(status.st_mode))
        return cannot(QString::fromLocal8Bit(std::strerror(EISDIR)));
    if (!S_ISREG(status.st_mode))
        return cannot(QStringLiteral("not a regular file, which the position query needs"));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return systemReason();
    // If this fails, the descriptor still belongs to fd, which closes it on return; hence the
    // release comes after success.
    if (!file.open(fd.get(), mode, QFileDevice::AutoCloseHandle))
        return cannot(file.errorString());
    fd.release(); // the file closes it now
    return {};
}

namespace {

    FileState stateOf(const struct stat &status)
    {
        // Widened before multiplying, so a narrower time type cannot overflow: 2 s and 5 ns give
        // 2000000005.
        return {qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
    }

} // namespace

FileState stateOf(const QFileDevice &file)
{
    struct stat status = {};
    // A file that is not open has handle -1 and gets the default state, -1 for both values, which
    // no real size equals.
    if (file.handle() < 0 || ::fstat(file.handle(), &status) != 0)
        return {};
    return stateOf(status);
}

FileState stateOf(const QByteArray &path)
{
    struct stat status = {};
    return ::stat(path.constData(), &status) == 0 ? stateOf(status) : FileState();
}

QString readError(const QFileDevice &file, const QString &name, QFileDevice::FileError before, bool gotLine,
                  bool atEnd, const QString &line, int index, const FileState &opened, bool readDevice)
{
    // Every read of a QFileDevice first clears its error and sets ReadError
    // when the read fails.
    if (before != QFileDevice::ReadError && file.error() == QFileDevice::ReadError)
        return QStringLiteral("cannot read %1: %2").arg(name, file.errorString());
    const FileState now = readDevice ? stateOf(file) : opened;
    if (now.size != opened.size)
        return QStringLiteral("%1 changed while it was read: its size went from %2 to %3 bytes")
            .arg(name, QString::number(opened.size), QString::number(now.size));
    if (now.modified != opened.modified)
        return QStringLiteral("%1 changed while it was read: it was written to").arg(name);
    if (line.size() > longestLine)
        return QStringLiteral("line #%1 of %2 is longer than %3 characters, the longest the check reads")
            .arg(QString::number(index), name, QString::number(longestLine));
    if (!gotLine && !atEnd && file.pos() < file.size())
        return QStringLiteral("%1 ended after %2 bytes, though its size is %3 bytes")
            .arg(name, QString::number(file.pos()), QString::number(file.size()));
    return {};
}

void tellError(const QString &reason)
{
    std::fprintf(stderr, "s19check: %s\n", qPrintable(reason));
}

int finishReport(reportout::Report &report, std::FILE *out, int status)
{
    QString reason = report.finish();
    if (reason.isEmpty() && (std::fflush(out) != 0 || std::ferror(out)))
        reason = QString::fromLocal8Bit(std::strerror(errno));
    if (reason.isEmpty())
        return status;
    tellError(QStringLiteral("cannot write the report: %1").arg(reason));
    return 1;
}

} // namespace checkio
