/*
 * Checks the typed getters, comparisons and conditional setters for variant maps, and the matching
 * getters for user defaults. The main rule under test is when a default applies: a stored value
 * that converts badly or is false still counts as a value, and only a missing key or a value of an
 * unsuitable type lets the default through. Archived objects are tested as a round trip, once
 * through a map and once through two user defaults instances in turn, so that the second has to
 * find what the first stored.
 */
#include "ZBasic/support/ZDictionaryExtensions.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZBasic/support/ZUserDefaultsExtensions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zb;

namespace {
// The circle derives from the shape while the third class is unrelated to both, which lets
// objectOfClass be tried with a subclass and with a mismatch.
class ZDxShape : public ZObject {
    Z_OBJECT(ZDxShape)
};
class ZDxCircle : public ZDxShape {
    Z_OBJECT(ZDxCircle)
};
class ZDxOther : public ZObject {
    Z_OBJECT(ZDxOther)
};
} // namespace

Z_DEFINE_CLASS(ZDxShape, ZObject, 0) {}
Z_DEFINE_CLASS(ZDxCircle, ZDxShape, 0) {}
Z_DEFINE_CLASS(ZDxOther, ZObject, 0) {}

TEST(ZDictionaryExtensions, TypedGettersReadNumbersAndTexts)
{
    const QVariantMap d{
        {QStringLiteral("number"), 42},
        {QStringLiteral("text"), QStringLiteral("42")},
        {QStringLiteral("date"), QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(9))},
        {QStringLiteral("big text"), QStringLiteral("70000")},
        {QStringLiteral("big number"), 70000},
        {QStringLiteral("huge text"), QStringLiteral("3000000000")},
        {QStringLiteral("minus one"), QStringLiteral("-1")},
        {QStringLiteral("real"), 2.75},
        {QStringLiteral("real text"), QStringLiteral(" 2.75 apples")},
        {QStringLiteral("word"), QStringLiteral("pear")},
        {QStringLiteral("yes"), QStringLiteral("yes")},
        {QStringLiteral("zero"), 0},
        {QStringLiteral("data"), QByteArray("1")},
    };
    auto key = [](const char *k) { return QString::fromLatin1(k); };

    // The default only for absent keys and values that are neither numbers nor texts.
    EXPECT_EQ(integerForKey(d, key("number"), 7), 42);
    EXPECT_EQ(integerForKey(d, key("text"), 7), 42);
    EXPECT_EQ(integerForKey(d, key("date"), 7), 7);
    EXPECT_EQ(integerForKey(d, key("data"), 7), 7);
    EXPECT_EQ(integerForKey(d, key("absent"), 7), 7);
    // A text without a number reads as 0 and not as the default 7, because the key does hold a
    // text.
    EXPECT_EQ(integerForKey(d, key("word"), 7), 0);
    EXPECT_EQ(integerForKey(d, key("absent")), 0);

    // Texts are read at 32 bits and cut to 16, numbers cut to 16 bits.
    EXPECT_EQ(unsignedShortForKey(d, key("big text")), 4464);
    // 70000 - 65536 = 4464, the low 16 bits.
    EXPECT_EQ(unsignedShortForKey(d, key("big number")), 4464);
    EXPECT_EQ(shortForKey(d, key("big text")), 4464);
    EXPECT_EQ(shortForKey(d, key("minus one")), -1);
    // The bits of -1 are kept, so cutting them to 16 unsigned bits gives 65535.
    EXPECT_EQ(unsignedShortForKey(d, key("minus one")), 65535);
    EXPECT_EQ(unsignedShortForKey(d, key("date"), 25), 25);

    // A text beyond 32 bits saturates for the 32-bit getters.
    EXPECT_EQ(intForKey(d, key("huge text")), std::numeric_limits<qint32>::max());
    // The text is read as a signed number first, so it stops at 2147483647 although 3000000000
    // would fit an unsigned result.
    EXPECT_EQ(unsignedIntForKey(d, key("huge text")), quint32(std::numeric_limits<qint32>::max()));
    EXPECT_EQ(integerForKey(d, key("huge text")), 3000000000LL);
    // -1 fits the signed read and then wraps to the largest unsigned value, unlike the text above,
    // which saturates.
    EXPECT_EQ(unsignedIntForKey(d, key("minus one")), std::numeric_limits<quint32>::max());
    EXPECT_EQ(unsignedIntegerForKey(d, key("minus one")), std::numeric_limits<quint64>::max());

    // The fraction is cut off, not rounded; rounding would give 3.
    EXPECT_EQ(intForKey(d, key("real")), 2);
    // Leading space is skipped and reading stops at the first character that cannot belong to the
    // number.
    EXPECT_DOUBLE_EQ(doubleForKey(d, key("real text")), 2.75);
    EXPECT_FLOAT_EQ(floatForKey(d, key("real")), 2.75f);
    EXPECT_DOUBLE_EQ(doubleForKey(d, key("date"), 1.5), 1.5);
    EXPECT_TRUE(boolForKey(d, key("yes")));
    EXPECT_TRUE(boolForKey(d, key("number")));
    EXPECT_FALSE(boolForKey(d, key("zero"), true));
    // "pear" is a text and so reads as false, even with a default of true. The date below is
    // neither number nor text and gets the default.
    EXPECT_FALSE(boolForKey(d, key("word"), true));
    EXPECT_TRUE(boolForKey(d, key("date"), true));
}

TEST(ZDictionaryExtensions, ComparesLooksUpAndSetsConditionally)
{
    const QVariantMap a{{QStringLiteral("Subject"), QStringLiteral("hi")},
                        {QStringLiteral("Date"), 1},
                        {QStringLiteral("Id"), 5}};
    QVariantMap b = a;
    b[QStringLiteral("Date")] = 2;
    // The third argument names keys to leave out of the comparison. The maps differ only in Date,
    // so leaving out Id does not help, and a null name leaves out nothing.
    EXPECT_FALSE(isEqualToDictionary(a, b, QString()));
    EXPECT_TRUE(isEqualToDictionary(a, b, QStringLiteral("Date")));
    EXPECT_FALSE(isEqualToDictionary(a, b, QStringLiteral("Id")));
    // A key missing from one map is a difference too, unless it is left out. Now both Date and Id
    // have to be named for the maps to be equal.
    b.remove(QStringLiteral("Id"));
    EXPECT_TRUE(
        isEqualToDictionary(a, b, QStringList{QStringLiteral("Date"), QStringLiteral("Id")}));
    EXPECT_FALSE(isEqualToDictionary(a, b, QStringList{QStringLiteral("Date")}));
    EXPECT_TRUE(isEqualToDictionary(a, a, QStringList()));

    EXPECT_EQ(objectForString(a, QStringLiteral("subject"), NSCaseInsensitiveSearch),
              QVariant(QStringLiteral("hi")));
    EXPECT_FALSE(objectForString(a, QStringLiteral("subject"), ZStringCompareOptions()).isValid());
    const QVariantMap accented{{QStringLiteral("Caf\u00e9"), 1}};
    // Composed and decomposed é match without any option. The literal search below compares the
    // characters as stored, so there the two spellings differ.
    EXPECT_EQ(objectForString(accented, QStringLiteral("Cafe\u0301"), ZStringCompareOptions()),
              QVariant(1));
    EXPECT_FALSE(
        objectForString(accented, QStringLiteral("Cafe\u0301"), NSLiteralSearch)
            .isValid());
    EXPECT_FALSE(
        objectForString(QVariantMap(), QStringLiteral("x"), NSCaseInsensitiveSearch)
            .isValid());
    {
        // The capture must exist before the call, as the message is logged during it. A null key
        // gives an invalid value and exactly one log line.
        ZLogCapture log;
        EXPECT_FALSE(
            objectForString(a, QString(), NSCaseInsensitiveSearch).isValid());
        EXPECT_EQ(log.lines(),
                  QStringList{QStringLiteral("-[QVariantMap objectForString:options:] with nil")});
    }

    QVariantMap m{{QStringLiteral("k"), 1}};
    // Adding writes only absent keys and replacing only present ones. So "k" keeps its 1, "new"
    // goes from 3 to 5, and "absent" is never created.
    ZB_addObject(m, 2, QStringLiteral("k"));
    ZB_addObject(m, 3, QStringLiteral("new"));
    ZB_replaceObject(m, 4, QStringLiteral("absent"));
    ZB_replaceObject(m, 5, QStringLiteral("new"));
    EXPECT_EQ(m, (QVariantMap{{QStringLiteral("k"), 1}, {QStringLiteral("new"), 5}}));

    QVariantList objects;
    QStringList keys;
    // Both lists follow the map's key order, so the object at a position belongs to the key at the
    // same position.
    ZB_getObjects(m, &objects, &keys);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("k"), QStringLiteral("new")}));
    EXPECT_EQ(objects, (QVariantList{1, 5}));
    EXPECT_EQ(ZB_countForKey(m, QStringLiteral("k")), 1);
    EXPECT_EQ(ZB_countForKey(m, QStringLiteral("z")), 0);
    m[QStringLiteral("again")] = 5;
    // Values are compared, not keys: "new" and "again" both hold 5.
    EXPECT_EQ(ZB_countForObject(m, 5), 2);
    EXPECT_TRUE(ZB_containsObject(m, 1));
    EXPECT_FALSE(ZB_containsObject(m, 9));
    EXPECT_TRUE(ZB_containsKey(m, QStringLiteral("again")));

    const QVariant circle = zVariant(std::make_shared<ZDxCircle>());
    const QVariantMap shapes{{QStringLiteral("c"), circle}, {QStringLiteral("n"), 3}};
    // A subclass instance is accepted for its base class. The plain number 3 is no object and is
    // refused for any class, without an error.
    EXPECT_EQ(objectOfClass(shapes, ZDxShape::staticClass(), QStringLiteral("c")), circle);
    EXPECT_FALSE(objectOfClass(shapes, ZDxOther::staticClass(), QStringLiteral("c")).isValid());
    EXPECT_FALSE(objectOfClass(shapes, ZDxShape::staticClass(), QStringLiteral("n")).isValid());
}

TEST(ZUserDefaultsExtensions, DefaultOnlyWhenTheKeyHasNoValue)
{
    ZUserDefaults defaults;
    // A stored false is a value, so the default of true must not replace it.
    defaults.setBool(false, QStringLiteral("Off"));
    defaults.setObject(QStringLiteral("42"), QStringLiteral("Text"));
    defaults.setObject(QStringLiteral("pear"), QStringLiteral("Word"));
    // A registered value counts as present, so 2.5 wins over the default of 1.0 passed to the
    // getter.
    defaults.registerDefaults({{QStringLiteral("Registered"), 2.5}});

    EXPECT_FALSE(boolForKey(defaults, QStringLiteral("Off"), true));
    EXPECT_TRUE(boolForKey(defaults, QStringLiteral("Absent"), true));
    EXPECT_EQ(integerForKey(defaults, QStringLiteral("Text"), 7), 42);
    EXPECT_EQ(integerForKey(defaults, QStringLiteral("Word"), 7), 0);
    EXPECT_EQ(integerForKey(defaults, QStringLiteral("Absent"), 7), 7);
    EXPECT_DOUBLE_EQ(doubleForKey(defaults, QStringLiteral("Registered"), 1.0), 2.5);
    EXPECT_FLOAT_EQ(floatForKey(defaults, QStringLiteral("Absent"), 1.5f), 1.5f);
}

TEST(ZDictionaryExtensions, ArchivedObjectsTravelAsData)
{
    const QVariant colour = QVariantList{0.25, 0.5, 1.0, QStringLiteral("calibrated")};
    QVariantMap d{{QStringLiteral("text"), QStringLiteral("not data")},
                  {QStringLiteral("damaged"), QByteArray("\x04\x0bstreamtyped\x81", 14)}};
    setCodingObject(d, colour, QStringLiteral("Colour"));
    // The map holds the archive as plain bytes, not the list itself, so a reader has to go through
    // codingObjectForKey to get the object back.
    EXPECT_EQ(d.value(QStringLiteral("Colour")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(codingObjectForKey(d, QStringLiteral("Colour")), colour);
    EXPECT_FALSE(codingObjectForKey(d, QStringLiteral("text")).isValid());
    EXPECT_FALSE(codingObjectForKey(d, QStringLiteral("absent")).isValid());
    // The capture starts after the lookups of a text and of an absent key, so the one message
    // counted belongs to the damaged data alone.
    ZLogCapture log;
    EXPECT_FALSE(codingObjectForKey(d, QStringLiteral("damaged")).isValid());
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("cannot unarchive the value of \"damaged\"")));
}

TEST(ZUserDefaultsExtensions, ArchivedObjectsSurviveANewInstance)
{
    ZTempDir dir;
    const QVariant colour = QVariantList{0.25, 0.5, 1.0};
    {
        // This instance is destroyed at the end of the block, so the one below cannot take the
        // value from it. Both must be given the same domain and directory to meet in the same
        // store.
        ZUserDefaults defaults(QStringLiteral("com.example.App"), dir.path());
        setCodingObject(defaults, colour, QStringLiteral("Colour"));
    }
    const ZUserDefaults again(QStringLiteral("com.example.App"), dir.path());
    EXPECT_EQ(codingObjectForKey(again, QStringLiteral("Colour")), colour);
    EXPECT_FALSE(codingObjectForKey(again, QStringLiteral("Absent")).isValid());
}
