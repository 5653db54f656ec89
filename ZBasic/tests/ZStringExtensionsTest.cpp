/*
 * Checks the string helpers for comparing, searching, splitting into lines, prefixing lines,
 * joining and converting. Ranges are a start and a length in UTF-16 units, and the tests pin down
 * what happens at their edges: one that runs past the text raises a ZException, and search results
 * count from the start of the text, not of the range. Several helpers treat empty input
 * differently from the QString methods they resemble, so swapping one for the other would change
 * results. Tables of cases cover the searches, line splitting and number parsing.
 */
#include "ZBasic/text/ZStringExtensions.h"

#include "Platform/core/ZException.h"

#include <gtest/gtest.h>

using namespace zb;

TEST(ZStringExtensions, CaseInsensitiveComparisonAndSearch)
{
    EXPECT_TRUE(isEqualToStringCaseInsensitive(QStringLiteral("Content-Type"), QStringLiteral("CONTENT-TYPE")));
    EXPECT_FALSE(isEqualToStringCaseInsensitive(QStringLiteral("a"), QString()));
    // Case is folded in full, so one sharp s equals "SS" even though the lengths differ. The next
    // check shows that composed and decomposed accents are not unified.
    EXPECT_TRUE(isEqualToStringCaseInsensitive(QStringLiteral("Stra\u00DFe"), QStringLiteral("STRASSE")));
    EXPECT_FALSE(isEqualToStringCaseInsensitive(QStringLiteral("\u00E9"), QStringLiteral("e\u0301")));
    // An empty prefix does not match here, whereas QString::startsWith would say yes;
    // pwl_containsString differs from QString::contains in the same way.
    EXPECT_FALSE(hasPrefixCaseInsensitive(QStringLiteral("abc"), QStringLiteral("")));
    EXPECT_TRUE(hasPrefixCaseInsensitive(QStringLiteral("X-Mailer"), QStringLiteral("x-")));
    EXPECT_TRUE(hasSuffixCaseInsensitive(QStringLiteral("a.EML"), QStringLiteral(".eml")));
    EXPECT_FALSE(pwl_containsString(QStringLiteral("abc"), QStringLiteral("")));
    EXPECT_TRUE(pwl_containsString(QStringLiteral("[TRYCREATE] x"), QStringLiteral("TRYCREATE")));

    const QString text = QStringLiteral("abcABCabc");
    struct Case {
        const char *name;
        QString search;
        ZStringCompareOptions options;
        ZRange range;
        qint64 expected;
    };
    // "abc" begins at 0 and 6, "ABC" at 3. From position 1 the plain search gives 6, and ignoring
    // case gives 3. A match must lie wholly inside the range: with length 8 the copy at 6 would
    // need index 8, so the backwards search falls back to 0. Anchoring permits a match only at the
    // start of the range, or at its end when searching backwards, where "BC" fits at 7.
    const Case cases[] = {
        {"plain", QStringLiteral("abc"), {}, ZRange(1, 8), 6},
        {"case-insensitive", QStringLiteral("abc"), NSCaseInsensitiveSearch, ZRange(1, 8), 3},
        {"backwards", QStringLiteral("abc"), NSBackwardsSearch, ZRange(0, 9), 6},
        {"backwards within range", QStringLiteral("abc"), NSBackwardsSearch, ZRange(0, 8), 0},
        {"anchored miss", QStringLiteral("bc"), NSAnchoredSearch, ZRange(0, 9), ZNotFound},
        {"anchored backwards", QStringLiteral("BC"), NSAnchoredSearch | NSBackwardsSearch | NSCaseInsensitiveSearch,
         ZRange(0, 9), 7},
        {"empty search", QStringLiteral(""), {}, ZRange(0, 9), ZNotFound},
        {"longer than range", QStringLiteral("abcA"), {}, ZRange(0, 3), ZNotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indexOfString(text, c.search, c.options, c.range), c.expected);
    }
    // The range would end at 10, one past the nine characters, and that raises instead of being
    // cut short.
    EXPECT_THROW(indexOfString(text, QStringLiteral("a"), {}, ZRange(5, 5)), ZException);
}

TEST(ZStringExtensions, LinesAndNewlineConversion)
{
    struct Case {
        const char *name;
        QString text;
        ZLineEnds ends;
        QStringList lines;
    };
    // A line break ends a line and does not open another, so "b\n" adds no empty last line and
    // "\n\n" is two lines, not three. CR LF counts as one break, and Keep leaves it attached to
    // its line.
    const Case cases[] = {
        {"drop", QStringLiteral("a\r\nb\n"), ZLineEnds::Drop, {QStringLiteral("a"), QStringLiteral("b")}},
        {"keep", QStringLiteral("a\r\nb\n"), ZLineEnds::Keep, {QStringLiteral("a\r\n"), QStringLiteral("b\n")}},
        {"two empty lines", QStringLiteral("\n\n"), ZLineEnds::Drop, {QStringLiteral(""), QStringLiteral("")}},
        {"unicode separators", QStringLiteral("a\u2028b\u0085c\rd"), ZLineEnds::Drop,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"empty", QStringLiteral(""), ZLineEnds::Drop, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(c.text, c.ends), c.lines);
    }

    const QString lf = QStringLiteral("a\nb\n");
    EXPECT_EQ(stringByConvertingNewlineTo(lf, ZNewlineTypeCRLF), QStringLiteral("a\r\nb\r\n"));
    // The "none" type removes line breaks altogether, while a type outside the known values gives
    // a null string.
    EXPECT_EQ(stringByConvertingNewlineTo(lf, ZNewlineTypeNone), QStringLiteral("ab"));
    EXPECT_EQ(stringByConvertingNewlineTo(QStringLiteral("a\r\nb"), ZNewlineTypeCR), QStringLiteral("a\rb"));
    EXPECT_TRUE(stringByConvertingNewlineTo(lf, 5).isNull());

    qint64 start = -1, end = -1, contentsEnd = -1;
    // Position 2 lies between CR and LF, which must still count as one break. The line therefore
    // starts at 0, its contents end at 1, and it ends at 3, after the LF.
    getLineStart(QStringLiteral("a\r\nb"), &start, &end, &contentsEnd, ZRange(2, 0));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(contentsEnd, 1);
}

TEST(ZStringExtensions, InsertingPrefixes)
{
    const QString text = QStringLiteral("ab\ncd\n");
    const QString prefix = QStringLiteral("> ");
    EXPECT_EQ(stringByInsertingPrefix(text, prefix, ZRange(0, 6)), QStringLiteral("> ab\n> cd\n"));
    // A line gets the prefix only if its first character lies in the range. Positions 1 to 4
    // include the start of "cd" at 3 but not that of "ab" at 0.
    EXPECT_EQ(stringByInsertingPrefix(text, prefix, ZRange(1, 4)), QStringLiteral("ab\n> cd\n"));
    EXPECT_EQ(stringByInsertingPrefix(text, prefix, ZRange(1, 0)), text);
    EXPECT_EQ(stringByInsertingPrefix(text, QStringLiteral(""), ZRange(0, 6)), text);
    // Empty lines get the prefix as well, and so does a last line without a line break.
    EXPECT_EQ(stringByInsertingPrefix(QStringLiteral("a\n\nb"), prefix, ZRange(0, 4)),
              QStringLiteral("> a\n> \n> b"));
}

TEST(ZStringExtensions, BuildingAndMeasuring)
{
    EXPECT_THROW(initWithString(QStringLiteral("abc"), ZRange(1, 3)), ZException);
    EXPECT_EQ(initWithString(QStringLiteral("abc"), ZRange(1, 2)), QStringLiteral("bc"));
    // fromLatin1 gives this string a buffer of its own, where QStringLiteral would refer to static
    // data. Joining it to an empty string must hand back that same buffer, not a copy.
    const QString one = QString::fromLatin1("one");
    const QString joined = stringByAppendingStrings(QStringLiteral(""), {one});
    EXPECT_TRUE(joined.isSharedWith(one));
    EXPECT_EQ(stringByAppendingStrings(QStringLiteral("a"), {QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("abc"));

    // The last character takes two UTF-16 units, so size() would be 5 while the UTF-8 length is
    // 10.
    EXPECT_EQ(UTF8StringLength(QStringLiteral("a\u00FC\u65E5\U0001F600")), 1u + 2 + 3 + 4);
    try {
        // Half a surrogate pair has no UTF-8 form, so measuring it raises.
        UTF8StringLength(QString(QChar(0xD800)));
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSCharacterConversionException);
        EXPECT_EQ(e.reason(), QStringLiteral("Conversion to UTF8 failed"));
    }

    struct Number {
        const char *text;
        int base;
        qint64 value;
    };
    // Parsing skips leading space, accepts a sign and an optional 0x in base 16, and stops at the
    // first character that is no digit. Too large a value is held at the maximum; no digits or an
    // unusable base gives 0.
    const Number numbers[] = {{"ff", 16, 255}, {"0x54455854", 16, 0x54455854}, {" -12xyz", 10, -12},
                              {"99999999999999999999", 10, std::numeric_limits<qint64>::max()},
                              {"zz", 10, 0}, {"10", 1, 0}};
    for (const Number &n : numbers) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(pwl_longLongValueWithBase(QString::fromLatin1(n.text), n.base), n.value);
    }

    QString language, code;
    getLocalizedLanguageName(&language, &code, NSISO2022JPStringEncoding);
    EXPECT_EQ(language, QStringLiteral("Japanese"));
    EXPECT_EQ(code, QStringLiteral("ISO 2022-JP"));
    // Reuses the filled variables, so the null checks prove that an unknown encoding clears both
    // outputs.
    getLocalizedLanguageName(&language, &code, 123456);
    EXPECT_TRUE(language.isNull());
    EXPECT_TRUE(code.isNull());

    QString target = QStringLiteral(">");
    const QString big(10000, QLatin1Char('x'));
    // Appends 9998 characters to the one already there, which makes 9999.
    appendString(target, big, ZRange(1, 9998));
    EXPECT_EQ(target.size(), 9999);
    EXPECT_TRUE(isUppercaseCharacter(u'\u01C5')); // titlecase Dž
    EXPECT_FALSE(isLowercaseCharacter(u'A'));
}
