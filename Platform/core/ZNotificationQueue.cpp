/*
 * Holds notifications in two lists, one for the next pass of the event loop and one for idle time,
 * and hands them to the center later. An enqueue may be dropped by coalescing; otherwise it lands
 * in a list and schedule() arranges for the lists to be emptied. Emptying comes from a queued
 * call, from the dispatcher's aboutToBlock signal, from a thread exit hook or from flush(), all
 * ending in post(). Nothing here locks, so calls must stay on the queue's thread.
 */
#include "Platform/core/ZNotificationQueue.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>

namespace {
// Each bit set in the mask adds a condition, so a mask of 0 finds any two notifications similar.
// Callers that mean "no coalescing" must test for that before asking.
bool similar(const ZNotification &a, const ZNotification &b, int mask)
{
    if ((mask & ZNotificationCoalescingOnName) && a.name() != b.name())
        return false;
    if ((mask & ZNotificationCoalescingOnSender) && a.object() != b.object())
        return false;
    return true;
}

void eraseSimilar(std::vector<ZNotification> &list, const ZNotification &n, int mask)
{
    std::erase_if(list, [&](const ZNotification &q) { return similar(q, n, mask); });
}

bool containsSimilar(const std::vector<ZNotification> &list, const ZNotification &n, int mask)
{
    for (const ZNotification &q : list)
        if (similar(q, n, mask))
            return true;
    return false;
}
} // namespace

ZNotificationQueue::ZNotificationQueue(ZNotificationCenter &center) : m_center(center) {}

ZNotificationQueue::~ZNotificationQueue() = default;

ZNotificationQueue &ZNotificationQueue::defaultQueue()
{
    auto make = [](bool flushAtExit) {
        auto queue = std::make_shared<ZNotificationQueue>(ZNotificationCenter::defaultCenter());
        // A weak reference to itself lets schedule() give the exit hook shared ownership without a
        // cycle that would keep the queue alive forever.
        queue->m_self = queue;
        queue->m_flushAtExit = flushAtExit;
        return queue;
    };
    if (zIsMainThread()) {
        // Never freed: the main loop may serve it until the process ends.
        static auto *mainQueue = new std::shared_ptr<ZNotificationQueue>(make(false));
        return **mainQueue;
    }
    thread_local std::shared_ptr<ZNotificationQueue> queue = make(true);
    return *queue;
}

void ZNotificationQueue::enqueueNotification(const ZNotification &notification, ZPostingStyle style)
{
    enqueueNotification(notification, style,
                        ZNotificationCoalescingOnName | ZNotificationCoalescingOnSender);
}

void ZNotificationQueue::enqueueNotification(const ZNotification &notification, ZPostingStyle style,
                                             int coalesceMask)
{
    const bool coalesce = coalesceMask != ZNotificationNoCoalescing;
    if (style == ZPostingStyle::Now) {
        // Similar entries leave both lists before the post, so they do not follow it later. An
        // exception from this direct post reaches the caller, unlike those caught in post().
        if (coalesce)
            dequeueNotificationsMatching(notification, coalesceMask);
        m_center.postNotification(notification);
        return;
    }
    // Both lists are searched whatever the style: after "A" from one sender is queued as ASAP, "A"
    // from the same sender as WhenIdle is dropped. The first entry stays, with its own user info
    // and style.
    if (coalesce && (containsSimilar(m_asap, notification, coalesceMask) ||
                     containsSimilar(m_idle, notification, coalesceMask)))
        return;
    (style == ZPostingStyle::ASAP ? m_asap : m_idle).push_back(notification);
    schedule(style);
}

void ZNotificationQueue::dequeueNotificationsMatching(const ZNotification &notification,
                                                      int coalesceMask)
{
    eraseSimilar(m_asap, notification, coalesceMask);
    eraseSimilar(m_idle, notification, coalesceMask);
}

void ZNotificationQueue::enqueueNotificationName(const QString &name,
                                                 const std::shared_ptr<ZObject> &object,
                                                 ZPostingStyle style)
{
    enqueueNotificationName(name, object, QVariantMap(), style);
}

void ZNotificationQueue::enqueueNotificationName(const QString &name,
                                                 const std::shared_ptr<ZObject> &object,
                                                 const QVariantMap &userInfo, ZPostingStyle style)
{
    enqueueNotification(ZNotification(name, object, userInfo), style);
}

void ZNotificationQueue::enqueueNotificationName(const QString &name,
                                                 const std::shared_ptr<ZObject> &object,
                                                 const QVariantMap &userInfo, ZPostingStyle style,
                                                 int coalesceMask)
{
    enqueueNotification(ZNotification(name, object, userInfo), style, coalesceMask);
}

void ZNotificationQueue::dequeueNotificationsMatchingName(const QString &name,
                                                          const std::shared_ptr<ZObject> &object,
                                                          int coalesceMask)
{
    dequeueNotificationsMatching(ZNotification(name, object), coalesceMask);
}

void ZNotificationQueue::schedule(ZPostingStyle style)
{
    if (m_flushAtExit && !m_exitHookAdded) {
        // The hook holds a shared pointer, so the queue outlives its thread_local owner if that is
        // destroyed before the hooks run.
        if (std::shared_ptr<ZNotificationQueue> self = m_self.lock()) {
            m_exitHookAdded = true;
            zAddThreadExitHook([self] {
                // Cleared before the flush so that a notification queued by an observer during it
                // adds a new hook, which runs in the same pass.
                self->m_exitHookAdded = false;
                self->flush();
            });
        }
    }
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher)
        return; // no event loop: posted when the thread ends
    // Connection and queued call are both tied to this object, so destroying it with the queue
    // cancels them and neither lambda runs on a dead queue.
    if (!m_context)
        m_context = std::make_unique<QObject>();
    if (!m_idleHooked) {
        m_idleHooked = true;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_context.get(),
                         [this] { postIdle(); }, Qt::DirectConnection);
    }
    // One pending call serves the whole list: three ASAP notifications in one pass cause one
    // postASAP().
    if (style == ZPostingStyle::ASAP && !m_asapScheduled) {
        m_asapScheduled = true;
        QMetaObject::invokeMethod(m_context.get(), [this] { postASAP(); }, Qt::QueuedConnection);
    }
}

void ZNotificationQueue::post(const std::vector<ZNotification> &batch)
{
    // Exceptions are caught per notification, so one failing observer does not keep the rest of
    // the batch from being posted.
    for (const ZNotification &n : batch) {
        try {
            m_center.postNotification(n);
        } catch (const ZException &e) {
            ZLog("Exception raised during posting notification %@.  Ignored.  Exception: %@",
                 n.name(), e.reason());
        } catch (const std::exception &e) {
            ZLog("Exception raised during posting notification %@.  Ignored.  Exception: %s",
                 n.name(), e.what());
        } catch (...) {
            ZLog("Exception raised during posting notification %@.  Ignored.", n.name());
        }
    }
}

void ZNotificationQueue::postASAP()
{
    // The flag is cleared and the list swapped out before posting, because observers may enqueue
    // again. Their entries go into the fresh list and schedule another call, and the loop never
    // walks a vector that is growing.
    m_asapScheduled = false;
    std::vector<ZNotification> batch;
    batch.swap(m_asap);
    post(batch);
}

void ZNotificationQueue::postIdle()
{
    // ASAP entries go first even if their queued call is still pending; that call then finds an
    // empty list and does nothing.
    postASAP();
    std::vector<ZNotification> batch;
    batch.swap(m_idle);
    post(batch);
}

void ZNotificationQueue::flush()
{
    postIdle();
}
