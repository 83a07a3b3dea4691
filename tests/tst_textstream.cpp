// Tests of QTextStream's reading interface on the library that runs: short
// scripts of reads, position queries, seeks and writes, on a buffer, a file
// (binary and text mode), a sequential device that gives a few bytes a read,
// a device that reads short, and a file that grows while it is read, each
// held to the trace that a sound stream gives. A row that the library as
// shipped gets wrong is a known library fault: an expected failure there,
// and a pass under the patched library (S19CHECK_QT=patched).

#include "catalogue.h"

#include <QtTest>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

namespace {

// A random-access device of `size` bytes of lines of seven x, made as they
// are read.
class LinesDevice : public QIODevice
{
public:
    explicit LinesDevice(qint64 size)
        : bytes(size)
    { }
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin(max, bytes - pos());
        for (qint64 i = 0; i < n; ++i)
            out[i] = (pos() + i) % 8 == 7 ? '\n' : 'x';
        return qMax<qint64>(n, 0);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 bytes;
};

// A device that gives at most `chunk` bytes a read of what was put into it.
// Sequential, it returns 0 while nothing more has come and -1 once it was
// told that nothing more comes; otherwise it is a random-access device that
// reads short.
class PieceDevice : public QIODevice
{
public:
    PieceDevice(QByteArray data, qint64 chunk, bool sequential)
        : data(std::move(data))
        , chunk(chunk)
        , sequential(sequential)
    { }
    bool isSequential() const override { return sequential; }
    qint64 size() const override { return sequential ? bytesAvailable() : data.size(); }
    bool atEnd() const override
    {
        return sequential ? ended && QIODevice::bytesAvailable() == 0 && offset == data.size()
                          : QIODevice::atEnd();
    }
    qint64 bytesAvailable() const override
    {
        return QIODevice::bytesAvailable() + (sequential ? data.size() - offset : 0);
    }
    void append(const QByteArray &bytes) { data += bytes; }
    void end() { ended = true; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 from = sequential ? offset : pos();
        const qint64 n = qMin(qMin(max, chunk), qint64(data.size()) - from);
        if (n <= 0)
            return sequential && ended ? -1 : 0;
        memcpy(out, data.constData() + from, n);
        if (sequential)
            offset += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data;
    qint64 chunk;
    bool sequential;
    qint64 offset = 0;
    bool ended = false;
};

// What a trace shows of a string: printable ASCII as it is, anything else
// as \uXXXX; a long one by its length and ends.
QString shown(const QString &text)
{
    if (text.size() > 40)
        return QStringLiteral("#%1:%2..%3").arg(text.size()).arg(shown(text.left(8)), shown(text.right(8)));
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'\\' && c != u'"')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
    }
    return out + QLatin1Char('"');
}

std::optional<QStringConverter::Encoding> encodingNamed(const QString &name)
{
    return QStringConverter::encodingForName(name.toLatin1().constData());
}

// One script on one device: the trace of what each step gave.
//   l       readLine()              lN, lpN  N times readLine() (and pos()): the last line (and position)
//   rN      read(N)                 a        readAll()
//   i       >> an int               q        >> a QChar, as a number
//   w       skipWhiteSpace()        p        pos(), kept as the mark
//   sN      seek(N)                 sm       seek(the mark)
//   e       atEnd()                 d        device()->pos()
//   cNAME   setEncoding(NAME)       D        setDevice() on the same device, at 0
//   xHEX    the bytes appended by another writer (file, buffer) or come (sequential)
//   end     the sequential device says that nothing more comes
//   WTEXT   TEXT written and flushed   f     the file's bytes as a reader sees them now
//                                              (on a string: the string)
class Script
{
public:
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;
    Script(const QString &kind, const QByteArray &content, QTemporaryDir &dir)
    {
        QString name = kind;
        qint64 at = 0;
        if (const qsizetype sign = kind.indexOf(u'@'); sign >= 0) {
            name = kind.left(sign);
            at = kind.mid(sign + 1).toLongLong();
        }
        if (name == u"buffer") {
            bytes = content;
            auto buffer = std::make_unique<QBuffer>(&bytes);
            buffer->open(QIODevice::ReadWrite);
            device = std::move(buffer);
        } else if (name == u"file" || name == u"text" || name == u"textread" || name == u"fileread") {
            path = dir.filePath(QStringLiteral("stream"));
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size()
                || !out.flush())
                return;
            out.close();
            auto file = std::make_unique<QFile>(path);
            if (name == u"fileread")
                file->open(QIODevice::ReadOnly);
            else
                file->open(name == u"textread" ? QIODevice::ReadOnly | QIODevice::Text
                                               : QIODevice::ReadWrite
                                   | (name == u"text" ? QIODevice::Text : QIODevice::NotOpen));
            device = std::move(file);
        } else if (name == u"string") {
            text = QString::fromUtf8(content);
            stream = std::make_unique<QTextStream>(&text);
            return;
        } else if (name.startsWith(u"seq") || name.startsWith(u"short")) {
            const bool sequential = name.startsWith(u"seq");
            const qint64 chunk = name.mid(sequential ? 3 : 5).toLongLong();
            pieces = new PieceDevice(content, chunk, sequential);
            pieces->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            device.reset(pieces);
        }
        if (device && at)
            device->seek(at);
        if (device)
            stream = std::make_unique<QTextStream>(device.get());
    }

    QString run(const QString &script)
    {
        if (!stream)
            return QStringLiteral("no device");
        QStringList trace;
        qint64 mark = 0;
        for (const QString &step : script.split(u' ', Qt::SkipEmptyParts)) {
            const QString arg = step.mid(1);
            if (step.startsWith(u"lp") || (step.startsWith(u'l') && step.size() > 1)) {
                const bool query = step.startsWith(u"lp");
                const int times = step.mid(query ? 2 : 1).toInt();
                QString line;
                qint64 at = 0;
                for (int i = 0; i < times; ++i) {
                    line = stream->readLine();
                    if (query)
                        at = stream->pos();
                }
                trace << shown(line);
                if (query)
                    trace << QString::number(at);
            } else if (step == u"l") {
                trace << shown(stream->readLine());
            } else if (step.startsWith(u'r')) {
                trace << shown(stream->read(arg.toLongLong()));
            } else if (step == u"i") {
                int number = 0;
                *stream >> number;
                trace << QString::number(number);
            } else if (step == u"q") {
                QChar c;
                *stream >> c;
                trace << QString::number(c.unicode());
            } else if (step == u"a") {
                trace << shown(stream->readAll());
            } else if (step == u"w") {
                stream->skipWhiteSpace();
            } else if (step == u"p") {
                mark = stream->pos();
                trace << QString::number(mark);
            } else if (step == u"sm") {
                trace << QString::number(stream->seek(mark));
            } else if (step == u"end") {
                pieces->end();
            } else if (step.startsWith(u's')) {
                trace << QString::number(stream->seek(arg.toLongLong()));
            } else if (step == u"e") {
                trace << QString::number(stream->atEnd());
            } else if (step == u"d") {
                trace << QString::number(device->pos());
            } else if (step.startsWith(u'c')) {
                stream->setEncoding(*encodingNamed(arg));
            } else if (step == u"D") {
                device->seek(0);
                stream->setDevice(device.get());
            } else if (step.startsWith(u'x')) {
                append(QByteArray::fromHex(arg.toLatin1()));
            } else if (step.startsWith(u'W')) {
                *stream << arg;
                stream->flush();
            } else if (step == u"f" && !device) {
                trace << shown(text);
            } else if (step == u"f") {
                QFile file(path);
                trace << (file.open(QIODevice::ReadOnly) ? shown(QString::fromLatin1(file.readAll()))
                                                         : QStringLiteral("unreadable"));
            } else {
                trace << QStringLiteral("bad step ") + step;
            }
        }
        return trace.join(u' ');
    }

private:
    void append(const QByteArray &more)
    {
        if (pieces) {
            pieces->append(more);
        } else if (!path.isEmpty()) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.write(more);
        } else {
            bytes += more;
        }
    }

    QByteArray bytes;
    QString text;
    QString path;
    PieceDevice *pieces = nullptr;
    std::unique_ptr<QIODevice> device;
    std::unique_ptr<QTextStream> stream;
};

// Lines of 16 bytes, LF-ended, `count` of them.
QByteArray lines16(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray::number(i).rightJustified(15, '0') + '\n';
    return out;
}

} // namespace

class tst_TextStream : public QObject
{
    Q_OBJECT

private slots:
    void script_data();
    void script();
    void decoder_data();
    void decoder();
    void utf8Space();
    void positionsReadTheRest_data();
    void positionsReadTheRest();
    void pastTwoGiB();
};

void tst_TextStream::script_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    // Why the library as shipped gets it wrong, where it does.
    QTest::addColumn<QString>("fault");

    const QByteArray three = "line1\nline2\nline3\n";
    // seek() back throws the buffer away, and with it what the position was
    // counted from.
    QTest::newRow("seek back to a position") << "buffer" << three << "l p l sm l p"
                                             << "\"line1\" 6 \"line2\" 1 \"line2\" 12"
                                             << "";
    QTest::newRow("seek to 0") << "buffer" << QByteArray("abcdef\n") << "r2 p s0 r1 p"
                               << "\"ab\" 2 1 \"a\" 1"
                               << "";
    QTest::newRow("seek to 0 after 16 KiB") << "buffer" << QByteArray(40000, 'x') << "r20000 s0 r1 p"
                                            << "#20000:\"xxxxxxxx\"..\"xxxxxxxx\" 1 \"x\" 1"
                                            << "the characters consumed before the seek still count";
    QTest::newRow("seek in a text file") << "text" << QByteArray("ab\r\ncd\r\nef\r\n") << "l p l sm l p"
                                         << "\"ab\" 4 \"cd\" 1 \"cd\" 8"
                                         << "";
    QTest::newRow("setEncoding in mid-stream") << "buffer" << three << "l cISO-8859-1 l p"
                                               << "\"line1\" \"line2\" 12"
                                               << "";
    QTest::newRow("setDevice again") << "buffer" << QByteArray("abc\ndef\n") << "l p D l p"
                                     << "\"abc\" 4 \"abc\" 4"
                                     << "";
    QTest::newRow("a device not at 0") << "buffer@3" << QByteArray("0123456789\nabc\n") << "l p l"
                                       << "\"3456789\" 11 \"abc\""
                                       << "the position is counted from 0";

    // A sequential device has no position: the library says 0.
    QTest::newRow("sequential pos") << "seq3" << QByteArray("ab\xC3\xA9\n") << "r2 p l p"
                                    << "\"ab\" 0 \"\\u00e9\" 0"
                                    << "";
    QTest::newRow("sequential pos, CRs") << "seq3" << QByteArray("ab\r\ncd\n") << "r2 p l l p"
                                         << "\"ab\" 0 \"\" \"cd\" 0"
                                         << "";

    // Data that comes in parts: a read that gives nothing is not the end.
    QTest::newRow("parts, UTF-8") << "seq3" << QByteArray("ab\xC3") << "a xa963640a a xe2 a x82ac0a a"
                                  << "\"ab\" \"\\u00e9cd\\u000a\" \"\" \"\\u20ac\\u000a\""
                                  << "";
    QTest::newRow("parts, UTF-16") << "seq3" << QByteArray("a\0b", 3) << "cUTF-16LE a x0063000a00 a"
                                   << "\"a\" \"bc\\u000a\""
                                   << "";
    QTest::newRow("parts, then the end") << "seq3" << QByteArray("ab\xC3") << "a end l e"
                                         << "\"ab\" \"\\ufffd\" 1"
                                         << "the bytes held at the end are dropped";
    QTest::newRow("file still written") << "file" << QByteArray("a\n\xE2\x82") << "a xac0a a"
                                        << "\"a\\u000a\" \"\\u20ac\\u000a\""
                                        << "";
    QTest::newRow("file still written, lines") << "file" << QByteArray("a\n\xE2\x82") << "l xac0a l e"
                                               << "\"a\" \"\\u20ac\" 1"
                                               << "";
    QTest::newRow("cut short at the end") << "file" << QByteArray("a\n\xE2\x82") << "l e l e"
                                          << "\"a\" 0 \"\\ufffd\\ufffd\" 1"
                                          << "the bytes held at the end are dropped";

    // A device that reads short, after a line longer than the bytes kept.
    QTest::newRow("short reads") << "short100" << QByteArray(70000, 'x') + "\ntail\n"
                                 << "l p l p"
                                 << "#70000:\"xxxxxxxx\"..\"xxxxxxxx\" 70001 \"tail\" 70006"
                                 << "";

    // Where the device is after a query, and where a write after it lands.
    QTest::newRow("device after pos") << "file" << QByteArray("abc\ndef\n") << "l p d"
                                      << "\"abc\" 4 4"
                                      << "";
    QTest::newRow("write after pos") << "file" << QByteArray("abc\ndef\n") << "l p WX f"
                                     << "\"abc\" 4 \"abc\\u000aXef\\u000a\""
                                     << "";
    // After a write, a query finds the position in what was read, and the
    // stream reads on from there, what was written among it.
    QTest::newRow("write after pos, then pos") << "file" << QByteArray("abc\ndef\n") << "l p WX p l"
                                               << "\"abc\" 4 4 \"Xef\""
                                               << "";
    QTest::newRow("write after pos and a read") << "file" << QByteArray("abc\ndef\nghi\n") << "l p l WX f"
                                                << "\"abc\" 4 \"def\" \"abc\\u000adef\\u000aghi\\u000aX\""
                                                << "";
    QTest::newRow("write after a read, then pos") << "file" << QByteArray("abcdef") << "r3 WX p a f"
                                                  << "\"abc\" 3 \"defX\" \"abcdefX\""
                                                  << "";

    // The stream is at its end when all that is left is what text mode
    // drops: a lone CR that falls alone into the last read (of a file that is
    // only read: on one that is written too, atEnd() reads nothing, as the
    // device must stay where a write lands).
    const QByteArray loneCr = lines16(1024) + '\r';
    QTest::newRow("lone CR at the end") << "textread" << loneCr << "l1024 e"
                                        << "\"000000000001023\" 1"
                                        << "the CR is taken for more to read";
    QTest::newRow("lone CR at the end, queried") << "textread" << loneCr << "lp1024 e"
                                                 << "\"000000000001023\" 16384 1"
                                                 << "the position lies past the CR that text mode dropped";

    // A character split by a read's edge, asked for with nothing consumed.
    const QByteArray split = QByteArray(16382, 'x') + "\n\xE2\x82\xAC\ny\n";
    QTest::newRow("pos after a refill") << "file" << split << "l w p r2 p"
                                        << "#16382:\"xxxxxxxx\"..\"xxxxxxxx\" 16383 \"\\u20ac\\u000a\" 16387"
                                        << "the bytes held from the last read are not counted";
    // A character of two bytes, the last consumed: the position is past both.
    QTest::newRow("after a character of two bytes") << "buffer" << QByteArray("\xC3\xA9x\n") << "r1 p r9"
                                                    << "\"\\u00e9\" 2 \"x\\u000a\""
                                                    << "";
    // Each byte of an invalid sequence is a character of its own.
    QTest::newRow("inside an invalid sequence") << "buffer" << QByteArray("\xE2\x82\n") << "r1 p r9"
                                                << "\"\\ufffd\" 1 \"\\ufffd\\u000a\""
                                                << "the position is counted from where one byte completes";
    // The character after a number, read and put back, where it was the
    // buffer's last.
    QTest::newRow("put back the last") << "buffer" << QByteArray("12x") << "i p r9"
                                       << "12 2 \"x\""
                                       << "the character put back is counted twice";
    // A U+FEFF after the mark, with nothing consumed: the position is the
    // mark's, from which a fresh stream drops only the mark.
    QTest::newRow("before a second U+FEFF")
        << "short7" << QByteArray("\0\0\xFE\xFF\0\0\xFE\xFF\0\0\0a", 12) << "cUTF-32BE w p sm r9"
        << "0 1 \"\\ufeffa\""
        << "";
    // The byte of a code unit that the last read cut, held when the
    // encoding changes, is decoded in the new one.
    QTest::newRow("setEncoding with a byte held")
        << "short3"
        << "\xFF\xFE" + QByteArray("x\0", 2).repeated(70001)
            + QByteArray("\n\0\0\xD8"
                         "a\0",
                         6)
        << "l cUTF-8 r9"
        << "#70001:\"xxxxxxxx\"..\"xxxxxxxx\" \"\\u0000\\ufffda\\u0000\""
        << "the byte held is dropped";
    QTest::newRow("setEncoding on an empty buffer")
        << "file" << QByteArray("a\0\n\0", 4) << "cUTF-16LE l cISO-8859-1 x78797a r1 p"
        << "\"a\" \"x\" 5"
        << "the position is counted in the old encoding";
    QTest::newRow("setEncoding with a byte held at the end")
        << "file" << QByteArray("3\0.\0\0", 5) << "cUTF-16LE r9 cUTF-8 r9 e"
        << "\"3.\" \"\\u0000\" 1"
        << "the byte held is dropped";
    // A write before the first read: the count starts where reading does.
    QTest::newRow("write before reading") << "file" << QByteArray("abc\n") << "WX r1 p"
                                          << "\"b\" 2"
                                          << "the position is counted from 0";
    // A CR that text mode drops at a read's end, with all before it consumed.
    QTest::newRow("CR at a read's end") << "textread" << QByteArray(16383, 'x') + "\r\ny\n"
                                        << "r16383 p l"
                                        << "#16383:\"xxxxxxxx\"..\"xxxxxxxx\" 16383 \"\""
                                        << "the position lies past the CR that text mode dropped";
    // A byte that ends an invalid sequence and completes a character.
    QTest::newRow("after an invalid sequence")
        << "buffer" << QByteArray("\xE2\x82\xE2\x82\xAC\n") << "r2 p r9 p"
        << "\"\\ufffd\\ufffd\" 2 \"\\u20ac\\u000a\" 6"
        << "the position is counted from where one byte completes";

    // The character after a leading 0 of >> int is put back as it came, on a
    // device and on the caller's string alike.
    const QString lowered = QStringLiteral("the character after a 0 is put back lowercased");
    QTest::newRow("after a 0") << "buffer" << QByteArray("0S705\n") << "i r9"
                               << "0 \"S705\\u000a\"" << lowered;
    QTest::newRow("after a 0, on a string") << "string" << QByteArray("0S") << "i f"
                                            << "0 \"0S\"" << lowered;
    QTest::newRow("a binary prefix without digits") << "buffer" << QByteArray("0B2") << "i r9"
                                                    << "0 \"0B2\"" << lowered;
    QTest::newRow("a hexadecimal prefix") << "buffer" << QByteArray("0XaG") << "i r9"
                                          << "10 \"G\""
                                          << "";

    // A number's two characters put back, each of which was a read's last:
    // each is counted from where it was counted when it was consumed.
    QTest::newRow("put back two, each a read's last") << "short4"
                                                      << QByteArray("1\0\0\0"
                                                                    "0\0\0\0"
                                                                    "-\0\0\0"
                                                                    "5\0\0\0",
                                                                    16)
                                                      << "cUTF-32LE r1 i p r9"
                                                      << "\"1\" 0 8 \"-5\""
                                                      << "the character put back is counted twice";
    // A file still being written: bytes held at its end are given up as
    // replacement characters only where a read needs them, and pos()
    // counts what is appended after them as the stream decodes it.
    QTest::newRow("a space before held bytes") << "file" << QByteArray("  \xE2\x80") << "q xa80a a"
                                               << "32 \"\\u0020\\u2028\\u000a\""
                                               << "";
    QTest::newRow("pos() past bytes given up")
        << "file" << QByteArray("a\0b", 3) << "cUTF-16LE r1 i x0078000a00 r2 p"
        << "\"a\" 0 \"\\ufffd\\u7800\" 5"
        << "the bytes held at the end are dropped";
    // A mark that the first read finds after a first read that found
    // nothing: pos() counts in the encoding it picks.
    // Bytes held in the old encoding that the new one makes a character of
    // and a unit cut short: the character comes, the rest waits for more.
    QTest::newRow("setEncoding, bytes held at a file's end")
        << "file" << QByteArray("a\0\0\0x\0\0", 7) << "cUTF-32LE r9 cUTF-16LE r9 x01 r9"
        << "\"a\" \"x\" \"\\u0100\""
        << "the byte held is dropped";
    QTest::newRow("setEncoding, a space held at a file's end")
        << "file" << QByteArray("a\0\n", 3) << "cUTF-16LE r1 cUTF-8 w r9 e"
        << "\"a\" \"\" 1"
        << "";
    QTest::newRow("a mark after an empty read") << "file" << QByteArray() << "cUTF-16BE i xefbbbf610a62 r1 p"
                                                << "0 \"a\" 4"
                                                << "";
    // The end of a sequential device with bytes held: they are still to
    // come, as replacement characters.
    QTest::newRow("sequential end, bytes held") << "seq5" << QByteArray("a\xE2\x82") << "r1 end e l e"
                                                << "\"a\" 0 \"\\ufffd\\ufffd\" 1"
                                                << "the bytes held at the end are dropped";
    // A file that holds only a byte-order mark holds no text; atEnd() makes
    // no first read where it could find a mark, so that a setEncoding()
    // after it still gives way to the mark.
    QTest::newRow("only a mark") << "fileread" << QByteArray("\xEF\xBB\xBF") << "e p"
                                 << "1 0"
                                 << "a mark is taken for text";
    QTest::newRow("only a mark, after a seek") << "fileread" << QByteArray("\xEF\xBB\xBF") << "w p s0 e"
                                               << "3 1 1"
                                               << "a mark is taken for text";
    // What the first read would see of a device that reads short: a mark
    // of UTF-16, then a null.
    QTest::newRow("a first read too short for a mark of four")
        << "short3" << QByteArray("\xFF\xFE\0\0", 4) << "e r9"
        << "0 \"\\u0000\""
        << "";
    QTest::newRow("a mark after atEnd()") << "fileread"
                                          << QByteArray("\xFF\xFE"
                                                        "a\0",
                                                        4)
                                          << "e cUTF-16BE r9"
                                          << "0 \"a\""
                                          << "";
}

void tst_TextStream::script()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Script script(kind, content, dir);
    const QString got = script.run(steps);
    if (!fault.isEmpty() && catalogue::runningLibrary() == catalogue::Library::Shipped)
        QEXPECT_FAIL("", qPrintable(fault), Continue);
    QCOMPARE(got, expected);
}

void tst_TextStream::decoder_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("flags");

    // Before 6.11 the unit makes a surrogate pair; from 6.11 on it is a
    // replacement character, but not an error.
    QTest::newRow("UTF-32 past U+10FFFF")
        << "UTF-32LE" << QByteArray("\0\0\x11\0", 4) << "\"\\ufffd\"" << true
        << (QLibraryInfo::version() < QVersionNumber(6, 11)
                ? "a code unit past U+10FFFF makes a surrogate pair"
                : "a code unit past U+10FFFF is no error")
        << 0;
    QTest::newRow("UTF-32 valid") << "UTF-32LE" << QByteArray("A\0\0\0", 4) << "\"A\"" << false << "" << 0;
    // Without state, a code unit cut short by the end is invalid: a
    // replacement character (a null with ConvertInvalidToNull), and an error.
    const int stateless = int(QStringConverter::Flag::Stateless);
    QTest::newRow("UTF-32 cut short, without state")
        << "UTF-32LE" << QByteArray("A\0\0\0B\0", 6) << "\"A\\ufffd\"" << true
        << "a code unit cut short is no error" << stateless;
    QTest::newRow("UTF-32 cut short, to null")
        << "UTF-32BE" << QByteArray("\0\0\0A\0", 5) << "\"A\\u0000\"" << true
        << "a code unit cut short is a replacement character, and no error"
        << (stateless | int(QStringConverter::Flag::ConvertInvalidToNull));
}

void tst_TextStream::decoder()
{
    QFETCH(QString, encoding);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(bool, error);
    QFETCH(QString, fault);
    QFETCH(int, flags);
    QStringDecoder toUtf16(*encodingNamed(encoding), QStringConverter::Flags(flags));
    const QString got = toUtf16(bytes);
    if (!fault.isEmpty() && catalogue::runningLibrary() == catalogue::Library::Shipped)
        QEXPECT_FAIL("", qPrintable(fault), Continue);
    QCOMPARE(shown(got) + QLatin1Char(' ') + QString::number(toUtf16.hasError()),
             expected + QLatin1Char(' ') + QString::number(error));
}

// The output that the UTF-8 decoder asks callers to make room for, whatever
// it holds of the last input, stays what the library has always asked.
void tst_TextStream::utf8Space()
{
    QStringDecoder toUtf16(QStringConverter::Utf8);
    for (const qsizetype n : {0, 1, 3, 16384})
        QCOMPARE(toUtf16.requiredSpace(n), n + 1);
}

void tst_TextStream::positionsReadTheRest_data()
{
    QTest::addColumn<bool>("textMode");
    QTest::newRow("binary") << false;
    QTest::newRow("text") << true;
}

// Files of pieces that meet the read edges (line ends, CRs, sequences cut
// short or invalid, byte-order marks, pairs, runs that end near 16 KiB),
// read with readLine(), read(n), skipWhiteSpace() and pos() in a random
// order: every read gives what the bytes say, decoded at once, and every
// position, sought by a stream of its own, reads the rest of them.
void tst_TextStream::positionsReadTheRest()
{
    QFETCH(bool, textMode);
    const QByteArrayList pieces = {"a",
                                   "b",
                                   "\n",
                                   "\r",
                                   "\r\n",
                                   "\xE2",
                                   "\x82",
                                   "\xAC",
                                   "\xE2\x82\xAC",
                                   "\xC3",
                                   "\xA9",
                                   "\xEF\xBB\xBF",
                                   "\xF0\x9F\x98\x80",
                                   "\xFF",
                                   " "};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stream"));
    const QIODevice::OpenMode mode = QIODevice::ReadOnly | (textMode ? QIODevice::Text : QIODevice::NotOpen);
    QString wrong;
    for (quint32 seed = 1; seed <= 200 && wrong.isEmpty(); ++seed) {
        QRandomGenerator random(seed);
        QByteArray content;
        for (int i = int(random.bounded(40)); i > 0; --i) {
            if (random.bounded(8) == 0)
                content += QByteArray(16384 - 3 + random.bounded(6) - content.size() % 16384, 'x');
            else
                content += pieces.at(random.bounded(int(pieces.size())));
        }
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(content) == content.size());
        out.close();
        QString text = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless)(content);
        if (textMode)
            text.remove(u'\r');
        QFile file(path);
        QVERIFY(file.open(mode));
        QTextStream stream(&file);
        qsizetype at = 0; // the characters consumed
        const auto fail = [&](const QString &what) {
            wrong = QStringLiteral("seed %1, at character %2: %3").arg(seed).arg(at).arg(what);
        };
        for (int step = 0; step < 30 && wrong.isEmpty(); ++step) {
            switch (random.bounded(4)) {
            case 0: {
                const int n = 1 + random.bounded(20000);
                const QString got = stream.read(n);
                // The replacements of bytes cut short at the end come when
                // nothing else is left.
                const QString rest = text.mid(at + got.size());
                if (got != text.mid(at, n)
                    && !(text.mid(at).startsWith(got) && rest.size() <= 3
                         && rest.count(QChar::ReplacementCharacter) == rest.size()))
                    fail(QStringLiteral("read(%1) gives %2 characters").arg(n).arg(got.size()));
                at += got.size();
                break;
            }
            case 1: {
                const qsizetype lineFeed = text.indexOf(u'\n', at);
                QString expected = text.mid(at, lineFeed < 0 ? -1 : lineFeed - at);
                if (expected.endsWith(u'\r'))
                    expected.chop(1);
                if (stream.readLine() != expected)
                    fail(QStringLiteral("readLine() is not the line"));
                at = lineFeed < 0 ? text.size() : lineFeed + 1;
                break;
            }
            case 2:
                stream.skipWhiteSpace();
                while (at < text.size() && text.at(at).isSpace())
                    ++at;
                break;
            default: {
                const qint64 position = stream.pos();
                // A fresh stream drops a U+FEFF that it starts at, and
                // cannot start inside a pair.
                if (at < text.size() && (text.at(at) == QChar::ByteOrderMark || text.at(at).isLowSurrogate()))
                    break;
                QFile again(path);
                QVERIFY(again.open(mode));
                QTextStream rest(&again);
                QString got;
                if (rest.seek(position))
                    for (int i = 0; i < 3; ++i)
                        got += rest.readAll();
                if (position < 0 || got != text.mid(at))
                    fail(QStringLiteral("pos() %1 does not read the rest").arg(position));
            }
            }
        }
    }
    if (catalogue::runningLibrary() == catalogue::Library::Shipped)
        QEXPECT_FAIL("", "the library's positions and lines are off at invalid sequences and read edges",
                     Continue);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// More than 2 GiB consumed without a query and without the buffer running
// empty (one character, then reads of 16 KiB from 16 KiB fills, so that the
// characters consumed never end where a fill does): the count of what the
// buffer dropped must not wrap around.
void tst_TextStream::pastTwoGiB()
{
    // From 6.11 on the count is wide enough, and the library's query reads
    // the 2 GiB again a byte at a time, into a buffer of as many characters.
    if (catalogue::runningLibrary() == catalogue::Library::Shipped
        && QLibraryInfo::version() >= QVersionNumber(6, 11))
        QSKIP("the library as shipped counts in 64 bits here, and would read 2 GiB again a byte at a time");
    constexpr qint64 past = (qint64(1) << 31) + 80001;
    LinesDevice device(past + 4096);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QTextStream stream(&device);
    qint64 consumed = stream.read(1).size();
    while (consumed < past) {
        const qsizetype got = stream.read(qMin<qint64>(16384, past - consumed)).size();
        if (got == 0)
            break;
        consumed += got;
    }
    QCOMPARE(consumed, past);
    if (catalogue::runningLibrary() == catalogue::Library::Shipped)
        QEXPECT_FAIL("", "the count is an int, which wraps around past 2 GiB", Continue);
    QCOMPARE(stream.pos(), past);
}

QTEST_GUILESS_MAIN(tst_TextStream)
#include "tst_textstream.moc"
