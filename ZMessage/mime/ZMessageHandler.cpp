/*
 * Collects the parts that hold messages into _parts, with processPart() deciding which ones enter.
 * The count and index queries call process() before reading the list, and messageAtIndex() and
 * messages() build on those queries. Changing the digest setting discards what was gathered under
 * the old rule.
 */
#include "ZMessage/mime/ZMessageHandler.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZPart.h"

Z_DEFINE_CLASS(ZMessageHandler, ZPartHandler, 0) {}

ZMessageHandler::ZMessageHandler(std::shared_ptr<ZPart> part) : ZPartHandler(std::move(part)) {}

std::shared_ptr<ZMessageHandler> ZMessageHandler::handlerWithPart(std::shared_ptr<ZPart> part)
{
    return std::make_shared<ZMessageHandler>(std::move(part));
}

void ZMessageHandler::setDigestOnly(bool digestOnly)
{
    if (digestOnly == _digestOnly) return;
    _digestOnly = digestOnly;
    reset();
}

void ZMessageHandler::reset()
{
    // Both states go together: a new pass over a list that was not cleared would append the same
    // parts again.
    ZPartHandler::reset();
    _parts.clear();
}

qint64 ZMessageHandler::numberOfParts()
{
    process();
    return _parts.size();
}

std::shared_ptr<ZPart> ZMessageHandler::partAtIndex(qint64 index)
{
    process();
    checkIndex(index, _parts.size(), "partAtIndex:");
    return _parts.at(index);
}

std::shared_ptr<ZMessage> ZMessageHandler::messageAtIndex(qint64 index)
{
    return zObject<ZMessage>(partAtIndex(index)->contentObject());
}

QList<std::shared_ptr<ZMessage>> ZMessageHandler::messages()
{
    QList<std::shared_ptr<ZMessage>> found;
    const qint64 count = numberOfParts();
    for (qint64 i = 0; i < count; ++i) {
        // Parts whose content is no message are skipped, so positions here may differ from
        // partAtIndex().
        if (auto message = messageAtIndex(i)) found.append(std::move(message));
    }
    return found;
}

bool ZMessageHandler::processPart(const std::shared_ptr<ZPart> &part,
                                  const std::shared_ptr<ZContentType> &enclosingType)
{
    if (!part) return false;
    // Digest entries are taken whatever their own type says, because message/rfc822 is the default
    // inside a digest.
    const bool inDigest = enclosingType && enclosingType->isMediaType(ZMediaTypeMultipart) &&
                          enclosingType->isSubType(QStringLiteral("digest"));
    if (!inDigest) {
        if (_digestOnly) return true;
        const auto type = part->contentType();
        if (!type || !type->isMediaType(ZMediaTypeMessage) || !type->isSubType(ZSubTypeRFC822))
            return true;
    }
    _parts.append(part);
    return true;
}
