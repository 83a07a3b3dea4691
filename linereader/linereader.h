// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the s19check authors
//
// linereader.h: LineReader reads text with the reading half of QTextStream's
// interface, and its pos() is the exact byte offset of the next character
// to read in the device, at a constant cost. Code written against
// QTextStream's reading half compiles with the type's name changed and
// gives the same results wherever QTextStream's are right:
//
//     LineReader in(&file);            // was: QTextStream in(&file);
//     QString line;
//     while (in.readLineInto(&line))
//         use(line, in.pos());
//     if (in.status() == QTextStream::ReadCorruptData)
//         qWarning() << in.errorString();
//
// So do the other everyday loops (doc/reading-loops.md shows each before
// and after; examples/readingloops.h holds them, which the tests run with
// both types):
//
//     LineReader in(&config);          // a config reader with >>
//     for (;;) {
//         in >> name >> equals >> value;
//         if (in.status() != QTextStream::Ok)
//             break;
//         ...
//     }
//     LineReader in(&csv);             // a CSV reader that names where a bad row starts
//     for (qint64 at = in.pos(); in.readLineInto(&line); at = in.pos())
//         ...
//     LineReader in(stdin);            // a filter on standard input
//     while (!in.atEnd())
//         if (const QString line = in.readLine(); line.contains(word)) ...
//     process.waitForFinished(-1);     // a process's output
//     LineReader in(&process);
//     while (in.readLineInto(&line))
//         ...
//
// QTextStream::pos() decodes the stream's buffer again from its start at
// every call, a cost that grows with the square of the file's length, and
// next to invalid bytes, CRs, U+FEFFs or multi-byte characters that meet its
// read edges it returns a position off the line's start, where its next read
// then starts. LineReader instead finds each line's end in the bytes and
// decodes the line alone: a line feed's code unit is never part of another
// character in UTF-8, UTF-16 or UTF-32 (nor in the ASCII-based codecs of
// Qt 5).
//
// What it reads is what QTextStream shows: a line ends at a line feed,
// which is not part of it, and a CR right before it is taken off, as is a CR
// that ends the device; any other CR, a U+FEFF, a NUL stay in the line. With
// maxlen, a line comes in parts as from QTextStream (a line of exactly
// maxlen characters, then an empty one), but never half a surrogate pair.
// Invalid bytes are what Qt's decoder makes of the line (one U+FFFD for each
// byte it cannot decode), and a code unit cut short at the end is one
// U+FFFD; setStrictDecoding(true) makes the first undecodable byte end the
// reading instead, with its offset. The encoding is UTF-8 unless a UTF-32,
// UTF-8 or UTF-16 byte-order mark starts the device (as QTextStream detects
// them, but UTF-8 rather than the locale's codec on Qt 5) or one is set.
//
// Text mode. A device opened with QIODevice::Text drops every CR before its
// reader sees the bytes, so that no offset the reader counts is the
// device's. LineReader turns text mode off around each of its reads, so that
// it gets the device's own bytes, and drops every CR itself, as QTextStream
// shows the lines of such a device: the lines are QTextStream's, the
// positions the device's. (Refusing the device would break the most common
// QTextStream loop there is; reading it exactly costs nothing.) In UTF-16
// and UTF-32 it drops the CR characters, where the device drops every byte
// 0x0D, inside other characters too.
//
// Devices. A line is delivered only when its line feed, or the device's
// end, has been seen. On a random-access device a read of 0 bytes is its
// end. On a sequential one (QProcess, sockets, a custom device) a read of
// 0 bytes means that nothing has come yet: a read that cannot be completed
// returns false and leaves status() Ok and atEnd() true, and the next call
// goes on from there once more has come (for instance after
// waitForReadyRead(), or on readyRead()); a read of -1 is its end (a
// finished QProcess, a closed socket). Pipes, terminals, FIFOs and sockets
// read through a QFile (standard input too) give each line as soon as its
// line feed has come, where QFile's own read, and so QTextStream's, waits
// for a whole buffer or the end; they end at a read of 0: a pipe closed, ^D
// at a line's start. After a last line without a line feed, a first ^D
// gives what was typed and a second one ends the input, as for every reader
// of a terminal.
//
// It is as careful as s19check: a read that fails, a device closed or
// deleted while it is read, a file that ends before the size it gives, a
// file whose size or last change differ from when its reading began (it is
// taken as it is again once the reader has reached its end, as a log that
// is followed) and a line longer than longestLine() characters end the
// reading with status() ReadCorruptData and the reason in errorString(), and
// never deliver a line cut short. Needs Qt 6, or Qt 5.15.
//
// Where LineReader differs from QTextStream on purpose:
// - readLine() and readLineInto() that find no line left set ReadPastEnd,
//   so that the end can be told from data still to come (status Ok);
// - a reading that failed (ReadCorruptData with an errorString()) reads
//   nothing more until resetStatus(); a ReadCorruptData of operator>> (no
//   number there) stops nothing, as in QTextStream;
// - read() and readAll() take whole lines from the device, so that a line
//   longer than longestLine() fails them too, and give a sequence cut short
//   at the device's end as its U+FFFDs with the rest (QTextStream drops
//   them, or, mended, holds them back for the next read);
// - readLine(maxlen) that stops at the CR of a CRLF leaves it out, as the
//   line's end (QTextStream keeps it unless its device has been read to its
//   end);
// - operator>>(char *) is deleted: it writes a word of any length into a
//   buffer of a size it does not know. Use the QByteArray one.
// - Writing (operator<<, flush()) is left to QTextStream: a LineReader only
//   reads, and those are deleted so that a mixed use fails to compile.

#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTextStream>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

class LineReader
{
public:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    using Encoding = QStringConverter::Encoding;
#else
    // QStringConverter's names, as on Qt 6; setCodec() takes any other.
    enum class Encoding { Utf8, Utf16, Utf16LE, Utf16BE, Utf32, Utf32LE, Utf32BE, Latin1, System };
#endif

    // The longest line read by default, in characters (UTF-16 code units, as
    // QString counts them): a longer one ends the reading rather than exhaust
    // memory; a "line" of /dev/zero never ends.
    static constexpr qint64 DefaultLongestLine = 32 * 1024 * 1024;

    // As QTextStream's: no device (setDevice() or setString() gives one);
    // a device, read from where it is (it may be opened later, before the
    // first read); a FILE * (stdin); a string, whose positions are indexes
    // in it; a byte array, or a copy of one, read as a device.
    LineReader()
        : d(std::make_unique<Reader>())
    { }
    explicit LineReader(QIODevice *device)
        : LineReader()
    {
        setDevice(device);
    }
    explicit LineReader(FILE *fileHandle, QIODevice::OpenMode openMode = QIODevice::ReadWrite)
        : LineReader()
    {
        auto file = std::make_unique<QFile>();
        d->ownHandle = true;
        // Qt reads a sequential FILE * without waiting for more than is there.
        file->open(fileHandle, Reader::readingMode(openMode));
        d->own(std::move(file));
    }
    explicit LineReader(QString *string, QIODevice::OpenMode openMode = QIODevice::ReadWrite)
        : LineReader()
    {
        setString(string, openMode);
    }
    explicit LineReader(QByteArray *array, QIODevice::OpenMode openMode = QIODevice::ReadWrite)
        : LineReader()
    {
        auto buffer = std::make_unique<QBuffer>(array);
        buffer->open(Reader::readingMode(openMode));
        d->own(std::move(buffer));
    }
    explicit LineReader(const QByteArray &array, QIODevice::OpenMode openMode = QIODevice::ReadOnly)
        : LineReader()
    {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(array);
        buffer->open(Reader::readingMode(openMode));
        d->own(std::move(buffer));
    }
    // A literal is bytes, as for QTextStream (not a file name).
    explicit LineReader(const char *array, QIODevice::OpenMode openMode = QIODevice::ReadOnly)
        : LineReader(QByteArray(array), openMode)
    { }
    // LineReader's own: opens the file fileName, unbuffered, and reads it
    // from its start; status() and errorString() say when it cannot.
    explicit LineReader(const QString &fileName)
        : LineReader()
    {
        auto file = std::make_unique<QFile>(fileName);
        // Unbuffered: each read is one read of the file, whose failure shows
        // at once.
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            d->fail(QStringLiteral("cannot open %1: %2").arg(fileName, file->errorString()));
        d->own(std::move(file));
    }

    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    ~LineReader() = default;

    // As QTextStream's: the reading starts again on the new source, with
    // status Ok; the settings stay.
    void setDevice(QIODevice *device)
    {
        d->reset();
        d->device = device;
        d->hadDevice = device != nullptr;
    }
    QIODevice *device() const
    {
        return d->string ? nullptr : d->device.data();
    }
    void setString(QString *string, QIODevice::OpenMode openMode = QIODevice::ReadWrite)
    {
        Q_UNUSED(openMode) // a string is read as it is, as by QTextStream
        d->reset();
        d->string = string;
    }
    QString *string() const
    {
        return d->string;
    }

    // The encoding used unless a byte-order mark at the device's start picks
    // another (see setAutoDetectUnicode); after the first read, the one in
    // use. Utf16 and Utf32 are the host's byte order; System is UTF-8. Set
    // in the middle of a reading, it applies from pos() on.
    void setEncoding(Encoding encoding)
    {
        d->setEncoding(encoding);
    }
    Encoding encoding() const
    {
        return d->encoding;
    }
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // QTextStream's on Qt 5: any codec whose line feed is the byte 0x0A
    // (all of Qt's but UTF-16 and UTF-32, which are read as such).
    void setCodec(QTextCodec *codec)
    {
        d->setCodec(codec);
    }
    void setCodec(const char *codecName)
    {
        if (QTextCodec *codec = QTextCodec::codecForName(codecName))
            setCodec(codec);
    }
    QTextCodec *codec() const
    {
        return d->codec();
    }
#endif

    // Whether a byte-order mark at the device's start picks the encoding
    // (on by default, as in QTextStream).
    void setAutoDetectUnicode(bool enabled)
    {
        d->autoDetect = enabled;
    }
    bool autoDetectUnicode() const
    {
        return d->autoDetect;
    }

    // What operator>> reads numbers with, as in QTextStream: the base (0:
    // from the prefix, 0x, 0b or 0), the locale (its signs, decimal point,
    // exponent and, unless C, group separator). Manipulators (Qt::hex,
    // Qt::dec, Qt::reset...) set them too.
    void setIntegerBase(int base)
    {
        d->format.setIntegerBase(base);
    }
    int integerBase() const
    {
        return d->format.integerBase();
    }
    void setNumberFlags(QTextStream::NumberFlags flags)
    {
        d->format.setNumberFlags(flags);
    }
    QTextStream::NumberFlags numberFlags() const
    {
        return d->format.numberFlags();
    }
    void setLocale(const QLocale &locale)
    {
        d->format.setLocale(locale);
    }
    QLocale locale() const
    {
        return d->format.locale();
    }

    // The longest line it reads, in characters: a longer one ends the
    // reading (ReadCorruptData). Memory stays within a few times this.
    void setLongestLine(qint64 characters)
    {
        d->longest = qMax<qint64>(1, characters);
    }
    qint64 longestLine() const
    {
        return d->longest;
    }

    // Strict: the first byte that the encoding cannot decode ends the
    // reading, with its offset in errorString(), and its line is not
    // delivered; by default it is U+FFFD, as with QTextStream.
    void setStrictDecoding(bool strict)
    {
        d->strict = strict;
    }
    bool strictDecoding() const
    {
        return d->strict;
    }

    // Reads the next line into *line (or skips it, if line is null) and
    // returns true. Returns false, and *line empty, when no line is there:
    // at the end (status() ReadPastEnd), when the reading failed
    // (ReadCorruptData), or on a sequential device when the line has not
    // come whole yet (status() Ok). The caller's string is reused.
    bool readLineInto(QString *line, qint64 maxlen = 0)
    {
        return d->readLineInto(line, maxlen);
    }
    QString readLine(qint64 maxlen = 0)
    {
        QString line;
        readLineInto(&line, maxlen);
        return line;
    }
    // At most maxlen characters, line feeds and CRs included as QTextStream
    // shows them; empty (not null) for maxlen <= 0 and at the end, where,
    // as in QTextStream, the status stays.
    QString read(qint64 maxlen)
    {
        return d->read(maxlen);
    }
    QString readAll()
    {
        return d->read(-1);
    }
    void skipWhiteSpace()
    {
        d->skipSpace();
    }

    // True when nothing is left to read now: at the device's end, after a
    // failure, or on a sequential device until more comes. It reads ahead
    // to know: on a pipe it waits for data, or the end.
    bool atEnd() const
    {
        return !d->haveText();
    }

    // The byte offset in the device of the next character to read: after
    // readLine(), where the next line starts; -1 only while the rest of a
    // line cut by maxlen or operator>> is in hand that no byte offset starts
    // (Qt's decoders never make one). On a string, an index in it.
    qint64 pos() const
    {
        return d->position();
    }

    // Goes to byte offset position of a random-access device (a string:
    // index), where a character is taken to start (at 0, a byte-order mark
    // is looked for again; elsewhere the one at the start counts). False on
    // a sequential device, or when the device cannot seek there. The status
    // stays.
    bool seek(qint64 position)
    {
        return d->seek(position);
    }

    // As QTextStream's: Ok; ReadPastEnd once a read found nothing left;
    // ReadCorruptData once the reading failed, or a number was not there.
    // It stays until resetStatus(); setStatus() changes only an Ok.
    QTextStream::Status status() const
    {
        return d->status;
    }
    void setStatus(QTextStream::Status status)
    {
        if (d->status == QTextStream::Ok)
            d->status = status;
    }
    void resetStatus()
    {
        d->status = QTextStream::Ok;
        d->error.clear();
        d->failed = false;
        d->finished = false;
    }

    // Why the reading failed; empty unless it did.
    QString errorString() const
    {
        return d->error;
    }

    // Words, characters and numbers, as QTextStream reads them: leading
    // white space skipped (not for a character); when nothing is there, 0
    // or empty and ReadPastEnd, or ReadCorruptData when something else is.
    LineReader &operator>>(QChar &c)
    {
        if (!d->getChar(c))
            setStatus(QTextStream::ReadPastEnd);
        return *this;
    }
    LineReader &operator>>(char &c)
    {
        QChar ch;
        *this >> ch;
        c = ch.toLatin1();
        return *this;
    }
    LineReader &operator>>(QString &word)
    {
        word.clear();
        if (!d->word(word))
            setStatus(QTextStream::ReadPastEnd);
        return *this;
    }
    LineReader &operator>>(QByteArray &word)
    {
        QString text;
        *this >> text;
        // As QTextStream converts it: UTF-8 on Qt 6, Latin-1 on Qt 5.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        word = text.toUtf8();
#else
        word = text.toLatin1();
#endif
        return *this;
    }
    LineReader &operator>>(char *) = delete; // a word of any length into a buffer of unknown size
    LineReader &operator>>(signed short &i)
    {
        return integer(i);
    }
    LineReader &operator>>(unsigned short &i)
    {
        return integer(i);
    }
    LineReader &operator>>(signed int &i)
    {
        return integer(i);
    }
    LineReader &operator>>(unsigned int &i)
    {
        return integer(i);
    }
    LineReader &operator>>(signed long &i)
    {
        return integer(i);
    }
    LineReader &operator>>(unsigned long &i)
    {
        return integer(i);
    }
    LineReader &operator>>(qlonglong &i)
    {
        return integer(i);
    }
    LineReader &operator>>(qulonglong &i)
    {
        return integer(i);
    }
    LineReader &operator>>(float &f)
    {
        return real(f);
    }
    LineReader &operator>>(double &f)
    {
        return real(f);
    }
    // Qt::ws skips white space; the others set the number settings.
    LineReader &operator>>(QTextStreamFunction manipulator)
    {
        if (manipulator == &Qt::ws)
            skipWhiteSpace();
        else if (manipulator)
            manipulator(d->format);
        return *this;
    }

    // Writing stays QTextStream's.
    template<typename T> LineReader &operator<<(const T &) = delete;
    void flush() = delete;

private:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    using Size = qsizetype; // QByteArray's sizes
#else
    using Size = int;
#endif

    template<typename Integer> LineReader &integer(Integer &i)
    {
        qulonglong value = 0;
        if (d->number(value)) {
            i = Integer(value);
        } else {
            i = Integer(0);
            setStatus(atEnd() ? QTextStream::ReadPastEnd : QTextStream::ReadCorruptData);
        }
        return *this;
    }
    template<typename Real> LineReader &real(Real &f)
    {
        double value = 0;
        if (d->real(value)) {
            f = Real(value);
        } else {
            f = Real(0);
            setStatus(atEnd() ? QTextStream::ReadPastEnd : QTextStream::ReadCorruptData);
        }
        return *this;
    }

    // What a reader holds: behind a pointer, as QTextStream's, so that
    // atEnd() const may read ahead.
    class Reader
    {
    public:
        // What the device is read in at once.
        static constexpr Size chunk = 65536;

        // The encodings it splits itself: how each writes U+FEFF (its
        // byte-order mark; none in Latin-1), a line feed and a CR.
        enum class Kind { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Latin1, Other };
        struct Form
        {
            std::string_view mark;
            std::string_view lineFeed;
            std::string_view cr;
        };
        static const Form &formOf(Kind kind)
        {
            using namespace std::string_view_literals;
            static const Form forms[] = {
                {"\xEF\xBB\xBF"sv, "\n"sv, "\r"sv},
                {"\xFF\xFE"sv, "\n\0"sv, "\r\0"sv},
                {"\xFE\xFF"sv, "\0\n"sv, "\0\r"sv},
                {"\xFF\xFE\0\0"sv, "\n\0\0\0"sv, "\r\0\0\0"sv},
                {"\0\0\xFE\xFF"sv, "\0\0\0\n"sv, "\0\0\0\r"sv},
                {""sv, "\n"sv, "\r"sv},
                {""sv, "\n"sv, "\r"sv},
            };
            return forms[int(kind)];
        }
        const Form &form() const { return formOf(kind); }
        Size unit() const { return Size(form().lineFeed.size()); }

        // How a reading ended, or what it got.
        enum class Got { Some, End, Waiting, Failed };

        static QIODevice::OpenMode readingMode(QIODevice::OpenMode mode)
        {
            return (mode & ~(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Truncate))
                | QIODevice::ReadOnly;
        }

        void own(std::unique_ptr<QIODevice> mine)
        {
            owned = std::move(mine);
            device = owned.get();
            hadDevice = true;
        }

        // A new source: everything read is dropped; the settings stay.
        void reset()
        {
            owned.reset();
            ownHandle = false;
            device = nullptr;
            hadDevice = false;
            string = nullptr;
            status = QTextStream::Ok;
            error.clear();
            failed = false;
            started = false;
            detected = false;
            restart(0);
            // As QTextStream's setDevice(): UTF-8, detected, and the
            // number settings and the locale as they start.
            setEncoding(Encoding::Utf8);
            autoDetect = true;
            format.reset();
            format.setLocale(QLocale::c());
        }

        // Reading starts again at offset, with nothing in hand.
        void restart(qint64 at)
        {
            bytes.clear();
            from = scanned = mark = crs = 0;
            squeezed = 0;
            holes.clear();
            offset = at;
            atStart = at == 0;
            ended = finished = false;
            opened.reset();
            dropText();
        }

        void dropText()
        {
            text.clear();
            textAt = mapChars = 0;
            textBytes.clear();
            textHoles.clear();
            mapBytes = 0;
            mapLost = false;
        }

        Got fail(const QString &why)
        {
            if (!failed) {
                failed = true;
                status = QTextStream::ReadCorruptData;
                error = why;
            }
            return Got::Failed;
        }

        // ---- settings

        void setEncoding(Encoding wanted)
        {
            giveBack();
            scanned = from; // a line end looked for in the old code units is looked for again
            crs = 0;
            encoding = wanted;
            const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
            switch (wanted) {
            case Encoding::Utf16:
                kind = little ? Kind::Utf16LE : Kind::Utf16BE;
                break;
            case Encoding::Utf16LE:
                kind = Kind::Utf16LE;
                break;
            case Encoding::Utf16BE:
                kind = Kind::Utf16BE;
                break;
            case Encoding::Utf32:
                kind = little ? Kind::Utf32LE : Kind::Utf32BE;
                break;
            case Encoding::Utf32LE:
                kind = Kind::Utf32LE;
                break;
            case Encoding::Utf32BE:
                kind = Kind::Utf32BE;
                break;
            case Encoding::Latin1:
                kind = Kind::Latin1;
                break;
            default: // Utf8, System
                kind = Kind::Utf8;
            }
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
            other = nullptr;
#endif
        }

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        void setCodec(QTextCodec *codec)
        {
            if (!codec)
                return;
            const std::pair<int, Encoding> named[] = {
                {106, Encoding::Utf8},     {4, Encoding::Latin1},     {1015, Encoding::Utf16},
                {1014, Encoding::Utf16LE}, {1013, Encoding::Utf16BE}, {1017, Encoding::Utf32},
                {1019, Encoding::Utf32LE}, {1018, Encoding::Utf32BE},
            };
            for (const auto &[mib, value] : named) {
                if (codec->mibEnum() == mib)
                    return setEncoding(value);
            }
            giveBack();
            kind = Kind::Other;
            other = codec;
        }
        QTextCodec *codec() const
        {
            static const int mibs[] = {106, 1014, 1013, 1019, 1018, 4};
            return kind == Kind::Other ? other : QTextCodec::codecForMib(mibs[int(kind)]);
        }
#endif

        // ---- the source

        QFileDevice *fileDevice() const
        {
            // By name, not by the address of its meta-object, which a
            // program built without -fPIC against a Qt built with
            // reduce_relocations does not share with Qt.
            return device && device->inherits("QFileDevice") ? static_cast<QFileDevice *>(device.data())
                                                             : nullptr;
        }

        // A file's size and last change, to tell one that changes under the
        // reader; other devices' say nothing.
        std::pair<qint64, qint64> stateOf() const
        {
            const QFileDevice *file = fileDevice();
            if (!file || file->isSequential())
                return {};
            return {file->size(), file->fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()};
        }

        bool sequential() const
        {
            return !string && device && device->isSequential();
        }

        // Before the first read: where the device is, and whether a mark
        // may be there.
        void begin()
        {
            started = true;
            restart(string || !device || device->isSequential() ? 0 : device->pos());
        }

        // Reads more after the bytes in hand.
        Got fill()
        {
            if (failed)
                return Got::Failed;
            if (finished)
                return Got::End;
            if (string)
                return fillFromString();
            if (!device)
                return fail(hadDevice ? QStringLiteral("the device was deleted while it was read")
                                      : QStringLiteral("there is no device to read"));
            if (!device->isOpen())
                return fail(started ? QStringLiteral("the device was closed while it was read")
                                    : QStringLiteral("the device is not open for reading"));
            if (!device->isReadable())
                return fail(QStringLiteral("the device is not open for reading"));
            if (!started)
                begin();
            if (!opened)
                opened = stateOf();
            compact();
            const Size had = bytes.size();
            bytes.resize(had + chunk);
            const qint64 got = readDevice(bytes.data() + had, chunk);
            bytes.resize(had + Size(qMax<qint64>(got, 0)));
            if (got > 0) {
                if (stateOf() != *opened)
                    return fail(QStringLiteral("the file changed while it was read"));
                ended = false;
                return Got::Some;
            }
            const QFileDevice *file = fileDevice();
            const qint64 at = offset + (bytes.size() - from) + squeezed;
            if (got < 0) {
                if (!device->isOpen())
                    return fail(QStringLiteral("the device was closed while it was read"));
                if (!device->isSequential() || (file && file->error() != QFileDevice::NoError))
                    return fail(QStringLiteral("cannot read at byte %1: %2")
                                    .arg(QString::number(at), device->errorString()));
            } else if (device->isSequential() && !file) {
                return Got::Waiting; // nothing yet
            }
            if (stateOf() != *opened)
                return fail(QStringLiteral("the file changed while it was read"));
            // A size of 0 is no size at all (pipes, /proc); any other is the file's.
            const qint64 size = device->isSequential() ? 0 : device->size();
            if (size > 0 && at < size)
                return fail(QStringLiteral("the file ended after %1 bytes, though its size is %2 bytes")
                                .arg(QString::number(at), QString::number(size)));
            ended = true;
            finished = device->isSequential();
            opened.reset(); // what comes after the end, later, is taken as it is then
            return Got::End;
        }

        // One read of the device's own bytes, text mode or not.
        qint64 readDevice(char *to, qint64 most)
        {
            const bool wasText = device->isTextModeEnabled();
            dropCrs = wasText;
            if (wasText)
                device->setTextModeEnabled(false);
            qint64 got;
#ifdef Q_OS_UNIX
            // A pipe, a terminal, a FIFO or a socket through a QFile on its
            // descriptor: what has come, as soon as it has.
            const QFileDevice *file = fileDevice();
            if (file && !ownHandle && device->isSequential() && file->handle() >= 0)
                got = readWhatHasCome(file->handle(), to, most);
            else
#endif
                got = device->read(to, most);
            if (wasText)
                device->setTextModeEnabled(true);
            return got;
        }

#ifdef Q_OS_UNIX
        // A QFile's read of a descriptor waits until all it asks for has
        // come, or the end: instead, one read of what the QFile holds and
        // what has come, with the descriptor made non-blocking for it (as Qt
        // reads a FILE *), waiting for something to come when nothing has.
        // A read of 0 is the end (a pipe closed, ^D on a terminal).
        qint64 readWhatHasCome(int handle, char *to, qint64 most)
        {
            for (;;) {
                const int flags = ::fcntl(handle, F_GETFL);
                const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
                if (blocking)
                    ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
                const qint64 got = device->read(to, most);
                const int error = errno;
                if (blocking)
                    ::fcntl(handle, F_SETFL, flags);
                if (got >= 0 || (error != EAGAIN && error != EWOULDBLOCK) || !device->isOpen())
                    return got; // (the QFile's next read clears its error of nothing yet)
                pollfd waiting{handle, POLLIN, 0};
                while (::poll(&waiting, 1, -1) < 0 && errno == EINTR) { }
            }
        }
#endif

        // A string's characters as the host's UTF-16 bytes.
        Got fillFromString()
        {
            dropCrs = false;
            started = true;
            detected = true;
            kind = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? Kind::Utf16LE : Kind::Utf16BE;
            const qint64 end = string->size() * 2;
            const qint64 taken = offset + (bytes.size() - from);
            if (taken >= end) {
                ended = true;
                return Got::End;
            }
            compact();
            bytes.append(reinterpret_cast<const char *>(string->constData()) + taken, Size(end - taken));
            return Got::Some;
        }

        // Drops what was delivered, when it is worth it.
        void compact()
        {
            if (from > 0 && (from >= chunk || from * 2 >= bytes.size())) {
                bytes.remove(0, from);
                scanned -= from;
                from = 0;
            }
        }

        // ---- byte-order marks

        static bool startsWith(const char *data, qint64 size, std::string_view piece)
        {
            return size >= qint64(piece.size()) && std::memcmp(data, piece.data(), piece.size()) == 0;
        }

        // Whether a mark of kind k is looked for at the start: any, when
        // detecting; else the set encoding's, in either byte order for Utf16
        // and Utf32, as QTextStream's decoder takes them.
        bool marks(Kind k) const
        {
            if (autoDetect || k == kind)
                return true;
            if (encoding == Encoding::Utf16)
                return k == Kind::Utf16LE || k == Kind::Utf16BE;
            if (encoding == Encoding::Utf32)
                return k == Kind::Utf32LE || k == Kind::Utf32BE;
            return false;
        }

        // The kind that a byte-order mark at the start of data picks.
        void pick(const char *data, qint64 size)
        {
            detected = true;
            const std::pair<Kind, Encoding> marks[] = {
                {Kind::Utf32BE, Encoding::Utf32BE}, {Kind::Utf32LE, Encoding::Utf32LE},
                {Kind::Utf8, Encoding::Utf8},       {Kind::Utf16BE, Encoding::Utf16BE},
                {Kind::Utf16LE, Encoding::Utf16LE},
            };
            for (const auto &[mine, value] : marks) {
                if (this->marks(mine) && startsWith(data, size, formOf(mine).mark)) {
                    setEncoding(value);
                    return;
                }
            }
        }

        // Lines in the middle of a random-access device are in the encoding
        // that the mark at its start picks, though the start was never read.
        void markAtStart()
        {
            if (!autoDetect || !device || device->isSequential()) {
                detected = true;
                return;
            }
            const qint64 at = device->pos();
            char first[4];
            const qint64 got = device->seek(0) ? device->read(first, sizeof first) : -1;
            pick(first, qMax<qint64>(got, 0));
            device->seek(at);
        }

        // At the device's start: the encoding the mark picks and the mark's
        // size, which the first line skips. False while too few bytes have
        // come to tell.
        Got detect()
        {
            // Only as many bytes as may start a mark, so that a terminal's
            // first line comes as it is typed. Without detection, the mark
            // of the encoding set is still taken off, as QTextStream's
            // decoder does.
            const auto mayStartMark = [this] {
                const Size size = bytes.size() - from;
                for (const Kind k :
                     {Kind::Utf32BE, Kind::Utf32LE, Kind::Utf8, Kind::Utf16BE, Kind::Utf16LE}) {
                    const std::string_view m = formOf(k).mark;
                    if (marks(k) && size < Size(m.size())
                        && std::memcmp(bytes.constData() + from, m.data(), size_t(size)) == 0)
                        return true;
                }
                return false;
            };
            Got got = Got::Some;
            while (mayStartMark() && (got = fill()) == Got::Some) { }
            if (got == Got::Failed)
                return got;
            if (got == Got::Waiting && mayStartMark())
                return Got::Waiting;
            const char *data = bytes.constData() + from;
            const Size size = bytes.size() - from;
            pick(data, size);
            const std::string_view m = form().mark;
            mark = !m.empty() && startsWith(data, size, m) ? Size(m.size()) : 0;
            atStart = false;
            return Got::Some;
        }

        // ---- lines in the bytes

        // Makes the next line's bytes, from bytes[from + mark], be in hand:
        // at is where its line feed is, or -1 for the device's last line.
        Got lineInHand(Size &at)
        {
            if (failed)
                return Got::Failed;
            // Most lines are in hand already.
            if (detected && !atStart && (at = lineFeed()) >= 0)
                return Got::Some;
            if (!started && !string && device && device->isOpen())
                begin();
            if (atStart && !string) {
                const Got got = detect();
                if (got != Got::Some)
                    return got;
            } else if (!detected) {
                markAtStart();
            }
            Got got = Got::Some;
            while ((at = lineFeed()) < 0) {
                // Only the bytes searched count: the line is at least a
                // character for every 4 of them that are no CR (none of
                // which may count in text mode; in binary mode, the one
                // that may come before the line feed).
                const qint64 counted = qint64(scanned - from - mark) - (textMode() ? crs : unit());
                if (counted > 4 * longest)
                    return tooLong();
                if (textMode() && crs >= chunk)
                    squeezeCrs(); // so that CRs, which count for nothing, take no memory either
                if (ended && bytes.size() - from - mark > 0) {
                    got = Got::End; // the end was seen after these bytes
                    break;
                }
                got = fill();
                if (got != Got::Some)
                    break;
            }
            if (at >= 0)
                return Got::Some;
            if (got == Got::End && bytes.size() - from - mark > 0) {
                if (!textMode() || !onlyCrs(bytes.constData() + from + mark, bytes.size() - from - mark))
                    return Got::Some; // the device's last line
                // CRs alone after the last line feed, which text mode drops:
                // no line.
                offset += bytes.size() - from + squeezed;
                from = scanned = bytes.size();
                mark = crs = squeezed = 0;
                holes.clear();
                return Got::End;
            }
            if (got == Got::End && mark > 0) { // a mark alone
                offset += mark;
                from += mark;
                scanned = from;
                mark = 0;
            }
            return got;
        }

        // Takes the CRs out of the bytes searched of the line in hand, which
        // text mode drops, counts them in squeezed and notes where they were
        // in holes, so that positions inside the line stay the device's.
        void squeezeCrs()
        {
            const Size u = unit();
            const std::string_view cr = form().cr;
            char *data = bytes.data();
            const Size start = from + mark;
            Size to = start;
            qint64 taken = squeezed;
            const auto note = [&] {
                if (!holes.empty() && holes.back().first == to - start)
                    holes.back().second = taken;
                else
                    holes.emplace_back(to - start, taken);
            };
            bool taking = false;
            for (Size at = to; at + u <= scanned; at += u) {
                if (std::memcmp(data + at, cr.data(), cr.size()) == 0) {
                    taken += u;
                    taking = true;
                    continue;
                }
                if (taking)
                    note();
                taking = false;
                std::memmove(data + to, data + at, size_t(u));
                to += u;
            }
            if (taking)
                note();
            bytes.remove(to, scanned - to);
            squeezed += scanned - to;
            scanned = to;
            crs = 0;
        }

        // Whether size bytes are CRs alone.
        bool onlyCrs(const char *data, Size size) const
        {
            for (Size at = 0; at < size; at += unit()) {
                if (!startsWith(data + at, size - at, form().cr))
                    return false;
            }
            return true;
        }

        // Whether the device was in text mode when its bytes were read.
        bool textMode() const
        {
            return dropCrs;
        }

        // The index of the line feed that ends the line in hand, or -1 when
        // the bytes in hand hold none; scanned is where the search goes on.
        Size lineFeed()
        {
            const std::string_view lf = form().lineFeed;
            const Size size = bytes.size();
            if (scanned < from + mark) {
                scanned = from + mark;
                crs = 0;
            }
            if (lf.size() == 1) {
                const char *data = bytes.constData();
                // A short line's end is found before a call of memchr() would start.
                const char *found = nullptr;
                const char *near = data + qMin<Size>(size, scanned + 16);
                for (const char *at = data + scanned; at < near; ++at) {
                    if (*at == '\n') {
                        found = at;
                        break;
                    }
                }
                if (!found && near < data + size)
                    found = static_cast<const char *>(std::memchr(near, '\n', size_t(data + size - near)));
                const Size end = found ? Size(found - data) : size;
                if (dropCrs)
                    crs += Size(std::count(data + scanned, data + end, '\r'));
                scanned = end;
                return found ? end : -1;
            }
            const Size width = Size(lf.size());
            const std::string_view cr = form().cr;
            for (; scanned + width <= size; scanned += width) {
                const char *unitAt = bytes.constData() + scanned;
                if (std::memcmp(unitAt, lf.data(), lf.size()) == 0)
                    return scanned;
                if (dropCrs && std::memcmp(unitAt, cr.data(), cr.size()) == 0)
                    crs += width; // in bytes, as the bound counts them
            }
            return -1;
        }

        Got tooLong()
        {
            return fail(QStringLiteral("the line at byte %1 is longer than %2 characters, the longest read")
                            .arg(QString::number(offset + mark), QString::number(longest)));
        }

        // ---- decoding

        static bool ascii(const char *data, Size size)
        {
            unsigned char any = 0;
            for (Size i = 0; i < size; ++i)
                any |= static_cast<unsigned char>(data[i]);
            return any < 0x80;
        }

        // The text of size bytes, as the decoder makes it, into out (whose
        // storage is reused where it can be).
        void decodeInto(QString &out, const char *data, Size size) const
        {
            if (kind == Kind::Latin1 || (kind == Kind::Utf8 && ascii(data, size))) {
                if (out.size() != size) // lines of one length reuse it as it is
                    out.resize(size);
                auto *to = reinterpret_cast<char16_t *>(out.data());
                for (Size i = 0; i < size; ++i)
                    to[i] = static_cast<unsigned char>(data[i]);
                return;
            }
            out = decoded(data, size);
        }

        QString decoded(const char *data, Size size) const
        {
            // Qt's decoders take a U+FEFF at the start of what they decode
            // for a byte-order mark and drop it; inside a file it is a
            // character.
            QString out;
            const Form &f = form();
            while (!f.mark.empty() && startsWith(data, size, f.mark)) {
                out += QChar(0xFEFF);
                data += f.mark.size();
                size -= Size(f.mark.size());
            }
            // A code unit cut short is one U+FFFD (Qt 5 drops it, and Qt 6
            // when nothing else is left to decode).
            const Size u = unit();
            const Size whole = size - size % u;
            switch (kind) {
            case Kind::Utf8:
                out += QString::fromUtf8(data, whole); // with the size, Qt 5 decodes past a NUL too
                break;
            case Kind::Latin1:
                out += QString::fromLatin1(data, whole);
                break;
            default: {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
                static const QStringConverter::Encoding qt[]
                    = {QStringConverter::Utf8,    QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                       QStringConverter::Utf32LE, QStringConverter::Utf32BE, QStringConverter::Latin1};
                QStringDecoder decoder(qt[int(kind)], QStringDecoder::Flag::Stateless);
                out += decoder.decode(QByteArrayView(data, whole));
#else
                QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
                out += codec()->toUnicode(data, int(whole), &state);
#endif
            }
            }
            if (whole < size)
                out += QChar(QChar::ReplacementCharacter);
            return out;
        }

        // The offset of the first byte of size that the encoding cannot
        // decode, or -1.
        Size undecodable(const char *data, Size size) const
        {
            const auto at = [data](Size i) { return static_cast<unsigned char>(data[i]); };
            switch (kind) {
            case Kind::Latin1:
                return -1;
            case Kind::Utf8:
                for (Size i = 0; i < size;) {
                    const unsigned c = at(i);
                    if (c < 0x80) {
                        ++i;
                        continue;
                    }
                    const Size length = c >= 0xC2 && c <= 0xDF ? 2
                        : c >= 0xE0 && c <= 0xEF               ? 3
                        : c >= 0xF0 && c <= 0xF4               ? 4
                                                               : 0;
                    if (length == 0 || i + length > size)
                        return i;
                    const unsigned second = at(i + 1);
                    const unsigned low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
                    const unsigned high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
                    if (second < low || second > high)
                        return i;
                    for (Size k = 2; k < length; ++k) {
                        if ((at(i + k) & 0xC0) != 0x80)
                            return i;
                    }
                    i += length;
                }
                return -1;
            case Kind::Utf16LE:
            case Kind::Utf16BE: {
                const bool little = kind == Kind::Utf16LE;
                for (Size i = 0; i < size; i += 2) {
                    if (i + 2 > size)
                        return i;
                    const unsigned u = little ? at(i) | at(i + 1) << 8 : at(i) << 8 | at(i + 1);
                    if (u >= 0xDC00 && u <= 0xDFFF)
                        return i;
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        if (i + 4 > size)
                            return i;
                        const unsigned n = little ? at(i + 2) | at(i + 3) << 8 : at(i + 2) << 8 | at(i + 3);
                        if (n < 0xDC00 || n > 0xDFFF)
                            return i;
                        i += 2;
                    }
                }
                return -1;
            }
            case Kind::Utf32LE:
            case Kind::Utf32BE: {
                const bool little = kind == Kind::Utf32LE;
                for (Size i = 0; i < size; i += 4) {
                    if (i + 4 > size)
                        return i;
                    const quint32 u = little ? quint32(at(i)) | quint32(at(i + 1)) << 8
                            | quint32(at(i + 2)) << 16 | quint32(at(i + 3)) << 24
                                             : quint32(at(i)) << 24 | quint32(at(i + 1)) << 16
                            | quint32(at(i + 2)) << 8 | quint32(at(i + 3));
                    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
                        return i;
                }
                return -1;
            }
            case Kind::Other:
                break;
            }
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
            // Any other codec of Qt 5: the shortest start that it cannot decode.
            const auto bad = [this, data](Size n) {
                QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
                other->toUnicode(data, int(n), &state);
                return state.invalidChars > 0;
            };
            if (!bad(size)) {
                QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
                other->toUnicode(data, int(size), &state);
                return state.remainingChars > 0 ? size - state.remainingChars : -1;
            }
            for (Size n = 1; n <= size; ++n) {
                if (bad(n))
                    return n - 1;
            }
#endif
            return -1;
        }

        QString encodingName() const
        {
            static const char *const names[]
                = {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "Latin-1"};
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
            if (kind == Kind::Other)
                return QString::fromLatin1(other->name());
#endif
            return QString::fromLatin1(names[int(kind)]);
        }

        // The checks every line passes before it is delivered: its length
        // in characters (without its line end) and, when strict, its bytes.
        bool checked(const char *data, Size size, qint64 characters)
        {
            return (characters <= longest && !strict) || checkedWhole(data, size, characters);
        }
        bool checkedWhole(const char *data, Size size, qint64 characters)
        {
            if (characters > longest) {
                tooLong();
                return false;
            }
            if (strict) {
                const Size bad = undecodable(data, size);
                if (bad >= 0) {
                    fail(QStringLiteral("the byte at %1 is not %2")
                             .arg(QString::number(offset + mark + bad), encodingName()));
                    return false;
                }
            }
            return true;
        }

        // ---- whole lines

        bool readLineInto(QString *line, qint64 maxlen)
        {
            if (!text.isEmpty() || maxlen > 0)
                return readPart(line, maxlen);
            if (line && shortAsciiLine(*line))
                return true;
            Size at = -1;
            const Got got = lineInHand(at);
            if (got != Got::Some) {
                noteEnd(got);
                if (line && !line->isNull())
                    line->resize(0);
                return false;
            }
            const char *first = bytes.constData() + from + mark;
            const Size past = at < 0 ? bytes.size() : at + unit(); // where the next line starts
            Size size = (at < 0 ? bytes.size() : at) - from - mark;
            // A CRLF, or a CR that ends the device: a whole code unit, not
            // the last bytes of a line that ends in a unit cut short.
            if (unit() == 1) {
                if (size > 0 && first[size - 1] == '\r')
                    --size;
            } else if (size >= unit() && size % unit() == 0
                       && startsWith(first + size - unit(), unit(), form().cr)) {
                size -= unit();
            }
            QString &out = line ? *line : skipped;
            const bool wasNull = out.isNull();
            decodeInto(out, first, size);
            if (textMode() && std::memchr(first, '\r', size_t(size)))
                out.remove(QLatin1Char('\r'));
            if (!checked(first, size, out.size())) {
                if (wasNull)
                    out = QString(); // as it was: readLine() gives a null string
                else
                    out.resize(0);
                return false;
            }
            offset += past - from + squeezed;
            from = scanned = past;
            mark = crs = squeezed = 0;
            holes.clear();
            return true;
        }

        // The common line, short, ASCII, in UTF-8 or Latin-1, wholly in hand
        // and within the bound, read at once into line; false for any other,
        // which the general way reads.
        bool shortAsciiLine(QString &line)
        {
            if (unit() != 1 || dropCrs || strict || !detected || atStart || failed || mark != 0
                || scanned != from)
                return false;
            const char *data = bytes.constData() + from;
            const Size inHand = bytes.size() - from;
            // Only a line whose end is found before a call of memchr() would
            // start: a longer one costs less the general way, whose loops
            // the compiler makes wide.
            Size at = 0;
            const Size near = qMin<Size>(inHand, 16);
            while (at < near && data[at] != '\n')
                ++at;
            if (at == near)
                return false;
            const Size size = at > 0 && data[at - 1] == '\r' ? at - 1 : at;
            if (size > longest || (kind == Kind::Utf8 && !ascii(data, size))) {
                scanned = from + at; // where the general way finds it again at once
                return false;
            }
            if (line.size() != size)
                line.resize(size);
            auto *to = reinterpret_cast<char16_t *>(line.data());
            for (Size i = 0; i < size; ++i)
                to[i] = static_cast<unsigned char>(data[i]);
            offset += at + 1;
            from = scanned = from + at + 1;
            return true;
        }

        void noteEnd(Got got)
        {
            if (got == Got::End)
                setPastEnd();
        }
        void setPastEnd()
        {
            if (status == QTextStream::Ok)
                status = QTextStream::ReadPastEnd;
        }

        // ---- text in hand: a line with its line end, as the stream shows it

        // The next line, line end included, decoded into text.
        bool loadText()
        {
            Size at = -1;
            const Got got = lineInHand(at);
            if (got != Got::Some) {
                lastGot = got; // the text read stays, so that a character may go back
                return false;
            }
            dropText();
            const char *first = bytes.constData() + from + mark;
            const Size past = at < 0 ? bytes.size() : at + unit();
            const Size size = past - from - mark;
            textBytes = QByteArray(first, size);
            text = decoded(first, size);
            if (textMode())
                text.remove(QLatin1Char('\r'));
            textFinal = at < 0;
            Size characters = text.size();
            if (!textFinal && text.endsWith(QLatin1Char('\n')))
                --characters;
            if (characters > 0 && text.at(characters - 1) == QLatin1Char('\r'))
                --characters;
            if (!checked(first, at < 0 ? size : at - from - mark, characters)) {
                dropText();
                lastGot = Got::Failed;
                return false;
            }
            textOffset = offset + mark;
            textHoles = std::move(holes);
            holes.clear();
            offset += past - from + squeezed;
            from = scanned = past;
            mark = crs = squeezed = 0;
            if (text.isEmpty()) { // a last line of bytes that make no character (a codec's escape)
                dropText();
                return loadText();
            }
            return true;
        }

        // Whether a character is there to read now.
        bool haveText()
        {
            if (textAt < text.size())
                return true;
            if (!text.isEmpty())
                dropText();
            if (failed)
                return false;
            if (ended && bytes.size() - from - mark <= 0)
                return false;
            Size at = -1;
            return lineInHand(at) == Got::Some;
        }

        bool getChar(QChar &c)
        {
            if (textAt == text.size() && !loadText()) {
                c = QChar();
                return false;
            }
            c = text.at(textAt++);
            return true;
        }
        void ungetChar()
        {
            --textAt;
        } // only right after a getChar() that got one

        // A part of the line, as QTextStream's scan for a line end gives it.
        bool readPart(QString *line, qint64 maxlen)
        {
            if (textAt == text.size() && !loadText()) {
                noteEnd(lastGot);
                if (line && !line->isNull())
                    line->resize(0);
                return false;
            }
            const Size left = text.size() - textAt;
            Size count = maxlen > 0 && maxlen < left ? Size(maxlen) : left;
            const Size feed = Size(text.indexOf(QLatin1Char('\n'), textAt));
            Size length; // of the part delivered
            if (feed >= 0 && feed - textAt < count) {
                count = feed - textAt + 1;
                length = count - 1;
                if (length > 0 && text.at(textAt + length - 1) == QLatin1Char('\r'))
                    --length;
            } else {
                if (count < left && text.at(textAt + count - 1).isHighSurrogate()
                    && text.at(textAt + count).isLowSurrogate())
                    count += count == 1 ? 1 : -1; // never half a pair
                length = count;
                if (text.at(textAt + count - 1) == QLatin1Char('\r')
                    && (count < left ? text.at(textAt + count) == QLatin1Char('\n') : textFinal))
                    --length; // a CR of the line's end: before its line feed, or the device's end
            }
            if (line)
                *line = text.mid(textAt, length);
            textAt += count;
            if (textAt == text.size())
                dropText();
            return true;
        }

        // At most maxlen characters (all, for maxlen < 0).
        QString read(qint64 maxlen)
        {
            QString out = QString::fromLatin1(""); // empty, not null
            if (maxlen == 0)
                return out;
            while (maxlen < 0 || out.size() < maxlen) {
                if (textAt == text.size() && !loadText())
                    break;
                const Size left = text.size() - textAt;
                const Size take = maxlen < 0 ? left : Size(qMin<qint64>(left, maxlen - out.size()));
                out.append(text.constData() + textAt, take);
                textAt += take;
            }
            if (textAt == text.size())
                dropText();
            return out;
        }

        void skipSpace()
        {
            QChar c;
            while (getChar(c)) {
                if (!c.isSpace()) {
                    ungetChar();
                    break;
                }
            }
        }

        bool word(QString &out)
        {
            skipSpace();
            if (!haveText())
                return false;
            if (textAt == text.size() && !loadText())
                return false;
            Size end = textAt;
            while (end < text.size() && !text.at(end).isSpace())
                ++end;
            out = text.mid(textAt, end - textAt);
            textAt = end;
            return !out.isEmpty();
        }

        // QTextStream's reading of an integer (its getNumber()).
        bool number(qulonglong &result)
        {
            skipSpace();
            const QLocale numbers = format.locale();
            int base = format.integerBase();
            QChar ch;
            if (base == 0) {
                if (!getChar(ch))
                    return false;
                if (ch == QLatin1Char('0')) {
                    QChar ch2;
                    if (!getChar(ch2)) {
                        result = 0;
                        return true;
                    }
                    ch2 = ch2.toLower();
                    if (ch2 == QLatin1Char('x'))
                        base = 16;
                    else if (ch2 == QLatin1Char('b'))
                        base = 2;
                    else if (ch2.isDigit() && ch2.digitValue() >= 0 && ch2.digitValue() <= 7)
                        base = 8;
                    else
                        base = 10;
                    ungetChar();
                } else if (ch == numbers.negativeSign() || ch == numbers.positiveSign() || ch.isDigit()) {
                    base = 10;
                } else {
                    ungetChar();
                    return false;
                }
                ungetChar();
            }
            qulonglong value = 0;
            int digits = 0;
            // As QTextStream's: a wrong prefix is not given back.
            const auto prefix = [this](QChar second) {
                QChar a, b;
                if (!getChar(a) || a != QLatin1Char('0'))
                    return false;
                return second.isNull() || (getChar(b) && b.toLower() == second);
            };
            switch (base) {
            case 2:
            case 8:
            case 16: {
                if (!prefix(base == 2 ? QLatin1Char('b') : base == 16 ? QLatin1Char('x') : QChar()))
                    return false;
                while (getChar(ch)) {
                    const int n = ch.toLower().unicode();
                    int v = -1;
                    if (n >= '0' && n <= '9')
                        v = n - '0';
                    else if (n >= 'a' && n <= 'f')
                        v = 10 + n - 'a';
                    if (v < 0 || v >= base) {
                        ungetChar();
                        break;
                    }
                    value = value * qulonglong(base) + qulonglong(v);
                    ++digits;
                }
                if (digits == 0) {
                    if (base != 16)
                        ungetChar(); // QTextStream gives the prefix back but for 0x
                    if (base == 2)
                        ungetChar();
                    return false;
                }
                break;
            }
            case 10: {
                QChar sign;
                if (!getChar(sign))
                    return false;
                if (sign != numbers.negativeSign() && sign != numbers.positiveSign()) {
                    if (!sign.isDigit()) {
                        ungetChar();
                        return false;
                    }
                    value += qulonglong(sign.digitValue());
                    ++digits;
                }
                while (getChar(ch)) {
                    if (ch.isDigit()) {
                        value = value * 10 + qulonglong(ch.digitValue());
                    } else if (numbers != QLocale::c() && ch == numbers.groupSeparator()) {
                        continue;
                    } else {
                        ungetChar();
                        break;
                    }
                    ++digits;
                }
                if (digits == 0)
                    return false;
                if (sign == numbers.negativeSign()) {
                    qlonglong signedValue = qlonglong(value);
                    if (signedValue > 0)
                        signedValue = -signedValue;
                    value = qulonglong(signedValue);
                }
                break;
            }
            default:
                return false; // a base QTextStream does not read
            }
            result = value;
            return true;
        }

        // QTextStream's reading of a real number (its getReal()).
        bool real(double &result)
        {
            enum State {
                Init,
                Sign,
                Mantissa,
                Dot,
                Abscissa,
                ExpMark,
                ExpSign,
                Exponent,
                Nan1,
                Nan2,
                Inf1,
                Inf2,
                NanInf,
                Done
            };
            enum Input {
                None,
                InputSign,
                InputDigit,
                InputDot,
                InputExp,
                InputI,
                InputN,
                InputF,
                InputA,
                InputT
            };
            static const unsigned char table[13][10] = {
                {0, Sign, Mantissa, Dot, 0, Inf1, Nan1, 0, 0, 0},
                {0, 0, Mantissa, Dot, 0, Inf1, Nan1, 0, 0, 0},
                {Done, Done, Mantissa, Dot, ExpMark, 0, 0, 0, 0, 0},
                {0, 0, Abscissa, 0, 0, 0, 0, 0, 0, 0},
                {Done, Done, Abscissa, Done, ExpMark, 0, 0, 0, 0, 0},
                {0, ExpSign, Exponent, 0, 0, 0, 0, 0, 0, 0},
                {0, 0, Exponent, 0, 0, 0, 0, 0, 0, 0},
                {Done, Done, Exponent, Done, Done, 0, 0, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, 0, 0, Nan2, 0},
                {0, 0, 0, 0, 0, 0, NanInf, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, Inf2, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, 0, NanInf, 0, 0},
                {Done, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            };
            skipSpace();
            const QLocale numbers = format.locale();
            const auto same
                = [](QChar c, const QString &s) { return s.size() == 1 && c == s.at(0).toLower(); };
            const QString point = QString(numbers.decimalPoint()).toLower();
            const QString exponent = QString(numbers.exponential()).toLower();
            const QString minus = QString(numbers.negativeSign()).toLower();
            const QString plus = QString(numbers.positiveSign()).toLower();
            const QString group = QString(numbers.groupSeparator()).toLower();
            constexpr int bufferSize = 128;
            char buffer[bufferSize];
            int i = 0;
            int state = Init;
            QChar c;
            while (getChar(c)) {
                Input input = None;
                switch (c.unicode()) {
                case '0':
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7':
                case '8':
                case '9':
                    input = InputDigit;
                    break;
                case 'i':
                case 'I':
                    input = InputI;
                    break;
                case 'n':
                case 'N':
                    input = InputN;
                    break;
                case 'f':
                case 'F':
                    input = InputF;
                    break;
                case 'a':
                case 'A':
                    input = InputA;
                    break;
                case 't':
                case 'T':
                    input = InputT;
                    break;
                default: {
                    const QChar lc = c.toLower();
                    if (same(lc, point))
                        input = InputDot;
                    else if (same(lc, exponent))
                        input = InputExp;
                    else if (same(lc, minus) || same(lc, plus))
                        input = InputSign;
                    else if (numbers != QLocale::c() && same(lc, group))
                        input = InputDigit;
                }
                }
                state = table[state][input];
                if (state == Init || state == Done || i > bufferSize - 5) {
                    ungetChar();
                    if (i > bufferSize - 5) { // the rest of the digits ignored
                        while (getChar(c)) {
                            if (!c.isDigit()) {
                                ungetChar();
                                break;
                            }
                        }
                    }
                    break;
                }
                buffer[i++] = c.toLatin1();
            }
            if (i == 0)
                return false;
            buffer[i] = '\0';
            if (!qstricmp(buffer, "nan") || !qstricmp(buffer, "+nan") || !qstricmp(buffer, "-nan")) {
                result = qQNaN();
                return true;
            }
            if (!qstricmp(buffer, "+inf") || !qstricmp(buffer, "inf")) {
                result = qInf();
                return true;
            }
            if (!qstricmp(buffer, "-inf")) {
                result = -qInf();
                return true;
            }
            bool ok = false;
            result = numbers.toDouble(QString::fromLatin1(buffer), &ok);
            return ok;
        }

        // ---- positions

        // The bytes in hand of the text not yet read go back before the
        // bytes, as if never decoded (for a new encoding).
        void giveBack()
        {
            if (!text.isEmpty()) {
                const qint64 at = textAt < text.size() ? textPosition() : offset;
                if (at < 0) {
                    dropText();
                    return;
                }
                // Where at is in textBytes, and the CRs taken out from there
                // on, which the line in hand now starts with.
                const Size back = textAt < text.size() ? mapBytes : textBytes.size();
                const qint64 before = takenBefore(textHoles, back);
                const qint64 fromText = (textHoles.empty() ? 0 : textHoles.back().second) - before;
                Holes moved;
                for (const auto &[index, taken] : textHoles) {
                    if (index >= back)
                        moved.emplace_back(index - back, taken - before);
                }
                for (const auto &[index, taken] : holes)
                    moved.emplace_back(index + (textBytes.size() - back), taken + fromText);
                holes = std::move(moved);
                squeezed += fromText;
                bytes.remove(0, from);
                bytes.prepend(textBytes.mid(back));
                from = scanned = 0;
                mark = crs = 0;
                offset = at;
                dropText();
            }
            if (squeezed > 0)
                unsqueeze();
        }

        // The CRs taken out of the line in hand are code units of the
        // encoding that was set: for another one, its bytes are read again
        // from a device that can go back there, or else the CRs are put back
        // where they were.
        void unsqueeze()
        {
            if (!string && device && !device->isSequential() && device->seek(offset)) {
                restart(offset);
                return;
            }
            const std::string_view cr = form().cr;
            const Size start = from + mark;
            QByteArray whole(bytes.constData() + from, start - from);
            Size done = start;
            qint64 put = 0;
            for (const auto &[index, taken] : holes) {
                whole.append(bytes.constData() + done, start + index - done);
                for (; put < taken; put += qint64(cr.size()))
                    whole.append(cr.data(), Size(cr.size()));
                done = start + index;
            }
            whole.append(bytes.constData() + done, bytes.size() - done);
            bytes = std::move(whole);
            from = scanned = 0;
            crs = 0;
            squeezed = 0;
            holes.clear();
        }

        // The bytes of CRs taken out before index (those taken out at index
        // itself come after it).
        static qint64 takenBefore(const std::vector<std::pair<Size, qint64>> &holes, Size index)
        {
            const auto after = std::lower_bound(holes.begin(), holes.end(), index,
                                                [](const auto &hole, Size i) { return hole.first < i; });
            return after == holes.begin() ? 0 : std::prev(after)->second;
        }

        qint64 position() const
        {
            qint64 at = offset;
            if (textAt < text.size())
                at = textPosition();
            else if (!started && !string && device && device->isOpen() && !device->isSequential())
                at = device->pos();
            return string && at > 0 ? at / 2 : at;
        }

        // Whether this Qt's UTF-32 decoder makes two code units of a unit
        // past U+10FFFF, as Qt 5's and Qt 6's before 6.11 do, or one
        // replacement character, as 6.11's does (and a Qt Core patched so).
        static bool pastRangeIsTwo()
        {
            static const bool two = [] {
                static const char unit[] = {'\x00', '\x00', '\x11', '\x00'};
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
                QStringDecoder decoder(QStringConverter::Utf32LE, QStringDecoder::Flag::Stateless);
                return QString(decoder.decode(QByteArrayView(unit, 4))).size() == 2;
#else
                QTextCodec *codec = QTextCodec::codecForName("UTF-32LE");
                return codec && codec->toUnicode(unit, 4).size() == 2;
#endif
            }();
            return two;
        }
        // Where text[textAt] starts in the device: counted from the last
        // place known, character by character, then proven by decoding the
        // bytes up to there and the next character alone.
        qint64 textPosition() const
        {
            if (mapLost)
                return -1;
            if (textAt < mapChars) {
                mapChars = 0;
                mapBytes = 0;
            }
            if (textAt == mapChars)
                return textOffset + mapBytes + takenBefore(textHoles, mapBytes);
            const char *data = textBytes.constData();
            const Size size = textBytes.size();
            const std::string_view cr = form().cr;
            Size at = mapBytes;
            for (Size i = mapChars; i < textAt && at <= size; ++i) {
                while (dropCrs && startsWith(data + at, size - at, cr))
                    at += Size(cr.size());
                const char16_t c = text.at(i).unicode();
                // In UTF-16 each code unit is a character of the text, lone
                // surrogates too; in UTF-32 a unit past U+FFFF is two, as
                // the decoder makes them (past U+10FFFF too), and any other
                // one, as it is.
                const bool wide = kind == Kind::Utf32LE || kind == Kind::Utf32BE;
                bool pair = kind != Kind::Utf16LE && kind != Kind::Utf16BE && QChar::isHighSurrogate(c)
                    && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
                if (wide && at + 4 <= size) {
                    const auto byte
                        = [data, at](int k) { return quint32(static_cast<unsigned char>(data[at + k])); };
                    const quint32 value = kind == Kind::Utf32LE
                        ? byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24
                        : byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
                    pair = value > 0xFFFF && (value <= 0x10FFFF || pastRangeIsTwo()) && i + 1 < text.size();
                }
                // Between the halves of a pair no byte offset starts: -1 for
                // now, the map kept for what follows.
                if (pair && i + 1 == textAt)
                    return -1;
                switch (kind) {
                case Kind::Utf8:
                    if (pair)
                        at += 4;
                    else if (c
                             == QChar::ReplacementCharacter) // a U+FFFD of the file, or a byte it stands for
                        at += size - at >= 3 && std::memcmp(data + at, "\xEF\xBF\xBD", 3) == 0 ? 3 : 1;
                    else
                        at += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
                    break;
                case Kind::Latin1:
                    at += 1;
                    break;
                case Kind::Other:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
                    at += Size(other->fromUnicode(text.mid(i, pair ? 2 : 1)).size());
#endif
                    break;
                default:
                    at += pair ? 4 : unit();
                }
                i += pair ? 1 : 0;
            }
            const auto decodedAt = [&](const char *from, Size length) {
                QString part = decoded(from, length);
                if (dropCrs)
                    part.remove(QLatin1Char('\r'));
                return part;
            };
            // Whatever the decoder did, the offset must part the text there.
            bool good = at <= size
                && decodedAt(data + mapBytes, at - mapBytes) == text.mid(mapChars, textAt - mapChars);
            if (good && textAt < text.size()) {
                Size next = at; // past the CRs that text mode drops
                while (dropCrs && startsWith(data + next, size - next, cr))
                    next += Size(cr.size());
                const QString after = decodedAt(data + next, qMin<Size>(size - next, 8));
                good = !after.isEmpty() && after.at(0) == text.at(textAt);
            }
            if (!good) {
                mapLost = true;
                return -1;
            }
            mapChars = textAt;
            mapBytes = at;
            return textOffset + at + takenBefore(textHoles, at);
        }

        bool seek(qint64 position)
        {
            if (position < 0)
                return false;
            if (string) {
                if (position > string->size())
                    return false;
                started = true;
                restart(position * 2);
                detected = true;
                atStart = false;
                return true;
            }
            if (!device || device->isSequential())
                return false;
            if (position > 0 && !detected)
                markAtStart();
            if (!device->seek(position))
                return false;
            started = true;
            restart(position);
            return true;
        }

        // ---- state

        std::unique_ptr<QIODevice> owned; // a device of this reader's own
        bool ownHandle = false; // a QFile on a FILE *, which Qt reads without waiting
        QPointer<QIODevice> device;
        bool hadDevice = false;
        QString *string = nullptr;

        Encoding encoding = Encoding::Utf8;
        Kind kind = Kind::Utf8;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        QTextCodec *other = nullptr;
#endif
        bool autoDetect = true;
        qint64 longest = DefaultLongestLine;
        bool strict = false;
        QTextStream format; // operator>>'s number settings and locale

        QTextStream::Status status = QTextStream::Ok;
        QString error;
        bool failed = false; // the reading failed, as error says
        bool dropCrs = false; // the device was in text mode at its last read
        Got lastGot = Got::Some;

        QByteArray bytes; // read and not yet delivered from from on: the line in hand and what follows
        Size from = 0;
        Size scanned = 0; // up to where bytes hold no line feed of the line in hand
        Size crs = 0; // the CRs there, in text mode, in bytes
        qint64 squeezed = 0; // the bytes of CRs taken out of the line in hand
        // Where they were: at each index past the line's start where some
        // were taken out, the bytes taken out before it in all.
        using Holes = std::vector<std::pair<Size, qint64>>;
        Holes holes;
        Size mark = 0; // the byte-order mark's size, before the first line
        qint64 offset = 0; // where bytes[from] is in the device
        bool started = false; // where reading begins has been taken
        bool atStart = true; // at the device's start, where a mark may be
        bool detected = false; // the start has been looked at for a mark
        bool ended = false; // the last read found the device's end
        // A sequential device's end was met: it is not read again until
        // resetStatus() (a terminal's read after ^D would wait for more).
        bool finished = false;
        std::optional<std::pair<qint64, qint64>> opened; // the file's state when its reading began

        QString skipped; // the lines read into no string of the caller's
        QString text; // a line with its line end, from textAt on still to read
        Size textAt = 0;
        bool textFinal = false; // the device's last line, without a line feed
        QByteArray textBytes; // its bytes
        Holes textHoles; // and where CRs were taken out of them
        qint64 textOffset = 0; // where they start in the device
        mutable Size mapChars = 0; // text[mapChars] starts at textBytes[mapBytes]
        mutable Size mapBytes = 0;
        mutable bool mapLost = false; // no byte offset parts the text where asked
    };

    std::unique_ptr<Reader> d;
};
