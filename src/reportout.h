// The report's way to its reader: a write-only device that takes the report
// one whole message at a time. It holds the bytes and writes them to a file
// descriptor: on a terminal line by line, as a QTextStream flushed at every
// line end wrote them, and a block at a time elsewhere, which saves a system
// call a line. The signals that end the process write what it holds before
// they end it as they would have, so that no message the check has made is
// lost, however it ends.

#pragma once

#include <QIODevice>
#include <QString>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringEncoder>
#else
#include <QTextStream>
#endif

#include <cstddef>

namespace reportout {

// When the bytes held go out.
enum class Flushing {
    // Through the last line feed, after each message: a terminal, where
    // someone watches. A message is a line feed and its text, so each shows
    // when the next one starts (and the last at the end), and a line on
    // standard error meanwhile starts a line of its own, as it always did.
    EveryLine,
    FullBlock, // once blockBytes are held, and at the end: a file or a pipe
};

// The way for what fd is: every line on a terminal, full blocks otherwise.
Flushing flushingFor(int fd);

// What is held before it is written, in the block way.
constexpr std::size_t blockBytes = 16384;

// How long the ending signals' writing waits for a reader that takes nothing,
// at each piece, before it gives up and lets the signal end the process.
constexpr int readerWaitMs = 1000;

// The device on fd, open for writing. One at a time: the ending signals'
// handler is the process's. The ending signals (Progress::endingSignals(),
// those not ignored) get a handler that writes out what is held, with nothing
// but write() and poll(), then ends the process by the signal through the
// action it had before; a signal that comes while the device itself writes
// or changes what it holds waits until it is done, then does the same.
class Device : public QIODevice
{
public:
    Device(int fd, Flushing flushing);
    ~Device() override; // puts the signals' actions back; what is held is not written
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Writes every byte held. False when a write failed: errorString() then
    // says why, and the bytes not written are dropped.
    bool writeOut();
    // The same of the bytes held up to and with the last line feed.
    bool writeLines();

    Flushing flushing() const { return m_flushing; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    // Takes one message, or a part of one, and writes out what is held when
    // the way says so; -1 when that write failed.
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool writeFirst(std::size_t size);

    int m_fd;
    Flushing m_flushing;
    QByteArray m_held;
};

// The report on fd: its messages, each made whole (a line feed and its text)
// and encoded as a QTextStream on the device encodes it by default, UTF-8
// on Qt 6 (by the same encoder, straight into the device's bytes: no stream
// call, buffer or allocation a line), the locale's codec on Qt 5 (through
// the stream, flushed after each message).
class Report
{
public:
    explicit Report(int fd);
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    void say(const char *message); // a message of report.h
    void echo(int index, const QString &line); // report::echo of a line

    // True once a write has failed: the check stops there rather than read
    // on for a report that nobody gets.
    bool failed() const;
    // Writes out what is held up to the last line feed, so that a line on
    // standard error next comes where it came when every line end was
    // flushed, whatever the report goes to.
    void writeLines();
    // Writes out every message; the reason a write failed, or nothing.
    QString finish();

private:
    void put(); // m_text, whole

    Device m_device;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringEncoder m_encoder{QStringConverter::Utf8};
    QByteArray m_bytes; // m_text encoded
    bool m_failed = false;
#else
    QTextStream m_stream{&m_device};
#endif
    QString m_text; // the message in hand
};

} // namespace reportout
