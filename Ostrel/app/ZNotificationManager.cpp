#include "Ostrel/app/ZNotificationManager.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/app/ZNoticeOutputs.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZSelector.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/dock/ZDockStatusManager.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <exception>
#include <utility>

const QString ZNotificationManagerDidAddJobNotification = QStringLiteral("ZNotificationManagerDidAddJobNotification");

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString fallbackPath = QStringLiteral("/Notifications");
const QString fallbackSignal = QStringLiteral("GrowlNotification");
constexpr int busTimeoutMs = 5000;

// Left, right and middle mouse buttons down, key down, scroll wheel.
constexpr quint64 badgeEventMask = 37749770;

using JobList = QList<ZNotificationManager::NoticeJob>;
// The calling thread's queued notice jobs; only that thread touches them.
thread_local std::unique_ptr<JobList> t_noticeJobs;

bool growlDebug()
{
    return ZUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ZGrowlDebug"));
}

QString escapedMarkup(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

QByteArray pngData(const QImage &image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The badges' artwork, drawn: a red dot for new mail and a red pill behind
// the unread count.
QImage badgeImage(int width, int height, bool round)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0xd0, 0x21, 0x1b));
    if (round)
        painter.drawEllipse(QRectF(1, 1, width - 2, height - 2));
    else
        painter.drawRect(QRectF(-1, 1, width + 2, height - 2));
    return image;
}

QImage capImage(bool left)
{
    QImage image(16, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0xd0, 0x21, 0x1b));
    painter.drawEllipse(QRectF(left ? 1 : -15, 1, 30, 30));
    return image;
}

bool folderCounts(ZFolder &folder)
{
    try {
        return (folder.type() & ZFolder::HoldsMessages) != 0;
    } catch (const ZException &) {
        return false;
    }
}

} // namespace

Z_DEFINE_CLASS(ZNotificationManager, ZObject, 0)
{
    const std::pair<const char *, void (ZNotificationManager::*)(const ZNotification &)> callbacks[] = {
        {"storeFolderDidCreate:", &ZNotificationManager::storeFolderDidCreate},
        {"storeFolderDidDelete:", &ZNotificationManager::storeFolderDidDelete},
        {"storeFolderDidRename:", &ZNotificationManager::storeFolderDidRename},
        {"folderDidAddMessages:", &ZNotificationManager::folderDidAddMessages},
        {"folderDidRemoveMessages:", &ZNotificationManager::folderDidRemoveMessages},
        {"folderDidChangeFlags:", &ZNotificationManager::folderDidChangeFlags},
    };
    for (const auto &[selector, member] : callbacks) {
        const auto method = member;
        cls.addInstanceMethod(ZSelector(selector), 1, false, [method](ZObject *self, const QVariantList &args) {
            (static_cast<ZNotificationManager *>(self)->*method)(args.value(0).value<ZNotification>());
            return QVariant();
        });
    }
}

std::shared_ptr<ZNotificationManager> ZNotificationManager::sharedNotificationManager()
{
    static const std::shared_ptr<ZNotificationManager> shared = [] {
        std::shared_ptr<ZNotificationManager> manager(new ZNotificationManager, [](ZNotificationManager *) {
            // Never freed: job threads may still ask for notices at exit.
        });
        return manager;
    }();
    return shared;
}

ZNotificationManager::ZNotificationManager(const QDBusConnection &bus) : m_bus(bus)
{
    ZNotificationCenter::defaultCenter().addObserver(this, ZNotificationManagerDidAddJobNotification, this,
                                                     [this](const ZNotification &) { _didAddJob(); });
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    }
    if (m_bus.isConnected())
        m_bus.connect(QString(), notificationsPath, notificationsService, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
}

ZNotificationManager::~ZNotificationManager()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    if (m_bus.isConnected())
        m_bus.disconnect(QString(), notificationsPath, notificationsService, QStringLiteral("ActionInvoked"), this,
                         SLOT(actionInvoked(uint, QString)));
    std::lock_guard lock(_lock);
    if (_folders) {
        for (const auto &list : std::as_const(*_folders)) {
            for (const std::shared_ptr<ZFolder> &folder : list) {
                folder->removeMessageCountObserver(this);
                folder->removeMessageChangedObserver(this);
            }
        }
    }
}

// Queuing.

void ZNotificationManager::_postJob(const NoticeJob &job)
{
    bool first = false;
    if (!t_noticeJobs) {
        t_noticeJobs = std::make_unique<JobList>();
        first = true;
    }
    if (!t_noticeJobs->contains(job))
        t_noticeJobs->append(job);
    if (!first)
        return;
    if (zIsMainThread()) {
        ZNotificationQueue::defaultQueue().enqueueNotificationName(ZNotificationManagerDidAddJobNotification,
                                                                   sharedSelf(), ZPostingStyle::WhenIdle);
    } else {
        const std::weak_ptr<ZObject> weak = weak_from_this();
        zAddThreadExitHook([weak] {
            if (const auto self = std::static_pointer_cast<ZNotificationManager>(weak.lock()))
                self->_threadWillExit();
        });
    }
}

void ZNotificationManager::_threadWillExit()
{
    std::unique_ptr<JobList> jobs = std::move(t_noticeJobs);
    if (!jobs || jobs->isEmpty())
        return;
    const std::weak_ptr<ZObject> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, list = *jobs] {
            if (const auto self = std::static_pointer_cast<ZNotificationManager>(weak.lock())) {
                for (const NoticeJob &job : list)
                    self->_postJob(job);
            }
        },
        Qt::QueuedConnection);
}

void ZNotificationManager::_didAddJob()
{
    _doInvokeJobs();
}

void ZNotificationManager::_doInvokeJobs()
{
    // Jobs queued while these run start a list of their own.
    const std::unique_ptr<JobList> jobs = std::move(t_noticeJobs);
    if (!jobs)
        return;
    for (const NoticeJob &job : *jobs) {
        try {
            if (job.selector == QLatin1String("_playSoundNamedInMainThread:"))
                _playSoundNamedInMainThread(job.arguments.value(0).toString());
            else if (job.selector == QLatin1String("_updateDockIconInMainThread"))
                _updateDockIconInMainThread();
            else if (job.selector == QLatin1String("_bounceDockIconInMainThread:requestIdentifier:"))
                _bounceDockIconInMainThread(job.arguments.value(0).toBool(), job.arguments.value(1).toString());
        } catch (const ZException &e) {
            ZLog("%@: Exception raised during sending -[%@ %@].  Ignored.  Exception: %@",
                 QStringLiteral("-[ZNotificationManager(Private) _doInvokeJobs]"), className(), job.selector,
                 e.reason());
        } catch (const std::exception &e) {
            ZLog("%@: Exception raised during sending -[%@ %@].  Ignored.  Exception: %@",
                 QStringLiteral("-[ZNotificationManager(Private) _doInvokeJobs]"), className(), job.selector,
                 e.what());
        }
    }
}

// Requests.

void ZNotificationManager::playSoundNamed(const QString &name)
{
    _postJob({QStringLiteral("_playSoundNamedInMainThread:"), {name}});
}

void ZNotificationManager::setShowsNewBadge(bool shows)
{
    {
        std::lock_guard lock(_lock);
        if (_showsNewBadge == shows)
            return;
        _showsNewBadge = shows;
        _newBadgeNeedsUpdate = true;
    }
    _postJob({QStringLiteral("_updateDockIconInMainThread"), {}});
}

bool ZNotificationManager::showsNewBadge() const
{
    std::lock_guard lock(_lock);
    return _showsNewBadge;
}

void ZNotificationManager::bounceDockIcon(bool critical, const QString &requestIdentifier)
{
    _postJob({QStringLiteral("_bounceDockIconInMainThread:requestIdentifier:"), {critical, requestIdentifier}});
}

void ZNotificationManager::_playSoundNamedInMainThread(const QString &name)
{
    ZSoundPlayer::sharedPlayer()->playSoundNamed(name);
}

void ZNotificationManager::_bounceDockIconInMainThread(bool critical, const QString &requestIdentifier)
{
    if (!requestIdentifier.isEmpty()) {
        std::lock_guard lock(_lock);
        if (_requests.contains(requestIdentifier))
            return; // still bouncing
    }
    const qint64 request = ZAttentionRequester::sharedRequester()->requestUserAttention(critical);
    if (critical && !requestIdentifier.isEmpty() && request >= 0) {
        std::lock_guard lock(_lock);
        _requests.insert(requestIdentifier, request);
    }
}

void ZNotificationManager::_cancelCriticalRequestWithRequestIdentifier(const QString &requestIdentifier)
{
    std::optional<qint64> request;
    {
        std::lock_guard lock(_lock);
        if (requestIdentifier.isNull() || !_requests.contains(requestIdentifier))
            return;
        request = _requests.take(requestIdentifier);
    }
    if (*request != -1)
        ZAttentionRequester::sharedRequester()->cancelUserAttentionRequest(*request);
}

void ZNotificationManager::applicationDidBecomeActive()
{
    std::lock_guard lock(_lock);
    _requests.clear();
}

// The dock.

void ZNotificationManager::_updateDockIconInMainThread()
{
    bool shows, newBadge, unread;
    {
        std::lock_guard lock(_lock);
        shows = _showsNewBadge;
        newBadge = std::exchange(_newBadgeNeedsUpdate, false);
        unread = std::exchange(_unreadCountNeedsUpdate, false);
    }
    if (!newBadge && !unread)
        return;
    ZDockStatusManager *dock = ZDockStatusManager::sharedDockStatusManager();
    if (newBadge) {
        std::shared_ptr<ZDockStatusItem> item = dock->topLeftItem();
        if (!item) {
            item = ZDockStatusItem::item();
            item->setIconImage(badgeImage(32, 32, true));
            item->setEdgePadding(0);
            item->setAccessibleName(ZLocalizedString("Growl", "New Messages"));
            dock->setTopLeftItem(item);
        }
        item->setIsHidden(!shows);
        if (ZApplication *application = ZApplication::sharedApplication())
            application->registerNoticeEventMatchingMask(shows ? badgeEventMask : 0);
    }
    if (unread) {
        const qint64 total = unreadTotal();
        std::shared_ptr<ZDockStatusItem> item = dock->bottomRightItem();
        if (!item) {
            item = ZDockStatusItem::item();
            item->setLeftBackgroundImage(capImage(true));
            item->setCenterBackgroundImage(badgeImage(8, 32, false));
            item->setRightBackgroundImage(capImage(false));
            item->setIconTextSpacing(3.0);
            dock->setBottomRightItem(item);
        }
        item->setText(unreadBadgeText(total));
        item->setIsHidden(total == 0);
        dock->setLauncherCount(total);
    }
    dock->update();
}

QString ZNotificationManager::unreadBadgeText(qint64 total)
{
    // Never the locale's grouping: a badge has no room for "1,234".
    return total != 0 ? QString::number(total) : QString();
}

qint64 ZNotificationManager::unreadTotal()
{
    QList<std::shared_ptr<ZFolder>> folders;
    {
        std::lock_guard lock(_lock);
        if (_folders) {
            for (const auto &list : std::as_const(*_folders))
                folders << list;
        }
    }
    qint64 total = 0;
    for (const std::shared_ptr<ZFolder> &folder : std::as_const(folders)) {
        try {
            if (!ostrel::showsNumberOfUnreadsInDock(*folder))
                continue;
            const qint64 count = folder->unreadMessageCount();
            if (count > 0)
                total += count;
        } catch (const ZException &e) {
            if (e.name() != ZFolderNotFoundException)
                throw;
        }
    }
    return total;
}

// The unread folders.

void ZNotificationManager::markUnreadCountAndQueue()
{
    {
        std::lock_guard lock(_lock);
        _unreadCountNeedsUpdate = true;
    }
    _postJob({QStringLiteral("_updateDockIconInMainThread"), {}});
}

QHash<QString, QList<std::shared_ptr<ZFolder>>> ZNotificationManager::countedFolders() const
{
    std::lock_guard lock(_lock);
    return _folders.value_or(QHash<QString, QList<std::shared_ptr<ZFolder>>>());
}

void ZNotificationManager::registerFolders()
{
    {
        std::lock_guard lock(_lock);
        if (_folders)
            return;
        _folders.emplace();
    }
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    if (!manager)
        return;
    ZNotificationCenter::defaultCenter().addObserver(
        this, QString(), manager.get(), [this](const ZNotification &n) { _accountManagerDidChange(n); });
    for (const std::shared_ptr<ZAccount> &account : manager->accounts()) {
        observeAccount(account);
        if (account->showsNumberOfUnreadsInDock())
            _addFoldersInAccount(account);
    }
    markUnreadCountAndQueue();
}

void ZNotificationManager::observeAccount(const std::shared_ptr<ZAccount> &account)
{
    ZNotificationCenter::defaultCenter().addObserver(this, ZPropertyDidChangeNotification, account.get(),
                                                     [this](const ZNotification &n) { _accountDidChangeProperty(n); });
    if (const std::shared_ptr<ZStore> store = account->localStore())
        store->addFolderObserver(sharedSelf());
}

void ZNotificationManager::stopObservingAccount(const std::shared_ptr<ZAccount> &account)
{
    ZNotificationCenter::defaultCenter().removeObserver(this, ZPropertyDidChangeNotification, account.get());
    if (const std::shared_ptr<ZStore> store = account->localStore())
        store->removeFolderObserver(this);
}

void ZNotificationManager::_addFoldersInAccount(const std::shared_ptr<ZAccount> &account)
{
    const QString key = account->identifier();
    const std::shared_ptr<ZStore> store = account->localStore();
    if (key.isEmpty() || !store)
        return;
    QList<std::shared_ptr<ZFolder>> counted;
    const std::shared_ptr<ZFolder> root = store->defaultFolder();
    for (const std::shared_ptr<ZFolder> &folder : root ? root->foldersWithPattern(QStringLiteral("*")) : ZFolderList()) {
        if (!folderCounts(*folder))
            continue;
        folder->addMessageCountObserver(sharedSelf());
        folder->addMessageChangedObserver(sharedSelf());
        counted << folder;
    }
    {
        std::lock_guard lock(_lock);
        if (_folders)
            _folders->insert(key, counted);
    }
}

void ZNotificationManager::_removeFoldersInAccount(const std::shared_ptr<ZAccount> &account)
{
    QList<std::shared_ptr<ZFolder>> removed;
    {
        std::lock_guard lock(_lock);
        if (_folders)
            removed = _folders->take(account->identifier());
    }
    for (const std::shared_ptr<ZFolder> &folder : std::as_const(removed)) {
        folder->removeMessageCountObserver(this);
        folder->removeMessageChangedObserver(this);
    }
}

void ZNotificationManager::_accountManagerDidChange(const ZNotification &notification)
{
    const auto account = zObject<ZAccount>(notification.userInfo().value(QStringLiteral("ZAccount")));
    if (!account)
        return;
    if (notification.name() == ZAccountManagerDidAddAccountNotification) {
        observeAccount(account);
        if (account->showsNumberOfUnreadsInDock())
            _addFoldersInAccount(account);
    } else if (notification.name() == ZAccountManagerDidRemoveAccountNotification) {
        stopObservingAccount(account);
        _removeFoldersInAccount(account);
    } else {
        return;
    }
    markUnreadCountAndQueue();
}

void ZNotificationManager::_accountDidChangeProperty(const ZNotification &notification)
{
    const auto account = std::dynamic_pointer_cast<ZAccount>(notification.object());
    if (!account)
        return;
    bool listed;
    {
        std::lock_guard lock(_lock);
        listed = _folders && _folders->contains(account->identifier());
    }
    const bool shows = account->showsNumberOfUnreadsInDock();
    if (shows && !listed)
        _addFoldersInAccount(account);
    else if (!shows && listed)
        _removeFoldersInAccount(account);
    else
        return;
    markUnreadCountAndQueue();
}

namespace {
std::shared_ptr<ZFolder> folderOf(const ZNotification &notification, const QString &key)
{
    return zObject<ZFolder>(notification.userInfo().value(key));
}
} // namespace

void ZNotificationManager::storeFolderDidCreate(const ZNotification &notification)
{
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("storeFolderDidCreate:"), QVariant::fromValue(notification));
        return;
    }
    const std::shared_ptr<ZFolder> folder = folderOf(notification, ZFolderKey);
    const std::shared_ptr<ZStore> store = folder ? folder->store() : nullptr;
    const std::shared_ptr<ZAccount> account = store ? ZAccount::accountOfStore(*store) : nullptr;
    if (!account || !folderCounts(*folder))
        return;
    {
        std::lock_guard lock(_lock);
        if (!_folders || !_folders->contains(account->identifier()))
            return;
        QList<std::shared_ptr<ZFolder>> &list = (*_folders)[account->identifier()];
        for (const std::shared_ptr<ZFolder> &listed : std::as_const(list)) {
            if (listed->isEqual(*folder))
                return;
        }
        list << folder;
    }
    folder->addMessageCountObserver(sharedSelf());
    folder->addMessageChangedObserver(sharedSelf());
    markUnreadCountAndQueue();
}

void ZNotificationManager::storeFolderDidDelete(const ZNotification &notification)
{
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("storeFolderDidDelete:"), QVariant::fromValue(notification));
        return;
    }
    const std::shared_ptr<ZFolder> folder = folderOf(notification, ZFolderKey);
    if (!folder)
        return;
    std::shared_ptr<ZFolder> removed;
    {
        std::lock_guard lock(_lock);
        if (!_folders)
            return;
        for (auto &list : *_folders) {
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list.at(i)->isEqual(*folder)) {
                    removed = list.takeAt(i);
                    break;
                }
            }
            if (removed)
                break;
        }
    }
    if (!removed)
        return;
    removed->removeMessageCountObserver(this);
    removed->removeMessageChangedObserver(this);
    markUnreadCountAndQueue();
}

void ZNotificationManager::storeFolderDidRename(const ZNotification &notification)
{
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("storeFolderDidRename:"), QVariant::fromValue(notification));
        return;
    }
    const std::shared_ptr<ZFolder> oldFolder = folderOf(notification, ZFolderKey);
    const std::shared_ptr<ZFolder> newFolder = folderOf(notification, ZNewFolderKey);
    if (!oldFolder)
        return;
    QList<std::shared_ptr<ZFolder>> removed;
    QString listedKey;
    {
        std::lock_guard lock(_lock);
        if (!_folders)
            return;
        for (auto it = _folders->begin(); it != _folders->end(); ++it) {
            for (qsizetype i = it->size() - 1; i >= 0; --i) {
                if (it->at(i)->isEqual(*oldFolder) || it->at(i)->isDescendantOfFolder(*oldFolder)) {
                    removed << it->takeAt(i);
                    listedKey = it.key();
                }
            }
        }
    }
    for (const std::shared_ptr<ZFolder> &folder : std::as_const(removed)) {
        folder->removeMessageCountObserver(this);
        folder->removeMessageChangedObserver(this);
    }
    const std::shared_ptr<ZStore> store = newFolder ? newFolder->store() : nullptr;
    const std::shared_ptr<ZAccount> account = store ? ZAccount::accountOfStore(*store) : nullptr;
    if (account) {
        QList<std::shared_ptr<ZFolder>> candidates{newFolder};
        candidates << newFolder->foldersWithPattern(QStringLiteral("*"));
        QList<std::shared_ptr<ZFolder>> added;
        {
            std::lock_guard lock(_lock);
            if (_folders && _folders->contains(account->identifier())) {
                QList<std::shared_ptr<ZFolder>> &list = (*_folders)[account->identifier()];
                for (const std::shared_ptr<ZFolder> &candidate : std::as_const(candidates)) {
                    bool listed = false;
                    for (const std::shared_ptr<ZFolder> &f : std::as_const(list))
                        listed = listed || f->isEqual(*candidate);
                    if (!listed && folderCounts(*candidate)) {
                        list << candidate;
                        added << candidate;
                    }
                }
            }
        }
        for (const std::shared_ptr<ZFolder> &folder : std::as_const(added)) {
            folder->addMessageCountObserver(sharedSelf());
            folder->addMessageChangedObserver(sharedSelf());
        }
    }
    markUnreadCountAndQueue();
}

void ZNotificationManager::folderContentsDidChange(const ZNotification &notification)
{
    const auto folder = std::dynamic_pointer_cast<ZFolder>(notification.object());
    if (!folder || !ostrel::showsNumberOfUnreadsInDock(*folder))
        return;
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("folderDidChangeFlags:"), QVariant::fromValue(notification));
        return;
    }
    bool listed = false;
    {
        std::lock_guard lock(_lock);
        if (_folders) {
            for (const auto &list : std::as_const(*_folders)) {
                for (const std::shared_ptr<ZFolder> &f : list)
                    listed = listed || f.get() == folder.get() || f->isEqual(*folder);
            }
        }
    }
    if (listed)
        markUnreadCountAndQueue();
}

void ZNotificationManager::folderDidAddMessages(const ZNotification &notification)
{
    folderContentsDidChange(notification);
}

void ZNotificationManager::folderDidRemoveMessages(const ZNotification &notification)
{
    folderContentsDidChange(notification);
}

void ZNotificationManager::folderDidChangeFlags(const ZNotification &notification)
{
    folderContentsDidChange(notification);
}

// Desktop notices.

bool ZNotificationManager::hasNotificationService()
{
    QDBusConnectionInterface *bus = m_bus.interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(notificationsService))
        return true;
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(notificationsService);
}

void ZNotificationManager::postGrowlNotificationWithName(const QString &name, const QString &title,
                                                         const QString &description, const QImage &icon,
                                                         int priority, bool sticky, const QString &clickContext)
{
    const QString localizedName = name.isEmpty() ? QString() : ZLocalizedString("Growl", name.toUtf8().constData());
    std::lock_guard busLock(m_busLock);
    if (m_bus.isConnected() && hasNotificationService()) {
        if (!m_bodyMarkup) {
            const QDBusMessage reply = m_bus.call(
                QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                               QStringLiteral("GetCapabilities")),
                QDBus::Block, busTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage)
                m_bodyMarkup = reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
        }
        const QString body = m_bodyMarkup.value_or(false) ? escapedMarkup(description) : description;
        QVariantMap hints;
        // -2 and -1: low, 0 and 1: normal, 2: critical.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(priority <= -1 ? 0 : priority >= 2 ? 2 : 1)));
        if (sticky)
            hints.insert(QStringLiteral("resident"), true);
        QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                           notificationsService, QStringLiteral("Notify"));
        call << ZApplicationDisplayName() << uint(0) << QString() << (title.isNull() ? QStringLiteral("") : title)
             << body << QStringList{QStringLiteral("default"), QString()} << hints << int(sticky ? 0 : -1);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, busTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            m_clickContexts.insert(reply.arguments().value(0).toUInt(), clickContext);
        else if (growlDebug())
            ZLog("%@", reply.errorMessage());
        if (growlDebug())
            ZLog("+[GrowlApplicationBridge notifyWithTitle:description:notificationName:iconData:priority:isSticky:"
                 "clickContext:]: title='%@', description='%@', notificationName='%@', priority=%d, isSticky=%d, "
                 "clickContext='%@'",
                 title, description, localizedName, priority, int(sticky), clickContext);
        return;
    }

    QVariantMap info;
    info.insert(QStringLiteral("ApplicationName"), ZApplicationDisplayName());
    info.insert(QStringLiteral("NotificationName"), localizedName.isNull() ? QStringLiteral("") : localizedName);
    info.insert(QStringLiteral("NotificationTitle"), title.isNull() ? QStringLiteral("") : title);
    if (!description.isNull())
        info.insert(QStringLiteral("NotificationDescription"), description);
    if (priority != 0)
        info.insert(QStringLiteral("NotificationPriority"), priority);
    info.insert(QStringLiteral("NotificationSticky"), sticky);
    info.insert(QStringLiteral("NotificationClickContext"), clickContext.isNull() ? QStringLiteral("") : clickContext);
    if (growlDebug())
        ZLog("Growl notification name: %@, userInfo: %@", fallbackSignal,
             QString::fromUtf8(QStringList(info.keys()).join(QLatin1Char(',')).toUtf8()));
    const QByteArray iconData = pngData(icon);
    if (!iconData.isEmpty())
        info.insert(QStringLiteral("NotificationIcon"), iconData);
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    const QString interface = (bundle && !bundle->bundleIdentifier().isEmpty() ? bundle->bundleIdentifier()
                                                                              : QStringLiteral("com.pellwick.Ostrel")) +
                              QStringLiteral(".Notifications");
    QDBusMessage signal = QDBusMessage::createSignal(fallbackPath, interface, fallbackSignal);
    signal << info;
    if (m_bus.isConnected())
        m_bus.send(signal);
}

void ZNotificationManager::actionInvoked(uint id, const QString &actionKey)
{
    QString context;
    {
        std::lock_guard busLock(m_busLock);
        if (!m_clickContexts.contains(id))
            return;
        context = m_clickContexts.take(id);
    }
    if (actionKey == QLatin1String("default"))
        growlNotificationWasClicked(context);
}

void ZNotificationManager::growlNotificationWasClicked(const QString &clickContext)
{
    if (QGuiApplication::queryKeyboardModifiers() == Qt::AltModifier) {
        // Every window of the program comes forward.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->raise();
        }
        if (QWidget *window = QApplication::activeWindow())
            window->activateWindow();
        return;
    }
    _cancelCriticalRequestWithRequestIdentifier(clickContext);
}
