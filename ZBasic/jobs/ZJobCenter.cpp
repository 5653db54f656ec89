/*
 * Answers questions about the waiting and running jobs, removes or aborts them, reports their
 * events and brings the threads down at quit. Each list has its own lock; where both are held, the
 * waiting lock comes first. Lists are copied or cut under the lock, and foreign code such as
 * isEqual, abort methods and event handlers is called after its release. A job event goes to the
 * sender, or else to the delegate, and then to the notification center, while the center's own
 * events are posted on the main thread. The orderly quit tells all centers to stop before it waits
 * for any of them.
 */
#include "ZBasic/jobs/ZJobCenter.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenterInternals.h"
#include "ZBasic/jobs/ZJobThreads.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <set>
#include <thread>

using zb::jobcenter::logIgnored;
using zb::jobcenter::WaitingLock;

const QString ZJobWillBeginNotification = QStringLiteral("ZJobWillBeginNotification");
const QString ZJobDidEndNotification = QStringLiteral("ZJobDidEndNotification");
const QString ZJobDidCancelNotification = QStringLiteral("ZJobDidCancelNotification");
const QString ZJobExceptionDidOccurNotification = QStringLiteral("ZJobExceptionDidOccurNotification");
// This name and the next are events of the center, not of a job: eventNamed() does not know them,
// and notifyJobObserversOfName() would log them as illegal.
const QString ZJobCenterDidActivateNotification = QStringLiteral("ZJobCenterDidActivateNotification");
const QString ZJobCenterDidDeactivateNotification =
    QStringLiteral("ZJobCenterDidDeactivateNotification");
// Key in a job notification's userInfo under which the ZException travels.
const QString ZJobExceptionKey = QStringLiteral("NSException");

Z_DEFINE_CLASS(ZJobCenter, ZObject, 0) {}

// Call only inside a catch block: describeCurrentException() throws the current exception again to
// read it.
void zb::jobcenter::logIgnored(const QString &className, const char *selector)
{
    ZLog("Exception raised during invoking -[%@ %s].  Ignored.  Exception: %@", className, selector,
         zb::describeCurrentException());
}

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
        // Never freed, so a notice posted while the process ends still finds its target.
        static auto *announcer = new std::shared_ptr<ZObject>(std::make_shared<ZJobCenterAnnouncer>());
        return *announcer;
    }
};

// Calls an event method; what it raises is logged and goes no further.
template <typename F> void guarded(const ZObject &receiver, const char *selector, F call)
{
    try {
        call();
    } catch (...) {
        logIgnored(receiver.className(), selector);
    }
}

// Illegal stands for a name that is no job event.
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
            // A handler that raises still counts as having handled the event, because guarded()
            // keeps the exception in; the delegate is then not asked.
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
    // notifyObserversOfName() sends this selector by name, so the two texts must stay the same.
    cls.addMethod("postNotification:", &ZJobCenterAnnouncer::postNotification);
}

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
        // Entries of centers that are gone are swept out here, so the list does not grow with
        // every center ever made.
        std::erase_if(registry.centers, [](const std::weak_ptr<ZJobCenter> &c) { return c.expired(); });
        registry.centers.push_back(center);
    }
    // Comes last and outside the registry's lock: by now a shared pointer owns the center and
    // quitAllCenters() can find it.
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


std::shared_ptr<ZObject> ZJobCenter::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return _delegate.lock();
}

// Reads the delegate and its optional interfaces in one step under the lock. The plain interface
// pointers are valid only as long as the state's own delegate pointer is held, so keep the whole
// state while using them.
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
        // Only the address is copied here; the notification center is called after the lock is
        // released.
        oldKey = m_delegateKey;
    }
    // By key, so an old delegate that is already gone leaves no registration.
    if (oldKey)
        ZNotificationCenter::defaultCenter().removeObserver(oldKey, QString(), this);
    {
        std::lock_guard lock(m_delegateMutex);
        _delegate = delegate;
        // Serves as a key for the removal above and is never followed, since the object may be
        // gone by then.
        m_delegateKey = delegate.get();
        // dynamic_cast of a null pointer gives null, so a null delegate clears both flags.
        _delRespondsToShouldAddJob = dynamic_cast<ZJobCenterShouldAddJob *>(delegate.get());
        _delRespondsToShouldExecuteJob = dynamic_cast<ZJobCenterShouldExecuteJob *>(delegate.get());
    }
    // Registers the delegate for the center's own events. Null is ignored there, so clearing the
    // delegate needs no extra case.
    addObserver(delegate);
}

bool ZJobCenter::matchesAny(const ZJobList &jobs, const std::shared_ptr<ZObject> &target,
                            ZSelector sel, const std::shared_ptr<ZObject> &sender) const
{
    // jobMatches() accepts every job when no criterion is given; this turns such a question into
    // no match.
    if (!target && sel.isNull() && !sender)
        return false;
    for (const std::shared_ptr<ZJob> &job : jobs)
        if (jobMatches(*job, target, sel, sender))
            return true;
    return false;
}

// A null criterion is a wildcard, and those given must all hold: a target with a null selector and
// null sender matches every job for that target. A job whose own target or sender is null fails
// when that criterion is given.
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
    // Both locks are held together, so the two copies and the generation belong to one moment.
    // Code that needs both must take them in this order, or two threads could block each other.
    WaitingLock waiting(_waitingJobsLock);
    lists.waiting = _waitingJobs;
    // The number goes up when jobs leave the waiting list, so a caller can tell whether its copy
    // is out of date before acting on it.
    lists.generation = m_generation;
    std::lock_guard running(_runningJobsLock);
    lists.running = _runningJobs;
    return lists;
}

ZJobList ZJobCenter::waitingJobs() const
{
    WaitingLock waiting(_waitingJobsLock);
    // A copy, which may be out of date as soon as the lock is released; the same holds for
    // runningJobs().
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


void ZJobCenter::notifyObserversOfName(const QString &name)
{
    try {
        ZNotification n(name, sharedSelf());
        // May be called from any thread, as the selector runs on the main one. A failure to get
        // there is logged below, and the caller goes on.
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
    // The exception is copied into the notification, so the caller's object need not outlive this
    // call. Null leaves userInfo empty.
    if (exception)
        userInfo.insert(ZJobExceptionKey, QVariant::fromValue(*exception));
    const ZNotification n(name, job, userInfo);
    const Event event = eventNamed(name);
    if (event == Event::Illegal) {
        ZLog("*** -[%@ %s]: illegal name %@", className(), "notifyJobObserversOfName:withJob:exception:",
             name);
    } else {
        std::shared_ptr<ZObject> sender = job ? job->sender() : nullptr;
        // The sender comes first. The delegate is asked only when there is no sender or it does
        // not implement the event, so at most one of the two gets it.
        if (!sender || !deliverEvent(event, sender.get(), n))
            if (std::shared_ptr<ZObject> d = delegate())
                deliverEvent(event, d.get(), n);
    }
    try {
        // Observers are told in every case, whether or not the sender or the delegate handled the
        // event.
        ZNotificationCenter::defaultCenter().postNotification(n);
    } catch (...) {
        logIgnored(QStringLiteral("ZNotificationCenter"), "postNotification:");
    }
}

void ZJobCenter::deliverCancel(const ZJobList &jobs)
{
    // Runs the handlers on the calling thread in list order. Callers release the waiting lock
    // first, because a handler may ask or change this center.
    for (const std::shared_ptr<ZJob> &job : jobs)
        notifyJobObserversOfName(ZJobDidCancelNotification, job, nullptr);
}

bool ZJobCenter::removeJob(const std::shared_ptr<ZJob> &job)
{
    if (!job)
        return false;
    {
        WaitingLock waiting(_waitingJobsLock);
        // Shared pointers compare by address, so only this very job is removed, not an equal one.
        // False means that it no longer waits, for example because it has begun or another thread
        // took it out; only the call that removed it reports the cancel.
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
        // Goes from the end, so that takeAt() does not shift places still to be visited; prepend()
        // restores the order. From A, B, C with A and C matched, C is taken first, then A, and
        // removed holds A, C.
        for (qsizetype i = _waitingJobs.size() - 1; i >= 0; --i)
            if (matched.count(_waitingJobs.at(i).get()))
                removed.prepend(_waitingJobs.takeAt(i));
        // An unchanged list keeps its generation, so copies made of it stay current.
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
        // Emptying by swap keeps the time under the lock short; the jobs are reported after its
        // release.
        removed.swap(_waitingJobs);
        ++m_generation;
        // Condition 1 is what wakes the dispatcher to end. Setting 0 while stopping would take
        // back the signal that beginQuit() or shutdown() has just given.
        waiting.unlockWithCondition(m_stopping ? 1 : 0);
    }
    // The job at the end of the list hears of its cancel first: A, B, C are told as C, B, A.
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
    // Registered with this center as the object, which keeps other centers' events away and lets
    // removeObserver() and setDelegate() take the entries out again.
    if (dynamic_cast<ZJobCenterDidActivateObserver *>(observer.get()))
        nc.addObserver(observer.get(), ZJobCenterDidActivateNotification, this,
                       [weak](const ZNotification &n) {
                           // The locked pointer keeps the observer alive for the length of the
                           // call; one that is gone is skipped.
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

// Waits without a time limit. Unlike beginQuit() it neither cancels the waiting jobs nor aborts
// the running ones, so it returns only when their threads end by themselves.
void ZJobCenter::shutdown()
{
    _waitingJobsLock.lock();
    m_stopping = true;
    _waitingJobsLock.unlockWithCondition(1);
    m_threads->waitUntilNone();
}

// Starts the end without waiting for the threads; waitForThreadsUntil() does that. Cancel handlers
// and abort methods run on the calling thread.
void ZJobCenter::beginQuit()
{
    _waitingJobsLock.lock();
    m_quitting = true;
    m_stopping = true; // and condition 1: the dispatcher wakes to end
    _waitingJobsLock.unlockWithCondition(1);
    // Must follow the setting of m_stopping, by which removeAllWaitingJobs() chooses the condition
    // it leaves on the lock.
    removeAllWaitingJobs();
    abortAllRunningJobs();
}

bool ZJobCenter::waitForThreadsUntil(std::chrono::steady_clock::time_point deadline)
{
    // On the main thread the event loop goes on meanwhile, in short steps,
    // so that jobs ending by way of the main thread can end.
    constexpr std::chrono::milliseconds mainLoopStepMs(20);
    // Another thread has no event loop to serve here, so it waits in one piece up to the deadline.
    const bool serveMainLoop = zIsMainThread();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // With 50 ms left the main thread waits about 20, 20 and 10 ms, with events handled in
        // between. The last wait ends at the deadline itself, which the test below recognises.
        const auto until = serveMainLoop ? std::min(deadline, now + mainLoopStepMs) : deadline;
        if (m_threads->waitUntilNone(until))
            return true;
        if (until >= deadline)
            return false;
        // Event handlers run inside this call, so they may enter this center again; no lock is
        // held here.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool ZJobCenter::quitAllCenters(std::chrono::milliseconds timeout)
{
    // One deadline for all centers: with a timeout of 5 seconds, two busy centers take about 5
    // seconds together, not 10.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::shared_ptr<ZJobCenter>> centers;
    {
        CenterRegistry &registry = centerRegistry();
        std::lock_guard lock(registry.mutex);
        // The shared pointers keep the centers alive through the quit, and copying them lets the
        // registry's lock go before handlers run; one that makes a center needs that lock.
        for (const std::weak_ptr<ZJobCenter> &weak : registry.centers)
            if (std::shared_ptr<ZJobCenter> center = weak.lock())
                centers.push_back(center);
    }
    // All centers are told before any is waited for, so their jobs wind down at the same time and
    // share the deadline.
    for (const std::shared_ptr<ZJobCenter> &center : centers)
        center->beginQuit();
    int left = 0;
    // A center reached after the deadline is still checked once, so one whose threads have already
    // ended adds nothing to the count.
    for (const std::shared_ptr<ZJobCenter> &center : centers)
        if (!center->waitForThreadsUntil(deadline))
            left += center->m_threads->running();
    if (left > 0)
        ZLog("Quitting: %d job threads still run after %.1f seconds; ending without static "
             "destruction",
             left, std::chrono::duration<double>(timeout).count());
    // Judged by the count and not by the wait: a thread that ends between the failed wait and
    // running() is no longer counted. False tells the caller that job threads may still be using
    // static objects.
    return left == 0;
}
