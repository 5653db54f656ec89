/*
 * Checks that an index or a range in UTF-16 units is widened to whole composed characters, using
 * one text that mixes several kinds of sequence. Bad positions must throw, and an empty text must
 * work.
 */
#include "ZBasic/text/ZComposedCharacters.h"

#include "Platform/core/ZException.h"

#include <gtest/gtest.h>

TEST(ZComposedCharacters, FindsWholeSequences)
{
    // a, e + acute, a surrogate pair, a Hangul syllable in three jamo, CR LF.
    ZComposedCharacters text(QStringLiteral("ae\u0301\U0001F600\u1100\u1161\u11A8\r\nz"));
    struct Case {
        const char *name;
        qint64 index;
        ZRange range;
    } cases[] = {
        {"a letter", 0, {0, 1}},
        {"an accent", 2, {1, 2}},
        {"a low surrogate", 4, {3, 2}},
        {"inside jamo", 6, {5, 3}},
        {"CR LF", 9, {8, 2}},
        {"the last letter", 10, {10, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text.rangeOfComposedCharacterSequenceAtIndex(c.index), c.range);
    }
    // Units 2 and 3 are the accent and a high surrogate, so the range grows to cover units 1 to 4.
    EXPECT_EQ(text.rangeOfComposedCharacterSequencesForRange({2, 2}), ZRange(1, 4));
    EXPECT_EQ(text.rangeOfComposedCharacterSequencesForRange({0, 1}), ZRange(0, 1));
    // An empty range stays empty but moves back to the start of its sequence.
    EXPECT_EQ(text.rangeOfComposedCharacterSequencesForRange({2, 0}), ZRange(1, 0));
    EXPECT_EQ(text.rangeOfComposedCharacterSequencesForRange({11, 0}), ZRange(11, 0));
    EXPECT_EQ(text.count(), 6);

    // The text has 11 units, so 11 is one past the last index, though an empty range there is
    // valid.
    for (const qint64 bad : {qint64(-1), qint64(11)})
        EXPECT_THROW(text.rangeOfComposedCharacterSequenceAtIndex(bad), ZException);
    EXPECT_THROW(text.rangeOfComposedCharacterSequencesForRange({10, 2}), ZException);

    ZComposedCharacters empty{QString()};
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.rangeOfComposedCharacterSequencesForRange({0, 0}), ZRange(0, 0));
}
