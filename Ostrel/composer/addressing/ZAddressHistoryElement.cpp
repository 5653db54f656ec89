/*
 * Keeps one address with the time and number of its uses, ranks it against others and moves it to
 * and from an archive. Ranking goes by date, count and address text, while equality and hash look
 * at the address alone, so two equal elements can still rank apart. Only initWithCoder changes an
 * existing element; a further use yields a new one.
 */
#include "Ostrel/composer/addressing/ZAddressHistoryElement.h"

#include "Platform/runtime/ZClass.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "ZMessage/addresses/ZInetAddress.h"

Z_DEFINE_CLASS(ZAddressHistoryElement, ZObject, 0) {}

ZAddressHistoryElement::ZAddressHistoryElement(const std::shared_ptr<ZInetAddress> &address, ZDate lastUsedDate,
                                               quint64 useCount)
    : _address(address), _lastUsedDate(lastUsedDate), _useCount(useCount)
{}

std::shared_ptr<ZAddressHistoryElement>
ZAddressHistoryElement::elementUsedAgain(const std::shared_ptr<ZInetAddress> &address, ZDate date) const
{
    return std::make_shared<ZAddressHistoryElement>(address, date, _useCount + 1);
}

int ZAddressHistoryElement::compare(const ZAddressHistoryElement &other) const
{
    if (&other == this) return 0;
    // The larger value gives -1 and so sorts first: with equal dates, a count of 3 against 1
    // returns -1 for the element used three times.
    if (_lastUsedDate != other._lastUsedDate) return _lastUsedDate > other._lastUsedDate ? -1 : 1;
    if (_useCount != other._useCount) return _useCount > other._useCount ? -1 : 1;
    const QString mine = _address ? _address->description() : QString();
    const QString theirs = other._address ? other._address->description() : QString();
    return QString::localeAwareCompare(mine, theirs);
}

// An element without an address equals only itself, not another one lacking an address.
bool ZAddressHistoryElement::isEqual(const ZObject &other) const
{
    if (&other == this) return true;
    const auto *element = dynamic_cast<const ZAddressHistoryElement *>(&other);
    return element && _address && element->_address && _address->isEqual(*element->_address);
}

size_t ZAddressHistoryElement::hash() const
{
    return _address ? _address->hash() : 0;
}

QString ZAddressHistoryElement::description() const
{
    return zFormat("%@ (last used date: %@, use count: %lu)", _address ? _address->description() : QString(),
                   _lastUsedDate.toDateTime().toString(Qt::ISODate), _useCount);
}

void ZAddressHistoryElement::encodeWithCoder(ZArchiver &coder) const
{
    coder.encodeObject(_address);
    coder.encodeObject(QVariant::fromValue(_lastUsedDate));
    coder.encodeUnsignedInt(quint32(_useCount));
}

void ZAddressHistoryElement::initWithCoder(ZUnarchiver &coder)
{
    // These reads must keep the order in which encodeWithCoder writes. All three come before the
    // check, so the whole record is consumed even when it is then refused.
    const QVariant address = coder.decodeObject();
    const QVariant date = coder.decodeObject();
    const quint32 count = coder.decodeUnsignedInt();
    _address = zObject<ZInetAddress>(address);
    if (!_address || date.metaType() != QMetaType::fromType<ZDate>())
        ZException::raise(NSInvalidUnarchiveOperationException,
                          "an address history element without an address or a date");
    _lastUsedDate = date.value<ZDate>();
    _useCount = count;
}
