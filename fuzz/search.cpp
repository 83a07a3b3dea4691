#include "search.h"

#include "readloops.h"
#include "reference.h"
#include "wholefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>

namespace search {

using finding::Fault;

namespace {

    // An S-record data line, and a long line of them without their line
    // ends: what the payload of a placed input sits among.
    const QByteArray record = "S315000000000DB45B02A950F79E45EC933AE1882FD6D2";
    const QByteArray longLine = record.repeated(80);

    // Every fault is judged through this one real file, rewritten each time,
    // in the directory that S19FUZZ_SCRATCH names (which make fuzz removes
    // however the search ends), else in memory where /dev/shm can be
    // written, else in the temporary directory; removed when the process ends.
    QString scratchPath()
    {
        const auto directory = [] {
            QString named = qEnvironmentVariable("S19FUZZ_SCRATCH");
            if (!named.isEmpty())
                return named;
            const QFileInfo shm(QStringLiteral("/dev/shm"));
            return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
        };
        static QTemporaryFile scratch(directory() + QStringLiteral("/s19fuzz-XXXXXX.s19"));
        if (!scratch.isOpen() && !scratch.open())
            throw ScratchError(QStringLiteral("cannot make a scratch file in %1: %2")
                                   .arg(directory(), scratch.errorString())
                                   .toStdString());
        return scratch.fileName();
    }

} // namespace

QByteArray fileOf(const QByteArray &input)
{
    if (input.isEmpty() || (uchar(input.at(0)) & 1) == 0)
        return input.mid(1);
    const uchar layout = uchar(input.at(0));
    static const char *const lineEnds[] = {"\n", "\r\n", "\r", "\n"};
    static const QByteArray marks[] = {QByteArray(),
                                       QByteArray("\xEF\xBB\xBF"),
                                       QByteArray("\xFF\xFE"),
                                       QByteArray("\xFE\xFF"),
                                       QByteArray("\xFF\xFE\0\0", 4),
                                       QByteArray("\0\0\xFE\xFF", 4),
                                       QByteArray(),
                                       QByteArray()};
    const int mark = (layout >> 3) & 7;
    // The width of a code unit in the mark's encoding, and made text in that
    // encoding: ASCII widened to its code units.
    const int width = mark >= 4 && mark <= 5 ? 4 : mark >= 2 && mark <= 3 ? 2 : 1;
    const auto made = [mark, width](const QByteArray &ascii) {
        const bool bigEndian = mark == 3 || mark == 5;
        QByteArray text;
        for (const char c : ascii) {
            QByteArray unit(width, '\0');
            unit[bigEndian ? width - 1 : 0] = c;
            text += unit;
        }
        return text;
    };
    const QByteArray lineEnd = made(lineEnds[(layout >> 1) & 3]);
    const QByteArray recordText = made(record);
    const QByteArray longLineText = made(longLine) + lineEnd;

    QByteArray file = marks[mark];
    // Filler of whole code units up to size, and single bytes for the rest.
    using Size = decltype(file.size()); // int on Qt 5
    const auto fill = [&](Size size, bool withLineEnds) {
        while (withLineEnds && file.size() + longLineText.size() <= size)
            file += longLineText;
        while (file.size() + recordText.size() <= size)
            file += recordText;
        file += QByteArray(qMax<Size>(0, size - file.size()), 'S');
    };
    for (int i = 1; i < input.size(); ++i) {
        const char c = input.at(i);
        if (c != '\x01') {
            file += c;
        } else if (i + 1 < input.size() && input.at(i + 1) == '\x01') {
            file += c;
            ++i;
        } else if (i + 2 < input.size()) {
            const uchar edge = uchar(input.at(i + 1));
            const int before = uchar(input.at(i + 2)) * width;
            fill(Size((edge & 3) + 1) * reference::streamChunk - before, (edge & 4) != 0);
            i += 2;
        } else {
            break; // a directive cut short
        }
    }
    file += lineEnd + recordText + lineEnd;
    return file + made("S70500000000FA") + lineEnd;
}

QList<Fault> faultsOf(const QByteArray &content)
{
    const QList<reference::Line> lines = reference::linesOf(content);
    const QString written = wholefile::write(scratchPath(), content);
    if (!written.isEmpty())
        throw ScratchError(written.toStdString());
    const auto both = readings::readFile(QFile::encodeName(scratchPath()), lines);
    if (!both)
        throw ScratchError(QStringLiteral("cannot read %1").arg(scratchPath()).toStdString());
    QList<Fault> faults = finding::faultsOf(content, lines, *both);

    // The loop that the README recommends, LineReader, in every encoding,
    // against the lines and the offsets of the content split at its line
    // feeds.
    const QList<reference::Line> expected = reference::lineFeedLinesOf(content);
    const readloops::Lines got = readloops::recommended().read(scratchPath(), int(expected.size()) + 1);
    const int wrong = readings::firstDifferentLine(reference::textsOf(expected), got.lines);
    const int positionLine = readings::firstWrongPosition(got.positions, expected).line;
    if (wrong >= 0 || positionLine >= 0) {
        const faultkind::Kind kind{wrong >= 0 ? faultkind::Wrong::RecommendedLine
                                              : faultkind::Wrong::RecommendedPosition};
        const QString words = faultkind::words(kind);
        const int culprit = wrong >= 0 ? qMin(wrong, int(expected.size()) - 1) : positionLine;
        faults << Fault{kind, words, words, finding::bytesOfLine(content, expected, culprit)};
    }
    return faults;
}

QByteArray minimized(const QByteArray &input, const QString &shape)
{
    const auto keeps = [&shape](const QByteArray &candidate) {
        const QList<Fault> faults = faultsOf(fileOf(candidate));
        return std::any_of(faults.cbegin(), faults.cend(),
                           [&shape](const Fault &f) { return f.shape == shape; });
    };
    QByteArray best = input;
    if (!best.isEmpty() && (uchar(best.at(0)) & 1) == 1) {
        // The payload alone, as a file of its own, when the place did not
        // matter; else the plainest layout that keeps the fault: no mark,
        // then line feeds.
        if (keeps('\0' + best.mid(1)))
            best = '\0' + best.mid(1);
        for (const uchar bits : {uchar(0x38), uchar(0x06)}) {
            QByteArray plainer = best;
            plainer[0] = char(uchar(best.at(0)) & ~bits);
            if (plainer != best && (uchar(plainer.at(0)) & 1) == 1 && keeps(plainer))
                best = plainer;
        }
    }
    // Then ever smaller pieces removed, as long as the fault stays.
    for (int piece = qMax(1, int(best.size()) / 2); piece >= 1; piece /= 2) {
        bool shrunk = true;
        while (shrunk) {
            shrunk = false;
            for (int at = 0; at < best.size(); at += piece) {
                QByteArray candidate = best;
                candidate.remove(at, piece);
                if (keeps(candidate)) {
                    best = candidate;
                    shrunk = true;
                }
            }
        }
    }
    return best;
}

QString slugOf(const QString &signature)
{
    // Readable, and unique by a piece of the signature's hash.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(signature.toUtf8(), QCryptographicHash::Sha1).toHex().left(6));
    QString slug;
    for (const QChar c : signature.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit())
            slug += c;
        else if (!slug.endsWith(QLatin1Char('-')))
            slug += QLatin1Char('-');
    }
    slug.truncate(80);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug + QLatin1Char('-') + hash;
}

} // namespace search
