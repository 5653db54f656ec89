#pragma once
// ZAccountManager: the one ordered list of the user's accounts and the only
// writer of "Accounts" in the user defaults. It loads every account by its
// "AccountType" when first used, gives new accounts their identifiers (and
// so their folders), answers look-ups by position, class, name, identifier,
// address and outgoing server, announces additions, removals and moves,
// and saves the list (the accounts' passwords go to the keychain then),
// also when the keychain switch moved them.
//
// Any thread: _lock guards _accounts; it is taken before an account's own
// lock and never held while notifications are posted, accounts save
// themselves or the user defaults are written. Notifications are posted
// synchronously on the calling thread.

#include <QList>
#include <QString>
#include <memory>

#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ZAccount;
class ZMailAccount;
class ZSMTPServer;

// User info "ZAccount": the account.
extern const QString ZAccountManagerDidAddAccountNotification;
extern const QString ZAccountManagerDidRemoveAccountNotification;
// No user info: the order changed.
extern const QString ZAccountManagerDidChangeNotification;

class ZAccountManager : public ZObject {
    Z_OBJECT(ZAccountManager)
public:
    // An empty list; loadAccounts fills it.
    ZAccountManager();
    ~ZAccountManager() override;

    // The one manager: made on first use, which loads the accounts, gives
    // each its reserved folders and saves the list when loading changed an
    // account (old layouts, old keys). A failure (an account folder that
    // cannot be used) raises and leaves no manager. Never freed.
    static std::shared_ptr<ZAccountManager> sharedAccountManager();
    // Replaces the shared manager (tests); null makes the next use load anew.
    static void setSharedAccountManager(const std::shared_ptr<ZAccountManager> &manager);

    // Reads "Accounts": each element's "AccountType" names the class and
    // "Properties" its settings. An unknown type ("Account type '%@' not
    // found.") or an identifier that names no account folder is logged and
    // skipped; an account that fails to load raises.
    void loadAccounts();
    // Every account's reserved folders; saves when an account is modified.
    void prepareLoadedAccounts();

    QList<std::shared_ptr<ZAccount>> accounts() const;
    // The accounts of the class (registered name) or a subclass; empty for
    // a null name.
    QList<std::shared_ptr<ZAccount>> accountsOfClass(const QString &className) const;
    qint64 numberOfAccounts() const;
    qint64 numberOfAccountsOfClass(const QString &className) const;
    // Raise NSRangeException past the end; null for a null class name.
    std::shared_ptr<ZAccount> accountAtIndex(qint64 index) const;
    std::shared_ptr<ZAccount> accountOfClass(const QString &className, qint64 index) const;
    // ZNotFound when absent.
    qint64 indexOfAccount(const std::shared_ptr<ZAccount> &account) const;
    // Case-sensitive; null for null.
    std::shared_ptr<ZAccount> accountWithName(const QString &name) const;
    std::shared_ptr<ZAccount> accountOfClass(const QString &className, const QString &name) const;
    std::shared_ptr<ZAccount> accountWithIdentifier(const QString &identifier) const;
    std::shared_ptr<ZMailAccount> defaultMailAccount() const;
    // No account class here is a news account: null.
    std::shared_ptr<ZAccount> defaultNewsAccount() const;
    // The first mail account (all of them) with an address among the given
    // ones; null (empty) for none given.
    std::shared_ptr<ZMailAccount> mailAccountWithAddresses(const ZInetAddressList &addresses) const;
    QList<std::shared_ptr<ZMailAccount>> mailAccountsWithAddresses(const ZInetAddressList &addresses) const;
    QList<std::shared_ptr<ZMailAccount>> mailAccountsWithSMTPServer(const std::shared_ptr<ZSMTPServer> &server) const;

    // Appends (inserts), giving an account without identifier a new one.
    // Raises NSRangeException for an index past the end (nothing posted).
    void addAccount(const std::shared_ptr<ZAccount> &account);
    void insertAccount(const std::shared_ptr<ZAccount> &account, qint64 index);
    // Removes every occurrence; the notice is posted also when it was not
    // listed. The account's files stay (ZAccount::deleteAccount).
    void removeAccount(const std::shared_ptr<ZAccount> &account);
    // The account ends up before the one that was at toIndex (last for the
    // count). Raises NSRangeException, posting nothing, out of range.
    void moveAccountAtIndex(qint64 fromIndex, qint64 toIndex);
    // Saves every account and writes "Accounts"; false when the settings
    // were not written or an account's password could not be saved.
    bool saveChanges();

    // "POPAccount N.<seconds>" (IMAPAccount, LocalAccount, Account by kind)
    // with the smallest N whose folder name no entry of the data folder and
    // no listed account uses.
    QString identifierForAccount(const ZAccount &account) const;
    // The keychain switch changed: every account's passwords move, then the
    // list is saved.
    void keychainPropertyDidChange(bool oldValue);

private:
    QString identifierForAccountLocked(const ZAccount &account) const;
    void post(const QString &name, const std::shared_ptr<ZAccount> &account);

    QList<std::shared_ptr<ZAccount>> _accounts; // guarded by _lock
    mutable ZLock _lock{"ZAccountManager"};
};
