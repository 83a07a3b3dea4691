// What s19check is asked to do by its command line: check a file (test.s19 in
// the working directory unless one is named), show its usage or its version,
// or refuse arguments it does not know.

#pragma once

#include <QString>
#include <QStringList>

namespace commandline {

// The file checked when none is named.
constexpr char defaultFile[] = "test.s19";

struct Command
{
    enum Action { Check, Help, Version, UsageError };
    Action action = Check;
    QString file = QString::fromLatin1(defaultFile); // with Check
    QString error; // with UsageError: what is wrong, in a few words
};

// The command that arguments (argv without the program's name) ask for:
// at most one FILE, -h or --help, --version; "--" ends the options, so that
// a file whose name starts with "-" can be named.
Command parse(const QStringList &arguments);

// The arguments of main, decoded as QFile decodes file names.
QStringList argumentsOf(int argc, char *argv[]);

// Answers a command other than Check: the usage or the version on standard
// output (status 0), or a usage error in one line on standard error (status
// 2). Returns the exit status.
int answer(const Command &command);

} // namespace commandline
