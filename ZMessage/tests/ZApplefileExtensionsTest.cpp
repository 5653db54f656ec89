/*
 * Checks the reading of AppleSingle and AppleDouble data and the helpers around it. Most inputs
 * come from asData, which lays out a well-formed body that a test then cuts or patches at known
 * offsets. The readers look up an entry by its id and return its bytes, with null for an entry
 * that can't be read and empty for one of length zero. The remaining tests cover content types,
 * the conversion of Mac parameters to and from text, and the choice of header and data fork among
 * body parts.
 */
#include "ZMessage/mime/ZApplefileExtensions.h"

#include "Platform/core/ZRange.h"
#include "TestSupport/ZLogCapture.h"

#include <QList>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// One entry to be laid out by asData; its offset and length are worked out there.
struct Entry {
    quint32 id;
    QByteArray bytes;
};

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// An AppleSingle/AppleDouble body: header, descriptors, then the entries in
// order.
QByteArray asData(const QList<Entry> &entries, quint32 magic = 0x00051600,
                  quint32 version = 0x00020000)
{
    // The fixed part takes 4 bytes of magic, 4 of version, 16 of filler and 2 for the entry count,
    // 26 in all. The tests below patch by these offsets.
    QByteArray out = be32(magic) + be32(version) + QByteArray(16, '\0');
    out += char(entries.size() >> 8);
    out += char(entries.size() & 0xff);
    // Entry bytes start after all the descriptors, at 12 bytes each: with one entry at 38, with
    // two at 50.
    quint32 offset = quint32(26 + 12 * entries.size());
    for (const Entry &e : entries) {
        // A descriptor holds id, offset and length, so within it the offset lies at byte 4 and the
        // length at byte 8.
        out += be32(e.id) + be32(offset) + be32(quint32(e.bytes.size()));
        offset += quint32(e.bytes.size());
    }
    for (const Entry &e : entries)
        out += e.bytes;
    return out;
}

// The one message expected whenever a descriptor points outside the data.
const QString readEntryText = QStringLiteral(
    "+[ZPart(ApplefileExtensions) _dataForEntryID:withASData:]: *** -[NSData "
    "subdataWithRange:]: Range or index out of bounds");

} // namespace

TEST(ZApplefileExtensions, ValidatesTheHeader)
{
    const QByteArray oneEntry = asData({{1, "x"}});
    // The smallest valid size is 26 + 12 = 38 bytes, which cuts off the entry's own byte x: the
    // check covers the header and one descriptor, not the entries. Data shorter than that is
    // refused without a log line, while a wrong magic or version number is logged. Versions above
    // 2 are accepted.
    struct Case {
        const char *name;
        QByteArray data;
        bool valid;
        QString log; // empty: nothing logged
    } cases[] = {
        {"AppleSingle, version 2", oneEntry, true, ""},
        {"AppleDouble", asData({{9, QByteArray(32, '\0')}}, 0x00051607), true, ""},
        {"a later version", asData({{1, "x"}}, 0x00051600, 0x00030000), true, ""},
        {"header and one descriptor exactly", oneEntry.left(38), true, ""},
        {"37 bytes", oneEntry.left(37), false, ""},
        {"empty", QByteArray(), false, ""},
        {"version 1", asData({{1, "x"}}, 0x00051600, 0x00010000), false,
         "Illegal version number 0x00010000"},
        {"wrong magic", asData({{1, "x"}}, 0x00051601), false, "Illegal magic number 0x00051601"},
        {"BinHex text", QByteArray(64, ':'), false, "Illegal magic number 0x3a3a3a3a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        EXPECT_EQ(zm::isValidASData(c.data), c.valid);
        if (c.log.isEmpty())
            EXPECT_EQ(log.count(), 0) << log.lines().join('|').toStdString();
        else
            EXPECT_EQ(log.lines(), QStringList{c.log});
    }
}

TEST(ZApplefileExtensions, ReadsEntriesWithoutReadingOutsideTheData)
{
    // Entry 1 is there twice and entry 9 not at all, and the entries are not sorted by id, so
    // lookup can't depend on their order.
    const QByteArray all =
        asData({{3, "Read Me"}, {4, "a note"}, {2, "RSRC"}, {1, "DATA"}, {1, "again"}});
    ZLogCapture log;
    EXPECT_EQ(zm::dataForkWithASData(all), "DATA"); // the first entry 1
    EXPECT_EQ(zm::resourceForkWithASData(all), "RSRC");
    EXPECT_EQ(zm::realnameWithASData(all), "Read Me");
    EXPECT_EQ(zm::commentWithASData(all), "a note");
    EXPECT_TRUE(zm::finderInfoWithASData(all).isNull());

    // A fork of length zero is present but empty, which callers can tell from a missing one by
    // isNull().
    const QByteArray emptyFork = asData({{2, ""}, {1, "DATA"}});
    EXPECT_FALSE(zm::resourceForkWithASData(emptyFork).isNull());
    EXPECT_TRUE(zm::resourceForkWithASData(emptyFork).isEmpty());
    EXPECT_TRUE(zm::dataForkWithASData(asData({{2, "RSRC"}})).isNull());
    // Neither an empty nor a missing entry is an error worth a log line.
    EXPECT_EQ(log.count(), 0);

    // The count announces two descriptors, but the data ends inside the
    // second: it is never read, and the first still is.
    QByteArray cut = asData({{3, "n"}, {1, "DATA"}});
    // Leaves 44 bytes: the header, the first descriptor up to 38 and 6 of the 12 bytes of the
    // second.
    cut.truncate(26 + 12 + 6);
    // Entry 1 is described only in the cut descriptor, so it counts as missing and logs nothing.
    // The single log line expected below comes from the name, whose descriptor points to offset
    // 50, past the 44 bytes left.
    EXPECT_TRUE(zm::dataForkWithASData(cut).isNull());
    EXPECT_TRUE(zm::realnameWithASData(cut).isNull()); // its bytes lay past the cut
    EXPECT_EQ(log.lines(), QStringList{readEntryText});
    log.clear();

    // A descriptor whose range passes the end: logged, null; offsets near
    // 4 GiB do not wrap around.
    QByteArray far = asData({{1, "DATA"}});
    // Overwrites the offset in the first descriptor. Added to the length 4 in 32 bits, 0xfffffffe
    // would wrap to 2 and seem to lie inside the data.
    qToBigEndian(quint32(0xfffffffe), far.data() + 26 + 4);
    EXPECT_TRUE(zm::dataForkWithASData(far).isNull());
    QByteArray longer = asData({{1, "DATA"}});
    // The entry starts at 38 and the data ends at 42, so a length of 5 passes the end by a single
    // byte.
    qToBigEndian(quint32(5), longer.data() + 26 + 8);
    EXPECT_TRUE(zm::dataForkWithASData(longer).isNull());
    EXPECT_EQ(log.lines(), (QStringList{readEntryText, readEntryText}));

    // Short or foreign data reads as data without entries.
    for (const QByteArray &junk : {QByteArray(), QByteArray("abc"), QByteArray(300, '\xff')})
        EXPECT_TRUE(zm::dataForkWithASData(junk).isNull());
}

TEST(ZApplefileExtensions, FinderInfoComesInHostByteOrder)
{
    // Byte i holds i + 1, so each expected number shows which stored bytes it was made from.
    QByteArray stored;
    for (int i = 0; i < 32; ++i)
        stored += char(i + 1);
    // The extra bytes make the entry longer than the 32 that are converted, to show that the rest
    // is passed on.
    const QByteArray info = zm::finderInfoWithASData(asData({{9, stored + "tail"}}));
    ASSERT_EQ(info.size(), 36);
    const char *p = info.constData();
    EXPECT_EQ(qFromUnaligned<quint32>(p), 0x01020304u); // type
    EXPECT_EQ(qFromUnaligned<quint32>(p + 4), 0x05060708u);
    // Eight 16-bit fields fill offsets 8 to 23. Field 0 is made of bytes 9 and 10, giving 0x090a,
    // and field 7 of bytes 23 and 24, giving 0x1718.
    for (int field = 0; field < 8; ++field)
        EXPECT_EQ(qFromUnaligned<quint16>(p + 8 + 2 * field),
                  quint16((9 + 2 * field) << 8 | (10 + 2 * field)));
    // These must keep their stored order; swapping them as one 16-bit number would exchange them
    // on a little-endian host.
    EXPECT_EQ(info.mid(24, 2), QByteArray("\x19\x1a")); // two single bytes
    EXPECT_EQ(qFromUnaligned<quint16>(p + 26), 0x1b1cu);
    EXPECT_EQ(qFromUnaligned<quint32>(p + 28), 0x1d1e1f20u);
    EXPECT_EQ(info.mid(32), "tail");

    // An entry of 8 bytes is filled up with zeros to 32, so a caller can read all the fields.
    const QByteArray shortInfo = zm::finderInfoWithASData(asData({{9, "TEXTttxt"}}));
    ASSERT_EQ(shortInfo.size(), 32);
    EXPECT_EQ(qFromUnaligned<quint32>(shortInfo.constData()), 0x54455854u);
    EXPECT_EQ(qFromUnaligned<quint32>(shortInfo.constData() + 4), 0x74747874u);
    EXPECT_EQ(shortInfo.mid(8), QByteArray(24, '\0'));

    // An empty entry is not filled up: it stays empty, though not null.
    const QByteArray none = zm::finderInfoWithASData(asData({{9, ""}}));
    EXPECT_FALSE(none.isNull());
    EXPECT_TRUE(none.isEmpty());
}

TEST(ZApplefileExtensions, TypesAndMacParameters)
{
    // Type and subtype are compared without regard to case, and both must match: applefile under
    // multipart is refused.
    EXPECT_TRUE(zm::isApplefile("Application", "AppleFile"));
    EXPECT_TRUE(zm::isAppleDouble("multipart", "APPLEDOUBLE"));
    EXPECT_TRUE(zm::isBinhex("application", "mac-binhex40"));
    EXPECT_FALSE(zm::isApplefile("multipart", "applefile"));
    EXPECT_FALSE(zm::isBinhex("application", "mac-binhex"));
    EXPECT_FALSE(zm::isAppleDouble(QString(), QString()));

    // Codes are written as upper-case hex without leading zeros, so 0x0000beef becomes BEEF.
    // Reading takes either case.
    EXPECT_EQ(zm::parameterValueForXMacCode(0x54455854), "54455854"); // TEXT
    EXPECT_EQ(zm::parameterValueForXMacCode(0), "0");
    EXPECT_EQ(zm::parameterValueForXMacCode(0x0000beef), "BEEF");
    EXPECT_TRUE(zm::parameterValueForXMacCode(std::nullopt).isNull());
    EXPECT_EQ(zm::xMacCodeForParameterValue("54455854"), 0x54455854u);
    EXPECT_EQ(zm::xMacCodeForParameterValue("beef"), 0xbeefu);
    // An empty value reads as code 0, but a null one, a parameter that is not there, reads as no
    // code at all.
    EXPECT_EQ(zm::xMacCodeForParameterValue(""), 0u);
    EXPECT_EQ(zm::xMacCodeForParameterValue(QString()), std::nullopt);
    for (quint32 code : {0u, 1u, 0x3f3f3f3fu, 0xffffffffu})
        EXPECT_EQ(zm::xMacCodeForParameterValue(zm::parameterValueForXMacCode(code)), code);

    EXPECT_TRUE(zm::xMacHideExtensionForParameterValue("YES"));
    EXPECT_FALSE(zm::xMacHideExtensionForParameterValue("no"));
    EXPECT_FALSE(zm::xMacHideExtensionForParameterValue(QString()));
    EXPECT_EQ(zm::parameterValueForXMacHideExtension(true), "yes");
    // False is written by leaving the parameter out. That reads back as false, as the null case
    // above shows.
    EXPECT_TRUE(zm::parameterValueForXMacHideExtension(false).isNull());
}

TEST(ZApplefileExtensions, ChoosesTheAppleDoubleParts)
{
    // The header counts only as the first part, so {false, true} has none. The data fork is a part
    // that is not applefile: {true, false} gives 1, and of two such parts in {false, false, true}
    // the second is taken.
    struct Case {
        const char *name;
        QList<bool> applefile; // one per body part
        qint64 header;
        qint64 dataFork;
    } cases[] = {
        {"header and data fork", {true, false}, 0, 1},
        {"no body parts", {}, ZNotFound, ZNotFound},
        {"first part not applefile", {false}, ZNotFound, 0},
        {"only an applefile part", {true}, 0, ZNotFound},
        {"two applefile parts", {true, true}, 0, ZNotFound},
        {"second part applefile", {false, true}, ZNotFound, 0},
        {"two data parts", {false, false, true}, ZNotFound, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The functions see the parts only through a count and this lookup, so a list of flags can
        // stand for a real multipart.
        const auto at = [&](qint64 i) { return c.applefile.at(i); };
        EXPECT_EQ(zm::appleDoubleHeaderPartIndex(c.applefile.size(), at), c.header);
        EXPECT_EQ(zm::appleDoubleDataForkPartIndex(c.applefile.size(), at), c.dataFork);
    }
}
