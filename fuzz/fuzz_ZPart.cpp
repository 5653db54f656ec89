// Reads the input as a message, walks every part (attached messages too),
// decodes every body, runs the three walkers, then checks that writing the
// message is stable and that writing it through its multipart reads back to
// the same structure.
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZLog.h"
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMessageHandler.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZTextHandler.h"

namespace {
constexpr qsizetype kMaxPartsLooked = 2000;

QStringList structureOf(const std::shared_ptr<ZPart> &root)
{
    QStringList lines;
    struct Item {
        std::shared_ptr<ZPart> part;
        int depth;
    };
    QList<Item> stack{{root, 0}};
    QList<std::shared_ptr<ZMultipart>> kept;
    while (!stack.isEmpty() && lines.size() < kMaxPartsLooked) {
        const auto [part, depth] = stack.takeLast();
        const auto type = part->contentType();
        const QVariant object = part->contentObject();
        const auto multipart = zObject<ZMultipart>(object);
        lines.append(QString::number(depth) + (type ? type->mimeType() : QString()) + "|" +
                     part->fileName() + "|" + part->disposition() + "|" +
                     (multipart ? QString() : QString::fromLatin1(part->contentData().toHex())));
        for (qint64 i = multipart ? multipart->numberOfBodyParts() - 1 : -1; i >= 0; --i)
            stack.append(Item{multipart->bodyPartAtIndex(i), depth + 1});
        if (multipart)
            kept.append(multipart);
        else if (const auto message = zObject<ZMessage>(object))
            stack.append(Item{message, depth + 1});
    }
    return lines;
}
// Whether a line of the bytes is a delimiter or closing line of the boundary:
// a part read whole from a body without delimiters can hold one, and then it
// cannot be written between delimiters and read back the same.
bool holdsDelimiter(const QByteArray &bytes, const QByteArray &boundary)
{
    for (const QByteArray &line : bytes.split('\n')) {
        for (QByteArray piece : line.split('\r')) {
            // Blanks may follow a delimiter.
            while (piece.endsWith(' ') || piece.endsWith('\t')) piece.chop(1);
            if (piece == "--" + boundary || piece == "--" + boundary + "--") return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto message = std::make_shared<ZMessage>(nullptr, input);
    const QStringList structure = structureOf(message);
    ZAttachmentHandler attachments(message);
    for (qint64 i = 0; i < attachments.numberOfParts(); ++i)
        (void)attachments.fileNameAtIndex(i), (void)attachments.partAtIndex(i)->contentData();
    ZTextHandler texts(message);
    for (qint64 i = 0; i < texts.numberOfParts(); ++i)
        (void)texts.textAtIndex(i);
    (void)ZMessageHandler(message).messages();

    const QByteArray written = message->data();
    if (std::make_shared<ZMessage>(nullptr, written)->data() != written) std::abort();
    // A type whose halves are not ASCII cannot be written again.
    const auto multipart = zObject<ZMultipart>(message->contentObject());
    if (!multipart || structure.size() >= kMaxPartsLooked ||
        multipart->contentType()->data().isNull())
        return 0;
    const QByteArray boundary = multipart->contentType()->parameterForName("boundary").toLatin1();
    for (qint64 i = 0; i < multipart->numberOfBodyParts(); ++i) {
        if (holdsDelimiter(multipart->bodyPartAtIndex(i)->data(), boundary)) return 0;
    }
    message->setMultipart(multipart);
    message->setHeader(multipart->contentType()->data(), ZStrContentType);
    const auto reread = std::make_shared<ZMessage>(nullptr, message->data());
    if (structureOf(reread) != structure) std::abort();
    return 0;
}
