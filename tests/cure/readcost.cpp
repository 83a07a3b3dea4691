// readcost: one plain way of reading FILE through a QTextStream, keeping
// nothing but a count, for make cure to time and to measure the memory of:
// readline (readLineInto until the end), readall (readAll() once) or
// readline-pos (readLineInto, then pos(), until the end). It prints the
// characters read and the last position, so that no reading is left out.
// Usage: readcost readline|readall|readline-pos FILE

#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const char *const mode = argv[1];
    const bool all = std::strcmp(mode, "readall") == 0;
    const bool queried = std::strcmp(mode, "readline-pos") == 0;
    if (!all && !queried && std::strcmp(mode, "readline") != 0)
        return 2;
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    QTextStream in(&file);
    qint64 characters = 0;
    qint64 pos = 0;
    if (all) {
        characters = in.readAll().size();
    } else {
        QString line;
        while (in.readLineInto(&line)) {
            characters += line.size();
            if (queried)
                pos = in.pos();
        }
    }
    std::printf("%lld %lld\n", static_cast<long long>(characters), static_cast<long long>(pos));
    return 0;
}
