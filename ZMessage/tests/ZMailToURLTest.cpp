/*
 * Checks how a mailto URL is split into its recipients and a table of header fields, both with
 * their percent escapes decoded. One table covers the accepted URLs, and further tests cover
 * refused URLs and null output pointers.
 */
#include "ZMessage/codecs/ZMailToURL.h"

#include "Platform/core/ZURL.h"

#include <gtest/gtest.h>

namespace {

using zm::ZMailToHeaders;

struct Case {
    const char *name;
    QByteArray url;
    QString mailTo;
    ZMailToHeaders headers;
};

// The question mark opens the fields only if an equals sign follows it; otherwise it stays in the
// recipients, as in "a@b?what". A name ends at the first equals sign, so x%2Dy=1=2 gives x-y with
// the value 1=2. Escapes that are not valid UTF-8 are read as Latin-1: %E9 gives é.
const Case cases[] = {
    {"recipient, subject and body", "mailto:ann@example.com?subject=Hi&body=x%20y",
     "ann@example.com", {{"subject", "Hi"}, {"body", "x y"}}},
    {"HTML escape between fields", "mailto:ann@example.com?subject=Hi&amp;body=x",
     "ann@example.com", {{"subject", "Hi"}, {"body", "x"}}},
    {"piece without = dropped", "mailto:a@b?subject=s&junk&&body=b&", "a@b",
     {{"subject", "s"}, {"body", "b"}}},
    {"? without = stays in the recipients", "mailto:a@b?what", "a@b?what", {}},
    {"= before the ? only", "mailto:a=b?what", "a=b?what", {}},
    {"to field kept apart", "mailto:a@b?to=c@d", "a@b", {{"to", "c@d"}}},
    {"several recipients", "mailto:a@b,c@d?cc=e@f", "a@b,c@d", {{"cc", "e@f"}}},
    {"scheme in capitals", "MAILTO:a@b", "a@b", {}},
    {"nothing after the scheme", "mailto:", "", {}},
    {"fields only", "mailto:?subject=x", "", {{"subject", "x"}}},
    {"escaped recipient", "mailto:a%40b", "a@b", {}},
    {"UTF-8 escapes", "mailto:a?subject=%E6%97%A5%E6%9C%AC", "a", {{"subject", "日本"}}},
    {"Latin-1 escapes", "mailto:a?subject=caf%E9", "a", {{"subject", "café"}}},
    {"escaped name, = in the value", "mailto:a?x%2Dy=1=2", "a", {{"x-y", "1=2"}}},
    {"empty name and value", "mailto:a?=&b=", "a", {{"", ""}, {"b", ""}}},
    {"broken escape kept", "mailto:a?subject=100%", "a", {{"subject", "100%"}}},
    {"plus is no blank", "mailto:a?body=1+1", "a", {{"body", "1+1"}}},
};

TEST(ZMailToURLTest, SplitsRecipientsAndFields)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZURL url = ZURL::fromBytes(c.url, NSUTF8StringEncoding);
        ASSERT_TRUE(zm::isMailToURL(url));
        QString mailTo;
        // The stale entry must be gone afterwards, which shows that the table is replaced and not
        // added to.
        ZMailToHeaders headers{{"stale", "value"}};
        ASSERT_TRUE(zm::getMailTo(url, &mailTo, &headers));
        EXPECT_EQ(mailTo, c.mailTo);
        // Checked separately because QString compares null and empty as equal. With nothing after
        // the scheme the recipients are empty, but not null.
        EXPECT_FALSE(mailTo.isNull());
        EXPECT_EQ(headers, c.headers);
    }
}

TEST(ZMailToURLTest, RefusesOtherURLs)
{
    for (const char *text : {"http://example.com/?to=a", "mailto", "news:a@b", ""}) {
        SCOPED_TRACE(text);
        const ZURL url = ZURL::fromString(QString::fromLatin1(text));
        EXPECT_FALSE(zm::isMailToURL(url));
        // A refused URL must leave the output as the caller set it.
        QString mailTo = "untouched";
        EXPECT_FALSE(zm::getMailTo(url, &mailTo, nullptr));
        EXPECT_EQ(mailTo, "untouched");
    }
    EXPECT_FALSE(zm::getMailTo(ZURL(), nullptr, nullptr));
}

TEST(ZMailToURLTest, AcceptsNullOutputs)
{
    EXPECT_TRUE(zm::getMailTo(ZURL::fromString("mailto:a@b?subject=x"), nullptr, nullptr));
}

} // namespace
