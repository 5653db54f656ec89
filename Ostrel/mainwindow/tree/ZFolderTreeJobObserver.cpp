#include "Ostrel/mainwindow/tree/ZFolderTreeJobObserver.h"

#include "Ostrel/commands/folder/ZFolderManagementCommands.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeEvents.h"
#include "Platform/core/ZNotification.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"

#include <QCoreApplication>
#include <thread>

Z_DEFINE_CLASS(ZFolderTreeJobObserver, ZObject, 0) {}

namespace {

// Runs the call on the main thread, later; with the weak receiver still there.
template <typename Call> void later(Call call)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
}

} // namespace

ZFolderTreeJobObserver::ZFolderTreeJobObserver(const std::shared_ptr<ZFolderTreeEvents> &events, DidEnd didEnd,
                                               DidFail didFail)
    : m_events(events), m_didEnd(didEnd ? std::make_shared<DidEnd>(std::move(didEnd)) : nullptr),
      m_didFail(didFail ? std::make_shared<DidFail>(std::move(didFail)) : nullptr)
{
}

bool ZFolderTreeJobObserver::isWorkingThreadCommand(const ZJob &job)
{
    const std::shared_ptr<ZObject> target = job.target();
    return std::dynamic_pointer_cast<ZFolderCreateCommand>(target)
           || std::dynamic_pointer_cast<ZFolderRenameCommand>(target)
           || std::dynamic_pointer_cast<ZFolderDeleteCommand>(target);
}

void ZFolderTreeJobObserver::jobWillBegin(const ZNotification &notification)
{
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    if (!job || !isWorkingThreadCommand(*job))
        return;
    if (const std::shared_ptr<ZFolderTreeEvents> events = m_events.lock())
        events->addWorkingThread(std::this_thread::get_id());
}

void ZFolderTreeJobObserver::jobDidEnd(const ZNotification &notification)
{
    jobFinished(notification);
}

void ZFolderTreeJobObserver::jobDidCancel(const ZNotification &notification)
{
    jobFinished(notification);
}

void ZFolderTreeJobObserver::jobFinished(const ZNotification &notification)
{
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    if (!job)
        return;
    // A cancelled job never began: its thread was never added.
    if (job->hasExecuted() && isWorkingThreadCommand(*job))
        if (const std::shared_ptr<ZFolderTreeEvents> events = m_events.lock())
            events->removeWorkingThread(std::this_thread::get_id());
    std::weak_ptr<ZFolderTreeJobObserver> weak = std::static_pointer_cast<ZFolderTreeJobObserver>(sharedSelf());
    later([weak, job] {
        const std::shared_ptr<ZFolderTreeJobObserver> self = weak.lock();
        if (!self)
            return;
        job->removeObserver(self);
        if (self->m_didEnd)
            (*self->m_didEnd)(job);
    });
}

void ZFolderTreeJobObserver::jobExceptionDidOccur(const ZNotification &notification)
{
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    const QVariant raised = notification.userInfo().value(ZJobExceptionKey);
    const ZException exception = raised.canConvert<ZException>()
                                     ? raised.value<ZException>()
                                     : ZException(NSGenericException, QStringLiteral("Unknown failure"));
    std::weak_ptr<ZFolderTreeJobObserver> weak = std::static_pointer_cast<ZFolderTreeJobObserver>(sharedSelf());
    later([weak, job, exception] {
        if (const std::shared_ptr<ZFolderTreeJobObserver> self = weak.lock(); self && self->m_didFail)
            (*self->m_didFail)(job, exception);
    });
}

void ZFolderTreeJobObserver::detach()
{
    m_didEnd.reset();
    m_didFail.reset();
}
