#include "Ostrel/viewer/view/ZOMessageViewJobTarget.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"

#include <chrono>

const QString ZOMessageViewJobTargetAbortNotification = QStringLiteral("ZOMessageViewJobTargetAbortNotification");

namespace {

enum State { Idle = 0, Posted = 1, StopRequested = 2 };

// A job the center started returns as soon as it sees the stop; this only
// bounds a wait for a job that was dropped without running (at quit).
constexpr std::chrono::seconds stopWait(10);

std::mutex s_posterMutex;
ZOMessageViewJobTarget::Poster &poster()
{
    static ZOMessageViewJobTarget::Poster instance;
    return instance;
}

} // namespace

Z_DEFINE_CLASS(ZOMessageViewJobTarget, ZObject, 0)
{
    cls.addMethod("invoke", &ZOMessageViewJobTarget::invoke);
    cls.addMethod("abort", &ZOMessageViewJobTarget::abort);
}

void ZOMessageViewJobTarget::setPoster(Poster newPoster)
{
    const std::lock_guard guard(s_posterMutex);
    poster() = std::move(newPoster);
}

bool ZOMessageViewJobTarget::createJobIfNeededWithTitle(const char *title)
{
    if (!m_lock.tryLockWhenCondition(Idle))
        return false;
    Poster post;
    {
        const std::lock_guard guard(s_posterMutex);
        post = poster();
    }
    std::shared_ptr<ZJob> job = ZJob::jobWithTarget(shared_from_this(), zsel("invoke"));
    job->setAbortSelector(zsel("abort"));
    // The post reaches the job windows and the center: no lock of ours is
    // held across it. State 1 before it, so a job started at once waits.
    m_job = job;
    m_lock.unlockWithCondition(Posted);
    if (post && post(job, ZLocalizedString("Command", title)))
        return true;
    if (m_lock.tryLockWhenCondition(Posted)) {
        m_job.reset();
        m_lock.unlockWithCondition(Idle);
    }
    return false;
}

void ZOMessageViewJobTarget::invoke()
{
    m_lock.lockWhenCondition(StopRequested);
    m_lock.unlockWithCondition(Idle);
}

void ZOMessageViewJobTarget::abort()
{
    ZNotificationCenter::defaultCenter().postNotificationName(ZOMessageViewJobTargetAbortNotification,
                                                              shared_from_this());
    // The view's answer stopped the job when it ran on this thread; from
    // another thread the body is let go here, and the view's stop finds 0.
    if (m_lock.tryLockWhenCondition(Posted))
        m_lock.unlockWithCondition(StopRequested);
}

void ZOMessageViewJobTarget::stopJob()
{
    if (!m_lock.tryLockWhenCondition(Posted)) {
        if (m_lock.condition() == Idle) {
            m_job.reset();
            return;
        }
    } else {
        m_lock.unlockWithCondition(StopRequested);
    }
    const std::shared_ptr<ZJob> job = m_job.lock();
    m_job.reset();
    // A job still waiting in the center never runs: take it back and end
    // the state here.
    if (job && ZJobCenter::defaultCenter()->removeJob(job)) {
        if (m_lock.tryLockWhenCondition(StopRequested))
            m_lock.unlockWithCondition(Idle);
        return;
    }
    if (m_lock.lockWhenCondition(Idle, stopWait))
        m_lock.unlock();
    else
        ZLog("%@: the placeholder job did not end", QStringLiteral("ZOMessageViewJobTarget"));
}

bool ZOMessageViewJobTarget::hasJob() const
{
    return m_lock.condition() == Posted;
}

void ZOMessageViewJobTarget::setStatusInformation(const QString &status)
{
    {
        const std::lock_guard guard(m_statusMutex);
        if (m_status == status)
            return;
        m_status = status;
    }
    ZNotificationQueue::defaultQueue().enqueueNotificationName(ZCommandStatusDidChangeNotification, shared_from_this(),
                                                               ZPostingStyle::WhenIdle);
}

QString ZOMessageViewJobTarget::statusInformation() const
{
    const std::lock_guard guard(m_statusMutex);
    return m_status;
}
