#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZArchiveDictionary.h"
#include "Platform/archive/ZCoding.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSize>
#include <cmath>
#include <functional>
#include <limits>

namespace {
// What an archiver holds before a value is written. The expected archives below are this prefix
// followed by the bytes of their values.
const QByteArray header = QByteArray::fromHex("040b73747265616d7479706564 81e803");

// Characters that are not hex digits are skipped by fromHex, so the spaces in the tables only
// group bytes for the reader's eye and may stand anywhere.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The first value written in a UIDElement: an object, an int and a char,
// written as three groups or as one "@ic" group.
class UIDElement : public ZObject, public ZCoding {
    Z_OBJECT(UIDElement)
public:
    // Read by both coder methods at the moment they run and not stored in the object, so it must
    // have the same setting when an archive is written and when it is read.
    static inline bool grouped = false;
    QVariant object;
    qint32 number = 0;
    qint8 flag = 0;

    void encodeWithCoder(ZArchiver &coder) const override
    {
        if (grouped) {
            // fromValue keeps the flag a qint8 inside the variant; a bare flag in the braces would
            // be promoted to int.
            coder.encodeValuesOfObjCTypes("@ic", {object, number, QVariant::fromValue(flag)});
            return;
        }
        coder.encodeObject(object);
        coder.encodeInt(number);
        coder.encodeChar(flag);
    }
    void initWithCoder(ZUnarchiver &coder) override
    {
        if (grouped) {
            const QVariantList v = coder.decodeValuesOfObjCTypes("@ic");
            // The list holds one value per type, in the order of the type string: "@" gives v[0],
            // "i" gives v[1] and "c" gives v[2].
            object = v[0];
            number = v[1].value<qint32>();
            flag = v[2].value<qint8>();
            return;
        }
        // The calls name no field, so they must follow the order of encodeWithCoder exactly;
        // swapping two of them would ask for a type that does not stand next in the archive.
        object = coder.decodeObject();
        number = coder.decodeInt();
        flag = coder.decodeChar();
    }
};

// A graph node: a name, a strong link and a conditional link.
class ZArcNode : public ZObject, public ZCoding {
    Z_OBJECT(ZArcNode)
public:
    QString name;
    std::shared_ptr<ZArcNode> next;
    std::shared_ptr<ZArcNode> peer;

    static std::shared_ptr<ZArcNode> make(const QString &name)
    {
        auto n = std::make_shared<ZArcNode>();
        n->name = name;
        return n;
    }
    void encodeWithCoder(ZArchiver &coder) const override
    {
        coder.encodeObject(name);
        coder.encodeObject(next);
        // A conditional link does not bring its object into the archive by itself. When nothing
        // else in the graph holds peer, an empty reference is written in its place.
        coder.encodeConditionalObject(peer);
    }
    void initWithCoder(ZUnarchiver &coder) override
    {
        name = coder.decodeObject().toString();
        next = zObject<ZArcNode>(coder.decodeObject());
        // A conditional link is read like any other object. When it was written empty,
        // decodeObject gives an empty value and zObject turns that into a null peer.
        peer = zObject<ZArcNode>(coder.decodeObject());
    }
};

// Recorded as its base class, as a mutable variant is.
class ZArcMutableNode : public ZArcNode {
    Z_OBJECT(ZArcMutableNode)
public:
    // The archive then names ZArcNode, so reading makes a ZArcNode and the subclass is lost in the
    // round trip.
    ZClass *classForCoder() const override { return ZArcNode::staticClass(); }
};

// Version 2 added a note after the count; version 1 archives hold the count only.
class ZArcVersioned : public ZObject, public ZCoding {
    Z_OBJECT(ZArcVersioned)
public:
    qint32 count = 0;
    QString note = QStringLiteral("unset");
    // Stays -1 until initWithCoder runs, which no version used here could be mistaken for.
    qint64 versionRead = -1;

    void encodeWithCoder(ZArchiver &coder) const override
    {
        coder.encodeInt(count);
        // The layout follows the version the class has at this moment. Setting the version to 1
        // before writing therefore produces a genuine old archive, without a second class.
        if (staticClass()->version() >= 2) coder.encodeObject(note);
    }
    void initWithCoder(ZUnarchiver &coder) override
    {
        // This asks for the version recorded in the archive, not the one the class has now; the
        // two differ when an old archive is read.
        versionRead = coder.versionForClassName(QStringLiteral("ZArcVersioned"));
        count = coder.decodeInt();
        // A version 1 archive holds nothing after the count, so a decodeObject there would run
        // past the object's own values.
        note = versionRead >= 2 ? coder.decodeObject().toString() : QStringLiteral("old");
    }
};

// Holds `width` numbers, read back as one "[<width>i]" group: objects of
// different widths ask the reader for different type strings.
class ZArcWidth : public ZObject, public ZCoding {
    Z_OBJECT(ZArcWidth)
public:
    QVariantList numbers;
    void encodeWithCoder(ZArchiver &coder) const override
    {
        // The count goes first because the reader needs it before it can ask for the array.
        coder.encodeInt(qint32(numbers.size()));
        coder.encodeArrayOfObjCType("i", numbers.size(), numbers);
    }
    void initWithCoder(ZUnarchiver &coder) override
    {
        const qint32 width = coder.decodeInt();
        // The width read just above becomes part of the type string asked for, so it has to equal
        // the width that was written.
        numbers = coder.decodeArrayOfObjCType("i", width).toList();
    }
};

// Decodes to a shared instance when its key says so.
class ZArcUniqued : public ZObject, public ZCoding {
    Z_OBJECT(ZArcUniqued)
public:
    QString key;
    static std::shared_ptr<ZArcUniqued> shared()
    {
        // Built once, on the first call, and then kept, so that tests can recognise the instance
        // by its pointer.
        static const auto instance = [] {
            auto u = std::make_shared<ZArcUniqued>();
            u->key = QStringLiteral("shared");
            return u;
        }();
        return instance;
    }
    void encodeWithCoder(ZArchiver &coder) const override { coder.encodeObject(key); }
    void initWithCoder(ZUnarchiver &coder) override { key = coder.decodeObject().toString(); }
    // Runs once the object has been read, so key is already set. A returned object takes the
    // decoded one's place; null keeps the decoded one.
    std::shared_ptr<ZObject> awakeAfterUsingCoder(ZUnarchiver &) override
    {
        return key == QLatin1String("shared") ? shared() : nullptr;
    }
};

// Registered as a class but without ZCoding, so what the archiver refuses is the lack of coding
// methods and not an unknown class.
class ZArcNotCoding : public ZObject {
    Z_OBJECT(ZArcNotCoding)
};

// Runs f and answers a copy of the ZException it raises, or a default one when it returns
// normally, so that tests can look at name and reason. Exceptions of other types pass through.
template <typename F> ZException exceptionOf(F f)
{
    try {
        f();
    } catch (const ZException &e) {
        return e;
    }
    return ZException();
}
} // namespace

// The last argument is the class version. It is stored in archives, so changing the 3 would break
// the byte tables below. The blocks are empty because the coder methods are virtual functions, not
// selectors.
Z_DEFINE_CLASS(UIDElement, ZObject, 3) {}
Z_DEFINE_CLASS(ZArcNode, ZObject, 0) {}
Z_DEFINE_CLASS(ZArcMutableNode, ZArcNode, 0) {}
// Version 2 selects the layout with the note; the version test lowers it for a while and must end
// at 2 again.
Z_DEFINE_CLASS(ZArcVersioned, ZObject, 2) {}
Z_DEFINE_CLASS(ZArcUniqued, ZObject, 0) {}
Z_DEFINE_CLASS(ZArcWidth, ZObject, 0) {}
Z_DEFINE_CLASS(ZArcNotCoding, ZObject, 0) {}

TEST(ZArchiver, WritesTheHeaderAndANilRoot)
{
    // The header is present before the first value is encoded, not added with it.
    EXPECT_EQ(ZArchiver().archiverData(), header);
    EXPECT_EQ(ZArchiver::archivedDataWithRootObject(QVariant()), header + hex("84 01 40 85"));
    EXPECT_FALSE(ZUnarchiver::unarchiveObjectWithData(header + hex("84 01 40 85")).isValid());
}

// The worked examples of the format: written byte for byte, read back whole.
TEST(ZArchiver, ReproducesTheReferenceArchives)
{
    // Besides building the element this sets the grouping, which the archiver reads only later,
    // when it calls encodeWithCoder.
    auto element = [](bool grouped) {
        UIDElement::grouped = grouped;
        auto e = std::make_shared<UIDElement>();
        e->object = QStringLiteral("abc");
        e->number = 300;
        e->flag = 1;
        return zVariant(e);
    };
    const struct {
        const char *name;
        // A function and not a ready value: building the roots together would leave grouped as the
        // last element set it, and the three-group case would then be written as one group.
        std::function<QVariant()> root;
        bool grouped;
        const char *bytes;
    } cases[] = {
        {"string", [] { return QVariant(QStringLiteral("abc")); }, false,
         "840140848484084e53537472696e67018484084e534f626a6563740085"
         "84012b0361626386"},
        {"array of two strings",
         [] {
             return QVariant(QVariantList{QStringLiteral("abc"), QStringLiteral("de")});
         },
         false,
         "84014084848407 4e534172726179 00 8484084e534f626a6563740085 840169 02"
         "92 84 8484084e53537472696e6701 94 84012b 03616263 86"
         "92 84 96 97 026465 86 86"},
        {"custom class, three groups", [&] { return element(false); }, false,
         "840140848484 0a 554944456c656d656e74 03 8484084e534f626a6563740085"
         "92 84 8484084e53537472696e6701 94 84012b 03616263 86"
         "840169 812c01 840163 01 86"},
        {"custom class, one group", [&] { return element(true); }, true,
         "840140848484 0a 554944456c656d656e74 03 8484084e534f626a6563740085"
         "8403 406963 84 8484084e53537472696e6701 94 84012b 03616263 86 812c01 01 86"},
        {"dictionary with a number",
         [] {
             return QVariant(QVariantMap{{QStringLiteral("key"), 42}});
         },
         false,
         "840140848484 0c 4e5344696374696f6e617279 00 8484084e534f626a6563740085 840169 01"
         "92 84 8484084e53537472696e6701 94 84012b 036b6579 86"
         "92 84 8484084e534e756d62657200 8484074e5356616c756500 94"
         "84012a 84 95 95 2a 86 86"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant root = c.root();
        const QByteArray expected = header + hex(c.bytes);
        const QByteArray written = ZArchiver::archivedDataWithRootObject(root);
        // Compared as spaced hex text so that a failure shows which byte differs.
        EXPECT_EQ(written.toHex(' '), expected.toHex(' '));

        // Needed for the cases that do not go through element(), which would otherwise inherit the
        // setting of the case before.
        UIDElement::grouped = c.grouped;
        // Reads the expected bytes and not the written ones, so the reader is checked on its own
        // even when the writer has gone wrong.
        const QVariant read = ZUnarchiver::unarchiveObjectWithData(expected);
        // Elements are compared field by field: UIDElement keeps the default isEqual, which is
        // identity, so a decoded copy would not equal its original.
        if (auto e = zObject<UIDElement>(read)) {
            auto original = zObject<UIDElement>(root);
            EXPECT_EQ(e->object, original->object);
            EXPECT_EQ(e->number, 300);
            EXPECT_EQ(e->flag, 1);
        } else {
            EXPECT_EQ(read, root);
            // QVariant's == accepts equal numbers of different types, so an int 42 that came back
            // as a 64-bit 42 would pass without this check.
            EXPECT_EQ(read.metaType(), root.metaType());
        }
    }
    UIDElement::grouped = false;
}

TEST(ZArchiver, ReadersMustUseTheGroupingThatWasWritten)
{
    // Written as three groups and read as one. The setting may change only between the two steps.
    UIDElement::grouped = false;
    auto e = std::make_shared<UIDElement>();
    e->object = QStringLiteral("abc");
    const QByteArray separate = ZArchiver::archivedDataWithRootObject(e);
    UIDElement::grouped = true;
    // The object's first group has type "@" while the reader asks for "@ic", so the first read
    // inside initWithCoder already raises.
    const ZException error = exceptionOf([&] { ZUnarchiver::unarchiveObjectWithData(separate); });
    UIDElement::grouped = false;
    EXPECT_EQ(error.name(), NSInvalidUnarchiveOperationException);
    EXPECT_TRUE(
        error.reason().contains(QStringLiteral("type string \"@\" where \"@ic\" was expected")))
        << error.reason().toStdString();
}

// The contents of the platform's own numbers, dates, data and arrays.
TEST(ZArchiver, WritesTheBuiltInFormsAsThePlatformDoes)
{
    // Only the end of each archive is compared here; the class records that come before it differ
    // from type to type and are not listed.
    const struct {
        const char *name;
        QVariant value;
        const char *tail;
    } cases[] = {
        {"int32", QVariant::fromValue(qint32(42)), "84012a 84 840169 97 2a 86"},
        {"int64", QVariant::fromValue(qint64(-9000000000LL)), "84 840171 97 8700e68ee7fdffffff 86"},
        {"float", QVariant::fromValue(3.5f), "66 97 8300006040 86"},
        {"double", QVariant::fromValue(100.5), "64 97 830000000000205940 86"},
        {"bool", QVariant(true), "63 97 01 86"},
        {"integral date", QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(21692800)),
         "840164 8280014b01 86"},
        {"date", QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(700000000.523)),
         "840164 83aaf1428093dcc441 86"},
        {"data", QVariant(hex("deadbeef007f")), "840169 06 8404 5b36635d deadbeef007f 86"},
        {"empty array", QVariant(QVariantList{}), "840169 00 86"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray written = ZArchiver::archivedDataWithRootObject(c.value);
        EXPECT_TRUE(written.endsWith(hex(c.tail))) << written.toHex(' ').toStdString();
        const QVariant read = ZUnarchiver::unarchiveObjectWithData(written);
        EXPECT_EQ(read, c.value);
        // Guards the stored number type: 42 must come back as a 32-bit int and 3.5 as a float, not
        // merely as an equal number.
        EXPECT_EQ(read.metaType(), c.value.metaType());
    }
}

TEST(ZArchiver, RoundTripsTheValueMapping)
{
    ZArchiveDictionary numberKeys;
    // The keys are an int and a string. A QVariantMap takes only string keys, so such a dictionary
    // needs its own type.
    numberKeys.entries = {{1, QStringLiteral("one")}, {QStringLiteral("two"), 2.5}};
    const struct {
        const char *name;
        QVariant value;
        // Left empty when the value comes back as it was. It is filled in where the archive has no
        // form of that type: a quint8 200 does not fit a signed char and returns as qint16, and a
        // quint32 4000000000 does not fit a signed int and returns as qint64.
        QVariant expected;
    } cases[] = {
        {"empty string", QStringLiteral(""), {}},
        {"non-ASCII string",
         QStringLiteral("\uFFFC \u0645\u0631\u062D\u0628\u0627 \U0001F600"),
         {}},
        // Found by fuzzing addresses: the UTF-8 reader dropped this character.
        {"string that begins with U+FEFF", QStringLiteral("\uFEFFname"), {}},
        {"empty data", QByteArray("", 0), {}},
        {"bytes with NUL", hex("00ff0085"), {}},
        {"false", QVariant(false), {}},
        {"char", QVariant::fromValue(qint8(-5)), {}},
        {"short", QVariant::fromValue(qint16(-32768)), {}},
        {"unsigned char is stored as short", QVariant::fromValue(quint8(200)),
         QVariant::fromValue(qint16(200))},
        {"unsigned int is stored as 64-bit", QVariant::fromValue(quint32(4000000000u)),
         QVariant::fromValue(qint64(4000000000LL))},
        {"largest unsigned", QVariant::fromValue(std::numeric_limits<quint64>::max()), {}},
        {"nested collections",
         QVariantList{QVariantMap{{QStringLiteral("a"), QVariantList{1, QStringLiteral("x")}}},
                      QVariant(), QVariant::fromValue(nullptr)},
         {}},
        {"string list becomes an array", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"hash is written sorted", QVariantHash{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}},
         QVariantMap{{QStringLiteral("a"), 2}, {QStringLiteral("b"), 1}}},
        {"dictionary with other keys", QVariant::fromValue(numberKeys), {}},
        {"null object", QVariant::fromValue(nullptr), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An invalid expected value means "same as written", so this table cannot express a value
        // that should come back empty.
        const QVariant expected = c.expected.isValid() ? c.expected : c.value;
        const QVariant read =
            ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(c.value));
        EXPECT_EQ(read, expected);
        EXPECT_EQ(read.metaType(), expected.metaType());
        // A null QString equals an empty one in Qt, so the comparison above would not notice an
        // empty string that came back null.
        if (expected.metaType().id() == QMetaType::QString) {
            EXPECT_FALSE(read.toString().isNull());
        }
        // The same holds for QByteArray: null and empty compare equal.
        if (expected.metaType().id() == QMetaType::QByteArray) {
            EXPECT_FALSE(read.toByteArray().isNull());
        }
    }
}

TEST(ZArchiver, NullStringsAndDataAreNil)
{
    // The first two are valid variants holding null values and the third is an invalid variant;
    // after reading, the three are alike. Empty but non-null strings and data keep their type, as
    // the value mapping test shows.
    const QVariantList list{QString(), QByteArray(), QVariant()};
    const QVariantList read =
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(list)).toList();
    ASSERT_EQ(read.size(), 3);
    for (const QVariant &v : read)
        EXPECT_FALSE(v.isValid());
}

TEST(ZArchiver, EncodesIntegersInTheirShortestForm)
{
    // The rows sit on both sides of each change of length. An int takes one byte from -110 to 127,
    // so -111 and 128 are the first to need more. The next form ends at -32767 for "i", although
    // "s" still uses it for -32768. The type decides what a byte means: "ff" is -1 as "i", 65535
    // as "S" and 4294967295 as "I".
    const struct {
        const char *type;
        QVariant value;
        const char *bytes;
    } cases[] = {
        {"i", QVariant::fromValue(qint32(0)), "00"},
        {"i", QVariant::fromValue(qint32(127)), "7f"},
        {"i", QVariant::fromValue(qint32(-1)), "ff"},
        {"i", QVariant::fromValue(qint32(-110)), "92"},
        {"i", QVariant::fromValue(qint32(-111)), "8191ff"},
        {"i", QVariant::fromValue(qint32(-128)), "8180ff"},
        {"i", QVariant::fromValue(qint32(128)), "818000"},
        {"i", QVariant::fromValue(qint32(582)), "814602"},
        {"i", QVariant::fromValue(qint32(32767)), "81ff7f"},
        {"i", QVariant::fromValue(qint32(-32767)), "810180"},
        {"i", QVariant::fromValue(qint32(-32768)), "820080ffff"},
        {"i", QVariant::fromValue(qint32(32768)), "8200800000"},
        {"i", QVariant::fromValue(qint32(65535)), "82ffff0000"},
        {"i", QVariant::fromValue(qint32(21692800)), "8280014b01"},
        {"s", QVariant::fromValue(qint16(-32768)), "810080"},
        {"S", QVariant::fromValue(quint16(65535)), "ff"},
        {"I", QVariant::fromValue(quint32(0xffffffffu)), "ff"},
        {"I", QVariant::fromValue(quint32(200)), "81c800"},
        {"q", QVariant::fromValue(qint64(2147483648LL)), "870000008000000000"},
        {"q", QVariant::fromValue(qint64(-9000000000LL)), "8700e68ee7fdffffff"},
        {"Q", QVariant::fromValue(quint64(1) << 63), "870000000000000080"},
        {"c", QVariant::fromValue(qint8(-123)), "85"},
        {"C", QVariant::fromValue(quint8(200)), "c8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value.toString().toStdString());
        // A new archiver for each row, because a type string used before is written as a reference
        // and the expected bytes spell it out.
        ZArchiver archiver;
        archiver.encodeValueOfObjCType(c.type, c.value);
        const QByteArray expected = header + "\x84\x01" + c.type + hex(c.bytes);
        EXPECT_EQ(archiver.archiverData().toHex(' '), expected.toHex(' '));
        // Fed with the expected bytes, so writer and reader cannot pass by sharing the same
        // mistake.
        ZUnarchiver unarchiver(expected);
        const QVariant read = unarchiver.decodeValueOfObjCType(c.type);
        EXPECT_EQ(read, c.value);
        EXPECT_EQ(read.metaType(), c.value.metaType());
        // Catches a reader that gets the value right but leaves some of its bytes behind.
        EXPECT_TRUE(unarchiver.isAtEnd());
    }
}

TEST(ZArchiver, WritesIntegralRealsAsIntegers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A whole number is written as an integer, so 21692800.0 gives the same bytes as the int
    // 21692800 in the table above. 16777217 is 2 to the 24th plus 1, the first whole number a
    // float cannot hold, and stays a real. So do 2147483648, one past the largest int, and
    // -2147483646, although that one would fit an int.
    const struct {
        const char *name;
        char type;
        // Held as double for float rows too. Their values, 0, 1 and 3.5, are exact in single
        // precision, so casting to float and comparing as double loses nothing.
        double value;
        const char *bytes;
    } cases[] = {
        {"integral double", 'd', 21692800.0, "8280014b01"},
        {"float one", 'f', 1.0, "01"},
        {"float zero", 'f', 0.0, "00"},
        {"negative zero loses its sign", 'd', -0.0, "00"},
        {"fraction", 'f', 3.5, "8300006040"},
        {"double fraction", 'd', 100.5, "830000000000205940"},
        {"beyond single precision", 'd', 16777217.0, "830000001000007041"},
        {"beyond the int range", 'd', 2147483648.0, "83000000000000e041"},
        {"edge of the int range", 'd', -2147483646.0, "83000080ffffffdfc1"},
        {"not a number", 'd', nan, "83000000000000f87f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZArchiver archiver;
        if (c.type == 'f')
            archiver.encodeFloat(float(c.value));
        else
            archiver.encodeDouble(c.value);
        const QByteArray expected = header + "\x84\x01" + c.type + hex(c.bytes);
        EXPECT_EQ(archiver.archiverData().toHex(' '), expected.toHex(' '));
        ZUnarchiver unarchiver(expected);
        const double read = c.type == 'f' ? unarchiver.decodeFloat() : unarchiver.decodeDouble();
        // NaN does not equal itself, so it needs a test of its own.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(read));
        } else {
            // -0.0 equals 0.0, so this passes for the negative zero row even though the sign is
            // gone.
            EXPECT_EQ(read, c.value);
        }
    }
}

TEST(ZUnarchiver, AcceptsTheWiderIntegerFormsAndTruncatesToTheType)
{
    // The first two values are spelled longer than the writer would spell them: 5 and 1 each fit
    // its one-byte form. A reader has to take the form it finds, whatever type is asked for.
    ZUnarchiver unarchiver(header + hex("840173 8205000000") + hex("840169 87 0100000001000000") +
                           hex("840149 ff"));
    EXPECT_EQ(unarchiver.decodeShort(), 5);
    EXPECT_EQ(unarchiver.decodeInt(), 1);
    // The single byte that stands for -1 is widened with its sign and then read as unsigned, which
    // sets all 32 bits.
    EXPECT_EQ(unarchiver.decodeUnsignedInt(), 0xffffffffu);
}

// Shared strings and labels share one numbering: index n is written n - 110.
TEST(ZArchiver, NumbersReferencesAcrossTheirWholeRange)
{
    // Gives the indexes 0 to 1000, so that the last row of the table has a string to refer to.
    constexpr int distinct = 1001;
    ZArchiver archiver;
    for (int i = 0; i < distinct; ++i)
        archiver.encodeCString("t" + QByteArray::number(i));
    const QByteArray prefix = archiver.archiverData();
    // Index minus 110, in the integer forms tested above: 0 gives -110, 109 gives -1 and 110 gives
    // 0. 237 gives 127, the last one-byte value, and 238 gives 128, which needs the longer form.
    // 1000 gives 890.
    const struct {
        int index;
        const char *bytes;
    } cases[] = {{0, "92"},   {1, "93"},       {109, "ff"},     {110, "00"},
                 {237, "7f"}, {238, "818000"}, {1000, "817a03"}};
    // These strings have been written before, so now just a reference goes out for each.
    for (const auto &c : cases)
        archiver.encodeCString("t" + QByteArray::number(c.index));
    // Cuts off the first 1001 strings and leaves only the references.
    const QByteArray tail = archiver.archiverData().mid(prefix.size());
    QByteArray expected;
    for (const auto &c : cases)
        expected += "\x92" + hex(c.bytes); // the type string "*" is shared string 0
    EXPECT_EQ(tail.toHex(' '), expected.toHex(' '));

    ZUnarchiver unarchiver(archiver.archiverData());
    // The new strings must be read first: a reference can be resolved only to something already
    // decoded. ASSERT stops at the first mismatch instead of reporting up to 1001 of them.
    for (int i = 0; i < distinct; ++i)
        ASSERT_EQ(unarchiver.decodeCString(), "t" + QByteArray::number(i));
    for (const auto &c : cases)
        EXPECT_EQ(unarchiver.decodeCString(), "t" + QByteArray::number(c.index));
    EXPECT_TRUE(unarchiver.isAtEnd());
}

TEST(ZArchiver, WritesSharedObjectsOnceAndKeepsCycles)
{
    auto a = ZArcNode::make(QStringLiteral("a"));
    auto b = ZArcNode::make(QStringLiteral("b"));
    a->next = b;
    b->next = a;
    // Node a is met three times, twice in the list and once through b, and the closing string
    // equals its name.
    const QVariantList root{zVariant(a), zVariant(b), zVariant(a), QStringLiteral("a")};
    const QByteArray bytes = ZArchiver::archivedDataWithRootObject(root);
    // The two nodes own each other, so without this neither would be freed. It must come after
    // archiving, which needs the complete ring.
    b->next.reset();

    const QVariantList read = ZUnarchiver::unarchiveObjectWithData(bytes).toList();
    ASSERT_EQ(read.size(), 4);
    auto ra = zObject<ZArcNode>(read[0]);
    auto rb = zObject<ZArcNode>(read[1]);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->name, QStringLiteral("a"));
    // Pointer comparisons: the ring has to close on the very nodes of the list, not on equal
    // copies.
    EXPECT_EQ(ra->next, rb);
    EXPECT_EQ(rb->next, ra);
    EXPECT_EQ(zObject<ZArcNode>(read[2]), ra);
    EXPECT_EQ(read[3], QStringLiteral("a"));
    // The decoded nodes form a ring of their own, which has to be opened as well.
    rb->next.reset();
    // The node's name and the last element are one string object, written once.
    EXPECT_EQ(bytes.count(QByteArray("\x01"
                                     "a")),
              1);
}

TEST(ZArchiver, WritesConditionalObjectsOnlyWhenTheGraphHoldsThem)
{
    auto a = ZArcNode::make(QStringLiteral("a"));
    auto b = ZArcNode::make(QStringLiteral("b"));
    // From here on b is reachable from a through the conditional link only.
    a->peer = b;

    auto readRoot = [](const QVariant &root) {
        return ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(root))
            .toList();
    };
    // b is not in this list, so its only mention is conditional and peer comes back null.
    const QVariantList alone = readRoot(QVariantList{zVariant(a)});
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(zObject<ZArcNode>(alone[0])->peer, nullptr);

    // Held later in the graph: written where the conditional reference stands.
    const QVariantList held = readRoot(QVariantList{zVariant(a), zVariant(b)});
    ASSERT_EQ(held.size(), 2);
    // The link and the second list element must be one object, not two copies of b.
    EXPECT_EQ(zObject<ZArcNode>(held[0])->peer, zObject<ZArcNode>(held[1]));
    EXPECT_EQ(zObject<ZArcNode>(held[1])->name, QStringLiteral("b"));

    // encodeConditionalObject needs the graph of a root object to tell whether a is held
    // elsewhere; called on its own it raises.
    ZArchiver archiver;
    const ZException outside = exceptionOf([&] { archiver.encodeConditionalObject(a); });
    EXPECT_EQ(outside.name(), NSInvalidArchiveOperationException);
}

TEST(ZArchiver, RecordsTheClassForCoderAndReadsTheArchivedVersion)
{
    auto m = std::make_shared<ZArcMutableNode>();
    m->name = QStringLiteral("m");
    const QByteArray bytes = ZArchiver::archivedDataWithRootObject(m);
    // The subclass name must not appear anywhere in the archive, not even beside the name of its
    // base.
    EXPECT_FALSE(bytes.contains("ZArcMutableNode"));
    // An unarchiver of its own, because the versions are asked of it afterwards; it learns them
    // while it decodes the object.
    ZUnarchiver unarchiver(bytes);
    auto read = zObject<ZObject>(unarchiver.decodeObject());
    ASSERT_TRUE(read);
    // An exact test of the class: isKindOfClass would also accept a ZArcMutableNode.
    EXPECT_TRUE(read->isMemberOfClass(ZArcNode::staticClass()));
    EXPECT_EQ(unarchiver.versionForClassName(QStringLiteral("ZArcNode")), 0);
    EXPECT_EQ(unarchiver.versionForClassName(QStringLiteral("NSObject")), 0);
    // NSString is known here because the node's name was stored as a string object.
    EXPECT_EQ(unarchiver.versionForClassName(QStringLiteral("NSString")), 1);
    // A class the archive does not mention gives ZNotFound and not 0, since 0 is a real version.
    EXPECT_EQ(unarchiver.versionForClassName(QStringLiteral("ZArcMutableNode")), ZNotFound);
}

TEST(ZArchiver, ClassesReadTheLayoutOfTheVersionTheyWereWrittenWith)
{
    auto v = std::make_shared<ZArcVersioned>();
    v->count = 7;
    v->note = QStringLiteral("new");
    ZClass *cls = ZArcVersioned::staticClass();
    // Changes the registered class itself, so that the next archive is laid out and marked as
    // version 1.
    cls->setVersion(1);
    const QByteArray old = ZArchiver::archivedDataWithRootObject(v);
    // Back to the registered version before anything is read. The old archive is thus decoded by a
    // version 2 class, the case a newer program meets.
    cls->setVersion(2);
    const QByteArray current = ZArchiver::archivedDataWithRootObject(v);

    auto fromOld = zObject<ZArcVersioned>(ZUnarchiver::unarchiveObjectWithData(old));
    ASSERT_TRUE(fromOld);
    EXPECT_EQ(fromOld->versionRead, 1);
    EXPECT_EQ(fromOld->count, 7);
    // The text "old" comes from the branch in initWithCoder; the object held "new" when it was
    // archived, which version 1 did not store.
    EXPECT_EQ(fromOld->note, QStringLiteral("old"));
    auto fromCurrent = zObject<ZArcVersioned>(ZUnarchiver::unarchiveObjectWithData(current));
    ASSERT_TRUE(fromCurrent);
    EXPECT_EQ(fromCurrent->versionRead, 2);
    EXPECT_EQ(fromCurrent->note, QStringLiteral("new"));
}

TEST(ZArchiver, AnObjectMayStandInForTheDecodedOne)
{
    // A separate object that merely carries the key of the shared one, so finding shared() after
    // reading proves the replacement took place.
    auto s = std::make_shared<ZArcUniqued>();
    s->key = QStringLiteral("shared");
    auto other = std::make_shared<ZArcUniqued>();
    other->key = QStringLiteral("other");
    const QVariantList read =
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(QVariantList{
                                                 zVariant(s), zVariant(other), zVariant(s)}))
            .toList();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(zObject<ZArcUniqued>(read[0]), ZArcUniqued::shared());
    EXPECT_EQ(zObject<ZArcUniqued>(read[2]), ZArcUniqued::shared());
    EXPECT_EQ(zObject<ZArcUniqued>(read[1])->key, QStringLiteral("other"));
}

TEST(ZArchiver, WritesDataObjectsBytesClassesAndStructs)
{
    ZArchiver archiver;
    archiver.encodeDataObject(QByteArray("", 0));
    archiver.encodeBytes(QByteArray("raw"));
    archiver.encodeClass(ZArcNode::staticClass());
    archiver.encodeClass(nullptr);
    // The 2 is an int given for a float field; it is converted and comes back as 2.0f.
    archiver.encodeValueOfObjCType("{_NSPoint=ff}", QVariantList{1.5f, 2});
    archiver.encodeArrayOfObjCType("i", 3, QVariantList{1, -1, 1000});
    archiver.encodeArrayOfObjCType("c", 2, QByteArray("\x01\x85", 2));
    // An empty value is accepted for the selector type ":" and reads back as an empty QByteArray.
    archiver.encodeValuesOfObjCTypes("%:", {QByteArray("atom"), QVariant()});
    archiver.encodeLongLong(-5);
    archiver.encodeUnsignedLongLong(5);
    EXPECT_TRUE(archiver.archiverData().contains(hex("840169 00 8404 5b30635d")));

    // The reads below repeat the order of the writes above, one call for one call.
    ZUnarchiver unarchiver(archiver.archiverData());
    EXPECT_EQ(unarchiver.decodeDataObject(), QByteArray(""));
    EXPECT_EQ(unarchiver.decodeBytes(), QByteArray("raw"));
    EXPECT_EQ(unarchiver.decodeClass(), ZArcNode::staticClass());
    EXPECT_EQ(unarchiver.decodeClass(), nullptr);
    // Written as _NSPoint and read with "?" for the name: the field types have to agree, the
    // struct's name does not.
    EXPECT_EQ(unarchiver.decodeValueOfObjCType("{?=ff}"), (QVariantList{1.5f, 2.0f}));
    EXPECT_EQ(unarchiver.decodeArrayOfObjCType("i", 3), (QVariantList{1, -1, 1000}));
    // An array of "c" is given and returned as one QByteArray, while the "i" array above uses a
    // list of numbers.
    EXPECT_EQ(unarchiver.decodeArrayOfObjCType("c", 2), QByteArray("\x01\x85", 2));
    EXPECT_EQ(unarchiver.decodeValuesOfObjCTypes("%:"),
              (QVariantList{QByteArray("atom"), QByteArray()}));
    EXPECT_EQ(unarchiver.decodeLongLong(), -5);
    EXPECT_EQ(unarchiver.decodeUnsignedLongLong(), 5u);
    EXPECT_TRUE(unarchiver.isAtEnd());
    EXPECT_EQ(unarchiver.systemVersion(), 1000);
}

TEST(ZUnarchiver, ReadsBigEndianArchives)
{
    // Brings its own header, as the shared constant belongs to archives of the other byte order.
    // The int 300 shows the difference: 812c01 in the reference archives, 81012c here.
    const QByteArray bytes = hex("040b 747970656473747265616d 8103e8") +
                             hex("840169 81012c 840164 83 4059100000000000 840173 818000");
    // The caller does not state the byte order; the reader has to take it from the archive.
    ZUnarchiver unarchiver(bytes);
    EXPECT_EQ(unarchiver.systemVersion(), 1000);
    EXPECT_EQ(unarchiver.decodeInt(), 300);
    EXPECT_EQ(unarchiver.decodeDouble(), 100.25);
    EXPECT_EQ(unarchiver.decodeShort(), -32768);
}

TEST(ZArchiver, RefusesWhatItCannotWrite)
{
    auto notCoding = std::make_shared<ZArcNotCoding>();
    std::function<void(ZArchiver &)> deep = [](ZArchiver &a) {
        QVariantList v;
        for (int i = 0; i < ZArchiver::maxNestingDepth + 1; ++i)
            v = QVariantList{v};
        a.encodeObject(v);
    };
    // Each row is one call, or a few, that must raise. The range rows step outside their type: 300
    // is more than a signed char holds, and 1 shifted left by 40 is more than 32 bits hold.
    const struct {
        const char *name;
        std::function<void(ZArchiver &)> write;
    } cases[] = {
        {"object that cannot archive itself", [&](ZArchiver &a) { a.encodeObject(notCoding); }},
        {"value type without a form",
         [](ZArchiver &a) { a.encodeObject(QVariant::fromValue(QSize(1, 2))); }},
        {"char out of range", [](ZArchiver &a) { a.encodeValueOfObjCType("c", 300); }},
        {"int out of range", [](ZArchiver &a) { a.encodeValueOfObjCType("i", qint64(1) << 40); }},
        {"text as an integer",
         [](ZArchiver &a) { a.encodeValueOfObjCType("i", QStringLiteral("1")); }},
        {"too few values",
         [](ZArchiver &a) {
             // Three types but only two values.
             a.encodeValuesOfObjCTypes("@ic", {QVariant(), 1});
         }},
        {"two types in one", [](ZArchiver &a) { a.encodeValueOfObjCType("ii", 1); }},
        {"pointer type", [](ZArchiver &a) { a.encodeValueOfObjCType("^i", 1); }},
        {"ignored field", [](ZArchiver &a) { a.encodeValueOfObjCType("!", 1); }},
        {"wrong array size",
         [](ZArchiver &a) { a.encodeArrayOfObjCType("c", 3, QByteArray("ab")); }},
        {"nesting too deep", deep},
        {"root twice",
         [](ZArchiver &a) {
             // An archiver takes one root object, so the second call has to raise.
             a.encodeRootObject(1);
             a.encodeRootObject(1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets a fresh archiver, so a refused write cannot influence the next row.
        ZArchiver archiver;
        const ZException e = exceptionOf([&] { c.write(archiver); });
        // The reason is printed on failure, because the rows share one exception name and the text
        // tells which refusal happened.
        EXPECT_EQ(e.name(), NSInvalidArchiveOperationException) << e.reason().toStdString();
    }
}

TEST(ZUnarchiver, ReadsAFileOrNothing)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("RulesArchive"));
    // The file does not exist yet. That gives an empty value, not an exception.
    EXPECT_FALSE(ZUnarchiver::unarchiveObjectWithFile(path).isValid());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ZArchiver::archivedDataWithRootObject(QVariantList{QStringLiteral("x")}));
    // Closing flushes QFile's buffer, so that the reader, which opens the path by itself, finds
    // the complete archive.
    file.close();
    EXPECT_EQ(ZUnarchiver::unarchiveObjectWithFile(path), QVariantList{QStringLiteral("x")});
}

TEST(ZArchiver, ReadsAnArrayWhoseObjectsAskForManyNewTypeStrings)
{
    // The reader keeps the type strings asked for; an array's objects
    // adding many of them must not pull the array's own type from under it.
    constexpr int count = 200;
    QVariantList objects;
    for (int i = 1; i <= count; ++i) {
        auto object = std::make_shared<ZArcWidth>();
        // Object i holds i numbers, the multiples of i from 0: for i = 3 they are 0, 3 and 6. The
        // 200 widths make the reader meet 200 different type strings inside a single array.
        for (int n = 0; n < i; ++n)
            object->numbers.append(n * i);
        objects.append(zVariant(object));
    }
    ZArchiver archiver;
    archiver.encodeArrayOfObjCType("@", count, objects);
    ZUnarchiver unarchiver(archiver.archiverData());
    const QVariantList read = unarchiver.decodeArrayOfObjCType("@", count).toList();
    ASSERT_EQ(read.size(), count);
    for (int i = 1; i <= count; ++i) {
        SCOPED_TRACE(i);
        const auto object = zObject<ZArcWidth>(read[i - 1]);
        ASSERT_TRUE(object);
        ASSERT_EQ(object->numbers.size(), i);
        // The last number is (i - 1) * i, 6 for i = 3, which shows that the right object was read
        // to its end.
        EXPECT_EQ(object->numbers.last().toInt(), (i - 1) * i);
    }
    EXPECT_TRUE(unarchiver.isAtEnd());
}
