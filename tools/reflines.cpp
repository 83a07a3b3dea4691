// reflines: prints each line of a file as the reference has it
// (reference::lineFeedLinesOf: what a loop that reads every line right
// without text mode gets), with the byte offset at which it starts, as
// "<offset><TAB><line>" in UTF-8: what examples/lines prints, and what a
// program of one's own on LineReader must print. The package's tests hold
// such programs to it.
//
// usage: reflines FILE
// Exits 0, or 1 when the file cannot be read or the lines cannot be written;
// 2 on bad usage.

#include "arguments.h"
#include "reference.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    Arguments arguments("reflines",
                        QStringLiteral("Prints each line of FILE as the reference has it, with the byte "
                                       "offset at which it starts: what a reading loop that gets every "
                                       "line right prints."));
    arguments.parser().addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the file to read"));
    if (const std::optional<int> status = arguments.parse(argc, argv))
        return *status;
    const QByteArrayList args = arguments.positional();
    if (args.size() != 1)
        return arguments.usageError(QStringLiteral("one FILE is needed"));
    QFile file(Arguments::fileName(args.first()));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "reflines: cannot read %s: %s\n", args.first().constData(),
                     qPrintable(file.errorString()));
        return 1;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "reflines: cannot read %s: %s\n", args.first().constData(),
                     qPrintable(file.errorString()));
        return 1;
    }
    QByteArray out;
    qint64 start = 0;
    for (const reference::Line &line : reference::lineFeedLinesOf(content)) {
        out += QByteArray::number(start) + '\t' + line.text.toUtf8() + '\n';
        start = line.end;
    }
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size())
        || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "reflines: cannot write: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
