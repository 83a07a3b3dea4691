// How every tool takes its arguments: Qt's QCommandLineParser, with -h and
// --help printing the help on standard output (status 0), and a usage error
// named on standard error above the help (status 2). Each argument reaches
// the parser as Latin-1, one character per byte, so that a name comes back
// as the very bytes it was given, whatever the locale.

#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QCommandLineParser>
#include <QString>

#include <optional>

class Arguments
{
public:
    static constexpr int usageStatus = 2;

    // The tool's name for its messages and what it does; the tool adds its
    // options and positional arguments to parser(). The help needs the
    // QCoreApplication to exist.
    Arguments(const char *tool, const QString &description);

    QCommandLineParser &parser() { return m_parser; }

    // Parses the command line. The status to exit with when the run ends
    // here (help asked for, or a usage error, which it prints), else nothing.
    std::optional<int> parse(int argc, char *argv[]);

    // A usage error found after parsing: why, and the help, on standard
    // error; returns the status for it.
    int usageError(const QString &why) const;

    // The arguments after the options, and an option's value, as the bytes
    // given; the same as a name for QFile.
    QByteArrayList positional() const;
    QByteArray value(const QString &option) const { return m_parser.value(option).toLatin1(); }
    static QString fileName(const QByteArray &bytes);

private:
    const char *m_tool;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
};
