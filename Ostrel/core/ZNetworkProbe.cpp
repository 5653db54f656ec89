/*
 * Decides whether an automatic network operation may start, by looking for one usable address.
 * ZIsUnsolicitedNetworkOperationAllowed() takes the shared probe, whose hasUsableAddress() gets a
 * list from the virtual interfaces() and tests it with isUsable(); the answer is not cached
 * between questions. The lock covers just the pointer to the probe, not the reading of the
 * interfaces.
 */
#include "Ostrel/core/ZNetworkProbe.h"

#include <QNetworkInterface>

#include <mutex>

namespace {

struct SharedProbe {
    std::mutex mutex;                     // leaf lock
    std::shared_ptr<ZNetworkProbe> probe; // guarded by mutex; null: the system's
};

SharedProbe &sharedProbeSlot()
{
    // Never freed, so a thread that still asks while the process ends finds the mutex alive.
    static auto *slot = new SharedProbe;
    return *slot;
}

bool isUsableAddress(const QHostAddress &address)
{
    if (address.isNull() || address.isLoopback())
        return false;
    return !(address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal());
}

} // namespace

ZNetworkProbe::~ZNetworkProbe() = default;

std::shared_ptr<ZNetworkProbe> ZNetworkProbe::sharedProbe()
{
    SharedProbe &slot = sharedProbeSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.probe)
        slot.probe = std::make_shared<ZNetworkProbe>();
    // The caller gets a share of its own, so the probe outlives a swap made while it is being
    // asked.
    return slot.probe;
}

void ZNetworkProbe::setSharedProbe(std::shared_ptr<ZNetworkProbe> probe)
{
    SharedProbe &slot = sharedProbeSlot();
    std::lock_guard lock(slot.mutex);
    // When this drops the last share of the old probe, its destructor runs under the lock and so
    // must not call sharedProbe() or setSharedProbe().
    slot.probe = std::move(probe);
}

QList<ZNetworkInterfaceState> ZNetworkProbe::interfaces() const
{
    QList<ZNetworkInterfaceState> states;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : all) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        ZNetworkInterfaceState state;
        state.name = interface.name();
        state.isUp = flags.testFlag(QNetworkInterface::IsUp);
        state.isRunning = flags.testFlag(QNetworkInterface::IsRunning);
        state.isLoopBack = flags.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            state.addresses.append(entry.ip());
        states.append(state);
    }
    return states;
}

bool ZNetworkProbe::isUsable(const ZNetworkInterfaceState &interface)
{
    if (!interface.isUp || !interface.isRunning || interface.isLoopBack)
        return false;
    for (const QHostAddress &address : interface.addresses)
        if (isUsableAddress(address))
            return true;
    return false;
}

bool ZNetworkProbe::hasUsableAddress() const
{
    const QList<ZNetworkInterfaceState> all = interfaces();
    for (const ZNetworkInterfaceState &interface : all)
        if (isUsable(interface))
            return true;
    return false;
}

bool ZIsUnsolicitedNetworkOperationAllowed()
{
    return ZNetworkProbe::sharedProbe()->hasUsableAddress();
}
