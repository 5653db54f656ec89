/*
 * Carries job and job center callbacks over to the main thread, where the message list controller
 * may be touched. The notification methods do nothing but queue a selector call; the methods named
 * by those selectors then check the controller and forward to it.
 */
#include "Ostrel/mainwindow/list/ZMessageTableJobObserver.h"

#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

// These names must match the zsel strings used below, since the queued calls find their methods by
// name.
Z_DEFINE_CLASS(ZMessageTableJobObserver, ZObject, 0)
{
    cls.addMethod("loadJobDidEnd:", &ZMessageTableJobObserver::loadJobDidEnd);
    cls.addMethod("centerDidActivate", &ZMessageTableJobObserver::centerDidActivate);
    cls.addMethod("centerDidDeactivate", &ZMessageTableJobObserver::centerDidDeactivate);
}

void ZMessageTableJobObserver::jobDidEnd(const ZNotification &notification)
{
    zb::performSelectorInMainThread(sharedSelf(), zsel("loadJobDidEnd:"), zVariant(notification.object()));
}

void ZMessageTableJobObserver::jobDidCancel(const ZNotification &notification)
{
    // Cancelling takes the same path as a normal end, so the controller gets one kind of call for
    // both.
    zb::performSelectorInMainThread(sharedSelf(), zsel("loadJobDidEnd:"), zVariant(notification.object()));
}

void ZMessageTableJobObserver::jobCenterDidActivate(const ZNotification &)
{
    zb::performSelectorInMainThread(sharedSelf(), zsel("centerDidActivate"));
}

void ZMessageTableJobObserver::jobCenterDidDeactivate(const ZNotification &)
{
    zb::performSelectorInMainThread(sharedSelf(), zsel("centerDidDeactivate"));
}

void ZMessageTableJobObserver::loadJobDidEnd(const std::shared_ptr<ZObject> &object)
{
    const auto job = std::dynamic_pointer_cast<ZJob>(object);
    if (!job)
        return;
    // The QPointer is tested here and not before the hop, because the controller may go away while
    // the call is queued. With no controller left, the observer takes itself off the job.
    if (m_controller)
        m_controller->jobDidEnd(job);
    else
        job->removeObserver(sharedSelf());
}

void ZMessageTableJobObserver::centerDidActivate()
{
    if (m_controller)
        m_controller->setIndicatorAnimating(true);
}

void ZMessageTableJobObserver::centerDidDeactivate()
{
    if (m_controller)
        m_controller->setIndicatorAnimating(false);
}
