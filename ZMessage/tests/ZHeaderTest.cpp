/*
 * Checks how a single header becomes text for display, where the name, matched without case,
 * decides whether the value is read as a content type, a disposition, an address list or plain
 * text. A value that doesn't fit its kind is shown as text, in some cases with a log line. The
 * description joins the name and the decoded value.
 */
#include "ZMessage/mime/ZHeader.h"

#include "TestSupport/ZLogCapture.h"
#include "ZMessage/mime/ZHeaderNames.h"

#include <QByteArray>

#include <gtest/gtest.h>

TEST(ZHeader, DecodesValuesForDisplay)
{
    // The charset is for raw 8-bit bytes; encoded words name their own. The fold between two
    // encoded words is dropped, so the blank in "café au lait" comes from the "_" in the second. A
    // null logged means that the log must stay empty.
    struct Case {
        const char *name;
        QByteArray header;
        QByteArray value;
        QString charset;
        QString expected;
        const char *logged;
    } cases[] = {
        {"encoded words", "Subject", "=?utf-8?Q?caf=C3=A9?=\r\n =?utf-8?Q?_au_lait?=", {},
         QStringLiteral("café au lait"), nullptr},
        {"folded plain text", "Subject", "one\r\n\ttwo", {}, "one two", nullptr},
        {"forced charset", "Subject", "caf\xE9", "iso-8859-1", QStringLiteral("café"), nullptr},
        {"content type", "content-type", "TEXT/Plain;\r\n charset=\"us-ascii\"", {},
         "TEXT/Plain; charset=us-ascii", nullptr},
        {"content type without a slash", "Content-Type", "text", {}, "text",
         "-[ZHeader decodedValue:usingMimeCharset:]: "},
        {"content type without a slash, 8-bit", "Content-Type", "t\xE9xt", "iso-8859-1",
         QStringLiteral("téxt"), "-[ZHeader decodedValue:usingMimeCharset:]: "},
        {"disposition", "Content-Disposition", "attachment; filename*=utf-8''%C3%A9.txt", {},
         QStringLiteral("attachment; filename=é.txt"), nullptr},
        {"disposition not starting with a token", "Content-Disposition", "; x=y", {}, "; x=y",
         "-[ZHeader decodedValue:usingMimeCharset:]: "},
        {"unsupported encoding", "Subject", "=?utf-8?X?abc?=", {}, "=?utf-8?X?abc?=",
         "-[ZHeader decodedValue:usingMimeCharset:]: "},
        {"From without an address", "From", "just text", {}, "just text", nullptr},
        {"address list", "to", "\"Doe, J\" <j@x>,\r\n =?utf-8?Q?J=C3=B6rg?= <a@x>, b@x", {},
         QStringLiteral("\"Doe, J\" <j@x>, Jörg <a@x>, b@x"), nullptr},
        {"group", "Cc", "Team: a@x, b@x;", {}, "Team: a@x, b@x;", nullptr},
        {"nameless", "", "=?utf-8?Q?x?=", {}, "x", nullptr},
        {"empty value", "X-Empty", "", {}, "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        // The value comes first and the name second; both are byte arrays, so swapping them would
        // still compile.
        const ZHeader header(c.value, c.header);
        EXPECT_EQ(header.decodedValueUsingMimeCharset(c.charset), c.expected);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join('\n').toStdString();
        else
            EXPECT_EQ(log.count(), 0) << log.lines().join('\n').toStdString();
    }
    // A null value must stay null. The empty row can't show this, because Qt compares null and
    // empty strings as equal.
    EXPECT_TRUE(ZHeader(QByteArray(), "Subject").decodedValueUsingMimeCharset({}).isNull());
}

TEST(ZHeader, ShowsAddressNamesOnly)
{
    // An address without a name is shown as the address, "<>" is dropped, and a comment such as
    // (Ann) serves as the name. Names alone lose their quotes, so the comma in "Doe, J" looks like
    // a separator and the result is fit for display only.
    const ZHeader header("\"Doe, J\" <j@x>, b@x, <>, (Ann) a@x", "Reply-To");
    EXPECT_EQ(header.decodedValue(ZAddressDisplay::NamesOnly, {}), "Doe, J, b@x, Ann");
    EXPECT_EQ(header.decodedValue(ZAddressDisplay::Full, {}), "\"Doe, J\" <j@x>, b@x, Ann <a@x>");
    // Nothing to show: the value is read as text.
    EXPECT_EQ(ZHeader("<>", "From").decodedValue(ZAddressDisplay::NamesOnly, {}), "<>");
}

TEST(ZHeader, DescribesItselfWithItsName)
{
    const auto header = ZHeader::headerWithValue("=?utf-8?B?w6k=?=", "Subject");
    EXPECT_EQ(header->name(), "Subject");
    // This compares addresses, not text: the header must use the pooled copy of its name.
    EXPECT_EQ(header->nameCString(), ZPooledHeaderNameCString("Subject"));
    EXPECT_EQ(header->description(), QStringLiteral("Subject: é"));
    EXPECT_EQ(ZHeader("", "X-Empty").description(), "X-Empty: ");
    // Without a name the description is empty even though there is a value.
    EXPECT_EQ(ZHeader("x", "").description(), "");
}
