#pragma once
// Collects mail addresses in order, each once (equal as ZInetAddress
// compares), in time that stays linear in the number of addresses. One
// thread at a time.

#include <QMultiHash>

#include "ZMessage/addresses/ZInetAddress.h"

class ZABAddressCollector {
public:
    // False when an equal address was collected already (or it is null).
    bool add(const std::shared_ptr<ZInetAddress> &address)
    {
        if (!address)
            return false;
        const size_t key = address->hash();
        for (auto [it, end] = m_byHash.equal_range(key); it != end; ++it)
            if ((*it)->isEqual(*address))
                return false;
        m_byHash.insert(key, address.get());
        m_addresses << address;
        return true;
    }
    const ZInetAddressList &addresses() const { return m_addresses; }

private:
    ZInetAddressList m_addresses;
    QMultiHash<size_t, const ZInetAddress *> m_byHash; // into m_addresses
};
