// What s19check is asked to do by its command line: check a file (test.s19 in
// the working directory unless one is named), show its usage or its version,
// or refuse arguments it does not know.

#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace commandline {

// The file checked when none is named.
constexpr char defaultFile[] = "test.s19";

struct Command
{
    enum Action { Check, Help, Version, UsageError };
    Action action = Check;
    QByteArray file = defaultFile; // with Check: the name's bytes as given, which need not be UTF-8
    QString error; // with UsageError: what is wrong, in a few words
};

// The command that arguments (argv without the program's name) ask for:
// at most one FILE, -h or --help, --version; "--" ends the options, so that
// a file whose name starts with "-" can be named.
Command parse(const QByteArrayList &arguments);

// The arguments of main, as their bytes.
QByteArrayList argumentsOf(int argc, char *argv[]);

// Answers a command other than Check: the usage or the version on standard
// output (status 0; 1, with the reason on standard error, when it cannot be
// written), or a usage error in one line on standard error (status 2).
// Returns the exit status.
int answer(const Command &command);

} // namespace commandline
