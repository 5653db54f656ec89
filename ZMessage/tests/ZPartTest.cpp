/*
 * Checks how a message part is read from bytes, answers questions about its MIME headers, takes
 * new content and is written out again. A part that was only read gives its body back byte for
 * byte. Once content is set, updateHeaders() chooses the Content-Type and transfer encoding from
 * it, and writing then encodes the content accordingly. Null arguments to the header setters
 * remove a header, and failures reach the caller as a ZMessagingException or, for text that cannot
 * be decoded, as a logged fallback. The part() helper is the short way from raw bytes to a part.
 */
#include "ZMessage/mime/ZPart.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZTransferEncodings.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentHandler.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFileContent.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/service/ZMessagingExceptions.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<ZPart> part(const QByteArray &bytes)
{
    return ZPart::partWithMessageData(bytes);
}

} // namespace

TEST(ZPart, SplitsHeadersFromTheBody)
{
    // headerSize counts the headers as they would be written with CR LF and without the empty line
    // that ends them. "A: 1" and "B: 2" give 6 + 6 = 12, even where the input has bare line feeds
    // or lacks the last line end. The folded case gives 6 for "A: 1" and 4 for " 2".
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray body;
        qint64 headerSize;
    } cases[] = {
        {"CR LF", "A: 1\r\nB: 2\r\n\r\nbody\r\n", "body\r\n", 12},
        {"LF only", "A: 1\nB: 2\n\nbody\n", "body\n", 12},
        {"no empty line: all headers", "A: 1\r\nB: 2", "", 12},
        {"starts with an empty line: no headers", "\r\nA: 1\r\n", "A: 1\r\n", 0},
        {"folded header counts its continuation", "A: 1\r\n 2\r\n\r\nx", "x", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = part(c.input);
        EXPECT_EQ(p->content(), c.body);
        // A comparison with "" would pass for null too. A part that was read has an empty body
        // that is not null, even when the input ends inside the headers.
        EXPECT_FALSE(p->content().isNull());
        EXPECT_EQ(p->headerSize(), c.headerSize);
        EXPECT_EQ(p->size(), c.body.size());
    }
    // A part made from null data was never read from anything, and so has neither headers nor a
    // body.
    const auto empty = std::make_shared<ZPart>(QByteArray());
    EXPECT_EQ(empty->headers(), nullptr);
    EXPECT_TRUE(empty->content().isNull());
    EXPECT_EQ(empty->headerSize(), 0);
}

// A part keeps the bytes it was read from once: its body is their tail.
// Later changes on either side never reach the other.
TEST(ZPart, BodySharesTheBytesItWasReadFrom)
{
    QByteArray bytes = "A: 1\r\n\r\nbody\r\n";
    const auto p = part(bytes);
    QByteArray body = p->content();
    // The header line and the empty line take 4 + 2 + 2 = 8 bytes, so equal addresses prove that
    // the body was not copied. constData() matters here, since data() on a non-const array could
    // detach it first.
    EXPECT_EQ(body.constData(), bytes.constData() + 8);
    // The body is the tail of the larger array, so it ends at the same terminating zero and can be
    // passed on as a C string.
    EXPECT_EQ(body.constData()[body.size()], '\0');
    // Writing through a non-const index makes the array detach first, so neither this change nor
    // the one to body[0] reaches the shared bytes. Index 9 is the o of "body", hence "bXdy" in the
    // last check.
    bytes[9] = 'X';
    bytes.append("more");
    body[0] = 'B';
    body.append("tail");
    EXPECT_EQ(p->content(), "body\r\n");
    EXPECT_EQ(body, "Body\r\ntail");
    EXPECT_EQ(bytes, "A: 1\r\n\r\nbXdy\r\nmore");
}

TEST(ZPart, ReadsTheTransferEncoding)
{
    // The expected value is the first token of the header, in the case it was written. Blanks
    // around it, a comment and parameters are cut off, and an unknown token is passed through. A
    // quoted string is not a token and gives a null answer.
    struct Case {
        QByteArray value;
        QString expected;
    } cases[] = {
        {"Base64", "Base64"},         {"  quoted-printable  ", "quoted-printable"},
        {"x-uuencode", "x-uuencode"}, {"base64 (sent by a robot)", "base64"},
        {"7bit; charset=x", "7bit"},  {"x-token", "x-token"},
        {"\"base64\"", QString()},    {"", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(part("Content-Transfer-Encoding: " + c.value + "\r\n\r\nx")->encoding(),
                  c.expected);
    }
    // isNull() is needed to see that a missing header gives null, since EXPECT_EQ with QString()
    // would accept an empty string too.
    EXPECT_TRUE(part("A: b\r\n\r\n")->encoding().isNull());
}

TEST(ZPart, AnswersTheMimeHeaderQuestions)
{
    const auto p = part("Content-Type: image/png; name=\"b.png\"\r\n"
                        "Content-Disposition: INLINE; filename=\"a.png\"\r\n"
                        "Content-ID: <id@x> \r\n"
                        "Content-MD5: Q2hlY2s=\r\n"
                        "Content-Language: en-GB, (comment) de \"quoted\"\r\n"
                        "Content-Description: =?utf-8?Q?caf=C3=A9?=\r\n\r\nbody");
    EXPECT_EQ(p->contentType()->mimeType(), "image/png");
    // Both headers carry a name here, and the filename of Content-Disposition wins over the name
    // of Content-Type.
    EXPECT_EQ(p->fileName(), "a.png");
    EXPECT_EQ(p->disposition(), "INLINE");
    // The ID comes back as it stands in the header, with its trailing blank, so callers that
    // compare IDs must allow for that.
    EXPECT_EQ(p->contentID(), "<id@x> ");
    EXPECT_EQ(p->contentMD5(), "Q2hlY2s=");
    // Only plain tokens count as languages; the comment and the quoted string are skipped.
    EXPECT_EQ(p->contentLanguage(), (QStringList{"en-GB", "de"}));
    EXPECT_EQ(p->contentDescription(), QStringLiteral("café"));

    const auto bare = part("Content-Type: text\r\nContent-Disposition: ;x\r\n"
                           "Content-Language: \"q\"\r\n\r\n");
    // "text" has no subtype and ";x" has no disposition before the semicolon. Headers that cannot
    // be parsed answer null, just like missing ones.
    EXPECT_EQ(bare->contentType(), nullptr);
    EXPECT_EQ(bare->contentDisposition(), nullptr);
    EXPECT_TRUE(bare->fileName().isNull());
    // The header exists but holds no usable token, so the optional contains an empty list. The
    // next line shows the other case: without the header the optional has no value.
    EXPECT_EQ(bare->contentLanguage(), QStringList());
    EXPECT_FALSE(part("A: b\r\n\r\n")->contentLanguage().has_value());

    // Without a Content-Disposition the name parameter of the type serves as the file name.
    const auto typeNameOnly = part("Content-Type: text/plain; name=t.txt\r\n\r\n");
    EXPECT_EQ(typeNameOnly->fileName(), "t.txt");
}

TEST(ZPart, DecodesNamesInTheCorrectedCharsetOfItsMessage)
{
    const QByteArray latin1Name = "caf\xE9.txt";
    const auto message = std::make_shared<ZMessage>(
        nullptr, "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
                 "Content-Disposition: attachment; filename=\"" +
                     latin1Name + "\"\r\n\r\nx\r\n--B--\r\n");
    // The charset is set on the message alone and before its content is split. The body part has
    // to reach it through its parents to read the byte E9 as é.
    message->setCorrectedCharset(QStringLiteral("iso-8859-1"));
    const auto multipart = zObject<ZMultipart>(message->contentObject());
    ASSERT_NE(multipart, nullptr);
    EXPECT_EQ(multipart->bodyPartAtIndex(0)->fileName(), QStringLiteral("café.txt"));
}

// Raw 8-bit header bytes: UTF-8 when they are valid UTF-8, else the default
// decoding charset (Mac Roman here) as before; a charset the user picked wins.
TEST(ZPart, UnlabelledHeaderBytesReadAsUTF8WhenValid)
{
    // An empty charset means that none is picked. In the Latin-1 case E9 is followed by "s", which
    // is not valid UTF-8, so Mac Roman applies and gives È. With iso-8859-1 picked, the bytes C3
    // A9 become the two characters Ã© although they would be valid UTF-8.
    struct Case {
        const char *name;
        QByteArray headers;
        QString charset;
        QString subject;
        QString fileName;
    } cases[] = {
        {"UTF-8", "Subject: R\xC3\xA9sum\xC3\xA9\r\n"
                  "Content-Disposition: attachment; filename=\"R\xC3\xA9sum\xC3\xA9.pdf\"\r\n",
         {}, QStringLiteral("Résumé"), QStringLiteral("Résumé.pdf")},
        {"UTF-8 name of the type", "Subject: x\r\nContent-Type: application/pdf; name=\"\xE6\x97\xA5.pdf\"\r\n",
         {}, "x", QStringLiteral("日.pdf")},
        {"UTF-8 name, unquoted", "Subject: x\r\nContent-Type: application/pdf; name=R\xC3\xA9sum\xC3\xA9.pdf\r\n",
         {}, "x", QStringLiteral("Résumé.pdf")},
        {"Latin-1", "Subject: R\xE9sum\xE9\r\n"
                    "Content-Disposition: attachment; filename=\"caf\xE9.txt\"\r\n",
         {}, QStringLiteral("R\u00C8sum\u00C8"), QStringLiteral("caf\u00C8.txt")},
        {"a corrected charset wins", "Subject: R\xC3\xA9sum\xC3\xA9\r\n"
                                     "Content-Disposition: attachment; filename=\"caf\xE9.txt\"\r\n",
         "iso-8859-1", QStringLiteral("RÃ©sumÃ©"), QStringLiteral("café.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        // The line end added here closes the header block: each headers value already ends its
        // last line, so this makes the empty line.
        const auto message = std::make_shared<ZMessage>(nullptr, c.headers + "\r\nbody");
        if (!c.charset.isEmpty())
            message->setCorrectedCharset(c.charset);
        EXPECT_EQ(message->subject(), c.subject);
        EXPECT_EQ(message->fileName(), c.fileName);
        // Falling back to another charset for raw bytes is normal reading and must not fill the
        // log.
        EXPECT_EQ(log.count(), 0);
    }
}

TEST(ZPart, SetsAndRemovesTheFileName)
{
    const auto p = part("Content-Type: application/pdf\r\n\r\nx");
    // One call writes two headers: the filename of Content-Disposition and the name of
    // Content-Type. The second is stored as an encoded word, which is what the search for "=?"
    // confirms.
    p->setFileName(QStringLiteral("Résumé.pdf"));
    EXPECT_EQ(p->fileName(), QStringLiteral("Résumé.pdf"));
    EXPECT_EQ(p->contentType()->parameterForName(ZStrName), QStringLiteral("Résumé.pdf"));
    EXPECT_TRUE(p->headerForName(ZStrContentType).contains("=?"));
    p->setFileName(QString());
    EXPECT_TRUE(p->fileName().isNull());
    EXPECT_EQ(p->headerForName(ZStrContentType), "application/pdf");
    // The part had no disposition at first. Setting the name created one as an attachment, and
    // removing the name takes out only the parameter.
    EXPECT_EQ(p->headerForName(ZStrContentDisposition), "attachment");

    const auto bare = std::make_shared<ZPart>();
    bare->setFileName(QString());
    EXPECT_EQ(bare->headerForName(ZStrContentDisposition), "attachment");
    // Even a null name creates the disposition, but a missing Content-Type is not invented to hold
    // a name.
    EXPECT_TRUE(bare->headerForName(ZStrContentType).isNull());
}

TEST(ZPart, SettersWriteFoldedValuesAndNullRemoves)
{
    const auto p = std::make_shared<ZPart>();
    p->setContentID(QStringLiteral("<a@b>"));
    p->setContentLanguage(QStringList{"en", "fr"});
    p->setEncoding(QStringLiteral("base64"));
    p->setDisposition(QStringLiteral("inline"));
    p->setContentDescription(QStringLiteral("naïve"));
    EXPECT_EQ(p->headerForName(ZStrContentLanguage), "en, fr");
    EXPECT_EQ(p->encoding(), "base64");
    EXPECT_EQ(p->disposition(), "inline");
    EXPECT_EQ(p->contentDescription(), QStringLiteral("naïve"));
    EXPECT_EQ(p->contentID(), "<a@b>");
    // For the string setters null means that the header is to be removed. The language list uses
    // an empty optional for the same purpose.
    p->setContentID(QString());
    p->setContentLanguage(std::nullopt);
    p->setDisposition(QString());
    p->setContentDescription(QString());
    EXPECT_TRUE(p->contentID().isNull());
    EXPECT_FALSE(p->contentLanguage().has_value());
    EXPECT_TRUE(p->disposition().isNull());
    EXPECT_TRUE(p->contentDescription().isNull());
    // No charset holds a lone surrogate.
    EXPECT_EQ(zRaisedName([&] { p->setContentDescription(QString(QChar(0xD800))); }),
              ZMessagingException);
}

TEST(ZPart, UndecodableDescriptionFallsBackToASCII)
{
    // The capture comes before the part so that nothing logged while reading is missed.
    ZLogCapture log;
    const auto p = part("Content-Description: =?utf-8?X?abc?=\r\n\r\n");
    // X is neither of the two encodings that encoded words have, B and Q, so the word cannot be
    // decoded. The raw header text is returned instead of nothing, and the failure is logged.
    EXPECT_EQ(p->contentDescription(), "=?utf-8?X?abc?=");
    EXPECT_TRUE(log.contains("-[ZPart description]: "));
}

TEST(ZPart, UpdateHeadersDescribesNewContent)
{
    // With an empty charset setText is left to find one: us-ascii for the plain words and
    // iso-8859-1 for é. The last case is pure ASCII and yet not sent as 7bit, because mail
    // software may alter a line that starts with "From ".
    struct Case {
        const char *name;
        QString text;
        QString charset;
        QString expectedType;
        QString expectedEncoding;
    } cases[] = {
        {"ASCII text", "plain words\n", {}, "text/plain; charset=us-ascii", "7bit"},
        {"Latin text takes its charset's encoding",
         QStringLiteral("café\n"),
         {},
         "text/plain; charset=iso-8859-1",
         "quoted-printable"},
        {"Japanese takes 7bit from the table, then the content", QStringLiteral("日本語\n"),
         "iso-2022-jp", "text/plain; charset=iso-2022-jp", "7bit"},
        {"a From line needs quoted-printable", "From here\n", "us-ascii",
         "text/plain; charset=us-ascii", "quoted-printable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = std::make_shared<ZBodyPart>();
        p->setText(c.text, c.charset);
        // setText alone does not describe the content; both headers checked below are filled in by
        // this call.
        p->updateHeaders();
        EXPECT_EQ(p->contentType()->string(), c.expectedType);
        EXPECT_EQ(p->encoding(), c.expectedEncoding);
    }
}

TEST(ZPart, UpdateHeadersNamesTheTypeAfterTheDisposition)
{
    const auto p = std::make_shared<ZPart>();
    p->setContentHandler(
        ZContentHandler::contentHandlerWithContent(ZFileContent::contentWithFileName(
            QStringLiteral("data.bin"), QByteArray("\x00\x01\xFF", 3))));
    // There is no Content-Type yet, so the name goes into the disposition only. updateHeaders then
    // makes the type and copies the name into it, which is why it has to run last.
    p->setFileName(QStringLiteral("data.bin"));
    p->updateHeaders();
    EXPECT_EQ(p->contentType()->parameterForName(ZStrName), "data.bin");
    // The content holds the bytes 00, 01 and FF, so it is treated as binary and gets base64.
    EXPECT_EQ(p->encoding(), "base64");

    // A BinHex attachment is text already.
    const auto binhex = std::make_shared<ZPart>();
    binhex->setContentObject(QVariant(QStringLiteral("(This file must be converted with BinHex")),
                             ZMediaTypeApplication, QStringLiteral("mac-binhex40"), {});
    // Being an attachment must not by itself lead to base64: the content is ASCII text and can
    // travel as it is.
    binhex->setDisposition(ZDispositionTypeAttachment);
    binhex->updateHeaders();
    EXPECT_EQ(binhex->encoding(), "7bit");
}

TEST(ZPart, UpdateHeadersGivesMultipartsAndMessagesNoTransferEncoding)
{
    // No parameters are given, so a boundary is generated. Hence the semicolon after the type in
    // the check below.
    const auto multipart = ZMultipart::multipartWithSubType(QStringLiteral("alternative"), {});
    const auto text = std::make_shared<ZBodyPart>();
    text->setText(QStringLiteral("x\u00e9"));
    multipart->addBodyPart(text);
    const auto p = std::make_shared<ZPart>();
    p->setMultipart(multipart);
    p->updateHeaders();
    EXPECT_TRUE(p->headerForName(ZStrContentType).startsWith("multipart/alternative;"));
    // The encoding belongs to the parts inside. The text part gets its own from the same
    // updateHeaders call, while the multipart around it has none.
    EXPECT_TRUE(p->encoding().isNull());
    EXPECT_EQ(text->encoding(), "quoted-printable");

    const auto attached = std::make_shared<ZPart>();
    // A whole message as content follows the same rule: the type is written as given and no
    // transfer encoding is added.
    attached->setContentObject(zVariant(std::make_shared<ZMessage>(nullptr, "A: b\r\n\r\nx")),
                               ZMediaTypeMessage, ZSubTypeRFC822, {});
    attached->updateHeaders();
    EXPECT_EQ(attached->headerForName(ZStrContentType), "message/rfc822");
    EXPECT_TRUE(attached->encoding().isNull());
}

TEST(ZPart, AnUnchangedPartWritesItsBodyAsRead)
{
    // Encoding any of these afresh could change them: a base64 line broken early, an arbitrary
    // soft line break, an encoding the code has no name for, or a body without a final line end.
    const QByteArray bodies[] = {
        "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8g\r\nd29ybGQ=\r\n",
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nsoft=\r\nbreak =3D\r\n",
        "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 a\r\n#0V%T\r\n`\r\nend\r\n",
        "Content-Transfer-Encoding: x-gzip64\r\n\r\nopaque\r\n",
        "Content-Type: text/plain\r\n\r\nno final line end",
    };
    for (const QByteArray &bytes : bodies) {
        SCOPED_TRACE(bytes.toStdString());
        const auto p = part(bytes);
        (void)p->contentObject();
        // The content object was fetched just before, so this also shows that decoding a part does
        // not make it count as changed.
        EXPECT_EQ(p->data(), bytes);
    }
    const auto lf = part("A: 1\n\nline\n");
    // Headers are written with CR LF whatever they were read with, but the body keeps its bare
    // line feed.
    EXPECT_EQ(lf->data(), "A: 1\r\n\r\nline\n");
    // Header names to be left out match without case. The empty line remains even when no header
    // is left.
    EXPECT_EQ(lf->dataByIgnoringHeaders({"a"}), "\r\nline\n");
}

TEST(ZPart, NewContentIsWrittenThroughItsTransferEncoding)
{
    const auto p = part("Content-Transfer-Encoding: base64\r\nX: y\r\n\r\naGVsbG8=\r\n");
    p->setText(QStringLiteral("caf\u00e9"), QStringLiteral("iso-8859-1"));
    p->updateHeaders();
    // The new transfer encoding takes the place of the old one at the top, whereas the
    // Content-Type, which was not there before, is added at the end. é is the byte E9 in
    // iso-8859-1, written as =E9.
    EXPECT_EQ(p->data(), "Content-Transfer-Encoding: quoted-printable\r\nX: y\r\n"
                         "Content-Type: text/plain; charset=iso-8859-1\r\n\r\ncaf=E9");

    // A read part whose encoding changed is decoded and encoded again.
    const auto changed = part("Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n");
    // The header is changed and then changed back, so the text ends as it began. The content
    // behind it has to come through this unharmed, including its final line end.
    changed->setEncoding(QStringLiteral("7bit"));
    changed->setEncoding(QStringLiteral("base64"));
    EXPECT_EQ(changed->data(), "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n");
    const auto unlabelled = part("Content-Type: text/plain\r\n\r\nFrom me\r\n");
    unlabelled->updateHeaders();
    // The body was only read, yet its first line starts with "From ", so quoted-printable is
    // chosen. Writing the F as =46 keeps that line from looking like a message separator.
    EXPECT_EQ(unlabelled->data(),
              "Content-Type: text/plain\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n=46rom me\r\n");
}

TEST(ZPart, RefusesBeforeTheFirstByte)
{
    // Each case builds a part that can be set up without an error but cannot be written. A
    // function makes it, so that each part is created inside its own trace.
    struct Case {
        const char *name;
        std::function<std::shared_ptr<ZPart>()> make;
    } cases[] = {
        {"new content to be uuencoded",
         [] {
             auto p = std::make_shared<ZPart>();
             p->setText(QStringLiteral("x"), QStringLiteral("us-ascii"));
             // A uuencoded body that was read can be written back as it is, but new content cannot
             // be put into this encoding.
             p->setEncoding(ZMimeXUUEncodeEncoding);
             return p;
         }},
        {"text its charset cannot hold",
         [] {
             auto p = std::make_shared<ZPart>();
             // setText does not try the conversion, so the mismatch between text and charset is
             // found only on writing.
             p->setText(QStringLiteral("\u65e5"), QStringLiteral("us-ascii"));
             return p;
         }},
        {"a file that cannot be read",
         [] {
             auto p = std::make_shared<ZPart>();
             // The path is not opened when the content is made; the missing file is noticed only
             // on writing.
             p->setContentHandler(ZContentHandler::contentHandlerWithContent(
                 ZFileContent::contentWithPath(QStringLiteral("/nonexistent/attachment.pdf"))));
             return p;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = c.make();
        const auto stream = ZDataOutputStream::streamWithCapacity(64);
        EXPECT_EQ(zRaisedName([&] { p->writeToStream(stream); }), ZMessagingException);
        // The content is prepared before the headers go out, so a part that fails leaves the
        // stream untouched. A multipart differs here, since its preamble and first delimiter may
        // already be written.
        EXPECT_EQ(stream->length(), 0u);
    }
}

TEST(ZPart, ContentObjectFollowsTheNewContent)
{
    const auto p = part("Content-Type: text/plain; charset=utf-8\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\nY2Fmw6k=\r\n");
    // The object is text, with both the transfer encoding and the charset decoded. contentData()
    // undoes only the base64 and still holds the UTF-8 bytes.
    EXPECT_EQ(p->contentObject().toString(), QStringLiteral("café"));
    EXPECT_EQ(p->contentData(), "caf\xC3\xA9");
    p->setText(QStringLiteral("new"));
    EXPECT_EQ(p->contentObject().toString(), "new");
    // The old Content-Type described the old content, so setting text drops it. updateHeaders()
    // would have to be called to get a new one.
    EXPECT_TRUE(p->headerForName(ZStrContentType).isNull());
    p->setContentObject(QVariant(), nullptr);
    // With the new content taken away the part falls back on the body it was read with, now given
    // as the stored base64 text and not decoded.
    EXPECT_EQ(p->contentData(), "Y2Fmw6k=\r\n");
}

TEST(ZPart, ApplefileStaticsReadTheBody)
{
    // AppleDouble header: magic, version 2, filler, one entry (real name).
    QByteArray as("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    as += QByteArray(16, '\0');
    as += QByteArray("\x00\x01\x00\x00\x00\x03\x00\x00\x00\x26\x00\x00\x00\x05", 14);
    as += "a.txt";
    // The header takes 8 + 16 + 14 = 38 bytes, which is hex 26, the offset that the entry gives
    // for its 5 bytes of name. A change to the filler or the number of entries would have to move
    // that offset too.
    EXPECT_TRUE(ZPart::isValidASData(as));
    EXPECT_EQ(ZPart::realnameWithASData(as), "a.txt");
    // The only entry is the name, so there is no data fork, and the answer is null rather than an
    // empty array.
    EXPECT_TRUE(ZPart::dataForkWithASData(as).isNull());
    // One byte short of 38, the cut goes through the length field of the entry, so the data no
    // longer holds a full header.
    EXPECT_FALSE(ZPart::isValidASData(as.left(37)));
}
