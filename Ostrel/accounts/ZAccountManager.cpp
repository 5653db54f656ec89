/*
 * Turns the "Accounts" array of the user defaults into live account objects, answers questions
 * about them and writes the whole array back. The shared manager is put in place first, then
 * loadAccounts builds the list and prepareLoadedAccounts works on the result, so these two must
 * run in that order. Look-ups walk the copy that accounts() returns and so call into accounts
 * without holding _lock. Changes to the list are made under _lock and announced after it is
 * released. Adding, removing or moving an account changes memory alone; the user defaults follow
 * when saveChanges runs.
 */
#include "Ostrel/accounts/ZAccountManager.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZRange.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <functional>
#include <mutex>
#include <sys/stat.h>

const QString ZAccountManagerDidAddAccountNotification =
    QStringLiteral("ZAccountManagerDidAddAccountNotification");
const QString ZAccountManagerDidRemoveAccountNotification =
    QStringLiteral("ZAccountManagerDidRemoveAccountNotification");
const QString ZAccountManagerDidChangeNotification =
    QStringLiteral("ZAccountManagerDidChangeNotification");

namespace {
namespace accountlist {
// The first three and uniqueIDKey are names in the stored settings, so changing one makes accounts
// already saved unreadable. accountInfoKey and oldValueKey are keys in the user info of
// notifications instead.
const QString accountsKey = QStringLiteral("Accounts");
const QString accountTypeKey = QStringLiteral("AccountType");
const QString propertiesKey = QStringLiteral("Properties");
const QString accountInfoKey = QStringLiteral("ZAccount");
const QString uniqueIDKey = QStringLiteral("UniqueID");
const QString oldValueKey = QStringLiteral("OldValue");
} // namespace accountlist

// Covers the pointer alone, not the loading. std::mutex is not recursive, so an account that asks
// for the manager while it loads would block its own thread if the mutex were still held.
std::mutex s_sharedAccountsMutex;
std::shared_ptr<ZAccountManager> s_sharedAccounts; // guarded by s_sharedAccountsMutex

using ZAccountMaker = std::function<std::shared_ptr<ZAccount>(const QVariantMap &properties)>;

// The account classes that can be loaded, by their stored names.
const QHash<QString, ZAccountMaker> &accountMakers()
{
    // saveChanges stores className() as the type, so each key here must equal the class name of
    // the accounts it makes, or a saved account is not found again at the next load.
    static const QHash<QString, ZAccountMaker> makers{
        {QStringLiteral("ZPOP3Account"),
         [](const QVariantMap &p) { return ZAccount::accountWithProperties<ZPOP3Account>(p); }},
        {QStringLiteral("ZIMAPAccount"),
         [](const QVariantMap &p) { return ZAccount::accountWithProperties<ZIMAPAccount>(p); }},
        {QStringLiteral("ZLocalAccount"),
         [](const QVariantMap &p) { return ZAccount::accountWithProperties<ZLocalAccount>(p); }},
    };
    return makers;
}

bool entryExists(const QString &path)
{
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // entry and its name is not given out. An lstat that fails for whatever reason counts as no
    // entry.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void raiseRange(qint64 index, qint64 count)
{
    // The count becomes the last valid index: 3 accounts give [0 .. 2], an empty list gives [0 ..
    // -1]. accountOfClass indexes its list right after the call, so this has to leave by
    // exception.
    ZException::raise(NSRangeException, "index %ld beyond bounds [0 .. %ld]", index, count - 1);
}
} // namespace

Z_DEFINE_CLASS(ZAccountManager, ZObject, 0) {}

ZAccountManager::ZAccountManager()
{
    // Each manager registers itself, not just the shared one, so every living instance reacts to
    // the keychain switch and saves its own list. User info without "OldValue" is read as false.
    ZNotificationCenter::defaultCenter().addObserver(
        this, ZKeychainPropertyDidChangeNotification, nullptr, [this](const ZNotification &n) {
            keychainPropertyDidChange(n.userInfo().value(accountlist::oldValueKey).toBool());
        });
}

ZAccountManager::~ZAccountManager()
{
    // The observer's lambda holds a bare this; left registered, it would be called on a destroyed
    // manager.
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<ZAccountManager> ZAccountManager::sharedAccountManager()
{
    std::shared_ptr<ZAccountManager> made;
    {
        std::lock_guard lock(s_sharedAccountsMutex);
        if (s_sharedAccounts) return s_sharedAccounts;
        // Kept before loading: an account that looks the manager up while
        // it loads finds this one instead of making another.
        made = std::make_shared<ZAccountManager>();
        s_sharedAccounts = made;
    }
    try {
        made->loadAccounts();
        // Works on the list that loadAccounts stores as its last step, so it cannot be moved ahead
        // of it or merged into its loop.
        made->prepareLoadedAccounts();
    } catch (...) {
        std::lock_guard lock(s_sharedAccountsMutex);
        // setSharedAccountManager may have put another manager in place during loading; only the
        // one that failed is taken out. The next call then starts over with a new manager.
        if (s_sharedAccounts == made) s_sharedAccounts.reset();
        throw;
    }
    return made;
}

void ZAccountManager::setSharedAccountManager(const std::shared_ptr<ZAccountManager> &manager)
{
    std::lock_guard lock(s_sharedAccountsMutex);
    // Nothing is loaded for the manager given here; a caller that wants the stored accounts in it
    // calls loadAccounts itself.
    s_sharedAccounts = manager;
}

void ZAccountManager::loadAccounts()
{
    const QVariant value = ZUserDefaults::standardUserDefaults().objectForKey(accountlist::accountsKey);
    // A value of another kind would convert into a list of its pieces (a
    // text into its characters): one line for it, and nothing is loaded.
    const bool isList = value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
    if (value.isValid() && !isList)
        ZLog("The settings' \"%@\" is not a list; no account is loaded, and it stays as it is until accounts are saved.",
             accountlist::accountsKey);
    const QVariantList stored = isList ? value.toList() : QVariantList();
    // Collected aside and stored at the end, so an account that raises while loading leaves the
    // previous list as it was.
    QList<std::shared_ptr<ZAccount>> loaded;
    loaded.reserve(stored.size());
    for (const QVariant &element : stored) {
        // An element that is no map becomes an empty one, has no type and is skipped below like an
        // unknown type. A skipped entry stays in the user defaults until saveChanges next writes
        // the list.
        const QVariantMap entry = element.toMap();
        const QVariant type = entry.value(accountlist::accountTypeKey);
        // For an unknown name QHash returns a default value, here an empty std::function, which
        // tests as false.
        const ZAccountMaker maker = accountMakers().value(type.toString());
        if (!maker) {
            if (type.typeId() == QMetaType::QString) ZLog("Account type '%@' not found.", type.toString());
            else ZLog("Account type not found.");
            continue;
        }
        const QVariantMap properties = entry.value(accountlist::propertiesKey).toMap();
        const QString id = properties.value(accountlist::uniqueIDKey).toString();
        // The folder name is the part before the first dot: "POPAccount 0.500" is checked as
        // "POPAccount 0". An account stored without an identifier passes unchecked.
        if (!id.isEmpty() && !ZAccount::isAccountDirectoryName(id.section(QLatin1Char('.'), 0, 0))) {
            // Only names this program makes become paths in the data folder.
            ZLog("Account identifier '%@' names no account folder; the account is skipped.", id);
            continue;
        }
        if (std::shared_ptr<ZAccount> account = maker(properties)) loaded << account;
    }
    std::lock_guard lock(_lock);
    _accounts = loaded;
}

void ZAccountManager::prepareLoadedAccounts()
{
    bool modified = false;
    for (const auto &account : accounts()) {
        // Done before the account is asked whether it is modified, so a change made while setting
        // up its folders is counted too. One save after the loop covers all accounts.
        account->initReservedFolders();
        auto mail = std::dynamic_pointer_cast<ZMailAccount>(account);
        modified = modified || (mail ? mail->isModified() : account->isModified());
    }
    if (modified) saveChanges();
}

QList<std::shared_ptr<ZAccount>> ZAccountManager::accounts() const
{
    std::lock_guard lock(_lock);
    // The copy shares its data until one side changes, so it is cheap. Its pointers keep the
    // accounts alive while a caller walks it, even if another thread removes one from the list
    // meanwhile.
    return _accounts;
}

QList<std::shared_ptr<ZAccount>> ZAccountManager::accountsOfClass(const QString &className) const
{
    // A name that no class is registered under gives an empty list, just as a null name does.
    const ZClass *cls = className.isNull() ? nullptr : ZClass::named(className);
    if (!cls) return {};
    QList<std::shared_ptr<ZAccount>> matching;
    for (const auto &account : accounts())
        if (account->isKindOfClass(cls)) matching << account;
    return matching;
}

qint64 ZAccountManager::numberOfAccounts() const
{
    std::lock_guard lock(_lock);
    return _accounts.size();
}

qint64 ZAccountManager::numberOfAccountsOfClass(const QString &className) const
{
    return accountsOfClass(className).size();
}

std::shared_ptr<ZAccount> ZAccountManager::accountAtIndex(qint64 index) const
{
    qint64 count = 0;
    {
        std::lock_guard lock(_lock);
        count = _accounts.size();
        if (index >= 0 && index < count) return _accounts[index];
    }
    // Raised outside the block, once _lock is released, with the count read under that lock so
    // that the message fits the list that was tested.
    raiseRange(index, count);
    return nullptr;
}

std::shared_ptr<ZAccount> ZAccountManager::accountOfClass(const QString &className, qint64 index) const
{
    if (className.isNull()) return nullptr;
    const auto matching = accountsOfClass(className);
    // An unknown class differs from a null name here: its list is empty, so even index 0 raises,
    // with bounds [0 .. -1].
    if (index < 0 || index >= matching.size()) raiseRange(index, matching.size());
    return matching[index];
}

qint64 ZAccountManager::indexOfAccount(const std::shared_ptr<ZAccount> &account) const
{
    std::lock_guard lock(_lock);
    // Compares pointers, so another object describing the same account is not found. An account
    // listed twice gives its first position.
    const qsizetype i = _accounts.indexOf(account);
    return i < 0 ? ZNotFound : i;
}

std::shared_ptr<ZAccount> ZAccountManager::accountWithName(const QString &name) const
{
    // Qt treats a null string as equal to an empty one; without this test a null name would find
    // an account whose name is empty. When several accounts share a name, the first in the list is
    // returned.
    if (name.isNull()) return nullptr;
    for (const auto &account : accounts())
        if (account->name() == name) return account;
    return nullptr;
}

std::shared_ptr<ZAccount> ZAccountManager::accountOfClass(const QString &className,
                                                          const QString &name) const
{
    if (className.isNull() || name.isNull()) return nullptr;
    for (const auto &account : accountsOfClass(className))
        if (account->name() == name) return account;
    return nullptr;
}

std::shared_ptr<ZAccount> ZAccountManager::accountWithIdentifier(const QString &identifier) const
{
    if (identifier.isNull()) return nullptr;
    for (const auto &account : accounts())
        if (account->identifier() == identifier) return account;
    return nullptr;
}

std::shared_ptr<ZMailAccount> ZAccountManager::defaultMailAccount() const
{
    // The default is simply the first mail account in the list, so moving accounts can change it.
    for (const auto &account : accounts())
        if (auto mail = std::dynamic_pointer_cast<ZMailAccount>(account)) return mail;
    return nullptr;
}

std::shared_ptr<ZAccount> ZAccountManager::defaultNewsAccount() const
{
    for (const auto &account : accounts())
        if (account->isNewsAccount()) return account;
    return nullptr;
}

QList<std::shared_ptr<ZMailAccount>>
ZAccountManager::mailAccountsWithAddresses(const ZInetAddressList &addresses) const
{
    QList<std::shared_ptr<ZMailAccount>> matching;
    for (const auto &account : accounts()) {
        auto mail = std::dynamic_pointer_cast<ZMailAccount>(account);
        if (!mail) continue;
        // One shared address is enough, and the flag lets an account enter the result once however
        // many addresses match. Null entries among the given addresses are passed over.
        bool shares = false;
        for (const auto &own : mail->addresses())
            for (const auto &given : addresses)
                shares = shares || (given && own->isEqual(*given));
        if (shares) matching << mail;
    }
    return matching;
}

std::shared_ptr<ZMailAccount>
ZAccountManager::mailAccountWithAddresses(const ZInetAddressList &addresses) const
{
    if (addresses.isEmpty()) return nullptr;
    // The order of the accounts decides, not that of the addresses: for addresses of B and then A,
    // with the accounts listed as A, B, the result is A.
    const auto matching = mailAccountsWithAddresses(addresses);
    return matching.isEmpty() ? nullptr : matching.first();
}

QList<std::shared_ptr<ZMailAccount>>
ZAccountManager::mailAccountsWithSMTPServer(const std::shared_ptr<ZSMTPServer> &server) const
{
    QList<std::shared_ptr<ZMailAccount>> matching;
    if (!server) return matching;
    for (const auto &account : accounts()) {
        auto mail = std::dynamic_pointer_cast<ZMailAccount>(account);
        if (!mail) continue;
        const auto own = mail->SMTPServer();
        // Compared by isEqual rather than by pointer, so a separate object equal to the account's
        // server matches too. Several accounts may use one server; those without a server are left
        // out.
        if (own && own->isEqual(*server)) matching << mail;
    }
    return matching;
}

void ZAccountManager::addAccount(const std::shared_ptr<ZAccount> &account)
{
    insertAccount(account, numberOfAccounts());
}

void ZAccountManager::insertAccount(const std::shared_ptr<ZAccount> &account, qint64 index)
{
    if (!account) return;
    qint64 count = 0;
    {
        std::lock_guard lock(_lock);
        count = _accounts.size();
        if (index >= 0 && index <= count) {
            // The identifier is chosen under the same lock that covers the insertion. Were the
            // lock released between the two, another thread could choose the same number before
            // this account is listed.
            if (account->identifier().isEmpty())
                account->setIdentifier(identifierForAccountLocked(*account));
            _accounts.insert(index, account);
            // Marks success, as a real count is never negative.
            count = -1;
        }
    }
    // An insertion may also go at the end, so there is one more valid index than accounts: with 3
    // accounts, index 4 is reported against [0 .. 3].
    if (count >= 0) raiseRange(index, count + 1);
    post(ZAccountManagerDidAddAccountNotification, account);
}

void ZAccountManager::removeAccount(const std::shared_ptr<ZAccount> &account)
{
    if (!account) return;
    // This copy keeps the account alive until the observers have run, even when the list held the
    // last other reference.
    const std::shared_ptr<ZAccount> kept = account;
    {
        std::lock_guard lock(_lock);
        _accounts.removeAll(kept);
    }
    post(ZAccountManagerDidRemoveAccountNotification, kept);
}

void ZAccountManager::moveAccountAtIndex(qint64 fromIndex, qint64 toIndex)
{
    qint64 count = 0;
    bool inRange = false;
    {
        std::lock_guard lock(_lock);
        count = _accounts.size();
        inRange = fromIndex >= 0 && fromIndex < count && toIndex >= 0 && toIndex <= count;
        if (inRange && fromIndex != toIndex) {
            // Inserts first and removes the old place afterwards, which has shifted by one if it
            // lay behind the new one. In A B C, 2 to 0 gives C A B C, then index 3 goes: C A B.
            // Moving 0 to 2 gives A B A C, then index 0 goes: B A C.
            const auto moving = _accounts[fromIndex];
            _accounts.insert(toIndex, moving);
            _accounts.removeAt(fromIndex >= toIndex ? fromIndex + 1 : fromIndex);
        }
    }
    if (!inRange) raiseRange(std::max(fromIndex, toIndex), count);
    // Posted for equal indexes too, although the order is then unchanged.
    post(ZAccountManagerDidChangeNotification, nullptr);
}

bool ZAccountManager::saveChanges()
{
    const QList<std::shared_ptr<ZAccount>> list = accounts();
    bool passwordsSaved = true;
    QVariantList stored;
    for (const auto &account : list) {
        // The call stands left of && so that the remaining accounts are still saved after one has
        // failed. properties() is read afterwards and so includes whatever saving changed in the
        // account.
        passwordsSaved = account->saveChanges() && passwordsSaved;
        stored << QVariantMap{{accountlist::accountTypeKey, account->className()},
                              {accountlist::propertiesKey, account->properties()}};
    }
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    defaults.setObject(stored, accountlist::accountsKey);
    // synchronize comes first for the same reason: the settings are written even when a password
    // was not saved.
    return defaults.synchronize() && passwordsSaved;
}

QString ZAccountManager::identifierForAccount(const ZAccount &account) const
{
    std::lock_guard lock(_lock);
    // Nothing is reserved: two calls with no insertion between them can return the same number.
    return identifierForAccountLocked(account);
}

QString ZAccountManager::identifierForAccountLocked(const ZAccount &account) const
{
    // The caller must hold _lock, because the loop below reads _accounts directly.
    const char *format = account.isPOP3Account()    ? "POPAccount %ld"
                         : account.isIMAPAccount()  ? "IMAPAccount %ld"
                         : account.isLocalAccount() ? "LocalAccount %ld"
                                                    : "Account %ld";
    const QString support = ZApplicationSupportFolderPath();
    // Both tests are needed: a removed account leaves its folder behind, and a listed account may
    // not have a folder yet. With "POPAccount 0" on disk and "POPAccount 1" listed, the result is
    // "POPAccount 2." and the seconds. Without a support folder path only the list is checked.
    for (qint64 n = 0;; ++n) {
        const QString name = zFormat(format, n);
        if (!support.isEmpty() && entryExists(support + QLatin1Char('/') + name)) continue;
        bool used = false;
        for (const auto &listed : _accounts)
            used = used || listed->directoryName() == name;
        if (!used) return zFormat("%@.%ld", name, qint64(QDateTime::currentSecsSinceEpoch()));
    }
}

void ZAccountManager::keychainPropertyDidChange(bool oldValue)
{
    for (const auto &account : accounts())
        if (auto mail = std::dynamic_pointer_cast<ZMailAccount>(account))
            mail->receivingProperty()->keychainPropertyDidChange(oldValue);
    saveChanges();
}

void ZAccountManager::post(const QString &name, const std::shared_ptr<ZAccount> &account)
{
    QVariantMap info;
    // Without an account the user info stays empty; the key is not present with a null value.
    if (account) info.insert(accountlist::accountInfoKey, zVariant(account));
    ZNotificationCenter::defaultCenter().postNotificationName(name, sharedSelf(), info);
}
