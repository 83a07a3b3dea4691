// readloop: s19check's reading loop without its report, for the benchmark.
// Reads test.s19 in the working directory line by line through a QTextStream,
// as s19check does, and writes nothing. The mode says what else it does:
//   read  nothing: it only reads the lines
//   pos   queries the position after every line, as s19check does
//   seek  queries the position and seeks the stream back to it, which starts
//         the stream's buffer afresh, so that the next query re-reads little

#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {
enum class Mode { Read, Pos, Seek };
}

int main(int argc, char *argv[])
{
    Mode mode;
    if (argc == 2 && std::strcmp(argv[1], "read") == 0)
        mode = Mode::Read;
    else if (argc == 2 && std::strcmp(argv[1], "pos") == 0)
        mode = Mode::Pos;
    else if (argc == 2 && std::strcmp(argv[1], "seek") == 0)
        mode = Mode::Seek;
    else {
        std::fputs("usage: readloop read|pos|seek  (reads test.s19 in the working directory)\n", stderr);
        return 2;
    }

    QFile file(QStringLiteral("test.s19"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    QTextStream in(&file);
    for (;;) {
        const QString line = in.readLine();
        if (in.atEnd())
            break;
        if (mode == Mode::Read)
            continue;
        const qint64 pos = in.pos();
        if (pos < 0)
            return 1;
        if (mode == Mode::Seek && !in.seek(pos))
            return 1;
    }
    return 0;
}
