/*
 * Implements the values and the equality of a completion offer. The hash rests on the address
 * alone while equality also weighs the shown text, so equal offers share a hash, and two showings
 * of one address fall together and are told apart by isEqual.
 */
#include "Ostrel/composer/addressing/ZAddressCandidate.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/addresses/ZInetAddress.h"

Z_DEFINE_CLASS(ZAddressCandidate, ZObject, 0) {}
Z_DEFINE_CLASS(ZInetAddressCandidate, ZAddressCandidate, 0) {}

ZAddressCandidate::ZAddressCandidate(const std::shared_ptr<ZAddress> &address, std::optional<ZDate> lastUsedDate,
                                     quint64 useCount, bool fromAddressBook, const QString &description)
    : _address(address), _lastUsedDate(lastUsedDate), _useCount(useCount), _fromAddressBook(fromAddressBook),
      _description(description)
{}

QString ZAddressCandidate::description() const
{
    return _description.isNull() ? QStringLiteral("") : _description;
}

bool ZAddressCandidate::isEqual(const ZObject &other) const
{
    if (&other == this) return true;
    const auto *candidate = dynamic_cast<const ZAddressCandidate *>(&other);
    if (!candidate) return false;
    // Two candidates without an address match here and differ only by description; one with and
    // one without never match.
    const bool sameAddress = _address && candidate->_address ? _address->isEqual(*candidate->_address)
                                                             : !_address && !candidate->_address;
    return sameAddress && description().compare(candidate->description(), Qt::CaseInsensitive) == 0;
}

size_t ZAddressCandidate::hash() const
{
    return _address ? _address->hash() : 0;
}

std::shared_ptr<ZInetAddress> ZInetAddressCandidate::inetAddress() const
{
    // Null also when there is no address at all.
    return std::dynamic_pointer_cast<ZInetAddress>(address());
}
