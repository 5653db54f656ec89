/*
 * Answers a content handler's questions about a parsed part by going back to the part at each
 * call, so no copy of its bytes or headers is kept here. Type, body and encoding come through the
 * part's own accessors, which a store message may override. The message context is made at first
 * use and kept; it supplies the charset that text is read in.
 */
#include "ZMessage/mime/ZPartContent.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZTransferEncodings.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMessageContext.h"
#include "ZMessage/mime/ZPart.h"

Z_DEFINE_CLASS(ZPartContent, ZContent, 0) {}

ZPartContent::ZPartContent(const std::shared_ptr<ZPart> &part) : _part(part) {}

std::shared_ptr<ZPartContent> ZPartContent::contentWithPart(const std::shared_ptr<ZPart> &part)
{
    return std::make_shared<ZPartContent>(part);
}

QString ZPartContent::name()
{
    return QString(QLatin1String(""));
}

std::shared_ptr<ZContentType> ZPartContent::contentType()
{
    const auto part = _part.lock();
    if (!part) return nullptr;
    auto type = part->contentType();
    // A part without a type passes this test too: it is treated as text and gets a new type if
    // there is a charset to carry.
    if (type && !type->isMediaType(ZMediaTypeText)) return type;
    const auto message = messageContext()->message();
    const QString charset = message ? message->correctedCharset() : QString();
    if (charset.isEmpty()) return type;
    if (!type) type = ZContentType::contentType();
    type->setParameter(charset, ZStrCharset);
    return type;
}

QByteArray ZPartContent::content()
{
    const auto part = _part.lock();
    if (!part) return QByteArray();
    const QByteArray body = part->content();
    if (body.isNull()) return body;
    const QString encoding = part->encoding();
    try {
        const QByteArray decoded = zm::decodedDataWithMimeEncoding(body, encoding);
        // Null from the decoder means failure unless the body was empty, so an empty body is not
        // logged as broken.
        if (decoded.isNull() && !body.isEmpty()) {
            ZLog("This part does not seem to be the '%@' encoding", encoding);
            return body;
        }
        return decoded;
    } catch (const ZException &e) {
        // Other exceptions go on to the caller; just a missing decoder is answered with the raw
        // bytes.
        if (e.name() != ZUnsupportedEncodingException) throw;
        ZLog("%@: %@", "-[ZPartContent content]", e);
        return body;
    }
}

bool ZPartContent::isMIMEPart()
{
    const auto part = _part.lock();
    return part && !part->headersForName(ZStrMIMEVersion).isEmpty();
}

bool ZPartContent::isNestedTooDeeply()
{
    const auto part = _part.lock();
    // Level 63 is still opened, level 64 is not.
    if (!part || part->nestingLevel() < ZPart::maxNestingLevel) return false;
    ZLog("Parts nested deeper than %ld levels are kept as they are", ZPart::maxNestingLevel);
    return true;
}

std::shared_ptr<ZMessageContext> ZPartContent::messageContext()
{
    if (!_messageContext) _messageContext = ZMessageContext::messageContextWithPart(_part.lock());
    return _messageContext;
}
