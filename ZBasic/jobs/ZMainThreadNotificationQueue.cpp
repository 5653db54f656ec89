/*
 * Turns each enqueue or dequeue into a closure for onMainThread, which runs it directly or wraps
 * it in a ZMainThreadQueueCall. That object is the receiver of a posted main-thread call, and its
 * invoke runs the closure. defaultQueue() is looked up inside the closure, so the main thread's
 * queue is used whichever thread asked.
 */
#include "ZBasic/jobs/ZMainThreadNotificationQueue.h"

#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include <functional>

namespace {
// One queue operation carried to the main thread with its arguments.
class ZMainThreadQueueCall : public ZObject {
    Z_OBJECT(ZMainThreadQueueCall)
public:
    ZMainThreadQueueCall() = default;
    explicit ZMainThreadQueueCall(std::function<void()> call) : m_call(std::move(call)) {}
    void invoke()
    {
        if (m_call)
            m_call();
    }

private:
    std::function<void()> m_call;
};

void onMainThread(std::function<void()> call)
{
    if (zIsMainThread()) {
        call();
        return;
    }
    // Each post has a fresh receiver and uses the form that allows duplicates, so two equal
    // requests both get through.
    zb::performSelectorInMainThread(std::make_shared<ZMainThreadQueueCall>(std::move(call)),
                                    zsel("invoke"));
}
} // namespace

Z_DEFINE_CLASS(ZMainThreadQueueCall, ZObject, 0)
{
    // The name must match the selector onMainThread posts.
    cls.addMethod("invoke", &ZMainThreadQueueCall::invoke);
}

namespace zb {

void enqueueNotificationInMainThread(const ZNotification &notification, ZPostingStyle style)
{
    // Captured by value: off the main thread the closure runs when the caller's arguments may be
    // gone.
    onMainThread([notification, style] {
        ZNotificationQueue::defaultQueue().enqueueNotification(notification, style);
    });
}

void enqueueNotificationInMainThread(const ZNotification &notification, ZPostingStyle style,
                                     int coalesceMask)
{
    onMainThread([notification, style, coalesceMask] {
        ZNotificationQueue::defaultQueue().enqueueNotification(notification, style, coalesceMask);
    });
}

void dequeueNotificationsInMainThreadMatching(const ZNotification &notification, int coalesceMask)
{
    onMainThread([notification, coalesceMask] {
        ZNotificationQueue::defaultQueue().dequeueNotificationsMatching(notification, coalesceMask);
    });
}

} // namespace zb
