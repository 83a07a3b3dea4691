#include "wholefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace wholefile {

// Through the system's calls, whose errno names the reason: a QFile whose
// buffer fails to reach a full disk may only say "Unknown error". A file
// that could not be written whole is removed, so that no part of it stands
// for the content.
QString write(const QString &path, const QByteArray &content)
{
    const auto failed = [&path] {
        return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    };
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return failed();
    const char *bytes = content.constData();
    qint64 left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            QString why = failed();
            ::close(fd);
            ::unlink(name.constData());
            return why;
        }
        bytes += written;
        left -= written;
    }
    // On some file systems a write's failure shows only at the close.
    if (::close(fd) == 0)
        return QString();
    QString why = failed();
    ::unlink(name.constData());
    return why;
}

} // namespace wholefile
