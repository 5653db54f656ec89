/*
 * Checks that a ZURL keeps the exact text it was made from, hands out its parts with escapes
 * intact, and tells a null URL (refused text) from a valid empty one. Text enters through
 * fromString(), fromBytes() or fileURLWithPath(). Its parts are then read directly, or a reference
 * is resolved against its base on request, which leaves the reference itself unchanged.
 */
#include "Platform/core/ZURL.h"

#include <gtest/gtest.h>

TEST(ZURL, KeepsTheExactTextAndHandsOutRawParts)
{
    const ZURL url = ZURL::fromString(
        QStringLiteral("imap://Jo%40e:pa%3Ass@[::1]:993/INBOX%2FSub;UID=3?q=%41#Frag"));
    ASSERT_FALSE(url.isNull());
    EXPECT_EQ(url.string(), QStringLiteral("imap://Jo%40e:pa%3Ass@[::1]:993/INBOX%2FSub;UID=3?q=%41#Frag"));
    EXPECT_EQ(url.scheme(), QStringLiteral("imap"));
    EXPECT_EQ(url.user(), QStringLiteral("Jo%40e"));
    EXPECT_EQ(url.password(), QStringLiteral("pa%3Ass"));
    // The brackets belong to the URL's syntax and not to the host, so the colons inside them must
    // not be taken for the one before the port.
    EXPECT_EQ(url.host(), QStringLiteral("::1"));
    EXPECT_EQ(url.port(), 993);
    EXPECT_EQ(url.path(), QStringLiteral("/INBOX%2FSub;UID=3"));
    EXPECT_EQ(url.query(), QStringLiteral("q=%41"));
    EXPECT_EQ(url.fragment(), QStringLiteral("Frag"));

    const ZURL mail = ZURL::fromString(QStringLiteral("mailto:a@b.example?subject=Hi"));
    EXPECT_EQ(mail.resourceSpecifier(), QStringLiteral("a@b.example?subject=Hi"));
    // Without "//" there is no host, which reads as null, and no port, which reads as -1. The path
    // is then all the text between the scheme and the '?'.
    EXPECT_TRUE(mail.host().isNull());
    EXPECT_EQ(mail.port(), -1);
    EXPECT_EQ(mail.path(), QStringLiteral("a@b.example"));
}

TEST(ZURL, RefusesTextThatIsNoURL)
{
    // Each text breaks a rule: a character that must be escaped, a '%' without two hex digits
    // after it, or a second '#'.
    const char *refused[] = {"a b", "http://h/\xC3\xBC", "http://h/%zz", "http://h/%4", "a#b#c",
                             "x\"y", "x<y", "x{y}", "x|y", "x\\y", "x^y", "x`y"};
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ZURL::fromString(QString::fromUtf8(text)).isNull());
    }
    EXPECT_FALSE(ZURL::fromString(QStringLiteral("")).isNull());
    EXPECT_TRUE(ZURL::fromString(QString()).isNull());
}

TEST(ZURL, ResolvesAgainstItsBaseWithoutTouchingEscapes)
{
    // A relative path replaces what follows the last slash of the base path: "../../../g" merges
    // to /b/c/../../../g, and the step above the root is dropped, giving /g. "http:g" brings its
    // own scheme, so the base plays no part.
    const ZURL base = ZURL::fromString(QStringLiteral("http://a/b/c/d;p?q"));
    struct Case {
        const char *reference;
        const char *absolute;
    };
    // The examples of RFC 3986 section 5.4, and one escape that must survive.
    const Case cases[] = {
        {"g", "http://a/b/c/g"},       {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},     {"/g", "http://a/g"},
        {"//g", "http://g"},           {"?y", "http://a/b/c/d;p?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"", "http://a/b/c/d;p?q"},
        {"../..", "http://a/"},        {"../../../g", "http://a/g"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"http:g", "http:g"},
        {"%7e/x%2F", "http://a/b/c/%7e/x%2F"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        const ZURL url = ZURL::fromString(QString::fromLatin1(c.reference), base);
        EXPECT_EQ(url.absoluteString(), QString::fromLatin1(c.absolute));
        EXPECT_EQ(url.relativeString(), QString::fromLatin1(c.reference));
    }
}

TEST(ZURL, AURLThatResolvesToNothingIsTheEmptyURLNotTheNullOne)
{
    // Found by fuzzing: the resolved text was a null text, so the absolute
    // URL of a valid URL read as no URL at all.
    struct Case {
        const char *base;
        const char *reference;
    } cases[] = {
        {"", ""},
        {"file#2Fb", "./."},
        {"a", ".."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        const ZURL url = ZURL::fromString(QString::fromLatin1(c.reference),
                                          ZURL::fromString(QString::fromLatin1(c.base)));
        ASSERT_FALSE(url.isNull());
        const ZURL absolute = url.absoluteURL();
        // In Qt a null QString equals an empty one, so comparing texts cannot tell them apart; the
        // isNull() checks do that.
        EXPECT_FALSE(absolute.isNull());
        EXPECT_EQ(absolute.string(), QStringLiteral(""));
        EXPECT_FALSE(url.absoluteString().isNull());
        EXPECT_FALSE(url.path().isNull());
    }
}

TEST(ZURL, ResolvingALongRunOfDotSegmentsStaysLinear)
{
    // A link made of millions of "./" took quadratic time to resolve (runs
    // into the time-out); its dot segments all go.
    QString reference;
    for (int i = 0; i < 2000000; ++i)
        reference += QLatin1String("./");
    // The "./" segments add nothing to the base's /b/, and ".." takes back the g, which leaves
    // /b/h.
    reference += QLatin1String("g/../h");
    const ZURL url = ZURL::fromString(reference, ZURL::fromString(QStringLiteral("http://a/b/c")));
    EXPECT_EQ(url.absoluteString(), QStringLiteral("http://a/b/h"));
}

TEST(ZURL, BytesComeBackAsGivenAndFileURLsDecode)
{
    // The byte E9 with nothing after it is an unfinished UTF-8 sequence, but a whole letter in
    // Latin-1.
    const QByteArray latin1("http://h/caf\xE9");
    EXPECT_TRUE(ZURL::fromBytes(latin1, NSUTF8StringEncoding).isNull());
    const ZURL url = ZURL::fromBytes(latin1, NSISOLatin1StringEncoding);
    ASSERT_FALSE(url.isNull());
    EXPECT_EQ(url.bytes(), latin1);
    EXPECT_EQ(url.path(), QStringLiteral("/caf\u00E9"));

    // The argument is a plain path, so its own '%' has to become %25, or toLocalFile() could not
    // restore it.
    const ZURL file = ZURL::fileURLWithPath(QStringLiteral("/tmp/a b/%c\u00FC"));
    EXPECT_EQ(file.string(), QStringLiteral("file:///tmp/a%20b/%25c%C3%BC"));
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.toLocalFile(), QStringLiteral("/tmp/a b/%c\u00FC"));
    EXPECT_EQ(ZURL::fromString(QStringLiteral("x")), ZURL::fromString(QStringLiteral("x")));
    // The base counts in a comparison: equal texts with different bases are different URLs.
    EXPECT_NE(ZURL::fromString(QStringLiteral("x")),
              ZURL::fromString(QStringLiteral("x"), ZURL::fromString(QStringLiteral("http://h/"))));
}
