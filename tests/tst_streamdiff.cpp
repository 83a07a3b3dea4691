// The judge of streamdiff held to answers worked out by hand: its decoder
// (which characters a byte string holds, the bytes of each, and from which
// byte on a decoder fed in pieces has it), its detection of a byte-order
// mark, and the answers of short scripts over each kind of device.

#include "streamoracle.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace streamoracle;

Q_DECLARE_METATYPE(streamoracle::Encoding)
Q_DECLARE_METATYPE(streamoracle::Device)

namespace {

// A character as "UNIT@BEGIN-END/DECIDED", DECIDED "end" for atTheEnd.
QString shownChars(const QList<Char> &chars)
{
    QStringList shown;
    for (const Char &c : chars) {
        shown << QStringLiteral("%1@%2-%3/%4")
                     .arg(uint(c.unit), 4, 16, QLatin1Char('0'))
                     .arg(c.begin)
                     .arg(c.end)
                     .arg(c.decided == Char::atTheEnd ? QStringLiteral("end") : QString::number(c.decided));
    }
    return shown.join(QLatin1Char(' '));
}

// "read 2;pos;seek 0;…" as operations.
QList<Op> opsOf(const QString &text)
{
    static const QHash<QString, OpKind> kinds{
        {QStringLiteral("read"), OpKind::Read},         {QStringLiteral("readAll"), OpKind::ReadAll},
        {QStringLiteral("line"), OpKind::ReadLine},     {QStringLiteral("into"), OpKind::ReadLineInto},
        {QStringLiteral("word"), OpKind::Word},         {QStringLiteral("int"), OpKind::Int},
        {QStringLiteral("double"), OpKind::Double},     {QStringLiteral("char"), OpKind::Char8},
        {QStringLiteral("qchar"), OpKind::QChar16},     {QStringLiteral("skip"), OpKind::SkipWhiteSpace},
        {QStringLiteral("atEnd"), OpKind::AtEnd},       {QStringLiteral("pos"), OpKind::Pos},
        {QStringLiteral("seek"), OpKind::SeekSaved},    {QStringLiteral("seek0"), OpKind::Seek0},
        {QStringLiteral("enc"), OpKind::SetEncoding},   {QStringLiteral("auto"), OpKind::SetAutoDetect},
        {QStringLiteral("status"), OpKind::Status},     {QStringLiteral("setDevice"), OpKind::SetDevice},
        {QStringLiteral("arrive"), OpKind::Arrive},     {QStringLiteral("append"), OpKind::Append},
        {QStringLiteral("write"), OpKind::Write},       {QStringLiteral("once"), OpKind::DecodeOnce},
        {QStringLiteral("split"), OpKind::DecodeSplit}, {QStringLiteral("bytes"), OpKind::DecodeBytes},
        {QStringLiteral("encode"), OpKind::EncodeOnce}, {QStringLiteral("encodeSplit"), OpKind::EncodeSplit}};
    static const QHash<QString, Encoding> encodings{{QStringLiteral("UTF-8"), Encoding::Utf8},
                                                    {QStringLiteral("UTF-16LE"), Encoding::Utf16LE},
                                                    {QStringLiteral("UTF-16BE"), Encoding::Utf16BE},
                                                    {QStringLiteral("UTF-32LE"), Encoding::Utf32LE},
                                                    {QStringLiteral("Latin-1"), Encoding::Latin1}};
    QList<Op> ops;
    for (const QString &step : text.split(QLatin1Char(';'))) {
        const QStringList words = step.split(QLatin1Char(' '));
        Op op;
        op.kind = kinds.value(words.at(0));
        if (op.kind == OpKind::SetEncoding)
            op.encoding = encodings.value(words.value(1));
        else if (op.kind == OpKind::Write)
            op.text = words.value(1).toLatin1();
        else
            op.arg = words.value(1).toLongLong();
        ops << op;
    }
    return ops;
}

} // namespace

class tst_StreamDiff : public QObject
{
    Q_OBJECT

private slots:
    void decoded_data();
    void decoded();
    void detectedMark_data();
    void detectedMark();
    void answers_data();
    void answers();
    void givenUpBytes();
    void keptForTheNextRead();
    void seekToTheGivenPosition();
    void undecidedRulesOutNoState();
    void verdicts();
    void compareClassifies_data();
    void compareClassifies();
};

void tst_StreamDiff::decoded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("nullForInvalid");
    QTest::addColumn<QString>("chars");
    const auto row = [](const char *name, const QByteArray &bytes, Encoding encoding, const char *chars,
                        bool nullForInvalid = false) {
        QTest::newRow(name) << bytes << encoding << nullForInvalid << QString::fromLatin1(chars);
    };
    row("ASCII and a three-byte character",
        "a\xE2\x82\xAC"
        "b",
        Encoding::Utf8, "0061@0-1/1 20ac@1-4/4 0062@4-5/5");
    row("a mark at the start is dropped",
        "\xEF\xBB\xBF"
        "ab",
        Encoding::Utf8, "0061@3-4/4 0062@4-5/5");
    row("a mark later is a character", "a\xEF\xBB\xBF", Encoding::Utf8, "0061@0-1/1 feff@1-4/4");
    // E2 82 then E2: the lead's replacement is known at the third byte, and
    // the lone 82 after it no sooner.
    row("two bytes of three, then a whole character", "\xE2\x82\xE2\x82\xAC\n", Encoding::Utf8,
        "fffd@0-1/3 fffd@1-2/3 20ac@2-5/5 000a@5-6/6");
    row("a lead byte before ASCII",
        "\xE2"
        "A",
        Encoding::Utf8, "fffd@0-1/2 0041@1-2/2");
    row("a sequence cut short by the end", "ab\xF0\x9F", Encoding::Utf8,
        "0061@0-1/1 0062@1-2/2 fffd@2-3/end fffd@3-4/end");
    row("four bytes, a surrogate pair", "\xF0\x9F\x98\x80", Encoding::Utf8, "d83d@0-4/4 de00@0-4/4");
    row("an encoded surrogate", "\xED\xA0\x80", Encoding::Utf8, "fffd@0-1/3 fffd@1-2/3 fffd@2-3/3");
    row("an overlong form of two bytes", "\xC0\x80", Encoding::Utf8, "fffd@0-1/1 fffd@1-2/2");
    row("past U+10FFFF", "\xF4\x90\x80\x80", Encoding::Utf8, "fffd@0-1/4 fffd@1-2/4 fffd@2-3/4 fffd@3-4/4");
    row("invalid as null",
        "\x80"
        "a",
        Encoding::Utf8, "0000@0-1/1 0061@1-2/2", true);
    row("System is UTF-8", "\xC3\xA9", Encoding::System, "00e9@0-2/2");
    row("UTF-16LE: mark, unit, odd byte",
        QByteArray("\xFF\xFE"
                   "a\0\0",
                   5),
        Encoding::Utf16LE, "0061@2-4/4 fffd@4-5/end");
    row("UTF-16BE: a lone surrogate stays", QByteArray("\xD8\x00\0\n", 4), Encoding::Utf16BE,
        "d800@0-2/2 000a@2-4/4");
    row("UTF-16BE: the other order's mark is a character", QByteArray("\xFF\xFE", 2), Encoding::Utf16BE,
        "fffe@0-2/2");
    row("UTF-32LE: past U+10FFFF", QByteArray("\0\0\x11\0", 4), Encoding::Utf32LE, "fffd@0-4/4");
    row("UTF-32BE: a pair, and three bytes at the end", QByteArray("\0\x01\xF6\0\0\0\0", 7),
        Encoding::Utf32BE, "d83d@0-4/4 de00@0-4/4 fffd@4-7/end");
    row("UTF-32BE: a mark at the start", QByteArray("\0\0\xFE\xFF\0\0\0a", 8), Encoding::Utf32BE,
        "0061@4-8/8");
    row("Latin-1", "\xFF\xEF\xBB\xBF", Encoding::Latin1, "00ff@0-1/1 00ef@1-2/2 00bb@2-3/3 00bf@3-4/4");
}

void tst_StreamDiff::decoded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    QFETCH(bool, nullForInvalid);
    QFETCH(QString, chars);
    QCOMPARE(shownChars(decode(bytes, 0, encoding, nullForInvalid)), chars);
}

void tst_StreamDiff::detectedMark_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("encoding"); // -1: none
    QTest::newRow("UTF-32LE") << QByteArray("\xFF\xFE\0\0", 4) << int(Encoding::Utf32LE);
    QTest::newRow("UTF-32LE's mark cut to three bytes is UTF-16LE's")
        << QByteArray("\xFF\xFE\0", 3) << int(Encoding::Utf16LE);
    QTest::newRow("UTF-32BE") << QByteArray("\0\0\xFE\xFF", 4) << int(Encoding::Utf32BE);
    QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF") << int(Encoding::Utf8);
    QTest::newRow("UTF-8's cut short") << QByteArray("\xEF\xBB") << -1;
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF") << int(Encoding::Utf16BE);
    QTest::newRow("one byte") << QByteArray("\xFF") << -1;
    QTest::newRow("none") << QByteArray("abcd") << -1;
}

void tst_StreamDiff::detectedMark()
{
    QFETCH(QByteArray, first);
    QFETCH(int, encoding);
    const std::optional<Encoding> found = detected(first);
    QCOMPARE(found ? int(*found) : -1, encoding);
}

void tst_StreamDiff::answers_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QList<qint64>>("parts");
    QTest::addColumn<int>("few");
    // Each answer as streamdiff writes it; "a|b": either is right; "?": undecided.
    QTest::addColumn<QStringList>("answers");
    const auto row
        = [](const char *name, Device device, Encoding encoding, const QByteArray &content, const char *ops,
             const QStringList &answers, const QList<qint64> &parts = {}, int few = 3) {
              QTest::newRow(name) << device << encoding << content << QString::fromLatin1(ops) << parts << few
                                  << answers;
          };
    const auto list = [](const char *answers) { return QString::fromUtf8(answers).split(QLatin1Char(',')); };

    row("pos() after a seek() back", Device::Buffer, Encoding::Auto, "line1\nline2\nline3\n",
        "line;pos;line;seek 0;line;pos", list("line1,6,line2,1,line2,12"));
    row("pos() after seek(0)", Device::Buffer, Encoding::Auto, "abcdef\n", "read 2;pos;seek0;read 1;pos",
        list("ab,2,1,a,1"));
    row("pos() on a sequential device is 0", Device::Trickle, Encoding::Auto, "ab\xC3\xA9\n",
        "read 2;pos;read 1;pos", list("ab,0,\\u00e9,0"));
    row("text mode drops CRs", Device::FileText, Encoding::Auto, "ab\r\ncd\n", "line;pos;line;pos;atEnd",
        list("ab,4,cd,7,1"));
    row("two bytes of three, then a character", Device::FileBinary, Encoding::Auto, "\xE2\x82\xE2\x82\xAC\n",
        "read 2;pos;read 1;pos", list("\\ufffd\\ufffd,2,\\u20ac,5"));
    row("a lone CR at the end: at the end", Device::FileText, Encoding::Auto, "ab\n\r",
        "atEnd;line;atEnd;pos;line", list("0,ab,1,3|4,"));
    row("a CR cut off by maxlen is the line's or not", Device::FileBinary, Encoding::Auto, "ab\rcd",
        "line 3;line;line", list("ab\\u000d|ab,cd,"));
    row("a CRLF ends a line without text mode too", Device::FileBinary, Encoding::Auto, "ab\r\ncd\n",
        "line;line", list("ab,cd"));
    row("a CR at the end is no part of a line", Device::FileBinary, Encoding::Auto, "abc\r", "into 0;into 0",
        list("1 abc,0"));
    row("data in parts: a character waits for its bytes", Device::InParts, Encoding::Auto,
        "ab\xC3\xA9"
        "cd\n",
        "arrive;readAll;atEnd;arrive;readAll;atEnd;pos", list("-,ab,0,-,\\u00e9cd\\u000a,1,0"), {0, 3, 7});
    row("data in parts: cut short at the end", Device::InParts, Encoding::Auto, "ab\xC3",
        "arrive;readAll;atEnd", list("-,ab\\ufffd|ab,1"), {0, 3});
    row("a file still being written", Device::Growing, Encoding::Auto, "a\n\xE2\x82\xAC\n",
        "readAll;atEnd;append;readAll;atEnd", list("a\\u000a,?,-,\\u20ac\\u000a,1"), {4, 7});
    row("a growing file: a line ends at its end, holding the bytes or not", Device::Growing, Encoding::Auto,
        "ab\xE2\x82\xAC\n", "line;append;line", list("ab|ab\\ufffd\\ufffd,-,\\u20ac"), {4, 6});
    row("a growing file: readAll() gives held bytes up only alone", Device::Growing, Encoding::Auto,
        "a\n\xE2\x82\xAC\n", "readAll;readAll;append;readAll",
        list("a\\u000a,|\\ufffd\\ufffd,-,\\u20ac\\u000a"), {4, 6});
    row("a growing file: held bytes in the encoding a mark picks", Device::Growing, Encoding::Auto,
        QByteArray("\xFE\xFF\0\n", 4), "qchar;append;qchar", list("0|65533,-,10"), {3, 4});
    row("a growing file: a mark cut short is held too", Device::Growing, Encoding::System,
        QByteArray("\xEF\xBB\xBF\0\n", 5), "read 20000;append;read 20000", list("|\\ufffd\\ufffd,-,\\u0000"),
        {2, 4, 5});
    row("a growing file: the same answer from either state", Device::Growing, Encoding::Utf16LE,
        QByteArray("a\0b\0", 4), "char;char;status", list("97,0,1|0"), {3, 4});
    row("readAll() may keep a cut sequence at the end for the next read", Device::FileBinary, Encoding::Auto,
        "+\r\xEF\xBB", "readAll;readAll;atEnd", list("+\\u000d\\ufffd\\ufffd|+\\u000d,,1"));
    row("a line ends with a cut sequence at the end", Device::FileBinary, Encoding::Auto, "ab\xE2\x82",
        "line;line", list("ab\\ufffd\\ufffd,"));
    row("numbers and their prefixes", Device::Buffer, Encoding::Auto, "  0x1f 017 -45 0b2 x",
        "int;int;int;int;status;word;int;status", list("31,15,-45,0,2,0b2,0,2"));
    row("the first status stays", Device::Buffer, Encoding::Auto, "x", "int;qchar;qchar;status",
        list("0,120,0,2"));
    row("a seek detects no mark again", Device::Buffer, Encoding::Auto,
        QByteArray("ab\xFF\xFE"
                   "c\0",
                   6),
        "read 2;pos;seek 0;readAll", list("ab,2,1,\\ufffd\\ufffdc\\u0000"));
    row("a number at the end", Device::Buffer, Encoding::Auto, "7 -", "int;int;status", list("7,0,1"));
    row("reals", Device::Buffer, Encoding::Auto, "1.5e3 nan 2.5x .5e",
        "double;double;double;word;double;status", list("1500,nan,2.5,x,?,?"));
    row("characters", Device::Buffer, Encoding::Auto, " \xC3\xA9\xE2\x82\xAC", "qchar;char;char;qchar;status",
        list("32,233,0,0,1"));
    row("a word and white space", Device::Buffer, Encoding::Auto,
        "\t a\xC2\xA0"
        "b  ",
        "word;word;skip;atEnd;status;word;status", list("a,b,-,1,0,,1"));
    row("a change of encoding", Device::Buffer, Encoding::Latin1, QByteArray("abc\0d\0", 6),
        "read 2;enc UTF-16LE;readAll;pos", list("ab,-,cd,6"));
    row("setDevice() starts again where the device is", Device::Buffer, Encoding::Latin1, "abc\ndef\n",
        "line;setDevice 0;line;pos", list("abc,-,abc,4"));
    row("a change of encoding before CRs at the end is not judged", Device::FileText, Encoding::Auto, "ab\r",
        "readAll;enc UTF-16LE;readAll", list("ab,?,?"));
    row("a first read while the stream is lost leaves the encoding unknown", Device::FileBinary,
        Encoding::Utf16LE,
        QByteArray("\xFF\xFE"
                   "1\0",
                   4),
        "enc UTF-16BE;line;seek0;read 1", list("?,?,?,?"));
    row("a byte-order mark picks the encoding", Device::FileBinary, Encoding::Auto,
        QByteArray("\xFF\xFE"
                   "a\0",
                   4),
        "pos;readAll;pos", list("0,a,4"));
    row("a mark's start or its end before the first character", Device::FileBinary, Encoding::Auto,
        QByteArray("\xEF\xBB\xBF"
                   "a",
                   4),
        "skip;pos", list("-,0|3"));
    // atEnd() reads nothing where the first read could find a mark: pos()
    // is still where the device is.
    row("a file of a mark alone is at its end before a read", Device::FileText, Encoding::Auto,
        QByteArray("\xFF\xFE\0\0", 4), "atEnd;pos", list("1,0"));
    row("atEnd() is no read: a setEncoding() after it, and the first read finds the mark", Device::FileBinary,
        Encoding::Auto,
        QByteArray("\xFF\xFE"
                   "a\0",
                   4),
        "atEnd;enc UTF-16BE;read 1", list("0,-,a"));
    row("a growing file's first bytes can begin a mark", Device::Growing, Encoding::Auto,
        QByteArray("\xFF\xFE\0\0a\0\0\0", 8), "atEnd;append;read 1", list("?,-,a"), {2, 8});
    row("a mark, then U+FEFF: only the mark's start", Device::FileBinary, Encoding::Utf8,
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF", 6), "skip;pos;read 1", list("-,0,\\ufeff"));
    row("a change of encoding after a mark is not judged", Device::FileBinary, Encoding::Utf8,
        QByteArray("\xEF\xBB\xBF"
                   "ab",
                   5),
        "skip;enc Latin-1;read 1", list("-,?,?"));
    row("a number read while the stream is lost leaves the status unknown", Device::FileBinary,
        Encoding::Utf8,
        QByteArray("\xEF\xBB\xBF"
                   "ab",
                   5),
        "skip;enc Latin-1;int;seek0;status;read 1", list("-,?,?,1,?,\\u00ef"));
    row("read() of nothing reads nothing: the mark is found later", Device::FileBinary, Encoding::Utf16LE,
        QByteArray("\xEF\xBB\xBF"
                   "ab",
                   5),
        "read 0;enc UTF-32LE;read 1;seek0;read 1", list(",-,a,1,a"));
    row("setDevice() at a position the judge lost starts the stream anew", Device::FileBinary, Encoding::Utf8,
        QByteArray("\xEF\xBB\xBF"
                   "ab",
                   5),
        "skip;enc Latin-1;pos;setDevice 1;seek0;read 1", list("-,?,?,?,1,a"));
    row("without detection the mark is bytes", Device::FileBinary, Encoding::Auto,
        QByteArray("\xFF\xFE"
                   "a\0",
                   4),
        "auto 0;readAll", list("-,\\ufffd\\ufffda\\u0000"));
    row("short reads detect in the first read only", Device::ShortReads, Encoding::Auto,
        QByteArray("\xFF\xFE\0\0"
                   "a\0\0\0",
                   8),
        "readAll", list("\\u0000a\\u0000"), {}, 3);
    row("a stream on a string", Device::String, Encoding::Auto, "ab\ncd", "line;pos;seek0;read 5;atEnd",
        list("ab,3,1,ab\\u000acd,1"));
    row("a write where pos() left the device", Device::ReadWrite, Encoding::Auto, "abc\ndef\n",
        "line;pos;write X;seek0;readAll", list("abc,4,-,1,abc\\u000aXef\\u000a"));
    row("no write while the status is not Ok", Device::ReadWrite, Encoding::Auto, "ab",
        "word;word;seek0;write X;seek0;readAll", list("ab,,1,-,1,ab"));
    row("a write after reading is not judged", Device::ReadWrite, Encoding::Auto, "abc\ndef\n",
        "line;write X;seek0;readAll", list("abc,?,?,?"));
    row("between the halves of a pair", Device::FileBinary, Encoding::Auto, "\xF0\x9F\x98\x80",
        "read 1;pos;read 1;pos", list("\\ud83d,?,\\ude00,4"));
    row("a decoder in pieces holds a cut sequence", Device::Decoder, Encoding::Utf8, "a\xE2\x82",
        "once;split 2;bytes", list("a e0,a e0,a e0"));
    row("an encoder", Device::Encoder, Encoding::Utf16BE, QByteArray(), "encode;encodeSplit 1",
        list("00e9 e0,00e9 e0"));
}

void tst_StreamDiff::answers()
{
    QFETCH(Device, device);
    QFETCH(Encoding, encoding);
    QFETCH(QByteArray, content);
    QFETCH(QString, ops);
    QFETCH(QList<qint64>, parts);
    QFETCH(int, few);
    QFETCH(QStringList, answers);
    Script script;
    script.device = device;
    script.encoding = encoding;
    script.pieces = {{content, 1}};
    script.ops = opsOf(ops);
    script.parts = parts;
    script.few = few;
    if (device == Device::Encoder)
        script.encoderText = QStringLiteral("\u00e9");
    const QList<Expected> expected = expectedOf(script);
    QCOMPARE(expected.size(), answers.size());
    for (int k = 0; k < answers.size(); ++k) {
        const QStringList accepted
            = answers.at(k) == QLatin1String("?") ? QStringList() : answers.at(k).split(QLatin1Char('|'));
        QVERIFY2(expected.at(k).accepted == accepted,
                 qPrintable(QStringLiteral("step %1: %2, not %3")
                                .arg(k)
                                .arg(expected.at(k).accepted.join(QLatin1Char('|')),
                                     accepted.join(QLatin1Char('|')))));
    }
}

void tst_StreamDiff::givenUpBytes()
{
    // Where the stream gives held bytes up, it decodes anew what follows.
    Script script;
    script.device = Device::Growing;
    script.pieces = {{"ab\xE2\x82\xAC\n", 1}};
    script.parts = {4, 6};
    script.ops = opsOf(QStringLiteral("line;append;line;atEnd"));
    Judge judge(script);
    QCOMPARE(judge.next(script.ops.at(0)).accepted,
             QStringList({QStringLiteral("ab"), QStringLiteral("ab\\ufffd\\ufffd")}));
    judge.answered(QStringLiteral("ab\\ufffd\\ufffd"));
    judge.next(script.ops.at(1));
    QCOMPARE(judge.next(script.ops.at(2)).accepted, QStringList({QStringLiteral("\\ufffd")}));
    QCOMPARE(judge.next(script.ops.at(3)).accepted, QStringList({QStringLiteral("1")}));
}

void tst_StreamDiff::keptForTheNextRead()
{
    Script script;
    script.device = Device::Buffer;
    script.pieces = {{"+\r\xEF\xBB", 1}};
    script.ops = opsOf(QStringLiteral("readAll;readAll;atEnd;readAll"));
    Judge judge(script);
    judge.next(script.ops.at(0));
    judge.answered(QStringLiteral("+\\u000d"));
    QCOMPARE(judge.next(script.ops.at(1)).accepted, QStringList({QStringLiteral("\\ufffd\\ufffd")}));
    judge.answered(QStringLiteral("\\ufffd\\ufffd"));
    QCOMPARE(judge.next(script.ops.at(2)).accepted, QStringList({QStringLiteral("1")}));
}

void tst_StreamDiff::seekToTheGivenPosition()
{
    // Before the first character, the mark's start and its end are both
    // right; a seek() to what pos() gave goes there: after the mark, in
    // Latin-1, "a" and a null, not the mark's bytes.
    Script script;
    script.device = Device::FileBinary;
    script.encoding = Encoding::Utf16LE;
    script.pieces = {{QByteArray("\xFF\xFE"
                                 "a\0",
                                 4),
                      1}};
    script.ops = opsOf(QStringLiteral("skip;pos;enc Latin-1;seek 0;read 2"));
    Judge judge(script);
    judge.next(script.ops.at(0));
    judge.answered(QStringLiteral("-"));
    QCOMPARE(judge.next(script.ops.at(1)).accepted, QStringList({QStringLiteral("0"), QStringLiteral("2")}));
    judge.answered(QStringLiteral("2"));
    QVERIFY(judge.next(script.ops.at(2)).accepted.isEmpty());
    judge.answered(QStringLiteral("-"));
    QCOMPARE(judge.next(script.ops.at(3)).accepted, QStringList({QStringLiteral("1")}));
    judge.answered(QStringLiteral("1"));
    QCOMPARE(judge.next(script.ops.at(4)).accepted, QStringList({QStringLiteral("a\\u0000")}));
}

void tst_StreamDiff::undecidedRulesOutNoState()
{
    // skipWhiteSpace() at a growing file's end may keep the held bytes or
    // give them up; atEnd() is undecided where they are kept and false where
    // they were given up: an answer of 0 rules out neither, and what is read
    // after the file grows may be either state's.
    Script script;
    script.device = Device::Growing;
    script.pieces = {{"a\xE2\x82\xAC\n", 1}};
    script.parts = {3, 5};
    script.ops = opsOf(QStringLiteral("read 1;skip;atEnd;append;read 9"));
    Judge judge(script);
    judge.next(script.ops.at(0));
    judge.answered(QStringLiteral("a"));
    judge.next(script.ops.at(1));
    judge.answered(QStringLiteral("-"));
    QVERIFY(judge.next(script.ops.at(2)).accepted.isEmpty());
    judge.answered(QStringLiteral("0"));
    judge.next(script.ops.at(3));
    judge.answered(QStringLiteral("-"));
    QCOMPARE(judge.next(script.ops.at(4)).accepted,
             QStringList({QStringLiteral("\\u20ac\\u000a"), QStringLiteral("\\ufffd\\ufffd\\ufffd\\u000a")}));
}

void tst_StreamDiff::verdicts()
{
    QCOMPARE(judged({{QStringLiteral("a"), QStringLiteral("b")}, {}}, QStringLiteral("b")), Verdict::Right);
    QCOMPARE(judged({{QStringLiteral("a")}, {}}, QStringLiteral("b")), Verdict::Wrong);
    QCOMPARE(judged({{}, QStringLiteral("why")}, QStringLiteral("b")), Verdict::Undecided);
    QCOMPARE(shownText(QStringLiteral("a\\\n\u00e9")), QStringLiteral("a\\u005c\\u000a\\u00e9"));
}

void tst_StreamDiff::compareClassifies_data()
{
    // Two runs' lines of one case: the verdicts of steps 0 and 1 under each
    // library, and whether their answers at step 1 differ.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("patched");
    QTest::addColumn<bool>("differ");
    QTest::addColumn<QString>("kind"); // empty: not a difference
    QTest::addColumn<int>("status");
    QTest::newRow("the same answers") << "RR"
                                      << "RR" << false << "" << 0;
    QTest::newRow("the patched library wrong") << "RR"
                                               << "RW" << true << "patched-wrong" << 1;
    QTest::newRow("the control wrong") << "RW"
                                       << "RR" << true << "control-wrong" << 0;
    QTest::newRow("both wrong") << "RW"
                                << "RW" << true << "both-wrong" << 1;
    QTest::newRow("both wrong before they differ") << "WR"
                                                   << "WW" << true << "both-wrong" << 1;
    QTest::newRow("undecided") << "RU"
                               << "RU" << true << "undecided" << 0;
    QTest::newRow("both right") << "RR"
                                << "RR" << true << "both-right" << 0;
}

void tst_StreamDiff::compareClassifies()
{
    QFETCH(QString, control);
    QFETCH(QString, patched);
    QFETCH(bool, differ);
    QFETCH(QString, kind);
    QFETCH(int, status);
    QProcess run;
    run.start(QStringLiteral(STREAMDIFF_BIN),
              {QStringLiteral("run"), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("1")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    // The line's last field, where the first wrong answer goes, is empty
    // when the library running answers every step right.
    QByteArray line = run.readAllStandardOutput();
    QVERIFY(line.endsWith('\n'));
    line.chop(1);
    QList<QByteArray> fields = line.split('\t');
    QCOMPARE(fields.size(), 5);
    const qsizetype steps = fields.at(1).size();
    QVERIFY(steps >= 2);
    const auto lineOf = [&](const QString &verdicts, bool changed) {
        QByteArray v = QByteArray(steps, 'R');
        v.replace(0, 2, verdicts.toLatin1());
        QByteArray hashes = fields.at(2);
        if (changed)
            hashes.replace(8, 8, hashes.mid(8, 8) == "00000000" ? "11111111" : "00000000");
        return fields.at(0) + '\t' + v + '\t' + hashes + "\t-1\tanswer\n";
    };
    QTemporaryDir folder;
    const auto put = [&](const char *name, const QByteArray &bytes) {
        QFile file(folder.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    put("control.tsv", lineOf(control, false));
    put("patched.tsv", lineOf(patched, differ));
    QProcess compare;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STREAMDIFF_CLASSES"), folder.filePath(QStringLiteral("classes")));
    compare.setProcessEnvironment(environment);
    compare.start(QStringLiteral(STREAMDIFF_BIN),
                  {QStringLiteral("compare"), folder.filePath(QStringLiteral("control.tsv")),
                   folder.filePath(QStringLiteral("patched.tsv")),
                   folder.filePath(QStringLiteral("table.md")),
                   folder.filePath(QStringLiteral("findings.md"))});
    QVERIFY(compare.waitForFinished(60000));
    QCOMPARE(compare.exitCode(), status);
    QFile classes(folder.filePath(QStringLiteral("classes")));
    QVERIFY(classes.open(QIODevice::ReadOnly));
    const QList<QByteArray> found = classes.readAll().split('\t');
    QCOMPARE(found.size() > 1 ? QString::fromLatin1(found.at(1)) : QString(), kind);
    // A line cut short is a run that failed, not a verdict.
    put("patched.tsv", lineOf(patched, differ).chopped(1));
    compare.start(QStringLiteral(STREAMDIFF_BIN),
                  {QStringLiteral("compare"), folder.filePath(QStringLiteral("control.tsv")),
                   folder.filePath(QStringLiteral("patched.tsv")),
                   folder.filePath(QStringLiteral("table.md")),
                   folder.filePath(QStringLiteral("findings.md"))});
    QVERIFY(compare.waitForFinished(60000));
    QCOMPARE(compare.exitCode(), 2);
}

QTEST_APPLESS_MAIN(tst_StreamDiff)
#include "tst_streamdiff.moc"
