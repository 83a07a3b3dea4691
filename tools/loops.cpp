// loops: which reading loop keeps the lines and the positions right on this
// Qt, and what it costs. Every loop of readloops.h reads every file of the
// fault catalogue, a CRLF copy of each and a clean file, and is judged
// against the independent reference: are the lines intact, are the positions
// where the lines end? Then each reads two objcopy files of different length,
// timed, for the cost and how it grows.
//
// usage: loops [--tsv] SAMPLES SMALL LARGE [LOOP...]
//   SAMPLES  the fault catalogue's directory (its faults.txt names the files)
//   SMALL, LARGE  two clean S-record files, the second longer
//   LOOP     the loops to judge (default: all), by mode name
//   --tsv    the table as tab-separated lines for scripts: loop, calls,
//            files, lines wrong, positions wrong, large ms, small ms,
//            exponent
//
// Prints one table. SAMPLES/loops.txt records, for each loop, on how many of
// the files it gets a line and a position wrong on Qt 6 and on Qt 5 (a line
// "LOOP<TAB>LINES<TAB>POSITIONS<TAB>LINES<TAB>POSITIONS", "-" for a loop that
// reports no position). Exit status: 0; 1 when a file could not be read
// (named on standard error; the table is printed for the rest), the table
// cannot be written, the recommended loop (LineReader) got a line or a
// position wrong, or a loop did otherwise than loops.txt records; 2 on bad
// usage.

#include "arguments.h"
#include "catalogue.h"
#include "readings.h"
#include "readloops.h"
#include "reference.h"
#include "table.h"
#include "wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

QByteArray readAll(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

struct File
{
    QString name;
    QString path;
    QByteArray content;
    QList<reference::Line> lines;
};

// The lines a loop should deliver: the reference's, or for a loop that reads
// Latin-1, each line's bytes (without CRs, which text mode drops) as Latin-1.
QStringList expectedLines(const File &file, bool latin1)
{
    if (!latin1)
        return reference::textsOf(file.lines);
    QStringList texts;
    qint64 from = 0;
    for (const reference::Line &line : file.lines) {
        QByteArray bytes = file.content.mid(int(from), int(line.end - from));
        bytes.replace('\r', QByteArray());
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        texts << QString::fromLatin1(bytes);
        from = line.end;
    }
    return texts;
}

// What SAMPLES/loops.txt records for this Qt: the numbers of files on which
// each loop gets lines and positions wrong, by the loop's name.
QMap<QString, QStringList> recordedCounts(const QDir &samples)
{
    bool ok = false;
    const QByteArray list = readAll(samples.filePath(QStringLiteral("loops.txt")), &ok);
    QMap<QString, QStringList> counts;
    for (const catalogue::LoopEntry &entry : catalogue::parseLoops(list))
        counts.insert(entry.loop, entry.on(catalogue::runningMajor()));
    return counts;
}

// The loops' names, for the help.
QString loopNames()
{
    QStringList names;
    for (const readloops::Loop &loop : readloops::all())
        names << QString::fromLatin1(loop.name);
    return names.join(QStringLiteral(", "));
}

// Milliseconds for one reading of the file at path: of as many readings as
// take 200 ms, so that a fast loop is timed above the clock's noise.
double timedMs(const readloops::Loop &loop, const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    do {
        loop.read(path, 1 << 30);
        ++runs;
    } while (clock.elapsed() < 200);
    return double(clock.nsecsElapsed()) / 1e6 / runs;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    Arguments arguments("loops",
                        QStringLiteral("Judges every reading loop on the fault catalogue and times it."));
    QCommandLineParser &parser = arguments.parser();
    parser.addPositionalArgument(QStringLiteral("SAMPLES"),
                                 QStringLiteral("the catalogue's folder (its faults.txt names the files)"));
    parser.addPositionalArgument(QStringLiteral("SMALL"), QStringLiteral("a clean S-record file"));
    parser.addPositionalArgument(QStringLiteral("LARGE"), QStringLiteral("a longer one"));
    parser.addPositionalArgument(QStringLiteral("LOOP"),
                                 QStringLiteral("the loops to judge (default: all): ") + loopNames(),
                                 QStringLiteral("[LOOP...]"));
    const QCommandLineOption tsvOption(
        QStringLiteral("tsv"),
        QStringLiteral("the table as tab-separated lines, with the counts of wrong files, "
                       "for scripts; which files each loop got wrong is left out"));
    parser.addOption(tsvOption);
    if (const std::optional<int> status = arguments.parse(argc, argv))
        return *status;
    const bool tsv = parser.isSet(tsvOption);
    const QByteArrayList args = arguments.positional();
    if (args.size() < 3)
        return arguments.usageError(QStringLiteral("SAMPLES, SMALL and LARGE are needed"));
    QList<const readloops::Loop *> loops;
    for (const QByteArray &name : args.mid(3)) {
        const readloops::Loop *loop = readloops::find(QString::fromLatin1(name));
        if (!loop)
            return arguments.usageError(QStringLiteral("no loop '%1'").arg(QString::fromLatin1(name)));
        loops << loop;
    }
    if (loops.isEmpty()) {
        for (const readloops::Loop &loop : readloops::all())
            loops << &loop;
    }

    // The catalogue, a CRLF copy of each sample, and a clean file.
    int status = 0;
    QTemporaryDir copies;
    if (!copies.isValid()) {
        std::fprintf(stderr, "loops: cannot make a folder for the CRLF copies: %s\n",
                     qPrintable(copies.errorString()));
        return 1;
    }
    QList<File> files;
    const QDir samples(Arguments::fileName(args.at(0)));
    bool ok = false;
    const QByteArray list = readAll(samples.filePath(QStringLiteral("faults.txt")), &ok);
    if (!ok) {
        std::fprintf(stderr, "loops: cannot read %s\n",
                     qPrintable(samples.filePath(QStringLiteral("faults.txt"))));
        status = 1;
    }
    for (const catalogue::Entry &entry : catalogue::parse(list)) {
        const QString &name = entry.name;
        const QByteArray content = readAll(samples.filePath(name), &ok);
        if (!ok) {
            std::fprintf(stderr, "loops: cannot read %s\n", qPrintable(samples.filePath(name)));
            status = 1;
            continue;
        }
        files.append({name, samples.filePath(name), content, reference::linesOf(content)});
        if (!content.contains("\r\n")) {
            QByteArray crlf = content;
            crlf.replace('\n', "\r\n");
            const QString path = copies.filePath(name + QStringLiteral(".crlf"));
            // Without every copy the counts are not loops.txt's to compare.
            const QString unwritten = wholefile::write(path, crlf);
            if (!unwritten.isEmpty()) {
                std::fprintf(stderr, "loops: %s; no loop was judged\n", qPrintable(unwritten));
                return 1;
            }
            files.append({name + QStringLiteral(" (CRLF)"), path, crlf, reference::linesOf(crlf)});
        }
    }
    const QString small = Arguments::fileName(args.at(1));
    const QString large = Arguments::fileName(args.at(2));
    const QByteArray smallContent = readAll(small, &ok);
    const qint64 largeSize = QFileInfo(large).size();
    if (!ok || largeSize <= smallContent.size()) {
        return arguments.usageError(
            QStringLiteral("%1 and %2 must be readable, the second the longer").arg(small, large));
    }
    files.append({small, small, smallContent, reference::linesOf(smallContent)});

    QTextStream out(stdout);
    if (!tsv)
        out << "Qt " << qVersion() << ": " << files.size()
            << " files (the catalogue, its CRLF copies, a clean file); cost on clean files of " << largeSize
            << " and " << smallContent.size() << " bytes\n\n";
    Table table(out, tsv ? Table::Format::Tsv : Table::Format::Markdown,
                {{QStringLiteral("loop"), QStringLiteral("loop")},
                 {QStringLiteral("what it calls"), QStringLiteral("calls")},
                 {QStringLiteral("lines")},
                 {QStringLiteral("positions")},
                 {{}, QStringLiteral("files")},
                 {{}, QStringLiteral("lines wrong")},
                 {{}, QStringLiteral("positions wrong")},
                 {QStringLiteral("ms, large file"), QStringLiteral("large ms"), true},
                 {QStringLiteral("ms, small file"), QStringLiteral("small ms"), true},
                 {QStringLiteral("growth exponent"), QStringLiteral("exponent"), true}});
    if (!Table::flushed(out, "loops"))
        return 1;
    QStringList notes;
    const QMap<QString, QStringList> recorded = recordedCounts(samples);
    for (const readloops::Loop *loop : loops) {
        QStringList wrongLines;
        QStringList wrongPositions;
        for (const File &file : files) {
            const readloops::Lines got = loop->read(file.path, int(file.lines.size()) + 1);
            // The recommended loop splits at line feeds, without text mode.
            const bool byLineFeeds = loop == &readloops::recommended();
            const QList<reference::Line> truth
                = byLineFeeds ? reference::lineFeedLinesOf(file.content) : file.lines;
            if (got.lines != (byLineFeeds ? reference::textsOf(truth) : expectedLines(file, loop->latin1)))
                wrongLines << file.name;
            const bool right = !loop->positions
                || (got.positions.size() == qMax(0, int(truth.size()) - 1)
                    && readings::firstWrongPosition(got.positions, truth).line < 0);
            if (!right)
                wrongPositions << file.name;
        }
        const auto verdict = [&files](const QStringList &wrong) {
            return wrong.isEmpty() ? QStringLiteral("true on all %1").arg(files.size())
                                   : QStringLiteral("wrong on %1 of %2").arg(wrong.size()).arg(files.size());
        };
        // How the time grows with the length: t ~ length^exponent.
        const double smallMs = timedMs(*loop, small);
        const double largeMs = timedMs(*loop, large);
        const double exponent
            = std::log(largeMs / smallMs) / std::log(double(largeSize) / double(smallContent.size()));
        const QStringList counts{QString::number(wrongLines.size()),
                                 loop->positions ? QString::number(wrongPositions.size())
                                                 : QStringLiteral("-")};
        table.row({QLatin1String(loop->name), QLatin1String(loop->code), verdict(wrongLines),
                   loop->positions ? verdict(wrongPositions) : QStringLiteral("none"),
                   QString::number(files.size()), counts.at(0), counts.at(1),
                   QString::number(largeMs, 'f', 1), QString::number(smallMs, 'f', 1),
                   QString::number(exponent, 'f', 2)});
        if (!Table::flushed(out, "loops"))
            return 1; // the table is cut short: no run of a later loop would show
        const QString name = QString::fromLatin1(loop->name);
        if (recorded.value(name) != counts) {
            std::fprintf(
                stderr, "loops: %s got lines wrong on %s and positions on %s files, where %s records %s\n",
                loop->name, qPrintable(counts.at(0)), qPrintable(counts.at(1)),
                qPrintable(samples.filePath(QStringLiteral("loops.txt"))),
                recorded.contains(name) ? qPrintable(recorded.value(name).join(QStringLiteral(" and ")))
                                        : "nothing");
            status = 1;
        }
        if (loop == &readloops::recommended() && (!wrongLines.isEmpty() || !wrongPositions.isEmpty())) {
            std::fprintf(
                stderr, "loops: the recommended loop got files wrong: a defect of linereader/linereader.h\n");
            status = 1;
        }
        if (!wrongLines.isEmpty() || !wrongPositions.isEmpty())
            notes << QStringLiteral("%1: lines wrong on %2; positions wrong on %3")
                         .arg(QLatin1String(loop->name),
                              wrongLines.isEmpty() ? QStringLiteral("none")
                                                   : wrongLines.join(QStringLiteral(", ")),
                              wrongPositions.isEmpty() ? QStringLiteral("none")
                                                       : wrongPositions.join(QStringLiteral(", ")));
    }
    if (!tsv)
        out << '\n' << notes.join(QLatin1Char('\n')) << '\n';
    return Table::flushed(out, "loops") ? status : 1;
}
