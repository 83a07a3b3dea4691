// s19faults: runs s19check on each fault sample and tells what this Qt made of
// it, against what a stream that delivers the file intact would report.
//
// usage: s19faults DIR      (DIR holds faults.txt, a line "NAME<tab>description"
//                            for each sample NAME in DIR)
//        s19faults FILE...  (any S-record files)
//
// Prints the Qt version as the library reports it and one table; exits 1,
// having named it, when a sample cannot be read or the check cannot be run.

#include "intactreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int checkTimeoutMs = 300000;

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "s19faults: %s\n", qPrintable(message));
    std::exit(1);
}

QByteArray readInput(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return content;
}

// s19check's report on content, run as test.s19 in a directory of its own.
QByteArray checkReport(const QString &name, const QByteArray &content)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("test.s19")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        fail(QStringLiteral("cannot make a working directory for %1").arg(name));
    file.close();
    QProcess check;
    check.setWorkingDirectory(dir.path());
    check.start(QStringLiteral(S19CHECK_BIN), QStringList());
    if (!check.waitForFinished(checkTimeoutMs) || check.exitStatus() != QProcess::NormalExit)
        fail(QStringLiteral("s19check did not finish on %1: %2").arg(name, check.errorString()));
    return check.readAllStandardOutput();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: s19faults DIR | FILE...  (DIR holds faults.txt and the samples it names)\n",
                   stderr);
        return 2;
    }
    // The samples and their descriptions, or the files named.
    QDir dir(QString::fromLocal8Bit(argv[1]));
    QByteArray list;
    if (argc == 2 && QFileInfo(dir.path()).isDir()) {
        list = readInput(dir.filePath(QStringLiteral("faults.txt")));
    } else {
        dir = QDir::current();
        for (int i = 1; i < argc; ++i)
            list += QByteArray(argv[i]) + "\t(named on the command line)\n";
    }

    // Every sample is read before any is checked: nothing is judged when
    // one of them cannot be read.
    struct Sample
    {
        QString name;
        QString description;
        QByteArray content;
    };
    QList<Sample> samples;
    for (const QByteArray &entry : list.split('\n')) {
        if (entry.trimmed().isEmpty())
            continue;
        const auto tab = entry.indexOf('\t');
        if (tab <= 0)
            fail(QStringLiteral("faults.txt: no name and description in '%1'").arg(QString::fromUtf8(entry)));
        const QString name = QString::fromUtf8(entry.left(tab));
        samples.append({name, QString::fromUtf8(entry.mid(tab + 1)), readInput(dir.filePath(name))});
    }

    QTextStream out(stdout);
    out << "Qt " << qVersion() << ", as the library that s19check runs against reports it\n\n"
        << "| sample | intact stream | this Qt | verdict | first difference: this Qt, for intact |\n"
        << "|---|---|---|---|---|\n";
    QStringList legend;
    for (const Sample &sample : samples) {
        const QByteArray intactReport = intact::intactReport(sample.content);
        const QByteArray report = checkReport(sample.name, sample.content);
        const QString difference = intact::firstDifference(intactReport, report);
        out << "| " << sample.name << " | " << intact::summary(intactReport) << " | "
            << intact::summary(report) << " | " << intact::verdictName(intact::judge(intactReport, report))
            << " | " << (difference.isEmpty() ? QStringLiteral("-") : QString(difference).replace('|', "\\|"))
            << " |\n";
        out.flush();
        legend << sample.name + QStringLiteral(": ") + sample.description;
    }
    out << '\n' << legend.join('\n') << '\n';
    return 0;
}
