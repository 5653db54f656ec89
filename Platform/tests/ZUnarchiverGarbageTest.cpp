/*
 * Feeds the unarchiver damaged, cut, hand-built and random archives and expects each to be read
 * whole or refused with a ZException. The malformed cases are put together from shared byte
 * fragments or patched from a good archive, and each is matched with the reason its exception must
 * give. The cut and random tests start from archives written by ZArchiver and read them through
 * readAll(), which takes one object after another until the data ends. Whatever survives random
 * damage is written, read and written again, and the two outputs must agree.
 */
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZCoding.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <gtest/gtest.h>

#include <random>

namespace {
const QByteArray header = QByteArray::fromHex("040b73747265616d7479706564 81e803");
const QByteArray nsArrayChain =
    QByteArray::fromHex("8484074e534172726179008484084e534f626a6563740085");
const QByteArray nsStringChain =
    QByteArray::fromHex("8484084e53537472696e67018484084e534f626a6563740085");

// QByteArray::fromHex() skips characters that are not hex digits, so the spaces in the literals
// only group the bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Reads no values at all, whatever the archive holds.
class ZGbLazy : public ZObject, public ZCoding {
    Z_OBJECT(ZGbLazy)
public:
    // The integer written here is left unread by initWithCoder(), which is what the "values left
    // unread" case needs to provoke its refusal.
    void encodeWithCoder(ZArchiver &coder) const override { coder.encodeInt(5); }
    void initWithCoder(ZUnarchiver &) override {}
};

class ZGbCounter : public ZObject, public ZCoding {
    Z_OBJECT(ZGbCounter)
public:
    qint32 count = 3;
    void encodeWithCoder(ZArchiver &coder) const override { coder.encodeInt(count); }
    // Reads just what encodeWithCoder() wrote, so this class makes a valid archive, where ZGbLazy
    // does not.
    void initWithCoder(ZUnarchiver &coder) override { count = coder.decodeInt(); }
};

// Known to the runtime but without ZCoding, so an archive that names it must be refused for a
// class that cannot be read and not for an unknown one.
class ZGbNotCoding : public ZObject {
    Z_OBJECT(ZGbNotCoding)
};

// Builds levels + 1 arrays, each the single element of the one around it: the outermost comes from
// the first line and the loop adds the others. With levels = 2 there are three arrays and three
// closing 86 bytes; a different number of closing bytes would make the archive malformed for
// another reason than its depth.
QByteArray deeplyNested(int levels)
{
    QByteArray bytes = header + hex("840140 84") + nsArrayChain + hex("840169 01");
    for (int i = 0; i < levels; ++i)
        bytes += hex("92 84 93 95 01"); // "@", a new NSArray (label 1), "i" 1
    bytes += hex("92 85");
    bytes += QByteArray(levels + 1, '\x86');
    return bytes;
}

// Reads every group of an archive as an object, the way stored files are read.
QVariantList readAll(const QByteArray &bytes)
{
    // The constructor and decodeObject() may both throw, and nothing is caught here: callers get
    // the complete list or the exception, never part of a list. Data that holds only the header
    // gives an empty list.
    ZUnarchiver unarchiver(bytes);
    QVariantList values;
    while (!unarchiver.isAtEnd())
        values.append(unarchiver.decodeObject());
    return values;
}

// Covers texts, nested containers, data, a date, null, a bool, an integer too large for 32 bits
// and an object of a custom class. One list holds the same map twice, so equal content also occurs
// repeatedly within an archive.
QList<QByteArray> validArchives()
{
    QVariantMap map{{QStringLiteral("key"), 42},
                    {QStringLiteral("list"), QVariantList{1.5, QStringLiteral("x"), hex("00ff")}},
                    {QStringLiteral("date"),
                     QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(1e9))},
                    {QStringLiteral("null"), QVariant::fromValue(nullptr)}};
    return {
        ZArchiver::archivedDataWithRootObject(QStringLiteral("abc")),
        ZArchiver::archivedDataWithRootObject(
            QVariantList{QStringLiteral("abc"), QStringLiteral("de")}),
        ZArchiver::archivedDataWithRootObject(map),
        ZArchiver::archivedDataWithRootObject(QVariantList{map, map, qint64(-9000000000LL), true}),
        ZArchiver::archivedDataWithRootObject(std::make_shared<ZGbCounter>()),
    };
}
} // namespace

Z_DEFINE_CLASS(ZGbLazy, ZObject, 0) {}
Z_DEFINE_CLASS(ZGbCounter, ZObject, 1) {}
Z_DEFINE_CLASS(ZGbNotCoding, ZObject, 0) {}

TEST(ZUnarchiver, RefusesMalformedArchivesWithAClearReason)
{
    // The good archive from which the cases "unknown class", "cut inside an object" and "type
    // mismatch" are derived. The replaced class name has the same length as the old one, so only
    // the name is wrong and no stored length is.
    const QByteArray string = header + hex("840140 84") + nsStringChain + hex("84012b 03616263 86");
    QByteArray unknownClass = string;
    unknownClass.replace("NSString", "NSStrinX");
    const QByteArray array = header + hex("840140 84") + nsArrayChain +
                             hex("840169 02 92 84 8484084e53537472696e670194 84012b 03616263 86 92 "
                                 "84 96 97 026465 86 86");
    // Overwrites bytes counted from the end of the array archive and keeps its size. The byte 7
    // from the end is 96, the second string's reference to its class. References count up from 92:
    // 9f asks for entry 13, 95 for entry 3, and 92 for entry 0, the array that is still open.
    auto patched = [&](qsizetype from, const char *bytes) {
        QByteArray out = array;
        const QByteArray with = hex(bytes);
        out.replace(out.size() - from, with.size(), with);
        return out;
    };
    // A text spliced in between hex parts follows a byte with its length: 0c for the 12 characters
    // of ZGbNotCoding, 0d for the 13 of "[2147483647c]". Change both together, or the case fails
    // for another reason. Elements of type {a=[0i]} take up no bytes, so two billion of them never
    // run past the end, which is why they have a refusal of their own.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *reason;
        const char *type;
    } cases[] = {
        {"empty data", QByteArray(), "empty data is not an archive", nullptr},
        {"other signature", hex("040b 7374726561 6d74797065 78 81e803"),
         "not a typedstream archive", nullptr},
        {"streamer version 3", "\x03" + header.mid(1), "streamer version 3", nullptr},
        {"cut header", header.left(8), "not a typedstream archive", nullptr},
        {"header only", header, "archive ends where a \"@\" value was expected", nullptr},
        {"unknown class", unknownClass, "unknown class 'NSStrinX'", nullptr},
        {"class that cannot be read",
         header + hex("840140 84 84 840c") + "ZGbNotCoding" + hex("00 85 86"),
         "class 'ZGbNotCoding' cannot be read", nullptr},
        {"class reference out of range", patched(7, "9f"), "class refers to entry 13 of 6",
         nullptr},
        {"class reference to an object", patched(7, "95"),
         "class refers to entry 3, which is of another kind", nullptr},
        {"class reference to the open array", patched(7, "92"), "still being read", nullptr},
        {"array holding itself",
         header + hex("840140 84") + nsArrayChain + hex("840169 01 92 92 86"),
         "object refers to an object that is still being read", nullptr},
        {"shared string out of range", header + hex("92"), "type string refers to entry 0 of 0",
         nullptr},
        {"absurd string length",
         header + hex("840140 84") + nsStringChain + hex("84012b 82ffffff7f 86"),
         "length 2147483647 runs past the end", nullptr},
        {"negative string length", header + hex("840140 84") + nsStringChain + hex("84012b ff 86"),
         "negative length -1", nullptr},
        {"absurd array count",
         header + hex("840140 84") + nsArrayChain + hex("840169 82ffffff7f 86"),
         "a count of 2147483647 runs past the end", nullptr},
        {"absurd data length",
         header +
             hex("840140 84 8484064e5344617461 00 8484084e534f626a6563740085 840169 82ffffff7f 86"),
         "data of 2147483647 bytes runs past the end", nullptr},
        {"absurd byte array", header + hex("840d") + "[2147483647c]" + hex("0102"),
         "array of 2147483647 elements runs past the end", "[2147483647c]"},
        {"array of empty values", header + hex("8414") + "[2000000000{a=[0i]}]",
         "array of empty values", nullptr},
        {"unknown type code", header + hex("84015e 00"), "unsupported type code", nullptr},
        {"reserved tag as an integer", header + hex("840169 80"),
         "tag 0x80 where an integer belongs", "i"},
        {"cut integer", header + hex("840169 8101"), "archive is truncated", "i"},
        {"stray end marker", header + hex("86"), "end-of-object marker", nullptr},
        {"nil type string", header + hex("85"), "nil type string", nullptr},
        {"object without a class", header + hex("840140 84 85"), "object without a class", nullptr},
        {"array shorter than its count",
         header + hex("840140 84") + nsArrayChain + hex("840169 02 92 85 86"),
         "the NSArray object has no more values where a \"@\" value was expected", nullptr},
        {"values left unread", ZArchiver::archivedDataWithRootObject(std::make_shared<ZGbLazy>()),
         "the ZGbLazy object has values that were not read", nullptr},
        {"cut inside an object", string.chopped(1), "archive is truncated inside a NSString object",
         nullptr},
        {"number of an object type",
         header + hex("840140 84 8484084e534e756d62657200 8484074e5356616c756500 "
                      "8484084e534f626a6563740085 84012a 84 840140 92 85 86"),
         "number of unsupported type \"@\"", nullptr},
        {"type mismatch", string, "type string \"@\" where \"i\" was expected", "i"},
        {"deep nesting", deeplyNested(1000), "objects nested deeper than 128 levels", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ZUnarchiver unarchiver(c.bytes);
            // A case with a type asks for that type; the others ask for an object. The request
            // matters as much as the bytes: the "type mismatch" archive is valid and fails only
            // because an "i" is asked for.
            if (c.type)
                unarchiver.decodeValueOfObjCType(c.type);
            else
                unarchiver.decodeObject();
            // Reached only if nothing was thrown. Without this line a malformed archive that reads
            // without complaint would pass.
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInvalidUnarchiveOperationException);
            EXPECT_TRUE(e.reason().contains(QLatin1String(c.reason))) << e.reason().toStdString();
            // Each refusal also has to say where in the data it happened.
            EXPECT_TRUE(e.userInfo().contains(QStringLiteral("offset")));
        }
    }
}

TEST(ZUnarchiver, ReadsNestingUpToItsBound)
{
    // One array comes on top of the requested levels, so maxNestingDepth - 1 gives exactly the
    // permitted depth: 127 + 1 = 128. The "deep nesting" case covers the other side of the bound.
    QVariant read =
        ZUnarchiver::unarchiveObjectWithData(deeplyNested(ZUnarchiver::maxNestingDepth - 1));
    int depth = 0;
    while (read.metaType().id() == QMetaType::QVariantList) {
        ++depth;
        // The innermost array holds no further list, so its first value ends the loop.
        read = read.toList().value(0);
    }
    EXPECT_EQ(depth, ZUnarchiver::maxNestingDepth);
}

TEST(ZUnarchiver, EveryCutOfAValidArchiveFailsCleanly)
{
    for (const QByteArray &archive : validArchives()) {
        EXPECT_NO_THROW(readAll(archive));
        // The header alone is a valid, empty archive.
        for (qsizetype length = 0; length < archive.size(); ++length) {
            // readAll() returns an empty list for this one length and does not throw.
            if (length == header.size()) continue;
            SCOPED_TRACE(length);
            EXPECT_THROW(readAll(archive.left(length)), ZException);
        }
    }
}

// Random bytes and random damage to valid archives: each input is read
// whole or refused with a ZException; what is read writes back stably.
TEST(ZUnarchiver, SurvivesRandomInput)
{
    // The seed is fixed and the C++ standard defines this generator's sequence, so a failing round
    // fails again on the next run.
    std::mt19937 random(20240611);
    // Bytes that occur in the hand-built archives above, along with type characters. Purely random
    // bytes would seldom get past the first checks of the reader.
    const QByteArray palette = hex("84858681828783 92939495969798 00 01 02 7f ff") + "@i*+c[]{}=3";
    const QList<QByteArray> seeds = validArchives();
    // Gives 0 to n - 1, so n must not be 0. The plain remainder keeps the sequence the same
    // everywhere, whereas the results of std::uniform_int_distribution differ between standard
    // libraries.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    int read = 0;
    for (int round = 0; round < 6000; ++round) {
        QByteArray input;
        // Even rounds put up to 47 bytes after a good header; odd rounds make one to three edits
        // to a valid archive. As every valid archive is longer than its 16-byte header, three
        // removals cannot empty the input, and pick() is not called with 0.
        if (round % 2 == 0) {
            input = header;
            const int length = pick(48);
            for (int i = 0; i < length; ++i)
                input += pick(2) ? palette[pick(int(palette.size()))] : char(pick(256));
        } else {
            input = seeds[pick(int(seeds.size()))];
            for (int edits = 1 + pick(3); edits > 0; --edits) {
                const int at = pick(int(input.size()));
                switch (pick(3)) {
                case 0:
                    input[at] = char(pick(256));
                    break;
                case 1:
                    input.insert(at, palette[pick(int(palette.size()))]);
                    break;
                default:
                    input.remove(at, 1);
                    break;
                }
            }
        }
        QVariantList values;
        try {
            // Only ZException counts as a refusal; any other exception leaves the test and fails
            // it.
            values = readAll(input);
        } catch (const ZException &) {
            continue;
        }
        ++read;
        // The first rewrite is compared with the second and not with the input, because damaged
        // input may spell the same values in another way. Reading the first rewrite back is
        // outside the try block: what the archiver wrote must be readable.
        ZArchiver first;
        for (const QVariant &v : values)
            first.encodeObject(v);
        ZArchiver second;
        for (const QVariant &v : readAll(first.archiverData()))
            second.encodeObject(v);
        ASSERT_EQ(first.archiverData().toHex(' '), second.archiverData().toHex(' '))
            << "input " << input.toHex(' ').toStdString();
    }
    // Guards against a run in which every input was refused and the comparison above never took
    // place.
    EXPECT_GT(read, 0);
}
