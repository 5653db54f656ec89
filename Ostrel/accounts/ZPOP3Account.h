#pragma once
// ZPOP3Account: a mail account that receives over POP3 into its local store.
// It keeps the account's UID list (made when the account has a folder),
// makes a fresh POP3 store for each check from its POP3 settings, and
// reserves a Remote folder that lists what was left on the server.
// Any thread for the settings (ZMailAccount); UIDList is first used at load.

#include <memory>

#include "Ostrel/accounts/ZMailAccount.h"

class ZPOP3Property;
class ZPOP3Store;
class ZMessage;
class ZPOP3UIDList;

class ZPOP3Account : public ZMailAccount {
    Z_OBJECT(ZPOP3Account)
public:
    explicit ZPOP3Account(const QVariantMap &properties = {});
    ~ZPOP3Account() override;

    bool isPOP3Account() const override { return true; }

    // The list in the account folder, read on first use; null without a
    // folder.
    std::shared_ptr<ZPOP3UIDList> UIDList();
    // The server UID a message of a local store keeps (a local message's,
    // or one that answers "POP3UID"); null when none.
    static QString POP3UIDOfMessage(const std::shared_ptr<ZMessage> &message);
    // A new store for the POP3 settings' URL (user and known password) with
    // their connection switches and APOP; not connected.
    std::shared_ptr<ZPOP3Store> POP3Store();
    std::shared_ptr<ZStore> receivingStore() override;
    std::shared_ptr<ZPOP3Property> POP3Property() const;

    static QString defaultRemoteFolderName();
    QString remoteFolderName() const;
    void setRemoteFolderName(const QString &name);
    std::shared_ptr<ZFolder> localRemoteFolder();

    QList<ZReservedFolder> reservedFolderInformation() const override;
    QString displayNameForFolderNamed(const QString &fullName) const override;
    bool isReservedFolderName(const QString &fullName) const override;
    // Also reads the UID list when the account has an identifier.
    void awakeFromSettings() override;

private:
    std::shared_ptr<ZPOP3UIDList> _UIDList;
    mutable QString _remoteFolderName; // guarded by _propertiesLock
};
