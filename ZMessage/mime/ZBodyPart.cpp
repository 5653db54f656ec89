/*
 * Makes body parts from raw message bytes or from headers with a body, and settles a part's
 * content type by its own header first and its enclosing multipart second.
 */
#include "ZMessage/mime/ZBodyPart.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMultipart.h"

Z_DEFINE_CLASS(ZBodyPart, ZPart, 0) {}

std::shared_ptr<ZBodyPart> ZBodyPart::bodyPartWithMessageData(const QByteArray &messageData)
{
    return std::make_shared<ZBodyPart>(messageData);
}

std::shared_ptr<ZBodyPart> ZBodyPart::bodyPartWithHeaders(const std::shared_ptr<ZHeaders> &headers,
                                                          const QByteArray &content)
{
    return std::make_shared<ZBodyPart>(headers, content);
}

std::shared_ptr<ZContentType> ZBodyPart::contentType()
{
    if (!headerForName(ZStrContentType).isEmpty()) return ZPart::contentType();
    const auto multipart = parent();
    const auto enclosing = multipart ? multipart->contentType() : nullptr;
    // The digest default is a new object on each call, so changes to it are not kept. A part whose
    // multipart is gone has a null parent() and takes the last return.
    if (enclosing && enclosing->isSubType(QStringLiteral("digest")))
        return ZContentType::contentTypeWithMediaType(ZMediaTypeMessage, ZSubTypeRFC822);
    return ZPart::contentType();
}
