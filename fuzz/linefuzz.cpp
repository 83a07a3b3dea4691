// The differential fuzz target: each input stands for a file (search::fileOf),
// which is read as s19check reads it, without and with the position query,
// and judged against the independent reference. A fault does not stop the
// search: the first input of each new shape of fault is kept in the directory
// that S19FUZZ_FINDINGS names, for fuzzfindings to shrink and describe.

#include "search.h"
#include "wholefile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// A scratch file or a finding that cannot be written ends the search at
// once, with the reason, rather than judge what reached the disk: the exit
// skips libFuzzer's own handlers, which would keep the input as a crash of
// the target. make fuzz names the reason.
[[noreturn]] void stop(const std::string &why)
{
    std::fprintf(stderr, "linefuzz: %s: the search stops\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(75);
}

// Named by its shape and written whole before it gets that name: the first
// job to find a shape keeps it (and its time), and a reader never sees half a
// file.
void keep(const QDir &findings, const QString &shape, const QByteArray &input)
{
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(shape.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    const QString part = findings.filePath(name + QStringLiteral(".part%1").arg(qint64(getpid())));
    const QString unwritten = wholefile::write(part, input);
    if (!unwritten.isEmpty()) {
        QFile::remove(part);
        stop(unwritten.toStdString());
    }
    if (!QFile::rename(part, findings.filePath(name)))
        QFile::remove(part);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QSet<QString> seen; // the shapes of fault found so far in this process
    static const QString findings = QString::fromLocal8Bit(qgetenv("S19FUZZ_FINDINGS"));

    const QByteArray input(reinterpret_cast<const char *>(data),
                           int(size)); // libFuzzer keeps inputs far below 2 GiB
    QList<finding::Fault> faults;
    try {
        faults = search::faultsOf(search::fileOf(input));
    } catch (const search::ScratchError &error) {
        stop(error.what());
    }
    for (const finding::Fault &fault : std::as_const(faults)) {
        if (!seen.contains(fault.shape)) {
            seen.insert(fault.shape);
            if (!findings.isEmpty())
                keep(QDir(findings), fault.shape, input);
        }
    }
    return 0;
}
