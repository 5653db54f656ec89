#pragma once
// A loopback relay in front of another loopback port, to put a fake's
// behaviour in front of a real server: each accepted connection first runs
// an optional prelude on the client side (a scripted plaintext dialogue
// before a STARTTLS, say), then is joined to a new connection to the target
// and bytes are copied both ways until either side closes. Bytes towards
// the client can be trickled one at a time. Counters tell a test how far a
// client got. Stopped (and joined) by the destructor.

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class ZLoopbackServer;
class ZTestConnection;

class ZTCPRelay {
public:
    struct Options {
        // Runs on the client's connection before relaying; false ends it.
        std::function<bool(ZTestConnection &)> prelude;
        // More than 0: bytes towards the client go one at a time, with this
        // pause after each.
        int trickleMs = 0;
    };

    ZTCPRelay(quint16 targetPort, Options options);
    ~ZTCPRelay();
    ZTCPRelay(const ZTCPRelay &) = delete;
    ZTCPRelay &operator=(const ZTCPRelay &) = delete;

    quint16 port() const;
    // The listener's address as an address buffer (port 0).
    QByteArray address() const;
    int acceptedCount() const;
    // Bytes relayed from clients to the target, and from the target to clients.
    qint64 bytesFromClients() const { return m_fromClients; }
    qint64 bytesToClients() const { return m_toClients; }
    // Preludes that failed, targets that could not be reached, one line each.
    QStringList failures() const;
    void stop();

private:
    void relay(ZTestConnection &client);

    quint16 m_targetPort;
    Options m_options;
    std::atomic<qint64> m_fromClients{0};
    std::atomic<qint64> m_toClients{0};
    std::unique_ptr<ZLoopbackServer> m_server;
};
