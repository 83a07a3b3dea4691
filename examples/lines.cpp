// lines: prints each line of a UTF-8 text file with the byte offset at which
// it starts, as "<offset><TAB><line>", the line without its LF or CRLF.
//
// The loop to copy when you need lines and where they are: QFile reads the
// bytes of one line and knows its own position, and QString::fromUtf8 decodes
// each line whole. QTextStream::pos() instead decodes the stream's buffer
// again byte by byte at every call, which costs time that grows with the
// square of the file's length and, after an invalid UTF-8 sequence, returns a
// position past the line's end, where the next read then starts.
//
// Build: g++ lines.cpp $(pkg-config --cflags --libs Qt6Core)   (or Qt5Core)
// Usage: lines FILE

#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdio>

// A line's bytes as text. QString::fromUtf8 takes a U+FEFF at the start of
// what it decodes for a byte-order mark and drops it; inside a file it is a
// character, so any that start the line are put back.
static QString textOf(const QByteArray &bytes)
{
    QString text;
    QByteArray rest = bytes;
    while (rest.startsWith("\xEF\xBB\xBF")) {
        text += QChar(0xFEFF);
        rest.remove(0, 3);
    }
    // With the size given, Qt 5 decodes past a NUL too.
    return text + QString::fromUtf8(rest.constData(), int(rest.size()));
}

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: lines FILE\n", stderr);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) { // no QIODevice::Text: offsets stay the file's own
        std::fprintf(stderr, "lines: cannot open %s: %s\n", argv[1], qPrintable(file.errorString()));
        return 1;
    }
    QTextStream out(stdout);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    out.setCodec("UTF-8");
#endif
    while (!file.atEnd()) {
        const qint64 offset = file.pos();
        QByteArray bytes = file.readLine();
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
            std::fprintf(stderr, "lines: cannot read %s: %s\n", argv[1], qPrintable(file.errorString()));
            return 1;
        }
        if (bytes.endsWith('\n'))
            bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
        if (offset == 0 && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3); // a byte-order mark is not part of the text
        out << offset << '\t' << textOf(bytes) << '\n';
    }
    return 0;
}
