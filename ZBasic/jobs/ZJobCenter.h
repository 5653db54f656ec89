#pragma once
// ZJobCenter: the background work queue. Callers wrap work in a job and post
// it; one dispatcher thread per center takes the waiting jobs oldest first,
// asks the job's sender and then the delegate whether each may start now
// (ZJobCenterShouldExecuteJob), and starts every admitted job on a new thread
// of its own. There is no pool and no priority: only the admission answers
// limit how many jobs run at once. Every started job produces will-begin,
// exception-did-occur (when its work raised) and did-end on its thread; a
// removed waiting job produces did-cancel. Each event goes to the sender when
// it implements the event's interface, else to the delegate, and is posted as
// a notification. The center announces on the main thread when it becomes
// busy (did-activate) and idle again (did-deactivate).
//
// Any thread posts, queries and removes. Locks: _waitingJobsLock (a condition
// lock whose condition wakes the dispatcher: 1 a waiting job may be startable,
// 0 nothing can start) guards _waitingJobs and _hasNotified; _runningJobsLock
// guards _runningJobs; always in that order. Nothing is called out while
// either is held: admission questions, abort methods, events, notifications
// and the isEqual of jobs, targets and senders all run on copies of the
// lists, so each may ask this center anything and post to it. A re-entrant
// use of a held lock raises NSInternalInconsistencyException.
//
// Owned through std::shared_ptr; the dispatcher and each job thread keep the
// center alive while they run. The delegate and job senders are held weakly.
// The program ends the background work with quitAllCenters before static
// destruction.

#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <mutex>

#include "Platform/core/ZConditionLock.h"
#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"

class ZException;
class ZJob;
class ZJobThreads;
class ZMainThreadJobCenter;

extern const QString ZJobWillBeginNotification;
extern const QString ZJobDidEndNotification;
extern const QString ZJobDidCancelNotification;
extern const QString ZJobExceptionDidOccurNotification;
extern const QString ZJobCenterDidActivateNotification;
extern const QString ZJobCenterDidDeactivateNotification;
// User-info key of the exception-did-occur notification: "NSException".
extern const QString ZJobExceptionKey;

enum class ZJobDuplication { Allow, Refuse };

class ZJobCenter : public ZObject {
    Z_OBJECT(ZJobCenter)
public:
    // A new center with its dispatcher thread started.
    static std::shared_ptr<ZJobCenter> create();
    // The shared center, made on first use; it lives as long as the process.
    static std::shared_ptr<ZJobCenter> defaultCenter();
    // The main-thread center; see ZMainThreadJobCenter::defaultCenter.
    static std::shared_ptr<ZMainThreadJobCenter> mainThreadCenter();

    ~ZJobCenter() override;

    std::shared_ptr<ZObject> delegate() const;
    // Unregisters the old delegate's center observers, registers the new
    // one's, and records once which admission questions it answers.
    void setDelegate(const std::shared_ptr<ZObject> &delegate);

    bool hasWaitingJobs() const;
    bool hasRunningJobs() const;
    // Each non-null criterion must hold: the target isEqual to the job's
    // target, the selector identical, the sender isEqual to the job's sender.
    // With all three null no job matches.
    bool hasWaitingJobsMatchingTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                      const std::shared_ptr<ZObject> &sender) const;
    bool hasRunningJobsMatchingTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                      const std::shared_ptr<ZObject> &sender) const;

    // Each answers whether the job was added to the waiting list. A null job
    // answers false. A non-null sender is set on the job first, and stays set
    // when the job is refused. The delegate's admission (ZJobCenterShouldAddJob)
    // may refuse it; its exception reaches the caller and the job is not added.
    // Refusing duplication compares with the waiting jobs only. When the lists
    // change while the delegate answers, it is asked again on the new lists.
    bool postJob(const std::shared_ptr<ZJob> &job);
    bool postJobIfAbsent(const std::shared_ptr<ZJob> &job);
    bool postJob(const std::shared_ptr<ZJob> &job, const std::shared_ptr<ZObject> &sender);
    bool postJobIfAbsent(const std::shared_ptr<ZJob> &job, const std::shared_ptr<ZObject> &sender);
    virtual bool postJob(const std::shared_ptr<ZJob> &job, ZJobDuplication duplication,
                         const std::shared_ptr<ZObject> &sender);

    // True when that very job was waiting and has been removed (did-cancel
    // is then delivered on this thread); a running job is not touched.
    bool removeJob(const std::shared_ptr<ZJob> &job);
    // Removes every matching waiting job; did-cancel for each, oldest first.
    void removeWaitingJobsMatchingTarget(const std::shared_ptr<ZObject> &target, ZSelector sel,
                                         const std::shared_ptr<ZObject> &sender);
    // Did-cancel for each removed job, newest first.
    void removeAllWaitingJobs();
    // Sends abort to every running job, in start order, on this thread, with
    // no lock held. Jobs leave the running list when their threads end.
    void abortAllRunningJobs();

    // Registers the observer for did-activate and did-deactivate of this
    // center, for each of the two interfaces it implements. Null is ignored.
    void addObserver(const std::shared_ptr<ZObject> &observer);
    void removeObserver(const std::shared_ptr<ZObject> &observer);

    // Stops the dispatcher and waits until it and every job thread of this
    // center have ended; running jobs finish their work first (abort them
    // before when they may block). Waiting jobs stay waiting and no job starts
    // afterwards. For tests; on a thread of this center it raises
    // NSInternalInconsistencyException.
    void shutdown();

    // The orderly end of the background work, called once by the program
    // when it quits (after its own confirmation and last jobs) and by tests,
    // before static destruction. Every center made so far with create() (the
    // default one included) refuses jobs from now on, cancels its waiting
    // jobs, aborts its running ones and stops its dispatcher; then the call
    // waits until all their threads have ended and been joined, at most
    // `timeout`. On the main thread the event loop is served meanwhile, so
    // jobs that end by way of the main thread can end. True when every thread
    // ended. False, logged, when some still run: the caller must then end the
    // process without static destruction (std::quick_exit), since those
    // threads may still use process-wide objects.
    static bool quitAllCenters(std::chrono::milliseconds timeout);

protected:
    ZJobCenter();

    // Hooks a subclass replaces. The base starts the dispatcher thread.
    virtual void setupWatchThread();
    void doExecuteJobsForever();
    virtual void doExecuteJobsUntilEmpty();
    // Starts one admitted job; the base runs it on a new detached thread.
    virtual void executeJob(const std::shared_ptr<ZJob> &job);
    // Ends a job's bookkeeping: out of the running list; wakes the dispatcher
    // or announces did-deactivate.
    void removeRunningJobIdenticalTo(const std::shared_ptr<ZJob> &job);
    // Announces the center's own notification on the main thread.
    virtual void notifyObserversOfName(const QString &name);
    // Delivers one job event (exception may be null).
    virtual void notifyJobObserversOfName(const QString &name, const std::shared_ptr<ZJob> &job,
                                          const ZException *exception);

    // The dispatcher loop: for ever, or until nothing is startable.
    void _doExecuteJobsUntilEmpty(bool untilEmpty);
    // Runs one job with its events on the current thread.
    void _doExecuteJob(const std::shared_ptr<ZJob> &job);
    // The waiting lock's condition: 1 when a waiting job may be startable.
    int waitingJobsCondition() const { return _waitingJobsLock.condition(); }

private:
    struct DelegateState;
    struct Chosen;
    struct Lists;

    DelegateState delegateState() const;
    // Copies taken under the locks; callers judge them with no lock held.
    Lists lists() const;
    ZJobList waitingJobs() const;
    ZJobList runningJobs() const;
    // The oldest waiting job of the copies that its sender and then the
    // delegate let start; asked with no lock held.
    std::shared_ptr<ZJob> firstAdmittedJob(const Lists &copies);
    Chosen chooseJob();
    void beginQuit();
    bool waitForThreadsUntil(std::chrono::steady_clock::time_point deadline);
    void deliverCancel(const ZJobList &jobs);
    bool matchesAny(const ZJobList &jobs, const std::shared_ptr<ZObject> &target, ZSelector sel,
                    const std::shared_ptr<ZObject> &sender) const;
    static bool jobMatches(const ZJob &job, const std::shared_ptr<ZObject> &target, ZSelector sel,
                           const std::shared_ptr<ZObject> &sender);

    mutable ZConditionLock _waitingJobsLock{0, "ZJobCenter's waiting-jobs lock"};
    ZJobList _waitingJobs;         // guarded by _waitingJobsLock
    // Counts the changes of either list; guarded by _waitingJobsLock, which
    // every change of either list holds. A judgement made on copies is
    // acted on only while the generation is the copies' one.
    quint64 m_generation = 0;
    bool _hasNotified = false;     // guarded by _waitingJobsLock
    bool m_stopping = false;       // guarded by _waitingJobsLock; the dispatcher ends
    bool m_quitting = false;       // guarded by _waitingJobsLock; posts are refused
    mutable ZLock _runningJobsLock{"ZJobCenter's running-jobs lock"};
    ZJobList _runningJobs;         // guarded by _runningJobsLock

    mutable std::mutex m_delegateMutex;       // leaf lock
    std::weak_ptr<ZObject> _delegate;         // guarded by m_delegateMutex
    const void *m_delegateKey = nullptr;      // guarded by m_delegateMutex; its registrations' key
    bool _delRespondsToShouldAddJob = false;     // guarded by m_delegateMutex
    bool _delRespondsToShouldExecuteJob = false; // guarded by m_delegateMutex

    std::shared_ptr<ZJobThreads> m_threads; // the dispatcher and job threads
};
