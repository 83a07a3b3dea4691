/*
 * Turns the arguments into one command, reading from left to right until one of them settles the
 * matter, and carries out the commands that need no input file. The first help, version or faulty
 * argument decides, whatever follows it. Output and exit status are settled together, so text that
 * could not be written does not end as success.
 */
#include "commandline.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace commandline {

namespace {

    const char usage[] = "usage: s19check [FILE]\n"
                         "Reads the Motorola S-record FILE (default: test.s19 in the working\n"
                         "directory) line by line through Qt's QTextStream, asks the stream for its\n"
                         "position after every line, and reports on standard output whether the\n"
                         "lines came back whole. See man s19check, or its README.\n"
                         "  -h, --help  show this help and exit\n"
                         "  --version   show the version and exit\n"
                         "  --          ends the options: a FILE that starts with '-' follows\n";

} // namespace

Command parse(const QByteArrayList &arguments)
{
    // Starts as a check of the default file, which is the result when there are no arguments.
    Command command;
    bool options = true;
    bool named = false;
    for (const QByteArray &argument : arguments) {
        // Tested ahead of the general '-' case, which would refuse it. After it, everything is a
        // name: "-- -h" checks a file called -h, and a second "--" is a name too.
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            return {Command::Help, {}, {}};
        } else if (options && argument == "--version") {
            // An argument before this one may already have decided: "--bad --version" is a usage
            // error.
            return {Command::Version, {}, {}};
        } else if (options && argument.startsWith('-') && argument.size() > 1) {
            // A lone "-" does not get here, being one byte long; it is taken as a file name.
            return {Command::UsageError,
                    {},
                    QStringLiteral("unknown option '%1'").arg(QFile::decodeName(argument))};
        } else if (named) {
            return {Command::UsageError,
                    {},
                    QStringLiteral("one file at most, not also '%1'").arg(QFile::decodeName(argument))};
        } else {
            command.file = argument;
            named = true;
        }
    }
    return command;
}

QByteArrayList argumentsOf(int argc, char *argv[])
{
    QByteArrayList arguments;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return arguments;
}

int answer(const Command &command)
{
    errno = 0;
    switch (command.action) {
    case Command::Help:
        std::fputs(usage, stdout);
        break;
    case Command::Version:
        // qVersion gives the Qt library in use at run time, which may differ from the one compiled
        // against.
        std::printf("s19check %s (Qt %s)\n", S19CHECK_VERSION, qVersion());
        break;
    case Command::UsageError:
        std::fprintf(stderr, "s19check: %s; try s19check --help\n", qPrintable(command.error));
        return 2;
    case Command::Check:
        break;
    }
    // Output to a file or pipe is buffered, so a full disk may show only at this flush; ferror
    // also remembers a write that failed earlier.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "s19check: cannot write to standard output: %s\n",
                 errno != 0 ? std::strerror(errno) : "a write failed");
    return 1;
}

} // namespace commandline
