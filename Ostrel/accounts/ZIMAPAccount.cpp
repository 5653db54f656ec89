// ZIMAPAccount: settings, the class timer and the online status. The pool
// itself is in ZIMAPAccountPool.cpp.
#include "Ostrel/accounts/ZIMAPAccount.h"

#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/accounts/ZIMAPStoreClient.h"
#include "Ostrel/core/ZAppController.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/workspace/ZWorkspace.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZIMAP/store/ZIMAPStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <mutex>

ZIMAPStoreClient::~ZIMAPStoreClient() = default;

namespace {
constexpr int idleCheckIntervalMs = 60000;
const QString onlineKey = QStringLiteral("Online");

// Every live IMAP account and the clock of the idle check.
struct ZIMAPAccountRegistry {
    std::mutex mutex;
    QList<std::weak_ptr<ZIMAPAccount>> accounts; // guarded by mutex
    ZIMAPAccount::Clock clock;                   // guarded by mutex
    ZIMAPAccount::LocalStoreMaker localStoreMaker; // guarded by mutex
    ZIMAPAccount::OnlineStatusCommandMaker onlineStatusCommandMaker; // guarded by mutex
};

ZIMAPAccountRegistry &imapRegistry()
{
    // Built on first use, with the language serializing the first call between threads, so makers
    // and the clock can be set before any account exists.
    static ZIMAPAccountRegistry registry;
    return registry;
}

// Main thread only.
QPointer<QTimer> s_idleTimer;
int s_wakeObserver = 0; // its address identifies the wake observation

// On the main thread, once an application object exists: the 60-second
// timer (owned by the application object) and the wake observation.
void startClassTimer()
{
    // Set only once an application object exists, so a call that comes too early leaves the start
    // to a later account. Further calls, such as several queued from job threads, then do nothing.
    static bool started = false;
    QCoreApplication *application = QCoreApplication::instance();
    if (started || !application)
        return;
    started = true;
    auto *timer = new QTimer(application);
    timer->setInterval(idleCheckIntervalMs);
    QObject::connect(timer, &QTimer::timeout, [] { ZIMAPAccount::timerTicked(); });
    timer->start();
    s_idleTimer = timer;
    // Observed even when logind cannot be heard now: a later enable (another
    // bus) must still reach the pool.
    const std::shared_ptr<ZWorkspace> workspace = ZWorkspace::sharedWorkspace();
    workspace->notificationCenter().addObserver(&s_wakeObserver, NSWorkspaceDidWakeNotification,
                                                workspace.get(),
                                                [](const ZNotification &) { ZIMAPAccount::systemDidWake(); });
    workspace->enableSleepNotifications();
}
} // namespace

Z_DEFINE_CLASS(ZIMAPAccount, ZMailAccount, 0) {}

ZIMAPAccount::ZIMAPAccount(const QVariantMap &properties)
    : ZMailAccount(properties, [](const QVariantMap &receiving) {
          // The base class gets its receiving settings through this function, so they are a
          // ZIMAPProperty; the static cast in IMAPProperty() rests on that.
          return std::make_shared<ZIMAPProperty>(receiving);
      })
{
    // The handler holds a bare this, which is why the destructor must take the observer out again.
    ZNotificationCenter::defaultCenter().addObserver(this, ZPropertyDidChangeNotification,
                                                     receivingProperty().get(),
                                                     [this](const ZNotification &) { IMAPPropertyDidChange(); });
}

ZIMAPAccount::~ZIMAPAccount()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

void ZIMAPAccount::awakeFromSettings()
{
    ZMailAccount::awakeFromSettings();
    {
        ZIMAPAccountRegistry &registry = imapRegistry();
        std::lock_guard lock(registry.mutex);
        // Dead entries are dropped whenever an account registers, so the list does not grow with
        // accounts long gone. Registration has to wait until after construction, because the weak
        // pointer needs a shared owner.
        registry.accounts.removeIf([](const std::weak_ptr<ZIMAPAccount> &a) { return a.expired(); });
        registry.accounts.append(std::static_pointer_cast<ZIMAPAccount>(sharedSelf()));
    }
    // The timer is a child of the application object and must be made on that object's thread, so
    // other threads queue the start to it.
    if (zIsMainThread())
        startClassTimer();
    else if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { startClassTimer(); }, Qt::QueuedConnection);
}

std::shared_ptr<ZIMAPProperty> ZIMAPAccount::IMAPProperty() const
{
    return std::static_pointer_cast<ZIMAPProperty>(receivingProperty());
}

QString ZIMAPAccount::defaultInboxFolderName()
{
    // INBOX is the one mailbox name IMAP itself reserves; the "Sent" and "Drafts" defaults below
    // are only conventions.
    return QStringLiteral("INBOX");
}

QString ZIMAPAccount::defaultOutboxFolderName()
{
    return QStringLiteral("Sent");
}

QString ZIMAPAccount::defaultDraftFolderName()
{
    return QStringLiteral("Drafts");
}

QList<ZReservedFolder> ZIMAPAccount::reservedFolderInformation() const
{
    return {};
}

// Works upwards from the last component by calling itself on the parent. "A/B/C" without a prefix
// gives the shown names of A, B and C joined by "/"; with a prefix that normalizes to "A", the
// call for "A/B" finds its parent equal to the prefix and stops, leaving B and C. A name without a
// slash, or with only a leading one, has an empty parent and ends the recursion too.
QString ZIMAPAccount::fullDisplayNameForFolderNamed(const QString &fullName) const
{
    const QString shown = displayNameForFolderNamed(fullName);
    const qsizetype slash = fullName.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : fullName.left(slash);
    if (parent.isEmpty() || parent == zb::ZB_stringByNormalizingPath(IMAPProperty()->serverPathPrefix()))
        return shown;
    return fullDisplayNameForFolderNamed(parent) + QLatin1Char('/') + shown;
}

std::shared_ptr<ZIMAPStore> ZIMAPAccount::IMAPReceivingStore()
{
    const std::shared_ptr<ZIMAPProperty> settings = IMAPProperty();
    // The settings are read once, here. A store already made keeps what it was given, which is why
    // a settings change empties the pool.
    auto store = ZIMAPStore::storeWithSession(sessionPointer(), settings->URL());
    settings->configureService(*store);
    store->setDisabledCapabilities(settings->disabledCapabilities().value_or(QStringList()));
    return store;
}

std::shared_ptr<ZStore> ZIMAPAccount::receivingStore()
{
    return IMAPReceivingStore();
}

std::optional<ZDate> ZIMAPAccount::lastSyncDate() const
{
    std::lock_guard lock(_propertiesLock);
    return _lastSyncDate;
}

void ZIMAPAccount::setLastSyncDate(const std::optional<ZDate> &date)
{
    std::lock_guard lock(_propertiesLock);
    _lastSyncDate = date;
}

void ZIMAPAccount::IMAPPropertyDidChange()
{
    // The mirror's body-cache switch follows "CachePolicy" once the mirror
    // store exists; every later connection is made with the new settings.
    removeAllCachedStores();
}

bool ZIMAPAccount::storedOnline() const
{
    // The qualified call goes round the override. A plain isOnline() would come back here through
    // ZIMAPAccount::isOnline() without end.
    return ZMailAccount::isOnline();
}

bool ZIMAPAccount::isOnline() const
{
    if (!zIsMainThread() && isOnlineTemporarily())
        return true;
    return storedOnline();
}

bool ZIMAPAccount::isOnlineTemporarily() const
{
    std::lock_guard lock(_onlineStatusLock);
    return _isOnlineTemporarily > 0;
}

void ZIMAPAccount::takeOnlineTemporarily()
{
    if (zIsMainThread())
        ZException::raise(NSInternalInconsistencyException, "%@ must be called from sub threads",
                          QStringLiteral("-[ZIMAPAccount takeOnlineTemporarily]"));
    // Weak, so the exit hook does not keep the account alive until the thread ends; if the account
    // is gone by then, there is no count left to lower.
    const std::weak_ptr<ZIMAPAccount> weak = std::static_pointer_cast<ZIMAPAccount>(sharedSelf());
    {
        std::lock_guard lock(_onlineStatusLock);
        ++_isOnlineTemporarily;
    }
    // One hook per call: a thread that takes the status twice raises the count by two, and its two
    // hooks lower it by two.
    zAddThreadExitHook([weak] {
        if (const std::shared_ptr<ZIMAPAccount> account = weak.lock())
            account->threadWillExit();
    });
}

void ZIMAPAccount::threadWillExit()
{
    qint64 before = 0;
    {
        std::lock_guard lock(_onlineStatusLock);
        before = _isOnlineTemporarily--;
    }
    // The value before the decrement tells whether this was the last hold: 2 means another thread
    // still has one, 1 means none is left. With the stored switch off, stores that went idle under
    // the temporary status must then go. The pool is emptied after the online lock is released,
    // because the pool lock may not be taken under it.
    if (before <= 1 && !storedOnline())
        removeAllCachedStores();
}

bool ZIMAPAccount::disableOnlineStatusChange()
{
    // One number holds the whole lock state: above 0 it counts shared holds, 0 is free and -1 is
    // the exclusive lock. Two holds make 2, and a changer must wait until both are given back; at
    // -1 no shared hold is granted.
    std::lock_guard lock(_onlineStatusLock);
    if (_onlineStatusChangeDisabled < 0)
        return false;
    ++_onlineStatusChangeDisabled;
    return true;
}

bool ZIMAPAccount::disableOnlineStatusChangeForCommand(const std::shared_ptr<ZIMAPStoreClient> &waiter)
{
    for (;;) {
        {
            std::lock_guard lock(_onlineStatusLock);
            if (_onlineStatusChangeDisabled >= 0) {
                ++_onlineStatusChangeDisabled;
                return true;
            }
            // A waiter that was resumed for another reason is still in the list on the next pass
            // and must not be entered twice.
            if (!_onlineStatusHoldWaiters.contains(waiter))
                _onlineStatusHoldWaiters.append(waiter);
        }
        // Suspended outside the lock, since the releasing thread needs it to find the waiter. A
        // resume that arrives between the unlock and this call must therefore still count, or the
        // wake-up is lost. Being resumed grants nothing: the loop tests the state again.
        waiter->suspend();
        if (waiter->hasAborted()) {
            std::lock_guard lock(_onlineStatusLock);
            _onlineStatusHoldWaiters.removeAll(waiter);
            return false;
        }
    }
}

void ZIMAPAccount::enableOnlineStatusChange()
{
    std::shared_ptr<ZIMAPStoreClient> woken;
    qint64 state = 0;
    {
        std::lock_guard lock(_onlineStatusLock);
        state = _onlineStatusChangeDisabled;
        // From 2 to 1 wakes nobody; from 1 to 0 takes out the changer that has waited longest, and
        // only that one, since the lock it wants is exclusive. In a wrong state the count stays as
        // it was, and the exception is raised below, after the lock is released.
        if (state > 0 && --_onlineStatusChangeDisabled == 0 && !_onlineStatusChangeCommands.isEmpty())
            woken = _onlineStatusChangeCommands.takeFirst();
    }
    if (state <= 0)
        ZException::raise(NSInternalInconsistencyException, "*** %@: online status already enabled (%ld)",
                          QStringLiteral("-[ZIMAPAccount enableOnlineStatusChange]"), state);
    if (woken)
        woken->resume();
}

bool ZIMAPAccount::lockOnlineStatusForCommand(const std::shared_ptr<ZIMAPStoreClient> &command)
{
    for (;;) {
        {
            std::lock_guard lock(_onlineStatusLock);
            if (_onlineStatusChangeDisabled == 0) {
                _onlineStatusChangeDisabled = -1;
                return true;
            }
            // A woken changer has already been taken out of the queue. If a shared hold got in
            // first, it is appended again and so goes to the back.
            if (!_onlineStatusChangeCommands.contains(command))
                _onlineStatusChangeCommands.append(command);
        }
        command->suspend();
        if (command->hasAborted()) {
            std::lock_guard lock(_onlineStatusLock);
            // Leaves the queue so that a later release does not spend its wake-up on a command
            // that has given up.
            _onlineStatusChangeCommands.removeAll(command);
            return false;
        }
    }
}

void ZIMAPAccount::unlockOnlineStatus()
{
    std::shared_ptr<ZIMAPStoreClient> woken;
    QList<std::shared_ptr<ZIMAPStoreClient>> holders;
    qint64 state = 0;
    {
        std::lock_guard lock(_onlineStatusLock);
        state = _onlineStatusChangeDisabled;
        if (state == -1) {
            _onlineStatusChangeDisabled = 0;
            if (!_onlineStatusChangeCommands.isEmpty())
                woken = _onlineStatusChangeCommands.takeFirst();
            // The swap empties the list in one step, so a holder that has to wait again enters
            // itself anew. With two holders and one changer waiting, all three are resumed; if the
            // holders get in first the state is 2, and the changer queues until both holds are
            // back.
            holders.swap(_onlineStatusHoldWaiters);
        }
    }
    if (state != -1)
        ZException::raise(NSInternalInconsistencyException, "*** %@: online status already unlocked (%ld)",
                          QStringLiteral("-[ZIMAPAccount unlockOnlineStatus]"), state);
    // Shared holds do not exclude each other, so every waiting holder goes
    // on; one that loses the race to the woken changer waits again.
    for (const std::shared_ptr<ZIMAPStoreClient> &holder : std::as_const(holders))
        holder->resume();
    if (woken)
        woken->resume();
}

void ZIMAPAccount::setOnline(bool online)
{
    if (!zIsMainThread()) {
        // This is how the posted command stores the switch when it runs on its job thread; posting
        // again from there would never reach the stored value.
        ZMailAccount::setOnline(online);
        return;
    }
    // The change runs as a command of the account, which waits for the
    // commands that depend on the current status.
    const auto self = std::dynamic_pointer_cast<ZIMAPAccount>(sharedSelf());
    const OnlineStatusCommandMaker maker = onlineStatusCommandMaker();
    if (!self || !maker) {
        ZLog("%@: no command to change the online status of %@", QStringLiteral("-[ZIMAPAccount setOnline:]"),
             name());
        return;
    }
    const std::shared_ptr<ZObject> command = maker(self, online ? 1 : 0);
    auto *application = ZApplication::sharedApplication();
    auto *controller = application ? qobject_cast<ZAppController *>(application->delegate()) : nullptr;
    // A missing application, a delegate of another class or a maker that returned null all end
    // here, with the stored switch untouched.
    if (!command || !controller) {
        ZLog("%@: the online status of %@ cannot be changed now", QStringLiteral("-[ZIMAPAccount setOnline:]"),
             name());
        return;
    }
    const std::shared_ptr<ZJob> job = ZJob::jobWithTarget(command, zsel("invoke"));
    job->setAbortSelector(zsel("abort"));
    // Returns before the change is made, so isOnline() may still give the old status right after
    // this call. For an account named "Work" the untranslated title is "[Work] Changing online
    // status...".
    controller->postJob(job, zFormat("[%@] %@", name(),
                                     ZLocalizedString("Command", "Changing online status...")));
}

void ZIMAPAccount::setClock(Clock clock)
{
    ZIMAPAccountRegistry &registry = imapRegistry();
    std::lock_guard lock(registry.mutex);
    registry.clock = std::move(clock);
}

void ZIMAPAccount::setLocalStoreMaker(LocalStoreMaker maker)
{
    ZIMAPAccountRegistry &registry = imapRegistry();
    std::lock_guard lock(registry.mutex);
    registry.localStoreMaker = std::move(maker);
}

ZIMAPAccount::LocalStoreMaker ZIMAPAccount::localStoreMaker()
{
    ZIMAPAccountRegistry &registry = imapRegistry();
    std::lock_guard lock(registry.mutex);
    // Returns a copy, so the caller runs the maker without the registry mutex, which is not
    // recursive; a maker that used the registry itself would otherwise block.
    return registry.localStoreMaker;
}

void ZIMAPAccount::setOnlineStatusCommandMaker(OnlineStatusCommandMaker maker)
{
    ZIMAPAccountRegistry &registry = imapRegistry();
    std::lock_guard lock(registry.mutex);
    registry.onlineStatusCommandMaker = std::move(maker);
}

ZIMAPAccount::OnlineStatusCommandMaker ZIMAPAccount::onlineStatusCommandMaker()
{
    ZIMAPAccountRegistry &registry = imapRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.onlineStatusCommandMaker;
}

std::shared_ptr<ZStore> ZIMAPAccount::makeLocalStore(const ZURL &url)
{
    const LocalStoreMaker maker = localStoreMaker();
    return maker ? maker(sessionPointer(), url) : ZMailAccount::makeLocalStore(url);
}

double ZIMAPAccount::clockNow()
{
    ZIMAPAccountRegistry &registry = imapRegistry();
    Clock clock;
    {
        std::lock_guard lock(registry.mutex);
        // Copied out for the same reason: the clock is called after the mutex is released.
        clock = registry.clock;
    }
    return clock ? clock() : ZDate::now().timeIntervalSinceReferenceDate();
}

void ZIMAPAccount::timerTicked()
{
    QList<std::shared_ptr<ZIMAPAccount>> live;
    {
        ZIMAPAccountRegistry &registry = imapRegistry();
        std::lock_guard lock(registry.mutex);
        for (const std::weak_ptr<ZIMAPAccount> &weak : registry.accounts)
            if (std::shared_ptr<ZIMAPAccount> account = weak.lock())
                live.append(account);
    }
    // Checked outside the registry lock, so an account can register meanwhile. The strong pointers
    // keep each account alive until the loop is done, even if its last other owner lets go.
    for (const std::shared_ptr<ZIMAPAccount> &account : live)
        account->checkCachedStores();
}

void ZIMAPAccount::systemDidWake()
{
    // The time asleep counts as idle time at once; the timer keeps its
    // schedule.
    timerTicked();
}
