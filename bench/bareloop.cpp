// bareloop: the bare QFile::readLine loop that LineReader's cost is held
// against. It prints what examples/lines prints, "<offset><TAB><line>" for
// each line of FILE, the line without its LF or CRLF, decoded with
// QString::fromUtf8 and written as UTF-8 with one call, and keeps nothing
// else: no change, bound or encoding is looked at.
// Usage: bareloop FILE

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QByteArray out;
    for (qint64 offset = 0; !file.atEnd();) {
        const QByteArray bytes = file.readLine();
        auto size = bytes.size();
        size -= bytes.endsWith("\r\n") ? 2 : bytes.endsWith('\n') ? 1 : 0;
        out.setNum(offset)
            .append('\t')
            .append(QString::fromUtf8(bytes.constData(), size).toUtf8())
            .append('\n');
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        offset += bytes.size();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
