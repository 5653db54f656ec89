#pragma once
// ZNotificationQueue: notifications held back and posted later, on the
// queue's own thread, through a notification center. Each thread has its
// default queue. Posting styles: now (at once, after coalescing), as soon as
// possible (the next pass of the thread's event loop) and when idle (when the
// thread's event loop is about to wait for events). A thread without an event
// loop, such as a job thread, posts what it queued when it ends.
//
// Coalescing by name and/or sender (the notification's object, by identity):
// a notification similar to one already queued is dropped; a "now"
// notification first removes the similar queued ones.
//
// The queue's thread only; owned by its thread (the main thread's queue lives
// as long as the process).

#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "Platform/core/ZNotification.h"

class QObject;
class ZNotificationCenter;
class ZObject;

enum class ZPostingStyle { WhenIdle = 1, ASAP = 2, Now = 3 };

enum ZNotificationCoalescing : int {
    ZNotificationNoCoalescing = 0,
    ZNotificationCoalescingOnName = 1,
    ZNotificationCoalescingOnSender = 2,
};

class ZNotificationQueue {
public:
    explicit ZNotificationQueue(ZNotificationCenter &center);
    ~ZNotificationQueue();
    ZNotificationQueue(const ZNotificationQueue &) = delete;
    ZNotificationQueue &operator=(const ZNotificationQueue &) = delete;

    // The calling thread's queue over the default notification center.
    static ZNotificationQueue &defaultQueue();

    // Coalesces on name and sender.
    void enqueueNotification(const ZNotification &notification, ZPostingStyle style);
    void enqueueNotification(const ZNotification &notification, ZPostingStyle style, int coalesceMask);
    // Removes the queued notifications similar to the given one under the
    // mask; a mask of ZNotificationNoCoalescing removes every one.
    void dequeueNotificationsMatching(const ZNotification &notification, int coalesceMask);

    void enqueueNotificationName(const QString &name, const std::shared_ptr<ZObject> &object,
                                 ZPostingStyle style);
    void enqueueNotificationName(const QString &name, const std::shared_ptr<ZObject> &object,
                                 const QVariantMap &userInfo, ZPostingStyle style);
    void enqueueNotificationName(const QString &name, const std::shared_ptr<ZObject> &object,
                                 const QVariantMap &userInfo, ZPostingStyle style, int coalesceMask);
    void dequeueNotificationsMatchingName(const QString &name, const std::shared_ptr<ZObject> &object,
                                          int coalesceMask);

    // Posts every queued notification: the as-soon-as-possible ones first.
    void flush();

private:
    void post(const std::vector<ZNotification> &batch);
    void postASAP();
    void postIdle();
    void schedule(ZPostingStyle style);

    ZNotificationCenter &m_center;
    std::vector<ZNotification> m_asap;
    std::vector<ZNotification> m_idle;
    std::unique_ptr<QObject> m_context; // made on the queue's thread when it has an event loop
    bool m_asapScheduled = false;
    bool m_idleHooked = false;
    bool m_flushAtExit = false;   // the thread's default queue: flushed when the thread ends
    bool m_exitHookAdded = false;
    std::weak_ptr<ZNotificationQueue> m_self;
};
