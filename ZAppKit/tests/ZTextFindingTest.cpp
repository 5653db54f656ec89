/*
 * Checks the search functions on plain strings, with no view involved: listing every match in a
 * range, finding the next or previous match from a selection, and ordering ranges. A range is a
 * location and a length, and a search without a result gives the not-found range, while an invalid
 * pattern throws. Tables of cases hold the expected ranges, counted by hand in short texts.
 */
#include "ZAppKit/text/ZTextFinding.h"
#include "Platform/core/ZException.h"

#include <gtest/gtest.h>

using namespace zak;

TEST(ZTextFinding, MatchOptionsAcceptWordsByTheirDelimiters)
{
    const QString text = QStringLiteral("concatenate cat bobcat");
    struct Case {
        qint64 match;
        QList<ZRange> found;
    };
    // The string occurs inside concatenate at 3, alone at 12 and at the end of bobcat at 19; each
    // option keeps those with a word boundary on the required side. An unknown option such as 42
    // acts like a plain substring search.
    const Case cases[] = {
        {ZTextFinderSubstring, {ZRange(3, 3), ZRange(12, 3), ZRange(19, 3)}},
        {ZTextFinderWordStart, {ZRange(12, 3)}},
        {ZTextFinderWholeWord, {ZRange(12, 3)}},
        {ZTextFinderWordEnd, {ZRange(12, 3), ZRange(19, 3)}},
        {42, {ZRange(3, 3), ZRange(12, 3), ZRange(19, 3)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.match);
        EXPECT_EQ(rangeValuesOfString(text, QStringLiteral("cat"), ZRange(0, text.size()), 0, c.match), c.found);
    }
    // The range ends at 15, right after the second match, so the third at 19 is left out.
    EXPECT_EQ(rangeValuesOfString(text, QStringLiteral("CAT"), ZRange(0, 15), NSCaseInsensitiveSearch,
                                  ZTextFinderSubstring),
              (QList<ZRange>{ZRange(3, 3), ZRange(12, 3)}));
    EXPECT_EQ(rangeValuesOfString(text, QStringLiteral("cat"), ZRange(0, text.size()), NSBackwardsSearch,
                                  ZTextFinderWordEnd),
              (QList<ZRange>{ZRange(19, 3), ZRange(12, 3)}));
    EXPECT_EQ(rangeValuesOfString(text, QStringLiteral("c.t"), ZRange(0, text.size()), 0,
                                  ZTextFinderRegularExpression)
                  .size(),
              3);
    // The range grows in both directions to the nearest delimiters: two letters inside concatenate
    // become the whole word of 11 letters. A range that is already a whole word stays as it is.
    EXPECT_EQ(delimitedRangeForRange(text, ZRange(5, 2)), ZRange(0, 11));
    EXPECT_EQ(delimitedRangeForRange(text, ZRange(12, 3)), ZRange(12, 3));
}

TEST(ZTextFinding, SearchesFromTheSelectionAndWrapsAroundIt)
{
    const QString text = QStringLiteral("one two one two");
    struct Case {
        const char *name;
        const char *find;
        ZRange selection;
        ZStringCompareOptions options;
        ZFindWrap wrap;
        qint64 match;
        ZRange found;
    };
    // In this text one is at 0 and 8, two at 4 and 12. A forward search starts after the selection
    // and a backward one before it. The pattern x* matches emptily at the caret, 3; returning that
    // would never advance, so the next empty match at 4 is expected.
    const Case cases[] = {
        {"next", "two", {0, 0}, 0, ZFindWrap::On, 0, {4, 3}},
        {"next after the selection", "two", {4, 3}, 0, ZFindWrap::On, 0, {12, 3}},
        {"wraps to the start", "one", {8, 3}, 0, ZFindWrap::On, 0, {0, 3}},
        {"no wrap", "one", {8, 3}, 0, ZFindWrap::Off, 0, ZRange::notFound()},
        {"previous before the selection", "one", {12, 3}, NSBackwardsSearch, ZFindWrap::On, 0, {8, 3}},
        {"previous wraps to the end", "two", {0, 3}, NSBackwardsSearch, ZFindWrap::On, 0, {12, 3}},
        {"empty find", "", {0, 0}, 0, ZFindWrap::On, 0, ZRange::notFound()},
        {"empty pattern match at the caret is passed over", "x*", {3, 0}, 0, ZFindWrap::On,
         ZTextFinderRegularExpression, {4, 0}},
        {"a pattern", "t[wx]o", {0, 0}, 0, ZFindWrap::On, ZTextFinderRegularExpression, {4, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangeOfStringSelectedRange(text, QString::fromLatin1(c.find), c.selection, c.options, c.wrap,
                                             c.match),
                  c.found);
    }
    // The sole match is the selected range 5 to 10, so even with wrapping there is nothing to
    // find.
    const QString single = QStringLiteral("only match here");
    EXPECT_TRUE(rangeOfStringSelectedRange(single, QStringLiteral("match"), ZRange(5, 5), 0, ZFindWrap::On, 0)
                    .isNotFound())
        << "the selection itself is never searched";
    EXPECT_THROW(rangeOfStringSelectedRange(single, QStringLiteral("(unclosed"), ZRange(0, 0), 0, ZFindWrap::On,
                                            ZTextFinderRegularExpression),
                 ZException);
    // Location decides first and length breaks ties, so (2, 0) sorts after (1, 9) although it is
    // shorter.
    EXPECT_LT(compareRangeValues(ZRange(1, 2), ZRange(1, 3)), 0);
    EXPECT_EQ(compareRangeValues(ZRange(1, 2), ZRange(1, 2)), 0);
    EXPECT_GT(compareRangeValues(ZRange(2, 0), ZRange(1, 9)), 0);
}
