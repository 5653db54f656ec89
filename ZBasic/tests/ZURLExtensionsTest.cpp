/*
 * Tests the URL text functions of zb from small conversions up to whole URLs. Tables of input and
 * expected text cover percent escaping and the mapping of host names. The last test then follows
 * typed text or raw bytes into a ZURL and back out as visible text or original bytes. The table
 * rows share no state, so a row can be added or moved freely, and its name appears in the trace
 * when it fails.
 */
#include "ZBasic/text/ZURLExtensions.h"

#include <gtest/gtest.h>

using namespace zb;

TEST(ZURLExtensions, PercentEncodingAndDecoding)
{
    struct Case {
        const char *name;
        // Takes a single argument, so encodeString in the table means its one-argument overload.
        // The overload with a second argument is called on its own after the loop.
        QString (*convert)(const QString &);
        QString input;
        QString expected; // null: the conversion gives null
    };
    // In "a b%41%zz" the blank becomes %20 and %41 stays because two hex digits follow, while the
    // % before "zz" becomes %25. The password form escapes each % regardless, so %41 turns into
    // %2541. In "%C3(" the byte C3 opens a two-byte UTF-8 sequence that "(" cannot continue, hence
    // the null result.
    const Case cases[] = {
        {"valid escape kept, bare % encoded", encodeString, QStringLiteral("a b%41%zz"),
         QStringLiteral("a%20b%41%25zz")},
        {"non-ASCII as UTF-8", encodeString, QStringLiteral("\u00FC<>\""), QStringLiteral("%C3%BC%3C%3E%22")},
        {"URL characters kept", encodeString, QStringLiteral("a/b?c=d&e#f~@"), QStringLiteral("a/b?c=d&e#f~@")},
        {"user: @ : / escaped", encodeUserString, QStringLiteral("jo@x:y/z"), QStringLiteral("jo%40x%3Ay%2Fz")},
        {"password re-encodes escapes", encodePasswordString, QStringLiteral("p%41ss"),
         QStringLiteral("p%2541ss")},
        {"escape needs two units", decodeString, QStringLiteral("%41%4"), QStringLiteral("A%4")},
        {"NUL ends the bytes", decodeString, QStringLiteral("%00x"), QStringLiteral("")},
        {"UTF-8 escapes", decodeString, QStringLiteral("b%C3%BCcher"), QStringLiteral("b\u00FCcher")},
        {"low byte of U+00E9 is no UTF-8", decodeString, QStringLiteral("\u00E9"), QString()},
        {"broken UTF-8 escape", decodeString, QStringLiteral("%C3("), QString()},
        {"part: escapes decoded", decodeURLPart, QStringLiteral("a%40b%2Eexample"),
         QStringLiteral("a@b.example")},
        {"part: not UTF-8 stays raw", decodeURLPart, QStringLiteral("a%FF"), QStringLiteral("a%FF")},
        {"part: escaped NUL stays raw", decodeURLPart, QStringLiteral("a%00b"), QStringLiteral("a%00b")},
        {"part: non-ASCII stays raw", decodeURLPart, QStringLiteral("\u4E00%41"), QStringLiteral("\u4E00%41")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString result = c.convert(c.input);
        // QString compares null equal to empty, so nullness is checked separately. Without this,
        // the failed conversions could not be told from "%00x", which must give an empty text that
        // is not null.
        EXPECT_EQ(result.isNull(), c.expected.isNull());
        EXPECT_EQ(result, c.expected);
    }
    EXPECT_TRUE(encodeString(QString()).isNull());
    EXPECT_TRUE(decodeString(QString()).isNull());
    EXPECT_TRUE(decodeURLPart(QString()).isNull());
    // With nullptr as the second argument even plain letters are escaped: "a" is byte 0x61 and
    // becomes %61.
    EXPECT_EQ(encodeString(QStringLiteral("ab"), nullptr), QStringLiteral("%61%62"));

    // The encoding decides the bytes: in Latin-1 U+00E9 is the single byte E9, where UTF-8 would
    // give %C3%A9.
    EXPECT_EQ(ZB_stringByAddingPercentEscapesUsingEncoding(QStringLiteral("a b%\u00E9"),
                                                           NSISOLatin1StringEncoding),
              QStringLiteral("a%20b%25%E9"));
    // Greek alpha has no Latin-1 byte, and one such character makes the whole result null.
    EXPECT_TRUE(ZB_stringByAddingPercentEscapesUsingEncoding(QStringLiteral("\u03B1"),
                                                             NSISOLatin1StringEncoding)
                    .isNull());
    // Each Latin-1 byte is one character, so %C3%A9 gives two characters here. %zz is no escape
    // and stays as written.
    EXPECT_EQ(ZB_stringByReplacingPercentEscapesUsingEncoding(QStringLiteral("%E9t%C3%A9 %zz"),
                                                              NSISOLatin1StringEncoding),
              QStringLiteral("\u00E9t\u00C3\u00A9 %zz"));
    // The same two bytes read as UTF-8 give one character.
    EXPECT_EQ(ZB_stringByReplacingPercentEscapesUsingEncoding(QStringLiteral("%C3%A9%2F"),
                                                              NSUTF8StringEncoding),
              QStringLiteral("\u00E9/"));
    // E9 opens a three-byte UTF-8 sequence, and the text ends before the other two bytes.
    EXPECT_TRUE(ZB_stringByReplacingPercentEscapesUsingEncoding(QStringLiteral("%E9"),
                                                                NSUTF8StringEncoding)
                    .isNull());
}

TEST(ZURLExtensions, MapsOnlyTheHostNames)
{
    struct Case {
        const char *name;
        QString input;
        ZHostNameForm form;
        QString expected;
    };
    // The paths, headers and quoted parts hold the same kind of non-ASCII text as the hosts, so a
    // mapping that reaches too far shows up. Without a valid scheme the text comes back unchanged.
    // Upper-case "XN--" labels are decoded too, while the scheme keeps its written case.
    const Case cases[] = {
        {"url host with user and port", QStringLiteral("http://u@b\u00FCcher.example:80/b\u00FCcher"),
         ZHostNameForm::ASCII, QStringLiteral("http://u@xn--bcher-kva.example:80/b\u00FCcher")},
        {"no scheme", QStringLiteral("b\u00FCcher.example/x"), ZHostNameForm::ASCII,
         QStringLiteral("b\u00FCcher.example/x")},
        {"bad scheme", QStringLiteral("ht tp://b\u00FCcher.example"), ZHostNameForm::ASCII,
         QStringLiteral("ht tp://b\u00FCcher.example")},
        {"mailto: quoted @ and header @ untouched",
         QStringLiteral("mailto:\"a@b\u00FC\"@b\u00FCcher.example?cc=x@b\u00FCcher.example"),
         ZHostNameForm::ASCII,
         QStringLiteral("mailto:\"a@b\u00FC\"@xn--bcher-kva.example?cc=x@b\u00FCcher.example")},
        {"mailto: two addresses", QStringLiteral("MAILTO:a@xn--bcher-kva.example,b@XN--bcher-kva.example"),
         ZHostNameForm::Unicode, QStringLiteral("MAILTO:a@b\u00FCcher.example,b@b\u00FCcher.example")},
        {"mailto: unclosed quote", QStringLiteral("mailto:\"a@b\u00FC"), ZHostNameForm::ASCII,
         QStringLiteral("mailto:\"a@b\u00FC")},
        {"mailto: host with @ ran to the end", QStringLiteral("mailto:a@b\u00FC@c\u00FC"),
         ZHostNameForm::ASCII, QStringLiteral("mailto:a@b\u00FC@xn--c-eha")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mapHostNames(c.input, c.form), c.expected);
    }
}

TEST(ZURLExtensions, TypedTextAndVisibleForms)
{
    // The outer blanks and tabs are dropped, the host goes to its ASCII form and the inner blank
    // is escaped.
    const ZURL typed = ZB_URLWithUserTypedString(QStringLiteral(" \thttp://b\u00FCcher.example/a b\t "));
    ASSERT_FALSE(typed.isNull());
    EXPECT_EQ(typed.string(), QStringLiteral("http://xn--bcher-kva.example/a%20b"));
    EXPECT_EQ(typed.host(), QStringLiteral("xn--bcher-kva.example"));
    // Only the host returns to Unicode; %20 stays escaped in the visible form.
    EXPECT_EQ(ZB_userVisibleString(typed), QStringLiteral("http://b\u00FCcher.example/a%20b"));
    EXPECT_TRUE(ZB_URLWithUserTypedString(QString()).isNull());
    EXPECT_EQ(ZB_URLWithUserTypedString(QStringLiteral("  ")).string(), QStringLiteral(""));

    struct Case {
        const char *name;
        QByteArray bytes;
        QString visible;
    };
    // An escape is decoded for display only when it stands for non-ASCII text in valid UTF-8. %2F
    // stays, since a bare slash would split the path differently. Raw bytes that are not UTF-8,
    // and control bytes, are shown as escapes.
    const Case cases[] = {
        {"escaped UTF-8 decoded", "http://h/%C3%BC", QStringLiteral("http://h/\u00FC")},
        {"escaped ASCII kept", "http://h/a%2Fb", QStringLiteral("http://h/a%2Fb")},
        {"escaped non-UTF-8 kept escaped", "http://h/%FF", QStringLiteral("http://h/%FF")},
        {"raw Latin-1 escaped", "http://h/caf\xE9", QStringLiteral("http://h/caf%E9")},
        {"control escaped", "http://h/a\x01", QStringLiteral("http://h/a%01")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZURL url = ZB_URLWithData(c.bytes);
        ASSERT_FALSE(url.isNull());
        // The bytes come back exactly as given, even a raw E9 that the visible form shows as %E9.
        EXPECT_EQ(ZB_originalData(url), c.bytes);
        EXPECT_EQ(ZB_userVisibleString(url), c.visible);
    }
    EXPECT_TRUE(ZB_URLWithData(QByteArray()).isNull());

    // Relative to /dir/page, ".." climbs from /dir/ to the root, which gives /x%20y with its
    // escape intact.
    const ZURL base = ZURL::fromString(QStringLiteral("http://h/dir/page"));
    EXPECT_EQ(ZB_originalData(ZB_URLWithData("../x%20y", base)), QByteArray("http://h/x%20y"));
}
