// readloop: one of the reading loops of readloops.h over test.s19 in the
// working directory, reporting nothing, for the benchmark to time.
// usage: readloop LOOP   (readloop with no argument lists the loops)

#include "readloops.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    const readloops::Loop *loop = argc == 2 ? readloops::find(QString::fromLocal8Bit(argv[1])) : nullptr;
    if (!loop) {
        std::fputs("usage: readloop LOOP  (reads test.s19 in the working directory); the loops:\n", stderr);
        for (const readloops::Loop &known : readloops::all())
            std::fprintf(stderr, "  %-34s %s\n", known.name, known.code);
        return 2;
    }
    const readloops::Lines got = loop->read(QStringLiteral("test.s19"), 1 << 30);
    return got.opened ? 0 : 1;
}
