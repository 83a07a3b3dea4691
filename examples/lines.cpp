// lines: prints each line of a text file with the byte offset at which it
// starts, as "<offset><TAB><line>" in UTF-8, read with LineReader.
// Usage: lines FILE   (FILE "-": standard input; its name is its bytes)
// Exit status: 0 when every line was printed; 1, with the reason on standard
// error, when the file could not be read whole or the output not written; 2
// for bad usage.

#include <linereader.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 2)
        return std::fputs("usage: lines FILE\n", stderr), 2;
    const bool standardInput = std::strcmp(argv[1], "-") == 0;
    const int fd = standardInput ? STDIN_FILENO : ::open(argv[1], O_RDONLY | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return std::fprintf(stderr, "lines: cannot open %s: %s\n", argv[1], std::strerror(errno)), 1;
    LineReader in(&file);
    QString line;
    QByteArray out;
    for (qint64 start = 0; (start = in.pos(), in.readLineInto(&line));) {
        out.setNum(start).append('\t').append(line.toUtf8()).append('\n');
        if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()))
            break;
    }
    if (in.status() == QTextStream::ReadCorruptData)
        return std::fprintf(stderr, "lines: %s: %s\n", argv[1], qPrintable(in.errorString())), 1;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return std::fprintf(stderr, "lines: cannot write: %s\n", std::strerror(errno)), 1;
    return 0;
}
