/*
 * Counts the matches of notice actions in a list that belongs to the current thread, and turns
 * each list into notices later. The call that creates a list also arranges its hand-over, by a
 * zero timer on the main thread or an exit hook on another; later calls only add to it. handOver
 * queues the list to the application's thread, where postNotices picks the type that applies,
 * finds the rule and posts one notice per entry.
 */
#include "Ostrel/actions/ZRuleNotices.h"

#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

struct QueuedNotice {
    std::shared_ptr<const ZGrowlAction> action;
    QDateTime first;
    quint64 count = 0;
};

struct NoticeList {
    QList<QueuedNotice> notices;
    std::shared_ptr<ZNotificationManager> manager;
    // Only printed into the notice's context, never followed, so it may name a thread that has
    // ended by then.
    void *thread = nullptr;
};

// A plain pointer: the list is freed by whoever takes it, which may be a
// thread-exit hook that runs after thread_local destructors.
thread_local NoticeList *t_notices = nullptr;

// On the main thread: whether the application is in front decides which
// of the action's two types applies.
void postNotices(const NoticeList &list)
{
    // Without a QGuiApplication there is no state to ask, and the program counts as inactive.
    const bool active = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
                        QGuiApplication::applicationState() == Qt::ApplicationActive;
    const auto rules = ZRuleManager::sharedRuleManager();
    for (const QueuedNotice &entry : list.notices) {
        const ZGrowlAction &action = *entry.action;
        const qint64 type = active ? action.activeType() : action.inactiveType();
        // Bit 1 posts and bit 2 is passed on with the notice. An action with active type 0 and
        // inactive type 1 is queued, yet dropped here if the application is in front.
        if (!(type & 1))
            continue;
        const auto self = std::const_pointer_cast<ZGrowlAction>(entry.action);
        const std::shared_ptr<ZRule> rule = rules ? rules->ruleWithAction(self) : nullptr;
        const QString context = QString::asprintf("%p.%p", list.thread, static_cast<void *>(rule.get()));
        QString title = action.title();
        if (title.isEmpty() && rule)
            title = rule->name();
        // The arguments are numbered, so a translated text may put the time before the count.
        const QString format = action.message().isEmpty()
                                   ? ZLocalizedString("Growl", "%1$lu messages matched at %2$@")
                                   : action.message();
        const QString time = QLocale().toString(entry.first.toLocalTime().time(), QLocale::ShortFormat);
        list.manager->postGrowlNotificationWithName(QStringLiteral("Messages Matching Rules"), title,
                                                    zFormat(format, entry.count, time), QImage(), 0, type & 2,
                                                    context);
    }
}

void handOver(std::unique_ptr<NoticeList> list)
{
    if (!list || list->notices.isEmpty())
        return;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application, [shared = std::shared_ptr<NoticeList>(std::move(list))] { postNotices(*shared); },
        Qt::QueuedConnection);
}

} // namespace

void ostrel::actions::queueNotice(const ZGrowlAction &action, const std::shared_ptr<ZNotificationManager> &notices)
{
    if (!((action.activeType() | action.inactiveType()) & 1))
        return;
    const bool first = !t_notices;
    if (first) {
        t_notices = new NoticeList;
        t_notices->manager = notices;
        t_notices->thread = QThread::currentThread();
    }
    // Matched by object, not by settings: two actions with the same text count apart. The entry
    // holds its action, so the address cannot be reused while the list lives.
    for (QueuedNotice &entry : t_notices->notices) {
        if (entry.action.get() == &action) {
            ++entry.count;
            return;
        }
    }
    auto self = std::static_pointer_cast<const ZGrowlAction>(action.sharedSelf());
    if (!self)
        return;
    t_notices->notices << QueuedNotice{std::move(self), QDateTime::currentDateTime(), 1};
    if (!first)
        return;
    if (!QCoreApplication::instance()) {
        // No loop will ever post them.
        delete std::exchange(t_notices, nullptr);
    } else if (zIsMainThread()) {
        // A zero timer runs once the events waiting now are served: the
        // rules applied in this pass all count.
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [] { handOver(std::unique_ptr<NoticeList>(std::exchange(t_notices, nullptr))); });
    } else {
        // Clearing the pointer as the list is taken lets a later match start a new list with its
        // own hand-over.
        zAddThreadExitHook([] { handOver(std::unique_ptr<NoticeList>(std::exchange(t_notices, nullptr))); });
    }
}
