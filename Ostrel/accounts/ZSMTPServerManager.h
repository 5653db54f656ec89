#pragma once
// ZSMTPServerManager: the ordered list of outgoing servers ("SMTPServers" in
// the user defaults) and the default server every send uses instead of the
// account's own ("DefaultSMTPServerIdentifier"). It gives new servers their
// identifiers, announces additions, removals and replacements, clears the
// authentication of servers whose authentication account was removed, and
// saves the list (the servers' passwords go to the keychain then) when the
// keychain switch moved them.
//
// Any thread: _lock guards _SMTPServers only; notifications, the servers'
// own saves and the writes of the user defaults happen outside it.

#include <QList>
#include <QString>
#include <memory>

#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"

class ZSMTPServer;

extern const QString ZSMTPServerManagerDidAddServerNotification;
extern const QString ZSMTPServerManagerDidRemoveServerNotification;
extern const QString ZSMTPServerManagerDidChangeServersNotification;

class ZSMTPServerManager : public ZObject {
    Z_OBJECT(ZSMTPServerManager)
public:
    // Loads the list; saves it at once when a loaded server came out
    // modified. Observes account removals and the keychain switch.
    ZSMTPServerManager();
    ~ZSMTPServerManager() override;

    // The one manager, made on first use; never freed.
    static std::shared_ptr<ZSMTPServerManager> sharedSMTPServerManager();
    // Replaces the shared manager (tests); null makes the next use load a
    // new one.
    static void setSharedSMTPServerManager(const std::shared_ptr<ZSMTPServerManager> &manager);

    QList<std::shared_ptr<ZSMTPServer>> SMTPServers() const;
    // Removes the servers not in the list, adds the new ones (giving them
    // identifiers) and, when the order then differs, takes the list's order
    // and objects. Nothing is saved.
    void setSMTPServers(const QList<std::shared_ptr<ZSMTPServer>> &servers);
    qint64 numberOfSMTPServers() const;
    // By identifier; ZNotFound when absent.
    qint64 indexOfSMTPServer(const std::shared_ptr<ZSMTPServer> &server) const;
    qint64 indexOfSMTPServerIdenticalTo(const std::shared_ptr<ZSMTPServer> &server) const;
    // Raises NSRangeException past the end.
    std::shared_ptr<ZSMTPServer> SMTPServerAtIndex(qint64 index) const;
    std::shared_ptr<ZSMTPServer> SMTPServerWithIdentifier(const QString &identifier) const;
    // A server with the same settings as the given one (identifier, name and
    // authentication account aside), or null: how servers converted from the old account layout
    // find the one an earlier account made.
    std::shared_ptr<ZSMTPServer> SMTPServerWithSettingsOf(const ZSMTPServer &server) const;
    // Appends, giving a server without identifier a new one.
    void addSMTPServer(const std::shared_ptr<ZSMTPServer> &server);
    // Removes every equal server; the notice is posted also when none was
    // listed. Null is ignored.
    void removeSMTPServer(const std::shared_ptr<ZSMTPServer> &server);
    // Saves every server and writes the list; false when the settings were
    // not written or a server's password could not be saved.
    bool saveChanges();

    std::shared_ptr<ZSMTPServer> defaultSMTPServer() const;
    // Null or a server without identifier removes the setting. Not saved.
    void setDefaultSMTPServer(const std::shared_ptr<ZSMTPServer> &server);

    // An account with this identifier was removed: servers that logged in
    // through it authenticate no more; saved when any changed.
    void accountDidRemove(const QString &accountIdentifier);
    // The keychain switch changed: every server's password moves, then the
    // list is saved.
    void keychainPropertyDidChange(bool oldValue);

private:
    void loadSMTPServers();
    // A free identifier: seconds since 1970, raised until unused. Under _lock.
    QString newIdentifierLocked() const;
    void post(const QString &name, const std::shared_ptr<ZSMTPServer> &server);

    QList<std::shared_ptr<ZSMTPServer>> _SMTPServers; // guarded by _lock
    mutable ZLock _lock{"ZSMTPServerManager"};
};
