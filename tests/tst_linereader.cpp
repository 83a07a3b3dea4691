// Tests of LineReader, judged by the independent reference: every line and
// every position of every catalogue sample and of the edge cases, in every
// encoding it detects, from a file, a buffer and a pipe; lines cut by
// maxlen; seeking; and each way its reading ends. Then lines, the program on
// it, as a user runs it.

#include "childprocess.h"
#include "reference.h"
#include <linereader.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

namespace {

enum class Device { Path, File, Buffer, Pipe };

// Where the reading of content comes from: a file at a path, that file
// opened by the caller (buffered), a buffer in memory, or cat's output.
struct Source
{
    QFile file;
    QBuffer buffer;
    QProcess cat;
    std::unique_ptr<LineReader> reader;

    ~Source()
    {
        reader.reset();
        if (cat.state() != QProcess::NotRunning) {
            cat.kill();
            cat.waitForFinished();
        }
    }
};

std::unique_ptr<Source> sourceOf(Device device, const QString &path, const QByteArray &content)
{
    auto source = std::make_unique<Source>();
    switch (device) {
    case Device::Path:
        source->reader = std::make_unique<LineReader>(path);
        break;
    case Device::File:
        source->file.setFileName(path);
        if (source->file.open(QIODevice::ReadOnly))
            source->reader = std::make_unique<LineReader>(&source->file);
        break;
    case Device::Buffer:
        source->buffer.setData(content);
        if (source->buffer.open(QIODevice::ReadOnly))
            source->reader = std::make_unique<LineReader>(&source->buffer);
        break;
    case Device::Pipe:
        source->cat.start(QStringLiteral("cat"), {path});
        if (source->cat.waitForStarted())
            source->reader = std::make_unique<LineReader>(&source->cat);
        break;
    }
    return source;
}

// text in a wide encoding, led by its byte-order mark.
QByteArray encoded(const QString &text, LineReader::Encoding encoding)
{
    const bool big = encoding == LineReader::Encoding::Utf16BE || encoding == LineReader::Encoding::Utf32BE;
    const bool wide32
        = encoding == LineReader::Encoding::Utf32LE || encoding == LineReader::Encoding::Utf32BE;
    QByteArray bytes;
    const auto unit = [&](uint value) {
        const int size = wide32 ? 4 : 2;
        for (int i = 0; i < size; ++i)
            bytes += char((value >> (8 * (big ? size - 1 - i : i))) & 0xFF);
    };
    unit(0xFEFF);
    if (wide32) {
        for (const uint c : text.toUcs4())
            unit(c);
    } else {
        for (const QChar c : text)
            unit(c.unicode());
    }
    return bytes;
}

const std::pair<const char *, LineReader::Encoding> wideEncodings[] = {
    {"UTF-16LE", LineReader::Encoding::Utf16LE},
    {"UTF-16BE", LineReader::Encoding::Utf16BE},
    {"UTF-32LE", LineReader::Encoding::Utf32LE},
    {"UTF-32BE", LineReader::Encoding::Utf32BE},
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(Device)

class tst_LineReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAsTheReference_data();
    void readsAsTheReference();
    void fromEveryDevice_data();
    void fromEveryDevice();
    void cutByMaxlen_data();
    void cutByMaxlen();
    void seeks();
    void statusStaysUntilReset();
    void encodingAsSet();
    void readingEnds_data();
    void readingEnds();
    void fileChangingUnderIt();
    void exampleLines_data();
    void exampleLines();
    void exampleEnds_data();
    void exampleEnds();

private:
    // A file of the test's own holding content; empty when it cannot be written.
    QString fileOf(const QByteArray &content);
    // Reads all of source's lines and compares them, and the positions, with
    // the reference's.
    void compareWithReference(LineReader &in, const QByteArray &content);

    QTemporaryDir m_dir;
    int m_files = 0;
};

void tst_LineReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString tst_LineReader::fileOf(const QByteArray &content)
{
    QString path = m_dir.filePath(QStringLiteral("%1.s19").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return {};
    return path;
}

void tst_LineReader::compareWithReference(LineReader &in, const QByteArray &content)
{
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    QCOMPARE(in.pos(), qint64(0));
    QString line;
    for (int i = 0; i < expected.size(); ++i) {
        QVERIFY2(!in.atEnd(), qPrintable(QStringLiteral("at its end before line %1").arg(i)));
        QVERIFY2(in.readLineInto(&line),
                 qPrintable(QStringLiteral("no line %1: %2").arg(i).arg(in.errorString())));
        QVERIFY(!line.isNull());
        QCOMPARE(line, expected.at(i).text);
        QCOMPARE(in.pos(), expected.at(i).end);
        QCOMPARE(in.status(), QTextStream::Ok);
    }
    QVERIFY(in.atEnd());
    QVERIFY(!in.readLineInto(&line));
    QVERIFY(line.isNull());
    QVERIFY(in.readLine().isNull());
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    QCOMPARE(in.errorString(), QString());
    QCOMPARE(in.pos(), qint64(content.size()));
}

// Every catalogue sample, and each of the edge cases, as it is and in every
// wide encoding.
void tst_LineReader::readsAsTheReference_data()
{
    QTest::addColumn<QByteArray>("content");

    QList<std::pair<QString, QByteArray>> utf8;
    const QDir samples(QStringLiteral(SOURCE_DIR "/sample/faults"));
    for (const QString &name : samples.entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name))
        utf8.append({name, contentOf(samples.filePath(name))});
    utf8.append({QStringLiteral("bundled sample"), contentOf(QStringLiteral(SOURCE_DIR "/sample/test.s19"))});
    const QByteArray edge(65536, 'S'); // as long as one read of the device
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"a mark alone", "\xEF\xBB\xBF"},
        {"a mark and a line", "\xEF\xBB\xBFS0\r\nx\xDF\r\nS315\n\nS7"},
        {"empty lines", "\n\n\n"},
        {"no final line feed", "S0\nS315"},
        {"CRs before a CRLF, a CR alone", "\r\r\nS315\r\n\r"},
        {"lone CRs", "S0\rx\rS315\n\r"},
        {"U+FEFFs starting a line, NUL inside one",
         QByteArray("S0\n\xEF\xBB\xBF\xEF\xBB\xBFS315\na\0b\n", 17)},
        {"invalid and cut-short sequences", "\xE2\x82\n\xC0\x80x\n\xFF\xED\xA0\x80\n\xF0\x9F"},
        {"a line feed as the read's last byte", edge.left(65535) + "\nS315\n"},
        {"a CRLF across the read's end", edge.left(65535) + "\r\nS315\n"},
        {"a character across the read's end", edge.left(65535) + "\xE2\x82\xAC\nS315\n"},
        {"a line longer than a read", edge + edge + "\nS315"},
    };
    for (const auto &[name, content] : cases)
        utf8.append({QString::fromLatin1(name), content});

    for (const auto &[name, content] : utf8) {
        QTest::newRow(qPrintable(name)) << content;
        if (reference::encodingName(content) != QLatin1String("UTF-8"))
            continue; // a wide sample already
        QString text = QString::fromUtf8(content);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1); // the UTF-8 mark, for which the wide one stands
        for (const auto &[encoding, value] : wideEncodings)
            QTest::newRow(qPrintable(name + QLatin1String(", ") + QLatin1String(encoding)))
                << encoded(text, value);
    }
    // What only wide encodings hold.
    const std::pair<const char *, QByteArray> wide[] = {
        {"UTF-16LE, half a code unit at the end",
         QByteArray("\xFF\xFE"
                    "a\0b",
                    5)},
        {"UTF-16LE, half a code unit alone after a line",
         QByteArray("\xFF\xFE"
                    "a\0\n\0b",
                    7)},
        {"UTF-16LE, a lone surrogate before a line feed", QByteArray("\xFF\xFE\0\xD8\n\0x\0", 8)},
        {"UTF-16LE, a line feed byte inside a character", QByteArray("\xFF\xFE\x0A\x01\n\0", 6)},
        {"UTF-16LE, a line feed's bytes across two characters",
         QByteArray("\xFF\xFE\x41\x0A\x00\x41\n\0", 8)},
        {"UTF-16BE, U+FFFE starting a line", QByteArray("\xFE\xFF\xFF\xFE\0\n\xFF\xFE", 8)},
        {"UTF-16LE, a mark alone", QByteArray("\xFF\xFE", 2)},
        {"UTF-32LE, a mark alone", QByteArray("\xFF\xFE\0\0", 4)},
        {"UTF-32LE, three bytes at the end", QByteArray("\xFF\xFE\0\0a\0\0\0\n\0\0\0b\0\0", 15)},
        {"UTF-32BE, a code unit past U+10FFFF", QByteArray("\0\0\xFE\xFF\0\x11\0\n\0\0\0\n\0\0\0x", 16)},
    };
    for (const auto &[name, content] : wide)
        QTest::newRow(name) << content;
}

void tst_LineReader::readsAsTheReference()
{
    QFETCH(QByteArray, content);
    const QString path = fileOf(content);
    QVERIFY(!path.isEmpty());
    LineReader in(path);
    compareWithReference(in, content);
}

void tst_LineReader::fromEveryDevice_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<QByteArray>("content");

    const QByteArray faulty
        = contentOf(QStringLiteral(SOURCE_DIR "/sample/faults/query-past-invalid-inside.s19"));
    const QByteArray wide = encoded(QString::fromUtf8(faulty), LineReader::Encoding::Utf16BE);
    QVERIFY(!faulty.isEmpty());
    for (const auto &[name, device] : {std::pair("a file it opens", Device::Path),
                                       {"an open file", Device::File},
                                       {"a buffer", Device::Buffer},
                                       {"a pipe", Device::Pipe}}) {
        QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(", UTF-8"))) << device << faulty;
        QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(", UTF-16BE"))) << device << wide;
    }
}

void tst_LineReader::fromEveryDevice()
{
    QFETCH(Device, device);
    QFETCH(QByteArray, content);
    if (device == Device::Pipe)
        SKIP_WITHOUT_CHILD_PROCESSES();
    const QString path = fileOf(content);
    const std::unique_ptr<Source> source = sourceOf(device, path, content);
    QVERIFY(source->reader);
    compareWithReference(*source->reader, content);
}

// With maxlen, a line comes in parts of at most maxlen characters, and the
// position between two parts is where the rest starts: a reader that seeks
// there reads the rest.
void tst_LineReader::cutByMaxlen_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("maxlen");

    for (const qint64 maxlen : {1, 2, 3, 5}) {
        const QString at = QStringLiteral(", maxlen %1").arg(maxlen);
        QTest::newRow(qPrintable(QLatin1String("ASCII") + at))
            << QByteArray("S315ABCDEFGH\r\nxy\n\nz") << maxlen;
        QTest::newRow(qPrintable(QLatin1String("multi-byte and a pair") + at))
            << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x\xF0\x9F\x98\x80\n") << maxlen;
        QTest::newRow(qPrintable(QLatin1String("invalid bytes") + at))
            << QByteArray("a\xE2\x82"
                          "b\xC0\x80\xEF\xBF\xBD\xFF\n")
            << maxlen;
        QTest::newRow(qPrintable(QLatin1String("U+FEFFs inside") + at))
            << QByteArray("\xEF\xBB\xBF"
                          "a\xEF\xBB\xBF\xEF\xBB\xBF"
                          "b\n")
            << maxlen;
        QTest::newRow(qPrintable(QLatin1String("UTF-16LE") + at))
            << encoded(QString::fromUtf8("a\xF0\x9F\x98\x80\xC3\xA9z\r\nq"), LineReader::Encoding::Utf16LE)
            << maxlen;
        QTest::newRow(qPrintable(QLatin1String("UTF-32BE, half a unit at the end") + at))
            << encoded(QStringLiteral("abc"), LineReader::Encoding::Utf32BE) + QByteArray("\0\0", 2)
            << maxlen;
    }
}

void tst_LineReader::cutByMaxlen()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, maxlen);
    const QString path = fileOf(content);
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    LineReader in(path);
    for (const reference::Line &line : expected) {
        QString whole;
        QString part;
        for (;;) {
            const qint64 from = in.pos();
            QVERIFY(in.readLineInto(&part, maxlen));
            // Half a pair is never delivered; a pair at the start of maxlen 1 comes whole.
            QVERIFY2(part.size() <= qMax<qint64>(maxlen, 2)
                         && (part.size() <= maxlen || part.at(0).isHighSurrogate()),
                     qPrintable(part));
            QVERIFY(part.size() > 0 || line.text.isEmpty());
            QVERIFY(part.isEmpty() || !part.at(part.size() - 1).isHighSurrogate());
            whole += part;
            if (whole.size() >= line.text.size())
                break;
            // Between two parts: the rest starts at pos().
            QVERIFY(in.pos() > from);
            LineReader rest(path);
            QVERIFY(rest.seek(in.pos()));
            QCOMPARE(rest.readLine(), line.text.mid(whole.size()));
        }
        QCOMPARE(whole, line.text);
        QCOMPARE(in.pos(), line.end);
    }
    QString after;
    QVERIFY(!in.readLineInto(&after, maxlen));
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
}

// A seek to a line's start reads that line; at 0 the mark is read again; a
// pipe cannot seek.
void tst_LineReader::seeks()
{
    const QByteArray content
        = encoded(QString::fromUtf8("S0\nx\xC3\xA9\r\n\nS315\nS7"), LineReader::Encoding::Utf16LE);
    const QString path = fileOf(content);
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    LineReader in(path);
    for (auto i = expected.size() - 1; i > 0; --i) {
        QVERIFY(in.seek(expected.at(i - 1).end));
        QCOMPARE(in.readLine(), expected.at(i).text);
        QCOMPARE(in.pos(), expected.at(i).end);
    }
    QVERIFY(in.seek(0));
    compareWithReference(in, content);
    QVERIFY(!in.seek(-1));

    // A device already at a line's start is read from there, in the
    // encoding of the mark at its start.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly) && file.seek(expected.at(1).end));
    LineReader there(&file);
    QCOMPARE(there.pos(), expected.at(1).end);
    QCOMPARE(there.readLine(), expected.at(2).text);
    QCOMPARE(there.pos(), expected.at(2).end);

    SKIP_WITHOUT_CHILD_PROCESSES();
    const std::unique_ptr<Source> pipe = sourceOf(Device::Pipe, path, content);
    QVERIFY(pipe->reader);
    QCOMPARE(pipe->reader->readLine(), expected.at(0).text);
    QVERIFY(!pipe->reader->seek(0));
    QCOMPARE(pipe->reader->readLine(), expected.at(1).text);
}

// As QTextStream's, the status stays until resetStatus(), and reading
// goes on after a seek whatever it says.
void tst_LineReader::statusStaysUntilReset()
{
    const QString path = fileOf("S0\nS7\n");
    LineReader in(path);
    while (in.readLineInto(nullptr)) { }
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    QVERIFY(in.seek(3));
    QCOMPARE(in.readLine(), QStringLiteral("S7"));
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    in.resetStatus();
    QCOMPARE(in.status(), QTextStream::Ok);
    QVERIFY(in.readLine().isNull());
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
}

// The encoding set is read where no mark picks another, and without
// detection whatever the start holds.
void tst_LineReader::encodingAsSet()
{
    const QString latin1 = fileOf("a\xE9\nb\xFF");
    LineReader in(latin1);
    in.setEncoding(LineReader::Encoding::Latin1);
    QCOMPARE(in.readLine(), QString::fromLatin1("a\xE9"));
    QCOMPARE(in.readLine(), QString::fromLatin1("b\xFF"));
    QCOMPARE(in.encoding(), LineReader::Encoding::Latin1);

    const QByteArray unmarked = encoded(QStringLiteral("S0\nS7"), LineReader::Encoding::Utf16BE).mid(2);
    LineReader wide(fileOf(unmarked));
    wide.setEncoding(LineReader::Encoding::Utf16BE);
    QCOMPARE(wide.readLine(), QStringLiteral("S0"));
    QCOMPARE(wide.pos(), qint64(6));
    QCOMPARE(wide.readLine(), QStringLiteral("S7"));

    const QByteArray marked = encoded(QStringLiteral("S0\n"), LineReader::Encoding::Utf16LE);
    LineReader detected(fileOf(marked));
    detected.setEncoding(LineReader::Encoding::Latin1);
    QCOMPARE(detected.readLine(), QStringLiteral("S0"));
    QCOMPARE(detected.encoding(), LineReader::Encoding::Utf16LE);
    LineReader undetected(fileOf(marked));
    undetected.setAutoDetectUnicode(false);
    QVERIFY(!undetected.autoDetectUnicode());
    const QByteArray first = marked.left(marked.indexOf('\n'));
    QCOMPARE(undetected.readLine(), QString::fromUtf8(first.constData(), first.size())); // NULs too, on Qt 5
    QCOMPARE(undetected.encoding(), LineReader::Encoding::Utf8);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    LineReader named(fileOf(unmarked));
    QVERIFY(named.setEncoding(QStringConverter::Utf16BE));
    QCOMPARE(named.readLine(), QStringLiteral("S0"));
    // Utf16 is the host's byte order.
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    LineReader host(fileOf(encoded(QStringLiteral("S0\n"),
                                   little ? LineReader::Encoding::Utf16LE : LineReader::Encoding::Utf16BE)
                               .mid(2)));
    QVERIFY(host.setEncoding(QStringConverter::Utf16));
    QCOMPARE(host.readLine(), QStringLiteral("S0"));
#endif
}

enum class End { TooLong, TooLongUnended, Unopened, Unreadable };
Q_DECLARE_METATYPE(End)

// A reading that fails says why, with ReadCorruptData; every line before is
// whole, and none comes after.
void tst_LineReader::readingEnds_data()
{
    QTest::addColumn<End>("end");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("lines"); // delivered before the end
    QTest::addColumn<QString>("why");

    QTest::newRow("a line past the bound")
        << End::TooLong << QByteArray("short\n0123456789\n0123456789A\nS7\n") << 2
        << QStringLiteral("the line at byte 17 is longer than 10 characters, the longest read");
    QTest::newRow("a line past the bound, with no end in the bytes")
        << End::TooLongUnended << QByteArray("S0\n") + QByteArray(300000, 'S') << 1
        << QStringLiteral("the line at byte 3 is longer than 10 characters, the longest read");
    QTest::newRow("a device not open")
        << End::Unopened << QByteArray() << 0 << QStringLiteral("the device is not open for reading");
    QTest::newRow("a file that cannot be opened")
        << End::Unreadable << QByteArray() << 0
        << QStringLiteral("cannot open %1: No such file or directory");
}

void tst_LineReader::readingEnds()
{
    QFETCH(End, end);
    QFETCH(QByteArray, content);
    QFETCH(int, lines);
    QFETCH(QString, why);
    QString path = fileOf(content);
    QFile closed(path);
    if (end == End::Unreadable)
        why = why.arg(path += QLatin1String(".none"));
    std::unique_ptr<LineReader> in
        = end == End::Unopened ? std::make_unique<LineReader>(&closed) : std::make_unique<LineReader>(path);
    in->setLongestLine(10);
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    QString line;
    for (int i = 0; i < lines; ++i) {
        QVERIFY(in->readLineInto(&line));
        QCOMPARE(line, expected.at(i).text);
    }
    const qint64 at = in->pos();
    QVERIFY(!in->readLineInto(&line));
    QVERIFY(line.isNull());
    QCOMPARE(in->status(), QTextStream::ReadCorruptData);
    QCOMPARE(in->errorString(), why);
    QVERIFY(in->atEnd());
    QVERIFY(!in->readLineInto(&line));
    QCOMPARE(in->pos(), at);
}

// A file cut, or rewritten, while it is read ends the reading with the
// reason; the lines before are the file's as it was.
void tst_LineReader::fileChangingUnderIt()
{
    QByteArray content;
    for (int i = 0; i < 3000; ++i)
        content += "S315000000000DB45B02A950F79E45EC933AE1882FD6D" + QByteArray::number(i % 10) + '\n';
    const QString path = fileOf(content);
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    LineReader in(path);
    QString line;
    QVERIFY(in.readLineInto(&line));
    QVERIFY(QFile::resize(path, 70000));
    int read = 1;
    while (in.readLineInto(&line)) {
        QCOMPARE(line, expected.at(read).text);
        ++read;
    }
    QVERIFY(read < expected.size());
    QCOMPARE(in.status(), QTextStream::ReadCorruptData);
    QCOMPARE(in.errorString(), QStringLiteral("the file changed while it was read"));
}

void tst_LineReader::exampleLines_data()
{
    QTest::addColumn<QString>("path");

    const QDir samples(QStringLiteral(SOURCE_DIR "/sample/faults"));
    for (const QString &name : samples.entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << samples.filePath(name);
    QTest::newRow("bundled sample") << QStringLiteral(SOURCE_DIR "/sample/test.s19");
    QTest::newRow("BOM, CRLF, LF, an empty line, no final line end")
        << fileOf("\xEF\xBB\xBFS0\r\nx\xDF\r\nS315\n\nS7");
    QTest::newRow("two U+FEFFs starting a line, NUL inside one")
        << fileOf(QByteArray("S0\n\xEF\xBB\xBF\xEF\xBB\xBFS315\na\0b\n", 17));
    QTest::newRow("UTF-32BE") << fileOf(
        encoded(QString::fromUtf8("S0\r\n\xC3\xA9\n"), LineReader::Encoding::Utf32BE));
}

// lines prints every line of every sample whole, in UTF-8, with the true
// offset at which it starts, whatever the faults of QTextStream; so does
// reflines, which the package's tests hold programs on LineReader to.
void tst_LineReader::exampleLines()
{
    SKIP_WITHOUT_CHILD_PROCESSES();
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    const QList<reference::Line> lines = reference::lineFeedLinesOf(content);
    QByteArray expected;
    qint64 start = 0;
    for (const reference::Line &line : lines) {
        expected += QByteArray::number(start) + '\t' + line.text.toUtf8() + '\n';
        start = line.end;
    }

    QProcess example;
    example.start(QStringLiteral(LINES_BIN), {path});
    QVERIFY(example.waitForFinished(60000));
    QCOMPARE(example.readAllStandardError(), QByteArray());
    QCOMPARE(example.exitCode(), 0);
    QCOMPARE(example.readAllStandardOutput(), expected);

    QProcess reflines;
    reflines.start(QStringLiteral(REFLINES_BIN), {path});
    QVERIFY(reflines.waitForFinished(60000));
    QCOMPARE(reflines.readAllStandardError(), QByteArray());
    QCOMPARE(reflines.exitCode(), 0);
    QCOMPARE(reflines.readAllStandardOutput(), expected);
}

enum class Input {
    Lines,
    FailedRead,
    Cut,
    SizeLies,
    Fifo,
    StandardInput,
    SizeZero,
    Utf16,
    Endless,
    EndlessLines,
    TooLong
};
Q_DECLARE_METATYPE(Input)

void tst_LineReader::exampleEnds_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<QByteArray>("output"); // where the example's output goes, in sh's words
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error"); // the start of what standard error says
    // Failed reads from the second on: the first 64 KiB of the file are read,
    // and no line is cut at their end.
    QTest::newRow("a failed read") << Input::FailedRead << QByteArray() << 1
                                   << QByteArray("lines: test.s19: cannot read: Input/output error\n");
    // Cut to 70,000 bytes before its second read: no line past the first
    // 64 KiB is printed, though the stream would take the cut line for the last.
    QTest::newRow("a file cut while it is read")
        << Input::Cut << QByteArray() << 1
        << QByteArray("lines: test.s19: the file changed while it was read\n");
    QTest::newRow("a line without end, refused")
        << Input::Endless << QByteArray() << 1
        << QByteArray("lines: /dev/zero: the line at byte 0 is longer than 33554432 characters");
    QTest::newRow("a line one character too long")
        << Input::TooLong << QByteArray() << 1
        << QByteArray("lines: test.s19: the line at byte 0 is longer than 33554432 characters");
    QTest::newRow("a file that ends before its size")
        << Input::SizeLies << QByteArray() << 1 << QByteArray("lines: test.s19: the file ended after ");
    QTest::newRow("output that cannot be written")
        << Input::Lines << QByteArray("> /dev/full") << 1
        << QByteArray("lines: cannot write: No space left on device\n");
    // Endless lines: a write that fails must end the reading, or it never ends.
    QTest::newRow("output that cannot be written, endless input")
        << Input::EndlessLines << QByteArray("> /dev/full") << 1
        << QByteArray("lines: cannot write: No space left on device\n");
    QTest::newRow("a pipe, read to its end") << Input::Fifo << QByteArray() << 0 << QByteArray();
    QTest::newRow("standard input, a pipe") << Input::StandardInput << QByteArray() << 0 << QByteArray();
    QTest::newRow("standard input, a file")
        << Input::Lines << QByteArray("- < test.s19") << 0 << QByteArray();
    QTest::newRow("a size of 0, read to the end") << Input::SizeZero << QByteArray() << 0 << QByteArray();
    QTest::newRow("UTF-16 from standard input") << Input::Utf16 << QByteArray() << 0 << QByteArray();
}

// However the example's reading or writing ends, every line it printed is
// a whole line with its true offset, and a status of 0 means every line.
void tst_LineReader::exampleEnds()
{
    SKIP_WITHOUT_CHILD_PROCESSES();
    QFETCH(Input, input);
    QFETCH(QByteArray, output);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("test.s19"));
    QByteArray content;
    for (int i = 0; i < 3000; ++i)
        content += "S315000000000DB45B02A950F79E45EC933AE1882FD6D" + QByteArray::number(i % 10) + '\n';
    QProcess example;
    example.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString command = output.startsWith('-')
        ? QStringLiteral("exec \"$0\" ") + QString::fromLatin1(output)
        : QStringLiteral("exec \"$0\" test.s19 ") + QString::fromLatin1(output);
    switch (input) {
    case Input::Lines:
    case Input::FailedRead:
    case Input::Cut: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        if (input != Input::Lines) {
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(IOFAULT_LIB));
            env.insert(QStringLiteral("IOFAULT_READS"),
                       input == Input::Cut ? QStringLiteral("2:t70000") : QStringLiteral("2-"));
            content.truncate(content.lastIndexOf('\n', 65535) + 1);
        }
        break;
    }
    case Input::Endless:
        // Within a memory limit that a line read whole would pass.
        command = QStringLiteral("ulimit -v 1000000; exec \"$0\" /dev/zero");
        content.clear();
        break;
    case Input::StandardInput:
        command = QStringLiteral("cat | exec \"$0\" -");
        break;
    case Input::EndlessLines:
        command = QStringLiteral("yes S315 | exec \"$0\" - > /dev/full");
        break;
    case Input::TooLong: {
        content = QByteArray(LineReader::DefaultLongestLine + 1, 'S') + '\n';
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        content.clear();
        break;
    }
    case Input::SizeLies: {
        QString lying;
        for (const char *candidate : {"/sys/devices/system/cpu/online", "/sys/devices/system/cpu/possible",
                                      "/sys/kernel/mm/transparent_hugepage/enabled"}) {
            QFile file(QString::fromLatin1(candidate));
            if (file.open(QIODevice::ReadOnly) && file.size() > (content = file.readAll()).size()
                && !content.isEmpty()) {
                lying = file.fileName();
                break;
            }
        }
        if (lying.isEmpty())
            QSKIP("no file in /sys whose size is more than it holds");
        QVERIFY(QFile::link(lying, path));
        break;
    }
    case Input::Fifo:
        command = QStringLiteral("cat | exec \"$0\" /dev/stdin");
        break;
    case Input::SizeZero: {
        QFile version(QStringLiteral("/proc/version"));
        if (!version.open(QIODevice::ReadOnly) || version.size() != 0)
            QSKIP("no /proc/version of size 0");
        content = version.readAll();
        QVERIFY(QFile::link(version.fileName(), path));
        break;
    }
    case Input::Utf16:
        content = encoded(QString::fromLatin1(content), LineReader::Encoding::Utf16LE);
        command = QStringLiteral("cat | exec \"$0\" -");
        break;
    }
    example.setProcessEnvironment(env);
    example.start(QStringLiteral("sh"), {QStringLiteral("-c"), command, QStringLiteral(LINES_BIN)});
    if (input == Input::Fifo || input == Input::StandardInput || input == Input::Utf16)
        example.write(content);
    example.closeWriteChannel();
    QVERIFY(example.waitForFinished(60000));
    const QByteArray err = example.readAllStandardError();
    QVERIFY2(err.startsWith(error) && err.count('\n') == (error.isEmpty() ? 0 : 1), err.constData());
    QCOMPARE(example.exitCode(), status);
    if (output.startsWith('>'))
        return; // nothing reached the output
    QByteArray expected;
    qint64 start = 0;
    for (const reference::Line &line : reference::lineFeedLinesOf(content)) {
        expected += QByteArray::number(start) + '\t' + line.text.toUtf8() + '\n';
        start = line.end;
    }
    QCOMPARE(example.readAllStandardOutput(), expected);
}

QTEST_GUILESS_MAIN(tst_LineReader)
#include "tst_linereader.moc"
