// ZIMAPAccount: the connection pool, its idle check and the job that logs
// retired stores out.
#include "Ostrel/accounts/ZIMAPAccount.h"

#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/accounts/ZIMAPStoreClient.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/service/ZProtocol.h"

#include <QCoreApplication>
#include <QTimer>
#include <exception>
#include <mutex>

namespace {
// The server rule retires the store given back last one minute early, so a
// command never gets a connection the server is about to drop.
constexpr double serverRuleLeadSeconds = 60;
// How soon the main thread tries again when the pool lock was busy.
constexpr int poolRetryMs = 10;

const QString releaseLogText = QStringLiteral("-[ZIMAPAccount releaseIMAPStore:forCommand:]");
const QString closeStoresLogText = QStringLiteral("+[ZIMAPAccount(Private) _closeStores:]");

bool isDeadStore(const ZIMAPStore &store)
{
    return store.isAborted() || !store.protocol();
}

// The full name of the folder selected on the store, with "/" for the
// folder's own delimiter; null when none is selected.
QString poolSelectedFolderName(const ZIMAPStore &store)
{
    const std::shared_ptr<ZIMAPFolder> folder = store.selectedFolder();
    if (!folder)
        return QString();
    QString name = folder->fullName();
    const QString delimiter = folder->knownSeparator();
    if (!delimiter.isEmpty() && delimiter != QLatin1String("/") && name.contains(delimiter))
        name.replace(delimiter, QStringLiteral("/"));
    return name;
}

// Logs the store out when it still has a connection; failures other than a
// user abort are logged with the caller's text.
void logOutStore(ZIMAPStore &store, const QString &where)
{
    try {
        if (store.isConnected())
            store.close();
    } catch (const ZException &e) {
        if (!zb::isName(e, ZUserAbortException))
            ZLog("%@: %@", where, e);
    }
}

// Makes the command the store's current service and an observer of its
// alerts while the store's selected folder is closed (no expunge).
void closePoolSelectedFolder(ZIMAPStore &store, const std::shared_ptr<ZIMAPStoreClient> &command)
{
    const std::shared_ptr<ZIMAPFolder> folder = store.selectedFolder();
    if (!folder)
        return;
    const std::shared_ptr<ZObject> observer = std::dynamic_pointer_cast<ZObject>(command);
    command->setCurrentService(std::static_pointer_cast<ZService>(store.sharedSelf()));
    if (observer)
        store.addStoreObserver(observer);
    std::exception_ptr failure;
    try {
        if (folder->isOpened())
            folder->close(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (observer)
        store.removeStoreObserver(observer.get());
    command->setCurrentService(nullptr);
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace

// The job that logs out the stores retired from a pool, one after the other.
// Its abort (the orderly quit) cuts the store being closed, even in the
// middle of its LOGOUT, and every store still to come.
class ZIMAPStoreCloser : public ZObject {
    Z_OBJECT(ZIMAPStoreCloser)
public:
    explicit ZIMAPStoreCloser(QList<std::shared_ptr<ZIMAPStore>> stores = {}) : m_stores(std::move(stores)) {}

    void closeStores()
    {
        for (;;) {
            std::shared_ptr<ZIMAPStore> store;
            {
                std::lock_guard lock(m_mutex);
                if (m_aborted || m_stores.isEmpty())
                    return;
                store = m_stores.takeFirst();
                m_current = store;
                // Closing drops the store's engine before LOGOUT goes out;
                // keeping it here lets an abort still reach the socket.
                m_currentProtocol = store->protocol();
            }
            logOutStore(*store, closeStoresLogText);
            std::lock_guard lock(m_mutex);
            m_current.reset();
            m_currentProtocol.reset();
        }
    }

    void abort()
    {
        std::shared_ptr<ZIMAPStore> current;
        std::shared_ptr<ZProtocol> protocol;
        QList<std::shared_ptr<ZIMAPStore>> rest;
        {
            std::lock_guard lock(m_mutex);
            m_aborted = true;
            current = m_current;
            protocol = m_currentProtocol;
            rest.swap(m_stores);
        }
        if (current)
            current->abort();
        if (protocol)
            protocol->abort();
        for (const std::shared_ptr<ZIMAPStore> &store : rest)
            store->abort();
    }

private:
    std::mutex m_mutex;
    QList<std::shared_ptr<ZIMAPStore>> m_stores; // guarded by m_mutex
    std::shared_ptr<ZIMAPStore> m_current;       // guarded by m_mutex
    std::shared_ptr<ZProtocol> m_currentProtocol; // guarded by m_mutex
    bool m_aborted = false;                      // guarded by m_mutex
};

Z_DEFINE_CLASS(ZIMAPStoreCloser, ZObject, 0)
{
    cls.addMethod("closeStores", &ZIMAPStoreCloser::closeStores);
    cls.addMethod("abort", &ZIMAPStoreCloser::abort);
}

struct ZIMAPAccount::Retired {
    QList<std::shared_ptr<ZIMAPStore>> toAbort;
    QList<std::shared_ptr<ZIMAPStore>> toClose;

    // Outside the pool lock.
    void finish()
    {
        for (const std::shared_ptr<ZIMAPStore> &store : toAbort)
            store->abort();
        if (toClose.isEmpty())
            return;
        auto closer = std::make_shared<ZIMAPStoreCloser>(toClose);
        const std::shared_ptr<ZJob> job = ZJob::jobWithTarget(closer, zsel("closeStores"));
        job->setAbortSelector(zsel("abort"));
        // Refused only while the program quits: then nobody waits for a
        // polite goodbye.
        if (!ZJobCenter::defaultCenter()->postJob(job))
            closer->abort();
    }
};

namespace ostrel {

bool areRelatedFolderNames(const QString &held, const QString &requested)
{
    if (held.isNull() || requested.isNull())
        return false;
    if (held == requested)
        return true;
    const QString root = QStringLiteral("/");
    if (held == root || requested == root)
        return true;
    // p/ covers p and every name below p. Both sides are tried: a held A/
    // must also keep out a requested A/B/, or two commands would rename or
    // delete folders of one subtree at once.
    const auto covers = [](const QString &tree, const QString &name) {
        const QString prefix = tree.chopped(1);
        return name.startsWith(prefix) &&
               (name.size() == prefix.size() || name.at(prefix.size()) == QLatin1Char('/'));
    };
    if (requested.endsWith(QLatin1Char('/')) && covers(requested, held))
        return true;
    return held.endsWith(QLatin1Char('/')) && covers(held, requested);
}

} // namespace ostrel

bool ZIMAPAccount::containsFolderName(const QString &name) const
{
    for (const QString &held : _selectedFolderNames)
        if (ostrel::areRelatedFolderNames(held, name))
            return true;
    return false;
}

void ZIMAPAccount::takeWaitingCommands(QList<std::shared_ptr<ZIMAPStoreClient>> &woken)
{
    woken.append(_waitingCommands);
    _waitingCommands.clear();
}

qsizetype ZIMAPAccount::numberOfBusyStores() const
{
    std::lock_guard lock(_cachedStoresLock);
    return _busyStores.size();
}

qsizetype ZIMAPAccount::numberOfIdleStores() const
{
    std::lock_guard lock(_cachedStoresLock);
    return _idleStores.size();
}

std::shared_ptr<ZIMAPStore> ZIMAPAccount::IMAPStoreForCommand(const std::shared_ptr<ZIMAPStoreClient> &command)
{
    if (!command)
        ZException::raise(NSInvalidArgumentException, "%@: no command",
                          QStringLiteral("-[ZIMAPAccount IMAPStoreForCommand:]"));
    const QString name = command->folderNameToSelect();
    for (;;) {
        {
            std::unique_lock lock(_cachedStoresLock);
            for (qsizetype i = _idleStores.size() - 1; i >= 0; --i)
                if (isDeadStore(*_idleStores.at(i)))
                    _idleStores.removeAt(i);
            const quint64 ceiling = IMAPProperty()->maxNumberOfCachedConnections();
            const quint64 count = quint64(_busyStores.size() + _idleStores.size());
            const bool full = count >= ceiling && _idleStores.isEmpty();
            if (!full && !(!name.isNull() && containsFolderName(name)))
                return lendStore(command, name, lock, count < ceiling);
            if (!_waitingCommands.contains(command))
                _waitingCommands.append(command);
        }
        command->suspend();
        if (command->hasAborted()) {
            std::lock_guard lock(_cachedStoresLock);
            _waitingCommands.removeAll(command);
            return nullptr;
        }
    }
}

std::shared_ptr<ZIMAPStore> ZIMAPAccount::lendStore(const std::shared_ptr<ZIMAPStoreClient> &command,
                                                    const QString &name, std::unique_lock<ZLock> &lock,
                                                    bool mayMakeStore)
{
    std::shared_ptr<ZIMAPStore> chosen;
    std::shared_ptr<ZIMAPStore> firstWithoutFolder;
    for (const std::shared_ptr<ZIMAPStore> &store : std::as_const(_idleStores)) {
        const QString selected = poolSelectedFolderName(*store);
        if ((name.isNull() && selected.isNull()) || ostrel::areRelatedFolderNames(selected, name)) {
            chosen = store;
            break;
        }
        if (!firstWithoutFolder && selected.isNull())
            firstWithoutFolder = store;
    }
    if (!chosen)
        chosen = firstWithoutFolder;
    const bool isNew = !chosen && mayMakeStore;
    if (isNew)
        chosen = IMAPReceivingStore();
    else if (!chosen)
        chosen = _idleStores.first();

    // Folders to close before the command may work: for a subtree, every
    // idle store inside it; for no folder, the lent store's own. They are
    // closed after the lock is released (a close talks to the server), kept
    // busy meanwhile so that nobody else takes them.
    QList<std::shared_ptr<ZIMAPStore>> closing;
    if (name.endsWith(QLatin1Char('/'))) {
        for (const std::shared_ptr<ZIMAPStore> &store : std::as_const(_idleStores))
            if (ostrel::areRelatedFolderNames(poolSelectedFolderName(*store), name))
                closing.append(store);
    } else if (name.isNull() && chosen->selectedFolder()) {
        closing.append(chosen);
    }
    if (!name.isNull())
        _selectedFolderNames.append(name);
    _idleStores.removeOne(chosen);
    _busyStores.append(chosen);
    for (const std::shared_ptr<ZIMAPStore> &store : std::as_const(closing)) {
        if (store == chosen)
            continue;
        _idleStores.removeOne(store);
        _busyStores.append(store);
    }
    const bool traces = IMAPProperty()->trace();
    lock.unlock();

    chosen->setTrace(traces || ostrel::isTraceChordHeld());
    std::exception_ptr failure;
    for (const std::shared_ptr<ZIMAPStore> &store : std::as_const(closing)) {
        try {
            closePoolSelectedFolder(*store, command);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    closing.removeOne(chosen);
    if (!failure) {
        returnClosedStores(closing);
        return chosen;
    }

    // The pool as it was: the name no longer held, the stores idle again.
    QList<std::shared_ptr<ZIMAPStoreClient>> woken;
    {
        std::lock_guard relock(_cachedStoresLock);
        if (!name.isNull())
            _selectedFolderNames.removeOne(name);
        if (_busyStores.removeOne(chosen) && !isNew && !isDeadStore(*chosen))
            _idleStores.append(chosen);
        takeWaitingCommands(woken);
    }
    returnClosedStores(closing);
    for (const std::shared_ptr<ZIMAPStoreClient> &waiting : std::as_const(woken))
        waiting->resume();
    try {
        std::rethrow_exception(failure);
    } catch (const ZException &e) {
        if (zb::isName(e, ZUserAbortException))
            return nullptr;
        throw;
    }
}

void ZIMAPAccount::returnClosedStores(const QList<std::shared_ptr<ZIMAPStore>> &stores)
{
    if (stores.isEmpty())
        return;
    Retired retired;
    QList<std::shared_ptr<ZIMAPStoreClient>> woken;
    {
        std::lock_guard lock(_cachedStoresLock);
        for (const std::shared_ptr<ZIMAPStore> &store : stores) {
            const bool dead = isDeadStore(*store);
            if (_busyStores.removeOne(store)) {
                if (!dead)
                    _idleStores.append(store);
            } else if (!dead) {
                // The pool was emptied meanwhile.
                retired.toClose.append(store);
            }
        }
        takeWaitingCommands(woken);
    }
    for (const std::shared_ptr<ZIMAPStoreClient> &waiting : std::as_const(woken))
        waiting->resume();
    retired.finish();
}

void ZIMAPAccount::releaseIMAPStore(const std::shared_ptr<ZIMAPStore> &store,
                                    const std::shared_ptr<ZIMAPStoreClient> &command)
{
    if (!store)
        return;
    const QString name = command ? command->folderNameToSelect() : QString();
    bool closes = false;
    QList<std::shared_ptr<ZIMAPStoreClient>> woken;
    {
        std::lock_guard lock(_cachedStoresLock);
        const bool dead = isDeadStore(*store);
        if (_busyStores.removeOne(store)) {
            if (!dead) {
                if (isOnline())
                    _idleStores.append(store);
                else
                    closes = true;
            }
        } else {
            closes = !dead;
        }
        if (!name.isNull())
            _selectedFolderNames.removeAll(name);
        takeWaitingCommands(woken);
    }
    // No order among the waiters: each tries again, the first to take the
    // lock is served and the others wait again.
    for (const std::shared_ptr<ZIMAPStoreClient> &waiting : std::as_const(woken))
        waiting->resume();
    if (closes)
        logOutStore(*store, releaseLogText);
}

void ZIMAPAccount::retireAllIdleStores(Retired &retired, double now)
{
    const double serverTimeout = IMAPProperty()->serverTimeout();
    for (const std::shared_ptr<ZIMAPStore> &store : std::as_const(_idleStores)) {
        const std::shared_ptr<ZProtocol> protocol = store->protocol();
        if (store->isAborted() || !protocol)
            continue;
        if (serverTimeout > 0 && now - protocol->timestamp() >= serverTimeout)
            retired.toAbort.append(store);
        else
            retired.toClose.append(store);
    }
    _idleStores.clear();
}

void ZIMAPAccount::removeAllCachedStores()
{
    const double now = clockNow();
    Retired retired;
    {
        std::unique_lock lock(_cachedStoresLock, std::defer_lock);
        if (!zIsMainThread()) {
            lock.lock();
        } else if (!lock.try_lock()) {
            // The main thread never waits for the pool: a moment later.
            const std::weak_ptr<ZIMAPAccount> weak =
                std::static_pointer_cast<ZIMAPAccount>(sharedSelf());
            if (QCoreApplication *application = QCoreApplication::instance()) {
                QTimer::singleShot(poolRetryMs, application, [weak] {
                    if (const std::shared_ptr<ZIMAPAccount> account = weak.lock())
                        account->removeAllCachedStores();
                });
                return;
            }
            lock.lock();
        }
        // Lent stores stay with their commands and are logged out when they
        // come back (they are no longer in the busy list then).
        _busyStores.clear();
        retireAllIdleStores(retired, now);
    }
    retired.finish();
}

void ZIMAPAccount::checkCachedStores()
{
    if (!isOnlineTemporarily() && !storedOnline()) {
        removeAllCachedStores();
        return;
    }
    const double now = clockNow();
    const std::shared_ptr<ZIMAPProperty> settings = IMAPProperty();
    const double serverTimeout = settings->serverTimeout();
    const double clientTimeout = settings->clientTimeout();
    Retired retired;
    {
        std::unique_lock lock(_cachedStoresLock, std::try_to_lock);
        if (!lock.owns_lock())
            return; // busy: the next tick
        const qsizetype count = _idleStores.size();
        QList<std::shared_ptr<ZIMAPStore>> kept;
        for (qsizetype i = 0; i < count; ++i) {
            const std::shared_ptr<ZIMAPStore> &store = _idleStores.at(i);
            const std::shared_ptr<ZProtocol> protocol = store->protocol();
            if (store->isAborted() || !protocol)
                continue;
            const double idle = now - protocol->timestamp();
            const bool retires = (serverTimeout > 0 && idle + serverRuleLeadSeconds >= serverTimeout) ||
                                 (clientTimeout > 0 && i < count - 1 && idle >= clientTimeout);
            if (!retires)
                kept.append(store);
            else if (serverTimeout > 0 && idle >= serverTimeout)
                retired.toAbort.append(store);
            else
                retired.toClose.append(store);
        }
        _idleStores = kept;
    }
    retired.finish();
}

bool ZIMAPAccount::deleteAccount()
{
    QList<std::shared_ptr<ZIMAPStore>> stores;
    {
        std::lock_guard lock(_cachedStoresLock);
        stores = _busyStores + _idleStores;
        _busyStores.clear();
        _idleStores.clear();
    }
    for (const std::shared_ptr<ZIMAPStore> &store : std::as_const(stores))
        store->abort();
    return ZMailAccount::deleteAccount();
}
