#pragma once
// ZAccount: one mailbox of the user, the base of the local and mail
// accounts. An account is a settings holder stored by the account manager
// under "Accounts"; it owns a local store in a folder of its own inside the
// data folder, makes sure its reserved folders exist there, and is the
// session of its stores and messages: the clients ask it for passwords, it
// prompts the user through the default authenticator and keeps a password
// that has just logged in. ZLocalAccount is the account of local folders
// only.
//
// Accounts live in std::shared_ptr (services hold them weakly as their
// session): make them with accountWithProperties, which connects the local
// store once the account is owned. Any thread for the settings
// (_propertiesLock also guards the cached folder names); localStore is first
// used on the main thread at launch or right after the account is added.

#include <QList>
#include <QString>
#include <memory>

#include "Ostrel/core/ZPostedCommand.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "ZMessage/service/ZSession.h"

class ZFolder;
class ZStore;

// Enqueued on the main thread, coalesced, object the account.
extern const QString ZAccountDidChangeNameNotification;
extern const QString ZAccountFolderNameDidChangeNotification;
extern const QString ZAccountDidChangeOnlineNotification;

// One reserved folder: full name, type bits (ZFolder::HoldsMessages,
// HoldsFolders) and whether it is created when missing.
struct ZReservedFolder {
    QString name;
    quint64 type = 0;
    bool creates = false;
};

class ZAccount : public ZPropertyHolder, public ZSession, public ZCommandAccount {
    Z_OBJECT(ZAccount)
public:
    // The settings only; see accountWithProperties.
    explicit ZAccount(const QVariantMap &properties = {});
    ~ZAccount() override;

    void getDefaultProperties(QVariantMap &defaults) const override;

    // An account of class T made from its stored settings and then set up
    // (local store connected: a failure raises ZMessagingException and the
    // account is dropped).
    template <typename T> static std::shared_ptr<T> accountWithProperties(const QVariantMap &properties)
    {
        auto account = std::make_shared<T>(properties);
        account->awakeFromSettings();
        return account;
    }

    // This account as the session of its services.
    std::shared_ptr<ZSession> sessionPointer();

    virtual bool isMailAccount() const { return false; }
    virtual bool isPOP3Account() const { return false; }
    virtual bool isIMAPAccount() const { return false; }
    virtual bool isLocalAccount() const { return false; }
    virtual bool isNewsAccount() const { return false; }

    QString identifier() const;
    // Used by the account manager only.
    void setIdentifier(const QString &identifier);
    QString name() const override;
    // Enqueues ZAccountDidChangeNameNotification when it changed.
    void setName(const QString &name);
    QString description() const override;
    // The outgoing server of a mail account; null here.
    std::shared_ptr<ZObject> outgoingServer() const override;

    // The identifier up to its first "." when that is one of the account
    // folder names ("POPAccount N", "IMAPAccount N", "LocalAccount N",
    // "Account N"); null otherwise (no folder, no store).
    QString directoryName() const;
    static bool isAccountDirectoryName(const QString &name);
    // The folder's path in the data folder; null without a directory name.
    QString directoryPath() const;
    // The same with a symbolic link in its place followed (where the store
    // and the UID list live).
    QString resolvedDirectoryPath() const;

    // The store; made, connected and given its reserved folders on first use
    // when the account has a folder by then; null without one. A local
    // directory store, or the offline mirror for an IMAP account.
    std::shared_ptr<ZStore> localStore();
    // Makes and connects the store when there is none and the account has a
    // folder (symbolic links resolved); raises ZMessagingException when the
    // folder cannot be made or used.
    void initLocalStore();
    // Creates each reserved folder that is missing and marked to be created,
    // and each one that exists with another type.
    void initReservedFolders();
    virtual QList<ZReservedFolder> reservedFolderInformation() const;

    // Deletes the store's folders and the account folder (a symbolic link
    // in its place is removed, never followed). False when a folder could
    // not be deleted or the account folder removed; true without a store.
    virtual bool deleteAccount();

    static QString defaultTrashFolderName();
    QString trashFolderName() const;
    // Null removes the setting (the default is read again).
    void setTrashFolderName(const QString &name);
    std::shared_ptr<ZFolder> localTrashFolder();

    virtual QString displayNameForFolderNamed(const QString &fullName) const;
    virtual QString fullDisplayNameForFolderNamed(const QString &fullName) const;
    // The same for a folder's full name.
    QString displayNameForFolder(const ZFolder &folder) const;
    QString fullDisplayNameForFolder(const ZFolder &folder) const;
    // The account a store works for (its session), or null.
    static std::shared_ptr<ZAccount> accountOfStore(const ZStore &store);
    virtual bool isReservedFolderName(const QString &fullName) const;

    bool showsNumberOfUnreadsInDock() const;
    void setShowsNumberOfUnreadsInDock(bool shows);
    bool emptyTrashOnQuit() const;
    void setEmptyTrashOnQuit(bool empties);

    // Session: abstract here.
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &url) override;
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &url) override;
    // Asks the default authenticator ("[name] Please enter the password.");
    // a cancel raises ZUserAbortException; null without an authenticator.
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &url, const QString &message,
                                                             bool savesPassword) override;

    // The second step of making, once the account is owned: the local store
    // (and what subclasses add). Run by accountWithProperties.
    virtual void awakeFromSettings();

protected:
    // A new local store for the account folder's URL: a local directory
    // store here.
    virtual std::shared_ptr<ZStore> makeLocalStore(const ZURL &url);
    // A folder name: the cached one, else the stored one, else the default.
    QString folderName(QString &cache, const QString &key, const QString &fallback) const;
    // Sets a folder name: nothing when equal to the cached one; else caches,
    // stores (removes for null), marks and enqueues the folder-name notice.
    void setFolderName(QString &cache, const QString &key, const QString &name);
    // Whether the settings hold a folder name under the key.
    bool storesFolderName(const QString &key) const;
    // Enqueues a notice on the main thread, coalesced, object this account.
    void enqueueAccountNotification(const QString &name);

    mutable QString _trashFolderName; // guarded by _propertiesLock

private:
    std::shared_ptr<ZStore> _localStore;
};

class ZLocalAccount : public ZAccount {
    Z_OBJECT(ZLocalAccount)
public:
    explicit ZLocalAccount(const QVariantMap &properties = {});

    bool isLocalAccount() const override { return true; }
    // The Trash.
    QList<ZReservedFolder> reservedFolderInformation() const override;
    // No password ever: null, and nothing is kept.
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &url) override;
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &url) override;
};
