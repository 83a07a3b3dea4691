// The wording of s19check's report, its echo of a line and its rule for
// lines: written by the program, and by the model of the stream when it works
// out the report of a file read intact; read by the tests and by the scripts,
// which take a message from its line here (scripts/report-message.sh).
// Every message is written behind a line feed, so a report is
// "\n" + message + "\n" + message ...

#pragma once

#include <QLatin1String>
#include <QString>

#include <charconv>

namespace report {

constexpr char openFailed[] = "open FAILED";
constexpr char created[] = "stream creation OK";
constexpr char invalidPos[] = "INVALID VALUE of txpos";
constexpr char invalidLine[] = "INVALID LINE HAS BEEN READ";
constexpr char readFailed[] = "read FAILED";
constexpr char readOK[] = "file has been read OK";

// Writes the echo of line number `index`: "#", the index, " '", the line,
// "'", as in #2 'S315...'. Out is a QTextStream, or anything that takes
// those pieces with <<.
template<typename Out, typename Line> Out &echo(Out &out, int index, const Line &line)
{
    out << "#" << index << " '" << line << "'";
    return out;
}

// Makes a message in one string, for a stream that is to get it in one
// piece: what << gives it (as echo() does) is appended to text, which it
// first empties, keeping its memory for the next message.
class Text
{
public:
    explicit Text(QString &text)
        : m_text(text)
    {
        m_text.resize(0);
    }
    Text &operator<<(const char *piece)
    {
        m_text += QLatin1String(piece);
        return *this;
    }
    Text &operator<<(int number) // as QTextStream writes it by default
    {
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, number);
        m_text += QLatin1String(digits, int(written.ptr - digits));
        return *this;
    }
    Text &operator<<(const QString &piece)
    {
        m_text += piece;
        return *this;
    }

private:
    QString &m_text;
};

// Lines 0 and 1 may hold anything (a header record); from line 2 on every
// line must be an S3 data record with 16 data bytes, that is, begin "S315".
inline bool isValidLine(int index, const QString &line)
{
    return index < 2 || line.startsWith(QLatin1String("S315"));
}

} // namespace report
