/*
 * Answers host-name queries from a mutex-guarded table that background threads fill.
 * addressesOrWait returns a fresh entry, joins a pending one, or inserts a pending one and starts
 * runLookup. That thread asks the resolver for IPv6 and then IPv4 addresses, stores the joined
 * list and wakes the registered waiters. The wake carries no addresses, so a caller told to wait
 * has to call addressesOrWait again. A failed lookup is stored as an empty list and looks like a
 * host without addresses until it expires. The table's lock is released before a thread is
 * started, the resolver is called or a waiter is woken.
 */
#include "ZNet/ZHostLookup.h"

#include "Platform/core/ZConditionLock.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/text/ZIDNExtensions.h"

#include <QHash>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

ZHostResolver::~ZHostResolver() = default;

std::optional<QList<QByteArray>> ZSystemHostResolver::addressesForHost(const QByteArray &host,
                                                                       int family)
{
    // A name with a NUL would be looked up cut short.
    if (host.isEmpty() || host.contains('\0')) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = family;
    // Without a socket type getaddrinfo may list the same address once for each type it knows.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(host.constData(), nullptr, &hints, &list);
    // The name exists but has no address of this family, which is an answer and not a failure.
    // Other codes, such as EAI_NONAME, count as failed.
    if (rc == EAI_NODATA || rc == EAI_ADDRFAMILY) return QList<QByteArray>();
    if (rc != 0) return std::nullopt;
    QList<QByteArray> result;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        QByteArray address;
        if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            // Built afresh from the bare address, so all other fields are zero and equal addresses
            // have equal bytes. The duplicate test below compares those bytes.
            sockaddr_in6 sa{};
            sa.sin6_family = AF_INET6;
            sa.sin6_addr = reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr)->sin6_addr;
            address = QByteArray(reinterpret_cast<const char *>(&sa), sizeof sa);
        } else if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr = reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr;
            address = QByteArray(reinterpret_cast<const char *>(&sa), sizeof sa);
        }
        if (!address.isEmpty() && !result.contains(address)) result << address;
    }
    freeaddrinfo(list);
    return result;
}

namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One host's state in the table. It starts pending and turns finished once, when its result is
// stored; after that it is only read or erased.
struct Entry {
    // While the lookup runs: the conditions of the callers waiting for it.
    bool pending = true;
    std::vector<std::shared_ptr<ZConditionLock>> waiters;
    // Once finished.
    QList<QByteArray> addresses;
    // In seconds of Cache::clock, so it is comparable only with later readings of that same clock.
    double finishedAt = 0;
};

// Never destroyed: detached lookup threads may still store results while the
// process exits.
struct Cache {
    std::mutex lock;
    QHash<QByteArray, Entry> entries;              // guarded by lock
    std::shared_ptr<ZHostResolver> resolver;       // guarded by lock
    std::function<double()> clock = steadySeconds; // guarded by lock
};

Cache &cache()
{
    static Cache *const c = new Cache;
    return *c;
}

// Sets the condition the caller sleeps on. Taking the lock first is required before
// unlockWithCondition. A waiter whose caller has already left after an abort is still valid here,
// since the entry shares its ownership.
void wake(const std::shared_ptr<ZConditionLock> &waiter)
{
    waiter->lock();
    waiter->unlockWithCondition(1);
}

// The list a lookup of one family adds; an unset optional when it failed.
std::optional<QList<QByteArray>> lookUp(ZHostResolver &resolver, const QByteArray &key, int family)
{
    // Runs on the lookup thread without the cache lock, so a slow resolver delays only the callers
    // of this host.
    std::optional<QList<QByteArray>> found = resolver.addressesForHost(key, family);
    if (!found) return found;
    QList<QByteArray> kept;
    for (const QByteArray &a : *found) {
        // Only the two Internet families, as full records with port 0.
        if (a.size() == qsizetype(sizeof(sockaddr_in6)) &&
            reinterpret_cast<const sockaddr *>(a.constData())->sa_family == AF_INET6) {
            QByteArray copy = a;
            reinterpret_cast<sockaddr_in6 *>(copy.data())->sin6_port = 0;
            kept << copy;
        } else if (a.size() == qsizetype(sizeof(sockaddr_in)) &&
                   reinterpret_cast<const sockaddr *>(a.constData())->sa_family == AF_INET) {
            QByteArray copy = a;
            reinterpret_cast<sockaddr_in *>(copy.data())->sin_port = 0;
            kept << copy;
        }
    }
    return kept;
}

// Body of the lookup thread. Whatever happens in the resolver or the settings, it goes on to
// finish the entry, because callers sleep until their waiter is set to 1.
void runLookup(const QByteArray &key, std::shared_ptr<ZHostResolver> resolver)
{
    // Stays unset when both families fail or are switched off, and is then stored as an empty
    // list.
    std::optional<QList<QByteArray>> list;
    try {
        // Held for the whole lookup: the shared instance may be replaced meanwhile.
        const std::shared_ptr<ZUserDefaults> held = ZUserDefaults::sharedStandardUserDefaults();
        ZUserDefaults &defaults = *held;
        const QString host = QString::fromLatin1(key);
        if (!defaults.boolForKey(QStringLiteral("ZSocketDisableIPv6")) &&
            !ZHostLookup::isIPv4OnlyHost(
                host, defaults.stringArrayForKey(QStringLiteral("ZSocketIPv4OnlyDomains"))))
            list = lookUp(*resolver, key, AF_INET6);
        if (!defaults.boolForKey(QStringLiteral("ZSocketDisableIPv4"))) {
            std::optional<QList<QByteArray>> v4 = lookUp(*resolver, key, AF_INET);
            if (v4) {
                if (list)
                    *list << *v4;
                else
                    list = v4;
            }
        }
    } catch (const ZException &e) {
        ZLog("Looking up host %@ failed: %@", QString::fromLatin1(key), e.reason());
    } catch (const std::exception &e) {
        ZLog("Looking up host %@ failed: %s", QString::fromLatin1(key), e.what());
    }

    std::vector<std::shared_ptr<ZConditionLock>> waiters;
    {
        Cache &c = cache();
        std::lock_guard guard(c.lock);
        // The entry is still there: addressesOrWait and clearCache erase only finished entries.
        Entry &entry = c.entries[key];
        // Taken out in the same locked section that clears pending, so a caller either is in this
        // list and gets woken, or finds the finished entry.
        waiters.swap(entry.waiters);
        entry.pending = false;
        entry.addresses = list.value_or(QList<QByteArray>());
        entry.finishedAt = c.clock();
    }
    for (const auto &w : waiters)
        wake(w);
}

} // namespace

// Checks and registers under one lock, so two callers asking for the same new host cannot both
// start a thread: the first inserts the pending entry and the second joins it.
ZHostLookup::Answer ZHostLookup::addressesOrWait(const QByteArray &key,
                                                 const std::shared_ptr<ZConditionLock> &waiter)
{
    Cache &c = cache();
    std::shared_ptr<ZHostResolver> resolver;
    {
        std::lock_guard guard(c.lock);
        auto it = c.entries.find(key);
        if (it != c.entries.end() && !it->pending) {
            // An entry finished at 10.0 still answers at 10.9, but at 11.0 it is erased and looked
            // up again. The absolute value also expires entries whose time lies a second or more
            // ahead, as can happen after setClock.
            if (std::abs(c.clock() - it->finishedAt) < 1.0) return Answer{true, it->addresses};
            c.entries.erase(it);
            it = c.entries.end();
        }
        if (it != c.entries.end()) {
            it->waiters.push_back(waiter);
            return Answer{};
        }
        Entry entry;
        entry.waiters.push_back(waiter);
        // Inserted before the thread exists, so callers arriving from now on join this lookup.
        c.entries.insert(key, entry);
        if (!c.resolver) c.resolver = std::make_shared<ZSystemHostResolver>();
        // The thread gets its own reference, so setResolver can swap the shared one while this
        // lookup runs.
        resolver = c.resolver;
    }
    try {
        std::thread(runLookup, key, std::move(resolver)).detach();
    } catch (const std::system_error &e) {
        // No thread: finish the entry at once as a failed lookup so no caller
        // waits for a lookup that never runs.
        ZLog("Cannot start host lookup thread: %s", e.what());
        std::vector<std::shared_ptr<ZConditionLock>> waiters;
        {
            std::lock_guard guard(c.lock);
            Entry &entry = c.entries[key];
            waiters.swap(entry.waiters);
            entry.pending = false;
            entry.addresses.clear();
            entry.finishedAt = c.clock();
        }
        for (const auto &w : waiters)
            wake(w);
    }
    // Unfinished even when no thread could be started. The waiter is then already at condition 1,
    // so the caller wakes at once and finds the empty list on its next call.
    return Answer{};
}

QByteArray ZHostLookup::asciiHostName(const QString &host)
{
    bool ascii = true;
    for (QChar ch : host)
        if (ch.unicode() > 0x7f) {
            ascii = false;
            break;
        }
    if (ascii) return host.toLatin1();
    const QString converted = zb::ZB_IDNToASCIIWithOptions(host, zb::ZIDNAAllowUnassigned);
    // The UTF-8 bytes still make a usable key, so the resolver decides whether such a name exists.
    if (converted.isNull()) return host.toUtf8();
    return converted.toLatin1();
}

bool ZHostLookup::isIPv4OnlyHost(const QString &host, const QStringList &domains)
{
    for (const QString &domain : domains) {
        if (domain.isEmpty() || !host.endsWith(domain, Qt::CaseInsensitive)) continue;
        const qsizetype start = host.size() - domain.size();
        if (start == 0 || domain.startsWith(QLatin1Char('.')) ||
            host.at(start - 1) == QLatin1Char('.'))
            return true;
    }
    return false;
}

QString ZHostLookup::numericHostText(const QByteArray &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.size() >= qsizetype(sizeof(sockaddr_in6)) &&
        reinterpret_cast<const sockaddr *>(address.constData())->sa_family == AF_INET6) {
        sockaddr_in6 sa;
        // Copied out because the byte array's data need not be aligned for the structure.
        std::memcpy(&sa, address.constData(), sizeof sa);
        if (inet_ntop(AF_INET6, &sa.sin6_addr, text, sizeof text)) return QString::fromLatin1(text);
    } else if (address.size() >= qsizetype(sizeof(sockaddr_in)) &&
               reinterpret_cast<const sockaddr *>(address.constData())->sa_family == AF_INET) {
        sockaddr_in sa;
        std::memcpy(&sa, address.constData(), sizeof sa);
        if (inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text)) return QString::fromLatin1(text);
    }
    return QString();
}

// After a null resolver, the next lookup that starts creates a system resolver.
void ZHostLookup::setResolver(std::shared_ptr<ZHostResolver> resolver)
{
    Cache &c = cache();
    std::lock_guard guard(c.lock);
    c.resolver = std::move(resolver);
}

// The clock is called with the cache lock held, so it must not call back into ZHostLookup. Stored
// finish times are not converted to the new clock.
void ZHostLookup::setClock(std::function<double()> clock)
{
    Cache &c = cache();
    std::lock_guard guard(c.lock);
    c.clock = clock ? std::move(clock) : std::function<double()>(steadySeconds);
}

// Pending entries have to stay, since they hold the waiters that runLookup must wake.
void ZHostLookup::clearCache()
{
    Cache &c = cache();
    std::lock_guard guard(c.lock);
    for (auto it = c.entries.begin(); it != c.entries.end();) {
        if (it->pending)
            ++it;
        else
            it = c.entries.erase(it);
    }
}
