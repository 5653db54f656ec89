/*
 * Keeps the ordered list of outgoing servers, loads it from the user defaults and writes it back.
 * _lock guards the list; methods that call into servers at length work on a copy from SMTPServers,
 * and notifications are posted after the lock is released, so observers may call back in. Adding,
 * removing and replacing change the list in memory only, and saveChanges stores it. The manager
 * also listens for removed accounts and for a change of the keychain setting, updates the servers
 * concerned and saves.
 */
#include "Ostrel/accounts/ZSMTPServerManager.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZRange.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"

#include <QDateTime>
#include <mutex>

const QString ZSMTPServerManagerDidAddServerNotification =
    QStringLiteral("ZSMTPServerManagerDidAddServerNotification");
const QString ZSMTPServerManagerDidRemoveServerNotification =
    QStringLiteral("ZSMTPServerManagerDidRemoveServerNotification");
const QString ZSMTPServerManagerDidChangeServersNotification =
    QStringLiteral("ZSMTPServerManagerDidChangeServersNotification");

namespace {
namespace serverlist {
const QString serversKey = QStringLiteral("SMTPServers");
const QString defaultServerKey = QStringLiteral("DefaultSMTPServerIdentifier");
const QString serverInfoKey = QStringLiteral("ZSMTPServer");
const QString accountInfoKey = QStringLiteral("ZAccount");
const QString oldValueKey = QStringLiteral("OldValue");
// These three must stay spelled as in ZSMTPServer.cpp; SMTPServerWithSettingsOf uses them to strip
// entries from a server's properties.
const QString identifierKey = QStringLiteral("Identifier");
const QString descriptionKey = QStringLiteral("Description");
const QString authAccountKey = QStringLiteral("AccountIdentifierForAuthentication");
} // namespace serverlist

std::mutex s_sharedServersMutex;
std::shared_ptr<ZSMTPServerManager> s_sharedServers; // guarded by s_sharedServersMutex

// Null-tolerant: two nulls match, and a null never matches a server.
bool sameIdentifier(const std::shared_ptr<ZSMTPServer> &a, const std::shared_ptr<ZSMTPServer> &b)
{
    return a == b || (a && b && a->isEqual(*b));
}
} // namespace

Z_DEFINE_CLASS(ZSMTPServerManager, ZObject, 0) {}

ZSMTPServerManager::ZSMTPServerManager()
{
    loadSMTPServers();
    // Any sender: the account manager may be the one being made right now.
    ZNotificationCenter::defaultCenter().addObserver(
        this, ZAccountManagerDidRemoveAccountNotification, nullptr, [this](const ZNotification &n) {
            // A notification without an account under this key gives null and is ignored.
            const auto account = zObject<ZAccount>(n.userInfo().value(serverlist::accountInfoKey));
            if (account) accountDidRemove(account->identifier());
        });
    ZNotificationCenter::defaultCenter().addObserver(
        this, ZKeychainPropertyDidChangeNotification, nullptr, [this](const ZNotification &n) {
            keychainPropertyDidChange(n.userInfo().value(serverlist::oldValueKey).toBool());
        });
}

ZSMTPServerManager::~ZSMTPServerManager()
{
    // Both observers capture this, so they must be gone before the object is.
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<ZSMTPServerManager> ZSMTPServerManager::sharedSMTPServerManager()
{
    {
        std::lock_guard lock(s_sharedServersMutex);
        if (s_sharedServers) return s_sharedServers;
    }
    // Made outside the lock, because the constructor loads, may save and registers observers, and
    // a call back into this function would block on the mutex. Two threads may each make one; the
    // first to lock again wins, and the other's is destroyed on return.
    auto made = std::make_shared<ZSMTPServerManager>();
    std::lock_guard lock(s_sharedServersMutex);
    if (!s_sharedServers) s_sharedServers = made;
    return s_sharedServers;
}

void ZSMTPServerManager::setSharedSMTPServerManager(const std::shared_ptr<ZSMTPServerManager> &manager)
{
    // After setting null, the next sharedSMTPServerManager makes a new manager from the stored
    // list.
    std::lock_guard lock(s_sharedServersMutex);
    s_sharedServers = manager;
}

void ZSMTPServerManager::loadSMTPServers()
{
    QList<std::shared_ptr<ZSMTPServer>> loaded;
    bool modified = false;
    for (const QVariant &element :
         ZUserDefaults::standardUserDefaults().objectForKey(serverlist::serversKey).toList()) {
        // An element that is not a map is skipped, and so disappears from the stored list at the
        // next save.
        if (element.typeId() != QMetaType::QVariantMap) continue;
        auto server = std::make_shared<ZSMTPServer>(element.toMap());
        modified = modified || server->isModified();
        loaded << server;
    }
    {
        std::lock_guard lock(_lock);
        _SMTPServers = loaded;
    }
    // Runs after the lock is released, since saveChanges takes _lock itself through SMTPServers.
    if (modified) saveChanges();
}

QList<std::shared_ptr<ZSMTPServer>> ZSMTPServerManager::SMTPServers() const
{
    std::lock_guard lock(_lock);
    // The list is a copy but the servers in it are shared, so changing one changes the listed one.
    return _SMTPServers;
}

qint64 ZSMTPServerManager::numberOfSMTPServers() const
{
    std::lock_guard lock(_lock);
    return _SMTPServers.size();
}

// Finds another object with the same identifier too, while indexOfSMTPServerIdenticalTo wants the
// very same object. Null gives ZNotFound, as no nulls get into the list.
qint64 ZSMTPServerManager::indexOfSMTPServer(const std::shared_ptr<ZSMTPServer> &server) const
{
    std::lock_guard lock(_lock);
    for (qsizetype i = 0; i < _SMTPServers.size(); ++i)
        if (sameIdentifier(_SMTPServers[i], server)) return i;
    return ZNotFound;
}

qint64 ZSMTPServerManager::indexOfSMTPServerIdenticalTo(const std::shared_ptr<ZSMTPServer> &server) const
{
    std::lock_guard lock(_lock);
    const qsizetype i = _SMTPServers.indexOf(server);
    return i < 0 ? ZNotFound : i;
}

std::shared_ptr<ZSMTPServer> ZSMTPServerManager::SMTPServerAtIndex(qint64 index) const
{
    qsizetype count = 0;
    {
        std::lock_guard lock(_lock);
        count = _SMTPServers.size();
        if (index >= 0 && index < count) return _SMTPServers[index];
    }
    // Reached for a negative index or one at or past the count: with 2 servers, index 2 reports [0
    // .. 1].
    ZException::raise(NSRangeException, "index %ld beyond bounds [0 .. %ld]", index,
                      qint64(count) - 1);
}

std::shared_ptr<ZSMTPServer> ZSMTPServerManager::SMTPServerWithIdentifier(const QString &identifier) const
{
    if (identifier.isNull()) return nullptr;
    for (const auto &server : SMTPServers())
        if (server->identifier() == identifier) return server;
    return nullptr;
}

// Compares copies of the properties without identifier, name and authentication account, so two
// servers that differ only in those match. The first in list order is returned.
std::shared_ptr<ZSMTPServer> ZSMTPServerManager::SMTPServerWithSettingsOf(const ZSMTPServer &server) const
{
    auto settings = [](const ZSMTPServer &s) {
        QVariantMap p = s.properties();
        p.remove(serverlist::identifierKey);
        p.remove(serverlist::descriptionKey);
        p.remove(serverlist::authAccountKey);
        return p;
    };
    const QVariantMap wanted = settings(server);
    for (const auto &listed : SMTPServers())
        if (settings(*listed) == wanted) return listed;
    return nullptr;
}

// The caller must hold _lock, so the list is read directly. Starts at the current second and
// counts up past used numbers: if 1000 and 1001 are taken, the result is 1002.
QString ZSMTPServerManager::newIdentifierLocked() const
{
    qint64 seconds = QDateTime::currentSecsSinceEpoch();
    for (;;) {
        const QString candidate = QString::number(seconds);
        bool used = false;
        for (const auto &s : _SMTPServers)
            used = used || s->identifier() == candidate;
        if (!used) return candidate;
        ++seconds;
    }
}

void ZSMTPServerManager::addSMTPServer(const std::shared_ptr<ZSMTPServer> &server)
{
    if (!server) return;
    {
        std::lock_guard lock(_lock);
        // Chosen and appended under one lock, so two threads adding at once cannot get the same
        // identifier.
        if (server->identifier().isEmpty()) server->setIdentifier(newIdentifierLocked());
        _SMTPServers << server;
    }
    post(ZSMTPServerManagerDidAddServerNotification, server);
}

// Removes by identifier, so another object with the same one will do. The notification carries the
// server passed in and is posted even when nothing matched. A default pointing at the removed
// server stays stored, and defaultSMTPServer then returns null.
void ZSMTPServerManager::removeSMTPServer(const std::shared_ptr<ZSMTPServer> &server)
{
    if (!server) return;
    {
        std::lock_guard lock(_lock);
        _SMTPServers.removeIf([&](const auto &s) { return sameIdentifier(s, server); });
    }
    post(ZSMTPServerManagerDidRemoveServerNotification, server);
}

// Works by difference so that observers hear of each server. From [A, B] to [C, A]: B is removed,
// C is appended giving [A, C], and as the order differs the list is replaced and the change
// notification posted. To [A, C], the steps end after the append without it.
void ZSMTPServerManager::setSMTPServers(const QList<std::shared_ptr<ZSMTPServer>> &servers)
{
    auto contains = [](const QList<std::shared_ptr<ZSMTPServer>> &list,
                       const std::shared_ptr<ZSMTPServer> &server) {
        for (const auto &s : list)
            if (sameIdentifier(s, server)) return true;
        return false;
    };
    QList<std::shared_ptr<ZSMTPServer>> gone;
    {
        std::lock_guard lock(_lock);
        for (const auto &s : _SMTPServers)
            if (!contains(servers, s)) gone << s;
    }
    // Done from a collected list because removeSMTPServer takes _lock itself and posts.
    for (const auto &s : gone)
        removeSMTPServer(s);
    QList<std::shared_ptr<ZSMTPServer>> added;
    {
        std::lock_guard lock(_lock);
        for (const auto &s : servers)
            if (s && !contains(_SMTPServers, s)) added << s;
    }
    for (const auto &s : added)
        addSMTPServer(s);
    {
        std::lock_guard lock(_lock);
        bool same = _SMTPServers.size() == servers.size();
        for (qsizetype i = 0; same && i < servers.size(); ++i)
            same = sameIdentifier(_SMTPServers[i], servers[i]);
        // Equal identifiers in the same order count as no change, and the objects already listed
        // stay.
        if (same) return;
        _SMTPServers.clear();
        for (const auto &s : servers)
            if (s) _SMTPServers << s;
    }
    post(ZSMTPServerManagerDidChangeServersNotification, nullptr);
}

bool ZSMTPServerManager::saveChanges()
{
    const QList<std::shared_ptr<ZSMTPServer>> servers = SMTPServers();
    bool passwordsSaved = true;
    QVariantList stored;
    for (const auto &server : servers) {
        // The call stands first so that && cannot skip it: each server is saved even after an
        // earlier one failed. The properties are read afterwards, so they include what saving
        // changed.
        passwordsSaved = server->saveChanges() && passwordsSaved;
        stored << server->properties();
    }
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    defaults.setObject(stored, serverlist::serversKey);
    // synchronize also runs when a password failed; the result is then false although the list was
    // handed over.
    return defaults.synchronize() && passwordsSaved;
}

std::shared_ptr<ZSMTPServer> ZSMTPServerManager::defaultSMTPServer() const
{
    const QVariant id = ZUserDefaults::standardUserDefaults().objectForKey(serverlist::defaultServerKey);
    if (id.typeId() != QMetaType::QString) return nullptr;
    return SMTPServerWithIdentifier(id.toString());
}

void ZSMTPServerManager::setDefaultSMTPServer(const std::shared_ptr<ZSMTPServer> &server)
{
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    const QString id = server ? server->identifier() : QString();
    if (id.isEmpty()) defaults.removeObjectForKey(serverlist::defaultServerKey);
    else defaults.setObject(id, serverlist::defaultServerKey);
}

void ZSMTPServerManager::accountDidRemove(const QString &accountIdentifier)
{
    // Needed because Qt treats null and empty strings as equal: an empty identifier would match
    // each server that names no account and reset its authentication.
    if (accountIdentifier.isEmpty()) return;
    bool changed = false;
    for (const auto &server : SMTPServers()) {
        if (server->accountIdentifierForAuthentication() != accountIdentifier) continue;
        // Both types that use the account, 1 and 2, go back to none.
        server->setAuthType(0);
        server->setAccountIdentifierForAuthentication(QString());
        changed = true;
    }
    if (changed) saveChanges();
}

void ZSMTPServerManager::keychainPropertyDidChange(bool oldValue)
{
    for (const auto &server : SMTPServers())
        server->keychainPropertyDidChange(oldValue);
    saveChanges();
}

// Call it without _lock held. Without a server the info map stays empty, as for the change
// notification.
void ZSMTPServerManager::post(const QString &name, const std::shared_ptr<ZSMTPServer> &server)
{
    QVariantMap info;
    if (server) info.insert(serverlist::serverInfoKey, zVariant(server));
    ZNotificationCenter::defaultCenter().postNotificationName(name, sharedSelf(), info);
}
