// The Type column's icons: which types show none, which show the program's
// images, and what the desktop's icon lookup is handed for the others.
#include "Ostrel/mainwindow/rows/ZContentTypeIcons.h"
#include "ZMessage/mime/ZContentType.h"

#include <gtest/gtest.h>

namespace {

// The caller has to hold the returned pointer for as long as it uses the raw one taken from it.
std::shared_ptr<ZContentType> typeOf(const char *field)
{
    return ZContentType::contentTypeWithData(QByteArray(field));
}

TEST(ZContentTypeIconsTest, TypesShowNoneTheirOwnImageOrTheDesktopsIcon)
{
    // This is a null string, not merely an empty one, because the check on smallImage below asks
    // isNull().
    const QString none;
    const std::optional<ZSmallIconQuery> noQuery;
    // A query holds the creator code, the type code, the file name extension and the MIME type, in
    // that order. The codes are read as hexadecimal, so x-mac-type=54455854 becomes 0x54455854. An
    // extension from the name keeps its case ("PDF") and leaves the MIME type empty; a name
    // without a dot falls back to the MIME type. text/html normally stands for the extension
    // "html", but with a type code present it is handed over as a MIME type instead.
    const struct {
        const char *field;
        QString image;
        std::optional<ZSmallIconQuery> query;
    } cases[] = {
        {"text/plain; charset=utf-8", none, noQuery},
        {"TEXT/PLAIN", none, noQuery},
        {"text/", none, noQuery},
        {"/x", none, noQuery},
        {"multipart/mixed; boundary=b", ZImageMultipart, noQuery},
        {"Message/RFC822", ZImageMessageSmall, noQuery},
        {"text/html", none, ZSmallIconQuery{0, 0, QStringLiteral("html"), QString()}},
        {"text/enriched", none, ZSmallIconQuery{0, 0, QStringLiteral("html"), QString()}},
        {"text/RichText", none, ZSmallIconQuery{0, 0, QStringLiteral("html"), QString()}},
        {"text/rtf", none, ZSmallIconQuery{0, 0, QStringLiteral("rtf"), QString()}},
        {"text/calendar", none, ZSmallIconQuery{0, 0, QString(), QStringLiteral("text/calendar")}},
        {"application/pdf; name=\"Report 2024.PDF\"", none,
         ZSmallIconQuery{0, 0, QStringLiteral("PDF"), QString()}},
        {"application/pdf", none,
         ZSmallIconQuery{0, 0, QString(), QStringLiteral("application/pdf")}},
        {"application/octet-stream; x-mac-creator=4D535744; x-mac-type=5738424E; name=a.doc", none,
         ZSmallIconQuery{0x4D535744, 0x5738424E, QStringLiteral("doc"), QString()}},
        {"application/octet-stream; x-mac-type=54455854", none,
         ZSmallIconQuery{0, 0x54455854, QString(), QStringLiteral("application/octet-stream")}},
        {"text/html; x-mac-type=54455854", none,
         ZSmallIconQuery{0, 0x54455854, QString(), QStringLiteral("text/html")}},
        {"image/png; name=noextension", none,
         ZSmallIconQuery{0, 0, QString(), QStringLiteral("image/png")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const auto type = typeOf(c.field);
        EXPECT_EQ(ostrel::smallImageName(type.get()), c.image);
        EXPECT_EQ(ostrel::smallIconQuery(type.get()), c.query);
        // An image is missing exactly when a type has neither an image name nor a query, so a type
        // with a query must always yield some icon.
        EXPECT_EQ(ostrel::smallImage(type.get()).isNull(), c.image.isNull() && !c.query);
    }
    // A part without a content type is allowed: null gives no image and no query.
    EXPECT_TRUE(ostrel::smallImage(nullptr).isNull());
    EXPECT_FALSE(ostrel::smallIconQuery(nullptr));
}

} // namespace
