#include "Platform/text/ZStringCompare.h"

#include <gtest/gtest.h>

TEST(ZStringCompare, EqualityUnderOptions)
{
    using O = ZStringCompareOption;
    struct Row {
        const char *name;
        QString a, b;
        ZStringCompareOptions options;
        bool equal;
    };
    const Row rows[] = {
        {"ASCII case", "Subject", "SUBJECT", O::CaseInsensitive, true},
        {"ASCII case without the option", "Subject", "SUBJECT", {}, false},
        {"different text", "Subject", "Subjects", O::CaseInsensitive, false},
        {"sharp s folds to ss", QString::fromUtf8("Straße"), "STRASSE", O::CaseInsensitive, true},
        {"sharp s without the option", QString::fromUtf8("Straße"), "Strasse", {}, false},
        {"accented capital", QString::fromUtf8("Éte"), QString::fromUtf8("éTE"),
         O::CaseInsensitive, true},
        {"precomposed equals decomposed", QString::fromUtf16(u"\u00E9"),
         QString::fromUtf16(u"e\u0301"), {}, true},
        {"literal keeps them apart", QString::fromUtf16(u"\u00E9"),
         QString::fromUtf16(u"e\u0301"), O::Literal, false},
        {"capital precomposed, small decomposed", QString::fromUtf16(u"\u00C9"),
         QString::fromUtf16(u"e\u0301"), O::CaseInsensitive, true},
        {"marks in another order", QString::fromUtf16(u"a\u0323\u0301"),
         QString::fromUtf16(u"a\u0301\u0323"), {}, true},
        {"Kelvin sign", QString::fromUtf16(u"\u212A"), "k", O::CaseInsensitive, true},
        {"final sigma", QString::fromUtf16(u"\u03C2"), QString::fromUtf16(u"\u03A3"),
         O::CaseInsensitive, true},
        {"dotless i is not i", QString::fromUtf16(u"\u0131"), "I", O::CaseInsensitive, false},
        {"diacritics ignored", QString::fromUtf8("Résumé"), "resume",
         O::CaseInsensitive | O::DiacriticInsensitive, true},
        {"diacritics kept", QString::fromUtf8("résumé"), "resume", O::CaseInsensitive, false},
        {"full width", QString::fromUtf16(u"\uFF21\uFF22"), "AB", O::WidthInsensitive, true},
        {"half-width katakana", QString::fromUtf16(u"\uFF76"), QString::fromUtf16(u"\u30AB"),
         O::WidthInsensitive, true},
        {"full width kept", QString::fromUtf16(u"\uFF21"), "A", {}, false},
        {"ligature is no width form", QString::fromUtf16(u"\uFB01"), "fi", O::WidthInsensitive,
         false},
        {"null equals empty", QString(), "", O::CaseInsensitive, true},
        {"options that steer searches only", "abc", "ABC",
         O::Backwards | O::Anchored | O::Numeric, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zStringsEqual(row.a, row.b, row.options), row.equal);
        EXPECT_EQ(zStringsEqual(row.b, row.a, row.options), row.equal);
        EXPECT_EQ(zComparisonKey(row.a, row.options) == zComparisonKey(row.b, row.options),
                  row.equal);
    }
}

TEST(ZStringCompare, KeysAreFoldedText)
{
    using O = ZStringCompareOption;
    EXPECT_EQ(zComparisonKey("Content-TYPE", O::CaseInsensitive), QStringLiteral("content-type"));
    EXPECT_EQ(zComparisonKey("Content-TYPE", {}), QStringLiteral("Content-TYPE"));
    EXPECT_EQ(zComparisonKey(QString::fromUtf8("STRAẞE"), O::CaseInsensitive),
              QStringLiteral("strasse"));
}
