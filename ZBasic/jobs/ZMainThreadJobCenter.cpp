#include "ZBasic/jobs/ZMainThreadJobCenter.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "ZBasic/jobs/ZJob.h"

#include <QObject>
#include <atomic>
#include <mutex>

Z_DEFINE_CLASS(ZMainThreadJobCenter, ZJobCenter, 0) {}

namespace {
// Set once, never freed: the main loop may deliver wake-ups until the process ends.
std::atomic<std::shared_ptr<ZMainThreadJobCenter> *> s_shared{nullptr};
std::mutex s_prepareMutex;
} // namespace

ZMainThreadJobCenter::ZMainThreadJobCenter() : m_waker(std::make_unique<QObject>()) {}

ZMainThreadJobCenter::~ZMainThreadJobCenter() = default;

void ZMainThreadJobCenter::prepareForMainThreadCenter()
{
    if (!zIsMainThread())
        ZException::raise(NSInternalInconsistencyException,
                          "+[ZJobCenter prepareForMainThreadCenter] called in a different thread "
                          "from the main thread");
    std::lock_guard lock(s_prepareMutex);
    if (s_shared.load())
        return;
    s_shared.store(new std::shared_ptr<ZMainThreadJobCenter>(new ZMainThreadJobCenter));
}

std::shared_ptr<ZMainThreadJobCenter> ZMainThreadJobCenter::defaultCenter()
{
    std::shared_ptr<ZMainThreadJobCenter> *center = s_shared.load();
    if (!center && zIsMainThread()) {
        prepareForMainThreadCenter();
        center = s_shared.load();
    }
    if (!center)
        ZException::raise(NSInternalInconsistencyException,
                          "You must invoke + [ZJobCenter prepareForMainThread] first.");
    return *center;
}

bool ZMainThreadJobCenter::postJob(const std::shared_ptr<ZJob> &job, ZJobDuplication duplication,
                                   const std::shared_ptr<ZObject> &sender)
{
    const bool added = ZJobCenter::postJob(job, duplication, sender);
    if (added && _disabled.load() <= 0)
        _firePortMessage();
    return added;
}

void ZMainThreadJobCenter::_firePortMessage()
{
    // Never blocks; one pending wake-up is enough, since a run takes every
    // waiting job, and a wake-up that finds nothing ends at once. The call
    // carries no data: the center is found through the atomic, so all that
    // crosses threads goes through our own locks.
    QMetaObject::invokeMethod(
        m_waker.get(),
        [] {
            if (std::shared_ptr<ZMainThreadJobCenter> *center = s_shared.load())
                (*center)->handlePortMessage();
        },
        Qt::QueuedConnection);
}

void ZMainThreadJobCenter::handlePortMessage()
{
    zAssertMainThread("ZMainThreadJobCenter::handlePortMessage");
    if (_disabled.load() > 0)
        return;
    try {
        doExecuteJobsUntilEmpty();
    } catch (...) {
        ZLog("Exception raised during invoking -[%@ %s].  Ignored.  Exception: %@", className(),
             "handlePortMessage:", zb::describeCurrentException());
    }
}

void ZMainThreadJobCenter::doExecuteJobsUntilEmpty()
{
    zAssertMainThread("ZMainThreadJobCenter::doExecuteJobsUntilEmpty");
    ++_disabled;
    try {
        _doExecuteJobsUntilEmpty(true);
    } catch (...) {
        --_disabled;
        throw;
    }
    const int before = _disabled.fetch_sub(1);
    if (before > 1)
        return; // a nested run: the outer one goes on
    // A post from another thread may land after the run saw nothing startable
    // but before the depth went down; it did not wake us, so wake ourselves.
    // Jobs that are held back (condition 0) wait for a post or a job's end.
    if (hasWaitingJobs() && waitingJobsCondition() == 1)
        _firePortMessage();
}

void ZMainThreadJobCenter::executeJob(const std::shared_ptr<ZJob> &job)
{
    try {
        job->invoke();
    } catch (...) {
        ZLog("Exception raised during executing job (target: %@, selector: %@).  Ignored.  "
             "Exception: %@",
             job->target(), job->selector(), zb::describeCurrentException());
    }
    removeRunningJobIdenticalTo(job);
}

void ZMainThreadJobCenter::notifyObserversOfName(const QString &name)
{
    if (delegate())
        ZJobCenter::notifyObserversOfName(name);
}
