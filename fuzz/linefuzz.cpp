// The differential fuzz target: each input stands for a file (finding::fileOf),
// which is read as s19check reads it, without and with the position query,
// and judged against the independent reference. A fault does not stop the
// search: the first input of each new shape of fault is kept in the directory
// that S19FUZZ_FINDINGS names, for fuzzfindings to shrink and describe.

#include "finding.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <cstddef>
#include <cstdint>

#include <unistd.h>

namespace {

// Named by its shape and written whole before it gets that name: the first
// job to find a shape keeps it (and its time), and a reader never sees half a
// file.
void keep(const QDir &findings, const QString &shape, const QByteArray &input)
{
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(shape.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    QFile file(findings.filePath(name + QStringLiteral(".part%1").arg(qint64(getpid()))));
    if (file.open(QIODevice::WriteOnly) && file.write(input) == input.size()) {
        file.close();
        if (!file.rename(findings.filePath(name)))
            file.remove();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QSet<QString> seen; // the shapes of fault found so far in this process
    static const QString findings = QString::fromLocal8Bit(qgetenv("S19FUZZ_FINDINGS"));

    const QByteArray input(reinterpret_cast<const char *>(data),
                           int(size)); // libFuzzer keeps inputs far below 2 GiB
    for (const finding::Fault &fault : finding::faultsOf(finding::fileOf(input))) {
        if (!seen.contains(fault.shape)) {
            seen.insert(fault.shape);
            if (!findings.isEmpty())
                keep(QDir(findings), fault.shape, input);
        }
    }
    return 0;
}
