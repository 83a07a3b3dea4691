// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the s19check authors
//
// linereader.h: LineReader reads text line by line with the reading half of
// QTextStream's interface, and its pos() is the exact byte offset where the
// next line starts, at a constant cost. Switching from QTextStream is a
// change of the type's name:
//
//     LineReader in(&file);            // was: QTextStream in(&file);
//     QString line;
//     while (in.readLineInto(&line))
//         use(line, in.pos());
//     if (in.status() == QTextStream::ReadCorruptData)
//         qWarning() << in.errorString();
//
// QTextStream::pos() decodes the stream's buffer again from its start at
// every call, a cost that grows with the square of the file's length, and
// next to invalid bytes, CRs, U+FEFFs or multi-byte characters that meet its
// read edges it returns a position off the line's start, where its next read
// then starts. LineReader instead finds each line's end in the bytes and
// decodes the line alone: a line feed's code unit is never part of another
// character in UTF-8, UTF-16 or UTF-32.
//
// Lines end at a line feed, which is not part of the line, and a CR right
// before it is taken off; any other CR, a U+FEFF, a NUL stay in the line as
// characters. Invalid bytes are what Qt's decoder makes of the line (one
// U+FFFD for each byte it cannot decode), and a code unit cut short at the
// end is one U+FFFD. The encoding is UTF-8 unless a UTF-32, UTF-8 or UTF-16
// byte-order mark starts the device (as QTextStream detects them, but UTF-8
// rather than the locale's codec on Qt 5) or setEncoding() picks another.
//
// It is as careful as s19check: a read that fails, a file that ends before
// the size it gives, a file whose size or last change differ from when
// reading began and a line longer than longestLine() characters end the
// reading with status() ReadCorruptData and the reason in errorString(), and
// never deliver a line cut short. Sequential devices (pipes, standard input,
// QProcess) are read to their end, waiting for data as it comes. Needs
// Qt 6, or Qt 5.15.

#pragma once

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <QTextStream>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

class LineReader
{
public:
    enum class Encoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Latin1 };

    // The longest line read by default, in characters (UTF-16 code units, as
    // QString counts them): a longer one ends the reading rather than exhaust
    // memory; a "line" of /dev/zero never ends.
    static constexpr qint64 DefaultLongestLine = 32 * 1024 * 1024;

    // Reads device, which must be open for reading, from where it is; in the
    // middle of a file, in the encoding that a mark at its start picks.
    explicit LineReader(QIODevice *device)
        : m_device(device)
    {
        if (!m_device || !m_device->isReadable())
            fail(QStringLiteral("the device is not open for reading"));
        else if (!m_device->isSequential())
            m_offset = m_device->pos();
        m_atStart = m_offset == 0;
    }

    // Opens the file fileName and reads it from its start; status() and
    // errorString() say when it cannot be opened.
    explicit LineReader(const QString &fileName)
        : m_file(std::make_unique<QFile>(fileName))
        , m_device(m_file.get())
    {
        // Unbuffered: each read is one read of the file, whose failure shows
        // at once.
        if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            fail(QStringLiteral("cannot open %1: %2").arg(fileName, m_file->errorString()));
    }

    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    QIODevice *device() const { return m_device; }

    // The encoding used unless a byte-order mark at the device's start picks
    // another (see setAutoDetectUnicode); after the first read, the one in
    // use.
    void setEncoding(Encoding encoding) { m_encoding = encoding; }
    Encoding encoding() const { return m_encoding; }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // QTextStream's own names for them. Utf16 and Utf32 are the host's byte
    // order; System is UTF-8, as Qt 6 has it on Unix. Returns false, and keeps
    // the encoding, for one LineReader does not read.
    bool setEncoding(QStringConverter::Encoding encoding)
    {
        const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        if (encoding == QStringConverter::System)
            encoding = QStringConverter::Utf8;
        else if (encoding == QStringConverter::Utf16)
            encoding = little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        else if (encoding == QStringConverter::Utf32)
            encoding = little ? QStringConverter::Utf32LE : QStringConverter::Utf32BE;
        for (const Encoding mine : {Encoding::Utf8, Encoding::Utf16LE, Encoding::Utf16BE, Encoding::Utf32LE,
                                    Encoding::Utf32BE, Encoding::Latin1}) {
            if (formOf(mine).qt == encoding) {
                m_encoding = mine;
                return true;
            }
        }
        return false;
    }
#endif

    // Whether a byte-order mark at the device's start picks the encoding
    // (on by default, as in QTextStream).
    void setAutoDetectUnicode(bool enabled)
    {
        m_autoDetect = enabled;
    }
    bool autoDetectUnicode() const
    {
        return m_autoDetect;
    }

    void setLongestLine(qint64 characters)
    {
        m_longestLine = qMax<qint64>(1, characters);
    }
    qint64 longestLine() const
    {
        return m_longestLine;
    }

    // Reads the next line into *line (or skips it, if line is null) and
    // returns true; at the end, or when the reading fails, returns false,
    // *line null, and status() says which. With maxlen > 0 at most maxlen
    // characters come back and the rest of the line comes with the next
    // reads, as from QTextStream, but never half a surrogate pair: a cut
    // there comes one character short (or the pair whole, for maxlen 1).
    bool readLineInto(QString *line, qint64 maxlen = 0)
    {
        QString text;
        const bool got = nextLine(text, maxlen);
        if (line)
            *line = got ? std::move(text) : QString();
        return got;
    }

    QString readLine(qint64 maxlen = 0)
    {
        QString line;
        readLineInto(&line, maxlen);
        return line;
    }

    // True when no line is left, or the reading has failed. It reads ahead
    // to know: on a pipe it waits for data, or the end.
    bool atEnd()
    {
        if (!m_rest.isEmpty())
            return m_status == QTextStream::ReadCorruptData;
        if (m_atStart)
            detect();
        else if (!m_detected)
            markAtStart();
        while (m_bytes.size() - m_from <= m_mark && fill()) { }
        return m_bytes.size() - m_from <= m_mark || m_status == QTextStream::ReadCorruptData;
    }

    // The byte offset where the next line starts (or the rest of a line cut
    // by maxlen), as it is in the device; before the first line, where
    // reading began. -1 only while the rest of a line is in hand that no byte
    // offset starts, which Qt's decoders never make.
    qint64 pos() const
    {
        return m_rest.isEmpty() ? m_offset : m_restOffset;
    }

    // Goes to byte offset position of a random-access device, where a line is
    // taken to start (at 0, a byte-order mark is looked for again; elsewhere
    // the one at the start counts). False on a sequential device, or when
    // the device cannot seek there.
    bool seek(qint64 position)
    {
        if (!m_device || m_device->isSequential() || position < 0)
            return false;
        if (position > 0 && !m_detected)
            markAtStart();
        if (!m_device->seek(position))
            return false;
        m_bytes.clear();
        m_from = m_scanned = m_mark = 0;
        m_rest.clear();
        m_restBytes.clear();
        m_offset = position;
        m_atStart = position == 0;
        m_ended = false;
        return true;
    }

    // As QTextStream's: Ok, ReadPastEnd once a read found no line left,
    // ReadCorruptData once the reading failed. It stays until resetStatus().
    QTextStream::Status status() const
    {
        return m_status;
    }
    void resetStatus()
    {
        m_status = QTextStream::Ok;
        m_error.clear();
    }

    // Why the reading failed; empty unless status() is ReadCorruptData.
    QString errorString() const
    {
        return m_error;
    }

private:
    using Size = decltype(QByteArray().size()); // int on Qt 5, qsizetype on Qt 6

    // What the device is read in at once.
    static constexpr Size chunk = 65536;

    // How an encoding writes what the reader looks for, each from literals
    // (no allocation a line): U+FEFF, which is its byte-order mark (none in
    // Latin-1), and the code units of a line feed and of a CR; and its
    // decoder's name in Qt.
    struct Form
    {
        std::string_view mark;
        std::string_view lineFeed;
        std::string_view cr;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QStringConverter::Encoding qt;
#else
        int mib;
#endif
    };

    // In the order of Encoding.
    static const Form &formOf(Encoding encoding)
    {
        using namespace std::string_view_literals;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#define LINEREADER_QT(qt6, mib) QStringConverter::qt6
#else
#define LINEREADER_QT(qt6, mib) mib
#endif
        static const Form forms[] = {
            {"\xEF\xBB\xBF"sv, "\n"sv, "\r"sv, LINEREADER_QT(Utf8, 106)},
            {"\xFF\xFE"sv, "\n\0"sv, "\r\0"sv, LINEREADER_QT(Utf16LE, 1014)},
            {"\xFE\xFF"sv, "\0\n"sv, "\0\r"sv, LINEREADER_QT(Utf16BE, 1013)},
            {"\xFF\xFE\0\0"sv, "\n\0\0\0"sv, "\r\0\0\0"sv, LINEREADER_QT(Utf32LE, 1019)},
            {"\0\0\xFE\xFF"sv, "\0\0\0\n"sv, "\0\0\0\r"sv, LINEREADER_QT(Utf32BE, 1018)},
            {""sv, "\n"sv, "\r"sv, LINEREADER_QT(Latin1, 4)},
        };
#undef LINEREADER_QT
        return forms[int(encoding)];
    }

    const Form &form() const
    {
        return formOf(m_encoding);
    }

    // Whether size bytes start with piece.
    static bool startsWith(const char *bytes, qint64 size, std::string_view piece)
    {
        return size >= qint64(piece.size()) && std::memcmp(bytes, piece.data(), piece.size()) == 0;
    }

    bool fail(const QString &why)
    {
        if (m_status != QTextStream::ReadCorruptData) {
            m_status = QTextStream::ReadCorruptData;
            m_error = why;
        }
        return false;
    }

    // A file's size and last change, to tell one that changes under the
    // reader; other devices' say nothing.
    std::pair<qint64, qint64> stateOf() const
    {
        const auto *file = qobject_cast<const QFileDevice *>(m_device);
        if (!file || file->isSequential())
            return {};
        return {file->size(), file->fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()};
    }

    // Reads one more chunk after the bytes in hand; false at the end or when
    // the reading fails.
    bool fill()
    {
        if (m_ended || m_status == QTextStream::ReadCorruptData)
            return false;
        if (!m_opened)
            m_opened = stateOf();
        m_bytes.remove(0, m_from);
        m_scanned -= m_from;
        m_from = 0;
        const Size had = m_bytes.size();
        m_bytes.resize(had + chunk);
        qint64 got = m_device->read(m_bytes.data() + had, chunk);
        // A sequential device that has nothing yet (a QProcess, a socket)
        // says when it has.
        while (got == 0 && m_device->isSequential() && m_device->waitForReadyRead(-1))
            got = m_device->read(m_bytes.data() + had, chunk);
        m_bytes.resize(had + Size(qMax<qint64>(got, 0)));
        if (got < 0)
            return fail(QStringLiteral("cannot read: %1").arg(m_device->errorString()));
        if (stateOf() != *m_opened)
            return fail(QStringLiteral("the file changed while it was read"));
        if (got > 0)
            return true;
        m_ended = true;
        // A size of 0 is no size at all (pipes, /proc); any other is the file's.
        const qint64 size = m_device->isSequential() ? 0 : m_device->size();
        const qint64 end = m_offset + (m_bytes.size() - m_from);
        if (size > 0 && end < size)
            fail(QStringLiteral("the file ended after %1 bytes, though its size is %2 bytes")
                     .arg(QString::number(end), QString::number(size)));
        return false;
    }

    // The encoding that a byte-order mark at the start of bytes picks, when
    // marks pick it.
    void pickEncoding(const QByteArray &bytes)
    {
        m_detected = true;
        if (!m_autoDetect)
            return;
        for (const Encoding encoding :
             {Encoding::Utf32BE, Encoding::Utf32LE, Encoding::Utf8, Encoding::Utf16BE, Encoding::Utf16LE}) {
            if (startsWith(bytes.constData(), bytes.size(), formOf(encoding).mark)) {
                m_encoding = encoding;
                return;
            }
        }
    }

    // Lines in the middle of a random-access device are in the encoding
    // that the mark at its start picks, though the start was never read.
    void markAtStart()
    {
        if (!m_autoDetect || m_device->isSequential()) {
            m_detected = true;
            return;
        }
        const qint64 at = m_device->pos();
        char start[4];
        const qint64 got = m_device->seek(0) ? m_device->read(start, sizeof start) : -1;
        pickEncoding(QByteArray(start, int(qMax<qint64>(got, 0))));
        m_device->seek(at);
    }

    // At the device's start: the encoding the byte-order mark picks, and
    // the mark's size, which the first line skips.
    void detect()
    {
        while (m_bytes.size() < 4 && fill()) { }
        pickEncoding(m_bytes);
        const std::string_view mark = form().mark;
        m_mark
            = !mark.empty() && startsWith(m_bytes.constData(), m_bytes.size(), mark) ? Size(mark.size()) : 0;
        m_atStart = false;
    }

    // The index of the line feed that ends the line in hand, or -1 when the
    // bytes in hand hold none.
    Size lineFeed()
    {
        const std::string_view lf = form().lineFeed;
        const Size unit = Size(lf.size());
        if (unit == 1) {
            const Size at = m_bytes.indexOf('\n', m_scanned);
            m_scanned = at < 0 ? m_bytes.size() : at;
            return at;
        }
        const Size within = Size(lf.find('\n'));
        for (Size at = m_bytes.indexOf('\n', m_scanned + within); at >= 0;
             at = m_bytes.indexOf('\n', at + 1)) {
            const Size start = at - within;
            if ((start - m_from) % unit == 0
                && startsWith(m_bytes.constData() + start, m_bytes.size() - start, lf)) {
                m_scanned = start;
                return start;
            }
        }
        m_scanned = m_from + (m_bytes.size() - m_from) / unit * unit;
        return -1;
    }

    // The text of size bytes of a line, without its line feed.
    QString decode(const char *bytes, Size size) const
    {
        // Qt's decoders take a U+FEFF at the start of what they decode for a
        // byte-order mark and drop it; inside a file it is a character.
        QString text;
        const Form &form = this->form();
        while (!form.mark.empty() && startsWith(bytes, size, form.mark)) {
            text += QChar(0xFEFF);
            bytes += form.mark.size();
            size -= Size(form.mark.size());
        }
        // A code unit cut short is one U+FFFD (Qt 5 drops it, and Qt 6 when
        // nothing else is left to decode).
        const Size unit = Size(form.lineFeed.size());
        const Size whole = size - size % unit;
        switch (m_encoding) {
        case Encoding::Utf8:
            text += QString::fromUtf8(bytes, whole); // with the size, Qt 5 decodes past a NUL too
            break;
        case Encoding::Latin1:
            text += QString::fromLatin1(bytes, whole);
            break;
        default: {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            QStringDecoder decoder(form.qt, QStringDecoder::Flag::Stateless);
            text += decoder.decode(QByteArrayView(bytes, whole));
#else
            text += QTextCodec::codecForMib(form.mib)->toUnicode(bytes, whole);
#endif
        }
        }
        if (whole < size)
            text += QChar(QChar::ReplacementCharacter);
        return text;
    }

    // How many of size bytes hold part, the characters that start them,
    // when next is the character after it; -1 when no byte offset parts
    // them there. Only part and the next character are decoded again, so
    // that cutting a line in many parts costs its length once.
    Size bytesOf(const char *bytes, Size size, const QString &part, QChar next) const
    {
        Size at = 0;
        for (Size i = 0; i < part.size() && at <= size; ++i) {
            const char16_t c = part.at(i).unicode();
            const bool pair
                = QChar::isHighSurrogate(c) && i + 1 < part.size() && part.at(i + 1).isLowSurrogate();
            switch (m_encoding) {
            case Encoding::Utf8:
                if (pair)
                    at += 4;
                else if (c == QChar::ReplacementCharacter) // a U+FFFD of the file, or a byte it stands for
                    at += size - at >= 3 && std::memcmp(bytes + at, "\xEF\xBF\xBD", 3) == 0 ? 3 : 1;
                else
                    at += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
                break;
            case Encoding::Latin1:
                at += 1;
                break;
            default:
                at += pair ? 4 : Size(form().lineFeed.size());
            }
            i += pair ? 1 : 0;
        }
        // Whatever the decoder did, the offset must part the text there:
        // the next character, of at most 4 bytes, is decoded alone.
        if (at >= size || decode(bytes, at) != part)
            return -1;
        const QString after = decode(bytes + at, qMin<Size>(size - at, 8));
        return !after.isEmpty() && after.at(0) == next ? at : -1;
    }

    // The next line, or the next part of one for maxlen > 0.
    bool nextLine(QString &text, qint64 maxlen)
    {
        if (m_status == QTextStream::ReadCorruptData)
            return false;
        if (m_rest.isEmpty()) {
            if (m_atStart)
                detect();
            else if (!m_detected)
                markAtStart();
            Size at;
            while ((at = lineFeed()) < 0 && fill()) {
                if (m_bytes.size() - m_from > 4 * m_longestLine + 4) // more than the longest line can take
                    return tooLong();
            }
            if (m_status == QTextStream::ReadCorruptData)
                return false;
            const Size unit = Size(form().lineFeed.size());
            const Size next = at < 0 ? m_bytes.size() : at + unit; // past the line
            Size size = (at < 0 ? m_bytes.size() : at) - m_from - m_mark;
            if (at < 0 && size <= 0) { // nothing left but, perhaps, the mark
                m_offset += m_bytes.size() - m_from;
                m_from = m_scanned = m_bytes.size();
                m_mark = 0;
                if (m_status == QTextStream::Ok)
                    m_status = QTextStream::ReadPastEnd;
                return false;
            }
            const char *line = m_bytes.constData() + m_from + m_mark;
            if (at >= 0 && size >= unit && startsWith(line + size - unit, unit, form().cr))
                size -= unit; // a CRLF
            QString whole = decode(line, size);
            if (whole.size() > m_longestLine)
                return tooLong();
            const qint64 start = m_offset + m_mark;
            m_offset += next - m_from;
            m_from = m_scanned = next;
            m_mark = 0;
            if (maxlen <= 0 || whole.size() <= maxlen) {
                text = std::move(whole); // an empty line is empty, not null: decode() never gives null
                return true;
            }
            // The rest of the line comes with the next reads.
            m_rest = std::move(whole);
            m_restAt = 0;
            m_restBytes = QByteArray(line, size);
            m_restBytesAt = 0;
            m_restOffset = start;
        }
        const Size left = m_rest.size() - m_restAt;
        Size count = Size(maxlen > 0 && maxlen < left ? maxlen : left);
        if (count < left && m_rest.at(m_restAt + count - 1).isHighSurrogate()
            && m_rest.at(m_restAt + count).isLowSurrogate())
            count += count == 1 ? 1 : -1; // never half a pair
        text = m_rest.mid(m_restAt, count);
        if (count == left) {
            m_rest.clear();
            m_restBytes.clear();
            return true;
        }
        const Size cut = m_restOffset < 0
            ? -1
            : bytesOf(m_restBytes.constData() + m_restBytesAt, m_restBytes.size() - m_restBytesAt, text,
                      m_rest.at(m_restAt + count));
        m_restAt += count;
        m_restBytesAt += qMax<Size>(cut, 0);
        m_restOffset = cut < 0 ? -1 : m_restOffset + cut;
        return true;
    }

    bool tooLong()
    {
        return fail(QStringLiteral("the line at byte %1 is longer than %2 characters, the longest read")
                        .arg(QString::number(m_offset), QString::number(m_longestLine)));
    }

    std::unique_ptr<QFile> m_file; // the file this reader opened, if it did
    QIODevice *m_device = nullptr;
    Encoding m_encoding = Encoding::Utf8;
    bool m_autoDetect = true;
    qint64 m_longestLine = DefaultLongestLine;
    QTextStream::Status m_status = QTextStream::Ok;
    QString m_error;

    QByteArray m_bytes; // read and not yet delivered from m_from on: the line in hand and what follows
    Size m_from = 0;
    Size m_scanned = 0; // up to where m_bytes holds no line feed of the line in hand
    Size m_mark = 0; // the byte-order mark's size, before the first line
    qint64 m_offset = 0; // where m_bytes[m_from] is in the device
    bool m_atStart = true; // at the device's start, where a mark may be
    bool m_detected = false; // the start has been looked at for a mark
    bool m_ended = false; // the device has no more

    QString m_rest; // a line cut by maxlen: its text from m_restAt on is still to come
    Size m_restAt = 0;
    QByteArray m_restBytes; // its bytes, from m_restBytesAt on those of the rest
    Size m_restBytesAt = 0;
    qint64 m_restOffset = 0; // where the rest starts in the device; -1 when unknown

    std::optional<std::pair<qint64, qint64>> m_opened; // the file's state when reading began
};
