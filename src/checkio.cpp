#include "checkio.h"

#include <QFileInfo>
#include <QString>
#include <QTextStream>

#include <cerrno>
#include <cstring>

namespace checkio {

bool isRegularFile(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool readFailedSince(const QFileDevice &file, QFileDevice::FileError before)
{
    return before != QFileDevice::ReadError && file.error() == QFileDevice::ReadError;
}

int finishReport(QTextStream &report, std::FILE *out, int status)
{
    errno = 0;
    report.flush();
    QString reason;
    if (report.status() == QTextStream::WriteFailed) {
        // The stream's device over `out` keeps the reason of its failed write.
        reason = report.device() ? report.device()->errorString() : QString();
        if (reason.isEmpty() && errno != 0)
            reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (std::fflush(out) != 0 || std::ferror(out)) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        return status;
    }
    std::fprintf(stderr, "s19check: cannot write the report: %s\n", qPrintable(reason));
    return 1;
}

} // namespace checkio
