#include "Ostrel/app/ZNotificationManager.h"

#include "Ostrel/app/ZDesktopNotices.h"
#include "Ostrel/app/ZNoticeOutputs.h"
#include "Ostrel/app/ZUnreadCounter.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"
#include "Platform/runtime/ZClass.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <exception>
#include <optional>

const QString ZNotificationManagerDidAddJobNotification = QStringLiteral("ZNotificationManagerDidAddJobNotification");

namespace {

using JobList = QList<ZNotificationManager::NoticeJob>;
// The calling thread's queued notice jobs; only that thread touches them.
// A plain pointer: a thread_local with a destructor may be destroyed before
// the thread-exit hook that hands the list over runs (their order follows
// first use), so the list is freed only by whoever takes it.
thread_local JobList *t_noticeJobs = nullptr;

} // namespace

Z_DEFINE_CLASS(ZNotificationManager, ZObject, 0) {}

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

ZNotificationManager::ZNotificationManager(const QDBusConnection &bus)
    : m_unread(std::make_shared<ZUnreadCounter>()), m_notices(std::make_unique<ZDesktopNotices>(bus))
{
    ZNotificationCenter::defaultCenter().addObserver(this, ZNotificationManagerDidAddJobNotification, this,
                                                     [this](const ZNotification &) { _didAddJob(); });
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    }
    connect(m_notices.get(), &ZDesktopNotices::clicked, this, &ZNotificationManager::growlNotificationWasClicked);
}

ZNotificationManager::~ZNotificationManager()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

// Queuing.

void ZNotificationManager::_postJob(const NoticeJob &job)
{
    bool first = false;
    if (!t_noticeJobs) {
        t_noticeJobs = new JobList;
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
            else
                delete std::exchange(t_noticeJobs, nullptr);
        });
    }
}

void ZNotificationManager::_threadWillExit()
{
    std::unique_ptr<JobList> jobs(std::exchange(t_noticeJobs, nullptr));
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
    const std::unique_ptr<JobList> jobs(std::exchange(t_noticeJobs, nullptr));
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
    if (m_badges.setShowsNewBadge(shows))
        _postJob({QStringLiteral("_updateDockIconInMainThread"), {}});
}

bool ZNotificationManager::showsNewBadge() const
{
    return m_badges.showsNewBadge();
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
    m_badges.update([this] { return m_unread->unreadTotal(); });
}

void ZNotificationManager::markUnreadCountAndQueue()
{
    m_badges.markUnreadCount();
    _postJob({QStringLiteral("_updateDockIconInMainThread"), {}});
}

QHash<QString, QList<std::shared_ptr<ZFolder>>> ZNotificationManager::countedFolders() const
{
    return m_unread->countedFolders();
}

void ZNotificationManager::registerFolders()
{
    const std::weak_ptr<ZObject> weak = weak_from_this();
    m_unread->start([weak] {
        if (const auto self = std::static_pointer_cast<ZNotificationManager>(weak.lock()))
            self->markUnreadCountAndQueue();
    });
}

// Desktop notices.

void ZNotificationManager::postGrowlNotificationWithName(const QString &name, const QString &title,
                                                         const QString &description, const QImage &icon,
                                                         int priority, bool sticky, const QString &clickContext)
{
    ZDesktopNotice notice;
    notice.name = name.isEmpty() ? QString() : ZLocalizedString("Growl", name.toUtf8().constData());
    notice.title = title;
    notice.description = description;
    notice.icon = icon;
    notice.priority = priority;
    notice.sticky = sticky;
    notice.clickContext = clickContext;
    m_notices->post(std::move(notice));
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
