#pragma once
// ZMailAccount: an account that sends and receives: its sender identity
// ("Sending"), its receiving settings ("Receiving"), the outgoing server it
// names ("SMTPServer"), the online switch, its reserved folder names (which
// may be held by another account's local store) and the statistics of the
// last mail check. As a session it answers the passwords of its receiving
// server and its outgoing server and keeps a password that has just logged
// in. Loading converts the old layout ("General" and a "Sending" that held
// the outgoing server) into the current one with a server of the list.
// Abstract: ZPOP3Account and the IMAP account fill it in.
//
// Any thread for the settings (ZPropertyHolder; _propertiesLock also guards
// the cached names and the last check date).

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "Ostrel/accounts/ZAccount.h"
#include "Platform/core/ZDate.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ZReceivingProperty;
class ZSendingProperty;
class ZSMTPServer;
class ZSMTPTransport;
class ZStore;

class ZMailAccount : public ZAccount {
    Z_OBJECT(ZMailAccount)
public:
    using ReceivingFactory =
        std::function<std::shared_ptr<ZReceivingProperty>(const QVariantMap &properties)>;

    // The stored settings, converted from the old layout first; the sender
    // identity and the receiving settings (made by the factory) from their
    // dictionaries. A server made or found by the conversion is linked.
    ZMailAccount(const QVariantMap &properties, const ReceivingFactory &receivingFactory);
    ~ZMailAccount() override;

    void getDefaultProperties(QVariantMap &defaults) const override;

    bool isMailAccount() const override { return true; }
    std::shared_ptr<ZSendingProperty> sendingProperty() const { return _sendingProperty; }
    std::shared_ptr<ZReceivingProperty> receivingProperty() const { return _receivingProperty; }

    virtual bool isOnline() const;
    // Enqueues ZAccountDidChangeOnlineNotification when it changed.
    virtual void setOnline(bool online);
    bool includesInSendAndReceiveAll() const;
    void setIncludesInSendAndReceiveAll(bool includes);

    // The server named by "SMTPServer" in the shared server list; null when
    // none.
    std::shared_ptr<ZSMTPServer> SMTPServer() const;
    void setSMTPServer(const std::shared_ptr<ZSMTPServer> &server);
    std::shared_ptr<ZObject> outgoingServer() const override;
    // A new transport from the server; null without one.
    std::shared_ptr<ZSMTPTransport> SMTPTransport();
    // A new, unconnected store for the receiving server. Abstract.
    virtual std::shared_ptr<ZStore> receivingStore();

    std::optional<ZDate> lastCheckDate() const;
    void setLastCheckDate(const std::optional<ZDate> &date);
    quint64 lastNewCount() const { return _lastNewCount; }
    void setLastNewCount(quint64 count) { _lastNewCount = count; }
    quint64 lastJunkCount() const { return _lastJunkCount; }
    void setLastJunkCount(quint64 count) { _lastJunkCount = count; }

    // Forwarded to the sender identity.
    std::shared_ptr<ZInetAddress> address() const;
    ZInetAddressList addresses() const;
    std::shared_ptr<ZInetAddress> addressCommonWithAddress(const std::shared_ptr<ZAddress> &address) const;
    std::shared_ptr<ZInetAddress> firstAddressCommonWithAddresses(const QList<std::shared_ptr<ZAddress>> &addresses) const;
    ZInetAddressList addressesCommonWithAddresses(const QList<std::shared_ptr<ZAddress>> &addresses) const;

    static QString defaultInboxFolderName();
    static QString defaultOutboxFolderName();
    static QString defaultDraftFolderName();
    static QString defaultQueueFolderName();
    QString inboxFolderName() const;
    void setInboxFolderName(const QString &name);
    QString outboxFolderName() const;
    void setOutboxFolderName(const QString &name);
    QString draftFolderName() const;
    void setDraftFolderName(const QString &name);
    // Whether the settings hold a name (the user's or one found before),
    // rather than the default.
    bool storesOutboxFolderName() const;
    bool storesDraftFolderName() const;
    QString queueFolderName() const;
    void setQueueFolderName(const QString &name);
    // The account whose local store holds the folder: the one named, else
    // this one. Setting this account or null removes the setting.
    std::shared_ptr<ZAccount> outboxAccount();
    void setOutboxAccount(const std::shared_ptr<ZAccount> &account);
    std::shared_ptr<ZAccount> draftAccount();
    void setDraftAccount(const std::shared_ptr<ZAccount> &account);
    std::shared_ptr<ZAccount> queueAccount();
    void setQueueAccount(const std::shared_ptr<ZAccount> &account);
    bool holdsOwnOutbox() const;
    bool holdsOwnDraft() const;
    bool holdsOwnQueue() const;
    std::shared_ptr<ZFolder> localInboxFolder();
    std::shared_ptr<ZFolder> localOutboxFolder();
    std::shared_ptr<ZFolder> localDraftFolder();
    std::shared_ptr<ZFolder> localQueueFolder();

    QString displayNameForFolderNamed(const QString &fullName) const override;
    bool isReservedFolderName(const QString &fullName) const override;

    // The account's settings with "Sending" and "Receiving".
    QVariantMap properties() const override;
    bool isModified() const;
    // The account, then its identity, then its receiving settings (whose
    // password may go to the keychain); false when that failed.
    bool saveChanges() override;

    // Session: the receiving server's user, password and save switch for its
    // scheme, and for the outgoing server's when that logs in with the
    // receiving settings; else the outgoing server's.
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &url) override;
    // Keeps a password that has just logged in where it belongs (receiving
    // settings or outgoing server) and saves that list; another scheme is
    // logged and nothing is kept.
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &url) override;

    // The old layout converted: the account's own keys from "General", a
    // server made from the old sending settings (its password read back
    // with the host name as key) or an equal one of the list, handed back
    // in *server. Any other dictionary comes back as it is, *server null.
    static QVariantMap convertProperty(const QVariantMap &stored, std::shared_ptr<ZSMTPServer> *server);

protected:
    // The defaults of the folder names for this kind of account.
    virtual QString classDefaultInboxFolderName() const { return defaultInboxFolderName(); }
    virtual QString classDefaultOutboxFolderName() const { return defaultOutboxFolderName(); }
    virtual QString classDefaultDraftFolderName() const { return defaultDraftFolderName(); }
    // The local store of the account holding a folder.
    std::shared_ptr<ZFolder> heldFolder(const std::shared_ptr<ZAccount> &holder, const QString &name);

private:
    struct LoadedSettings;
    ZMailAccount(const LoadedSettings &loaded, const ReceivingFactory &receivingFactory);
    static LoadedSettings loadedSettings(const QVariantMap &stored);

    std::shared_ptr<ZAccount> holderAccount(const QString &key);
    void setHolderAccount(const QString &key, const std::shared_ptr<ZAccount> &account);
    bool holdsOwn(const QString &key) const;

    std::shared_ptr<ZSendingProperty> _sendingProperty;
    std::shared_ptr<ZReceivingProperty> _receivingProperty;
    std::optional<ZDate> _lastCheckDate; // guarded by _propertiesLock
    std::atomic<quint64> _lastNewCount{0};
    std::atomic<quint64> _lastJunkCount{0};
    mutable QString _inboxFolderName;  // guarded by _propertiesLock
    mutable QString _outboxFolderName; // guarded by _propertiesLock
    mutable QString _draftFolderName;  // guarded by _propertiesLock
    mutable QString _queueFolderName;  // guarded by _propertiesLock
};
