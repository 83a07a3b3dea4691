/*
 * Keeps a table of ways to read a file line by line, each with a name, a description, two flags
 * and a function that takes a path and a line limit. The functions give back the lines read, the
 * positions reported between them, and whether the file opened. The stream entries share one loop,
 * steered by a query kind and three switches, while the last entry reads through QFile alone.
 * Lookups return references or pointers into that one table rather than copies.
 */
#include "readloops.h"

#include <QFile>
#include <QTextStream>

namespace readloops {

namespace {

    // DevicePos asks the file under the stream, which can be well ahead of the line in hand
    // because the stream reads in chunks.
    enum class Query { None, Pos, PosSeek, DevicePos };

    // QTextStream::readLine until atEnd, as s19check reads.
    Lines streamLines(const QString &path, int maxLines, Query query, bool text = true, bool latin1 = false,
                      bool into = false)
    {
        Lines got;
        QFile file(path);
        if (!file.open(text ? QIODevice::ReadOnly | QIODevice::Text : QIODevice::ReadOnly)) {
            got.opened = false;
            return got;
        }
        QTextStream in(&file);
        if (latin1) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            in.setEncoding(QStringConverter::Latin1);
#else
            in.setCodec("ISO-8859-1");
#endif
        }
        QString line;
        while (got.lines.size() < maxLines) {
            if (into)
                in.readLineInto(&line);
            else
                line = in.readLine();
            // Asked before the position query, so that the answer belongs to the read alone. A
            // null line at the end means that nothing was read, as in an empty file; an empty line
            // is not null and is kept.
            const bool atEnd = in.atEnd();
            if (atEnd && line.isNull())
                break;
            got.lines << line;
            if (atEnd)
                break;
            // The last line has already left the loop, so with a query a file of three lines gives
            // three lines and two positions; stopped by a maxLines of 2, it gives two of each.
            switch (query) {
            case Query::None:
                break;
            case Query::Pos:
                got.positions << in.pos();
                break;
            case Query::PosSeek:
                got.positions << in.pos();
                // Seeking drops what the stream has buffered, so the next line is read afresh from
                // the device.
                in.seek(got.positions.last());
                break;
            case Query::DevicePos:
                got.positions << in.device()->pos();
                break;
            }
        }
        return got;
    }

    // QFile::readLine, the line ends taken off, QString::fromUtf8 on each
    // line, QFile::pos: examples/lines.cpp.
    Lines fileLines(const QString &path, int maxLines)
    {
        Lines got;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            got.opened = false;
            return got;
        }
        while (!file.atEnd() && got.lines.size() < maxLines) {
            QByteArray bytes = file.readLine();
            // Takes two bytes off "S9\r\n" and one off "S9\n"; a last line without a line feed
            // stays whole.
            if (bytes.endsWith('\n'))
                bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
            // Only the file's first mark is dropped: a first line that starts with two keeps one
            // U+FEFF.
            if (got.lines.isEmpty() && bytes.startsWith("\xEF\xBB\xBF"))
                bytes.remove(0, 3);
            // As examples/lines.cpp, which stands alone to be copied, decodes
            // a line: fromUtf8 would drop the U+FEFFs that start it.
            QString text;
            while (bytes.startsWith("\xEF\xBB\xBF")) {
                text += QChar(0xFEFF);
                bytes.remove(0, 3);
            }
            got.lines << text + QString::fromUtf8(bytes.constData(), int(bytes.size()));
            if (!file.atEnd())
                got.positions << file.pos();
        }
        return got;
    }

} // namespace

const QList<Loop> &all()
{
    // Built on the first call and not changed after, so pointers into it stay good for later
    // callers.
    static const QList<Loop> loops{
        {"stream-readline-pos", "QTextStream::readLine, then pos() (the check's)", false, true,
         [](const QString &p, int n) { return streamLines(p, n, Query::Pos); }},
        {"stream-readline-pos-seek", "QTextStream::readLine, pos(), then seek(pos())", false, true,
         [](const QString &p, int n) { return streamLines(p, n, Query::PosSeek); }},
        {"stream-readlineinto-pos", "QTextStream::readLineInto, then pos()", false, true,
         [](const QString &p, int n) { return streamLines(p, n, Query::Pos, true, false, true); }},
        {"stream-notext-readline-pos", "the file opened without QIODevice::Text, readLine, pos()", false,
         true, [](const QString &p, int n) { return streamLines(p, n, Query::Pos, false); }},
        {"stream-latin1-readline-pos", "the stream set to Latin-1, readLine, pos()", true, true,
         [](const QString &p, int n) { return streamLines(p, n, Query::Pos, true, true); }},
        {"stream-latin1-readline-pos-seek", "the stream set to Latin-1, readLine, pos(), seek(pos())", true,
         true, [](const QString &p, int n) { return streamLines(p, n, Query::PosSeek, true, true); }},
        {"stream-readline-devicepos", "QTextStream::readLine, then device()->pos()", false, true,
         [](const QString &p, int n) { return streamLines(p, n, Query::DevicePos); }},
        {"stream-readline", "QTextStream::readLine alone, no position", false, false,
         [](const QString &p, int n) { return streamLines(p, n, Query::None); }},
        {"file-readline-fromutf8-pos",
         "QFile::readLine, QString::fromUtf8, QFile::pos() (examples/lines.cpp)", false, true, fileLines},
    };
    return loops;
}

const Loop *find(const QString &name)
{
    for (const Loop &loop : all()) {
        if (name == QLatin1String(loop.name))
            return &loop;
    }
    return nullptr;
}

const Loop &recommended()
{
    // The result is dereferenced untested, so the table must keep an entry of exactly this name.
    return *find(QStringLiteral("file-readline-fromutf8-pos"));
}

} // namespace readloops
