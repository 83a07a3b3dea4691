// lines: prints each line of a UTF-8 text file with the byte offset at which
// it starts, as "<offset><TAB><line>", the line without its LF or CRLF. The
// reading is linereader.h's, the loop to copy into your own code.
//
// Build: g++ -o lines lines.cpp $(pkg-config --cflags --libs Qt6Core)
//        (for Qt 5: -fPIC and Qt5Core)
// Usage: lines FILE   (FILE "-": standard input)
// Exit status: 0 when every line was printed; 1 when the file could not be
// read whole or the output could not be written, with the reason on
// standard error; 2 for bad usage.

#include "linereader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: lines FILE\n", stderr);
        return 2;
    }
    // Each line is written whole with one call, the offset in decimal before
    // it, from one buffer for every line.
    QByteArray out;
    bool written = true;
    const auto print = [&out, &written](qint64 offset, const QString &line) {
        char number[24];
        const auto digits = std::to_chars(number, number + sizeof number, offset);
        out.resize(0);
        out.append(number, int(digits.ptr - number)).append('\t').append(line.toUtf8()).append('\n');
        written = std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size());
        return written;
    };
    // The name as its bytes, which need not be UTF-8.
    const QString name = QFile::decodeName(argv[1]);
    const bool standardInput = std::strcmp(argv[1], "-") == 0;
    const int fd = standardInput ? STDIN_FILENO : ::open(argv[1], O_RDONLY | O_CLOEXEC);
    QFile file;
    if (fd < 0
        || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                      standardInput ? QFileDevice::DontCloseHandle : QFileDevice::AutoCloseHandle)) {
        std::fprintf(stderr, "lines: cannot open %s: %s\n", qPrintable(name), std::strerror(errno));
        return 1;
    }
    const QString error = linereader::readLines(file, name, print);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "lines: %s\n", qPrintable(error));
        return 1;
    }
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "lines: cannot write: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
