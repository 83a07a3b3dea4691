// fuzzfindings: what a fuzz run found. Shrinks each input that the fuzz
// target kept, gives it its signature, confirms the fault on the file it
// stands for, writes each signature not yet in OUTDIR there once, as
// NAME.s19 with NAME.txt (a line: the signature and the line that caused it),
// and prints one table of the kinds found, saying which the fault samples in
// SAMPLES already show; the same table goes to OUTDIR/kinds.tsv as
// tab-separated lines (kind, sample, seconds, samples) for scripts.
//
// usage: fuzzfindings [--started EPOCH-SECONDS] RAWDIR OUTDIR [SAMPLES]
//        fuzzfindings --kinds   (the names and words of the kinds' parts)
//        fuzzfindings --files RAWDIR OUTDIR   (the file each input of RAWDIR
//                               stands for, as OUTDIR/NAME.s19, and nothing else)
//
// Exits 0, or 1 when a written finding did not show its fault again or could
// not be written, when a kept input shows no fault on its own (a defect of
// the fuzz target: it is named on standard error and in the table's last
// line, and never written), when the recommended loop got a file wrong, or
// when the scratch file cannot be written (a full disk: nothing is judged
// from then on), or the table cannot be written; 2 on bad usage.

#include "arguments.h"
#include "faultkind.h"
#include "search.h"
#include "table.h"
#include "wholefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>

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

// The words of every part of a kind, by the names that scripts use.
int printVocabulary()
{
    QTextStream out(stdout);
    Table table(out, Table::Format::Tsv, {{{}, QStringLiteral("name")}, {{}, QStringLiteral("words")}});
    for (const faultkind::Named &named : faultkind::vocabulary())
        table.row({named.name, named.words});
    return Table::flushed(out, "fuzzfindings") ? 0 : 1;
}

// The file that each input of raw stands for, as out/NAME.s19.
int writeFiles(const QDir &raw, const QDir &out)
{
    // Qt cannot name a file whose name is not UTF-8, and would pass it over:
    // the folder's own names say whether it holds one.
    DIR *listing = ::opendir(QFile::encodeName(raw.path()).constData());
    if (!listing) {
        std::fprintf(stderr, "fuzzfindings: cannot read %s: %s\n", qPrintable(raw.path()),
                     std::strerror(errno));
        return 1;
    }
    qsizetype unnamed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        unnamed += QFile::encodeName(QFile::decodeName(name)) != name;
    }
    ::closedir(listing);
    if (unnamed > 0) {
        std::fprintf(stderr, "fuzzfindings: %s holds %lld name(s) that are not UTF-8, which cannot be read\n",
                     qPrintable(raw.path()), static_cast<long long>(unnamed));
        return 1;
    }
    for (const QFileInfo &info : raw.entryInfoList(QDir::Files, QDir::Name)) {
        QFile input(info.filePath());
        if (!input.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fuzzfindings: cannot read %s: %s\n", qPrintable(info.filePath()),
                         qPrintable(input.errorString()));
            return 1;
        }
        const QString unwritten = wholefile::write(out.filePath(info.fileName() + QStringLiteral(".s19")),
                                                   search::fileOf(input.readAll()));
        if (!unwritten.isEmpty()) {
            std::fprintf(stderr, "fuzzfindings: %s\n", qPrintable(unwritten));
            return 1;
        }
    }
    return 0;
}

int findings(int argc, char *argv[])
{
    Arguments arguments("fuzzfindings",
                        QStringLiteral("Shrinks, describes and writes once each fault that a "
                                       "search kept, and prints a table of the kinds found."));
    QCommandLineParser &parser = arguments.parser();
    const QCommandLineOption startedOption(
        QStringLiteral("started"), QStringLiteral("when the search started, for how soon it found each kind"),
        QStringLiteral("EPOCH-SECONDS"));
    const QCommandLineOption kindsOption(
        QStringLiteral("kinds"),
        QStringLiteral("print the name and the words of every part of a kind, and nothing else"));
    const QCommandLineOption filesOption(
        QStringLiteral("files"),
        QStringLiteral("write the file that each input of RAWDIR stands for to OUTDIR as NAME.s19, "
                       "and nothing else"));
    parser.addOptions({startedOption, kindsOption, filesOption});
    parser.addPositionalArgument(QStringLiteral("RAWDIR"), QStringLiteral("the inputs the search kept"));
    parser.addPositionalArgument(QStringLiteral("OUTDIR"),
                                 QStringLiteral("where each signature is written once"));
    parser.addPositionalArgument(QStringLiteral("SAMPLES"),
                                 QStringLiteral("the catalogue, to say which kinds it shows"),
                                 QStringLiteral("[SAMPLES]"));
    if (const std::optional<int> status = arguments.parse(argc, argv))
        return *status;
    if (parser.isSet(kindsOption))
        return printVocabulary();
    QStringList args;
    for (const QByteArray &arg : arguments.positional())
        args << Arguments::fileName(arg);
    qint64 started = -1;
    if (parser.isSet(startedOption)) {
        bool ok = false;
        started = parser.value(startedOption).toLongLong(&ok);
        if (!ok)
            return arguments.usageError(QStringLiteral("--started takes seconds since the epoch"));
    }
    if (args.size() < 2 || args.size() > 3)
        return arguments.usageError(
            QStringLiteral("RAWDIR and OUTDIR are needed, and SAMPLES at most besides"));
    const QDir raw(args.at(0));
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "fuzzfindings: cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    if (parser.isSet(filesOption))
        return writeFiles(raw, out);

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

    // The table on standard output, and as TSV in OUTDIR/kinds.tsv for the
    // scripts.
    const QList<Table::Column> columns{{QStringLiteral("kind"), QStringLiteral("kind")},
                                       {QStringLiteral("the smallest sample"), QStringLiteral("sample")},
                                       {QStringLiteral("found after s"), QStringLiteral("seconds"), true},
                                       {QStringLiteral("in sample/faults"), QStringLiteral("samples")}};
    QList<QStringList> rows;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        const QStringList inSamples = samples.value(it.key());
        rows << QStringList{it.key(),
                            QStringLiteral("%1 (%2 bytes): %3")
                                .arg(names.value(it->signature), QString::number(it->file.size()),
                                     QString(it->signature).section(QStringLiteral(" | "), 0, 0)),
                            it->foundAfter < 0 ? QStringLiteral("-") : QString::number(it->foundAfter),
                            inSamples.isEmpty() ? QStringLiteral("no")
                                                : inSamples.join(QStringLiteral(", "))};
    }
    QString tsv;
    {
        QTextStream text(&tsv);
        Table table(text, Table::Format::Tsv, columns);
        for (const QStringList &row : std::as_const(rows))
            table.row(row);
    }
    const QString unwritten = wholefile::write(out.filePath(QStringLiteral("kinds.tsv")), tsv.toUtf8());
    if (!unwritten.isEmpty()) {
        std::fprintf(stderr, "fuzzfindings: %s\n", qPrintable(unwritten));
        status = 1;
    }
    QTextStream text(stdout);
    text << "Qt " << qVersion() << ": " << kinds.size() << " kind(s) of fault, " << signatures.size()
         << " signature(s), in " << out.path() << "\n\n";
    Table table(text, Table::Format::Markdown, columns);
    for (const QStringList &row : std::as_const(rows))
        table.row(row);
    // The loop the README recommends must get every file right.
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        if (faultkind::isRecommendedLoop(it->kind)) {
            text.flush();
            std::fprintf(
                stderr,
                "fuzzfindings: the recommended loop got %s wrong: a defect of linereader/linereader.h\n",
                qPrintable(out.filePath(names.value(it->signature))));
            status = 1;
        }
    }
    if (unconfirmed > 0) {
        text << "\n"
             << unconfirmed << " kept input(s) showed no fault on their own and were not written: "
             << "a defect of the fuzz target (see above)\n";
        status = 1;
    }
    return Table::flushed(text, "fuzzfindings") ? status : 1;
}

} // namespace

// A scratch file that cannot be written ends the run: what reached it would
// be judged as the library's doing.
int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    try {
        return findings(argc, argv);
    } catch (const search::ScratchError &error) {
        std::fprintf(stderr, "fuzzfindings: %s; nothing more was judged\n", error.what());
        return 1;
    }
}
