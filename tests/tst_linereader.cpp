// Tests of LineReader, judged by an oracle built on the independent
// reference (model/reference.h): every line and every position of every
// catalogue sample and of the edge cases, in every encoding it detects, from
// every kind of device (files in binary and text mode, buffered or not, FILE
// handles, buffers and byte arrays, sequential devices that give a byte at
// a time or their data in parts, a finished and a running process, a local
// socket); lines cut by maxlen; seeking; what it reads as a drop-in for
// QTextStream (words, numbers with the stream's settings and locale, the
// reading loops of doc/reading-loops.md), compared with QTextStream itself;
// the bound, strict decoding and each way its reading ends. Then lines, the
// program on it, as a user runs it, standard input a file, a pipe and a
// terminal among them.

#include "childprocess.h"
#include "linereaderdiff.h"
#include "readingloops.h"
#include "reference.h"
#include <linereader.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A sequential device over bytes: one byte a read, or the bytes in parts
// that come only when more() is called (a read of 0 until then), and -1 at
// its end, as Qt's sequential devices give it.
class Trickle : public QIODevice
{
public:
    enum class Way { ByteAtATime, InParts };

    Trickle(QByteArray content, Way way)
        : m_content(std::move(content))
        , m_way(way)
    {
        open(QIODevice::ReadOnly);
        more();
    }
    bool isSequential() const override { return true; }
    // The next part: 1, 2, 3, 5 or 7 bytes, so that parts end anywhere.
    bool more()
    {
        static const int sizes[] = {1, 2, 3, 5, 7, 4096};
        if (m_released >= m_content.size())
            return false;
        m_released = qMin<qint64>(m_content.size(), m_released + sizes[m_parts++ % 6]);
        return true;
    }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        if (m_way == Way::ByteAtATime)
            m_released = m_content.size();
        if (m_read >= m_content.size())
            return -1;
        const qint64 count
            = qMin(m_released - m_read, m_way == Way::ByteAtATime ? qMin<qint64>(most, 1) : most);
        std::memcpy(data, m_content.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_content;
    Way m_way;
    qint64 m_released = 0;
    qint64 m_read = 0;
    int m_parts = 0;
};

enum class Device {
    Path,
    File,
    FileUnbuffered,
    FileText,
    FileHandle,
    FileHandleText,
    Buffer,
    BufferText,
    Bytes,
    BytesPointer,
    ByteAtATime,
    InParts,
    ProcessFinished,
    ProcessRunning,
    LocalSocket,
};

bool isTextMode(Device device)
{
    return device == Device::FileText || device == Device::FileHandleText || device == Device::BufferText;
}

bool isChildProcess(Device device)
{
    return device == Device::ProcessFinished || device == Device::ProcessRunning;
}

// Where the reading of content comes from, and how more of it comes when
// the reader has to wait.
struct Source
{
    QByteArray content;
    QByteArray array; // for BytesPointer
    QFile file;
    FILE *handle = nullptr;
    QBuffer buffer;
    std::unique_ptr<Trickle> trickle;
    QProcess process;
    qint64 written = 0; // to the running process, or through the socket
    QLocalServer server;
    std::unique_ptr<QLocalSocket> client;
    QLocalSocket *served = nullptr;
    std::unique_ptr<LineReader> reader;

    ~Source()
    {
        reader.reset();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        if (handle)
            std::fclose(handle);
    }

    // The part of the content that the writer sends at once.
    QByteArray nextPart()
    {
        const qint64 size = qMin<qint64>(content.size() - written, 1000 + written % 7);
        QByteArray part = content.mid(int(written), int(size));
        written += size;
        return part;
    }

    // Makes more come for a reader that waits; false when none can.
    bool more()
    {
        if (trickle)
            return trickle->more();
        if (process.state() != QProcess::NotRunning) {
            if (written < content.size())
                process.write(nextPart());
            else
                process.closeWriteChannel();
            process.waitForBytesWritten(5000);
            return process.waitForReadyRead(5000) || process.state() == QProcess::NotRunning;
        }
        if (client) {
            if (served && served->state() == QLocalSocket::ConnectedState) {
                if (written < content.size()) {
                    served->write(nextPart());
                    served->flush();
                } else {
                    served->disconnectFromServer();
                }
            }
            return client->waitForReadyRead(5000) || client->state() != QLocalSocket::ConnectedState;
        }
        return false;
    }
};

std::unique_ptr<Source> sourceOf(Device device, const QString &path, const QByteArray &content)
{
    auto source = std::make_unique<Source>();
    source->content = content;
    switch (device) {
    case Device::Path:
        source->reader = std::make_unique<LineReader>(path);
        break;
    case Device::File:
    case Device::FileUnbuffered:
    case Device::FileText: {
        source->file.setFileName(path);
        const QIODevice::OpenMode mode = device == Device::File ? QIODevice::ReadOnly
            : device == Device::FileText                        ? QIODevice::ReadOnly | QIODevice::Text
                                                                : QIODevice::ReadOnly | QIODevice::Unbuffered;
        if (source->file.open(mode))
            source->reader = std::make_unique<LineReader>(&source->file);
        break;
    }
    case Device::FileHandle:
    case Device::FileHandleText:
        source->handle = std::fopen(QFile::encodeName(path).constData(), "rb");
        if (source->handle)
            source->reader = std::make_unique<LineReader>(
                source->handle,
                device == Device::FileHandle ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Text);
        break;
    case Device::Buffer:
    case Device::BufferText:
        source->buffer.setData(content);
        if (source->buffer.open(device == Device::Buffer ? QIODevice::ReadOnly
                                                         : QIODevice::ReadOnly | QIODevice::Text))
            source->reader = std::make_unique<LineReader>(&source->buffer);
        break;
    case Device::Bytes:
        source->reader = std::make_unique<LineReader>(content);
        break;
    case Device::BytesPointer:
        source->array = content;
        source->reader = std::make_unique<LineReader>(&source->array, QIODevice::ReadOnly);
        break;
    case Device::ByteAtATime:
    case Device::InParts:
        source->trickle = std::make_unique<Trickle>(
            content, device == Device::ByteAtATime ? Trickle::Way::ByteAtATime : Trickle::Way::InParts);
        source->reader = std::make_unique<LineReader>(source->trickle.get());
        break;
    case Device::ProcessFinished:
        source->process.start(QStringLiteral("cat"), {path});
        if (source->process.waitForFinished(20000))
            source->reader = std::make_unique<LineReader>(&source->process);
        break;
    case Device::ProcessRunning:
        // cat, fed in parts while it runs.
        source->process.start(QStringLiteral("cat"), QStringList());
        if (source->process.waitForStarted())
            source->reader = std::make_unique<LineReader>(&source->process);
        break;
    case Device::LocalSocket: {
        const QString name
            = QStringLiteral("lr-%1-%2").arg(QCoreApplication::applicationPid()).arg(quintptr(source.get()));
        QLocalServer::removeServer(name);
        if (!source->server.listen(name))
            break;
        source->client = std::make_unique<QLocalSocket>();
        source->client->connectToServer(name);
        if (!source->client->waitForConnected(5000) || !source->server.waitForNewConnection(5000))
            break;
        source->served = source->server.nextPendingConnection();
        source->reader = std::make_unique<LineReader>(source->client.get());
        break;
    }
    }
    return source;
}

// text in a wide encoding, led by its byte-order mark.
QByteArray encoded(const QString &text, LineReader::Encoding encoding)
{
    // Expects one of the four wide encodings. The two flags fix the byte order and the unit size,
    // and whatever sets neither of them is written as UTF-16LE.
    const bool big = encoding == LineReader::Encoding::Utf16BE || encoding == LineReader::Encoding::Utf32BE;
    const bool wide32
        = encoding == LineReader::Encoding::Utf32LE || encoding == LineReader::Encoding::Utf32BE;
    QByteArray bytes;
    // Appends one code unit byte by byte, shifting from the top for big-endian and from the bottom
    // for little-endian. 0x20AC becomes 20 AC in UTF-16BE, AC 20 in UTF-16LE and AC 20 00 00 in
    // UTF-32LE.
    const auto unit = [&](uint value) {
        const int size = wide32 ? 4 : 2;
        for (int i = 0; i < size; ++i)
            bytes += char((value >> (8 * (big ? size - 1 - i : i))) & 0xFF);
    };
    unit(0xFEFF);
    // A character above U+FFFF is one unit in UTF-32 but two in UTF-16. toUcs4() joins the
    // surrogate pair, so U+1F600 gives one unit of four bytes, while the loop over QChars writes
    // D83D and DE00 as two units.
    if (wide32) {
        for (const uint c : text.toUcs4())
            unit(c);
    } else {
        for (const QChar c : text)
            unit(c.unicode());
    }
    return bytes;
}

// The names become suffixes of row names, so that a failing row tells which encoding it was in.
const std::pair<const char *, LineReader::Encoding> wideEncodings[] = {
    {"UTF-16LE", LineReader::Encoding::Utf16LE},
    {"UTF-16BE", LineReader::Encoding::Utf16BE},
    {"UTF-32LE", LineReader::Encoding::Utf32LE},
    {"UTF-32BE", LineReader::Encoding::Utf32BE},
};

// content as it is and, when it is UTF-8, in every wide encoding.
QList<std::pair<QString, QByteArray>> inEveryEncoding(const QByteArray &content)
{
    QList<std::pair<QString, QByteArray>> all{{QStringLiteral("as it is"), content}};
    if (reference::encodingName(content) != QLatin1String("UTF-8"))
        return all; // a wide sample already
    QString text = QString::fromUtf8(content);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // the UTF-8 mark, for which the wide one stands
    for (const auto &[name, value] : wideEncodings)
        all.append({QString::fromLatin1(name), encoded(text, value)});
    return all;
}

// A file that cannot be opened gives the same empty array as an empty file. A caller for which the
// difference matters has to check, as fromEveryDevice_data() does.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The oracle: the lines of content and where each ends, as the reference
// gives them from the bytes alone; in text mode without any CR, as
// QTextStream shows the lines of a device that drops them, the positions
// still the device's own.
QList<reference::Line> expectedLines(const QByteArray &content, bool textMode)
{
    QList<reference::Line> lines = reference::lineFeedLinesOf(content);
    if (textMode) {
        for (reference::Line &line : lines)
            line.text.remove(QLatin1Char('\r'));
        // CRs alone after the last line feed are no line.
        const QString name = reference::encodingName(content);
        const int unit = name.startsWith(QLatin1String("UTF-16")) ? 2
            : name.startsWith(QLatin1String("UTF-32"))            ? 4
                                                                  : 1;
        const int at = unit == 1 || name.endsWith(QLatin1String("BE")) ? unit - 1 : 0;
        const bool unended = content.size() < unit || content.size() % unit != 0
            || content.at(content.size() - unit + at) != '\n';
        if (!lines.isEmpty() && lines.last().text.isEmpty() && unended)
            lines.removeLast();
    }
    return lines;
}

// The edge cases of line ends, marks, invalid and cut-short sequences and
// the reader's own 64 KiB reads.
QList<std::pair<QString, QByteArray>> edgeCases()
{
    const QByteArray edge(65536, 'S'); // as long as one read of the device
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"a mark alone", "\xEF\xBB\xBF"},
        {"a mark and lines", "\xEF\xBB\xBFS0\r\nx\xDF\r\nS315\n\nS7"},
        {"empty lines", "\n\n\n"},
        {"no final line feed", "S0\nS315"},
        {"a CR that ends the file", "abc\ndef\r"},
        {"a CR alone after the last line feed", "abc\n\r"},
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
    QList<std::pair<QString, QByteArray>> all;
    for (const auto &[name, content] : cases)
        all.append({QString::fromLatin1(name), content});
    return all;
}

} // namespace

// QFETCH and addColumn need the type registered, and the macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Device)

// What compiles against LineReader as against QTextStream's reading half,
// and what is deleted because it cannot keep both meanings.
namespace dropin {
template<typename T, typename = void> struct Reads : std::false_type
{
};
template<typename T>
struct Reads<T, std::void_t<decltype(std::declval<LineReader &>() >> std::declval<T>())>> : std::true_type
{
};
template<typename T, typename = void> struct Writes : std::false_type
{
};
template<typename T>
struct Writes<T, std::void_t<decltype(std::declval<LineReader &>() << std::declval<T>())>> : std::true_type
{
};
static_assert(Reads<QString &>::value);
static_assert(Reads<QByteArray &>::value);
static_assert(Reads<QChar &>::value);
static_assert(Reads<char &>::value);
static_assert(Reads<short &>::value);
static_assert(Reads<unsigned short &>::value);
static_assert(Reads<int &>::value);
static_assert(Reads<unsigned &>::value);
static_assert(Reads<long &>::value);
static_assert(Reads<unsigned long &>::value);
static_assert(Reads<qlonglong &>::value);
static_assert(Reads<qulonglong &>::value);
static_assert(Reads<float &>::value);
static_assert(Reads<double &>::value);
static_assert(Reads<QTextStreamFunction>::value);
static_assert(!Reads<char *>::value, "a word of any length into a buffer of unknown size");
static_assert(!Writes<int>::value, "writing stays QTextStream's");
static_assert(!Writes<QString>::value, "writing stays QTextStream's");
static_assert(std::is_same_v<decltype(std::declval<const LineReader &>().atEnd()), bool>);
static_assert(std::is_same_v<decltype(std::declval<const LineReader &>().pos()), qint64>);
static_assert(std::is_default_constructible_v<LineReader>);
static_assert(std::is_constructible_v<LineReader, QIODevice *>);
static_assert(std::is_constructible_v<LineReader, FILE *>);
static_assert(std::is_constructible_v<LineReader, QString *>);
static_assert(std::is_constructible_v<LineReader, QByteArray *>);
static_assert(std::is_constructible_v<LineReader, const QByteArray &>);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
static_assert(
    std::is_same_v<decltype(std::declval<const LineReader &>().encoding()), QStringConverter::Encoding>);
#else
static_assert(std::is_same_v<decltype(std::declval<const LineReader &>().codec()), QTextCodec *>);
#endif
} // namespace dropin
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Q_DECLARE_METATYPE(LineReader::Encoding)
#endif

class tst_LineReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAsTheReference_data();
    void readsAsTheReference();
    void fromEveryDevice_data();
    void fromEveryDevice();
    void fromAString();
    void cutByMaxlen_data();
    void cutByMaxlen();
    void seeks();
    void statusStaysUntilReset();
    void followsAGrowingFile();
    void encodingAsSet();
    void markWithoutDetection_data();
    void markWithoutDetection();
    void differentialLines_data();
    void differentialLines();
    void differentialReading_data();
    void differentialReading();
    void positionsByCharacter_data();
    void positionsByCharacter();
    void asQTextStreamReads_data();
    void asQTextStreamReads();
    void readingLoops();
    void longestLine_data();
    void longestLine();
    void crsInTextMode();
    void positionsAmongCrs();
    void boundedMemory();
    void strictDecoding_data();
    void strictDecoding();
    void readingEnds_data();
    void readingEnds();
    void deviceGoneMidRead();
    void deviceOpenedLater();
    void fileChangingUnderIt_data();
    void fileChangingUnderIt();
    void exampleLines_data();
    void exampleLines();
    void exampleEnds_data();
    void exampleEnds();
    void terminal();
    void pipeFedSlowly_data();
    void pipeFedSlowly();

private:
    // A file of the test's own holding content; empty when it cannot be written.
    QString fileOf(const QByteArray &content);
    void boundedAsItSays(Device device, const QString &path, const QByteArray &content,
                         const QList<reference::Line> &expected);

    // Removed with its files when the test object goes. Paths that a data function puts into rows
    // therefore stay valid while those rows run.
    QTemporaryDir m_dir;
    int m_files = 0;
};

void tst_LineReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString tst_LineReader::fileOf(const QByteArray &content)
{
    // The counter is raised before use and never reset, so each call gets a new name and no test
    // overwrites a file that another row still refers to.
    QString path = m_dir.filePath(QStringLiteral("%1.s19").arg(++m_files));
    QFile file(path);
    // QFile buffers what is written, so write() can report the full size before the bytes reach
    // the disk. The flush brings a late failure to light here, not as a puzzling mismatch in the
    // reader.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return {};
    return path;
}

namespace {

// Reads all of source's lines, asking for more whenever the reader says that
// more may come, and compares them, and the positions, with expected.
void compareWithOracle(Source &source, const QList<reference::Line> &expected, qint64 size)
{
    LineReader &in = *source.reader;
    QString line = QStringLiteral("before");
    int i = 0;
    int waits = 0;
    for (;;) {
        if (in.readLineInto(&line)) {
            QVERIFY2(i < expected.size(), qPrintable(QStringLiteral("a line past the last: %1").arg(line)));
            QCOMPARE(line, expected.at(i).text);
            QCOMPARE(in.pos(), expected.at(i).end);
            ++i;
            continue;
        }
        QVERIFY(line.isEmpty());
        if (in.status() != QTextStream::Ok)
            break;
        // More may come: nothing to read until it does.
        QVERIFY(in.atEnd());
        QVERIFY2(++waits < 1000000 && source.more(),
                 qPrintable(QStringLiteral("waits after line %1 for more that never comes").arg(i)));
    }
    QCOMPARE(in.errorString(), QString());
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    QCOMPARE(i, expected.size());
    QCOMPARE(in.pos(), size);
    QVERIFY(in.atEnd());
    QVERIFY(in.readLine().isNull());
}

} // namespace

// Every catalogue sample, and each of the edge cases, as it is and in every
// wide encoding, from a file it opens.
void tst_LineReader::readsAsTheReference_data()
{
    QTest::addColumn<QByteArray>("content");

    QList<std::pair<QString, QByteArray>> utf8;
    const QDir samples(QStringLiteral(SOURCE_DIR "/sample/faults"));
    for (const QString &name : samples.entryList({QStringLiteral("*.s19")}, QDir::Files, QDir::Name))
        utf8.append({name, contentOf(samples.filePath(name))});
    utf8.append({QStringLiteral("bundled sample"), contentOf(QStringLiteral(SOURCE_DIR "/sample/test.s19"))});
    utf8.append(edgeCases());
    for (const auto &[name, content] : utf8) {
        for (const auto &[encoding, bytes] : inEveryEncoding(content))
            QTest::newRow(qPrintable(name + QLatin1String(", ") + encoding)) << bytes;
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
        {"UTF-16LE, a CR byte inside a character that ends the file",
         QByteArray("\xFF\xFE"
                    "a\0\x0D\x01",
                    6)},
        {"UTF-16BE, U+FFFE starting a line", QByteArray("\xFE\xFF\xFF\xFE\0\n\xFF\xFE", 8)},
        {"UTF-16LE, a mark alone", QByteArray("\xFF\xFE", 2)},
        {"UTF-32LE, a mark alone", QByteArray("\xFF\xFE\0\0", 4)},
        {"UTF-32LE, three bytes at the end", QByteArray("\xFF\xFE\0\0a\0\0\0\n\0\0\0b\0\0", 15)},
        {"UTF-32BE, a code unit past U+10FFFF", QByteArray("\0\0\xFE\xFF\0\x11\0\n\0\0\0\n\0\0\0x", 16)},
        // The last four bytes look like a CR (0D 00 00 00) across the last
        // whole unit, U+0D00, and the byte cut short after it.
        {"UTF-32LE, a CR's bytes across a unit cut short at the end",
         QByteArray("\xFF\xFE\0\0a\0\0\0\0\x0D\0\0\0", 13)},
    };
    for (const auto &[name, content] : wide)
        QTest::newRow(name) << content;
}

void tst_LineReader::readsAsTheReference()
{
    QFETCH(QByteArray, content);
    const QString path = fileOf(content);
    QVERIFY(!path.isEmpty());
    Source source;
    source.reader = std::make_unique<LineReader>(path);
    QCOMPARE(source.reader->pos(), qint64(0));
    compareWithOracle(source, expectedLines(content, false), content.size());
}

// Every kind of device and open mode, on the edge cases and two samples, in
// every encoding.
void tst_LineReader::fromEveryDevice_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<QByteArray>("content");

    QList<std::pair<QString, QByteArray>> contents = edgeCases();
    for (const char *name : {"query-past-invalid-inside.s19", "plain-cut-short-at-file-end-utf16.s19"})
        contents.append({QString::fromLatin1(name),
                         contentOf(QStringLiteral(SOURCE_DIR "/sample/faults/") + QLatin1String(name))});
    const std::pair<const char *, Device> devices[] = {
        {"a file it opens", Device::Path},
        {"a file", Device::File},
        {"an unbuffered file", Device::FileUnbuffered},
        {"a file in text mode", Device::FileText},
        {"a FILE handle", Device::FileHandle},
        {"a FILE handle in text mode", Device::FileHandleText},
        {"a buffer", Device::Buffer},
        {"a buffer in text mode", Device::BufferText},
        {"bytes", Device::Bytes},
        {"a byte array", Device::BytesPointer},
        {"a byte a read", Device::ByteAtATime},
        {"parts with nothing between", Device::InParts},
        {"a finished process", Device::ProcessFinished},
        {"a running process", Device::ProcessRunning},
        {"a local socket", Device::LocalSocket},
    };
    for (const auto &[deviceName, device] : devices) {
        for (const auto &[name, content] : contents) {
            QVERIFY(!content.isEmpty() || name == QLatin1String("empty"));
            QTest::newRow(qPrintable(QLatin1String(deviceName) + QLatin1String(": ") + name))
                << device << content;
        }
    }
}

void tst_LineReader::fromEveryDevice()
{
    QFETCH(Device, device);
    QFETCH(QByteArray, content);
    if (isChildProcess(device))
        SKIP_WITHOUT_CHILD_PROCESSES();
    for (const auto &[encoding, bytes] : inEveryEncoding(content)) {
        const QString path = fileOf(bytes);
        QVERIFY(!path.isEmpty());
        const std::unique_ptr<Source> source = sourceOf(device, path, bytes);
        QVERIFY2(source->reader, qPrintable(encoding));
        const QList<reference::Line> expected = expectedLines(bytes, isTextMode(device));
        compareWithOracle(*source, expected, bytes.size());
        if (!QTest::currentTestFailed())
            boundedAsItSays(device, path, bytes, expected);
        if (QTest::currentTestFailed())
            qWarning("in %s", qPrintable(encoding));
        QVERIFY(!QTest::currentTestFailed());
    }
}

// Bounded one character below the longest line, the reader delivers every
// line before the first that long and refuses that one, at its start.
void tst_LineReader::boundedAsItSays(Device device, const QString &path, const QByteArray &content,
                                     const QList<reference::Line> &expected)
{
    qint64 longest = 0;
    for (const reference::Line &line : expected)
        longest = qMax<qint64>(longest, line.text.size());
    if (longest < 2)
        return;
    const std::unique_ptr<Source> source = sourceOf(device, path, content);
    QVERIFY(source->reader);
    LineReader &in = *source->reader;
    in.setLongestLine(longest - 1);
    const QString name = reference::encodingName(content);
    const qint64 mark = name.startsWith(QLatin1String("UTF-16")) ? 2
        : name.startsWith(QLatin1String("UTF-32"))               ? 4
        : content.startsWith("\xEF\xBB\xBF")                     ? 3
                                                                 : 0;
    QString line;
    int i = 0;
    for (int waits = 0; waits < 1000000;) {
        if (in.readLineInto(&line)) {
            QVERIFY(expected.at(i).text.size() < longest);
            QCOMPARE(line, expected.at(i).text);
            ++i;
        } else if (in.status() != QTextStream::Ok || !source->more()) {
            break;
        } else {
            ++waits;
        }
    }
    QVERIFY(i < expected.size());
    QCOMPARE(expected.at(i).text.size(), longest);
    QCOMPARE(in.status(), QTextStream::ReadCorruptData);
    const qint64 start = i == 0 ? mark : expected.at(i - 1).end;
    QCOMPARE(in.errorString(),
             QStringLiteral("the line at byte %1 is longer than %2 characters, the longest read")
                 .arg(start)
                 .arg(longest - 1));
    QCOMPARE(in.pos(), i == 0 ? 0 : start); // before the first line, where reading began
}

// A string is read as it is, without a mark or an encoding, its positions
// indexes in it; what is appended later is read after.
void tst_LineReader::fromAString()
{
    QString text = QStringLiteral("\xFEFFS0\r\nx\xE9\r\n\nS7\r");
    LineReader in(&text, QIODevice::ReadOnly);
    QCOMPARE(in.string(), &text);
    QCOMPARE(in.device(), nullptr);
    QCOMPARE(in.readLine(), QString(QChar(0xFEFF)) + QStringLiteral("S0"));
    QCOMPARE(in.pos(), qint64(5));
    QCOMPARE(in.readLine(), QStringLiteral("x\xE9"));
    QCOMPARE(in.pos(), qint64(9));
    QCOMPARE(in.readLine(), QString());
    QCOMPARE(in.readLine(), QStringLiteral("S7"));
    QCOMPARE(in.pos(), qint64(text.size()));
    QVERIFY(in.readLine().isNull());
    text += QStringLiteral("\nmore 12");
    in.resetStatus();
    QCOMPARE(in.readLine(), QString());
    QString word;
    int number = 0;
    in >> word >> number;
    QCOMPARE(word, QStringLiteral("more"));
    QCOMPARE(number, 12);
    QVERIFY(in.seek(5));
    QCOMPARE(in.readAll(), text.mid(5));

    // Bytes, as for QTextStream, whether a literal or a QByteArray: not a
    // file name.
    LineReader literal("x = 1\r\ny");
    QString name;
    QString equals;
    int value = 0;
    literal >> name >> equals >> value;
    QCOMPARE(name + equals + QString::number(value), QStringLiteral("x=1"));
    QCOMPARE(literal.readLine(), QString());
    QCOMPARE(literal.readLine(), QStringLiteral("y"));
    QCOMPARE(literal.pos(), qint64(8));
    LineReader bytes(QByteArray("a\nb"));
    QCOMPARE(bytes.readLine(), QStringLiteral("a"));
    QCOMPARE(bytes.readLine(), QStringLiteral("b"));
    QCOMPARE(bytes.status(), QTextStream::Ok);
}

// With maxlen, the parts of a line are QTextStream's (a line of exactly
// maxlen characters, then an empty one; a CR before the line feed that the
// cut left in the part stays there), and between two parts, pos() is where
// the rest starts: a reader that seeks there reads the rest, as QTextStream
// does after the same parts. Half a pair is never delivered.
void tst_LineReader::cutByMaxlen_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("maxlen");
    QTest::addColumn<bool>("text");

    for (const qint64 maxlen : {1, 2, 3, 5}) {
        const QString at = QStringLiteral(", maxlen %1").arg(maxlen);
        const std::pair<const char *, QByteArray> cases[] = {
            {"ASCII", "S315ABCDEFGH\r\nxy\n\nz"},
            {"lines of maxlen and around it", "a\nab\nabc\nabcd\nabcde\nabcdef\r\n"},
            {"a CR that ends the file", "abcdef\r"},
            {"multi-byte", "\xC3\xA9\xE2\x82\xACx\xC3\xA9\n"},
            {"invalid bytes",
             "a\xE2\x82"
             "b\xC0\x80\xEF\xBF\xBD\xFF\n"},
            {"U+FEFFs inside",
             "\xEF\xBB\xBF"
             "a\xEF\xBB\xBF\xEF\xBB\xBF"
             "b\n"},
        };
        for (const auto &[name, content] : cases) {
            for (const auto &[encoding, bytes] : inEveryEncoding(content))
                QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(", ") + encoding + at))
                    << bytes << maxlen << false;
            // In text mode, where QTextStream's device drops the CRs of
            // UTF-8 alone (those of a wide encoding it tears from their
            // characters).
            QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(", text mode") + at))
                << content << maxlen << true;
        }
        // Lone CRs, which text mode drops (QTextStream also drops one at a
        // cut when it has read the whole device, where it is the line's).
        QTest::newRow(qPrintable(QLatin1String("CRs inside lines, text mode") + at))
            << QByteArray("ab\rcd\r\r\nef\r\r\r\ngh\rij\n\r") << maxlen << true;
    }
}

void tst_LineReader::cutByMaxlen()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, maxlen);
    QFETCH(bool, text);
    const QIODevice::OpenMode mode = text ? QIODevice::ReadOnly | QIODevice::Text : QIODevice::ReadOnly;
    const QString path = fileOf(content);
    // What QTextStream's reading leaves after its first `parts` parts.
    const auto restAfter = [&content, maxlen, mode](int parts) {
        QBuffer buffer;
        buffer.setData(content);
        buffer.open(mode);
        QTextStream stream(&buffer);
        for (int i = 0; i < parts; ++i)
            stream.readLine(maxlen);
        return stream.readAll();
    };
    QBuffer buffer;
    buffer.setData(content);
    QVERIFY(buffer.open(mode));
    QTextStream stream(&buffer);
    QFile file(path);
    QVERIFY(file.open(mode));
    LineReader in(&file);
    QString part;
    for (int parts = 1;; ++parts) {
        const QString expected = stream.readLine(maxlen);
        const bool got = in.readLineInto(&part, maxlen);
        QCOMPARE(got, !expected.isNull());
        if (!got)
            break;
        QCOMPARE(part, expected);
        QFile again(path);
        QVERIFY(again.open(mode));
        LineReader rest(&again);
        QVERIFY(rest.seek(in.pos()));
        QCOMPARE(rest.readAll(), restAfter(parts));
    }
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    QCOMPARE(in.pos(), qint64(content.size()));

    // A pair is never cut: the part before it comes one character short,
    // or, for maxlen 1, with the pair whole.
    LineReader pairs(fileOf("x\xF0\x9F\x98\x80\xF0\x9F\x98\x80y\n"));
    QString whole;
    while (pairs.readLineInto(&part, maxlen) && !part.isEmpty()) {
        QVERIFY2(!part.at(part.size() - 1).isHighSurrogate(), qPrintable(part));
        QVERIFY(part.size() <= qMax<qint64>(maxlen, 2));
        whole += part;
    }
    QCOMPARE(whole, QString::fromUtf8("x\xF0\x9F\x98\x80\xF0\x9F\x98\x80y"));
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
    Source again;
    again.reader = std::make_unique<LineReader>(path);
    compareWithOracle(again, expected, content.size());
    QVERIFY(in.seek(0));
    QCOMPARE(in.readLine(), expected.at(0).text);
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
    const std::unique_ptr<Source> pipe = sourceOf(Device::ProcessFinished, path, content);
    QVERIFY(pipe->reader);
    QCOMPARE(pipe->reader->readLine(), expected.at(0).text);
    QVERIFY(!pipe->reader->seek(0));
    QCOMPARE(pipe->reader->readLine(), expected.at(1).text);
}

// As QTextStream's, the status stays until resetStatus(), and reading
// goes on after a seek whatever it says; a line not there leaves the
// caller's string empty, as QTextStream does.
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
    QString line = QStringLiteral("kept?");
    QVERIFY(!in.readLineInto(&line));
    QVERIFY(line.isEmpty() && !line.isNull());
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    in.setStatus(QTextStream::ReadCorruptData);
    QCOMPARE(in.status(), QTextStream::ReadPastEnd); // only an Ok changes
    in.resetStatus();
    in.setStatus(QTextStream::ReadCorruptData);
    QCOMPARE(in.status(), QTextStream::ReadCorruptData);
    QVERIFY(in.seek(0));
    QCOMPARE(in.readLine(), QStringLiteral("S0")); // a status set stops nothing
}

// A log followed: after the end, lines appended are read once the status
// is reset, and seek(pos()) goes on from there, as with QTextStream.
void tst_LineReader::followsAGrowingFile()
{
    const QString path = fileOf("one\ntwo");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    LineReader in(&file);
    QCOMPARE(in.readLine(), QStringLiteral("one"));
    QCOMPARE(in.readLine(), QStringLiteral("two"));
    QVERIFY(in.readLine().isNull());
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    QFile writer(path);
    QVERIFY(writer.open(QIODevice::Append));
    QVERIFY(writer.write("\nthree\nfour\n") == 12 && writer.flush());
    in.resetStatus();
    QCOMPARE(in.readLine(), QString()); // the rest of "two", now ended
    QCOMPARE(in.readLine(), QStringLiteral("three"));
    QCOMPARE(in.pos(), qint64(14));
    QVERIFY(in.seek(in.pos()));
    QCOMPARE(in.readLine(), QStringLiteral("four"));
    QCOMPARE(in.status(), QTextStream::Ok);
    QCOMPARE(in.errorString(), QString());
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

    // Utf16 is the host's byte order; set in the middle of a line, an
    // encoding applies from pos() on.
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    LineReader host(fileOf(encoded(QStringLiteral("S0\n"),
                                   little ? LineReader::Encoding::Utf16LE : LineReader::Encoding::Utf16BE)
                               .mid(2)));
    host.setEncoding(LineReader::Encoding::Utf16);
    QCOMPARE(host.encoding(), LineReader::Encoding::Utf16);
    QCOMPARE(host.readLine(), QStringLiteral("S0"));
    LineReader switched(fileOf("ab \xE9\xE9\n\xE9\n"));
    QString word;
    switched >> word;
    QCOMPARE(word, QStringLiteral("ab"));
    switched.setEncoding(LineReader::Encoding::Latin1);
    QCOMPARE(switched.pos(), qint64(2));
    QCOMPARE(switched.readLine(), QString::fromLatin1(" \xE9\xE9"));
    QCOMPARE(switched.readLine(), QString::fromLatin1("\xE9"));
    // After a look ahead for the next line's end in the old encoding, the
    // new one looks again from pos(), in its own code units.
    LineReader ahead(fileOf(QByteArray("ab\n\0c\0\n\0d\0\n", 11)));
    QCOMPARE(ahead.readLine(), QStringLiteral("ab"));
    QVERIFY(!ahead.atEnd());
    ahead.setEncoding(LineReader::Encoding::Utf16BE);
    QCOMPARE(ahead.readLine(), QStringLiteral("c"));
    QCOMPARE(ahead.pos(), qint64(7));
    QCOMPARE(ahead.readLine(), QStringLiteral("d"));
    QCOMPARE(ahead.pos(), qint64(11));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    LineReader codec(fileOf("a\x82\xA0\nb\n"));
    codec.setCodec("Shift-JIS");
    QCOMPARE(codec.codec()->name(), QByteArray("Shift_JIS"));
    QCOMPARE(codec.readLine(), QString::fromUtf8("a\xE3\x81\x82"));
    QCOMPARE(codec.pos(), qint64(4));
    QCOMPARE(codec.readLine(), QStringLiteral("b"));
    LineReader wideCodec(fileOf(unmarked));
    wideCodec.setCodec("UTF-16BE");
    QCOMPARE(wideCodec.readLine(), QStringLiteral("S0"));
    QCOMPARE(wideCodec.codec()->mibEnum(), 1013);
    // A last line of bytes that make no character (the codec's escape back
    // to ASCII) gives no character to >> either.
    LineReader escape(fileOf("a\n\x1b(B"));
    escape.setCodec("ISO-2022-JP");
    QCOMPARE(escape.readLine(), QStringLiteral("a"));
    QChar none = QLatin1Char('x');
    escape >> none;
    QCOMPARE(none, QChar());
    QCOMPARE(escape.status(), QTextStream::ReadPastEnd);
    QCOMPARE(escape.pos(), qint64(5));
#endif
}

namespace {

// Runs script on in, one step a character, and says what each step got:
// the value, the status and the position after it.
template<typename Stream> QStringList run(Stream &in, const QByteArray &script)
{
    QStringList got;
    for (const char step : script) {
        QString value;
        switch (step) {
        case 'w': {
            QString s;
            in >> s;
            value = s;
            break;
        }
        case 'y': {
            QByteArray b;
            in >> b;
            value = QString::fromUtf8(b.toHex());
            break;
        }
        case 'c': {
            QChar c;
            in >> c;
            value = QString::number(c.unicode());
            break;
        }
        case 'h': {
            char c = 'q';
            in >> c;
            value = QString::number(int(c));
            break;
        }
        case 'i': {
            int i = -99;
            in >> i;
            value = QString::number(i);
            break;
        }
        case 'u': {
            unsigned int i = 99;
            in >> i;
            value = QString::number(i);
            break;
        }
        case 's': {
            short i = -99;
            in >> i;
            value = QString::number(i);
            break;
        }
        case 'U': {
            unsigned short i = 99;
            in >> i;
            value = QString::number(i);
            break;
        }
        case 'g': {
            long i = -99;
            in >> i;
            value = QString::number(i);
            break;
        }
        case 'G': {
            unsigned long i = 99;
            in >> i;
            value = QString::number(i);
            break;
        }
        case 'L': {
            qlonglong i = -99;
            in >> i;
            value = QString::number(i);
            break;
        }
        case 'Q': {
            qulonglong i = 99;
            in >> i;
            value = QString::number(i);
            break;
        }
        case 'f': {
            float f = -99;
            in >> f;
            value = QString::number(double(f), 'g', 9);
            break;
        }
        case 'd': {
            double f = -99;
            in >> f;
            value = QString::number(f, 'g', 17);
            break;
        }
        case '1':
            value = in.readLine();
            break;
        case 'm':
            value = in.readLine(3);
            break;
        case 'r':
            value = in.read(4);
            break;
        case 'a':
            value = in.readAll();
            break;
        case 'S':
            in.skipWhiteSpace();
            break;
        case 'W':
            in >> Qt::ws;
            break;
        case 'x':
            in >> Qt::hex;
            break;
        case 'o':
            in >> Qt::oct;
            break;
        case 'b':
            in >> Qt::bin;
            break;
        case 'D':
            in >> Qt::dec;
            break;
        case '0':
            in.setIntegerBase(0);
            break;
        case 'R':
            in.resetStatus();
            break;
        case 'e':
            value = in.atEnd() ? QStringLiteral("end") : QStringLiteral("more");
            break;
        case 'C':
            in.setLocale(QLocale::c());
            break;
        case 'E':
            in.setLocale(QLocale(QLocale::German, QLocale::Germany));
            break;
        case 'F':
            in.setLocale(QLocale(QLocale::French, QLocale::France));
            break;
        default:
            value = QStringLiteral("bad step");
        }
        // LineReader's readLine() says that it found nothing with
        // ReadPastEnd; QTextStream's leaves the status as it was.
        if constexpr (std::is_same_v<Stream, QTextStream>) {
            if ((step == '1' || step == 'm') && value.isNull())
                in.setStatus(QTextStream::ReadPastEnd);
        }
        got << QStringLiteral("%1 %2 [%3] %4")
                   .arg(QLatin1Char(step))
                   .arg(int(in.status()))
                   .arg(value)
                   .arg(in.pos());
    }
    return got;
}

} // namespace

// What QTextStream's reading half gets, LineReader gets: words, characters,
// numbers with the base the prefix or a manipulator gives and the locale's
// signs and separators, lines, parts, white space skipped, status and
// position after each step, on a device in binary and in text mode.
// Without detection, QTextStream's decoder still takes the set encoding's
// mark off the device's start, and reads Utf16 and Utf32 in the byte order
// their mark gives: LineReader reads them alike, from any device.
void tst_LineReader::markWithoutDetection_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<LineReader::Encoding>("encoding");
    QTest::addColumn<QString>("first");
    const QString text = QStringLiteral("ab\nc\n");
    QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF"
                                         "ab\nc\n")
                           << LineReader::Encoding::Utf8 << "ab";
    QTest::newRow("UTF-16BE") << encoded(text, LineReader::Encoding::Utf16BE) << LineReader::Encoding::Utf16BE
                              << "ab";
    QTest::newRow("UTF-16BE read as Utf16")
        << encoded(text, LineReader::Encoding::Utf16BE) << LineReader::Encoding::Utf16 << "ab";
    QTest::newRow("UTF-16LE read as Utf16")
        << encoded(text, LineReader::Encoding::Utf16LE) << LineReader::Encoding::Utf16 << "ab";
    QTest::newRow("UTF-32BE read as Utf32")
        << encoded(text, LineReader::Encoding::Utf32BE) << LineReader::Encoding::Utf32 << "ab";
    QTest::newRow("a UTF-8 mark in Latin-1") << QByteArray("\xEF\xBB\xBF"
                                                           "ab\nc\n")
                                             << LineReader::Encoding::Latin1 << "\u00ef\u00bb\u00bfab";
}

void tst_LineReader::markWithoutDetection()
{
    QFETCH(QByteArray, content);
    QFETCH(LineReader::Encoding, encoding);
    QFETCH(QString, first);
    QBuffer oracleBuffer(&content);
    QVERIFY(oracleBuffer.open(QIODevice::ReadOnly));
    QTextStream oracle(&oracleBuffer);
    oracle.setAutoDetectUnicode(false);
    differential::setOn(oracle, encoding);
    QCOMPARE(oracle.readLine(), first); // what QTextStream reads, on this Qt
    for (const Device device : {Device::Bytes, Device::ByteAtATime, Device::InParts}) {
        const std::unique_ptr<Source> source = sourceOf(device, QString(), content);
        LineReader &in = *source->reader;
        in.setAutoDetectUnicode(false);
        in.setEncoding(encoding);
        const auto next = [&] {
            QString line;
            while (!in.readLineInto(&line) && in.status() == QTextStream::Ok && source->more()) { }
            return line;
        };
        QCOMPARE(next(), first);
        QCOMPARE(next(), QStringLiteral("c"));
        QCOMPARE(in.pos(), qint64(content.size()));
    }
}

namespace {

// The differential's rows: each runs a group of seeds on one kind of device
// (a row per seed would start the program once per seed). Fewer seeds for a
// process and a local socket, each of which costs a process or a connection.
constexpr uint seedsInARow = 10;
constexpr uint processSeeds = 30;

void differentialRows(uint seeds)
{
    QTest::addColumn<uint>("first");
    QTest::addColumn<int>("kind");
    for (uint first = 0; first < seeds; first += seedsInARow) {
        for (int kind = 0; kind < differential::kindCount; ++kind) {
            if (first < processSeeds || differential::Kind(kind) < differential::Kind::ProcessFinished)
                QTest::addRow("seeds %u-%u, %s", first, first + seedsInARow - 1,
                              differential::kindName(differential::Kind(kind)))
                    << first << kind;
        }
    }
}

// Runs the differential on the seeds of a row, scripts of lines alone or of
// the whole reading half; the first difference fails the row, with its seed.
void differentialRow(bool linesOnly)
{
    QFETCH(uint, first);
    QFETCH(int, kind);
    using namespace differential;
    const Kind k = Kind(kind);
    QTemporaryDir dir;
    for (uint seed = first; seed < first + seedsInARow; ++seed) {
        std::mt19937 random(seed * 16 + uint(kind));
        const Content content = differential::contentOf(random, random() % 4 != 0, !linesOnly);
        const Script script = scriptOf(random, content, seekableKind(k), inPartsKind(k), linesOnly);
        const Outcome outcome = run(content, script, k, dir.filePath(QStringLiteral("content")));
        QVERIFY2(outcome.difference.isEmpty(),
                 qPrintable(
                     QStringLiteral("seed %1: %2 %3").arg(seed).arg(outcome.difference, outcome.streamLeft)));
        QVERIFY(outcome.steps > 0);
    }
}

} // namespace

// The seeded differential (tests/linereaderdiff.h) on scripts of lines,
// atEnd(), resetStatus(), seek(), setEncoding() and setLongestLine():
// random content at the read edges in a random encoding, from each kind of
// device, read as QTextStream reads it over a buffer and over the text the
// bytes say, and every pos() where the rest decodes to what is left to
// read. On the library as shipped and on the patched one alike: where
// QTextStream over the bytes leaves their text, the text decides.
void tst_LineReader::differentialLines_data()
{
    differentialRows(60);
}

void tst_LineReader::differentialLines()
{
    differentialRow(true);
}

// The seeded differential on scripts of the whole reading half (lines,
// parts, read(), readAll(), words, numbers, characters, skipWhiteSpace(),
// atEnd(), resetStatus(), seek(), setEncoding(), and now and then a bound
// set by setLongestLine()) over content that mostly ends in a line feed (in
// UTF-16 and UTF-32 a unit cut short at the end leaves its bytes across the
// last unit).
void tst_LineReader::differentialReading_data()
{
    differentialRows(150);
}

void tst_LineReader::differentialReading()
{
    differentialRow(false);
}

// Characters read one at a time: pos() after each is its byte offset; only
// between the halves of a pair in UTF-8 and UTF-32, where no byte offset
// starts, is it -1, and the next character's offset is exact again. In
// UTF-16 each half is a code unit of its own.
void tst_LineReader::positionsByCharacter_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<qint64>>("positions"); // after each character
    const QString text = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                           "b\n");
    QTest::newRow("UTF-8") << text.toUtf8() << QList<qint64>{1, -1, 5, 6, 7};
    QTest::newRow("UTF-16LE") << encoded(text, LineReader::Encoding::Utf16LE)
                              << QList<qint64>{4, 6, 8, 10, 12};
    QTest::newRow("UTF-16BE") << encoded(text, LineReader::Encoding::Utf16BE)
                              << QList<qint64>{4, 6, 8, 10, 12};
    QTest::newRow("UTF-32LE") << encoded(text, LineReader::Encoding::Utf32LE)
                              << QList<qint64>{8, -1, 12, 16, 20};
    // Lone surrogates' units side by side, which the decoder passes on as
    // they are: two characters of 4 bytes each, that look like a pair.
    QByteArray lone = encoded(QStringLiteral("a"), LineReader::Encoding::Utf32BE);
    lone += QByteArray("\0\0\xD8\0\0\0\xDC\0\0\0\0b\0\0\0\n", 16);
    QTest::newRow("UTF-32BE, lone surrogates") << lone << QList<qint64>{8, 12, 16, 20, 24};
    // A unit past U+10FFFF, which Qt 5's decoder and Qt 6's before 6.11 make
    // two characters of, and 6.11's (and a Qt Core patched so) one
    // replacement character: each position as the decoder running makes it.
    const QByteArray past("\xFF\xFE\0\0a\0\0\0\0\0\x11\0b\0\0\0\n\0\0\0", 20);
    QTextStream decoded(past);
    const bool two = decoded.readAll().size() == 5;
    QTest::newRow("UTF-32LE, past U+10FFFF")
        << past << (two ? QList<qint64>{8, -1, 12, 16, 20} : QList<qint64>{8, 12, 16, 20});
}

void tst_LineReader::positionsByCharacter()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<qint64>, positions);
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LineReader in(&buffer);
    QList<qint64> got;
    QChar c;
    while (!(in >> c).atEnd() || !c.isNull()) {
        got.append(in.pos());
        if (in.atEnd())
            break;
    }
    QCOMPARE(got, positions);
}

void tst_LineReader::asQTextStreamReads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("text");

    const std::pair<const char *, std::pair<QByteArray, QByteArray>> cases[] = {
        {"a config", {"width = 80\r\nratio = 1.5\r\nname = Ada Lovelace\r\n", "wwiwwdwwwwe"}},
        {"integers of every type",
         {"  42 -7 +3 65535 -32768 4294967295 -9223372036854775807 18446744073709551615", "iisUsuLQe"}},
        {"every integer operator", {"1 2 3 4 5 6 7 8 9", "isUugGLQie"}},
        {"prefixes", {"0x1f 0X1F 0b101 017 0 08 0x 0b2 -0x5", "iiiiiiRiRiRiRie"}},
        {"bases set", {"1f 0x1f 101 0b101 17 017 19", "xiiRbiiRoiiRDiR0ie"}},
        {"reals",
         {"1.5 -2e3 .5 1e 3. inf -INF nan +NaN 1e400 0.1 1234567890123456789012345", "ddddRddddddddde"}},
        {"floats", {"3.25 1e39 -0", "fffe"}},
        {"no number", {"abc 12", "iRwie"}},
        {"nothing left", {"12   \n  ", "iieRw"}},
        {"empty", {"", "iRwRcRdRe1a"}},
        {"characters, not skipping white space", {" a\tb\n", "chchcce"}},
        {"a word then the line's rest", {"key value with spaces\nnext", "w1w1e"}},
        {"white space skipped", {"  \n\t a b", "SwWwe"}},
        {"parts and reads", {"abcdefgh\nij\r\nk", "mmmmmrrrrRe"}},
        {"read all after a number", {"12 rest\nof it\r\n", "ia"}},
        {"German numbers", {"1.234,5 -3,25 1.000.000 7 1.5", "EddiiCde"}},
        {"French numbers", {"1\u202f234,5 -3,25", "Fdde"}},
        {"bytes of a word", {"\xC3\xA9t\xC3\xA9 x", "yye"}},
        {"lines with CRs", {"a\rb\r\n\rc\r\n\r\nd\r", "1111111e"}},
    };
    for (const auto &[name, test] : cases) {
        QTest::newRow(qPrintable(QLatin1String(name))) << test.first << test.second << false;
        QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(", text mode")))
            << test.first << test.second << true;
    }
}

void tst_LineReader::asQTextStreamReads()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, script);
    QFETCH(bool, text);
    const QIODevice::OpenMode mode = text ? QIODevice::ReadOnly | QIODevice::Text : QIODevice::ReadOnly;
    QBuffer streamed;
    streamed.setData(content);
    QVERIFY(streamed.open(mode));
    QTextStream stream(&streamed);
    QBuffer read;
    read.setData(content);
    QVERIFY(read.open(mode));
    LineReader in(&read);
    const QStringList expected = run(stream, script);
    const QStringList got = run(in, script);
    if (!text) {
        QCOMPARE(got, expected);
        return;
    }
    // In text mode the positions are the device's, which QTextStream's are
    // not past a CR; the rest is QTextStream's.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got.at(i).section(QLatin1Char(' '), 0, -2), expected.at(i).section(QLatin1Char(' '), 0, -2));
}

// The loops of doc/reading-loops.md, compiled with both types, get the
// same; where QTextStream's positions are not the file's (text mode past
// CRs), LineReader's are.
void tst_LineReader::readingLoops()
{
    // A config reader with operator>>.
    const QByteArray config = "width = 80\r\nratio = 1.5\nname = 3e2\nbroken line\nheight = 2\n";
    QBuffer configFile;
    configFile.setData(config);
    QVERIFY(configFile.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream configStream(&configFile);
    const auto expectedSettings = readingloops::settings(configStream);
    QCOMPARE(expectedSettings.size(), 3);
    QVERIFY(configFile.seek(0));
    LineReader configReader(&configFile);
    QCOMPARE(readingloops::settings(configReader), expectedSettings);

    // A CSV reader that names the byte of a bad row, in text mode on CRLF.
    const QByteArray table = "a,b,c\r\n1,2,3\r\n4,5\r\n6,7,8\r\n9\r\n";
    const QString csvPath = fileOf(table);
    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream csvStream(&csvFile);
    const auto [streamRows, streamErrors] = readingloops::csv(csvStream, 3);
    QVERIFY(csvFile.seek(0));
    LineReader csvReader(&csvFile);
    const auto [rows, errors] = readingloops::csv(csvReader, 3);
    QCOMPARE(rows, streamRows);
    QCOMPARE(errors,
             QStringList({QStringLiteral("bad row at byte 14"), QStringLiteral("bad row at byte 26")}));
    QCOMPARE(streamErrors.size(), errors.size()); // QTextStream counts the bytes without their CRs

    // A filter on standard input: a pipe read through a FILE *.
    const QByteArray log = "ok 1\nerror: disk\nok 2\r\nerror: net\r\n";
    const auto filtered = [&log](auto reader) {
        int ends[2];
        if (::pipe(ends) != 0)
            return QStringList();
        if (::write(ends[1], log.constData(), size_t(log.size())) != log.size())
            return QStringList();
        ::close(ends[1]);
        FILE *input = ::fdopen(ends[0], "r");
        QStringList kept = reader(input);
        std::fclose(input);
        return kept;
    };
    const QStringList expectedKept = filtered([](FILE *input) {
        QTextStream in(input);
        return readingloops::filter(in, QStringLiteral("error"));
    });
    QCOMPARE(expectedKept, QStringList({QStringLiteral("error: disk"), QStringLiteral("error: net")}));
    QCOMPARE(filtered([](FILE *input) {
                 LineReader in(input);
                 return readingloops::filter(in, QStringLiteral("error"));
             }),
             expectedKept);

    // A process's output once it has finished, its last line without a line feed.
    SKIP_WITHOUT_CHILD_PROCESSES();
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("printf 'a\\nb\\r\\nc'")};
    const QStringList expectedOutput = readingloops::output<QTextStream>(QStringLiteral("sh"), arguments);
    QCOMPARE(expectedOutput, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(readingloops::output<LineReader>(QStringLiteral("sh"), arguments), expectedOutput);
}

// setLongestLine(n) refuses exactly the lines longer than n characters,
// whatever n, the encoding, the line end and the open mode: every line of
// n characters is read, in a file far longer than a read, and the first of
// n + 1 ends the reading at its start.
void tst_LineReader::longestLine_data()
{
    QTest::addColumn<qint64>("longest");
    QTest::addColumn<QString>("character"); // of which the lines are made
    QTest::addColumn<LineReader::Encoding>("encoding");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("text");

    for (const qint64 longest : {1, 7, 1000, 16383, 16384, 70000}) {
        const std::tuple<const char *, QString, LineReader::Encoding> kinds[] = {
            {"ASCII", QStringLiteral("S"), LineReader::Encoding::Utf8},
            {"three-byte UTF-8", QStringLiteral("\u20AC"), LineReader::Encoding::Utf8},
            {"UTF-16LE", QStringLiteral("S"), LineReader::Encoding::Utf16LE},
            {"UTF-32BE", QStringLiteral("\u00E9"), LineReader::Encoding::Utf32BE},
            {"Latin-1", QStringLiteral("\u00E9"), LineReader::Encoding::Latin1},
        };
        for (const auto &[name, character, encoding] : kinds) {
            for (const QByteArray &end : {QByteArray("\n"), QByteArray("\r\n")}) {
                for (const bool text : {false, true}) {
                    QTest::newRow(
                        qPrintable(QStringLiteral("%1, %2, %3%4")
                                       .arg(longest)
                                       .arg(QLatin1String(name),
                                            end.size() == 2 ? QLatin1String("CRLF") : QLatin1String("LF"),
                                            text ? QLatin1String(", text mode") : QLatin1String(""))))
                        << longest << character << encoding << end << text;
                }
            }
        }
    }
}

void tst_LineReader::longestLine()
{
    QFETCH(qint64, longest);
    QFETCH(QString, character);
    QFETCH(LineReader::Encoding, encoding);
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, text);
    const QString line = character.repeated(int(longest));
    const int lines = int(qMax<qint64>(3, 200000 / (longest + 2)));
    QString all;
    for (int i = 0; i < lines; ++i)
        all += line + QLatin1String(lineEnd);
    all += line + character + QLatin1String(lineEnd) + QStringLiteral("after\n");
    const auto bytesOf = [encoding](const QString &part) {
        return encoding == LineReader::Encoding::Utf8 ? part.toUtf8()
            : encoding == LineReader::Encoding::Latin1
            ? part.toLatin1()
            : encoded(part, encoding).mid(encoding == LineReader::Encoding::Utf16LE ? 2 : 4);
    };
    const QByteArray content = bytesOf(all);
    const qint64 tooLongAt = bytesOf(all.left(int(lines * (longest + lineEnd.size())))).size();
    QFile file(fileOf(content));
    QVERIFY(file.open(text ? QIODevice::ReadOnly | QIODevice::Text : QIODevice::ReadOnly));
    LineReader in(&file);
    in.setAutoDetectUnicode(false);
    in.setEncoding(encoding);
    in.setLongestLine(longest);
    in.setStrictDecoding(text); // the bound holds the same when strict
    QString got;
    for (int i = 0; i < lines; ++i) {
        QVERIFY2(in.readLineInto(&got),
                 qPrintable(QStringLiteral("line %1: %2").arg(i).arg(in.errorString())));
        QCOMPARE(got, line);
    }
    QCOMPARE(in.pos(), tooLongAt);
    QVERIFY(!in.readLineInto(&got));
    QCOMPARE(in.status(), QTextStream::ReadCorruptData);
    QCOMPARE(in.errorString(),
             QStringLiteral("the line at byte %1 is longer than %2 characters, the longest read")
                 .arg(tooLongAt)
                 .arg(longest));
    QCOMPARE(in.pos(), tooLongAt);
}

// In text mode, CRs count for nothing, however many: a line of a million
// of them and a character is one character long, and its end is where the
// bytes say, in every encoding.
void tst_LineReader::crsInTextMode()
{
    const QByteArray crs(1000000, '\r');
    for (const auto &[encoding, content] :
         inEveryEncoding("a\n" + crs + "x\r\n" + crs + "\n0123456789\ry\n" + crs)) {
        const QList<reference::Line> expected = expectedLines(content, true);
        QCOMPARE(expected.size(), 4);
        QCOMPARE(expected.at(3).text, QStringLiteral("0123456789y"));
        const QString path = fileOf(content);
        for (const qint64 longest : {qint64(11), qint64(10)}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
            LineReader in(&file);
            in.setLongestLine(longest);
            for (int i = 0; i < 3; ++i) {
                QVERIFY2(in.readLineInto(nullptr),
                         qPrintable(encoding + QLatin1String(": ") + in.errorString()));
                QCOMPARE(in.pos(), expected.at(i).end);
            }
            if (longest == 11) {
                QCOMPARE(in.readLine(), expected.at(3).text);
                QCOMPARE(in.pos(), expected.at(3).end);
                QVERIFY(in.readLine().isNull());
                QCOMPARE(in.status(), QTextStream::ReadPastEnd);
                QCOMPARE(in.pos(), qint64(content.size()));
            } else {
                const QString refused = in.readLine();
                QVERIFY2(refused.isNull(), qPrintable(encoding + QLatin1String(": ") + refused));
                QCOMPARE(in.errorString(),
                         QStringLiteral("the line at byte %1 is longer than 10 characters, the longest read")
                             .arg(expected.at(2).end));
            }
        }
    }
}

// Inside a text-mode line of more CRs than a read takes, whose CRs the
// reader drops as it reads them, pos() after each character is still the
// device's: where the character ends (the CRs after it not yet passed).
void tst_LineReader::positionsAmongCrs()
{
    constexpr qint64 many = 70000; // more than one read of the device
    const QByteArray crs(int(many), '\r');
    for (const auto &[encoding, content] : inEveryEncoding("a" + crs + "b" + crs + "c\r\n")) {
        const qint64 unit = encoding.startsWith(QLatin1String("UTF-32")) ? 4
            : encoding.startsWith(QLatin1String("UTF-16"))               ? 2
                                                                         : 1;
        const qint64 mark = unit == 1 ? 0 : unit;
        const QString path = fileOf(content);
        for (const QIODevice::OpenMode mode :
             {QIODevice::ReadOnly | QIODevice::Text,
              QIODevice::ReadOnly | QIODevice::Text | QIODevice::Unbuffered}) {
            QFile file(path);
            QVERIFY(file.open(mode));
            LineReader in(&file);
            QList<qint64> positions;
            QString text;
            QChar c;
            while (!(in >> c).atEnd() || !c.isNull()) {
                text += c;
                positions.append(in.pos());
                if (in.atEnd())
                    break;
            }
            QCOMPARE(text, QStringLiteral("abc\n"));
            const QList<qint64> expected{mark + unit, mark + unit * (2 + many), mark + unit * (3 + 2 * many),
                                         qint64(content.size())};
            const auto shown = [](const QList<qint64> &list) {
                QStringList out;
                for (const qint64 at : list)
                    out.append(QString::number(at));
                return out.join(QLatin1Char(' '));
            };
            QVERIFY2(positions == expected,
                     qPrintable(
                         QStringLiteral("%1: %2, not %3").arg(encoding, shown(positions), shown(expected))));
            // An encoding set there takes the rest of the line from pos() on,
            // its CRs counted where they were.
            QVERIFY(in.seek(0));
            in >> c;
            in.setEncoding(in.encoding());
            QCOMPARE(in.pos(), expected.at(0));
            in >> c;
            QCOMPARE(c, QLatin1Char('b'));
            QCOMPARE(in.pos(), expected.at(1));
            in.setEncoding(in.encoding());
            QCOMPARE(in.readLine(), QStringLiteral("c"));
            QCOMPARE(in.pos(), qint64(content.size()));
            if (encoding != QLatin1String("UTF-16LE"))
                continue;
            // An encoding of other code units set there: the CRs taken out
            // were the old one's, and the bytes are read again (a file) or get
            // them back (a sequential device). In UTF-16BE the rest is one line
            // of U+0D00s, with no line feed.
            const QString units = QString(int(many), QChar(0x0D00)) + QChar(0x6200)
                + QString(int(many), QChar(0x0D00)) + QChar(0x6300) + QChar(0x0D00) + QChar(0x0A00);
            Trickle trickle(content, Trickle::Way::ByteAtATime);
            trickle.setTextModeEnabled(true);
            LineReader fromFile(&file), fromTrickle(&trickle);
            for (LineReader *other : {&fromFile, &fromTrickle}) {
                QVERIFY(file.seek(0));
                *other >> c;
                QCOMPARE(c, QLatin1Char('a'));
                other->setEncoding(LineReader::Encoding::Utf16BE);
                QCOMPARE(other->pos(), expected.at(0));
                QCOMPARE(other->readLine(), units);
                QCOMPARE(other->pos(), qint64(content.size()));
            }
        }
    }
}

namespace {

// A sequential device of size bytes of fill, then tail.
class Generator : public QIODevice
{
public:
    Generator(qint64 size, char fill, QByteArray tail, QIODevice::OpenMode mode)
        : m_size(size)
        , m_fill(fill)
        , m_tail(std::move(tail))
    {
        open(mode);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 most) override
    {
        if (m_read >= m_size + m_tail.size())
            return -1;
        const qint64 fill = qMin(most, m_size - m_read);
        if (fill > 0) {
            std::memset(data, m_fill, size_t(fill));
            m_read += fill;
            return fill;
        }
        const qint64 count = qMin(most, m_size + m_tail.size() - m_read);
        std::memcpy(data, m_tail.constData() + (m_read - m_size), size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_size;
    char m_fill;
    QByteArray m_tail;
    qint64 m_read = 0;
};

// The most memory this process has held, in KiB.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = status.readAll();
    const auto at = all.indexOf("\nVmHWM:");
    return at < 0
        ? -1
        : all.mid(at + 7, all.indexOf('\n', at + 1) - at - 7).trimmed().split(' ').value(0).toLongLong();
}

} // namespace

// Memory stays within a few times the bound, whatever a line holds: 256 MiB
// of CRs in text mode make a line of one character, and 256 MiB without a
// line feed are refused, both read in less than a tenth of that.
void tst_LineReader::boundedMemory()
{
    const qint64 before = peakMemory();
    if (before < 0)
        QSKIP("no /proc/self/status to tell the memory held");
    const qint64 size = qint64(256) * 1024 * 1024;
    Generator crs(size, '\r', "x\r\n", QIODevice::ReadOnly | QIODevice::Text);
    LineReader in(&crs);
    in.setLongestLine(1000);
    QCOMPARE(in.readLine(), QStringLiteral("x"));
    QCOMPARE(in.pos(), size + 3);
    QVERIFY(in.readLine().isNull());
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    Generator endless(size, 'S', "\n", QIODevice::ReadOnly);
    LineReader refusing(&endless);
    refusing.setLongestLine(1000);
    QVERIFY(refusing.readLine().isNull());
    QCOMPARE(refusing.errorString(),
             QStringLiteral("the line at byte 0 is longer than 1000 characters, the longest read"));
    const qint64 grown = peakMemory() - before;
    QVERIFY2(grown < size / 1024 / 10, qPrintable(QStringLiteral("%1 KiB more held").arg(grown)));
}

// Strict decoding ends the reading at the first byte the encoding cannot
// decode, with its offset; the lines before it are delivered, and valid
// text, U+FEFF and U+FFFD of the file among it, reads as without it.
void tst_LineReader::strictDecoding_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("lines"); // before the one that cannot be decoded
    QTest::addColumn<QString>("why"); // empty: all of it decodes

    QTest::newRow("valid UTF-8") << QByteArray(
        "S0\n\xEF\xBB\xBFx\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\n\xF4\x8F\xBF\xBF")
                                 << 3 << QString();
    QTest::newRow("an overlong sequence")
        << QByteArray("S0\nab\xC0\x80\n") << 1 << QStringLiteral("the byte at 5 is not UTF-8");
    QTest::newRow("a lone continuation byte")
        << QByteArray("\x80") << 0 << QStringLiteral("the byte at 0 is not UTF-8");
    QTest::newRow("a surrogate") << QByteArray("a\n\nxy\xED\xA0\x80\n") << 2
                                 << QStringLiteral("the byte at 5 is not UTF-8");
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 0
                                   << QStringLiteral("the byte at 0 is not UTF-8");
    QTest::newRow("cut short at the end")
        << QByteArray("ok\r\nS7\xE2\x82") << 1 << QStringLiteral("the byte at 6 is not UTF-8");
    QTest::newRow("cut short before a line feed") << QByteArray("\xEF\xBB\xBF"
                                                                "ab\xF0\x9F\x98\n")
                                                  << 0 << QStringLiteral("the byte at 5 is not UTF-8");
    QTest::newRow("UTF-16LE, a lone low surrogate") << QByteArray("\xFF\xFE"
                                                                  "a\0\n\0b\0\x00\xDC\n\0",
                                                                  12)
                                                    << 1 << QStringLiteral("the byte at 8 is not UTF-16LE");
    QTest::newRow("UTF-16BE, half a code unit at the end")
        << QByteArray("\xFE\xFF\0a\0\n\0", 7) << 1 << QStringLiteral("the byte at 6 is not UTF-16BE");
    QTest::newRow("UTF-32LE, past U+10FFFF") << QByteArray("\xFF\xFE\0\0"
                                                           "a\0\0\0\0\0\x11\0\n\0\0\0",
                                                           16)
                                             << 0 << QStringLiteral("the byte at 8 is not UTF-32LE");
    QTest::newRow("UTF-16LE, valid pairs")
        << encoded(QString::fromUtf8("\xF0\x9F\x98\x80\nx"), LineReader::Encoding::Utf16LE) << 2 << QString();
}

void tst_LineReader::strictDecoding()
{
    QFETCH(QByteArray, content);
    QFETCH(int, lines);
    QFETCH(QString, why);
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    const QString path = fileOf(content);
    LineReader in(path);
    in.setStrictDecoding(true);
    QVERIFY(in.strictDecoding());
    QString line;
    for (int i = 0; i < lines; ++i) {
        QVERIFY2(in.readLineInto(&line), qPrintable(in.errorString()));
        QCOMPARE(line, expected.at(i).text);
    }
    const qint64 at = in.pos();
    QVERIFY(!in.readLineInto(&line));
    QCOMPARE(in.errorString(), why);
    QCOMPARE(in.status(), why.isEmpty() ? QTextStream::ReadPastEnd : QTextStream::ReadCorruptData);
    QCOMPARE(in.pos(), at);
    // Not strict, the same bytes are read to the end.
    LineReader lenient(path);
    int count = 0;
    while (lenient.readLineInto(&line))
        ++count;
    QCOMPARE(count, expected.size());
    QCOMPARE(lenient.status(), QTextStream::ReadPastEnd);
}

// The two TooLong values need no set-up of their own; the other two choose a device that was never
// opened and a path where no file exists.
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

    // The first two lines take 6 and 11 bytes, so the third starts at byte 17. The second has
    // exactly 10 characters and must be delivered, while the third has 11 and must not.
    QTest::newRow("a line past the bound")
        << End::TooLong << QByteArray("short\n0123456789\n0123456789A\nS7\n") << 2
        << QStringLiteral("the line at byte 17 is longer than 10 characters, the longest read");
    // 300000 bytes are more than four reads of 65536, so the bound has to be applied while no line
    // feed has been seen.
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
    QVERIFY(line.isEmpty());
    QCOMPARE(in->status(), QTextStream::ReadCorruptData);
    QCOMPARE(in->errorString(), why);
    QVERIFY(in->atEnd());
    QVERIFY(!in->readLineInto(&line));
    QCOMPARE(in->pos(), at);
}

// A device closed, or deleted, while it is read ends the reading with the
// reason; every line before is whole.
void tst_LineReader::deviceGoneMidRead()
{
    QByteArray content;
    for (int i = 0; i < 5000; ++i)
        content += "S315000000000DB45B02A950F79E45EC933AE1882FD6D" + QByteArray::number(i % 10) + '\n';
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    QFile file(fileOf(content));
    QVERIFY(file.open(QIODevice::ReadOnly));
    LineReader in(&file);
    QString line;
    QVERIFY(in.readLineInto(&line));
    file.close();
    int read = 1;
    while (in.readLineInto(&line))
        QCOMPARE(line, expected.at(read++).text);
    QVERIFY(read < expected.size());
    QCOMPARE(in.status(), QTextStream::ReadCorruptData);
    QCOMPARE(in.errorString(), QStringLiteral("the device was closed while it was read"));

    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(content);
    QVERIFY(buffer->open(QIODevice::ReadOnly));
    LineReader gone(buffer.get());
    QVERIFY(gone.readLineInto(&line));
    buffer.reset();
    read = 1;
    while (gone.readLineInto(&line))
        QCOMPARE(line, expected.at(read++).text);
    QCOMPARE(gone.errorString(), QStringLiteral("the device was deleted while it was read"));
    QCOMPARE(gone.device(), nullptr);
}

// A device may be opened after the reader is made, and set later; a reader
// without one says so.
void tst_LineReader::deviceOpenedLater()
{
    const QString path = fileOf("\xEF\xBB\xBFS0\nS7\n");
    QFile file(path);
    LineReader in(&file);
    QCOMPARE(in.pos(), qint64(0));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(in.readLine(), QStringLiteral("S0"));
    QCOMPARE(in.pos(), qint64(6));

    LineReader none;
    QCOMPARE(none.device(), nullptr);
    QVERIFY(none.readLine().isNull());
    QCOMPARE(none.errorString(), QStringLiteral("there is no device to read"));
    QVERIFY(none.atEnd());
    QFile other(path);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QVERIFY(other.seek(6));
    none.setDevice(&other);
    QCOMPARE(none.status(), QTextStream::Ok);
    QCOMPARE(none.pos(), qint64(6));
    QCOMPARE(none.readLine(), QStringLiteral("S7"));

    QFile writeOnly(m_dir.filePath(QStringLiteral("written")));
    QVERIFY(writeOnly.open(QIODevice::WriteOnly));
    LineReader unreadable(&writeOnly);
    QVERIFY(unreadable.readLine().isNull());
    QCOMPARE(unreadable.errorString(), QStringLiteral("the device is not open for reading"));
}

// A file cut or appended to while it is read ends the reading with the
// reason, from every kind of file; the lines before are the file's as it was.
void tst_LineReader::fileChangingUnderIt_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<bool>("cut");
    for (const auto &[name, device] : {std::pair("a file it opens", Device::Path),
                                       {"a file", Device::File},
                                       {"an unbuffered file", Device::FileUnbuffered},
                                       {"a file in text mode", Device::FileText},
                                       {"a FILE handle", Device::FileHandle}}) {
        QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(", cut"))) << device << true;
        QTest::newRow(qPrintable(QLatin1String(name) + QLatin1String(", appended to"))) << device << false;
    }
}

void tst_LineReader::fileChangingUnderIt()
{
    QFETCH(Device, device);
    QFETCH(bool, cut);
    QByteArray content;
    for (int i = 0; i < 5000; ++i)
        content += "S315000000000DB45B02A950F79E45EC933AE1882FD6D" + QByteArray::number(i % 10) + '\n';
    const QString path = fileOf(content);
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    const std::unique_ptr<Source> source = sourceOf(device, path, content);
    QVERIFY(source->reader);
    LineReader &in = *source->reader;
    QString line;
    QVERIFY(in.readLineInto(&line));
    if (cut) {
        QVERIFY(QFile::resize(path, 70000));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append) && file.write("S7\n") == 3 && file.flush());
    }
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

// Says what the program reads. exampleEnds() turns each value into a file, a link, a shell command
// or an injected fault, and leaves in content the lines that must still be printed.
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
                                   << QByteArray(
                                          "lines: test.s19: cannot read at byte 65536: Input/output error\n");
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
    // The program is given the bare name test.s19, so its messages can be compared without the
    // changing name of the temporary directory.
    example.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // sh -c takes the first argument after the command as $0, so the program's path needs no
    // quoting inside the command. exec puts the program in the shell's place, and the exit code is
    // then its own. An output that starts with a dash brings its own argument in place of the file
    // name.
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
            // Just the lines whole within the first 65536 bytes are expected. At 47 bytes each
            // that is 1394 lines, so content is cut to 65518 bytes.
            content.truncate(content.lastIndexOf('\n', 65535) + 1);
        }
        break;
    }
    case Input::Endless:
        // Within a memory limit that a line read whole would pass.
        command = QStringLiteral("ulimit -v 1000000; exec \"$0\" /dev/zero");
        // No line is ever completed, so nothing may be printed.
        content.clear();
        break;
    case Input::StandardInput:
        // cat makes the program's standard input a pipe made by the shell. The status of a
        // pipeline is that of its last command, so the exit code is still the program's.
        command = QStringLiteral("cat | exec \"$0\" -");
        break;
    case Input::EndlessLines:
        // yes does not stop by itself. It ends when the program exits and its pipe breaks, which
        // is what lets the wait below return in time.
        command = QStringLiteral("yes S315 | exec \"$0\" - > /dev/full");
        break;
    case Input::TooLong: {
        content = QByteArray(LineReader::DefaultLongestLine + 1, 'S') + '\n';
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // The long line was needed for the file alone; none of it is expected in the output.
        content.clear();
        break;
    }
    // Looks for a file that reports more bytes than it gives. The condition also stores what was
    // read in content, so the lines of the file that is found are those expected before the error.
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
        // The link gives the chosen file the name that the command and the expected message use.
        QVERIFY(QFile::link(lying, path));
        break;
    }
    case Input::Fifo:
        // The program gets a path that has to be opened, unlike the dash of the other standard
        // input rows, though the bytes still come through a pipe.
        command = QStringLiteral("cat | exec \"$0\" /dev/stdin");
        break;
    case Input::SizeZero: {
        QFile version(QStringLiteral("/proc/version"));
        // Files under /proc usually report a size of 0 while holding text. If this one does not,
        // the row would prove nothing and is skipped.
        if (!version.open(QIODevice::ReadOnly) || version.size() != 0)
            QSKIP("no /proc/version of size 0");
        content = version.readAll();
        QVERIFY(QFile::link(version.fileName(), path));
        break;
    }
    case Input::Utf16:
        // content is replaced by its encoded form, so the bytes sent and the offsets expected are
        // both taken from the UTF-16 text with its mark.
        content = encoded(QString::fromLatin1(content), LineReader::Encoding::Utf16LE);
        command = QStringLiteral("cat | exec \"$0\" -");
        break;
    }
    example.setProcessEnvironment(env);
    example.start(QStringLiteral("sh"), {QStringLiteral("-c"), command, QStringLiteral(LINES_BIN)});
    if (input == Input::Fifo || input == Input::StandardInput || input == Input::Utf16)
        example.write(content);
    // The channel closes after the bytes written above have gone out. Without this, cat would wait
    // for more input and the program would never see its end.
    example.closeWriteChannel();
    QVERIFY(example.waitForFinished(60000));
    const QByteArray err = example.readAllStandardError();
    QVERIFY2(err.startsWith(error) && err.count('\n') == (error.isEmpty() ? 0 : 1), err.constData());
    QCOMPARE(example.exitCode(), status);
    // For the endless input the command holds its own redirection, and the output column serves to
    // end the test here.
    if (output.startsWith('>'))
        return; // nothing reached the output
    QByteArray expected;
    qint64 start = 0;
    // content now holds what the program should have delivered: nothing, the lines before the
    // fault, or the whole input.
    for (const reference::Line &line : reference::lineFeedLinesOf(content)) {
        expected += QByteArray::number(start) + '\t' + line.text.toUtf8() + '\n';
        start = line.end;
    }
    QCOMPARE(example.readAllStandardOutput(), expected);
}

// lines on a terminal: each line comes as it is typed, with its offset,
// and the end of input (^D) ends the reading with status 0; after a last
// line without a line feed, the first ^D gives what was typed and the
// second one ends the input, at once.
void tst_LineReader::terminal()
{
    SKIP_WITHOUT_CHILD_PROCESSES();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        QSKIP("no pseudo-terminal");
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    // Hold the slave open, so that what the test writes is kept until lines reads it.
    const int held = ::open(QFile::encodeName(slave).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(held >= 0);
    termios mode = {};
    QVERIFY(tcgetattr(held, &mode) == 0);
    mode.c_lflag &= tcflag_t(~ECHO);
    QVERIFY(tcsetattr(held, TCSANOW, &mode) == 0);
    QProcess example;
    example.setStandardInputFile(slave);
    // Its output a line at a time, as on a terminal.
    example.start(QStringLiteral("stdbuf"),
                  {QStringLiteral("-oL"), QStringLiteral(LINES_BIN), QStringLiteral("-")});
    QVERIFY(example.waitForStarted());
    const auto type = [master](const QByteArray &keys) {
        return ::write(master, keys.constData(), size_t(keys.size())) == keys.size();
    };
    const auto shown = [&example](const QByteArray &expected) {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got != expected && timer.elapsed() < 10000 && got.size() < expected.size()) {
            example.waitForReadyRead(100);
            got += example.readAllStandardOutput();
        }
        return got;
    };
    // A first line shorter than any byte-order mark comes too.
    QVERIFY(type("S0\n"));
    QCOMPARE(shown("0\tS0\n"), QByteArray("0\tS0\n"));
    QVERIFY(type("S7\xC3\xA9\n"));
    QCOMPARE(shown("3\tS7\xC3\xA9\n"), QByteArray("3\tS7\xC3\xA9\n"));
    QVERIFY(type("S9\x04"));
    QVERIFY(!example.waitForReadyRead(200)); // a ^D in a line is no end
    QVERIFY(type("\x04"));
    QCOMPARE(shown("8\tS9\n"), QByteArray("8\tS9\n"));
    QVERIFY(example.waitForFinished(10000));
    QCOMPARE(example.readAllStandardError(), QByteArray());
    QCOMPARE(example.exitCode(), 0);
    ::close(held);
    ::close(master);
}

// A pipe read through a QFile, as a filter reads it: each line comes as soon
// as its line feed has, though its writer goes on (QFile's own read waits
// for a whole buffer or the end, and QTextStream's with it), and a last
// line without one at the end.
void tst_LineReader::pipeFedSlowly_data()
{
    QTest::addColumn<bool>("byName");
    QTest::addColumn<bool>("unbuffered");
    QTest::newRow("by name") << true << false;
    QTest::newRow("by name, unbuffered") << true << true;
    QTest::newRow("its descriptor") << false << false;
    QTest::newRow("its descriptor, unbuffered") << false << true;
}

void tst_LineReader::pipeFedSlowly()
{
    SKIP_WITHOUT_CHILD_PROCESSES();
    QFETCH(bool, byName);
    QFETCH(bool, unbuffered);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QProcess writer;
    // The writer holds the pipe open after its first line, until it is killed.
    writer.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec >\"$0\"; printf 'a\\nb'; exec sleep 60"), fifo});
    QVERIFY(writer.waitForStarted());
    const QIODevice::OpenMode mode
        = unbuffered ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::ReadOnly;
    QFile file;
    if (byName) {
        file.setFileName(fifo);
        QVERIFY(file.open(mode));
    } else {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QVERIFY(file.open(fd, mode, QFileDevice::AutoCloseHandle));
    }
    LineReader in(&file);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(in.readLine(), QStringLiteral("a"));
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(in.pos(), qint64(2));
    writer.kill();
    QVERIFY(writer.waitForFinished());
    QCOMPARE(in.readLine(), QStringLiteral("b"));
    QCOMPARE(in.pos(), qint64(3));
    QVERIFY(in.readLine().isNull());
    QCOMPARE(in.status(), QTextStream::ReadPastEnd);
    QCOMPARE(file.error(), QFileDevice::NoError); // waiting was no failure
}

// Runs without a display, as a QCoreApplication is enough for files and processes.
QTEST_GUILESS_MAIN(tst_LineReader)
#include "tst_linereader.moc"
