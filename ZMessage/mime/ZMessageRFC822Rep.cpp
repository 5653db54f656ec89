/*
 * Turns the bytes of an attached message into a ZMessage and writes such an object back to a
 * stream. When reading, the new message takes over the session and corrected charset of the
 * message around it, which is found through the part's context.
 */
#include "ZMessage/mime/ZMessageRFC822Rep.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMessageContext.h"
#include "ZMessage/mime/ZPartContent.h"

Z_DEFINE_CLASS(ZMessageRFC822Rep, ZContentRep, 0) {}

bool ZMessageRFC822Rep::canInitWithContentType(const ZContentType &type) const
{
    // Accepts every message subtype, not just the rfc822 that subType() names.
    return type.isMediaType(ZMediaTypeMessage);
}

QString ZMessageRFC822Rep::mediaType() const
{
    return ZMediaTypeMessage;
}

QString ZMessageRFC822Rep::subType() const
{
    return ZSubTypeRFC822;
}

QVariant ZMessageRFC822Rep::objectWithContent(const std::shared_ptr<ZContent> &content)
{
    if (!content) return QVariant();
    const auto partContent = std::dynamic_pointer_cast<ZPartContent>(content);
    // Tested before the bytes are fetched, so nesting that is too deep stops here.
    if (partContent && partContent->isNestedTooDeeply()) return QVariant();
    const QByteArray bytes = content->content();
    if (bytes.isNull()) return QVariant();
    std::shared_ptr<ZMessage> enclosing;
    std::shared_ptr<ZPart> part;
    if (partContent) {
        part = partContent->part();
        enclosing = partContent->messageContext()->message();
    }
    auto message = std::make_shared<ZMessage>(enclosing ? enclosing->session() : nullptr, bytes);
    if (enclosing) message->setCorrectedCharset(enclosing->correctedCharset());
    // One level deeper than the holding part: 2 becomes 3.
    if (part) message->setNestingLevel(part->nestingLevel() + 1);
    return zVariant(message);
}

void ZMessageRFC822Rep::writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                                    const std::shared_ptr<ZContentType> &type)
{
    Q_UNUSED(type);
    // An invalid object or null stream writes nothing; a valid object of another class raises.
    if (!object.isValid() || !stream) return;
    const auto message = zObject<ZMessage>(object);
    if (!message)
        ZException::raise(NSInvalidArgumentException, "ZMessageRFC822Rep was given %@ object",
                          objectClassName(object));
    message->writeToStream(stream);
}
