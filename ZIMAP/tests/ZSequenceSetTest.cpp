/*
 * Pins down the behaviour of IMAP sequence sets: lists of ranges that keep the order and direction
 * in which they were written until they are coalesced. Text is parsed into a set, the set is
 * queried, edited or enumerated, and the result is mostly compared through its text form, which
 * shows order and direction as well as content. Most tests run a table of cases, with the case
 * named in the trace. The edges covered include reverse ranges, the open end "*", duplicates,
 * empty sets and numbers too large to hold.
 */
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZIMAP/wire/ZSeqNumberEnumerator.h"

#include "Platform/core/ZException.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The largest number a set can hold, 9223372036854775806; it is read from and written as "*".
constexpr quint64 star = ZSequenceSet::maxNumber;

// Parsing gives a set that is not for editing, so tests that change one work on a mutable copy.
ZMutableSequenceSet::Ref mutableSet(const QString &text)
{
    return ZSequenceSet::sequenceSetWithString(text)->mutableCopy();
}

// Gives EXPECT_EQ a list in one argument: the commas of a bare braced list would split the macro's
// arguments.
QList<quint64> numbers(std::initializer_list<quint64> list)
{
    return QList<quint64>(list);
}

} // namespace

TEST(ZSequenceSet, ReadsTheTextForm)
{
    using R = ZSequenceSet::Range;
    // Items are read from the left, and the first one that cannot be read ends the set while those
    // before it stay: "4,x,6" gives 4 and loses the 6. A range with no end is dropped whole, so
    // "5:" does not become 5.
    struct Case {
        const char *name;
        QString text;
        std::vector<R> ranges;
        QString written;
    } cases[] = {
        {"numbers, ranges and star", "1,3:5,9:*", {{1, 1}, {3, 5}, {9, star}}, "1,3:5,9:*"},
        {"reverse range kept", "7:5", {{7, 5}}, "7:5"},
        {"star first", "*:5", {{star, 5}}, "*:5"},
        {"lone star", "*", {{star, star}}, "*"},
        {"stops at garbage", "4,x,6", {{4, 4}}, "4"},
        {"colon without end", "5:", {}, ""},
        {"spaces around items", " 1 , 2 ", {{1, 1}, {2, 2}}, "1,2"},
        {"zero accepted", "0", {{0, 0}}, "0"},
        {"negative ends the set", "3,-1,5", {{3, 3}}, "3"},
        {"overflow ends the set", "2,99999999999999999999", {{2, 2}}, "2"},
        {"largest number is star", "9223372036854775806", {{star, star}}, "*"},
        {"one past it is refused", "9223372036854775807", {}, ""},
        {"empty text", "", {}, ""},
        {"null text", QString(), {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto set = ZSequenceSet::sequenceSetWithString(c.text);
        EXPECT_EQ(set->ranges(), c.ranges);
        EXPECT_EQ(set->description(), c.written);
    }
}

TEST(ZSequenceSet, WritesReverseRangesUpwardsForServers)
{
    // Every server reads these as the same numbers; spelling a reverse range
    // out number by number would make the command as long as the range.
    struct Case {
        QString text, forServer;
    } cases[] = {
        {"7:5", "5:7"}, {"*:5", "5:*"}, {"1,9:3,4", "1,3:9,4"}, {"4294967295:1", "1:4294967295"},
    };
    // Just the two ends of a range are swapped. In "1,9:3,4" the items keep their places and the 4
    // stays, although 3:9 already covers it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ZSequenceSet::sequenceSetWithString(c.text)->descriptionWithoutReverseRanges(), c.forServer);
    }
}

TEST(ZSequenceSet, CountsAndTestsMembershipWithoutExpanding)
{
    // The count adds up the ranges, so 1:3 and 2:4 give 3 + 3 = 6 with 2 and 3 counted twice;
    // after coalescing, 1:4 gives 4.
    const auto overlapping = mutableSet("1:3,2:4");
    EXPECT_EQ(overlapping->count(), 6u);
    overlapping->coalesce();
    EXPECT_EQ(overlapping->description(), "1:4");
    EXPECT_EQ(overlapping->count(), 4u);

    // Twice the largest number still fits in 64 bits. 0:* holds one number more than 1:*, and
    // three of those pass the limit, so the count stops at the largest value instead of wrapping.
    EXPECT_EQ(ZSequenceSet::sequenceSetWithString("1:*,1:*")->count(), 2 * star);
    EXPECT_EQ(ZSequenceSet::sequenceSetWithString("0:*,0:*,0:*")->count(), ~quint64(0)); // saturates

    // No single range holds 3 to 7, but 1:4 and 5:9 meet without a gap and cover it together. With
    // 6:9 the 5 is missing and the answer is false.
    const auto set = ZSequenceSet::sequenceSetWithString("1:4,5:9");
    EXPECT_TRUE(set->containsNumbersInRange(3, 7));
    EXPECT_TRUE(set->containsNumbersInRange(7, 3));
    EXPECT_FALSE(ZSequenceSet::sequenceSetWithString("1:4,6:9")->containsNumbersInRange(3, 7));
    EXPECT_TRUE(ZSequenceSet::sequenceSetWithString("9:1")->containsNumber(5));
    EXPECT_TRUE(ZSequenceSet::sequenceSetWithString("1:*")->containsNumbersInRange(5, star));
    // Each number of the other set must be present: 2 and 8:6 are, while 10 is not.
    EXPECT_TRUE(set->containsNumbers(ZSequenceSet::sequenceSetWithString("2,8:6").get()));
    EXPECT_FALSE(set->containsNumbers(ZSequenceSet::sequenceSetWithString("2,10").get()));
    // A null or an empty set counts as not contained, rather than as trivially contained.
    EXPECT_FALSE(set->containsNumbers(nullptr));
    EXPECT_FALSE(set->containsNumbers(ZSequenceSet::sequenceSet().get()));
    EXPECT_EQ(ZSequenceSet::sequenceSet()->firstNumber(), ZSequenceSet::notFound);
    // The last number is the last in written order, 2, and not the highest, 9.
    EXPECT_EQ(ZSequenceSet::sequenceSetWithString("5:9,2")->lastNumber(), 2u);
}

TEST(ZSequenceSet, CoalescesIntoSortedUpwardRanges)
{
    struct Case {
        QString text, coalesced;
    } cases[] = {
        {"9,1:3,4,7:6", "1:4,6:7,9"}, {"5:1", "1:5"},  {"3,3,3", "3"},
        {"1:2,4:5", "1:2,4:5"},        {"10:*,2", "2,10:*"}, {"", ""},
    };
    // In "9,1:3,4,7:6" the 4 touches 1:3 and joins it, 7:6 is turned to 6:7, and 9 stays apart
    // because 8 is missing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto set = mutableSet(c.text);
        set->coalesce();
        EXPECT_EQ(set->description(), c.coalesced);
    }
}

TEST(ZSequenceSet, RemovesNumbersKeepingDirections)
{
    // The bounds may come in either order and may reach past the set. What is left of a range
    // keeps its direction: 20:10 without 15 to 12 leaves 20:16 and 11:10. Duplicates go as well,
    // so removing 3 from "3,1:5,3" drops both single 3s and splits the range.
    struct Case {
        QString text;
        quint64 from, to;
        QString left;
    } cases[] = {
        {"1:5", 3, 3, "1:2,4:5"},       {"1:5", 1, 5, ""},          {"5:1", 2, 2, "5:3,1"},
        {"5:1", 5, 4, "3:1"},           {"5:1", 1, 2, "5:3"},       {"1:5", 4, 9, "1:3"},
        {"1:5", 0, 1, "2:5"},           {"3,1:5,3", 3, 3, "1:2,4:5"}, {"9:*", 10, star, "9"},
        {"20:10,1", 15, 12, "20:16,11:10,1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto set = mutableSet(c.text);
        set->removeNumbersInRange(c.from, c.to);
        EXPECT_EQ(set->description(), c.left);
    }
    // 9:20 reaches past the end of 1:10; it takes 9 and 10, and the numbers that are not there do
    // not matter.
    const auto set = mutableSet("1:10");
    set->removeNumbers(ZSequenceSet::sequenceSetWithString("2,4:5,9:20").get());
    EXPECT_EQ(set->description(), "1,3,6:8");
    set->removeAllNumbers();
    EXPECT_TRUE(set->isEmpty());
}

TEST(ZSequenceSet, AppendsNumbersInTheOrderTheyArrive)
{
    // An appended number or range joins the last range if it carries on from its end in the same
    // direction. A single number has no direction yet, so 5 can grow to 5:7 or to 5:1, but 1:3
    // cannot take a 2.
    struct Case {
        const char *name;
        std::vector<std::pair<quint64, quint64>> appended;
        QString written;
    } cases[] = {
        {"upwards", {{5, 5}, {6, 6}, {7, 7}}, "5:7"},
        {"downwards", {{7, 7}, {6, 6}, {5, 5}}, "7:5"},
        {"gap", {{5, 5}, {7, 7}}, "5,7"},
        {"range continues one number", {{5, 5}, {6, 9}}, "5:9"},
        {"reverse range continues one", {{5, 5}, {4, 1}}, "5:1"},
        {"upward range grows", {{1, 3}, {4, 6}}, "1:6"},
        {"reverse range grows", {{9, 7}, {6, 6}, {5, 2}}, "9:2"},
        {"direction change appends", {{1, 3}, {2, 2}}, "1:3,2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZMutableSequenceSet set;
        for (const auto &[a, b] : c.appended)
            set.appendNumbersInRange(a, b);
        EXPECT_EQ(set.description(), c.written);
    }
    // Adding, unlike appending, does not join neighbours: 5 and 6 stay two items instead of 5:6.
    ZMutableSequenceSet added;
    added.addNumber(5);
    added.addNumber(6);
    EXPECT_EQ(added.description(), "5,6");
}

TEST(ZSequenceSet, EnumeratesWithinBounds)
{
    EXPECT_EQ(ZSequenceSet::sequenceSetWithString("5:1")->numbersInNumberRange(4, 2), numbers({4, 3, 2}));
    // Numbers come in the set's own order, and the 2 comes twice because it is listed twice.
    EXPECT_EQ(ZSequenceSet::sequenceSetWithString("1:3,8:6,2")->allNumbers(), numbers({1, 2, 3, 8, 7, 6, 2}));
    // The bounds make it possible to list part of an open range, which would be far too long to
    // expand in full.
    EXPECT_EQ(ZSequenceSet::sequenceSetWithString("1:*")->numbersInNumberRange(10, 12), numbers({10, 11, 12}));
    EXPECT_EQ(ZSequenceSet::sequenceSetWithString("*:1")->numbersInNumberRange(3, 1), numbers({3, 2, 1}));
    EXPECT_TRUE(ZSequenceSet::sequenceSet()->allNumbers().isEmpty());

    // A minimum above the whole set leaves nothing to give, so the first call already reports the
    // end.
    auto enumerator = ZSequenceSet::sequenceSetWithString("1:5")->numberEnumerator();
    enumerator->setMinNumber(10);
    EXPECT_EQ(enumerator->nextNumber(), ZSequenceSet::notFound);
    EXPECT_EQ(ZSeqNumberEnumerator().nextNumber(), ZSequenceSet::notFound);

    // A set that shrinks under its enumerator gives no number from outside it.
    auto changing = mutableSet("1:3,7:9");
    // The enumerator follows the live set: it has given 1 and would give 2 next, but the set is
    // emptied between the two calls.
    auto walker = changing->numberEnumerator();
    EXPECT_EQ(walker->nextNumber(), 1u);
    changing->removeAllNumbers();
    EXPECT_EQ(walker->nextNumber(), ZSequenceSet::notFound);
}

TEST(ZSequenceSet, RefusesNumbersPastStar)
{
    EXPECT_EQ(ZSequenceSet(star).description(), "*");
    try {
        ZSequenceSet set(star + 1);
        FAIL() << "no exception";
    } catch (const ZException &e) {
        // Both the name and the exact wording are compared, so rewording the message breaks this
        // test.
        EXPECT_EQ(e.name(), NSRangeException);
        EXPECT_EQ(e.reason(), "*** -[ZSequenceSet initWithNumber:]: number out of bounds");
    }
    ZMutableSequenceSet set;
    // The start of this range is valid, but a range with one bad end is refused whole; the check
    // for an empty set below shows that 1 was not added.
    EXPECT_THROW(set.addNumbersInRange(1, star + 1), ZException);
    EXPECT_THROW(set.appendNumber(ZSequenceSet::notFound), ZException);
    EXPECT_THROW(ZSequenceSet(star + 1, 1), ZException);
    EXPECT_TRUE(set.isEmpty());
}

TEST(ZSequenceSet, ComparesAndCopies)
{
    const auto set = ZSequenceSet::sequenceSetWithString("1,3:5");
    const auto mutableCopy = set->mutableCopy();
    EXPECT_TRUE(set->isEqual(*mutableCopy));
    EXPECT_EQ(set->hash(), mutableCopy->hash());
    // Equality looks at the order of the ranges, so the same numbers listed differently make a
    // different set.
    EXPECT_FALSE(set->isEqual(*ZSequenceSet::sequenceSetWithString("3:5,1")));
    // An empty set equals a null one, although containsNumbers() answers false for null.
    EXPECT_TRUE(ZSequenceSet().isEqualToSequenceSet(nullptr));
    // Copying an unchangeable set gives back the same object, while the copy of a mutable one must
    // be separate, or the 9 added below would show up in it.
    EXPECT_EQ(set->copy(), set);
    const auto frozen = mutableCopy->copy();
    EXPECT_NE(frozen.get(), static_cast<ZSequenceSet *>(mutableCopy.get()));
    mutableCopy->addNumber(9);
    EXPECT_EQ(frozen->description(), "1,3:5");
}
