/*
 * Checks the BinHex decoder against texts whose content is known. A File is turned into its
 * header, data fork and resource fork, each followed by a CRC; the bytes are run-length escaped,
 * written as six-bit characters and framed by a banner and colons. The decoder undoes these steps,
 * and expectResult compares the outcome. One fixture from another encoder guards against an error
 * shared by these helpers and the decoder. The other tests damage single parts, try run-length
 * codes by hand, and vary blanks and name charsets.
 */
#include "ZMessage/codecs/ZBinHexDecoder.h"

#include "TestSupport/ZLogCapture.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A character's position here is the six-bit value it stands for. The colon is not among them, so
// it can mark both ends of the coded text.
const char alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
const QString characterText = QStringLiteral("-[ZBinHexDecoder(Private) _character]: ");
const QString decodingFailed =
    QStringLiteral("-[ZBinHexDecoder(Private) _decodedCharacter]: decoding failed");
const QString noMoreCharacters = characterText + "there are no more characters";

// Bitwise CRC with polynomial 0x1021, starting from 0 and taking the highest bit first. It is
// written out here so that the expected values do not come from the code under test.
quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (const char b : bytes) {
        crc ^= quint16(uchar(b) << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16(crc << 1 ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// The lowest bytes of v, most significant first: be(0x0100, 2) gives 01 00.
QByteArray be(quint32 v, int bytes)
{
    QByteArray b;
    for (int i = bytes - 1; i >= 0; --i)
        b += char(v >> (8 * i));
    return b;
}

// Bytes written as they are, apart from 0x90, which is escaped as a literal.
QByteArray literal(const QByteArray &bytes)
{
    QByteArray out;
    // 0x90 introduces a run, so a plain one must be followed by a zero count, or the next byte
    // would be taken as the count. The explicit length keeps that zero in the array.
    for (const char b : bytes)
        out += uchar(b) == 0x90 ? QByteArray("\x90\x00", 2) : QByteArray(1, b);
    return out;
}

// A section and its CRC (spoilt by a mask), as literals.
QByteArray section(const QByteArray &bytes, quint16 crcMask = 0)
{
    // The CRC covers the bytes before escaping and is then escaped with them, since it may hold a
    // 0x90 itself. A mask of 1 flips one bit, enough to make the section fail.
    return literal(bytes + be(crc16(bytes) ^ crcMask, 2));
}

// Run-length coded bytes as BinHex text: banner, colon, lines of 64
// characters, colon.
QByteArray text(const QByteArray &coded, bool closed = true)
{
    QByteArray chars;
    for (qsizetype k = 0; k < coded.size(); k += 3) {
        // Three bytes make four characters. At the end one or two bytes may be left; the missing
        // ones count as zero in v.
        const QByteArray g = coded.mid(k, 3);
        const quint32 v = quint32(uchar(g[0])) << 16 |
                          quint32(g.size() > 1 ? uchar(g[1]) : 0) << 8 |
                          quint32(g.size() > 2 ? uchar(g[2]) : 0);
        // Writes one character more than the group has bytes, so a single last byte gives two and
        // no padding is added.
        for (qsizetype i = 0; i <= g.size(); ++i)
            chars += alphabet[(v >> (18 - 6 * i)) & 63];
    }
    QByteArray out = "(This file must be converted with BinHex 4.0)\r\n\r\n:";
    for (qsizetype i = 0; i < chars.size(); i += 64)
        out += (i ? "\r\n" : "") + chars.mid(i, 64);
    return out + (closed ? ":\r\n" : "");
}

// The defaults make a small complete file, so a test sets just the field it is about.
struct File {
    QByteArray name = "Read Me";
    QByteArray type = "TEXT";
    QByteArray creator = "ttxt";
    quint16 flags = 0x0100;
    QByteArray data = "Hello";
    QByteArray resource = "RSRC";
};

QByteArray header(const File &f, int nameLength = -1)
{
    // A given nameLength changes the length byte alone, not the name that follows, which lets a
    // test write a length that doesn't fit.
    return char(nameLength < 0 ? f.name.size() : nameLength) + f.name + '\x01' + f.type +
           f.creator + be(f.flags, 2) + be(quint32(f.data.size()), 4) +
           be(quint32(f.resource.size()), 4);
}

// The decoded stream of a file, each section escaped as a literal.
QByteArray stream(const File &f, quint16 headerMask = 0, quint16 dataMask = 0,
                  quint16 resourceMask = 0)
{
    return section(header(f), headerMask) + section(f.data, dataMask) +
           section(f.resource, resourceMask);
}

struct Result {
    QString fileName; // null: no header
    QByteArray data;  // null: none
    QByteArray resource;
};

// Qt compares null and empty as equal, so each value is checked for null as well: an empty fork
// was read and passed its CRC, a null one was not. Version and Finder info must be there exactly
// when the file name is.
void expectResult(ZBinHexDecoder &d, const Result &r)
{
    EXPECT_EQ(d.fileName(), r.fileName);
    EXPECT_EQ(d.fileName().isNull(), r.fileName.isNull());
    EXPECT_EQ(d.version().isNull(), r.fileName.isNull());
    EXPECT_EQ(d.finderInfo().isNull(), r.fileName.isNull());
    EXPECT_EQ(d.dataFork(), r.data);
    EXPECT_EQ(d.dataFork().isNull(), r.data.isNull());
    EXPECT_EQ(d.resourceFork(), r.resource);
    EXPECT_EQ(d.resourceFork().isNull(), r.resource.isNull());
}

} // namespace

// Made by a separate encoder: name "Read Me", type TEXT, creator ttxt, flags
// 0x0100, runs in both forks and three 0x90 bytes in a row.
TEST(ZBinHexDecoder, DecodesAFileOfAnotherEncoder)
{
    const QByteArray fixture =
        "(This file must be converted with BinHex 4.0)\r\n\r\n"
        ":\"e*PB@3J6@8!9%9B9(4dH(3\"!*!%2!#3!c)P@NKPE'a[,#\"0B@-K$AU3+*!!N!-J\r\n"
        "C@jN$AGP!!%#!`3&\"JF)#3S,$!d1$a!4%K-!N\"l@V3:\r\n";
    ZLogCapture log;
    ZBinHexDecoder d(fixture);
    EXPECT_EQ(d.data(), fixture);
    EXPECT_EQ(d.fileName(), "Read Me");
    // A string of one NUL character, which differs from the null string of a refused header.
    EXPECT_EQ(d.version(), QString(QChar(0)));
    const QByteArray info = d.finderInfo();
    ASSERT_EQ(info.size(), 16);
    // Type and creator are read as host-order numbers, followed by the flags at 8; the remaining 6
    // of the 16 bytes are zero.
    EXPECT_EQ(qFromUnaligned<quint32>(info.constData()), 0x54455854u);     // TEXT
    EXPECT_EQ(qFromUnaligned<quint32>(info.constData() + 4), 0x74747874u); // ttxt
    EXPECT_EQ(qFromUnaligned<quint16>(info.constData() + 8), 0x0100u);
    EXPECT_EQ(info.mid(10), QByteArray(6, '\0'));
    EXPECT_EQ(d.dataFork(), "Hello, Mac!\r" + QByteArray(40, 'z') + "\x90\x90\x90 end\r");
    QByteArray resource;
    for (int i = 0; i < 20; ++i)
        resource += char(i);
    EXPECT_EQ(d.resourceFork(), resource + QByteArray(30, '\0'));
    EXPECT_EQ(log.count(), 0) << log.lines().join('|').toStdString();
}

TEST(ZBinHexDecoder, RefusesBadHeadersAndKeepsWhatForksPassTheirCRC)
{
    File f;
    File longName;
    longName.name = QByteArray(63, 'n');
    const QByteArray good = stream(f);
    // Measured after escaping, so it is the exact place in the stream where the data fork begins.
    const qsizetype headerBytes = section(header(f)).size();
    File empty;
    empty.data = "";
    empty.resource = "";
    // The length is given because a plain C string would end at the NUL and lose the last two
    // letters.
    File nulName;
    nulName.name = QByteArray("ab\0cd", 5);
    // A name one byte over the limit of 63. The row below joins it to header(f).mid(8), which
    // drops the old length byte and the 7 bytes of Read Me.
    const QByteArray name64 = char(64) + QByteArray(64, 'n');

    // Sections are judged in order. A bad header leaves nothing, a bad data fork also loses the
    // resource fork behind it, and a bad resource fork leaves the data fork. For the illegal
    // character, banner, line ends and colon take 45 + 4 + 1 = 50 characters, so index 60 falls
    // inside the header.
    struct Case {
        const char *name;
        QByteArray text;
        Result result;
        QStringList log;
    } cases[] = {
        {"a good file", text(good), {"Read Me", "Hello", "RSRC"}, {}},
        {"a 63-byte name", text(stream(longName)), {QString(63, 'n'), "Hello", "RSRC"}, {}},
        {"empty forks", text(stream(empty)), {"Read Me", "", ""}, {}},
        {"a name cut at its NUL", text(stream(nulName)), {"ab", "Hello", "RSRC"}, {}},
        {"no closing colon", text(good, false), {"Read Me", "Hello", "RSRC"}, {}},
        {"name length 0", text(section(header(f, 0))), {}, {}},
        {"name length 64", text(section(name64 + header(f).mid(8))), {}, {}},
        {"header CRC differs", text(stream(f, 1)), {}, {}},
        {"data fork CRC differs", text(stream(f, 0, 0x100)), {"Read Me", {}, {}}, {}},
        {"resource fork CRC differs", text(stream(f, 0, 0, 1)), {"Read Me", "Hello", {}}, {}},
        {"cut inside the data fork", text(good.left(headerBytes + 3)), {"Read Me", {}, {}},
         {noMoreCharacters}},
        {"cut inside the resource fork", text(good.chopped(3)), {"Read Me", "Hello", {}},
         {noMoreCharacters}},
        {"cut inside the header", text(good.left(5)), {}, {noMoreCharacters}},
        {"no banner", text(good).mid(20), {}, {}},
        {"no colon after the banner", ":" + text(good).left(45), {}, {}},
        {"empty", QByteArray(), {}, {}},
        {"an illegal character", text(good).replace(60, 1, ";"), {},
         {characterText + "illegal character ';'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stands before the decoder, so messages from its construction are caught too.
        ZLogCapture log;
        ZBinHexDecoder d(c.text);
        expectResult(d, c.result);
        EXPECT_EQ(log.lines(), c.log);
    }
}

TEST(ZBinHexDecoder, RunLengthCodes)
{
    const File f; // its forks' lengths and CRCs are replaced below
    // The header states the length and the CRC those of the expanded bytes, while the coded bytes
    // go in unescaped, so that their 0x90 acts as a run code.
    const auto file = [&](const QByteArray &coded, const QByteArray &decoded) {
        File g = f;
        g.data = decoded;
        // The header and resource fork as literals, the data fork as given.
        return section(header(g)) + coded + literal(be(crc16(decoded), 2)) + section(g.resource);
    };
    // The count includes the byte already written: A 0x90 0x05 gives five letters, not six. After
    // an escaped 0x90 a run repeats the 0x90 itself. A count of one would add nothing and is
    // refused.
    struct Case {
        const char *name;
        QByteArray coded;
        QByteArray decoded; // null: the data fork fails
        QStringList log;
    } cases[] = {
        {"a run of five after A", QByteArray("A\x90\x05", 3), "AAAAA", {}},
        {"0x90 0x00 is one 0x90", QByteArray("\x90\x00", 2), "\x90", {}},
        {"a run of 0x90", QByteArray("\x90\x00\x90\x03", 4), "\x90\x90\x90", {}},
        {"a run of two", QByteArray("xA\x90\x02y", 5), "xAAy", {}},
        {"a run of 255", QByteArray("\x00\x90\xff", 3), QByteArray(255, '\0'), {}},
        {"a run of one", QByteArray("A\x90\x01", 3), QByteArray(), {decodingFailed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        // For the row that fails, the header promises two bytes, so the decoder must read on after
        // A and meets the bad count.
        ZBinHexDecoder d(text(file(c.coded, c.decoded.isNull() ? "AA" : c.decoded)));
        EXPECT_EQ(d.dataFork(), c.decoded);
        EXPECT_EQ(d.dataFork().isNull(), c.decoded.isNull());
        EXPECT_EQ(log.lines(), c.log);
    }

    // A run with nothing before it to repeat.
    ZLogCapture log;
    // The run code comes before the length byte of the header, so the whole file is lost, though a
    // good stream follows.
    ZBinHexDecoder d(text(QByteArray("\x90\x05", 2) + stream(f)));
    EXPECT_TRUE(d.fileName().isNull());
    EXPECT_EQ(log.lines(), QStringList{decodingFailed});
}

TEST(ZBinHexDecoder, SkipsBlanksAndReadsTheNameInItsCharset)
{
    File f;
    QByteArray spaced = text(stream(f));
    // Starts behind the first coded character and stops short of the closing colon. A step of 5
    // passes the two inserted bytes and three of the text, and switches between odd and even, so
    // both pairs get used. The size is read anew each time because the text grows.
    for (qsizetype i = spaced.indexOf(':') + 2; i < spaced.size() - 4; i += 5)
        spaced.insert(i, i % 2 ? QByteArray(" \t", 2) : QByteArray("\0\n", 2));
    ZBinHexDecoder blanks(spaced);
    expectResult(blanks, {"Read Me", "Hello", "RSRC"});

    File latin;
    latin.name = "caf\xe9";
    // The byte 0xe9 is é only in the charset passed here, so the name depends on that argument.
    ZBinHexDecoder named(text(stream(latin)), QStringLiteral("iso-8859-1"));
    EXPECT_EQ(named.fileName(), QString::fromUtf8("café"));
    EXPECT_EQ(named.mimeCharset(), "iso-8859-1");

    File japanese;
    japanese.name = "\x1b$BF|K\\\x1b(B.txt";
    // No charset is passed, so the name's own escape sequences have to be enough to find the
    // Japanese characters.
    ZBinHexDecoder jis(text(stream(japanese)));
    EXPECT_EQ(jis.fileName(), QString::fromUtf8("日本.txt"));

    // A decoder built without data must answer each query with null.
    ZBinHexDecoder none;
    EXPECT_TRUE(none.data().isNull());
    expectResult(none, {});
}
