/*
 * Matches a string pattern against the addresses of a message. The From and recipient terms differ
 * in which address list they fetch; both pass it to matchesAnyAddress, which asks matchesAddress
 * about the entries until one fits. The recipient term also archives its field number after the
 * inherited fields.
 */
#include "ZMessage/search/ZAddressStringTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"

Z_DEFINE_CLASS(ZAddressStringTerm, ZStringTerm, 0) {}
Z_DEFINE_CLASS(ZFromStringTerm, ZAddressStringTerm, 0) {}
Z_DEFINE_CLASS(ZRecipientStringTerm, ZAddressStringTerm, 0) {}

namespace {

bool matchesAnyAddress(const ZAddressStringTerm &term, const ZInetAddressList &addresses)
{
    for (const auto &address : addresses) {
        if (term.matchesAddress(address))
            return true;
    }
    return false;
}

} // namespace

bool ZAddressStringTerm::matchesAddress(const std::shared_ptr<ZAddress> &address) const
{
    // The null test guards the description call; the text then goes through the pattern test
    // inherited from ZStringTerm.
    return address && matchesString(address->description());
}

std::shared_ptr<ZFromStringTerm> ZFromStringTerm::termWithPattern(const QString &pattern,
                                                                  qint64 matchStyle)
{
    return std::make_shared<ZFromStringTerm>(pattern, matchStyle);
}

bool ZFromStringTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return message && matchesAnyAddress(*this, message->fromAddresses());
}

std::shared_ptr<ZRecipientStringTerm> ZRecipientStringTerm::termWithPattern(const QString &pattern,
                                                                            qint64 matchStyle,
                                                                            qint64 type)
{
    return std::make_shared<ZRecipientStringTerm>(pattern, matchStyle, type);
}

bool ZRecipientStringTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    // The stored number becomes the message's enumeration only here; the constructor and the
    // decoder keep it as given.
    return message &&
           matchesAnyAddress(*this, message->recipientsForType(ZMessage::RecipientType(_type)));
}

void ZRecipientStringTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZAddressStringTerm::encodeWithCoder(coder);
    coder.encodeInt(qint32(_type));
}

void ZRecipientStringTerm::initWithCoder(ZUnarchiver &coder)
{
    // Reads in the order encodeWithCoder writes: inherited fields first, then the type.
    ZAddressStringTerm::initWithCoder(coder);
    _type = coder.decodeInt();
}
