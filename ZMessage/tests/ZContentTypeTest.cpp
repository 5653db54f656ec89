/*
 * Checks the values of the Content-Type and Content-Disposition headers: parsing them, comparing
 * them, changing their parameters and writing them out. Several tests go full circle, parsing what
 * data() has written and expecting the same parameters again. Values without a usable type raise
 * ZParseException, while smaller defects are tolerated and at most logged.
 */
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentType.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// Returns the name of the ZException that f throws, or a null string if f returns normally, so a
// call that wrongly succeeds fails the comparison. Exceptions of other types pass through.
QString parseFailure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ZException &e) {
        return e.name();
    }
    return QString();
}

} // namespace

TEST(ZContentType, ParsesFieldValues)
{
    struct Case {
        const char *name;
        // The rows that fall back keep what can be read: the quotes stay part of the media type,
        // and "image/" gives an empty subtype, with the parameters still parsed in both.
        QByteArray data;
        QString mediaType;
        QString subType;
        ZMimeParameters parameters;
    } cases[] = {
        {"plain", "text/plain; charset=us-ascii", "text", "plain", {{"charset", "us-ascii"}}},
        {"case kept", "TEXT/Plain", "TEXT", "Plain", {}},
        {"quoted charset", "text/html; charset=\"iso-8859-1\"", "text", "html",
         {{"charset", "iso-8859-1"}}},
        {"blanks around the slash", "multipart / mixed ;\r\n boundary=\"=_x\"", "multipart",
         "mixed", {{"boundary", "=_x"}}},
        {"trailing semicolon", "text/plain;", "text", "plain", {}},
        {"quoted media type falls back", "\"text\"/plain; a=1", "\"text\"", "plain", {{"a", "1"}}},
        {"empty subtype falls back", "image/; name=x", "image", "", {{"name", "x"}}},
        {"8-bit byte ends the subtype", "text/pl\xE4in", "text", "pl", {}},
    };
    // One capture covers the whole table, so the check after the loop also proves that the other
    // rows log nothing.
    ZLogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto type = ZContentType::contentTypeWithData(c.data);
        EXPECT_EQ(type->mediaType(), c.mediaType);
        EXPECT_EQ(type->subType(), c.subType);
        EXPECT_EQ(type->parameters(), c.parameters);
    }
    // The subtype ends before the byte 0xE4, and the rest is no valid parameter list. The log
    // shows that byte as ä.
    EXPECT_EQ(log.lines(), QStringList{"Illegal MIME header parameter-list '\u00E4in'"});
    // A value without a slash is an error, and so is an empty one, although an empty subtype after
    // the slash is accepted above.
    EXPECT_EQ(parseFailure([] { ZContentType::contentTypeWithData("text"); }), ZParseException);
    EXPECT_EQ(parseFailure([] { ZContentType::contentTypeWithData(""); }), ZParseException);
}

TEST(ZContentType, ComparesWithoutCaseAndWithWildcardSubtypes)
{
    const auto upper = ZContentType::contentTypeWithData("TEXT/Plain");
    const ZContentType lower(ZMediaTypeText, ZSubTypePlain);
    EXPECT_TRUE(upper->isEqual(lower));
    // Types that are equal apart from case must have the same hash, or a hash table would not find
    // them.
    EXPECT_EQ(upper->hash(), lower.hash());
    EXPECT_EQ(upper->mimeType(), "TEXT/Plain");
    EXPECT_TRUE(upper->isMediaType("text"));
    EXPECT_TRUE(upper->isSubType("PLAIN"));
    EXPECT_FALSE(upper->isMediaType(QString()));

    // The wildcard works from either side, but only as a subtype: "*" as the media type does not
    // match text.
    const ZContentType anyImage(ZMediaTypeImage, "*"), png(ZMediaTypeImage, "png");
    EXPECT_TRUE(anyImage.isEqual(png));
    EXPECT_TRUE(png.isEqual(anyImage));
    EXPECT_FALSE(ZContentType("*", "*").isEqual(lower));
    EXPECT_FALSE(png.isEqual(lower));
    // A disposition is never equal to a content type, even though both are header values with
    // parameters.
    EXPECT_FALSE(ZContentDisposition().isEqual(lower));

    EXPECT_TRUE(lower.isMimeType(" Text / PLAIN "));
    EXPECT_TRUE(png.isEqualToMimeType("image/*"));
    EXPECT_FALSE(lower.isMimeType("textplain"));
    // Malformed and missing names simply do not match here, whereas building a type from "pdf"
    // raises an exception.
    EXPECT_FALSE(lower.isMimeType(QString()));
    EXPECT_FALSE(lower.isMimeType(""));

    const auto made = ZContentType::contentTypeWithMimeType(" application / pdf ", {{"name", "a"}});
    EXPECT_EQ(made->mimeType(), "application/pdf");
    EXPECT_EQ(made->parameterForName(ZStrName), "a");
    // A null name gives a type without a name and is not treated as a parse failure.
    EXPECT_TRUE(ZContentType::contentTypeWithMimeType(QString())->mimeType().isNull());
    EXPECT_EQ(parseFailure([] { ZContentType::contentTypeWithMimeType("pdf"); }), ZParseException);
}

TEST(ZContentType, WritesTheFieldValue)
{
    const auto plain = ZContentType::contentType();
    EXPECT_EQ(plain->mimeType(), ZMimeTypeTextPlain);
    EXPECT_EQ(plain->data(), "text/plain; charset=us-ascii");
    // The value comes first and the parameter name second.
    plain->setParameter("utf-8", ZStrCharset);
    EXPECT_EQ(plain->data(), "text/plain; charset=utf-8");
    EXPECT_EQ(plain->string(), "text/plain; charset=utf-8");
    EXPECT_EQ(plain->description(), plain->string());

    // Only a newly made type starts with the charset us-ascii; a parsed one gets no charset added,
    // and its stray semicolon is dropped.
    const auto read = ZContentType::contentTypeWithData("text/plain;");
    EXPECT_EQ(read->data(), "text/plain");
    EXPECT_EQ(read->string(), "text/plain");

    ZContentType incomplete;
    EXPECT_TRUE(incomplete.mimeType().isNull());
    EXPECT_TRUE(incomplete.data().isNull());
    // Both halves are needed: with the media type alone there is still nothing to write.
    incomplete.setMediaType(ZMediaTypeText);
    EXPECT_TRUE(incomplete.data().isNull());

    // "Content-Type: " (14 bytes) and the type take the first line (too long
    // to fold here); every folded line stays within 76 bytes.
    const auto attachment = ZContentType::contentTypeWithMediaType(
        ZMediaTypeApplication, "vnd.openxmlformats-officedocument.wordprocessingml.document",
        {{ZStrName, QString(50, u'r') + QStringLiteral(".docx")}});
    const QByteArray data = attachment->data();
    EXPECT_TRUE(data.contains(";\r\n name=")) << data.toStdString();
    // The first line is skipped, since the header name and the type alone take 14 + 12 + 59 = 85
    // bytes. Splitting at LF leaves a CR at the end of a line, which is not counted.
    for (const QByteArray &line : ("Content-Type: " + data).split('\n').mid(1))
        EXPECT_LE(line.size() - (line.endsWith('\r') ? 1 : 0), 76) << line.toStdString();
    EXPECT_EQ(ZContentType::contentTypeWithData(zm::unfoldedData(data))->parameters(),
              attachment->parameters());
}

TEST(ZContentDisposition, ParsesAndWrites)
{
    const auto read =
        ZContentDisposition::contentDispositionWithData("attachment; filename=report.pdf");
    EXPECT_EQ(read->disposition(), ZDispositionTypeAttachment);
    EXPECT_EQ(read->parameterForName(ZStrFilename), "report.pdf");
    EXPECT_EQ(read->string(), "attachment; filename=report.pdf");
    EXPECT_EQ(parseFailure([] { ZContentDisposition::contentDispositionWithData("; x=y"); }),
              ZParseException);
    EXPECT_EQ(parseFailure([] { ZContentDisposition::contentDispositionWithData(""); }),
              ZParseException);

    const auto fresh = ZContentDisposition::contentDisposition();
    EXPECT_EQ(fresh->disposition(), "attachment");
    // A new disposition has no parameter list at all, yet parameters() still answers with an empty
    // map.
    EXPECT_EQ(fresh->list(), nullptr);
    EXPECT_EQ(fresh->data(), "attachment");
    // Ten bytes are just the letters of "attachment", so no semicolon or other byte follows them.
    EXPECT_EQ(fresh->data().size(), 10);
    EXPECT_TRUE(fresh->parameters().isEmpty());

    const auto inlined = ZContentDisposition::contentDispositionWithDisposition("INLINE");
    inlined->setParameters({{ZStrFilename, QStringLiteral("ünïcode.txt")}, {ZStrSize, "12"}});
    EXPECT_EQ(inlined->parameterForName(ZStrFilename), QStringLiteral("ünïcode.txt"));
    // The written value has to survive unfolding and parsing with its non-ASCII file name intact
    // and the case of the type kept.
    const auto reread =
        ZContentDisposition::contentDispositionWithData(zm::unfoldedData(inlined->data()));
    EXPECT_EQ(reread->disposition(), "INLINE");
    EXPECT_EQ(reread->parameters(), inlined->parameters());
    inlined->removeParameterForName(ZStrSize);
    EXPECT_EQ(inlined->parameterForName(ZStrSize), QString());
    EXPECT_TRUE(ZContentDisposition(QString()).data().isNull());
}

TEST(ZContentType, MacFileTypesAndParameters)
{
    EXPECT_TRUE(
        ZContentType(QStringLiteral("Application"), QStringLiteral("AppleFile")).isApplefile());
    EXPECT_TRUE(
        ZContentType(QStringLiteral("multipart"), QStringLiteral("appledouble")).isAppleDouble());
    EXPECT_TRUE(
        ZContentType(QStringLiteral("application"), QStringLiteral("mac-binhex40")).isBinhex());
    EXPECT_FALSE(ZContentType::contentType()->isBinhex());

    const auto type = ZContentType::contentTypeWithMimeType(QStringLiteral("application/pdf"));
    type->setXMacType(0x54455854u);
    // Zero is a real value and is written as x-mac-creator=0; only std::nullopt stands for no
    // value.
    type->setXMacCreator(0u);
    type->setXMacHideExtension(true);
    // The codes are written in hexadecimal without leading zeros. With the 14 bytes of
    // "Content-Type: " the first line is 68 bytes long, and the next parameter would add 25 and
    // pass 76, so the line is folded before it.
    EXPECT_EQ(type->data(), "application/pdf; x-mac-type=54455854; x-mac-creator=0;\r\n"
                            " x-mac-hide-extension=yes");
    const auto read = ZContentType::contentTypeWithData(type->data());
    EXPECT_EQ(read->xMacType(), 0x54455854u);
    EXPECT_EQ(read->xMacCreator(), 0u);
    EXPECT_TRUE(read->xMacHideExtension());
    read->setXMacType(std::nullopt);
    // Setting false removes the parameter instead of writing a "no", so only the creator is left
    // at the end.
    read->setXMacHideExtension(false);
    EXPECT_FALSE(read->xMacType().has_value());
    EXPECT_FALSE(read->xMacHideExtension());
    EXPECT_EQ(read->data(), "application/pdf; x-mac-creator=0");
}
