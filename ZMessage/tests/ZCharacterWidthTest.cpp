/*
 * Checks how many columns characters and texts take up, in the normal context and in the East
 * Asian one, where ambiguous characters such as Greek letters take two columns instead of one.
 * Most of the tests walk a table of named cases and put the name into the failure output with
 * SCOPED_TRACE. Single values come first, then whole strings and the part of a string that fits a
 * width, then the recognition of East Asian encodings and texts, and last the character ranges
 * behind the widths.
 */
#include "ZMessage/codecs/ZCharacterWidth.h"

#include "TestSupport/ZLogCapture.h"

#include <gtest/gtest.h>

namespace {
constexpr ZWidthContext normal = ZWidthContext::Normal;
constexpr ZWidthContext eastAsian = ZWidthContext::EastAsian;
} // namespace

TEST(ZCharacterWidth, WidthsOfSingleValues)
{
    // The members normal and eastAsian hold expected widths. In the loop below, the same names
    // without "c." are the context constants from the top.
    struct Case {
        const char *name;
        // wchar_t must be wider than 16 bits here: the last row holds 0x20000, and a braced
        // initialiser does not accept a constant that the type cannot hold.
        wchar_t ucs;
        // A width of -1 marks a control value that cannot be measured, while 0 marks a character
        // that adds no column. NUL belongs to the second group, not to the first.
        int normal;
        int eastAsian;
        // Being CJK is not the same as being two columns wide: the halfwidth katakana 0xFF71 takes
        // one column and still counts as CJK in both contexts, while 0x03B1 counts as CJK only in
        // the East Asian one.
        bool cjkNormal;
        bool cjkEastAsian;
    } cases[] = {
        {"NUL", 0x0000, 0, 0, false, false},
        {"a control character", 0x0007, -1, -1, false, false},
        {"DEL", 0x007F, -1, -1, false, false},
        {"a C1 control", 0x009F, -1, -1, false, false},
        {"a letter", 'a', 1, 1, false, false},
        {"the soft hyphen", 0x00AD, 1, 1, false, false},
        {"a combining acute", 0x0301, 0, 0, false, false},
        {"a zero-width space", 0x200B, 0, 0, false, false},
        {"the byte-order mark", 0xFEFF, 0, 0, false, false},
        {"a Greek letter", 0x03B1, 1, 2, false, true},
        {"a Cyrillic letter", 0x0410, 1, 2, false, true},
        {"box drawing", 0x2500, 1, 2, false, true},
        {"a circled number", 0x2460, 1, 2, false, true},
        {"private use", 0xE000, 1, 2, false, true},
        {"the replacement character", 0xFFFD, 1, 2, false, true},
        {"left double angle bracket", 0x300A, 1, 2, false, true},
        {"right white square bracket", 0x301B, 1, 2, false, true},
        {"the ideographic half fill space", 0x303F, 1, 1, false, false},
        {"the ideographic full stop", 0x3002, 2, 2, true, true},
        {"hiragana", 0x3042, 2, 2, true, true},
        {"a voiced sound mark", 0x3099, 0, 0, false, false},
        {"a Hangul tone mark", 0x302E, 0, 0, false, false},
        {"a Hangul leading consonant", 0x1100, 2, 2, true, true},
        {"a Hangul medial vowel", 0x1160, 0, 0, false, false},
        {"a Hangul syllable", 0xAC00, 2, 2, true, true},
        {"a CJK ideograph", 0x6F22, 2, 2, true, true},
        {"a fullwidth form", 0xFF01, 2, 2, true, true},
        {"a halfwidth katakana", 0xFF71, 1, 1, true, true},
        {"a high surrogate", 0xD840, 1, 1, false, false},
        {"an ideograph beyond the BMP", 0x20000, 2, 2, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::my_wcwidth(c.ucs), c.normal);
        EXPECT_EQ(zm::wcwidth_cjk(c.ucs), c.eastAsian);
        EXPECT_EQ(ZIsCJKCharacter(c.ucs, normal), c.cjkNormal);
        EXPECT_EQ(ZIsCJKCharacter(c.ucs, eastAsian), c.cjkEastAsian);
    }

    // The columns add up to 1 + 2 + 1 = 4 with the normal widths and to 1 + 2 + 2 = 5 with the
    // East Asian ones. The 'b' behind the zero would add one more if only the count of 5 ended the
    // sum.
    const wchar_t text[] = {'a', 0x6F22, 0x03B1, 0, 'b'};
    EXPECT_EQ(zm::wcswidth(text, 5), 4); // up to the zero value
    EXPECT_EQ(zm::wcswidth_cjk(text, 5), 5);
    // A count of 2 ends the sum after the ideograph: 1 + 2 = 3.
    EXPECT_EQ(zm::wcswidth(text, 2), 3);
    // One control value makes the whole result -1; it is not skipped and no partial sum comes
    // back.
    const wchar_t control[] = {'a', 0x1B, 'b'};
    EXPECT_EQ(zm::wcswidth(control, 3), -1);
    EXPECT_EQ(zm::wcswidth(nullptr, 3), 0);
}

TEST(ZCharacterWidth, MeasuresAndFitsText)
{
    ZLogCapture log;
    EXPECT_EQ(zm::widthInEastAsianContext(QStringLiteral("漢字a"), normal), 5);
    EXPECT_EQ(zm::widthInEastAsianContext(QStringLiteral("漢字a"), eastAsian), 5);
    EXPECT_EQ(zm::widthInEastAsianContext(QStringLiteral("αβ"), normal), 2);
    EXPECT_EQ(zm::widthInEastAsianContext(QStringLiteral("αβ"), eastAsian), 4);
    // The 3 columns are 'a', the tab and 'b' with one each; CR and LF take none. None of the three
    // control characters is logged.
    EXPECT_EQ(zm::widthInEastAsianContext(QStringLiteral("a\tb\r\n"), normal), 3);
    EXPECT_EQ(zm::widthInEastAsianContext(QStringLiteral("e\u0301"), eastAsian), 1);
    EXPECT_EQ(log.count(), 0);
    // Other control characters take no column but are reported. Here the result is 1 + 1 = 2,
    // where zm::wcswidth would give -1 for the whole text.
    EXPECT_EQ(zm::widthInEastAsianContext(QStringLiteral("a\u0007b"), normal), 2);
    EXPECT_EQ(log.lines(), QStringList{"discouraged character 0x0007 found"});
    log.clear();

    struct Case {
        const char *name;
        QString text;
        qint64 width;
        ZWidthContext context;
        // The length counts UTF-16 units, not columns or characters: 'a' and the emoji fit into
        // two columns, and the range is 1 + 2 = 3 units long. A character that would pass the
        // width is left out whole, so 漢 ends at column 2, 字 would end at 4, and a width of 3 gives
        // a length of 1.
        ZRange range;
    } cases[] = {
        {"two kanji in three columns", QStringLiteral("漢字abc"), 3, normal, {0, 1}},
        {"everything fits", QStringLiteral("漢字abc"), 7, normal, {0, 5}},
        {"nothing fits", QStringLiteral("漢字"), 1, normal, {0, 0}},
        {"an accent stays with its letter", QStringLiteral("ae\u0301b"), 2, normal, {0, 3}},
        {"an accent after the last letter that fits",
         QStringLiteral("ae\u0301"),
         1,
         normal,
         {0, 1}},
        {"a surrogate pair is not split", QStringLiteral("a\U0001F600b"), 2, normal, {0, 3}},
        {"Greek in the East Asian context", QStringLiteral("αβγ"), 3, eastAsian, {0, 1}},
        {"Greek in the normal context", QStringLiteral("αβγ"), 3, normal, {0, 3}},
        {"the empty text", QString(), 5, normal, {0, 0}},
        {"line ends take no room", QStringLiteral("ab\r\ncd"), 4, normal, {0, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::rangeForWidth(c.text, c.width, c.context), c.range);
    }

    // A single wide character is enough. Greek letters count as wide only in the East Asian
    // context, in line with their widths above.
    EXPECT_TRUE(zm::containsWideOrFullwidthInEastAsianContext(QStringLiteral("ab漢"), normal));
    EXPECT_FALSE(zm::containsWideOrFullwidthInEastAsianContext(QStringLiteral("αβ"), normal));
    EXPECT_TRUE(zm::containsWideOrFullwidthInEastAsianContext(QStringLiteral("αβ"), eastAsian));
    EXPECT_EQ(log.count(), 0);
}

TEST(ZCharacterWidth, KnowsEastAsianEncodingsAndTexts)
{
    struct Case {
        const char *name;
        ZStringEncoding encoding;
        // The last two rows make sure that ZNotFound and a number without an encoding give a plain
        // false.
        bool eastAsian;
    } cases[] = {
        {"Shift JIS (Windows)", NSShiftJISStringEncoding, true},
        {"EUC-JP", NSJapaneseEUCStringEncoding, true},
        {"ISO-2022-JP", NSISO2022JPStringEncoding, true},
        {"Mac Japanese", zStringEncodingFromCF(kCFStringEncodingMacJapanese), true},
        {"Mac simplified Chinese", zStringEncodingFromCF(kCFStringEncodingMacChineseSimp), true},
        {"DOS Korean", 0x80000422, true},
        {"Windows Korean Johab", 0x80000510, true},
        {"GB 2312-80, in the character-set block", 0x80000630, true},
        {"EUC-KR", zStringEncodingFromCF(kCFStringEncodingEUC_KR), true},
        {"Big5", zStringEncodingFromCF(kCFStringEncodingBig5), true},
        {"HZ", zStringEncodingFromCF(kCFStringEncodingHZ_GB_2312), true},
        {"UTF-8", NSUTF8StringEncoding, false},
        {"ISO Latin 1", NSISOLatin1StringEncoding, false},
        {"Mac Cyrillic", zStringEncodingFromCF(kCFStringEncodingMacCyrillic), false},
        {"KOI8-R, beside Shift JIS", zStringEncodingFromCF(kCFStringEncodingKOI8_R), false},
        {"not found", ZStringEncoding(ZNotFound), false},
        {"no number", 12345, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::isEastAsianStringEncoding(c.encoding), c.eastAsian);
    }
    EXPECT_TRUE(zm::isEastAsianMimeCharset(QStringLiteral("ISO-2022-JP")));
    EXPECT_TRUE(zm::isEastAsianMimeCharset(QStringLiteral("big5")));
    EXPECT_FALSE(zm::isEastAsianMimeCharset(QStringLiteral("utf-8")));
    // An unknown charset name and a null one are answered with false, like a known charset that is
    // not East Asian.
    EXPECT_FALSE(zm::isEastAsianMimeCharset(QStringLiteral("no-such-charset")));
    EXPECT_FALSE(zm::isEastAsianMimeCharset(QString()));

    EXPECT_TRUE(zm::isEastAsianContext(QStringLiteral("漢字")));
    EXPECT_FALSE(zm::isEastAsianContext(QStringLiteral("plain text")));
    EXPECT_FALSE(zm::isEastAsianContext(QString()));
    // Only UTF-8 holds these; the last sequence alone is Japanese.
    EXPECT_TRUE(zm::isEastAsianContext(QStringLiteral("\U0001F600 漢")));
    // This text differs from the one before only in its last letter, so it is the ideograph that
    // decides there and not the emoji.
    EXPECT_FALSE(zm::isEastAsianContext(QStringLiteral("\U0001F600 a")));
    // One sequence whose best charset is UTF-8.
    EXPECT_FALSE(zm::isEastAsianContext(QStringLiteral("\U0001F600")));
}

TEST(ZCharacterWidth, TablesHoldTheirKnownRows)
{
    // Both ends of a row belong to the range; a row with equal ends, such as 0xFEFF, tests one
    // character.
    const std::pair<wchar_t, wchar_t> nonSpacing[] = {
        {0x0300, 0x034E}, {0x0360, 0x0362}, {0x1160, 0x11FF}, {0x200B, 0x200F},
        {0x202A, 0x202E}, {0x206A, 0x206F}, {0x20D0, 0x20E3}, {0x302A, 0x302F},
        {0x3099, 0x309A}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
    };
    for (const auto &[first, last] : nonSpacing) {
        for (wchar_t c = first; c <= last; ++c) {
            EXPECT_EQ(zm::my_wcwidth(c), 0) << std::hex << int(c);
            // A non-spacing character has to stay at zero in the East Asian context too, so both
            // functions are asked for each value.
            EXPECT_EQ(zm::wcwidth_cjk(c), 0) << std::hex << int(c);
        }
    }
    // These ranges are checked only for their East Asian width of two. Their normal width of one
    // is covered by samples in the first test, such as 0x03B1 and 0x2500.
    const std::pair<wchar_t, wchar_t> ambiguous[] = {
        {0x0391, 0x03A9}, {0x03B1, 0x03C9}, {0x0401, 0x0401},
        {0x0410, 0x044F}, {0x0451, 0x0451}, {0x2460, 0x24BF}, {0x24D0, 0x24E9},
        {0x2500, 0x254B}, {0x2550, 0x2574}, {0x300A, 0x300B}, {0x301A, 0x301B},
        {0xE000, 0xF8FF},
    };
    for (const auto &[first, last] : ambiguous) {
        for (wchar_t c = first; c <= last; ++c)
            EXPECT_EQ(zm::wcwidth_cjk(c), 2) << std::hex << int(c);
    }
}
