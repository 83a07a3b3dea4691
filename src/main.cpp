// s19check: reads the Motorola S-record file "test.s19" in the working
// directory (or the file named on its command line) line by line through a
// QTextStream, asks the stream for its position after every line, and reports
// on standard output whether the lines still come back whole while the
// position is being queried.

#include "checkio.h"
#include "commandline.h"
#include "heap.h"
#include "progress.h"
#include "report.h"
#include "reportout.h"

#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include <unistd.h>

int main(int argc, char *argv[])
{
    // --help, --version and usage errors are answered without a report.
    const commandline::Command command = commandline::parse(commandline::argumentsOf(argc, argv));
    if (command.action != commandline::Command::Check)
        return commandline::answer(command);
    // The block each position query frees stays for the next one.
    heap::keepFreedTop();

    // Every message is an end of line followed by its text: the report starts
    // with an empty line. Each message is made whole and goes out at once on
    // a terminal, a block at a time elsewhere, and whatever signal ends the
    // check, what is held goes out first.
    reportout::Report reportOut(STDOUT_FILENO);
    const QString srecFileName = QFile::decodeName(command.file);

    // Why the open failed goes to standard error; the report only says that it did.
    const auto pSrecFile = std::make_unique<QFile>(srecFileName);
    const QString openError = checkio::openRegularFile(*pSrecFile, command.file);
    if (!openError.isEmpty()) {
        reportOut.say(report::openFailed);
        reportOut.writeLines();
        checkio::tellError(openError);
        return checkio::finishReport(reportOut, stdout, -1);
    }
    const checkio::FileState opened = checkio::stateOf(*pSrecFile);
    const auto pSrecStream = std::make_unique<QTextStream>(pSrecFile.get());
    reportOut.say(report::created);

    // With the report going elsewhere, a status line on the terminal tells
    // how far a long check has got.
    Progress progress(QStringLiteral("s19check"), pSrecFile->size(), Progress::wanted());

    // One string holds the line in hand: made empty before the loop and
    // replaced by every read.
    // cppcheck-suppress variableScope
    QString line;
    int cnt = 0;
    int status = 0;
    for (;;) {
        // A report that cannot be written ends the check at once.
        if (reportOut.failed())
            break;
        // A line that could not be read whole, or from a file that changed
        // since it was opened, ends the check as a failure: the stream alone
        // would take a failed read or a cut file for the end of the file.
        // The file's size and change are asked when the stream took bytes
        // from it for this line, which moves the file's position (the stock
        // query's own reads leave it at the character asked for, so the next
        // line's read moves it again), or when the data ended.
        const QFileDevice::FileError errorBefore = pSrecFile->error();
        const qint64 filePosBefore = pSrecFile->pos();
        const bool gotLine = pSrecStream->readLineInto(&line, checkio::longestLine + 1);
        const bool atEnd = pSrecStream->atEnd();
        const bool readFromDevice = pSrecFile->pos() != filePosBefore || atEnd || !gotLine;
        const QString readError = checkio::readError(*pSrecFile, srecFileName, errorBefore, gotLine, atEnd,
                                                     line, cnt, opened, readFromDevice);
        if (!readError.isEmpty()) {
            reportOut.say(report::readFailed);
            reportOut.writeLines();
            progress.finish();
            checkio::tellError(readError);
            status = -1;
            break;
        }
        // The read that takes the last line leaves the stream at its end, so
        // the last line (the termination record) is never echoed or tested.
        if (atEnd) {
            reportOut.say(report::readOK);
            break;
        }
        reportOut.echo(cnt, line);

        // The query under observation: only its sign is looked at, and the
        // following reads show whether it disturbed the stream.
        const qint64 txpos = pSrecStream->pos();
        if (txpos < 0)
            reportOut.say(report::invalidPos);

        // From line 2 on, every line must be an S3 data record ("S315...").
        if (!report::isValidLine(cnt, line)) {
            reportOut.say(report::invalidLine);
            break;
        }
        ++cnt;
        progress.update(cnt, txpos);
    }
    progress.finish();
    pSrecFile->close();
    return checkio::finishReport(reportOut, stdout, status);
}
