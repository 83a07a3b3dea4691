// A program of a Qt developer's own on LineReader, built from the installed
// package alone: prints each line of the file named, or of standard input
// for "-", as "<offset><TAB><line>" in UTF-8, the offset where the line
// starts. Exit status 1, with the reason, when the reading failed; 2 when
// the file could not be opened.

#include <linereader.h>

#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QFile file;
    const bool standardInput = argc == 2 && std::strcmp(argv[1], "-") == 0;
    if (argc == 2 && !standardInput)
        file.setFileName(QFile::decodeName(argv[1]));
    if (argc != 2
        || !(standardInput ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly))) {
        std::fprintf(stderr, "usage: reader FILE (a file that opens, or - for standard input)\n");
        return 2;
    }
    LineReader in(&file);
    QTextStream out(stdout);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    out.setCodec("UTF-8");
#endif
    QString line;
    for (qint64 start = in.pos(); in.readLineInto(&line); start = in.pos())
        out << start << '\t' << line << '\n';
    out.flush();
    if (in.status() == QTextStream::ReadCorruptData) {
        std::fprintf(stderr, "reader: %s\n", qPrintable(in.errorString()));
        return 1;
    }
    return 0;
}
