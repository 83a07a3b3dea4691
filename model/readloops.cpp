/*
 * Runs several ways of reading a file line by line behind one signature, so that their lines and
 * positions can be compared. Three helpers do the reading: streamLines covers the QTextStream
 * variants through its parameters, readerLines uses LineReader, and fileReadLines uses QFile
 * alone. The table in all() binds them to names, which find looks up and recommended relies on.
 */
#include "readloops.h"

#include "qtcompat.h"

#include <linereader.h>

#include <QFile>
#include <QTextStream>

namespace readloops {

namespace {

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
        if (latin1)
            qtcompat::readLatin1(in);
        QString line;
        while (got.lines.size() < maxLines) {
            if (into)
                in.readLineInto(&line);
            else
                line = in.readLine();
            const bool atEnd = in.atEnd();
            if (atEnd && line.isNull())
                break;
            got.lines << line;
            if (atEnd)
                break;
            switch (query) {
            case Query::None:
                break;
            case Query::Pos:
                got.positions << in.pos();
                break;
            case Query::PosSeek:
                got.positions << in.pos();
                // Seeking to the position just returned drops the stream's buffer, so the next
                // line starts where pos() said; a wrong position can then spoil the lines too.
                in.seek(got.positions.last());
                break;
            case Query::DevicePos:
                // The stream fills its buffer in blocks, so the device may stand well past the
                // line just returned; a short file can be wholly consumed after its first line.
                got.positions << in.device()->pos();
                break;
            }
        }
        return got;
    }

    // The recommended loop: LineReader, the bytes split at their line feeds
    // and each line decoded alone; a line's position is where the next starts.
    Lines readerLines(const QString &path, int maxLines)
    {
        Lines got;
        LineReader in(path);
        // Taken before the first read, so a failure later on does not make the file count as
        // unopened.
        got.opened = in.status() == QTextStream::Ok;
        QString line;
        while (got.lines.size() < maxLines && in.readLineInto(&line)) {
            got.lines << line;
            got.positions << in.pos();
        }
        // The loop records a position after the last line too; dropping it leaves three lines with
        // two positions, the pairing streamLines gives for a file read to its end.
        if (!got.positions.isEmpty())
            got.positions.removeLast(); // after each line but the last
        return got;
    }

    // The loop most write first: QFile::readLine in text mode, the line
    // decoded with QString::fromUtf8, the file's own pos().
    Lines fileReadLines(const QString &path, int maxLines)
    {
        Lines got;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            got.opened = false;
            return got;
        }
        // The end is tested before each read, so an empty file gives no lines.
        while (got.lines.size() < maxLines && !file.atEnd()) {
            QString line = QString::fromUtf8(file.readLine());
            // QFile::readLine keeps the line feed, so one is cut off here; the last line of a file
            // may have none.
            if (line.endsWith(QLatin1Char('\n')))
                line.chop(1);
            got.lines << line;
            got.positions << file.pos();
        }
        if (!got.positions.isEmpty())
            got.positions.removeLast();
        return got;
    }

} // namespace

const QList<Loop> &all()
{
    // Built on the first call and kept for the rest of the run, which lets find hand out pointers
    // into it. The first flag is true for the Latin-1 loops, the second false for the loop that
    // records no position.
    static const QList<Loop> loops{
        {"stream-readline-pos", "QTextStream::readLine, then pos()", false, true,
         [](const QString &p, int n) { return streamLines(p, n, Query::Pos); }},
        {"stream-readline-pos-seek", "QTextStream::readLine, pos(), then seek(pos())", false, true,
         [](const QString &p, int n) { return streamLines(p, n, Query::PosSeek); }},
        {"stream-readlineinto-pos", "QTextStream::readLineInto, then pos() (the check's)", false, true,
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
        {"file-readline-pos", "QFile::readLine in text mode, QString::fromUtf8, QFile::pos()", false, true,
         fileReadLines},
        {"linereader", "LineReader::readLineInto, then pos() (linereader/linereader.h)", false, true,
         readerLines},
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
    // The result of find is dereferenced directly, so the table must keep an entry of this name.
    return *find(QStringLiteral("linereader"));
}

} // namespace readloops
