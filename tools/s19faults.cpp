// s19faults: judges what this Qt makes of S-record files, each in four ways
// against the independent reference: plain reading (the check's reads without
// the query), reading with the query (the check's loop), the positions the
// query returned, and s19check's own report.
//
// usage: s19faults [--tsv] [--reports REPORTS | --no-check] [--against LIST] DIR|FILE...
//   DIR   a directory of samples: those that its faults.txt names (a line
//         "NAME<TAB>..." each), or else every *.s19 in it
//   --tsv one line per file for scripts, after a header line:
//         file, plain, queried, positions, verdict, faults, separated by tabs
//   --reports REPORTS  the check's report on each file, made beforehand as
//         REPORTS/NAME.report, rather than a check run for each
//   --no-check  the report that the check's loop writes over this tool's
//         own reading with the query, rather than a check run beside it:
//         one check's CPU instead of two, for a machine with one core
//   --against LIST  the catalogue's faults.txt: each file it names must do
//         on this Qt what it records (catalogue.h says which record holds);
//         each that does not is named, and a last line says how many agree
//   --help
//
// The faults are the signatures of what went wrong (finding.h), "; " between
// two; "-" when nothing did.
//
// Only regular files are read: a FIFO or a device is refused at once. Each
// file is judged as it is, named by its bytes: s19check is run on the file
// itself, beside the readings in this process, so a file takes about the
// time of one check on two cores, twice the CPU (--no-check: one check's);
// the status line on a terminal shows them. S19CHECK
// names another s19check to run. A file that changes while it is judged
// gets no verdict. Nothing is written to disk but the table,
// and the check ends with this process, whatever signal ends it (SIGKILL
// too).
//
// Exit status: 0 when every file was judged (and, with --against, did what
// LIST records), 1 when one could not be read or checked (it is named on standard error, with the check's own
// reason; the others are still judged), when a directory names no sample, when the table cannot be written or
// when memory runs out; 2 for bad usage.

#include "arguments.h"
#include "catalogue.h"
#include "checkio.h"
#include "checkrun.h"
#include "finding.h"
#include "intactreport.h"
#include "progress.h"
#include "readings.h"
#include "reference.h"
#include "report.h"
#include "table.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A report in a few words: how it ended, and at which line.
QString summary(const QByteArray &report)
{
    const QByteArrayList messages = intact::messagesOf(report);
    const int echoes = int(intact::echoesOf(report).size());
    const int negative = int(messages.count(report::invalidPos));
    QString text;
    if (messages.isEmpty())
        text = QStringLiteral("no report");
    else if (messages.last() == report::openFailed)
        text = QString::fromLatin1(report::openFailed);
    else if (messages.last() == report::invalidLine)
        text = QStringLiteral("INVALID LINE at #%1").arg(echoes - 1);
    else if (messages.last() == report::readFailed)
        text = QStringLiteral("read FAILED after %1 lines").arg(echoes);
    else if (messages.last() == report::readOK)
        text = QStringLiteral("read OK, %1 lines echoed").arg(echoes);
    else
        text = QStringLiteral("cut short after %1 lines").arg(echoes);
    if (negative > 0)
        text += QStringLiteral(", %1 INVALID VALUE").arg(negative);
    return text;
}

QString shortened(const QByteArray &message)
{
    constexpr int most = 24;
    const QString text = QString::fromUtf8(message);
    return text.size() <= most ? text : text.left(most) + QStringLiteral("…");
}

// The first message in which report differs from intactReport, both shown
// shortened; empty when they are the same.
QString differenceShown(const QByteArray &intactReport, const QByteArray &report)
{
    const int index = intact::firstDifferentMessage(intactReport, report);
    if (index < 0)
        return {};
    const auto messageOf = [index](const QByteArray &text) {
        const QByteArrayList messages = intact::messagesOf(text);
        return index < messages.size() ? messages.at(index) : QByteArray("(nothing)");
    };
    return QStringLiteral("this Qt: %1; intact: %2")
        .arg(shortened(messageOf(report)), shortened(messageOf(intactReport)));
}

// The s19check to run: the one built beside this tool, or the one that
// S19CHECK names, to judge another build's.
QByteArray checkProgram()
{
    const QByteArray named = qgetenv("S19CHECK");
    return named.isEmpty() ? QByteArray(S19CHECK_BIN) : named;
}

// Reads the whole content of the file at path into content, when it is a
// regular file: anything else (a FIFO, a device) is refused at once, as
// s19check refuses it, rather than waited on or read for ever. Returns an
// empty string when it did, and otherwise why not.
QString readRegular(const QByteArray &path, QByteArray *content)
{
    QFile file(QFile::decodeName(path));
    QString unopened = checkio::openRegularFile(file, path, QIODevice::ReadOnly);
    if (!unopened.isEmpty())
        return unopened;
    *content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("cannot read %1: %2").arg(QFile::decodeName(path), file.errorString());
    return {};
}

// Why a check's run is not a report to judge, or an empty string when it is:
// s19check exits 0 after a report it wrote whole, and -1 after one that
// ends "open FAILED" or "read FAILED"; any other ending (a crash, a report
// it could not write) leaves no report.
QString runFailure(const checkrun::Result &run)
{
    if (!run.failure.isEmpty())
        return run.failure;
    if (run.signal != 0)
        return QStringLiteral("it was ended by %1").arg(QString::fromLocal8Bit(strsignal(run.signal)));
    const QByteArrayList messages = intact::messagesOf(run.report);
    const QByteArray last = messages.isEmpty() ? QByteArray() : messages.last();
    const bool failedReport = last == report::openFailed || last == report::readFailed;
    if ((run.status == 0 && !failedReport && !last.isEmpty()) || (run.status == 255 && failedReport))
        return {};
    const QByteArray said = run.errors.trimmed();
    return QStringLiteral("it exited with status %1%2")
        .arg(QString::number(run.status),
             said.isEmpty() ? QString() : QStringLiteral(": ") + QString::fromLocal8Bit(said));
}

struct Input
{
    QString name;
    QByteArray path; // its bytes, as given
    QString description; // from faults.txt
};

// The names of the regular files in dir whose names end ".s19", by name, as
// their bytes: QDir cannot list a folder whose name is not UTF-8.
QByteArrayList samplesIn(const QByteArray &dir)
{
    QByteArrayList names;
    if (DIR *entries = ::opendir(dir.constData())) {
        while (const dirent *entry = ::readdir(entries)) {
            const QByteArray name(entry->d_name);
            struct stat status = {};
            if (name.endsWith(".s19") && ::stat((dir + '/' + name).constData(), &status) == 0
                && S_ISREG(status.st_mode))
                names << name;
        }
        ::closedir(entries);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The files that the arguments name, a directory's samples in its order;
// why not, when a directory's list cannot be read or names nothing.
QList<Input> inputsOf(const QByteArrayList &args, QString *why)
{
    QList<Input> inputs;
    for (const QByteArray &arg : args) {
        const QString name = QFile::decodeName(arg);
        struct stat status = {};
        if (::stat(arg.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            inputs.append({name, arg, {}});
            continue;
        }
        const QByteArray listPath = arg + "/faults.txt";
        const qsizetype before = inputs.size();
        if (::lstat(listPath.constData(), &status) == 0) {
            QByteArray list;
            *why = readRegular(listPath, &list);
            if (!why->isEmpty())
                return {};
            for (const catalogue::Entry &entry : catalogue::parse(list))
                inputs.append({entry.name, arg + '/' + QFile::encodeName(entry.name), entry.description});
        } else {
            for (const QByteArray &sample : samplesIn(arg))
                inputs.append({QFile::decodeName(sample), arg + '/' + sample, {}});
        }
        if (inputs.size() == before) {
            *why = QStringLiteral("no samples in %1").arg(name);
            return {};
        }
    }
    return inputs;
}

// Where the check's report on a file comes from.
enum class ReportSource {
    Check, // s19check, run on the file beside the readings
    Beforehand, // REPORTS/NAME.report, made beforehand
    OwnReading, // the check's loop over this process's own reading with the query
};

struct Options
{
    bool tsv = false;
    ReportSource source = ReportSource::Check;
    QByteArray reports; // for ReportSource::Beforehand
    QByteArray against; // the list the verdicts are held to; empty: none
};

// Judges every input, writing a row for each on standard output. Returns the
// exit status.
int judgeAll(const QByteArrayList &args, const Options &options)
{
    const bool tsv = options.tsv;
    const QByteArray &reports = options.reports;
    const QByteArray &against = options.against;
    QString why;
    const QList<Input> inputs = inputsOf(args, &why);
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "s19faults: %s\n", qPrintable(why));
        return 1;
    }
    // The catalogue the verdicts are held to, by sample name.
    QMap<QString, catalogue::Entry> recorded;
    if (!against.isEmpty()) {
        QByteArray list;
        why = readRegular(against, &list);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "s19faults: %s\n", qPrintable(why));
            return 1;
        }
        for (const catalogue::Entry &entry : catalogue::parse(list))
            recorded.insert(entry.name, entry);
    }
    int agreeing = 0;

    QTextStream out(stdout);
    if (!tsv)
        out << "Qt " << qVersion() << ", as the library that s19check runs against reports it\n\n";
    Table table(out, tsv ? Table::Format::Tsv : Table::Format::Markdown,
                {{QStringLiteral("file"), QStringLiteral("file")},
                 {QStringLiteral("plain reading"), QStringLiteral("plain")},
                 {QStringLiteral("with the query"), QStringLiteral("queried")},
                 {QStringLiteral("positions"), QStringLiteral("positions")},
                 {QStringLiteral("report if read intact")},
                 {QStringLiteral("report on this Qt")},
                 {QStringLiteral("verdict"), QStringLiteral("verdict")},
                 {QStringLiteral("where the reports first differ")},
                 {QStringLiteral("what went wrong"), QStringLiteral("faults")}});
    // A table that cannot be written ends the run at once, and says why.
    const auto cannotWrite = [&out] { return !Table::flushed(out, "s19faults"); };
    if (cannotWrite())
        return 1;

    int status = 0;
    QStringList legend;
    for (const Input &input : inputs) {
        // The file is judged only as it was throughout: read whole here, by
        // the readings and by the check.
        const checkio::FileState judged = checkio::stateOf(input.path);
        QByteArray content;
        why = readRegular(input.path, &content);
        if (!why.isEmpty()) {
            std::fprintf(stderr, "s19faults: %s\n", qPrintable(why));
            status = 1;
            continue;
        }
        // s19check's own report, read beside the readings in this process:
        // on two cores the two reads, each quadratic, take the time of one.
        std::optional<checkrun::Check> check;
        if (options.source == ReportSource::Check)
            check.emplace(checkProgram(), input.path);

        // The three readings, in this process, on the same Qt as the check.
        const QList<reference::Line> lines = reference::linesOf(content);
        std::optional<readings::Readings> both;
        QString unread;
        {
            Progress line(QStringLiteral("s19faults: ") + input.name, content.size(),
                          isatty(STDERR_FILENO) == 1);
            both = readings::readFile(
                input.path, lines, [&line](int read, qint64 position) { line.update(read, position); },
                &unread);
        }
        QByteArray report;
        if (check) {
            const checkrun::Result run = check->finish();
            const QString failure = runFailure(run);
            if (!failure.isEmpty()) {
                std::fprintf(stderr, "s19faults: s19check failed on %s: %s\n", qPrintable(input.name),
                             qPrintable(failure));
                status = 1;
                continue;
            }
            if (!run.errors.isEmpty())
                std::fprintf(stderr, "s19faults: %s: %s", qPrintable(input.name), run.errors.constData());
            report = run.report;
        } else if (options.source == ReportSource::Beforehand) {
            // Named by the file's own name, wherever the file is.
            const QString noReport = readRegular(
                reports + '/' + input.path.mid(input.path.lastIndexOf('/') + 1) + ".report", &report);
            if (!noReport.isEmpty()) {
                std::fprintf(stderr, "s19faults: %s\n", qPrintable(noReport));
                status = 1;
                continue;
            }
        }
        if (!both) {
            std::fprintf(stderr, "s19faults: %s\n", qPrintable(unread));
            status = 1;
            continue;
        }
        if (options.source == ReportSource::OwnReading) {
            const std::optional<QByteArray> own
                = intact::reportOfLines(both->queried.lines, both->queried.positions, both->queried.ended);
            if (!own) {
                std::fprintf(stderr,
                             "s19faults: %s: the reading with the query stopped at its bound; no report\n",
                             qPrintable(input.name));
                status = 1;
                continue;
            }
            report = *own;
        }
        if (checkio::stateOf(input.path) != judged) {
            std::fprintf(stderr, "s19faults: %s changed while it was judged; no verdict\n",
                         qPrintable(input.name));
            status = 1;
            continue;
        }
        const readings::Verdicts verdicts = readings::verdictsOf(lines, *both);
        QStringList faults;
        for (const finding::Fault &fault : finding::faultsOf(content, lines, *both))
            faults << fault.signature;
        const QString faultText = faults.isEmpty() ? QStringLiteral("-") : faults.join(QStringLiteral("; "));
        const QByteArray intactReport = intact::intactReport(content);
        const QString verdict = intact::verdictName(intact::verdictOf(intactReport, report));

        const QStringList got{readings::lineVerdict(verdicts.plain), readings::lineVerdict(verdicts.queried),
                              readings::positionVerdict(verdicts), verdict};
        const QString difference = differenceShown(intactReport, report);
        table.row({input.name, got.at(0), got.at(1), got.at(2), summary(intactReport), summary(report),
                   verdict, difference.isEmpty() ? QStringLiteral("-") : difference, faultText});
        if (!against.isEmpty()) {
            const auto entry = recorded.constFind(input.name);
            const std::optional<QString> differs = entry == recorded.cend()
                ? QStringLiteral("has no line")
                : catalogue::disagreement(*entry, got);
            if (differs) {
                std::fprintf(stderr, "s19faults: %s: %s %s\n", qPrintable(input.name),
                             qPrintable(QFile::decodeName(against)), qPrintable(*differs));
                status = 1;
            } else {
                ++agreeing;
            }
        }
        if (cannotWrite())
            return 1;
        if (!input.description.isEmpty())
            legend << Table::markdown(input.name) + QStringLiteral(": ") + input.description;
    }
    if (!tsv && !legend.isEmpty())
        out << '\n' << legend.join(QLatin1Char('\n')) << '\n';
    if (!against.isEmpty()) {
        // For a person after the table; for a script on standard error,
        // which leaves the lines of the table as they are.
        const QString agreement = QStringLiteral("%1 of %2 file(s) do on Qt %3 what %4 records")
                                      .arg(agreeing)
                                      .arg(inputs.size())
                                      .arg(QString::fromLatin1(qVersion()), QFile::decodeName(against));
        if (tsv)
            std::fprintf(stderr, "s19faults: %s\n", qPrintable(agreement));
        else
            out << '\n' << agreement << '\n';
    }
    if (cannotWrite())
        return 1;
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    Arguments arguments("s19faults",
                        QStringLiteral("Judges what this Qt makes of S-record files: plain reading, "
                                       "reading with the query, the positions, and s19check's report."));
    QCommandLineParser &parser = arguments.parser();
    const QCommandLineOption tsvOption(
        QStringLiteral("tsv"),
        QStringLiteral("one tab-separated line per file: file, plain, queried, positions, verdict, faults"));
    const QCommandLineOption reportsOption(
        QStringLiteral("reports"),
        QStringLiteral(
            "s19check's report on each file, made beforehand as REPORTS/NAME.report (NAME: the file's "
            "own name), rather than a check started for each: where this tool cannot start a process, "
            "as under qemu-user"),
        QStringLiteral("REPORTS"));
    const QCommandLineOption againstOption(
        QStringLiteral("against"),
        QStringLiteral("the catalogue's faults.txt: say whether every file it names does on this Qt what it "
                       "records, and fail when one does not"),
        QStringLiteral("LIST"));
    const QCommandLineOption noCheckOption(
        QStringLiteral("no-check"),
        QStringLiteral(
            "judge the report that the check's loop writes over this tool's own reading with the "
            "query, rather than run s19check beside it: about one check's CPU instead of two, for a "
            "machine with one core; s19check itself is not run"));
    parser.addOptions({tsvOption, reportsOption, noCheckOption, againstOption});
    parser.addPositionalArgument(
        QStringLiteral("DIR|FILE"),
        QStringLiteral("a file, or a folder: the samples that its faults.txt names, or "
                       "every *.s19 in it"),
        QStringLiteral("DIR|FILE..."));
    if (const std::optional<int> status = arguments.parse(argc, argv))
        return *status;
    const QByteArrayList args = arguments.positional();
    if (args.isEmpty())
        return arguments.usageError(QStringLiteral("no file to judge"));
    if (parser.isSet(reportsOption) && parser.isSet(noCheckOption))
        return arguments.usageError(
            QStringLiteral("--reports and --no-check each say where the reports come from: "
                           "give one"));
    Options options;
    options.tsv = parser.isSet(tsvOption);
    options.source = parser.isSet(reportsOption) ? ReportSource::Beforehand
        : parser.isSet(noCheckOption)            ? ReportSource::OwnReading
                                                 : ReportSource::Check;
    options.reports = arguments.value(reportsOption.names().first());
    options.against = arguments.value(againstOption.names().first());
    try {
        return judgeAll(args, options);
    } catch (const std::bad_alloc &) {
        std::fputs("s19faults: out of memory\n", stderr);
        return 1;
    }
}
