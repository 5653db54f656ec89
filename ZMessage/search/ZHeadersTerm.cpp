/*
 * Tests a message for the presence of something: a header with a stored name, or at least one
 * attachment. Neither test looks at content, and both answer false for a null message.
 */
#include "ZMessage/search/ZHeadersTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZHeadersTerm, ZSearchTerm, 0) {}
Z_DEFINE_CLASS(ZAttachmentTerm, ZSearchTerm, 0) {}

std::shared_ptr<ZHeadersTerm> ZHeadersTerm::termWithHeaderName(const QString &headerName)
{
    return std::make_shared<ZHeadersTerm>(headerName);
}

bool ZHeadersTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!message || _headerName.isEmpty())
        return false;
    // The list of values is tested, not the values, so a header listed with an empty value counts
    // as present.
    return !message->headersForName(_headerName).isEmpty();
}

void ZHeadersTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZSearchTerm::encodeWithCoder(coder);
    coder.encodeObject(QVariant(_headerName));
}

void ZHeadersTerm::initWithCoder(ZUnarchiver &coder)
{
    ZSearchTerm::initWithCoder(coder);
    _headerName = zm::decodeTermString(coder, *this, "the header name is not a string");
}

std::shared_ptr<ZAttachmentTerm> ZAttachmentTerm::term()
{
    return std::make_shared<ZAttachmentTerm>();
}

bool ZAttachmentTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    // The null test comes first and short-circuits, so the handler is not created for a null
    // message.
    return message && ZAttachmentHandler::handlerWithPart(message)->numberOfParts() > 0;
}
