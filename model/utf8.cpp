/*
 * Walks a byte string once from front to back, steps over ASCII and classes what remains by its
 * lead byte and, where that is not enough, its second byte. The results come in ascending order
 * and do not overlap, since the scan resumes just past the bytes the last one took. Making bytes
 * readable for display shares nothing with that scan, and neither keeps state between calls.
 */
#include "utf8.h"

namespace utf8 {

QList<Sequence> sequencesOf(const QByteArray &bytes)
{
    // Past the end this gives 0, which is no continuation byte, so a sequence at the very end
    // comes out cut short without further bounds checks.
    const auto byteAt = [&bytes](int i) { return i < bytes.size() ? uchar(bytes.at(i)) : 0; };
    const auto continuation = [](uchar c) { return (c & 0xC0) == 0x80; };
    QList<Sequence> found;
    int i = 0;
    while (i < bytes.size()) {
        const uchar lead = byteAt(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // How long a sequence this lead byte starts, and what is wrong with
        // it when its second byte is out of range.
        int need = 1;
        QString wrong;
        const uchar second = byteAt(i + 1);
        if (continuation(lead)) {
            wrong = QStringLiteral("a lone continuation byte");
        } else if (lead >= 0xF8) {
            wrong = QStringLiteral("a byte never in UTF-8");
        } else {
            // The second byte's range tells these apart, once it is a
            // continuation byte at all; otherwise the sequence is cut short.
            need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            const bool next = continuation(second);
            if (lead <= 0xC1 || (next && lead == 0xE0 && second < 0xA0)
                || (next && lead == 0xF0 && second < 0x90))
                wrong = QStringLiteral("an overlong sequence");
            else if (next && lead == 0xED && second >= 0xA0)
                wrong = QStringLiteral("a surrogate");
            else if (lead >= 0xF5 || (next && lead == 0xF4 && second >= 0x90))
                wrong = QStringLiteral("a sequence beyond U+10FFFF");
        }
        // E2 82 at the end needs 3 and has 2; C3 41 needs 2 and has 1, and the 41 is then scanned
        // afresh as ASCII.
        int have = 1;
        while (have < need && continuation(byteAt(i + have)))
            ++have;
        Sequence sequence{i, have, What::Invalid, wrong, lead >= 0xC2 && lead <= 0xF4};
        if (wrong.isEmpty() && have < need) {
            sequence.what = What::CutShort;
            sequence.exact = QStringLiteral("%1 byte(s) of a %2-byte sequence").arg(have).arg(need);
        } else if (wrong.isEmpty() && bytes.mid(i, 3) == "\xEF\xBB\xBF") {
            sequence.what = What::Feff;
            sequence.exact = QStringLiteral("U+FEFF");
        } else if (wrong.isEmpty()) {
            sequence.what = What::Character;
            sequence.exact = QStringLiteral("a whole character");
        }
        found << sequence;
        // At least 1, so the loop moves on even from an invalid byte.
        i += have;
    }
    return found;
}

QString shown(const QByteArray &bytes)
{
    constexpr int most = 48;
    QString text;
    for (const char c : bytes.left(most)) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast.
        const uchar u = uchar(c);
        text += u >= 0x20 && u < 0x7F
            ? QString(QLatin1Char(c))
            : QStringLiteral("\\x%1").arg(
                QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
    return bytes.size() > most ? text + QStringLiteral("…") : text;
}

} // namespace utf8
