// readercost: one reading loop over FILE, timed by bench/reader-cost.sh
// against the others: QTextStream::readLineInto ("stream"), LineReader's
// without positions ("reader") and with pos() after every line
// ("reader-pos"), each into one string that the loop reuses. It prints the
// lines' count, their characters and, with positions, the sum of the
// positions, so that nothing is left out of the work.
// Usage: readercost stream|reader|reader-pos FILE

#include <linereader.h>

#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstring>

namespace {

template<typename Stream> int readAll(Stream &in, bool positions)
{
    QString line;
    qint64 lines = 0;
    qint64 characters = 0;
    qint64 sum = 0;
    while (in.readLineInto(&line)) {
        ++lines;
        characters += line.size();
        if (positions)
            sum += in.pos();
    }
    std::printf("%lld lines, %lld characters, %lld\n", static_cast<long long>(lines),
                static_cast<long long>(characters), static_cast<long long>(sum));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return std::fputs("usage: readercost stream|reader|reader-pos FILE\n", stderr), 2;
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return std::fprintf(stderr, "readercost: cannot open %s\n", argv[2]), 1;
    if (std::strcmp(argv[1], "stream") == 0) {
        QTextStream in(&file);
        return readAll(in, false);
    }
    LineReader in(&file);
    if (std::strcmp(argv[1], "reader") == 0)
        return readAll(in, false);
    if (std::strcmp(argv[1], "reader-pos") == 0)
        return readAll(in, true);
    return std::fputs("usage: readercost stream|reader|reader-pos FILE\n", stderr), 2;
}
