/*
 * Matches a message by address equality rather than by text. Each concrete term fetches its own
 * address list from the message, and the shared helper tries the entries through matchesAddress
 * until one equals the stored address. The archive holds the base's fields, the address, and for a
 * recipient term the field number, so encoding and decoding must keep the same order.
 */
#include "ZMessage/search/ZAddressTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZAddressTerm, ZSearchTerm, 0) {}
Z_DEFINE_CLASS(ZFromTerm, ZAddressTerm, 0) {}
Z_DEFINE_CLASS(ZRecipientTerm, ZAddressTerm, 0) {}

namespace {

bool matchesAnyAddressInAddressTerm(const ZAddressTerm &term, const ZInetAddressList &addresses)
{
    for (const auto &address : addresses) {
        if (term.matchesAddress(address))
            return true;
    }
    return false;
}

} // namespace

bool ZAddressTerm::matchesAddress(const std::shared_ptr<ZAddress> &address) const
{
    // Nulls on both sides are ruled out before isEqual, so a term without an address does not
    // match even a null entry.
    return address && _address && address->isEqual(*_address);
}

bool ZAddressTerm::matchesMessage(const std::shared_ptr<ZMessage> &) const
{
    // No return follows, so this call must not come back; the concrete terms override the method.
    zb::subclassResponsibility(this, zsel("matchesMessage:"));
}

void ZAddressTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZSearchTerm::encodeWithCoder(coder);
    coder.encodeObject(_address);
}

void ZAddressTerm::initWithCoder(ZUnarchiver &coder)
{
    ZSearchTerm::initWithCoder(coder);
    _address = zm::decodeTerm<ZAddress>(coder, *this, "the address is not an address");
}

std::shared_ptr<ZFromTerm> ZFromTerm::termWithAddress(const std::shared_ptr<ZAddress> &address)
{
    return std::make_shared<ZFromTerm>(address);
}

bool ZFromTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesAnyAddressInAddressTerm(*this, message->fromAddresses());
}

std::shared_ptr<ZRecipientTerm> ZRecipientTerm::termWithAddress(const std::shared_ptr<ZAddress> &address,
                                                                qint64 type)
{
    return std::make_shared<ZRecipientTerm>(address, type);
}

bool ZRecipientTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesAnyAddressInAddressTerm(
                          *this, message->recipientsForType(ZMessage::RecipientType(_type)));
}

void ZRecipientTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZAddressTerm::encodeWithCoder(coder);
    // The type is narrowed to 32 bits for the archive; the field numbers 0 to 6 fit easily.
    coder.encodeInt(qint32(_type));
}

void ZRecipientTerm::initWithCoder(ZUnarchiver &coder)
{
    ZAddressTerm::initWithCoder(coder);
    _type = coder.decodeInt();
}
