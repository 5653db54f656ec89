/*
 * Checks that string equality and comparison keys agree under each combination of options in a
 * table. A row gives two texts, the options and the expected answer, and the loop puts it through
 * both zStringsEqual and zComparisonKey. A separate test pins the text of some keys, so a change
 * in folding shows up even if equality still holds.
 */
#include "Platform/text/ZStringCompare.h"

#include <gtest/gtest.h>

TEST(ZStringCompare, EqualityUnderOptions)
{
    struct Row {
        const char *name;
        QString a, b;
        ZStringCompareOptions options;
        bool equal;
    };
    // Many rows come in pairs, with and without an option, to show that the option alone makes the
    // difference. Canonical equivalence needs no option: U+00E9 equals e followed by U+0301 under
    // empty options, and only NSLiteralSearch keeps them apart. Searching flags such as
    // NSBackwardsSearch must not loosen equality.
    const Row rows[] = {
        {"ASCII case", "Subject", "SUBJECT", NSCaseInsensitiveSearch, true},
        {"ASCII case without the option", "Subject", "SUBJECT", {}, false},
        {"different text", "Subject", "Subjects", NSCaseInsensitiveSearch, false},
        {"sharp s folds to ss", QString::fromUtf8("Straße"), "STRASSE", NSCaseInsensitiveSearch,
         true},
        {"sharp s without the option", QString::fromUtf8("Straße"), "Strasse", {}, false},
        {"accented capital", QString::fromUtf8("Éte"), QString::fromUtf8("éTE"),
         NSCaseInsensitiveSearch, true},
        {"precomposed equals decomposed",
         QString::fromUtf16(u"\u00E9"),
         QString::fromUtf16(u"e\u0301"),
         {},
         true},
        {"literal keeps them apart", QString::fromUtf16(u"\u00E9"), QString::fromUtf16(u"e\u0301"),
         NSLiteralSearch, false},
        {"capital precomposed, small decomposed", QString::fromUtf16(u"\u00C9"),
         QString::fromUtf16(u"e\u0301"), NSCaseInsensitiveSearch, true},
        {"marks in another order",
         QString::fromUtf16(u"a\u0323\u0301"),
         QString::fromUtf16(u"a\u0301\u0323"),
         {},
         true},
        {"Kelvin sign", QString::fromUtf16(u"\u212A"), "k", NSCaseInsensitiveSearch, true},
        {"final sigma", QString::fromUtf16(u"\u03C2"), QString::fromUtf16(u"\u03A3"),
         NSCaseInsensitiveSearch, true},
        {"dotless i is not i", QString::fromUtf16(u"\u0131"), "I", NSCaseInsensitiveSearch, false},
        {"diacritics ignored", QString::fromUtf8("Résumé"), "resume",
         NSCaseInsensitiveSearch | NSDiacriticInsensitiveSearch, true},
        {"diacritics kept", QString::fromUtf8("résumé"), "resume", NSCaseInsensitiveSearch, false},
        {"full width", QString::fromUtf16(u"\uFF21\uFF22"), "AB", NSWidthInsensitiveSearch, true},
        {"half-width katakana", QString::fromUtf16(u"\uFF76"), QString::fromUtf16(u"\u30AB"),
         NSWidthInsensitiveSearch, true},
        {"full width kept", QString::fromUtf16(u"\uFF21"), "A", {}, false},
        {"ligature is no width form", QString::fromUtf16(u"\uFB01"), "fi", NSWidthInsensitiveSearch,
         false},
        {"null equals empty", QString(), "", NSCaseInsensitiveSearch, true},
        {"options that steer searches only", "abc", "ABC",
         NSBackwardsSearch | NSAnchoredSearch | NSNumericSearch, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zStringsEqual(row.a, row.b, row.options), row.equal);
        // The texts are swapped because folding can change length on one side only, as with sharp
        // s against "SS", and the answer must not depend on order.
        EXPECT_EQ(zStringsEqual(row.b, row.a, row.options), row.equal);
        // Keys must be equal exactly when the strings are, so that a key can stand in for its
        // string in a lookup.
        EXPECT_EQ(zComparisonKey(row.a, row.options) == zComparisonKey(row.b, row.options),
                  row.equal);
    }
}

TEST(ZStringCompare, KeysAreFoldedText)
{
    EXPECT_EQ(zComparisonKey("Content-TYPE", NSCaseInsensitiveSearch),
              QStringLiteral("content-type"));
    EXPECT_EQ(zComparisonKey("Content-TYPE", {}), QStringLiteral("Content-TYPE"));
    // The capital sharp s also folds to two letters, so six characters give a key of seven.
    EXPECT_EQ(zComparisonKey(QString::fromUtf8("STRAẞE"), NSCaseInsensitiveSearch),
              QStringLiteral("strasse"));
}
