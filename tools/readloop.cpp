// readloop: one of the reading loops of readloops.h over test.s19 in the
// working directory, reporting nothing, for the benchmark to time.
// usage: readloop LOOP   (--help lists the loops)

#include "arguments.h"
#include "readloops.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    QString loops;
    for (const readloops::Loop &known : readloops::all())
        loops += QStringLiteral("\n  %1  %2")
                     .arg(QLatin1String(known.name), -34)
                     .arg(QLatin1String(known.code));
    Arguments arguments("readloop",
                        QStringLiteral("Reads test.s19 in the working directory with one reading loop, "
                                       "reporting nothing, for the benchmark to time. The loops:")
                            + loops);
    arguments.parser().addPositionalArgument(QStringLiteral("LOOP"), QStringLiteral("the loop, by name"));
    if (const std::optional<int> status = arguments.parse(argc, argv))
        return *status;
    const QByteArrayList args = arguments.positional();
    const readloops::Loop *loop
        = args.size() == 1 ? readloops::find(QString::fromLatin1(args.first())) : nullptr;
    if (!loop)
        return arguments.usageError(
            args.size() == 1 ? QStringLiteral("no loop '%1'").arg(QString::fromLatin1(args.first()))
                             : QStringLiteral("one LOOP is needed"));
    const readloops::Lines got = loop->read(QStringLiteral("test.s19"), 1 << 30);
    return got.opened ? 0 : 1;
}
