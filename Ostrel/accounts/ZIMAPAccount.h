#pragma once
// ZIMAPAccount: the account of an IMAP server. Besides what every mail
// account has, it lends a few open connections (ZIMAPStore) to the IMAP
// commands of the account and keeps the online status as job threads see it.
//
// The pool: a store is lent to one command at a time; lent plus idle stores
// never pass "MaxNumberOfCachedConnections", and no two commands hold the
// same or nested folder names at once (see the related names below). A
// command that cannot be served waits (suspended) until a store comes back
// or it is aborted. The pool never connects, logs in or logs out while its
// lock is held: the command connects the store it is lent, a store given
// back while the account is offline is logged out on the giving-back thread,
// and stores retired from the pool (emptied, idle too long) are closed by a
// job of the default job center, so the orderly quit aborts that too.
// Idle stores are checked every 60 seconds on the main thread and at once
// after the system wakes: one idle past "ServerTimeout" is aborted without a
// word to the server, one within a minute of it, and every idle store but
// the one given back last past "ClientTimeout", is logged out.
//
// The online status: on the main thread the stored "Online" switch; on a job
// thread also "online" while temporary holds exist (takeOnlineTemporarily,
// given back when the thread ends). Shared holds (disableOnlineStatusChange)
// keep the status from changing under a command's feet; the change of
// status takes the exclusive lock (lockOnlineStatusForCommand), waiting
// until no shared hold is left; a shared hold may wait for the exclusive
// lock's release (disableOnlineStatusChangeForCommand). setOnline on the main
// thread posts the change as a command of its own, made by the maker the
// program's wiring installs (the commands live above the accounts).
//
// Threads: lending, giving back and the online operations on command job
// threads; the idle check, the class timer and settings changes on the main
// thread, which never waits for the pool lock (it tries, and comes back
// later). _cachedStoresLock guards the four pool lists; _onlineStatusLock the
// four online fields. The pool lock may be held when the online lock is
// taken, never the reverse. Neither is held while a command, a store or any
// other object is called out to. Owned through std::shared_ptr (made with
// accountWithProperties); the stores it lends are shared with the command.

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Ostrel/accounts/ZMailAccount.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZLock.h"

class ZIMAPProperty;
class ZIMAPStore;
class ZIMAPStoreClient;

class ZIMAPAccount : public ZMailAccount {
    Z_OBJECT(ZIMAPAccount)
public:
    // The clock of the idle check: seconds since the reference date.
    using Clock = std::function<double()>;
    // Makes the offline mirror store for an account folder's URL. The mirror
    // lives above accounts/, so the program registers its maker at start.
    using LocalStoreMaker =
        std::function<std::shared_ptr<ZStore>(const std::shared_ptr<ZSession> &session, const ZURL &url)>;
    // Makes the command that changes the account's online status (status 1
    // online, 0 offline), a ZObject run as a job: selector "invoke", abort
    // selector "abort". The commands live above accounts/, so the program
    // installs the maker at start.
    using OnlineStatusCommandMaker =
        std::function<std::shared_ptr<ZObject>(const std::shared_ptr<ZIMAPAccount> &account, qint64 status)>;

    explicit ZIMAPAccount(const QVariantMap &properties = {});
    ~ZIMAPAccount() override;

    bool isIMAPAccount() const override { return true; }
    std::shared_ptr<ZIMAPProperty> IMAPProperty() const;

    static QString defaultInboxFolderName();
    static QString defaultOutboxFolderName();
    static QString defaultDraftFolderName();
    // None: an IMAP account creates no folders in its local store at start.
    QList<ZReservedFolder> reservedFolderInformation() const override;
    // The path shown for a folder: the parents' shown names joined by "/",
    // stopping at "ServerPathPrefix".
    QString fullDisplayNameForFolderNamed(const QString &fullName) const override;

    // A new store for the IMAP settings' URL, not connected, with their
    // connection switches (trace also when the trace keys are held) and
    // disabled capabilities.
    std::shared_ptr<ZIMAPStore> IMAPReceivingStore();
    std::shared_ptr<ZStore> receivingStore() override;

    // Lends a store to the command, waiting while the pool is full with no
    // store idle or another command holds a related folder name. An idle
    // store on the command's folder is preferred, then one with no folder
    // selected; a new one is made while the ceiling allows. For a name
    // ending in "/" the related folders selected on idle stores are closed
    // first (without expunge), for a null name the lent store's own. Null
    // when the command was aborted while waiting or a user abort ended a
    // close; another failure of a close is raised (the pool unchanged). The
    // store may not be connected: the command connects it when isConnected
    // answers false.
    std::shared_ptr<ZIMAPStore> IMAPStoreForCommand(const std::shared_ptr<ZIMAPStoreClient> &command);
    // Takes the store back: idle while the account is online (as the
    // calling thread sees it), else logged out here; a store that is aborted
    // or disconnected is dropped, one lent before the pool was emptied is
    // logged out. Wakes every waiting command.
    void releaseIMAPStore(const std::shared_ptr<ZIMAPStore> &store,
                          const std::shared_ptr<ZIMAPStoreClient> &command);
    // Empties the pool: lent stores are logged out when they come back; idle
    // ones are logged out by a job (aborted without a word when the server
    // has dropped them by now). On the main thread, when the pool lock is
    // busy, this happens a moment later instead.
    void removeAllCachedStores();
    // Lent and idle stores now (for tests and diagnostics).
    qsizetype numberOfBusyStores() const;
    qsizetype numberOfIdleStores() const;

    // Set by the synchronization; memory only.
    std::optional<ZDate> lastSyncDate() const;
    void setLastSyncDate(const std::optional<ZDate> &date);

    // A shared hold on the status; false at once while the exclusive lock
    // is held (callers retry).
    bool disableOnlineStatusChange();
    // The same hold, waiting while the exclusive lock is held: the waiter is
    // suspended until the lock is released (every waiting holder is then
    // resumed) or it is aborted. False when it was aborted while waiting.
    bool disableOnlineStatusChangeForCommand(const std::shared_ptr<ZIMAPStoreClient> &waiter);
    // Gives a shared hold back; raises NSInternalInconsistencyException
    // without one.
    void enableOnlineStatusChange();
    // The exclusive lock, waiting while shared holds exist; false when the
    // command was aborted while waiting.
    bool lockOnlineStatusForCommand(const std::shared_ptr<ZIMAPStoreClient> &command);
    // Raises NSInternalInconsistencyException when it is not held.
    void unlockOnlineStatus();
    bool isOnlineTemporarily() const;
    // The calling job thread holds the account online until it ends. Raises
    // NSInternalInconsistencyException on the main thread.
    void takeOnlineTemporarily();
    bool isOnline() const override;
    // On a job thread stores the switch; on the main thread posts the
    // change-online command, which stores it when it runs (logged and left
    // as it is when no maker is installed or no controller takes jobs).
    void setOnline(bool online) override;

    // Aborts every pooled store, then deletes the account's files.
    bool deleteAccount() override;

    // The idle check of this account, now.
    void checkCachedStores();
    // The class timer's tick: the idle check of every live IMAP account.
    static void timerTicked();
    // The system woke: the timer fires at once, its schedule unchanged.
    static void systemDidWake();
    // Replaces the clock of the idle check (tests); null restores the
    // system's.
    static void setClock(Clock clock);
    // Sets the maker of IMAP accounts' local stores (null: none, and they
    // get the local directory store, whose layout the mirror shares).
    static void setLocalStoreMaker(LocalStoreMaker maker);
    static LocalStoreMaker localStoreMaker();
    // Sets the maker of the online-status command (null: none, and the
    // status cannot be changed on the main thread).
    static void setOnlineStatusCommandMaker(OnlineStatusCommandMaker maker);
    static OnlineStatusCommandMaker onlineStatusCommandMaker();

    void awakeFromSettings() override;

protected:
    std::shared_ptr<ZStore> makeLocalStore(const ZURL &url) override;
    QString classDefaultInboxFolderName() const override { return defaultInboxFolderName(); }
    QString classDefaultOutboxFolderName() const override { return defaultOutboxFolderName(); }
    QString classDefaultDraftFolderName() const override { return defaultDraftFolderName(); }

private:
    struct Retired;
    static double clockNow();
    void IMAPPropertyDidChange();
    void threadWillExit();
    // YES when the name is related to one held now; with the pool lock.
    bool containsFolderName(const QString &name) const;
    // Empties the idle list into what to abort and close; with the pool lock.
    void retireAllIdleStores(Retired &retired, double now);
    // Puts back stores whose folders were closed outside the lock; with it.
    void returnClosedStores(const QList<std::shared_ptr<ZIMAPStore>> &stores);
    bool storedOnline() const;
    // Steps of IMAPStoreForCommand once the command may be served: chooses,
    // records and releases the lock, then closes folders.
    std::shared_ptr<ZIMAPStore> lendStore(const std::shared_ptr<ZIMAPStoreClient> &command,
                                          const QString &name, std::unique_lock<ZLock> &lock,
                                          bool mayMakeStore);
    void takeWaitingCommands(QList<std::shared_ptr<ZIMAPStoreClient>> &woken);

    QList<std::shared_ptr<ZIMAPStore>> _busyStores;                // guarded by _cachedStoresLock
    QList<std::shared_ptr<ZIMAPStore>> _idleStores;                // guarded by _cachedStoresLock
    mutable ZLock _cachedStoresLock{"ZIMAPAccount pool"};
    QStringList _selectedFolderNames;                              // guarded by _cachedStoresLock
    QList<std::shared_ptr<ZIMAPStoreClient>> _waitingCommands;     // guarded by _cachedStoresLock
    std::optional<ZDate> _lastSyncDate;                            // guarded by _propertiesLock
    qint64 _isOnlineTemporarily = 0;                               // guarded by _onlineStatusLock
    qint64 _onlineStatusChangeDisabled = 0;                        // guarded by _onlineStatusLock
    QList<std::shared_ptr<ZIMAPStoreClient>> _onlineStatusChangeCommands; // guarded by _onlineStatusLock
    QList<std::shared_ptr<ZIMAPStoreClient>> _onlineStatusHoldWaiters;    // guarded by _onlineStatusLock
    mutable ZLock _onlineStatusLock{"ZIMAPAccount online status"};
};

namespace ostrel {

// Whether a held folder name and a requested one are related: the same,
// one of them "/", or one ending in "/" that is the other or a folder above
// it. Null names are never related.
bool areRelatedFolderNames(const QString &held, const QString &requested);

} // namespace ostrel
