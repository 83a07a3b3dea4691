// readcost: one plain way of reading FILE through a QTextStream, keeping
// nothing but a count, for make cure to time and to measure the memory of:
// readline (readLineInto until the end), readall (readAll() once) or
// readline-pos (readLineInto, then pos(), until the end), TIMES times over
// (default once), each time with a new stream on the file opened anew. It
// prints the characters read and the last position, so that no reading is
// left out.
// Usage: readcost readline|readall|readline-pos FILE [TIMES]

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc != 3 && argc != 4)
        return 2;
    const char *const mode = argv[1];
    const bool all = std::strcmp(mode, "readall") == 0;
    const bool queried = std::strcmp(mode, "readline-pos") == 0;
    if (!all && !queried && std::strcmp(mode, "readline") != 0)
        return 2;
    bool number = true;
    const int times = argc == 4 ? QByteArray(argv[3]).toInt(&number) : 1;
    if (!number || times < 1)
        return 2;
    qint64 characters = 0;
    qint64 pos = 0;
    for (int time = 0; time < times; ++time) {
        QFile file(QFile::decodeName(argv[2]));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return 1;
        QTextStream in(&file);
        if (all) {
            characters += in.readAll().size();
        } else {
            QString line;
            while (in.readLineInto(&line)) {
                characters += line.size();
                if (queried)
                    pos = in.pos();
            }
        }
    }
    std::printf("%lld %lld\n", static_cast<long long>(characters), static_cast<long long>(pos));
    return 0;
}
