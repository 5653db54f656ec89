/*
 * Checks the list helpers on three kinds of element: strings, variants holding runtime objects or
 * plain values, and shared pointers. ZAxItem supplies equality by name and a few selectors, while
 * ZAxOther supplies none and so provokes the failures. The helpers item and names convert between
 * names and object lists, and rangeReason turns an expected range exception into a string that can
 * be compared. Many cases also check that a list is unchanged after a failed call.
 */
#include "ZBasic/support/ZArrayExtensions.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zb;

namespace {
// A value object: equal when the names are; answers a few selectors.
class ZAxItem : public ZObject {
    Z_OBJECT(ZAxItem)
public:
    explicit ZAxItem(QString name = {}) : m_name(std::move(name)) {}
    bool isEqual(const ZObject &other) const override
    {
        // An object of another class gives a null cast result and so compares unequal.
        const auto *o = dynamic_cast<const ZAxItem *>(&other);
        return o && o->m_name == m_name;
    }
    // Uses the same name as isEqual, so equal items have equal hashes, as hashed lookups require.
    size_t hash() const override { return qHash(m_name); }
    QString description() const override { return m_name; }

    QString name() const { return m_name; }
    // Nil for an unnamed item.
    QVariant nameOrNil() const { return m_name.isEmpty() ? QVariant() : QVariant(m_name); }
    QString prefixed(const QString &prefix) const { return prefix + m_name; }
    // Joins both arguments, so the stored text shows which ones arrived; a missing second one adds
    // nothing.
    void tag(const QString &a, const QString &b) { m_tag = a + b; }
    // Counts calls, so a test can tell one call from none or several.
    void touch() { ++touched; }
    QString m_tag;
    int touched = 0;

private:
    QString m_name;
};
// Answers none of the item's selectors.
class ZAxOther : public ZObject {
    Z_OBJECT(ZAxOther)
};

// Each call makes a new object, so two results with the same name are equal but not identical.
QVariant item(const QString &name)
{
    return zVariant(std::make_shared<ZAxItem>(name));
}

// Items give their name and other values their text, so a mixed list can be compared as strings:
// QVariant(1) becomes "1".
QStringList names(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list) {
        auto i = zObject<ZAxItem>(v);
        out << (i ? i->name() : v.toString());
    }
    return out;
}

// Returns the reason of a range exception. Another ZException or none at all gives a text that
// matches no expected reason, so the failed comparison shows what happened.
template <typename F> QString rangeReason(F f)
{
    try {
        f();
    } catch (const ZException &e) {
        return e.name() == NSRangeException ? e.reason() : QStringLiteral("wrong name ") + e.name();
    }
    return QStringLiteral("no exception");
}
} // namespace

// Makes the methods reachable by selector; a C++ method not added here could not be sent by name.
// Each colon in a selector stands for one argument.
Z_DEFINE_CLASS(ZAxItem, ZObject, 0)
{
    cls.addMethod("name", &ZAxItem::name);
    cls.addMethod("nameOrNil", &ZAxItem::nameOrNil);
    cls.addMethod("prefixed:", &ZAxItem::prefixed);
    cls.addMethod("tag:with:", &ZAxItem::tag);
    cls.addMethod("touch", &ZAxItem::touch);
}
// Registers nothing, so sending "name" to such an object fails.
Z_DEFINE_CLASS(ZAxOther, ZObject, 0) {}

TEST(ZArrayExtensions, LastIndexOfObjectInRange)
{
    const QStringList list{"a", "b", "a", "c"};
    EXPECT_EQ(ZB_lastIndexOfObject(list, QString("a"), ZRange(0, 4)), 2);
    // A range is a start and a length: {0, 2} covers indexes 0 and 1, so the later match at 2 is
    // not seen.
    EXPECT_EQ(ZB_lastIndexOfObject(list, QString("a"), ZRange(0, 2)), 0);
    EXPECT_EQ(ZB_lastIndexOfObject(list, QString("a"), ZRange(1, 1)), ZNotFound);
    EXPECT_EQ(ZB_lastIndexOfObject(list, QString("a"), ZRange(2, 0)), ZNotFound);
    EXPECT_EQ(ZB_lastIndexOfObject(list, QString("z"), ZRange(0, 4)), ZNotFound);
    // A null string is answered with ZNotFound even though the range {9, 9} lies outside the list.
    EXPECT_EQ(ZB_lastIndexOfObject(list, QString(), ZRange(9, 9)), ZNotFound);

    struct Row {
        const char *name;
        ZRange range;
        QString reason;
    };
    // The reported index is start + length - 1: 1+4-1 and 5+0-1 both give 4. In the last row 2 +
    // (2^63-1) - 1 gives 2^63, which no longer fits a signed 64-bit integer, so the message must
    // print it unsigned.
    const Row rows[] = {
        {"one past the end",
         {1, 4},
         "*** -[QList ZB_lastIndexOfObject:inRange:]: index (4) beyond bounds (4)"},
        {"starts past the end",
         {5, 0},
         "*** -[QList ZB_lastIndexOfObject:inRange:]: index (4) beyond bounds (4)"},
        {"huge length",
         {2, ZNotFound},
         "*** -[QList ZB_lastIndexOfObject:inRange:]: index (9223372036854775808) beyond bounds "
         "(4)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rangeReason([&] { ZB_lastIndexOfObject(list, QString("a"), row.range); }),
                  row.reason);
    }

    // Nil is not found before the range is looked at.
    const QVariantList variants{item("a"), QVariant(3)};
    EXPECT_EQ(ZB_lastIndexOfObject(variants, QVariant(), ZRange(7, 7)), ZNotFound);
    // A plain value in a variant is found by its value.
    EXPECT_EQ(ZB_lastIndexOfObject(variants, QVariant(3), ZRange(0, 2)), 1);
}

TEST(ZArrayExtensions, EqualityAndIdentityOfObjects)
{
    const QVariant first = item("a");
    // Equal to first but a separate object, which is what tells the equality helpers from the
    // identity helpers below.
    const QVariant twin = item("a");
    const QVariantList list{first, item("b"), first};

    // Equality finds the object at 2, the last of two matches, although twin itself is not in the
    // list.
    EXPECT_EQ(ZB_lastIndexOfObject(list, twin, ZRange(0, 3)), 2);
    EXPECT_EQ(ZB_lastIndexOfObjectIdenticalTo(list, first, ZRange(0, 2)), 0);
    EXPECT_EQ(ZB_lastIndexOfObjectIdenticalTo(list, twin, ZRange(0, 3)), ZNotFound);
    EXPECT_TRUE(ZB_containsObjectIdenticalTo(list, first));
    EXPECT_FALSE(ZB_containsObjectIdenticalTo(list, twin));

    QVariantList removed = list;
    // Nothing is removed for twin, as no element is that same object; the next call removes first
    // at both of its positions.
    ZB_removeIdenticalObjectsInArray(removed, QVariantList{twin});
    EXPECT_EQ(removed.size(), 3);
    ZB_removeIdenticalObjectsInArray(removed, QVariantList{first});
    EXPECT_EQ(names(removed), QStringList{"b"});

    // Shared pointers follow the same rules.
    auto p = std::make_shared<ZAxItem>("p");
    const QList<std::shared_ptr<ZAxItem>> pointers{p, std::make_shared<ZAxItem>("q")};
    EXPECT_EQ(ZB_lastIndexOfObject(pointers, std::make_shared<ZAxItem>("q"), ZRange(0, 2)), 1);
    EXPECT_FALSE(ZB_containsObjectIdenticalTo(pointers, std::make_shared<ZAxItem>("p")));
    EXPECT_TRUE(ZB_containsObjectIdenticalTo(pointers, p));
}

TEST(ZArrayExtensions, MoveObjectAtIndex)
{
    struct Row {
        const char *name;
        qint64 from, to;
        QStringList expected;
    };
    // The target index counts positions before the element is taken out. Moving P from 0 to 2 puts
    // it before R, so it ends at index 1; moving 1 to 2 therefore changes nothing, and 3 means the
    // end.
    const Row rows[] = {
        {"to the back", 0, 2, {"Q", "P", "R"}},
        {"to the front", 2, 0, {"R", "P", "Q"}},
        {"to the end", 0, 3, {"Q", "R", "P"}},
        {"in place", 1, 1, {"P", "Q", "R"}},
        {"next place", 1, 2, {"P", "Q", "R"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList list{"P", "Q", "R"};
        ZB_moveObjectAtIndex(list, row.from, row.to);
        EXPECT_EQ(list, row.expected);
    }
    QStringList list{"P", "Q", "R"};
    // Index 3 is refused as a source, since no element is there, though the table accepts it as a
    // target; a target must reach 4 to fail.
    EXPECT_EQ(rangeReason([&] { ZB_moveObjectAtIndex(list, 3, 0); }),
              "*** -[QList ZB_moveObjectAtIndex:toIndex:]: index (3) beyond bounds (3)");
    EXPECT_EQ(rangeReason([&] { ZB_moveObjectAtIndex(list, 0, 4); }),
              "*** -[QList ZB_moveObjectAtIndex:toIndex:]: index (4) beyond bounds (3)");
    // Neither refused move may have taken the element out already.
    EXPECT_EQ(list, (QStringList{"P", "Q", "R"}));
}

TEST(ZArrayExtensions, RemovingDuplicatesKeepsTheFirst)
{
    struct Row {
        const char *name;
        QStringList list, expected;
    };
    const Row rows[] = {
        {"repeats", {"A", "A", "B", "A"}, {"A", "B"}},
        {"interleaved", {"B", "A", "B", "C", "A"}, {"B", "A", "C"}},
        {"one element", {"A"}, {"A"}},
        {"empty", {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList list = row.list;
        ZB_removeDuplicates(list);
        EXPECT_EQ(list, row.expected);
        // The copying form must agree with the one that works in place.
        EXPECT_EQ(ZB_arrayByRemovingDuplicates(row.list), row.expected);
    }
    // Objects are duplicates when they are equal, not only when identical.
    QVariantList objects{item("a"), item("b"), item("a"), QVariant(1), QVariant(1)};
    // Two separate items named "a" merge into the first, and so do the two plain 1s.
    ZB_removeDuplicates(objects);
    EXPECT_EQ(names(objects), (QStringList{"a", "b", "1"}));
}

TEST(ZArrayExtensions, SlicesAndOrder)
{
    const QStringList list{"a", "b", "c"};
    EXPECT_EQ(ZB_subarrayFromIndex(list, 1), (QStringList{"b", "c"}));
    // An index equal to the size is allowed and leaves an empty slice; one more raises.
    EXPECT_EQ(ZB_subarrayFromIndex(list, 3), QStringList());
    EXPECT_EQ(ZB_subarrayToIndex(list, 2), (QStringList{"a", "b"}));
    EXPECT_EQ(ZB_subarrayToIndex(list, 0), QStringList());
    EXPECT_EQ(rangeReason([&] { ZB_subarrayFromIndex(list, 4); }),
              "*** -[QList ZB_subarrayFromIndex:]: index (4) beyond bounds (3)");
    EXPECT_EQ(rangeReason([&] { ZB_subarrayToIndex(list, 4); }),
              "*** -[QList ZB_subarrayToIndex:]: index (4) beyond bounds (3)");

    EXPECT_EQ(ZB_reversedArray(list), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(ZB_reversedArray(QStringList{"x"}), QStringList{"x"});
    QStringList reversed = list;
    ZB_reverse(reversed);
    EXPECT_EQ(reversed, (QStringList{"c", "b", "a"}));

    EXPECT_EQ(ZB_firstObject(list), QStringLiteral("a"));
    // An empty variant list has no first element, which shows as an invalid variant.
    EXPECT_FALSE(ZB_firstObject(QVariantList()).isValid());

    QList<int> shuffled{1, 2, 3, 4, 5, 6, 7, 8};
    ZB_randomize(shuffled);
    // The shuffled order is random, so sorting first checks what must hold for any order: no
    // element lost or repeated.
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ZArrayExtensions, AddingWhenAbsentAndCommonObjects)
{
    QVariantList list{item("a")};
    ZB_addObjectIfAbsent(list, item("a"));
    // A nil object is ignored, so it leaves no empty entry in the list.
    ZB_addObjectIfAbsent(list, QVariant());
    ZB_addObjectIfAbsent(list, item("b"));
    EXPECT_EQ(names(list), (QStringList{"a", "b"}));
    QStringList texts{"a"};
    // These two calls add one entry between them; Qt compares a null and an empty string as equal.
    ZB_addObjectIfAbsent(texts, QString());
    ZB_addObjectIfAbsent(texts, QStringLiteral(""));
    EXPECT_EQ(texts, (QStringList{"a", ""}));
    // The new item "c" occurs twice in the argument but is added once.
    ZB_addObjectsFromArrayIfAbsent(list, QVariantList{item("c"), item("a"), item("c")});
    EXPECT_EQ(names(list), (QStringList{"a", "b", "c"}));

    const QStringList mine{"x", "y", "x", "z"};
    // Order and repeats come from the first list: x stays twice although the second list has it
    // once.
    EXPECT_EQ(ZB_commonObjectsWithArray(mine, QStringList{"x", "z"}),
              (QStringList{"x", "x", "z"}));
    EXPECT_EQ(ZB_commonObjectsWithArray(mine, QStringList()), QStringList());
    EXPECT_EQ(ZB_commonObjectsWithArray(QStringList(), mine), QStringList());
}

TEST(ZArrayExtensions, IndexOfString)
{
    const QStringList list{"To", "Cc", QString::fromUtf8("Straße")};
    EXPECT_EQ(ZB_indexOfString(list, "Cc"), 1);
    EXPECT_EQ(ZB_indexOfString(list, "CC"), ZNotFound);
    EXPECT_EQ(ZB_indexOfString(list, "CC", NSCaseInsensitiveSearch), 1);
    // Ignoring case has to fold ß to ss here, so texts of different lengths, 6 and 7 characters,
    // match.
    EXPECT_EQ(ZB_indexOfString(list, "STRASSE", NSCaseInsensitiveSearch), 2);
    EXPECT_EQ(ZB_indexOfString(list, QString()), ZNotFound);

    // Elements that are not texts never match.
    const QVariantList mixed{QVariant(1), item("Cc"), QVariant(QStringLiteral("cc"))};
    // The item named "Cc" at index 1 is an object, not a text, so the match is the string at 2.
    EXPECT_EQ(ZB_indexOfString(mixed, "Cc", NSCaseInsensitiveSearch), 2);
    // The number 1 is not converted to text for the comparison.
    EXPECT_EQ(ZB_indexOfString(mixed, "1"), ZNotFound);
}

TEST(ZArrayExtensions, PerformingSelectorsOnElements)
{
    const QVariantList list{item("a"), item(""), item("c")};
    // The unnamed item returns nil and is left out, so the result can be shorter than the list and
    // its indexes need not line up.
    EXPECT_EQ(ZB_arrayByPerformingSelector(list, zsel("nameOrNil")),
              (QVariantList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(ZB_arrayByPerformingSelector(list, zsel("prefixed:"), QStringLiteral(">")),
              (QVariantList{QStringLiteral(">a"), QStringLiteral(">"), QStringLiteral(">c")}));
    EXPECT_TRUE(ZB_arrayByPerformingSelector(QVariantList(), zsel("name")).isEmpty());

    ZB_makeObjectsPerformSelector(list, zsel("tag:with:"), QStringLiteral("1"),
                                  QStringLiteral("2"));
    // The elements are shared objects, so the change made through the selector is visible in the
    // list itself.
    EXPECT_EQ(zObject<ZAxItem>(list.at(2))->m_tag, QStringLiteral("12"));

    // Plain values and objects without the method are skipped when trying...
    const QVariantList mixed{item("a"), QVariant(5), zVariant(std::make_shared<ZAxOther>())};
    ZB_makeObjectsTryToPerformSelector(mixed, zsel("touch"));
    // One argument is given to a method that takes two; the second arrives empty, which leaves the
    // tag at "x".
    ZB_makeObjectsTryToPerformSelector(mixed, zsel("tag:with:"), QStringLiteral("x"));
    EXPECT_EQ(zObject<ZAxItem>(mixed.at(0))->touched, 1);
    EXPECT_EQ(zObject<ZAxItem>(mixed.at(0))->m_tag, QStringLiteral("x"));

    // ...and raise when the selector must be sent.
    for (const QVariant &bad : {QVariant(5), zVariant(std::make_shared<ZAxOther>())}) {
        SCOPED_TRACE(bad.typeName());
        try {
            // The first element answers "name", so the exception has to come from the second one,
            // and no partial result is returned.
            ZB_arrayByPerformingSelector(QVariantList{item("a"), bad}, zsel("name"));
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
            EXPECT_TRUE(e.reason().contains(QLatin1String("unrecognized selector")));
        }
    }
}

TEST(ZArrayExtensions, SortByKey)
{
    QVariantList list{item("pear"), item("Apple"), item("fig"), item("apple")};
    // This ordering is by character code, so "Apple" comes before "apple", as capitals have lower
    // codes.
    ZB_sortByKey(list, zsel("name"), zsel("compare:"));
    EXPECT_EQ(names(list), (QStringList{"Apple", "apple", "fig", "pear"}));

    list = {item("pear"), item("apple"), item("Fig"), item("Apple")};
    ZB_sortByKey(list, zsel("name"), zsel("caseInsensitiveCompare:"));
    // Equal keys keep their order.
    EXPECT_EQ(names(list), (QStringList{"apple", "Apple", "Fig", "pear"}));

    // A failure on the way leaves the list as it was.
    QVariantList broken{item("b"), zVariant(std::make_shared<ZAxOther>()), item("a")};
    // The middle element does not answer "name", so its key cannot be read.
    EXPECT_THROW(ZB_sortByKey(broken, zsel("name"), zsel("compare:")), ZException);
    EXPECT_EQ(broken.size(), 3);
    EXPECT_EQ(zObject<ZAxItem>(broken.at(0))->name(), QStringLiteral("b"));
    QVariantList unordered{item("b"), item("a")};
    // Both names can be read here, so the exception comes from the ordering selector; the list
    // must still keep its order.
    EXPECT_THROW(ZB_sortByKey(unordered, zsel("name"), zsel("localizedCompare:")), ZException);
    EXPECT_EQ(names(unordered), (QStringList{"b", "a"}));
}
