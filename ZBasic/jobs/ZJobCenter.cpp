#include "ZBasic/jobs/ZJobCenter.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobThreads.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <set>
#include <system_error>
#include <thread>

const QString ZJobWillBeginNotification = QStringLiteral("ZJobWillBeginNotification");
const QString ZJobDidEndNotification = QStringLiteral("ZJobDidEndNotification");
const QString ZJobDidCancelNotification = QStringLiteral("ZJobDidCancelNotification");
const QString ZJobExceptionDidOccurNotification = QStringLiteral("ZJobExceptionDidOccurNotification");
const QString ZJobCenterDidActivateNotification = QStringLiteral("ZJobCenterDidActivateNotification");
const QString ZJobCenterDidDeactivateNotification =
    QStringLiteral("ZJobCenterDidDeactivateNotification");
const QString ZJobExceptionKey = QStringLiteral("NSException");

Z_DEFINE_CLASS(ZJobCenter, ZObject, 0) {}

namespace {
// Posts a notification through the default center; the main-thread hop of
// the center's own announcements calls it.
class ZJobCenterAnnouncer : public ZObject {
    Z_OBJECT(ZJobCenterAnnouncer)
public:
    // Main thread only: the center's notices are delivered there.
    void postNotification(const ZNotification &n)
    {
        zAssertMainThread("ZJobCenter's notice");
        ZNotificationCenter::defaultCenter().postNotification(n);
    }

    static std::shared_ptr<ZObject> shared()
    {
        static auto *announcer = new std::shared_ptr<ZObject>(std::make_shared<ZJobCenterAnnouncer>());
        return *announcer;
    }
};

// Holds the waiting lock; releases it with the condition it had unless told
// otherwise, also when an exception passes.
class WaitingLock {
public:
    explicit WaitingLock(ZConditionLock &lock) : m_lock(lock)
    {
        m_lock.lock();
        m_condition = m_lock.condition();
    }
    ~WaitingLock()
    {
        if (m_held)
            m_lock.unlockWithCondition(m_condition);
    }
    WaitingLock(const WaitingLock &) = delete;
    WaitingLock &operator=(const WaitingLock &) = delete;
    int condition() const { return m_condition; }
    void unlockWithCondition(int condition)
    {
        m_held = false;
        m_lock.unlockWithCondition(condition);
    }
    void unlock() { unlockWithCondition(m_condition); }

private:
    ZConditionLock &m_lock;
    int m_condition = 0;
    bool m_held = true;
};

void logIgnored(const QString &className, const char *selector)
{
    ZLog("Exception raised during invoking -[%@ %s].  Ignored.  Exception: %@", className, selector,
         zb::describeCurrentException());
}

// Calls an event method; what it raises is logged and goes no further.
template <typename F> void guarded(const ZObject &receiver, const char *selector, F call)
{
    try {
        call();
    } catch (...) {
        logIgnored(receiver.className(), selector);
    }
}

enum class Event { WillBegin, DidEnd, DidCancel, ExceptionDidOccur, Illegal };

Event eventNamed(const QString &name)
{
    if (name == ZJobWillBeginNotification)
        return Event::WillBegin;
    if (name == ZJobDidEndNotification)
        return Event::DidEnd;
    if (name == ZJobDidCancelNotification)
        return Event::DidCancel;
    if (name == ZJobExceptionDidOccurNotification)
        return Event::ExceptionDidOccur;
    return Event::Illegal;
}

// Calls the event's method on the receiver; false when it does not implement it.
bool deliverEvent(Event event, ZObject *receiver, const ZNotification &n)
{
    switch (event) {
    case Event::WillBegin:
        if (auto *o = dynamic_cast<ZJobWillBeginObserver *>(receiver)) {
            guarded(*receiver, "jobWillBegin:", [&] { o->jobWillBegin(n); });
            return true;
        }
        return false;
    case Event::DidEnd:
        if (auto *o = dynamic_cast<ZJobDidEndObserver *>(receiver)) {
            guarded(*receiver, "jobDidEnd:", [&] { o->jobDidEnd(n); });
            return true;
        }
        return false;
    case Event::DidCancel:
        if (auto *o = dynamic_cast<ZJobDidCancelObserver *>(receiver)) {
            guarded(*receiver, "jobDidCancel:", [&] { o->jobDidCancel(n); });
            return true;
        }
        return false;
    case Event::ExceptionDidOccur:
        if (auto *o = dynamic_cast<ZJobExceptionDidOccurObserver *>(receiver)) {
            guarded(*receiver, "jobExceptionDidOccur:", [&] { o->jobExceptionDidOccur(n); });
            return true;
        }
        return false;
    case Event::Illegal:
        break;
    }
    return false;
}
} // namespace

Z_DEFINE_CLASS(ZJobCenterAnnouncer, ZObject, 0)
{
    cls.addMethod("postNotification:", &ZJobCenterAnnouncer::postNotification);
}

struct ZJobCenter::DelegateState {
    std::shared_ptr<ZObject> delegate;
    ZJobCenterShouldAddJob *shouldAdd = nullptr;         // valid while delegate is held
    ZJobCenterShouldExecuteJob *shouldExecute = nullptr; // valid while delegate is held
};

struct ZJobCenter::Chosen {
    std::shared_ptr<ZJob> job;
    bool activate = false;
    bool stop = false;
};

// Copies of both lists, with the generation they had.
struct ZJobCenter::Lists {
    ZJobList waiting;
    ZJobList running;
    quint64 generation = 0;
};

namespace {
// Every center made with create(), for the orderly quit. Never freed: it is
// read until the process ends.
struct CenterRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<ZJobCenter>> centers; // guarded by mutex
};

CenterRegistry &centerRegistry()
{
    static auto *registry = new CenterRegistry;
    return *registry;
}
} // namespace

ZJobCenter::ZJobCenter() : m_threads(std::make_shared<ZJobThreads>()) {}

ZJobCenter::~ZJobCenter() = default;

std::shared_ptr<ZJobCenter> ZJobCenter::create()
{
    std::shared_ptr<ZJobCenter> center(new ZJobCenter);
    {
        CenterRegistry &registry = centerRegistry();
        std::lock_guard lock(registry.mutex);
        std::erase_if(registry.centers, [](const std::weak_ptr<ZJobCenter> &c) { return c.expired(); });
        registry.centers.push_back(center);
    }
    center->setupWatchThread();
    return center;
}

std::shared_ptr<ZJobCenter> ZJobCenter::defaultCenter()
{
    // Never freed: it is used until the process ends (refusing jobs after quit).
    static auto *center = new std::shared_ptr<ZJobCenter>(create());
    return *center;
}

std::shared_ptr<ZMainThreadJobCenter> ZJobCenter::mainThreadCenter()
{
    return ZMainThreadJobCenter::defaultCenter();
}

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

std::shared_ptr<ZObject> ZJobCenter::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return _delegate.lock();
}

ZJobCenter::DelegateState ZJobCenter::delegateState() const
{
    std::lock_guard lock(m_delegateMutex);
    DelegateState state;
    state.delegate = _delegate.lock();
    if (state.delegate) {
        state.shouldAdd = _delRespondsToShouldAddJob
                              ? dynamic_cast<ZJobCenterShouldAddJob *>(state.delegate.get())
                              : nullptr;
        state.shouldExecute = _delRespondsToShouldExecuteJob
                                  ? dynamic_cast<ZJobCenterShouldExecuteJob *>(state.delegate.get())
                                  : nullptr;
    }
    return state;
}

void ZJobCenter::setDelegate(const std::shared_ptr<ZObject> &delegate)
{
    const void *oldKey;
    {
        std::lock_guard lock(m_delegateMutex);
        oldKey = m_delegateKey;
    }
    // By key, so an old delegate that is already gone leaves no registration.
    if (oldKey)
        ZNotificationCenter::defaultCenter().removeObserver(oldKey, QString(), this);
    {
        std::lock_guard lock(m_delegateMutex);
        _delegate = delegate;
        m_delegateKey = delegate.get();
        _delRespondsToShouldAddJob = dynamic_cast<ZJobCenterShouldAddJob *>(delegate.get());
        _delRespondsToShouldExecuteJob = dynamic_cast<ZJobCenterShouldExecuteJob *>(delegate.get());
    }
    addObserver(delegate);
}

bool ZJobCenter::matchesAny(const ZJobList &jobs, const std::shared_ptr<ZObject> &target,
                            ZSelector sel, const std::shared_ptr<ZObject> &sender) const
{
    if (!target && sel.isNull() && !sender)
        return false;
    for (const std::shared_ptr<ZJob> &job : jobs)
        if (jobMatches(*job, target, sel, sender))
            return true;
    return false;
}

bool ZJobCenter::jobMatches(const ZJob &job, const std::shared_ptr<ZObject> &target, ZSelector sel,
                            const std::shared_ptr<ZObject> &sender)
{
    if (target) {
        const std::shared_ptr<ZObject> t = job.target();
        if (!t || !target->isEqual(*t))
            return false;
    }
    if (!sel.isNull() && sel != job.selector())
        return false;
    if (sender) {
        const std::shared_ptr<ZObject> s = job.sender();
        if (!s || !sender->isEqual(*s))
            return false;
    }
    return true;
}

bool ZJobCenter::hasWaitingJobs() const
{
    WaitingLock lock(_waitingJobsLock);
    return !_waitingJobs.isEmpty();
}

bool ZJobCenter::hasRunningJobs() const
{
    std::lock_guard lock(_runningJobsLock);
    return !_runningJobs.isEmpty();
}

ZJobCenter::Lists ZJobCenter::lists() const
{
    Lists lists;
    WaitingLock waiting(_waitingJobsLock);
    lists.waiting = _waitingJobs;
    lists.generation = m_generation;
    std::lock_guard running(_runningJobsLock);
    lists.running = _runningJobs;
    return lists;
}

ZJobList ZJobCenter::waitingJobs() const
{
    WaitingLock waiting(_waitingJobsLock);
    return _waitingJobs;
}

ZJobList ZJobCenter::runningJobs() const
{
    std::lock_guard running(_runningJobsLock);
    return _runningJobs;
}

// Matching calls the targets' and senders' isEqual, which may ask this
// center in turn: it works on copies, with no lock held.
bool ZJobCenter::hasWaitingJobsMatchingTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                              const std::shared_ptr<ZObject> &sender) const
{
    return matchesAny(waitingJobs(), target, sel, sender);
}

bool ZJobCenter::hasRunningJobsMatchingTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                              const std::shared_ptr<ZObject> &sender) const
{
    return matchesAny(runningJobs(), target, sel, sender);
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

void ZJobCenter::notifyObserversOfName(const QString &name)
{
    try {
        ZNotification n(name, sharedSelf());
        zb::performSelectorInMainThread(ZJobCenterAnnouncer::shared(), zsel("postNotification:"),
                                        QVariant::fromValue(n));
    } catch (...) {
        logIgnored(className(), "notifyObserversOfName:");
    }
}

void ZJobCenter::notifyJobObserversOfName(const QString &name, const std::shared_ptr<ZJob> &job,
                                          const ZException *exception)
{
    QVariantMap userInfo;
    if (exception)
        userInfo.insert(ZJobExceptionKey, QVariant::fromValue(*exception));
    const ZNotification n(name, job, userInfo);
    const Event event = eventNamed(name);
    if (event == Event::Illegal) {
        ZLog("*** -[%@ %s]: illegal name %@", className(), "notifyJobObserversOfName:withJob:exception:",
             name);
    } else {
        std::shared_ptr<ZObject> sender = job ? job->sender() : nullptr;
        if (!sender || !deliverEvent(event, sender.get(), n))
            if (std::shared_ptr<ZObject> d = delegate())
                deliverEvent(event, d.get(), n);
    }
    try {
        ZNotificationCenter::defaultCenter().postNotification(n);
    } catch (...) {
        logIgnored(QStringLiteral("ZNotificationCenter"), "postNotification:");
    }
}

void ZJobCenter::deliverCancel(const ZJobList &jobs)
{
    for (const std::shared_ptr<ZJob> &job : jobs)
        notifyJobObserversOfName(ZJobDidCancelNotification, job, nullptr);
}

bool ZJobCenter::removeJob(const std::shared_ptr<ZJob> &job)
{
    if (!job)
        return false;
    {
        WaitingLock waiting(_waitingJobsLock);
        if (!_waitingJobs.removeOne(job))
            return false;
        ++m_generation;
    }
    deliverCancel({job});
    return true;
}

void ZJobCenter::removeWaitingJobsMatchingTarget(const std::shared_ptr<ZObject> &target,
                                                 ZSelector sel,
                                                 const std::shared_ptr<ZObject> &sender)
{
    if (!target && sel.isNull() && !sender)
        return; // no criterion matches nothing
    // Match on a copy with no lock held (isEqual may ask this center); a
    // raising isEqual leaves the list as it was. Then remove the matched
    // jobs that still wait.
    std::set<const ZJob *> matched;
    for (const std::shared_ptr<ZJob> &job : waitingJobs())
        if (jobMatches(*job, target, sel, sender))
            matched.insert(job.get());
    if (matched.empty())
        return;
    ZJobList removed;
    {
        WaitingLock waiting(_waitingJobsLock);
        for (qsizetype i = _waitingJobs.size() - 1; i >= 0; --i)
            if (matched.count(_waitingJobs.at(i).get()))
                removed.prepend(_waitingJobs.takeAt(i));
        if (!removed.isEmpty())
            ++m_generation;
    }
    deliverCancel(removed);
}

void ZJobCenter::removeAllWaitingJobs()
{
    ZJobList removed;
    {
        WaitingLock waiting(_waitingJobsLock);
        removed.swap(_waitingJobs);
        ++m_generation;
        waiting.unlockWithCondition(m_stopping ? 1 : 0);
    }
    std::reverse(removed.begin(), removed.end());
    deliverCancel(removed);
}

void ZJobCenter::abortAllRunningJobs()
{
    // Abort methods may ask this center or post to it: they are called on a
    // copy of the list, with no lock held.
    for (const std::shared_ptr<ZJob> &job : runningJobs())
        job->abort();
}

void ZJobCenter::addObserver(const std::shared_ptr<ZObject> &observer)
{
    if (!observer)
        return;
    ZNotificationCenter &nc = ZNotificationCenter::defaultCenter();
    const std::weak_ptr<ZObject> weak = observer;
    if (dynamic_cast<ZJobCenterDidActivateObserver *>(observer.get()))
        nc.addObserver(observer.get(), ZJobCenterDidActivateNotification, this,
                       [weak](const ZNotification &n) {
                           if (std::shared_ptr<ZObject> o = weak.lock())
                               dynamic_cast<ZJobCenterDidActivateObserver *>(o.get())->jobCenterDidActivate(n);
                       });
    if (dynamic_cast<ZJobCenterDidDeactivateObserver *>(observer.get()))
        nc.addObserver(observer.get(), ZJobCenterDidDeactivateNotification, this,
                       [weak](const ZNotification &n) {
                           if (std::shared_ptr<ZObject> o = weak.lock())
                               dynamic_cast<ZJobCenterDidDeactivateObserver *>(o.get())
                                   ->jobCenterDidDeactivate(n);
                       });
}

void ZJobCenter::removeObserver(const std::shared_ptr<ZObject> &observer)
{
    if (observer)
        ZNotificationCenter::defaultCenter().removeObserver(observer.get(), QString(), this);
}

void ZJobCenter::shutdown()
{
    _waitingJobsLock.lock();
    m_stopping = true;
    _waitingJobsLock.unlockWithCondition(1);
    m_threads->waitUntilNone();
}

void ZJobCenter::beginQuit()
{
    _waitingJobsLock.lock();
    m_quitting = true;
    m_stopping = true; // and condition 1: the dispatcher wakes to end
    _waitingJobsLock.unlockWithCondition(1);
    removeAllWaitingJobs();
    abortAllRunningJobs();
}

bool ZJobCenter::waitForThreadsUntil(std::chrono::steady_clock::time_point deadline)
{
    // On the main thread the event loop goes on meanwhile, in short steps,
    // so that jobs ending by way of the main thread can end.
    constexpr std::chrono::milliseconds mainLoopStepMs(20);
    const bool serveMainLoop = zIsMainThread();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto until = serveMainLoop ? std::min(deadline, now + mainLoopStepMs) : deadline;
        if (m_threads->waitUntilNone(until))
            return true;
        if (until >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool ZJobCenter::quitAllCenters(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::shared_ptr<ZJobCenter>> centers;
    {
        CenterRegistry &registry = centerRegistry();
        std::lock_guard lock(registry.mutex);
        for (const std::weak_ptr<ZJobCenter> &weak : registry.centers)
            if (std::shared_ptr<ZJobCenter> center = weak.lock())
                centers.push_back(center);
    }
    for (const std::shared_ptr<ZJobCenter> &center : centers)
        center->beginQuit();
    int left = 0;
    for (const std::shared_ptr<ZJobCenter> &center : centers)
        if (!center->waitForThreadsUntil(deadline))
            left += center->m_threads->running();
    if (left > 0)
        ZLog("Quitting: %d job threads still run after %.1f seconds; ending without static "
             "destruction",
             left, std::chrono::duration<double>(timeout).count());
    return left == 0;
}
