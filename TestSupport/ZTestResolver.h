#pragma once
// A name service for socket tests (header only; for tests that link ZNet):
// fixed answers per host and family, a count of lookups, and an optional gate
// that holds lookups until the test opens it. Installed as the process's
// resolver for the lifetime of the object, with a fresh address cache.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>

#include "ZNet/ZHostLookup.h"

class ZTestResolver : public ZHostResolver {
public:
    // The IPv6 and IPv4 answers for a host; a family left out fails its lookup.
    void add(const QByteArray &host, const QList<QByteArray> &v6, const QList<QByteArray> &v4)
    {
        std::lock_guard guard(m_mutex);
        m_v6.insert(host, v6);
        m_v4.insert(host, v4);
    }
    void addIPv4(const QByteArray &host, const QList<QByteArray> &v4)
    {
        std::lock_guard guard(m_mutex);
        m_v4.insert(host, v4);
    }

    // Lookups of one family of a host so far.
    int lookups(const QByteArray &host, int family) const
    {
        std::lock_guard guard(m_mutex);
        return m_counts.value(host + (family == AF_INET6 ? "/6" : "/4"));
    }
    // While closed, lookups wait.
    void closeGate()
    {
        std::lock_guard guard(m_mutex);
        m_gateOpen = false;
    }
    void openGate()
    {
        {
            std::lock_guard guard(m_mutex);
            m_gateOpen = true;
        }
        m_changed.notify_all();
    }
    // Lookups currently held at the gate.
    int waiting() const
    {
        std::lock_guard guard(m_mutex);
        return m_waiting;
    }

    std::optional<QList<QByteArray>> addressesForHost(const QByteArray &host, int family) override
    {
        std::unique_lock lock(m_mutex);
        ++m_counts[host + (family == AF_INET6 ? "/6" : "/4")];
        ++m_waiting;
        m_changed.wait(lock, [this] { return m_gateOpen; });
        --m_waiting;
        const QHash<QByteArray, QList<QByteArray>> &table = family == AF_INET6 ? m_v6 : m_v4;
        if (!table.contains(host)) return std::nullopt;
        return table.value(host);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QByteArray, QList<QByteArray>> m_v6;
    QHash<QByteArray, QList<QByteArray>> m_v4;
    QHash<QByteArray, int> m_counts;
    bool m_gateOpen = true;
    int m_waiting = 0;
};

// Installs a resolver and a clean cache for one test; restores the system
// resolver afterwards.
class ZTestResolverScope {
public:
    explicit ZTestResolverScope(std::shared_ptr<ZHostResolver> resolver)
    {
        ZHostLookup::clearCache();
        ZHostLookup::setResolver(std::move(resolver));
    }
    ~ZTestResolverScope()
    {
        ZHostLookup::setResolver(nullptr);
        ZHostLookup::setClock(nullptr);
        ZHostLookup::clearCache();
    }
};
