// The bytes of a file as UTF-8 sees them: each sequence that is not plain
// ASCII, what it is and how far the decoder takes it together; and bytes
// shown as text for a person to read.

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace utf8 {

// What a sequence is, broadly.
enum class What {
    Invalid, // never valid: a lone continuation byte, an overlong form, …
    CutShort, // a valid start whose sequence ends too soon
    Character, // a whole multi-byte character other than U+FEFF
    Feff, // U+FEFF, which a decoder may take for a byte-order mark
};

// A sequence of bytes that is not plain ASCII: one character, or one invalid
// sequence as far as the decoder takes it together.
struct Sequence
{
    int start = 0;
    int length = 0;
    What what = What::Invalid;
    QString exact; // what it is in full: "an overlong sequence", "2 byte(s) of a 3-byte sequence", …
    bool waits = false; // a lead byte that the decoder takes as the start of a longer sequence

    bool valid() const { return what == What::Character || what == What::Feff; }
};

QList<Sequence> sequencesOf(const QByteArray &bytes);

// The bytes as text: printable ASCII as it is, every other byte as \xHH, at
// most the first 48 bytes and an ellipsis.
QString shown(const QByteArray &bytes);

} // namespace utf8
