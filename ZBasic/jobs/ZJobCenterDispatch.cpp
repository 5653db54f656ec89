// ZJobCenter's admission and dispatch: posting a job (the delegate's
// question and the duplicate check), choosing the next job its sender and
// the delegate let start, running it on a thread of its own and ending its
// bookkeeping. The rest of the center is in ZJobCenter.cpp.
#include "ZBasic/jobs/ZJobCenter.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThreadExit.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenterInternals.h"
#include "ZBasic/jobs/ZJobThreads.h"

#include <system_error>

using zb::jobcenter::logIgnored;
using zb::jobcenter::WaitingLock;

void ZJobCenter::setupWatchThread()
{
    auto self = std::static_pointer_cast<ZJobCenter>(shared_from_this());
    m_threads->start([self]() mutable {
        self->doExecuteJobsForever();
        self.reset();
    });
}

void ZJobCenter::doExecuteJobsForever()
{
    _doExecuteJobsUntilEmpty(false);
}

void ZJobCenter::doExecuteJobsUntilEmpty()
{
    _doExecuteJobsUntilEmpty(true);
}
bool ZJobCenter::postJob(const std::shared_ptr<ZJob> &job)
{
    return postJob(job, ZJobDuplication::Allow, nullptr);
}

bool ZJobCenter::postJobIfAbsent(const std::shared_ptr<ZJob> &job)
{
    return postJob(job, ZJobDuplication::Refuse, nullptr);
}

bool ZJobCenter::postJob(const std::shared_ptr<ZJob> &job, const std::shared_ptr<ZObject> &sender)
{
    return postJob(job, ZJobDuplication::Allow, sender);
}

bool ZJobCenter::postJobIfAbsent(const std::shared_ptr<ZJob> &job,
                                 const std::shared_ptr<ZObject> &sender)
{
    return postJob(job, ZJobDuplication::Refuse, sender);
}

bool ZJobCenter::postJob(const std::shared_ptr<ZJob> &job, ZJobDuplication duplication,
                         const std::shared_ptr<ZObject> &sender)
{
    if (!job)
        return false;
    if (sender)
        job->setSender(sender);
    for (;;) {
        {
            WaitingLock waiting(_waitingJobsLock);
            if (m_quitting)
                return false;
        }
        // The delegate's question and the duplicate check (isEqual of the
        // jobs) run on copies with no lock held, so they may ask this center
        // anything. The job is appended only if the lists are still those
        // that were judged; otherwise they are judged again.
        const DelegateState d = delegateState();
        const bool judged = d.shouldAdd || duplication == ZJobDuplication::Refuse;
        quint64 generation = 0;
        if (judged) {
            const Lists copies = lists();
            if (d.shouldAdd &&
                !d.shouldAdd->jobCenterShouldAddJob(*this, job, copies.waiting, copies.running))
                return false;
            if (duplication == ZJobDuplication::Refuse)
                for (const std::shared_ptr<ZJob> &w : copies.waiting)
                    if (job->isEqual(*w))
                        return false;
            generation = copies.generation;
        }
        WaitingLock waiting(_waitingJobsLock);
        if (m_quitting)
            return false;
        if (judged && generation != m_generation)
            continue;
        _waitingJobs.append(job);
        ++m_generation;
        waiting.unlockWithCondition(1);
        return true;
    }
}

std::shared_ptr<ZJob> ZJobCenter::firstAdmittedJob(const Lists &copies)
{
    const DelegateState d = delegateState();
    for (const std::shared_ptr<ZJob> &job : copies.waiting) {
        if (std::shared_ptr<ZObject> sender = job->sender()) {
            if (auto *q = dynamic_cast<ZJobCenterShouldExecuteJob *>(sender.get())) {
                bool ok = false;
                try {
                    ok = q->jobCenterShouldExecuteJob(*this, job, copies.running);
                } catch (...) {
                    logIgnored(sender->className(), "jobCenter:shouldExecuteJob:withRunningJobs:");
                }
                if (!ok)
                    continue;
            }
        }
        if (!d.shouldExecute)
            return job;
        bool ok = false;
        try {
            ok = d.shouldExecute->jobCenterShouldExecuteJob(*this, job, copies.running);
        } catch (...) {
            logIgnored(d.delegate->className(), "jobCenter:shouldExecuteJob:withRunningJobs:");
        }
        if (ok)
            return job;
    }
    return nullptr;
}

ZJobCenter::Chosen ZJobCenter::chooseJob()
{
    // Called with the waiting lock held (condition 1); releases it.
    Chosen chosen;
    if (m_stopping || _waitingJobs.isEmpty()) {
        chosen.stop = m_stopping;
        _waitingJobsLock.unlockWithCondition(m_stopping ? 1 : 0);
        return chosen;
    }
    Lists copies;
    copies.waiting = _waitingJobs;
    copies.generation = m_generation;
    {
        std::lock_guard running(_runningJobsLock);
        copies.running = _runningJobs;
    }
    _waitingJobsLock.unlock();

    // The sender's and the delegate's questions are asked with no lock held:
    // they may ask this center anything, or post to it.
    const std::shared_ptr<ZJob> admitted = firstAdmittedJob(copies);

    _waitingJobsLock.lock();
    if (m_stopping) {
        _waitingJobsLock.unlockWithCondition(1);
        chosen.stop = true;
        return chosen;
    }
    int condition = 0;
    const qsizetype index = admitted ? _waitingJobs.indexOf(admitted) : -1;
    if (index >= 0) {
        // Still waiting: start it. Only this dispatcher starts jobs, so the
        // running list can only have shrunk since the copy that was judged.
        if (!_hasNotified) {
            _hasNotified = true;
            chosen.activate = true;
        }
        chosen.job = _waitingJobs.takeAt(index);
        std::lock_guard running(_runningJobsLock);
        _runningJobs.append(chosen.job);
        ++m_generation;
        condition = 1;
    } else if (admitted || m_generation != copies.generation) {
        // The admitted job was removed meanwhile, or the lists changed while
        // the questions were asked (a post or a job's end, whose wake-up we
        // must not swallow): look again.
        condition = 1;
    }
    _waitingJobsLock.unlockWithCondition(condition);
    return chosen;
}

void ZJobCenter::_doExecuteJobsUntilEmpty(bool untilEmpty)
{
    for (;;) {
        if (!_waitingJobsLock.tryLockWhenCondition(1)) {
            if (untilEmpty) {
                // Take the lock whatever its condition and look: waiting for
                // condition 1 here would block the main thread until the next
                // post when the holder releases it with 0.
                _waitingJobsLock.lock();
                if (_waitingJobsLock.condition() != 1) {
                    _waitingJobsLock.unlock();
                    return;
                }
            } else {
                _waitingJobsLock.lockWhenCondition(1);
            }
        }
        const Chosen chosen = chooseJob();
        if (chosen.stop)
            return;
        if (chosen.activate)
            notifyObserversOfName(ZJobCenterDidActivateNotification);
        if (chosen.job)
            executeJob(chosen.job);
    }
}

void ZJobCenter::executeJob(const std::shared_ptr<ZJob> &job)
{
    auto self = std::static_pointer_cast<ZJobCenter>(shared_from_this());
    try {
        m_threads->start([self, job = job]() mutable {
            self->_doExecuteJob(job);
            job.reset();
            self.reset();
            // Work queued for "when the thread ends" (its notification queue
            // among others) is done now, while the center still counts it.
            zRunThreadExitHooks();
        });
    } catch (const std::system_error &e) {
        ZLog("Cannot start a thread for job %@ (%s).  Dropped.", job, e.what());
        removeRunningJobIdenticalTo(job);
    }
}

void ZJobCenter::_doExecuteJob(const std::shared_ptr<ZJob> &job)
{
    notifyJobObserversOfName(ZJobWillBeginNotification, job, nullptr);
    try {
        job->invoke();
    } catch (...) {
        const ZException e = zb::currentExceptionAsZException();
        notifyJobObserversOfName(ZJobExceptionDidOccurNotification, job, &e);
    }
    notifyJobObserversOfName(ZJobDidEndNotification, job, nullptr);
    removeRunningJobIdenticalTo(job);
}

void ZJobCenter::removeRunningJobIdenticalTo(const std::shared_ptr<ZJob> &job)
{
    _waitingJobsLock.lock();
    int condition = _waitingJobsLock.condition();
    std::unique_lock running(_runningJobsLock);
    if (_runningJobs.removeOne(job)) {
        condition = 1;
        ++m_generation;
    }
    bool deactivate = false;
    if (_waitingJobs.isEmpty()) {
        condition = 0;
        if (_runningJobs.isEmpty() && _hasNotified) {
            _hasNotified = false;
            deactivate = true;
        }
    }
    running.unlock();
    // While stopping, the condition stays 1 so the dispatcher wakes to end.
    _waitingJobsLock.unlockWithCondition(m_stopping ? 1 : condition);
    if (deactivate)
        notifyObserversOfName(ZJobCenterDidDeactivateNotification);
}
