#pragma once
// ZAddressHistoryElement: one entry of the address history: an address
// (a ZInetAddress mailbox or group), when it was last used, and how often.
// Immutable: a new use makes a new element. Any thread.
//
// Equal when the addresses are (a mailbox by its addr-spec without regard
// to case, a group by its members). Ordered newest first: the later date,
// then the higher count, then the address texts in localized order.
//
// Archived as class "ZAddressHistoryElement", version 0: the address, the
// date (objects) and the count as an unsigned 32-bit "I" (its low 32 bits).

#include <QString>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/core/ZDate.h"
#include "Platform/runtime/ZObject.h"

class ZInetAddress;

class ZAddressHistoryElement : public ZObject, public ZCoding {
    Z_OBJECT(ZAddressHistoryElement)
public:
    ZAddressHistoryElement() = default;
    ZAddressHistoryElement(const std::shared_ptr<ZInetAddress> &address, ZDate lastUsedDate, quint64 useCount = 1);

    std::shared_ptr<ZInetAddress> address() const { return _address; }
    ZDate lastUsedDate() const { return _lastUsedDate; }
    quint64 useCount() const { return _useCount; }

    // The element of one more use: this address (its display name may be
    // new), this date, the count plus one.
    std::shared_ptr<ZAddressHistoryElement> elementUsedAgain(const std::shared_ptr<ZInetAddress> &address,
                                                             ZDate date) const;

    // Negative when this element comes before the other in the history.
    int compare(const ZAddressHistoryElement &other) const;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    QString description() const override;

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    std::shared_ptr<ZInetAddress> _address;
    ZDate _lastUsedDate;
    quint64 _useCount = 1;
};
