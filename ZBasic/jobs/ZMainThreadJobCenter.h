#pragma once
// ZMainThreadJobCenter: the job center whose jobs run on the main thread, one
// after another, from the Qt event loop. It keeps the lists, locks, posting,
// admission and removal of ZJobCenter but has no dispatcher and no job
// threads: a successful post wakes the main loop with a queued call, and a
// run there takes every waiting job. Its jobs produce no events; an
// exception from one is logged and the next job still runs.
//
// While a run is in progress (also while a job runs a nested event loop, such
// as a modal dialog) no other run starts: jobs posted meanwhile are taken by
// the run in progress after the current job returns.
//
// Posting: any thread. Runs: main thread only. The shared instance is made
// once, on the main thread, and lives as long as the process.

#include <atomic>
#include <memory>

#include "ZBasic/jobs/ZJobCenter.h"

class QObject;

class ZMainThreadJobCenter : public ZJobCenter {
    Z_OBJECT(ZMainThreadJobCenter)
public:
    // Makes the shared instance once. Raises NSInternalInconsistencyException
    // off the main thread (the center then stays unprepared).
    static void prepareForMainThreadCenter();
    // The shared instance. Used first on the main thread it prepares the
    // center; elsewhere, before preparation, it raises
    // NSInternalInconsistencyException.
    static std::shared_ptr<ZMainThreadJobCenter> defaultCenter();

    using ZJobCenter::postJob;
    // Wakes the main loop when the job was added and no run is in progress.
    bool postJob(const std::shared_ptr<ZJob> &job, ZJobDuplication duplication,
                 const std::shared_ptr<ZObject> &sender) override;

    // The wake-up: starts a run unless one is in progress. Main thread only.
    void handlePortMessage();

    ~ZMainThreadJobCenter() override;

protected:
    void setupWatchThread() override {}
    void doExecuteJobsUntilEmpty() override;
    void executeJob(const std::shared_ptr<ZJob> &job) override;
    // Only with a delegate: otherwise nobody listens for them.
    void notifyObserversOfName(const QString &name) override;
    // Main-thread jobs have no events.
    void notifyJobObserversOfName(const QString &, const std::shared_ptr<ZJob> &,
                                  const ZException *) override
    {}

private:
    ZMainThreadJobCenter();
    void _firePortMessage();

    std::atomic<int> _disabled{0};   // depth of runs in progress; changed on the main thread only
    std::unique_ptr<QObject> m_waker; // lives on the main thread, made there with the center
};
