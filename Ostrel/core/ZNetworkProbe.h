#pragma once
// ZNetworkProbe: whether this machine has a network address, asked before
// every automatic mail check and update check, so that nothing dials out
// while there is no network. An interface counts only when it is up, running
// and not the loopback, and carries an address that is neither a loopback
// nor an IPv6 link-local one (those exist without any network).
//
// The shared probe reads the system's interfaces (QNetworkInterface); tests
// replace it with one that lists made-up interfaces. Any thread: the shared
// probe is swapped under a leaf lock and asked outside it.

#include <QHostAddress>
#include <QList>
#include <QString>
#include <memory>

struct ZNetworkInterfaceState {
    QString name;
    bool isUp = false;
    bool isRunning = false;
    bool isLoopBack = false;
    QList<QHostAddress> addresses;
};

class ZNetworkProbe {
public:
    virtual ~ZNetworkProbe();

    // The probe ZIsUnsolicitedNetworkOperationAllowed asks.
    static std::shared_ptr<ZNetworkProbe> sharedProbe();
    // Null restores the probe of the system's interfaces.
    static void setSharedProbe(std::shared_ptr<ZNetworkProbe> probe);

    // The interfaces now; the base reads the system's.
    virtual QList<ZNetworkInterfaceState> interfaces() const;
    // True when one of the interfaces counts (see above).
    bool hasUsableAddress() const;
    static bool isUsable(const ZNetworkInterfaceState &interface);
};

// True when the machine has a usable network address (the shared probe).
bool ZIsUnsolicitedNetworkOperationAllowed();
