#pragma once
// ZAddressCandidate and ZInetAddressCandidate: one offer of address
// completion: the address, its last use and use count from the address
// history (none and 0 when it is not there), whether it came from the
// address book, and the text shown for it. Every candidate the program
// makes is a ZInetAddressCandidate. Immutable; any thread.
//
// Equal when the addresses are (a mailbox by addr-spec without regard to
// case) and the descriptions are without regard to case, so one mailbox
// shown two ways gives two candidates.

#include <QString>
#include <memory>
#include <optional>

#include "Platform/core/ZDate.h"
#include "Platform/runtime/ZObject.h"

class ZAddress;
class ZInetAddress;

class ZAddressCandidate : public ZObject {
    Z_OBJECT(ZAddressCandidate)
public:
    ZAddressCandidate() = default;
    ZAddressCandidate(const std::shared_ptr<ZAddress> &address, std::optional<ZDate> lastUsedDate, quint64 useCount,
                      bool fromAddressBook, const QString &description);

    std::shared_ptr<ZAddress> address() const { return _address; }
    std::optional<ZDate> lastUsedDate() const { return _lastUsedDate; }
    quint64 useCount() const { return _useCount; }
    bool fromAddressBook() const { return _fromAddressBook; }
    // The text given, or the empty string.
    QString description() const override;

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

private:
    std::shared_ptr<ZAddress> _address;
    std::optional<ZDate> _lastUsedDate;
    quint64 _useCount = 0;
    bool _fromAddressBook = false;
    QString _description;
};

class ZInetAddressCandidate : public ZAddressCandidate {
    Z_OBJECT(ZInetAddressCandidate)
public:
    using ZAddressCandidate::ZAddressCandidate;
    // The address when it is a ZInetAddress, else null.
    std::shared_ptr<ZInetAddress> inetAddress() const;
};
