/*
 * Checks the shared character sets against a table of characters and the inverse sets against
 * their bases. Each table row lists the sets a character belongs to, and the loop tests it against
 * all five sets, so a character wrongly included fails just as one left out does. The inverse sets
 * are compared as whole values with what invertedSet() returns, followed by a few single
 * characters.
 */
#include "ZBasic/support/ZCharacterSetExtensions.h"

#include "Platform/text/ZCharacterSet.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ZCharacterSetExtensions, SharedSetsOnATableOfCharacters)
{
    struct NamedSet {
        char flag;
        const char *name;
        const ZCharacterSet &(*set)();
    };
    const NamedSet sets[] = {
        {'a', "ASCII", zb::ZB_ASCIICharacterSet},
        {'n', "newline", zb::ZB_newlineCharacterSet},
        {'h', "hyphen", zb::ZB_hyphenCharacterSet},
        {'d', "delimiter", zb::ZB_delimiterCharacterSet},
        {'e', "East Asian", zb::zb_eastAsianCharacterSet},
    };
    // The flags name the sets the character belongs to.
    struct Row {
        char32_t c;
        const char *sets;
    };
    // The hyphen-minus row "ahd" expects membership in ASCII, hyphen and delimiter, and none in
    // newline or East Asian. Neighbours such as 0x2A6D6 and 0x2A6D7 pin the last member of a range
    // and the first character after it.
    const Row rows[] = {
        {U'A', "a"},        {0x7F, "a"},       {0x80, ""},        {U' ', "ad"},
        {U'\t', "ad"},      {U'\n', "and"},    {U'\r', "and"},    {0x85, "nd"},
        {0x2028, "nd"},     {U'-', "ahd"},     {0xAD, "h"},       {0x058A, "hd"},
        {0x1806, "hd"},     {0x2010, "hd"},    {0x2011, "hd"},    {0x2012, "d"},
        {U',', "ad"},       {U'$', "a"},       {0x3042, "e"},     {0xAC00, "e"},
        {0x4E00, "e"},      {0x3000, "de"},    {0x3001, "de"},    {0xFF01, "de"},
        {0xFF21, "e"},      {0xFFEF, "e"},     {0xFFF0, ""},      {0x20000, "e"},
        {0x2A6D6, "e"},     {0x2A6D7, ""},     {0xE0100, "e"},    {0x16F00, "e"},
        {0x32FE, ""},       {0x00E9, ""},      {0x1F600, ""},
    };
    for (const Row &row : rows) {
        for (const NamedSet &named : sets) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(row.c) << " in "
                                            << named.name);
            // For the space, "ad" contains 'd' but not 'n', so it must be a delimiter and no
            // newline. An empty string matches no flag, because no flag is zero.
            EXPECT_EQ(named.set().longCharacterIsMember(row.c),
                      std::strchr(row.sets, named.flag) != nullptr);
        }
    }
}

TEST(ZCharacterSetExtensions, InverseSetsHoldWhatTheirBaseLacks)
{
    struct Pair {
        const char *name;
        const ZCharacterSet &(*set)();
        const ZCharacterSet &(*inverse)();
    };
    const Pair pairs[] = {
        {"ASCII", zb::ZB_ASCIICharacterSet, zb::ZB_nonASCIICharacterSet},
        {"newline", zb::ZB_newlineCharacterSet, zb::ZB_nonNewlineCharacterSet},
        {"East Asian", zb::zb_eastAsianCharacterSet, zb::zb_nonEastAsianCharacterSet},
    };
    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.name);
        EXPECT_EQ(pair.inverse(), pair.set().invertedSet());
    }
    EXPECT_EQ(zb::ZB_nonWhitespaceCharacterSet(),
              ZCharacterSet::whitespaceCharacterSet().invertedSet());
    EXPECT_EQ(zb::ZB_nonWhitespaceAndNewlineCharacterSet(),
              ZCharacterSet::whitespaceAndNewlineCharacterSet().invertedSet());
    // 0xD83D is half of a surrogate pair, tested here as a single UTF-16 unit.
    EXPECT_TRUE(zb::ZB_nonASCIICharacterSet().characterIsMember(0xD83D));
    // The plain whitespace set holds the tab but not the line feed, so their inverses differ.
    EXPECT_FALSE(zb::ZB_nonWhitespaceCharacterSet().characterIsMember(u'\t'));
    EXPECT_TRUE(zb::ZB_nonWhitespaceCharacterSet().characterIsMember(u'\n'));
    // Each getter hands out one shared set.
    EXPECT_EQ(&zb::ZB_delimiterCharacterSet(), &zb::ZB_delimiterCharacterSet());
}
