// The orderly quit. Each test runs in a fresh process (a death test), which
// ends through exit() the way the program does, so static destruction runs
// and AddressSanitizer sees any job thread still using what it frees.
#include "Platform/core/ZNotification.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {
// A process-wide table of the kind jobs read (the program has many), which
// static destruction frees.
const std::string &entry(int key)
{
    static const std::map<int, std::string> table{{1, "one"}, {2, "two"}};
    return table.at(key);
}

std::atomic<int> s_started{0};
std::atomic<int> s_cancelled{0};
std::atomic<int> s_followUpsRefused{0};
std::atomic<std::size_t> s_lengths{0};

// Work that blocks until its abort selector opens it and then goes on using
// process-wide objects for a while, as a command that cleans up does.
// With `viaMainThread` it also waits for a main-thread call before it ends.
class ZJqWork : public ZObject, public ZJobDidCancelObserver {
    Z_OBJECT(ZJqWork)
public:
    std::weak_ptr<ZJobCenter> center;
    bool viaMainThread = false;

    void block()
    {
        ++s_started;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
        lock.unlock();
        std::size_t total = 0;
        for (int i = 0; i < 100; ++i) {
            total += entry(1 + i % 2).size();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        s_lengths += total;
        if (viaMainThread) {
            zb::performSelectorInMainThread(sharedSelf(), zsel("mark"));
            lock.lock();
            m_changed.wait(lock, [this] { return m_marked; });
        }
    }
    void open()
    {
        // A command's abort may post a last job; after quit it is refused.
        if (std::shared_ptr<ZJobCenter> c = center.lock())
            if (!c->postJob(ZJob::jobWithTarget(sharedSelf(), zsel("block"))))
                ++s_followUpsRefused;
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void mark()
    {
        std::lock_guard lock(m_mutex);
        m_marked = true;
        m_changed.notify_all();
    }
    void jobDidCancel(const ZNotification &) override { ++s_cancelled; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;   // guarded by m_mutex
    bool m_marked = false; // guarded by m_mutex
};

// Holds every job back: its jobs stay waiting until quit cancels them.
class ZJqHoldAll : public ZObject, public ZJobCenterShouldExecuteJob {
    Z_OBJECT(ZJqHoldAll)
public:
    bool jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &, const ZJobList &) override
    {
        return false;
    }
};

std::shared_ptr<ZJob> blockingJob(const std::shared_ptr<ZJobCenter> &center, bool viaMainThread,
                                  ZSelector abortSelector)
{
    auto work = std::make_shared<ZJqWork>();
    work->center = center;
    work->viaMainThread = viaMainThread;
    auto job = ZJob::jobWithTarget(work, zsel("block"));
    job->setAbortSelector(abortSelector);
    job->setSender(work);
    return job;
}

// Jobs of two centers block; quit aborts them, cancels a held-back job,
// refuses new ones, serves the main loop while it waits, and returns only
// when every thread has ended. Then exit() runs the static destructors.
[[noreturn]] void quitWithBlockedJobs()
{
    ZJobCenter::mainThreadCenter();
    const std::shared_ptr<ZJobCenter> shared = ZJobCenter::defaultCenter();
    const std::shared_ptr<ZJobCenter> other = ZJobCenter::create();
    std::vector<std::shared_ptr<ZJob>> jobs;
    for (const auto &[center, viaMain] : {std::pair{shared, false}, {shared, true}, {other, false}}) {
        jobs.push_back(blockingJob(center, viaMain, zsel("open")));
        center->postJob(jobs.back());
    }
    const bool allStarted = zWaitUntil([] { return s_started == 3; });
    const auto holdAll = std::make_shared<ZJqHoldAll>(); // delegates are held weakly
    other->setDelegate(holdAll);
    const std::shared_ptr<ZJob> held = blockingJob(other, false, zsel("open"));
    other->postJob(held);

    const bool ended = ZJobCenter::quitAllCenters(std::chrono::seconds(30));
    const bool refused = !shared->postJob(blockingJob(shared, false, zsel("open"))) &&
                         !ZJobCenter::defaultCenter()->hasRunningJobs() && !other->hasWaitingJobs();
    std::fprintf(stderr, "started %d ended %d refused %d cancelled %d follow-ups refused %d\n",
                 int(allStarted), int(ended), int(refused), s_cancelled.load(),
                 s_followUpsRefused.load());
    std::exit(allStarted && ended && refused && s_cancelled == 1 && s_followUpsRefused == 3 ? 0 : 1);
}

// A job that ignores its abort outlives the time-out: quit says so, and the
// process ends without static destruction, as the program then does.
[[noreturn]] void quitPastTheTimeOut()
{
    ZJobCenter::mainThreadCenter();
    const std::shared_ptr<ZJobCenter> center = ZJobCenter::create();
    center->postJob(blockingJob(center, false, ZSelector()));
    const bool started = zWaitUntil([] { return s_started == 1; });
    bool ended = true;
    bool logged = false;
    {
        ZLogCapture log;
        ended = ZJobCenter::quitAllCenters(std::chrono::milliseconds(100));
        logged = log.contains(QStringLiteral(
            "Quitting: 1 job threads still run after 0.1 seconds; ending without static destruction"));
    }
    std::fprintf(stderr, "started %d ended %d logged %d\n", int(started), int(ended), int(logged));
    std::fflush(stderr);
    std::quick_exit(started && !ended && logged ? 0 : 1);
}
} // namespace

Z_DEFINE_CLASS(ZJqWork, ZObject, 0)
{
    cls.addMethod("block", &ZJqWork::block);
    cls.addMethod("open", &ZJqWork::open);
    cls.addMethod("mark", &ZJqWork::mark);
}
Z_DEFINE_CLASS(ZJqHoldAll, ZObject, 0) {}

TEST(ZJobQuitDeathTest, AbortsWaitsAndLetsStaticDestructionRunSafely)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWithBlockedJobs(), ::testing::ExitedWithCode(0), "");
}

TEST(ZJobQuitDeathTest, SaysWhenJobsOutliveTheTimeOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitPastTheTimeOut(), ::testing::ExitedWithCode(0), "");
}
