// fuzzfindings: what a fuzz run found. Shrinks each input that the fuzz
// target kept, gives it its signature, confirms the fault on the file it
// stands for, writes each signature not yet in OUTDIR there once, as
// NAME.s19 with NAME.txt (a line: the signature and the line that caused it),
// and prints one table of the kinds found, saying which the fault samples in
// SAMPLES already show.
//
// usage: fuzzfindings [--started EPOCH-SECONDS] RAWDIR OUTDIR [SAMPLES]
//
// Exits 0, or 1 when a written finding did not show its fault again or could
// not be written, when a kept input shows no fault on its own (a defect of
// the fuzz target: it is named on standard error and in the table's last
// line, and never written), when the recommended loop got a file wrong, or
// when the scratch file cannot be written (a full disk: nothing is judged
// from then on); 2 on bad usage.

#include "cells.h"
#include "search.h"
#include "wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The smallest file found for a signature, or for a kind.
struct Found
{
    faultkind::Kind kind;
    QString signature;
    QByteArray file;
    QString culprit;
    qint64 foundAfter = -1; // seconds from the start of the search; -1: not known
};

void keepSmaller(Found &found, const Found &candidate)
{
    if (found.file.isEmpty() || candidate.file.size() < found.file.size()) {
        const qint64 after = found.foundAfter;
        found = candidate;
        if (after >= 0 && (candidate.foundAfter < 0 || after < candidate.foundAfter))
            found.foundAfter = after;
    } else if (candidate.foundAfter >= 0
               && (found.foundAfter < 0 || candidate.foundAfter < found.foundAfter)) {
        found.foundAfter = candidate.foundAfter;
    }
}

int findings(int argc, char *argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    qint64 started = -1;
    if (args.size() >= 2 && args.first() == QLatin1String("--started")) {
        bool ok = false;
        started = args.at(1).toLongLong(&ok);
        args = args.mid(2);
        if (!ok)
            args.clear();
    }
    if (args.size() < 2 || args.size() > 3) {
        std::fputs("usage: fuzzfindings [--started EPOCH-SECONDS] RAWDIR OUTDIR [SAMPLES]\n", stderr);
        return 2;
    }
    const QDir raw(args.at(0));
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "fuzzfindings: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }

    int status = 0;
    int unconfirmed = 0;
    QMap<QString, Found> signatures;
    QMap<QString, Found> kinds;
    for (const QFileInfo &info : raw.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
        if (info.fileName().contains(QLatin1Char('.')))
            continue; // one being written
        const QByteArray input = readAll(info.filePath());
        const qint64 after = started < 0 ? -1 : info.lastModified().toSecsSinceEpoch() - started;
        const QList<finding::Fault> faults = search::faultsOf(search::fileOf(input));
        if (faults.isEmpty()) {
            // The target judged it in a process that had judged other
            // inputs before; here it stands alone. It is never a sample.
            std::fprintf(
                stderr,
                "fuzzfindings: %s shows no fault on its own; not written (a defect of the fuzz target)\n",
                qPrintable(info.filePath()));
            ++unconfirmed;
        }
        for (const finding::Fault &fault : faults) {
            const QByteArray file = search::fileOf(search::minimized(input, fault.shape));
            for (const finding::Fault &shrunk : search::faultsOf(file)) {
                if (shrunk.shape != fault.shape)
                    continue;
                const Found found{shrunk.kind, shrunk.signature, file, shrunk.culprit, after};
                keepSmaller(signatures[shrunk.signature], found);
                keepSmaller(kinds[faultkind::words(shrunk.kind)], found); // in the order of their words
            }
        }
    }

    // Each signature once in OUTDIR, confirmed on the file as written. A file
    // kept from an earlier search that no longer shows its signature (the
    // description of faults has changed since) is written anew.
    const auto shows = [](const QString &path, const QString &signature) {
        const QList<finding::Fault> faults = search::faultsOf(readAll(path));
        return std::any_of(faults.cbegin(), faults.cend(), [&signature](const finding::Fault &fault) {
            return fault.signature == signature;
        });
    };
    QMap<QString, QString> names; // file name by signature
    for (const Found &found : std::as_const(signatures)) {
        const QString name = search::slugOf(found.signature) + QStringLiteral(".s19");
        names.insert(found.signature, name);
        const QString path = out.filePath(name);
        if (QFileInfo::exists(path) && shows(path, found.signature))
            continue;
        QString unwritten = wholefile::write(path, found.file);
        if (unwritten.isEmpty())
            unwritten
                = wholefile::write(out.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".txt")),
                                   (found.signature + QStringLiteral("; ") + found.culprit + '\n').toUtf8());
        if (!unwritten.isEmpty()) {
            QFile::remove(path); // a finding is its file and its description, or nothing
            std::fprintf(stderr, "fuzzfindings: %s\n", qPrintable(unwritten));
            status = 1;
        } else if (!shows(path, found.signature)) {
            std::fprintf(stderr, "fuzzfindings: %s does not show its fault again\n", qPrintable(path));
            status = 1;
        }
    }

    // The kinds that the fault samples show.
    QMap<QString, QStringList> samples;
    if (args.size() == 3) {
        const QDir dir(args.at(2));
        for (const QString &name : dir.entryList({QStringLiteral("*.s19")}, QDir::Files)) {
            for (const finding::Fault &fault : search::faultsOf(readAll(dir.filePath(name))))
                samples[faultkind::words(fault.kind)] << name;
        }
    }

    QTextStream table(stdout);
    table << "Qt " << qVersion() << ": " << kinds.size() << " kind(s) of fault, " << signatures.size()
          << " signature(s), in " << out.path() << "\n\n"
          << "| kind | the smallest sample | found after s | in sample/faults |\n"
          << "|---|---|---:|---|\n";
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        const QStringList inSamples = samples.value(it.key());
        const QString sample = QStringLiteral("%1 (%2 bytes): %3")
                                   .arg(names.value(it->signature), QString::number(it->file.size()),
                                        QString(it->signature).section(QStringLiteral(" | "), 0, 0));
        table << "| " << cells::markdown(it.key()) << " | " << cells::markdown(sample) << " | "
              << (it->foundAfter < 0 ? QStringLiteral("-") : QString::number(it->foundAfter)) << " | "
              << (inSamples.isEmpty() ? QStringLiteral("no")
                                      : cells::markdown(inSamples.join(QStringLiteral(", "))))
              << " |\n";
    }
    // The loop the README recommends must get every file right.
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        if (faultkind::isRecommendedLoop(it->kind)) {
            table.flush();
            std::fprintf(
                stderr,
                "fuzzfindings: the recommended loop got %s wrong: a defect of linereader/linereader.h\n",
                qPrintable(out.filePath(names.value(it->signature))));
            status = 1;
        }
    }
    if (unconfirmed > 0) {
        table << "\n"
              << unconfirmed << " kept input(s) showed no fault on their own and were not written: "
              << "a defect of the fuzz target (see above)\n";
        status = 1;
    }
    return status;
}

} // namespace

// A scratch file that cannot be written ends the run: what reached it would
// be judged as the library's doing.
int main(int argc, char *argv[])
{
    try {
        return findings(argc, argv);
    } catch (const search::ScratchError &error) {
        std::fprintf(stderr, "fuzzfindings: %s; nothing more was judged\n", error.what());
        return 1;
    }
}
