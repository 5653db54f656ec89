/*
 * Checks ZCharacterSet membership for the predefined sets and for sets made from strings, ranges,
 * inversion and union. Much of it is table driven: each row gives characters with the expected
 * answer, and both the 16-bit and the 32-bit query are used. The last test has several threads
 * request and read the shared predefined sets at once.
 */
#include "Platform/text/ZCharacterSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// Pairs a one-letter flag with the getter of a set. Flags are case sensitive: 'L' is newline, 'l'
// is lowercase letter. Holding the getter instead of the set means that no set is requested until
// a test calls it.
struct NamedSet {
    char flag;
    const char *name;
    const ZCharacterSet &(*set)();
};
const NamedSet namedSets[] = {
    {'W', "whitespace", &ZCharacterSet::whitespaceCharacterSet},
    {'N', "whitespaceAndNewline", &ZCharacterSet::whitespaceAndNewlineCharacterSet},
    {'L', "newline", &ZCharacterSet::newlineCharacterSet},
    {'P', "punctuation", &ZCharacterSet::punctuationCharacterSet},
    {'C', "control", &ZCharacterSet::controlCharacterSet},
    {'U', "uppercaseLetter", &ZCharacterSet::uppercaseLetterCharacterSet},
    {'l', "lowercaseLetter", &ZCharacterSet::lowercaseLetterCharacterSet},
    {'T', "letter", &ZCharacterSet::letterCharacterSet},
    {'A', "alphanumeric", &ZCharacterSet::alphanumericCharacterSet},
    {'D', "decimalDigit", &ZCharacterSet::decimalDigitCharacterSet},
};
} // namespace

TEST(ZCharacterSet, NamedSetsOnATableOfCharacters)
{
    // The flags name every set the character belongs to; it is in no other.
    struct Row {
        char32_t c;
        const char *sets;
    };
    // "WN" expects membership in those two sets and absence from the other eight. Some rows pin
    // down less obvious choices: titlecase U+01C5 counts as uppercase, the combining mark U+0301
    // as a letter, and U+00BD as alphanumeric but not as a decimal digit. U+200B is a control
    // character and not whitespace. Symbols such as '$' and the lone surrogate 0xD800 belong to
    // none of the sets.
    const Row rows[] = {
        {U' ', "WN"},         {U'\t', "WNC"},       {U'\n', "NLC"},     {U'\r', "NLC"},
        {0x0B, "NLC"},        {0x0C, "NLC"},        {0x85, "NLC"},      {0xA0, "WN"},
        {0x2028, "NL"},       {0x2029, "NL"},       {0x3000, "WN"},     {0x2009, "WN"},
        {0x200B, "C"},        {0xAD, "C"},          {0xFEFF, "C"},      {0x00, "C"},
        {0x7F, "C"},          {U'A', "UTA"},        {U'z', "lTA"},      {0x01C5, "UTA"},
        {0xDF, "lTA"},        {0x3042, "TA"},       {0x4E00, "TA"},     {0x0301, "TA"},
        {U'5', "AD"},         {0x0663, "AD"},       {0xBD, "A"},        {0x2163, "A"},
        {U'!', "P"},          {U'-', "P"},          {U'_', "P"},        {0xAB, "P"},
        {0x3001, "P"},        {U'$', ""},           {U'+', ""},         {U'`', ""},
        {0x1F600, ""},        {0x1D400, "UTA"},     {0x1D7CE, "AD"},    {0x20000, "TA"},
        {0xE0001, "C"},       {0xD800, ""},
    };
    for (const Row &row : rows) {
        for (const NamedSet &named : namedSets) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(row.c) << " in "
                                            << named.name);
            const bool expected = std::strchr(row.sets, named.flag) != nullptr;
            EXPECT_EQ(named.set().longCharacterIsMember(row.c), expected);
            // The 16-bit query can't take larger values: 0x1D400 would be cut to 0xD400, a
            // different character.
            if (row.c <= 0xFFFF) {
                EXPECT_EQ(named.set().characterIsMember(char16_t(row.c)), expected);
            }
        }
    }
}

TEST(ZCharacterSet, WhitespaceAndNewlineIsWhitespaceUnitedWithNewline)
{
    EXPECT_EQ(ZCharacterSet::whitespaceAndNewlineCharacterSet(),
              ZCharacterSet::whitespaceCharacterSet().unitedWithCharacterSet(
                  ZCharacterSet::newlineCharacterSet()));
    // Guards against a comparison that calls any two sets equal.
    EXPECT_FALSE(ZCharacterSet::whitespaceCharacterSet() == ZCharacterSet::newlineCharacterSet());
}

TEST(ZCharacterSet, SetFromStringTakesCodePoints)
{
    // A surrogate pair is one code point; a lone surrogate stays itself.
    const ZCharacterSet set = ZCharacterSet::characterSetWithCharactersInString(
        QString::fromUtf16(u"a\U0001F600b\xD800"));
    EXPECT_TRUE(set.characterIsMember(u'a'));
    EXPECT_TRUE(set.characterIsMember(u'b'));
    EXPECT_TRUE(set.longCharacterIsMember(0x1F600));
    EXPECT_TRUE(set.characterIsMember(0xD800));
    EXPECT_FALSE(set.characterIsMember(0xD83D));
    EXPECT_FALSE(set.characterIsMember(u'c'));
    EXPECT_TRUE(ZCharacterSet::characterSetWithCharactersInString(QString()).isEmpty());
    EXPECT_TRUE(ZCharacterSet::characterSetWithCharactersInString(QStringLiteral("")).isEmpty());
}

TEST(ZCharacterSet, SetFromRangeKeepsToTheCodeSpace)
{
    struct Row {
        const char *name;
        ZRange range;
        std::vector<char32_t> in, out;
    };
    // A range is a location and a length, cut to 0 through 0x10FFFF: {-5, 10} covers -5 to 4 and
    // leaves 0 to 4, and {0x10FFFE, 100} leaves two code points. A negative length gives an empty
    // set and isn't read backwards, which is why '=' (0x41 - 4) and '>' are listed as absent.
    const Row rows[] = {
        {"plain", {0x41, 3}, {U'A', U'B', U'C'}, {U'@', U'D'}},
        {"empty", {0x41, 0}, {}, {U'A'}},
        {"negative length", {0x41, -4}, {}, {U'A', U'=', U'>'}},
        {"starts below zero", {-5, 10}, {0, 4}, {5}},
        {"runs past the end", {0x10FFFE, 100}, {0x10FFFE, 0x10FFFF}, {0x10FFFD, 0x110000}},
        {"beyond the code space", {0x110000, 5}, {}, {0x110000, 0x110004}},
        {"not-found location", {ZNotFound, 1}, {}, {0}},
        {"huge length", {0x10, ZNotFound}, {0x10, 0x10FFFF}, {0x0F}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ZCharacterSet set = ZCharacterSet::characterSetWithRange(row.range);
        for (char32_t c : row.in)
            EXPECT_TRUE(set.longCharacterIsMember(c)) << std::hex << uint32_t(c);
        for (char32_t c : row.out)
            EXPECT_FALSE(set.longCharacterIsMember(c)) << std::hex << uint32_t(c);
    }
}

TEST(ZCharacterSet, InvertedAndUnitedSets)
{
    const ZCharacterSet digits = ZCharacterSet::characterSetWithRange(ZRange(u'0', 10));
    // Inversion is taken within the code space. Surrogates such as 0xDC00 are therefore members of
    // the inverse, while 0x110000 is in neither the set nor its inverse.
    const ZCharacterSet inverted = digits.invertedSet();
    EXPECT_FALSE(inverted.characterIsMember(u'7'));
    EXPECT_TRUE(inverted.characterIsMember(u'a'));
    EXPECT_TRUE(inverted.characterIsMember(0xDC00));
    EXPECT_TRUE(inverted.longCharacterIsMember(0x10FFFF));
    EXPECT_FALSE(inverted.longCharacterIsMember(0x110000));
    EXPECT_EQ(inverted.invertedSet(), digits);
    // The original is unchanged by the operations made from it.
    EXPECT_TRUE(digits.characterIsMember(u'7'));

    const ZCharacterSet letters = ZCharacterSet::characterSetWithCharactersInString(
        QStringLiteral("xy"));
    const ZCharacterSet both = digits.unitedWithCharacterSet(letters);
    for (char16_t c : {u'0', u'9', u'x', u'y'})
        EXPECT_TRUE(both.characterIsMember(c));
    EXPECT_FALSE(both.characterIsMember(u'z'));
    EXPECT_FALSE(digits.characterIsMember(u'x'));
    EXPECT_TRUE(ZCharacterSet().isEmpty());
    // The empty set adds nothing to a union.
    EXPECT_EQ(ZCharacterSet().unitedWithCharacterSet(letters), letters);
}

TEST(ZCharacterSet, SharedSetsAreSafeToBuildAndReadFromManyThreads)
{
    // Each test runs in a fresh process, so this is the sets' first use.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                const ZCharacterSet &punct = ZCharacterSet::punctuationCharacterSet();
                const ZCharacterSet &ws = ZCharacterSet::whitespaceCharacterSet();
                // The inverse is built anew from the shared set in each round, so deriving a set
                // is exercised concurrently as well as reading one. A round adds at most one to
                // the count, however many of its checks fail.
                if (!punct.characterIsMember(u'!') || punct.characterIsMember(u'a')
                    || !ws.characterIsMember(u' ') || !punct.invertedSet().characterIsMember(u'a'))
                    ++wrong;
            }
        });
    }
    go = true;
    // Joining comes before the count is read, and before the locals that the threads hold by
    // reference go away.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
