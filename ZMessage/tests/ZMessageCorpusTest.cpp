// Real-world-shaped messages, one shape per file in tests/data: each is read,
// walked, every body decoded, written back unchanged, and written again
// through the multipart writer and read back to the same structure.
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZMessageHandler.h"
#include "ZMessage/mime/ZTextHandler.h"

#include "TestSupport/ZLogCapture.h"
#include "ZMessage/codecs/ZBinHexDecoder.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString dataDirectory()
{
    // Null when the variable is not set. QDir would then stand for the current directory, so the
    // corpus test asserts first that this is not empty.
    return qEnvironmentVariable("OSTREL_TEST_DATA");
}

QByteArray fixture(const QString &name)
{
    QFile file(QDir(dataDirectory()).filePath(name));
    // A file that cannot be opened gives the same empty bytes as an empty one, so callers should
    // check for that before parsing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One line per part, depth first: its depth, type, file name and decoded
// size. Attached messages are opened too.
QStringList structureOf(const std::shared_ptr<ZPart> &root)
{
    QStringList lines;
    struct Item {
        std::shared_ptr<ZPart> part;
        int depth;
    };
    // An explicit stack instead of recursion, so deeply nested messages do not use up the call
    // stack. The newest entry is taken first, which makes the walk depth first.
    QList<Item> stack{{root, 0}};
    // Holds each multipart until the walk ends, so that it outlives its body parts still waiting
    // on the stack.
    QList<std::shared_ptr<ZMultipart>> kept;
    while (!stack.isEmpty()) {
        const Item item = stack.takeLast();
        const auto type = item.part->contentType();
        // Decides how the walk goes on: a multipart leads to its body parts, an attached message
        // to its own content, and anything else is a leaf.
        const QVariant object = item.part->contentObject();
        const auto multipart = zObject<ZMultipart>(object);
        // A multipart's own bytes change with a new preamble; its parts count.
        const QString size = multipart
                                 ? QStringLiteral("%1 parts").arg(multipart->numberOfBodyParts())
                                 : QString::number(item.part->contentData().size());
        // The four texts are filled in at once, so a percent sign in a file name cannot be taken
        // for a place marker. The indent is two blanks for each level.
        lines.append(
            QStringLiteral("%1%2 %3 %4")
                .arg(QString(item.depth * 2, QLatin1Char(' ')),
                     type ? type->mimeType().toLower() : QStringLiteral("(none)"),
                     item.part->fileName().isNull() ? QStringLiteral("-") : item.part->fileName(),
                     size));
        if (multipart) {
            kept.append(multipart);
            // Pushed in reverse, so that part 0 is taken from the stack first and the lines follow
            // the order in the message. The signed counter lets the loop end below zero and skip a
            // multipart without parts.
            for (qint64 i = multipart->numberOfBodyParts() - 1; i >= 0; --i)
                stack.append({multipart->bodyPartAtIndex(i), item.depth + 1});
        } else if (const auto message = zObject<ZMessage>(object)) {
            stack.append({message, item.depth + 1});
        }
    }
    return lines;
}

// The message written again with its multipart as new content; the body
// parts themselves are unchanged.
QByteArray rewritten(const QByteArray &bytes)
{
    const auto message = std::make_shared<ZMessage>(nullptr, bytes);
    const auto multipart = zObject<ZMultipart>(message->contentObject());
    // A message with other content has nothing for the multipart writer to do and comes back as it
    // was, so the comparison after it holds trivially.
    if (!multipart) return bytes;
    message->setMultipart(multipart);
    // The header has to name the boundary the new body is written with, so it is taken from the
    // multipart itself. With a different boundary in the header, the parts could not be found on
    // reading back.
    message->setHeader(multipart->contentType()->data(), ZStrContentType);
    return message->data();
}

// What one fixture must give: the attachment names in order, and the number of text parts and
// attached messages found by their handlers.
struct Expected {
    const char *file;
    QStringList attachments;
    qint64 texts;
    qint64 messages;
    // A text the log must contain. Null means that the row must log nothing at all.
    const char *logged = nullptr;
};

QStringList attachmentNames(const std::shared_ptr<ZPart> &part)
{
    // Names are asked for by the handler's own index, so their order is the handler's and a
    // changed order fails the comparison.
    ZAttachmentHandler handler(part);
    QStringList names;
    for (qint64 i = 0; i < handler.numberOfParts(); ++i)
        names.append(handler.fileNameAtIndex(i));
    return names;
}

} // namespace

TEST(ZMessageCorpus, ReadWalkAndWriteBackUnchanged)
{
    // One row for each .eml file in the data directory. A new fixture needs a row here, and a
    // removed one must lose its row, or the comparison of file lists at the end fails.
    const Expected table[] = {
        {"alternative-text-html.eml", {}, 2, 0},
        {"appledouble.eml", {"memo.txt"}, 0, 0},
        {"base64-multipart-body.eml", {}, 1, 0},
        {"base64-utf8-text.eml", {}, 1, 0},
        {"binhex-attachment.eml", {"a.hqx"}, 0, 0},
        {"body-bare-lf.eml", {}, 1, 0},
        {"body-part-without-headers.eml", {}, 2, 0},
        {"boundary-lookalike-lines.eml", {}, 1, 0},
        {"boundary-missing-close.eml", {}, 2, 0},
        {"boundary-not-found.eml", {}, 1, 0},
        {"boundary-quoted-specials.eml", {}, 1, 0},
        {"boundary-with-epilogue.eml", {}, 1, 0},
        {"calendar-invite.eml", {}, 2, 0},
        {"deep-nesting.eml", {}, 1, 0},
        {"digest.eml", {}, 0, 2},
        {"empty-body.eml", {}, 1, 0},
        {"folded-headers.eml", {}, 1, 0},
        {"forwarded-multipart-message.eml", {}, 1, 1},
        {"forwarded-rfc822.eml", {}, 1, 1},
        {"html-only.eml", {}, 1, 0},
        {"japanese-filename-encoded-word.eml", {QStringLiteral("テスト.txt")}, 1, 0},
        {"japanese-filename-rfc2231.eml", {QStringLiteral("報告書.pdf")}, 1, 0},
        {"japanese-iso2022jp.eml", {}, 1, 0},
        {"japanese-shiftjis-base64.eml", {}, 1, 0},
        {"malformed-content-type.eml", {}, 1, 0},
        {"mdn-disposition-notification.eml", {}, 1, 0},
        {"missing-content-type-8bit.eml", {}, 1, 0},
        {"mixed-text-pdf.eml", {"invoice.pdf"}, 1, 0},
        {"nested-mixed-alternative-related.eml", {"data.csv"}, 2, 0},
        {"non-mime-8bit.eml", {}, 1, 0},
        {"plain-ascii.eml", {}, 1, 0},
        {"preamble-long.eml", {}, 1, 0},
        {"qp-latin1-soft-breaks.eml", {}, 1, 0},
        {"related-html-image.eml", {}, 1, 0},
        {"report-delivery-status.eml", {}, 2, 0},
        {"signed-pgp.eml", {"signature.asc"}, 1, 0},
        {"unknown-transfer-encoding.eml", {"x.gz"}, 0, 0, "'x-gzip64' encoding not supported"},
        {"uuencode-in-text.eml", {"cat.txt"}, 1, 0},
        {"x-uuencode-part.eml", {"program.bin"}, 0, 0},
    };
    ASSERT_FALSE(dataDirectory().isEmpty());
    QStringList files = QDir(dataDirectory()).entryList({QStringLiteral("*.eml")}, QDir::Files);
    QStringList covered;
    for (const Expected &row : table) {
        SCOPED_TRACE(row.file);
        covered.append(QString::fromLatin1(row.file));
        const QByteArray bytes = fixture(QString::fromLatin1(row.file));
        // Stops the test here, because an empty message would make the checks below fail in
        // confusing ways.
        ASSERT_FALSE(bytes.isEmpty());
        // Opened before the message is read and checked last, so it covers parsing, decoding, the
        // handlers and the rewriting.
        ZLogCapture log;
        const auto message = std::make_shared<ZMessage>(nullptr, bytes);
        // Walks the tree and decodes the content before anything else is checked, so the later
        // comparison of data() with the bytes also shows that reading leaves the message
        // unchanged.
        const QStringList structure = structureOf(message);
        SCOPED_TRACE(structure.join(QLatin1Char('\n')).toStdString());

        EXPECT_EQ(attachmentNames(message), row.attachments);
        EXPECT_EQ(ZTextHandler(message).numberOfParts(), row.texts);
        EXPECT_EQ(ZMessageHandler(message).messages().size(), row.messages);
        EXPECT_EQ(message->data(), bytes);

        const QByteArray again = rewritten(bytes);
        // Parsed anew from the rewritten bytes, so that nothing cached in the first message can
        // hide a difference. The new bytes are printed on failure.
        EXPECT_EQ(structureOf(std::make_shared<ZMessage>(nullptr, again)), structure)
            << again.toStdString();
        if (row.logged)
            EXPECT_TRUE(log.contains(QString::fromLatin1(row.logged)));
        else
            EXPECT_EQ(log.count(), 0) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
    // Both lists are sorted the same way, since only their contents matter here.
    files.sort();
    covered.sort();
    EXPECT_EQ(files, covered);
    // The comparison above would also pass if table and directory shrank together; this keeps a
    // lower bound on the corpus.
    EXPECT_GE(files.size(), 30);
}

TEST(ZMessageCorpus, FixturesHoldWhatTheirNamesSay)
{
    // The table above checks only names and counts, so these checks look inside a few fixtures and
    // make sure they really hold the shape they are meant to test.
    const auto binhex = std::make_shared<ZMessage>(nullptr, fixture("binhex-attachment.eml"));
    ZAttachmentHandler attachments(binhex);
    ASSERT_EQ(attachments.numberOfParts(), 1);
    ZBinHexDecoder decoder(attachments.partAtIndex(0)->contentData());
    EXPECT_EQ(decoder.fileName(), "a");
    EXPECT_EQ(decoder.dataFork(), "hi");

    const auto appleDouble = std::make_shared<ZMessage>(nullptr, fixture("appledouble.eml"));
    ZAttachmentHandler mac(appleDouble);
    ASSERT_EQ(mac.numberOfParts(), 1);
    // The handler gives the whole AppleDouble multipart as one attachment; the header part and the
    // data fork are then taken from it.
    const auto multipart = zObject<ZMultipart>(mac.partAtIndex(0)->contentObject());
    const QByteArray header = multipart->AppleDoubleHeaderPart()->contentData();
    EXPECT_TRUE(ZPart::isValidASData(header));
    EXPECT_EQ(ZPart::realnameWithASData(header), "memo.txt");
    EXPECT_EQ(multipart->AppleDoubleDataForkPart()->contentType()->xMacType(), 0x54455854u);

    const auto japanese = std::make_shared<ZMessage>(nullptr, fixture("japanese-iso2022jp.eml"));
    EXPECT_EQ(japanese->contentObject().toString(), QStringLiteral("こんにちは、世界。\n"));
    const auto sjis = std::make_shared<ZMessage>(nullptr, fixture("japanese-shiftjis-base64.eml"));
    EXPECT_EQ(sjis->contentObject().toString(), QStringLiteral("日本語のテキストです。\n"));

    const auto digest = std::make_shared<ZMessage>(nullptr, fixture("digest.eml"));
    const auto entries = ZMessageHandler(digest).messages();
    ASSERT_EQ(entries.size(), 2);
    // Index 1 must be the second post, which fixes the order of the messages and not only their
    // number.
    EXPECT_EQ(entries.at(1)->headerForName(QStringLiteral("Subject")), "Second post");
}

// Inputs the fuzzer found (tests/data/findings), replayed through the same
// checks: writing is stable, and the multipart writer reads back the same.
TEST(ZMessageCorpus, FuzzFindingsReadBackTheSame)
{
    const QDir findings(QDir(dataDirectory()).filePath(QStringLiteral("findings")));
    const QStringList files = findings.entryList(QDir::Files);
    // Without this an empty or wrong directory would pass, as the loop would have nothing to do.
    EXPECT_FALSE(files.isEmpty());
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        // Unlike the corpus test, this one leaves the captured lines unchecked, so odd input may
        // log what it likes.
        ZLogCapture quiet;
        const QByteArray bytes = fixture(QStringLiteral("findings/") + name);
        const auto message = std::make_shared<ZMessage>(nullptr, bytes);
        const QByteArray written = message->data();
        // The first writing may differ from the input, but reading it back and writing again must
        // give the same bytes.
        EXPECT_EQ(std::make_shared<ZMessage>(nullptr, written)->data(), written);
        // Compared with the structure of the original message, so a part lost or split by the
        // multipart writer shows up here even if the bytes written are stable.
        EXPECT_EQ(structureOf(std::make_shared<ZMessage>(nullptr, rewritten(bytes))),
                  structureOf(message));
    }
}
