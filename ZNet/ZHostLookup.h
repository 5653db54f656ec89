#pragma once
// The process-wide host-name lookup behind every connect by name: one
// detached thread per lookup, results shared by every caller for one second,
// concurrent requests for one host coalesced into one lookup. The cache and
// its lock are shared by all sockets; the lock is never held while waiting or
// resolving. Any thread.
//
// Addresses are "address buffers": the bytes of a sockaddr_in6 (28 bytes) or
// sockaddr_in (16 bytes) in the system's layout, port 0 in the cache.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ZConditionLock;

// The per-family name service the lookup threads call. Implementations must be
// safe to call from several threads at once.
class ZHostResolver {
public:
    virtual ~ZHostResolver();
    // The addresses of an ASCII host name for one family (AF_INET6 or AF_INET),
    // in the resolver's order, as address buffers with port 0. std::nullopt when
    // the lookup failed; an empty list when the host exists without addresses
    // of that family. May block.
    virtual std::optional<QList<QByteArray>> addressesForHost(const QByteArray &host,
                                                              int family) = 0;
};

// The system resolver (getaddrinfo per family).
class ZSystemHostResolver : public ZHostResolver {
public:
    std::optional<QList<QByteArray>> addressesForHost(const QByteArray &host, int family) override;
};

class ZHostLookup {
public:
    // What a caller finds in the cache: a finished list (empty when the host has
    // no address), or that it must wait for a lookup in progress.
    struct Answer {
        bool finished = false;
        QList<QByteArray> addresses;
    };

    // Looks key (the ASCII host name) up in the cache. A finished entry less than
    // one second old is the answer; otherwise waiter is registered on the
    // pending lookup (started now when there is none) and is set to condition 1
    // when that lookup has stored its result.
    static Answer addressesOrWait(const QByteArray &key,
                                  const std::shared_ptr<ZConditionLock> &waiter);

    // The ASCII form used as cache key and lookup input: the name itself when it
    // is ASCII, else its IDNA form, else (conversion failed) its UTF-8 bytes.
    static QByteArray asciiHostName(const QString &host);

    // True when an entry of the "ZSocketIPv4OnlyDomains" list covers host: the
    // host ends with the entry (ignoring case) and either is the entry, or the
    // entry begins with a dot, or a dot stands before the matched part.
    static bool isIPv4OnlyHost(const QString &host, const QStringList &domains);

    // The numeric text of an address buffer ("::1", "127.0.0.1"); a null
    // string for other families or malformed buffers.
    static QString numericHostText(const QByteArray &address);

    // Test seams. The resolver and the clock (seconds, monotonic) apply to
    // lookups started afterwards; null restores the system's. clearCache
    // forgets finished entries (pending ones finish normally).
    static void setResolver(std::shared_ptr<ZHostResolver> resolver);
    static void setClock(std::function<double()> clock);
    static void clearCache();
};
