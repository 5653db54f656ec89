#pragma once
// The optional methods that a job center's delegate, a job's sender and job
// or center observers may implement, one small interface each. The center
// finds them with dynamic_cast on the ZObject it was given, so an object
// implements exactly the questions and events it wants.
//
// Admission questions are asked without the center's locks, on copies of
// its lists: they may inspect the jobs freely, ask the center anything and
// post to it. Event methods run on the job's thread (did-cancel: the
// remover's thread) without a lock; an exception from one is logged and
// ignored.

#include <QList>
#include <memory>

class ZJob;
class ZJobCenter;
class ZNotification;

using ZJobList = QList<std::shared_ptr<ZJob>>;

// Delegate only: may the job be added to the waiting list?
class ZJobCenterShouldAddJob {
public:
    virtual ~ZJobCenterShouldAddJob() = default;
    virtual bool jobCenterShouldAddJob(ZJobCenter &center, const std::shared_ptr<ZJob> &job,
                                       const ZJobList &waitingJobs, const ZJobList &runningJobs) = 0;
};

// The job's sender first, then the delegate: may the waiting job start now?
class ZJobCenterShouldExecuteJob {
public:
    virtual ~ZJobCenterShouldExecuteJob() = default;
    virtual bool jobCenterShouldExecuteJob(ZJobCenter &center, const std::shared_ptr<ZJob> &job,
                                           const ZJobList &runningJobs) = 0;
};

// Job events; the notification's object is the job.
class ZJobWillBeginObserver {
public:
    virtual ~ZJobWillBeginObserver() = default;
    virtual void jobWillBegin(const ZNotification &notification) = 0;
};

class ZJobDidEndObserver {
public:
    virtual ~ZJobDidEndObserver() = default;
    virtual void jobDidEnd(const ZNotification &notification) = 0;
};

class ZJobDidCancelObserver {
public:
    virtual ~ZJobDidCancelObserver() = default;
    virtual void jobDidCancel(const ZNotification &notification) = 0;
};

// The user info holds the exception (a ZException) under "NSException".
class ZJobExceptionDidOccurObserver {
public:
    virtual ~ZJobExceptionDidOccurObserver() = default;
    virtual void jobExceptionDidOccur(const ZNotification &notification) = 0;
};

// Center events, on the main thread; the notification's object is the center.
class ZJobCenterDidActivateObserver {
public:
    virtual ~ZJobCenterDidActivateObserver() = default;
    virtual void jobCenterDidActivate(const ZNotification &notification) = 0;
};

class ZJobCenterDidDeactivateObserver {
public:
    virtual ~ZJobCenterDidDeactivateObserver() = default;
    virtual void jobCenterDidDeactivate(const ZNotification &notification) = 0;
};
