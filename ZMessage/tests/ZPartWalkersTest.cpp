/*
 * Builds MIME messages from byte strings and checks which body parts each handler collects from
 * them: attachments, texts, attached messages and uuencoded files. A handler is constructed on a
 * message, and its indexed getters then read the collected parts in body order. Switches such as
 * setIgnoresInline() change what is collected, so the same index can mean another part after a
 * switch changes. One test derives its own handler to watch the walk itself, and the last one
 * checks message ID extraction, which needs no message.
 */
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZMessageHandler.h"
#include "ZMessage/mime/ZTextHandler.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZAttributedString.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMessageID.h"
#include "ZMessage/mime/ZPart.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// A message whose multipart/<subType> body holds the given body parts.
std::shared_ptr<ZMessage> messageWithParts(const QList<QByteArray> &parts,
                                           const QByteArray &subType = "mixed")
{
    QByteArray bytes =
        "MIME-Version: 1.0\r\nContent-Type: multipart/" + subType + "; boundary=\"B\"\r\n\r\n";
    // The CRLF written after a part counts towards the next delimiter, so a body of "n" is one
    // byte long. A nested multipart needs a boundary other than B, or its delimiters would end the
    // outer parts.
    for (const QByteArray &part : parts)
        bytes += "--B\r\n" + part + "\r\n";
    bytes += "--B--\r\n";
    return std::make_shared<ZMessage>(nullptr, bytes);
}

QStringList attachmentNames(ZAttachmentHandler &handler)
{
    QStringList names;
    // A null name becomes "(none)", so an unnamed part still holds its place and the comparison
    // checks order as well as names.
    for (qint64 i = 0; i < handler.numberOfParts(); ++i)
        names.append(handler.fileNameAtIndex(i).isNull() ? QStringLiteral("(none)")
                                                         : handler.fileNameAtIndex(i));
    return names;
}

const QByteArray kText = "Content-Type: text/plain\r\n\r\nhello";
const QByteArray kHTML = "Content-Type: text/html\r\n\r\n<b>hi</b>";
const QByteArray kAttachedText =
    "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=notes.txt\r\n\r\nn";
const QByteArray kInlineText =
    "Content-Type: text/plain\r\nContent-Disposition: inline; filename=inline.txt\r\n\r\ni";
const QByteArray kInlineImage = "Content-Type: image/png; name=pic.png\r\n"
                                "Content-Disposition: inline\r\n\r\npng";
const QByteArray kForwarded = "Content-Type: message/rfc822\r\n\r\nSubject: fwd\r\n\r\nold";
// Two halves that count as one attachment: its name comes from the second half, photo.jpg, not
// from the "h" of the first, while its content type stays that of the whole multipart.
const QByteArray kAppleDouble =
    "Content-Type: multipart/appledouble; boundary=\"A\"\r\n\r\n"
    "--A\r\nContent-Type: application/applefile; name=\"h\"\r\n\r\nhdr\r\n"
    "--A\r\nContent-Type: image/jpeg; name=\"photo.jpg\"\r\n\r\njpg\r\n"
    "--A--";

} // namespace

TEST(ZPartWalkers, AttachmentsAndInlineParts)
{
    const auto message = messageWithParts(
        {kText, kAttachedText, kInlineText, kInlineImage, kForwarded, kAppleDouble});
    ZAttachmentHandler attachments(message);
    // Four of the six parts are listed. The first text has neither disposition nor name, and the
    // forwarded message is left out because messages are ignored by default.
    EXPECT_EQ(attachmentNames(attachments),
              (QStringList{"notes.txt", "inline.txt", "pic.png", "photo.jpg"}));
    EXPECT_TRUE(attachments.contentTypeAtIndex(3)->isAppleDouble());
    EXPECT_EQ(attachments.sizeAtIndex(0), 1);

    attachments.setIgnoresInline(true);
    EXPECT_EQ(attachmentNames(attachments), (QStringList{"notes.txt", "photo.jpg"}));
    attachments.setIgnoresInline(false);
    // The message joins at its place in the body, not at the end: index 3, the AppleDouble part
    // until now, becomes the message, and photo.jpg moves to 4.
    attachments.setIgnoresMessage(false);
    EXPECT_EQ(attachmentNames(attachments),
              (QStringList{"notes.txt", "inline.txt", "pic.png", "(none)", "photo.jpg"}));
    EXPECT_TRUE(attachments.contentTypeAtIndex(3)->isMediaType(ZMediaTypeMessage));
    EXPECT_THROW(attachments.partAtIndex(5), ZException);

    // The two handlers overlap: inline.txt counts as a text here although it was listed as an
    // attachment above. notes.txt is left out until attachments are no longer ignored, and then
    // takes index 1, between the other two.
    ZTextHandler texts(message);
    ASSERT_EQ(texts.numberOfParts(), 2);
    EXPECT_EQ(texts.textAtIndex(0).toString(), "hello");
    EXPECT_EQ(texts.textAtIndex(1).toString(), "i");
    texts.setIgnoresAttachment(false);
    ASSERT_EQ(texts.numberOfParts(), 3);
    EXPECT_EQ(texts.textAtIndex(1).toString(), "n");
}

TEST(ZPartWalkers, TextSubtypesAndPartsWithoutType)
{
    const auto message = messageWithParts(
        {kText, "Content-Type: TEXT/PLAIN\r\n\r\ncaps", kHTML, "X-No-Type: 1\r\n\r\nbare"});
    ZTextHandler texts(message);
    EXPECT_EQ(texts.numberOfParts(), 4);
    // HTML arrives as an attributed string object with its markup gone, while plain text arrives
    // as a string, so a caller has to know which kind the value holds.
    EXPECT_EQ(zObject<ZAttributedString>(texts.textAtIndex(2))->string(), "hi");
    EXPECT_EQ(texts.contentTypeAtIndex(3), nullptr);
    // A part without a type is text whatever the subtypes.
    texts.setSubTypes({QStringLiteral("plain")});
    ASSERT_EQ(texts.numberOfParts(), 3);
    EXPECT_EQ(texts.textAtIndex(1).toString(), "caps");
    EXPECT_EQ(texts.textAtIndex(2).toString(), "bare");
}

TEST(ZPartWalkers, SwitchesResetOnlyWhenTheyChange)
{
    const auto message = messageWithParts({kAttachedText});
    ZAttachmentHandler attachments(message);
    const auto first = attachments.partAtIndex(0);
    // Both calls set what is already in force, so the collected part must remain the very same
    // object.
    attachments.setIgnoresMessage(true);
    attachments.setIgnoresInline(false);
    EXPECT_EQ(attachments.partAtIndex(0), first);
    // Going there and back ends at the old value, yet each call is a change and the parts are
    // collected anew. Holding the old part in first keeps its address from being reused, which
    // makes the pointer comparison below reliable.
    attachments.setIgnoresInline(true);
    attachments.setIgnoresInline(false);
    EXPECT_NE(attachments.partAtIndex(0), first);
    EXPECT_EQ(attachments.fileNameAtIndex(0), "notes.txt");
}

TEST(ZPartWalkers, AttachedMessagesAndDigests)
{
    // The digest's parts have empty headers: the blank line after each delimiter ends them, and
    // the type falls back to message/rfc822, the default inside multipart/digest. The Subject
    // lines thus belong to the enclosed messages.
    const auto digest =
        "Content-Type: multipart/digest; boundary=\"D\"\r\n\r\n"
        "--D\r\n\r\nSubject: one\r\n\r\n1\r\n--D\r\n\r\nSubject: two\r\n\r\n2\r\n--D--";
    const auto message = messageWithParts({kText, kForwarded, digest});
    ZMessageHandler handler(message);
    const auto messages = handler.messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(0)->headerForName(QStringLiteral("Subject")), "fwd");
    EXPECT_EQ(messages.at(2)->headerForName(QStringLiteral("Subject")), "two");
    handler.setDigestOnly(true);
    ASSERT_EQ(handler.numberOfParts(), 2);
    EXPECT_EQ(handler.messageAtIndex(0)->content(), "1");
}

TEST(ZPartWalkers, WalkOffersLeavesAndStopsAtTheFirstNo)
{
    class Recorder : public ZPartHandler {
    public:
        using ZPartHandler::ZPartHandler;
        qint64 numberOfParts() override { return offered.size(); }
        std::shared_ptr<ZPart> partAtIndex(qint64) override { return nullptr; }
        QStringList offered;
        // The size of offered is at least 1 when compared, so -1 never matches and the walk runs
        // to its end.
        qint64 stopAfter = -1;

    protected:
        bool processPart(const std::shared_ptr<ZPart> &part,
                         const std::shared_ptr<ZContentType> &enclosing) override
        {
            offered.append(part->contentType()->mimeType() + QStringLiteral(" in ") +
                           (enclosing ? enclosing->mimeType() : QStringLiteral("(root)")));
            return offered.size() != stopAfter;
        }
    };
    const auto message =
        messageWithParts({kText,
                          "Content-Type: multipart/alternative; boundary=\"C\"\r\n\r\n--C\r\n" +
                              kText + "\r\n--C\r\n" + kHTML + "\r\n--C--",
                          kAppleDouble, kForwarded});
    Recorder all(message);
    all.process();
    // Containers are entered rather than offered, and each leaf comes with its nearest multipart.
    // AppleDouble and message/rfc822 parts are the exceptions, offered whole without a look
    // inside.
    EXPECT_EQ(all.offered,
              (QStringList{"text/plain in multipart/mixed", "text/plain in multipart/alternative",
                           "text/html in multipart/alternative",
                           "multipart/appledouble in multipart/mixed",
                           "message/rfc822 in multipart/mixed"}));
    // A second process() must add nothing; walking again would bring the list to ten.
    all.process();
    EXPECT_EQ(all.offered.size(), 5);
    Recorder stopping(message);
    stopping.stopAfter = 2;
    stopping.process();
    EXPECT_EQ(stopping.offered.size(), 2);
}

TEST(ZPartWalkers, CollectedPartsKeepTheirMessageCharset)
{
    const auto message = messageWithParts(
        {"Content-Type: application/octet-stream; name=\"\xF0\xD2\xC9.bin\"\r\n\r\nx"});
    // The name holds raw bytes with no charset of their own. They read as Cyrillic only if the
    // collected part takes over the charset set on its message.
    message->setCorrectedCharset(QStringLiteral("koi8-r"));
    ZAttachmentHandler attachments(message);
    ASSERT_EQ(attachments.numberOfParts(), 1);
    EXPECT_EQ(attachments.partAtIndex(0)->fileName(), QStringLiteral("При.bin"));
}

TEST(ZPartWalkers, UUEncodedFilesInText)
{
    const QByteArray block = "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n";
    const auto old =
        std::make_shared<ZMessage>(nullptr, "Subject: old style\r\n\r\nHere it is:\r\n" + block +
                                                "bye\r\n"
                                                "begin 600 broken\r\n#0\r\nend\r\n");
    ZAttachmentHandler attachments(old);
    // The first block counts, the second does not: its data line announces three bytes with "#"
    // (35 - 32) but carries a single character after it.
    ASSERT_EQ(attachments.numberOfParts(), 1);
    EXPECT_EQ(attachments.fileNameAtIndex(0), "cat.txt");
    EXPECT_EQ(attachments.contentTypeAtIndex(0)->mimeType(), "text/plain");
    const auto file = attachments.partAtIndex(0);
    EXPECT_EQ(file->contentData(), "Cat");
    EXPECT_EQ(file->fileName(), "cat.txt");
    EXPECT_EQ(file->encoding(), "x-uuencode");
    // The part made for the file keeps the block in encoded form below a header of its own;
    // contentData() is what decodes it to "Cat".
    EXPECT_TRUE(file->data().endsWith("\r\n\r\n" + block));

    // In a MIME text part, and as a whole uuencoded part named only inside.
    const auto mime = messageWithParts(
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "x=\r\ny\r\n" +
             block,
         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"
         "begin 644 inner.bin\r\n#0V%T\r\n`\r\nend"});
    ZAttachmentHandler mimeAttachments(mime);
    // The first name is found in the decoded text of a quoted-printable part, the second on the
    // begin line, as that part's header gives none.
    EXPECT_EQ(attachmentNames(mimeAttachments), (QStringList{"cat.txt", "inner.bin"}));
    EXPECT_EQ(mimeAttachments.partAtIndex(1)->contentData(), "Cat");

    // A text without an end line, or not plain text, holds no file.
    ZAttachmentHandler none(
        messageWithParts({"Content-Type: text/plain\r\n\r\nbegin 644 a\r\n#0V%T",
                          "Content-Type: text/html\r\n\r\n" + block}));
    EXPECT_EQ(none.numberOfParts(), 0);
}

TEST(ZPartWalkers, MessageIDText)
{
    struct Case {
        QByteArray data;
        QString expected;
    } cases[] = {
        {"  <a.b@c> (comment)", "<a.b@c>"},
        {"<x@y>", "<x@y>"},
        {"junk <one@x> <two@x>", "<one@x>"},
        {"<no-end", QString()},
        {"no-start>", QString()},
        {"", QString()},
        {QByteArray(), QString()},
        {"<caf\xE9@x>", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.toStdString());
        // QString compares null and empty as equal, so the cases without a usable ID accept
        // either. An ID needs both brackets and plain ASCII between them; text around it is
        // dropped, and the first of several wins.
        EXPECT_EQ(zm::messageIDWithData(c.data), c.expected);
    }
}
