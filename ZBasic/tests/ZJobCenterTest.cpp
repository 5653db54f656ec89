/*
 * Checks how a job center admits, runs, cancels and aborts jobs, and which objects hear about it.
 * Small helper classes play the target, sender, delegate or observer of a job and write what
 * happens into a Journal. The fixture creates a new center and Journal for each test, and the
 * tests post jobs, wait until the Journal or the center reaches a state, and then compare entries.
 * Jobs that must stay running sit in block() until open() lets them go, so a test decides when
 * they end. Helpers are reached from several threads, so what they record is atomic or guarded by
 * a mutex.
 */
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {
// A thread-safe list of what happened, in order. Kept in standard strings:
// no implicitly shared Qt data crosses threads in the tests.
class Journal {
public:
    void add(const QString &entry)
    {
        // Converted before the lock is taken, so that the mutex covers only the push.
        std::string text = entry.toStdString();
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(text));
    }
    QStringList entries() const
    {
        std::lock_guard lock(m_mutex);
        // Builds new Qt strings under the lock, so the caller gets a snapshot that later add()
        // calls don't change.
        QStringList copy;
        for (const std::string &e : m_entries)
            copy << QString::fromStdString(e);
        return copy;
    }
    // Compares whole entries, so "a" does not count "a run". It works on the snapshot from
    // entries(), which does the locking.
    int count(const QString &entry) const { return int(entries().count(entry)); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Work whose "block" waits until "open" (its abort selector) is sent.
class ZJcWork : public ZObject {
    Z_OBJECT(ZJcWork)
public:
    // Leaves journal null. run() and block() dereference it, so it must be set before either is
    // called.
    ZJcWork() = default;
    ZJcWork(std::shared_ptr<Journal> journal, QString name) : journal(std::move(journal)), name(std::move(name)) {}

    void run() { journal->add(name + QStringLiteral(" run")); }
    // Writes "start", sleeps until m_open is set, then writes "end". The predicate is tested
    // before the first sleep, so an open() that came earlier is not lost and block() passes
    // straight through.
    void block()
    {
        journal->add(name + QStringLiteral(" start"));
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_open; });
        }
        journal->add(name + QStringLiteral(" end"));
    }
    void fail() { ZException::raise(QStringLiteral("ZJcFailure"), "boom"); }
    // Runs the beforeOpen hook first and only then sets m_open. A job in block() therefore still
    // counts as running while the hook executes.
    void open()
    {
        std::function<void()> first;
        {
            std::lock_guard lock(m_mutex);
            // Takes the hook out under the lock, so a second open(), even one made from inside the
            // hook, finds nothing to call.
            first = std::exchange(beforeOpen, nullptr);
        }
        // Called without m_mutex held: the hook may post jobs or ask the center, and may come back
        // to this object.
        if (first)
            first();
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    std::shared_ptr<Journal> journal;
    QString name;
    std::function<void()> beforeOpen; // once, before the first open; set before posting

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Is never set back to false. After one open(), later block() calls on the same target don't
    // wait.
    bool m_open = false;
};

// Records every job event it gets, with the thread it came on.
class ZJcListener : public ZObject,
                    public ZJobWillBeginObserver,
                    public ZJobDidEndObserver,
                    public ZJobDidCancelObserver,
                    public ZJobExceptionDidOccurObserver {
    Z_OBJECT(ZJcListener)
public:
    // Without a name the entries still begin with the separating space, which is why a test counts
    // " didEnd".
    explicit ZJcListener(QString name = {}) : name(std::move(name)) {}
    void jobWillBegin(const ZNotification &n) override { note(QStringLiteral("willBegin"), n); }
    void jobDidEnd(const ZNotification &n) override { note(QStringLiteral("didEnd"), n); }
    void jobDidCancel(const ZNotification &n) override { note(QStringLiteral("didCancel"), n); }
    void jobExceptionDidOccur(const ZNotification &n) override
    {
        // The exception travels in the notification's userInfo. Its name becomes part of the
        // entry, so a test can tell which exception was reported.
        const ZException e = n.userInfo().value(ZJobExceptionKey).value<ZException>();
        note(QStringLiteral("exception ") + e.name(), n);
    }
    // The entry is added before the thread and job are stored, and under a different lock. Seeing
    // an entry in the journal does not yet mean that threads and jobs have grown too.
    void note(const QString &event, const ZNotification &n)
    {
        journal.add(name + QLatin1Char(' ') + event);
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        // Kept as a bare address for comparing identity only. A test that compares it must hold
        // the job itself, as a freed address could be used again.
        jobs.push_back(n.object().get());
    }

    QString name;
    Journal journal;
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<const ZObject *> jobs;
};

// A sender that implements just one of the job events, so that the others have to find another
// receiver.
class ZJcDidEndOnly : public ZObject, public ZJobDidEndObserver {
    Z_OBJECT(ZJcDidEndOnly)
public:
    std::atomic<int> ends{0};
    void jobDidEnd(const ZNotification &) override { ++ends; }
};

// A delegate whose admission answers the test sets.
class ZJcGatekeeper : public ZObject, public ZJobCenterShouldAddJob, public ZJobCenterShouldExecuteJob {
    Z_OBJECT(ZJcGatekeeper)
public:
    // The settings are atomic because a test changes them while the center may be asking from
    // another thread.
    std::atomic<bool> acceptAdd{true};
    std::atomic<bool> raiseOnAdd{false};
    // High enough to hold nothing back in these tests, which post only a few jobs.
    std::atomic<int> maxRunning{1000};
    std::atomic<bool> raiseOnExecute{false};
    std::atomic<int> executeQuestions{0};

    bool jobCenterShouldAddJob(ZJobCenter &, const std::shared_ptr<ZJob> &, const ZJobList &,
                               const ZJobList &) override
    {
        // Tested before acceptAdd, so raising wins whatever the other setting says.
        if (raiseOnAdd)
            ZException::raise(QStringLiteral("ZJcRefusal"), "no adding");
        return acceptAdd;
    }
    bool jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &,
                                   const ZJobList &running) override
    {
        // Counted before the possible raise, so a question that ends in an exception is counted as
        // well.
        ++executeQuestions;
        if (raiseOnExecute)
            ZException::raise(QStringLiteral("ZJcRefusal"), "no running");
        // With maxRunning 1 and one job running, 1 < 1 is false and the next job waits. With 0
        // nothing can start.
        return running.size() < maxRunning;
    }
};

// Used as a job's sender rather than as the center's delegate. It counts the questions, so a test
// can see whether the sender was asked at all.
class ZJcSenderGate : public ZObject, public ZJobCenterShouldExecuteJob {
    Z_OBJECT(ZJcSenderGate)
public:
    std::atomic<bool> answer{true};
    std::atomic<int> questions{0};
    bool jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &, const ZJobList &) override
    {
        ++questions;
        return answer;
    }
};

// Records when the center turns active or idle, and whether a notice ever came on a thread other
// than the main one.
class ZJcActivity : public ZObject, public ZJobCenterDidActivateObserver, public ZJobCenterDidDeactivateObserver {
    Z_OBJECT(ZJcActivity)
public:
    Journal journal;
    std::atomic<bool> offMain{false};
    void jobCenterDidActivate(const ZNotification &) override { note(QStringLiteral("activate")); }
    void jobCenterDidDeactivate(const ZNotification &) override { note(QStringLiteral("deactivate")); }
    void note(const QString &what)
    {
        // Only ever set, never cleared, so one notice on a wrong thread stays visible until the
        // test checks it.
        if (!zIsMainThread())
            offMain = true;
        journal.add(what);
    }
};

// Admission answers that first ask the center about itself, as an
// application's delegate does when it counts its own jobs.
class ZJcNosyGate : public ZObject, public ZJobCenterShouldAddJob, public ZJobCenterShouldExecuteJob {
    Z_OBJECT(ZJcNosyGate)
public:
    std::shared_ptr<Journal> journal;
    bool jobCenterShouldAddJob(ZJobCenter &center, const std::shared_ptr<ZJob> &, const ZJobList &,
                               const ZJobList &) override
    {
        // The two bools are printed as 0 or 1, giving entries such as "add? waiting 0 running 0".
        journal->add(QStringLiteral("add? waiting %1 running %2")
                         .arg(center.hasWaitingJobs())
                         .arg(center.hasRunningJobs()));
        return true;
    }
    bool jobCenterShouldExecuteJob(ZJobCenter &center, const std::shared_ptr<ZJob> &job,
                                   const ZJobList &) override
    {
        // Asks by the job's target, so the center has to compare targets. With a ZJcNosyTarget
        // that comparison calls the center again from within this question.
        journal->add(QStringLiteral("execute? waiting %1 running %2")
                         .arg(center.hasWaitingJobsMatchingTarget(job->target(), ZSelector(), nullptr))
                         .arg(center.hasRunningJobs()));
        return true;
    }
};

// A target whose equality asks the center, as a command comparing its
// account's state might.
class ZJcNosyTarget : public ZJcWork {
    Z_OBJECT(ZJcNosyTarget)
public:
    using ZJcWork::ZJcWork;
    // Weak, so that the target does not keep the center alive. When it is unset or the center is
    // gone, isEqual() just skips the question.
    std::weak_ptr<ZJobCenter> center;
    bool isEqual(const ZObject &other) const override
    {
        // The answer is dropped, since it is the call that matters: it has to return although the
        // center is in the middle of matching. The result of the comparison stays that of the base
        // class.
        if (std::shared_ptr<ZJobCenter> c = center.lock())
            c->hasWaitingJobs();
        return ZJcWork::isEqual(other);
    }
};

// Throws a ZException from one event and a standard exception from the other, so that both kinds
// are covered.
class ZJcRaisingListener : public ZObject, public ZJobWillBeginObserver, public ZJobDidEndObserver {
    Z_OBJECT(ZJcRaisingListener)
public:
    void jobWillBegin(const ZNotification &) override { ZException::raise(QStringLiteral("ZJcOops"), "sender broke"); }
    void jobDidEnd(const ZNotification &) override { throw std::runtime_error("also broke"); }
};
} // namespace

// Makes the methods reachable by name. The selectors that the tests pass to zsel() for a target,
// and "open" as abort selector, must be listed here.
Z_DEFINE_CLASS(ZJcWork, ZObject, 0)
{
    cls.addMethod("run", &ZJcWork::run);
    cls.addMethod("block", &ZJcWork::block);
    cls.addMethod("fail", &ZJcWork::fail);
    cls.addMethod("open", &ZJcWork::open);
}
// The bodies are empty because these helpers are called through their observer and delegate
// interfaces, not by selector. The class name still matters, as the expected log texts contain it.
Z_DEFINE_CLASS(ZJcListener, ZObject, 0) {}
Z_DEFINE_CLASS(ZJcDidEndOnly, ZObject, 0) {}
Z_DEFINE_CLASS(ZJcGatekeeper, ZObject, 0) {}
Z_DEFINE_CLASS(ZJcSenderGate, ZObject, 0) {}
Z_DEFINE_CLASS(ZJcActivity, ZObject, 0) {}
Z_DEFINE_CLASS(ZJcRaisingListener, ZObject, 0) {}
Z_DEFINE_CLASS(ZJcNosyGate, ZObject, 0) {}
// Adds no methods of its own. "run", "block" and "open" come from ZJcWork, which is named here as
// the base class.
Z_DEFINE_CLASS(ZJcNosyTarget, ZJcWork, 0) {}

class ZJobCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZJobCenter::mainThreadCenter(); // activity notices travel through it
        center = ZJobCenter::create();
        journal = std::make_shared<Journal>();
    }
    // The order matters. Waiting jobs are removed before the works are opened, and the works are
    // opened before shutdown() so that no job is left sleeping in block().
    void TearDown() override
    {
        center->setDelegate(nullptr);
        center->removeAllWaitingJobs();
        for (const auto &w : works)
            w->open();
        center->shutdown();
        // Lets notices still queued on the main-thread center drain, so that they don't run into
        // the next test.
        zWaitUntil([] { return !ZJobCenter::mainThreadCenter()->hasWaitingJobs(); });
    }

    // Remembers the work in creation order. Tests use this as works[0] and works[1], and
    // TearDown() opens whatever is in the list, so blocking targets made elsewhere must be added
    // by hand.
    std::shared_ptr<ZJcWork> work(const QString &name)
    {
        works.push_back(std::make_shared<ZJcWork>(journal, name));
        return works.back();
    }
    std::shared_ptr<ZJob> job(const QString &name, const char *sel = "run")
    {
        auto j = ZJob::jobWithTarget(work(name), zsel(sel));
        // Aborting a job therefore opens its target, which is how abortAllRunningJobs() ends a job
        // that sits in block().
        j->setAbortSelector(zsel("open"));
        return j;
    }
    // Entries are never removed from the Journal, so one that was written before this call is
    // found too.
    bool waitFor(const QString &entry) { return zWaitUntil([&] { return journal->count(entry) > 0; }); }

    std::shared_ptr<ZJobCenter> center;
    std::shared_ptr<Journal> journal;
    std::vector<std::shared_ptr<ZJcWork>> works;
};

TEST_F(ZJobCenterTest, PostingNilAnswersNoAndChangesNothing)
{
    EXPECT_FALSE(center->postJob(nullptr));
    EXPECT_FALSE(center->postJobIfAbsent(nullptr, std::make_shared<ZJcListener>()));
    EXPECT_FALSE(center->hasWaitingJobs());
    EXPECT_FALSE(center->hasRunningJobs());
}

TEST_F(ZJobCenterTest, WithoutAdmissionEveryJobStartsAtOnceOnItsOwnThread)
{
    auto listener = std::make_shared<ZJcListener>();
    for (const char *name : {"a", "b", "c"})
        ASSERT_TRUE(center->postJob(job(QString::fromLatin1(name), "block"), listener));
    // No work has been opened yet, so the three entries can only be "start" lines. All three jobs
    // are in block() at the same moment.
    ASSERT_TRUE(zWaitUntil([&] { return journal->entries().size() == 3; }));
    EXPECT_FALSE(center->hasWaitingJobs());
    EXPECT_TRUE(center->hasRunningJobs());
    center->abortAllRunningJobs();
    ASSERT_TRUE(zWaitUntil([&] { return listener->journal.count(QStringLiteral(" didEnd")) == 3; }));
    std::lock_guard lock(listener->mutex);
    // Three willBegin and three didEnd events give up to six ids. They shrink to three only if a
    // job keeps its thread from begin to end and shares it with no other.
    std::set<std::thread::id> threads(listener->threads.begin(), listener->threads.end());
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(ZJobCenterTest, IfAbsentRefusesAnEqualWaitingJobButNotAnEqualRunningOne)
{
    auto keeper = std::make_shared<ZJcGatekeeper>();
    center->setDelegate(keeper);
    auto target = work(QStringLiteral("w"));
    // Builds a new job on each call with the same target and selector, so the jobs are equal in
    // content but are different objects.
    auto same = [&] { return ZJob::jobWithTarget(target, zsel("block")); };
    ASSERT_TRUE(center->postJobIfAbsent(same()));
    ASSERT_TRUE(waitFor(QStringLiteral("w start")));
    EXPECT_TRUE(center->hasRunningJobs());

    // One job runs already, so the delegate now answers 1 < 1, a no, and later jobs stay in the
    // waiting list.
    keeper->maxRunning = 1; // the next one waits
    EXPECT_TRUE(center->postJobIfAbsent(same())) << "an equal job only runs";
    EXPECT_FALSE(center->postJobIfAbsent(same())) << "an equal job waits";
    EXPECT_TRUE(center->postJob(same())) << "duplicates allowed";
    EXPECT_TRUE(center->hasWaitingJobsMatchingTarget(target, zsel("block"), nullptr));
    target->open();
}

TEST_F(ZJobCenterTest, RefusedPostKeepsTheSenderAndAdmissionFailureReachesThePoster)
{
    auto keeper = std::make_shared<ZJcGatekeeper>();
    keeper->acceptAdd = false;
    center->setDelegate(keeper);
    auto sender = std::make_shared<ZJcListener>();
    auto j = job(QStringLiteral("a"));
    EXPECT_FALSE(center->postJob(j, sender));
    // The sender is stored on the job even though the post was refused.
    EXPECT_EQ(j->sender(), sender);

    keeper->raiseOnAdd = true;
    try {
        // An exception from the add question goes through postJob() to the caller. One from the
        // execute question is handled differently: it is logged and taken as a no.
        center->postJob(job(QStringLiteral("b")));
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("ZJcRefusal"));
    }
    EXPECT_FALSE(center->hasWaitingJobs());
    // The lock was released: posting still works.
    keeper->raiseOnAdd = false;
    keeper->acceptAdd = true;
    EXPECT_TRUE(center->postJob(job(QStringLiteral("c"))));
    EXPECT_TRUE(waitFor(QStringLiteral("c run")));
}

TEST_F(ZJobCenterTest, EventsOfAFailingJobComeInOrderOnItsThread)
{
    auto sender = std::make_shared<ZJcListener>(QStringLiteral("sender"));
    auto observer = std::make_shared<ZJcListener>(QStringLiteral("observer"));
    auto j = job(QStringLiteral("a"), "fail");
    j->addObserver(observer);
    ASSERT_TRUE(center->postJob(j, sender));
    // Waits for the job to leave the running list as well as for the observer's third entry, so
    // the sender's records can be compared without a further wait.
    ASSERT_TRUE(zWaitUntil([&] { return !center->hasRunningJobs() && observer->journal.entries().size() == 3; }));
    EXPECT_EQ(sender->journal.entries(),
              (QStringList{"sender willBegin", "sender exception ZJcFailure", "sender didEnd"}));
    EXPECT_EQ(observer->journal.entries(),
              (QStringList{"observer willBegin", "observer exception ZJcFailure", "observer didEnd"}));
    std::lock_guard lock(sender->mutex);
    ASSERT_EQ(sender->threads.size(), 3u);
    EXPECT_NE(sender->threads[0], std::this_thread::get_id());
    // Index 0 is willBegin and index 2 is didEnd: both come on the job's own thread.
    EXPECT_EQ(sender->threads[0], sender->threads[2]);
    EXPECT_EQ(sender->jobs, (std::vector<const ZObject *>(3, j.get())));
    j->removeObserver(observer);
}

TEST_F(ZJobCenterTest, EachEventGoesToTheSenderWhenItImplementsItElseToTheDelegate)
{
    auto delegate = std::make_shared<ZJcListener>(QStringLiteral("delegate"));
    center->setDelegate(delegate);
    auto sender = std::make_shared<ZJcDidEndOnly>();
    auto observer = std::make_shared<ZJcListener>(QStringLiteral("observer"));
    auto j = job(QStringLiteral("a"));
    j->addObserver(observer);
    ASSERT_TRUE(center->postJob(j, sender));
    ASSERT_TRUE(zWaitUntil([&] { return observer->journal.count(QStringLiteral("observer didEnd")) == 1; }));
    // Checked without another wait once the observer has its didEnd, so this relies on the sender
    // having been told before the observer.
    EXPECT_EQ(sender->ends, 1);
    // The sender has no jobWillBegin, so that event falls to the delegate. It does have jobDidEnd,
    // so the delegate must not see that one.
    EXPECT_EQ(delegate->journal.entries(), QStringList{"delegate willBegin"});
    j->removeObserver(observer);
}

TEST_F(ZJobCenterTest, RaisingEventMethodsAreLoggedAndTheJobStillEnds)
{
    ZLogCapture log;
    auto sender = std::make_shared<ZJcRaisingListener>();
    ASSERT_TRUE(center->postJob(job(QStringLiteral("a")), sender));
    // The job must have run although jobWillBegin raised, and must have left the running list
    // although jobDidEnd threw.
    ASSERT_TRUE(zWaitUntil([&] { return journal->count(QStringLiteral("a run")) == 1 && !center->hasRunningJobs(); }));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Exception raised during invoking -[ZJcRaisingListener jobWillBegin:].  Ignored.  Exception: sender broke")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Exception raised during invoking -[ZJcRaisingListener jobDidEnd:].  Ignored.  Exception: also broke")));
}

TEST_F(ZJobCenterTest, ActivatesOnceWhenWorkStartsAndDeactivatesOnceWhenTheLastJobEnds)
{
    auto activity = std::make_shared<ZJcActivity>();
    center->addObserver(activity);
    // Created in this order, so a's target is works[0] and b's is works[1].
    auto a = job(QStringLiteral("a"), "block");
    auto b = job(QStringLiteral("b"), "block");
    ASSERT_TRUE(center->postJob(a));
    ASSERT_TRUE(center->postJob(b));
    ASSERT_TRUE(zWaitUntil([&] { return journal->count(QStringLiteral("b start")) == 1; }));
    ASSERT_TRUE(zWaitUntil([&] { return activity->journal.count(QStringLiteral("activate")) == 1; }));
    works[0]->open();
    ASSERT_TRUE(waitFor(QStringLiteral("a end")));
    // Nothing should arrive here, so there is no condition to wait for. The pause gives a wrong
    // early "deactivate" time to show up.
    zSpinFor(50);
    EXPECT_EQ(activity->journal.entries(), QStringList{"activate"}) << "one job still runs";
    works[1]->open();
    ASSERT_TRUE(zWaitUntil([&] { return activity->journal.entries().size() == 2; }));
    EXPECT_EQ(activity->journal.entries(), (QStringList{"activate", "deactivate"}));
    EXPECT_FALSE(activity->offMain);
    center->removeObserver(activity);
}

TEST_F(ZJobCenterTest, RemovingWaitingJobsCancelsThemWithoutDeactivating)
{
    auto keeper = std::make_shared<ZJcGatekeeper>();
    // No count of running jobs is below 0, so all three jobs stay waiting.
    keeper->maxRunning = 0;
    center->setDelegate(keeper);
    auto activity = std::make_shared<ZJcActivity>();
    center->addObserver(activity);
    auto listener = std::make_shared<ZJcListener>(QStringLiteral("l"));
    auto first = job(QStringLiteral("1"));
    auto second = job(QStringLiteral("2"));
    auto third = job(QStringLiteral("3"));
    for (const auto &j : {first, second, third})
        ASSERT_TRUE(center->postJob(j, listener));

    EXPECT_FALSE(center->removeJob(nullptr));
    EXPECT_TRUE(center->removeJob(second));
    // The job has already left the waiting list, so removing it again answers no and sends no
    // second didCancel.
    EXPECT_FALSE(center->removeJob(second));
    center->removeWaitingJobsMatchingTarget(nullptr, ZSelector(), nullptr); // no criterion: nothing
    EXPECT_TRUE(center->hasWaitingJobs());
    center->removeAllWaitingJobs();
    center->removeAllWaitingJobs(); // empty: sends nothing
    EXPECT_FALSE(center->hasWaitingJobs());
    EXPECT_EQ(listener->journal.entries(), (QStringList{"l didCancel", "l didCancel", "l didCancel"}));
    std::lock_guard lock(listener->mutex);
    // second was removed alone. removeAllWaitingJobs() then works from the newest job back, so
    // third comes before first. Removal by criteria goes the other way, oldest first.
    EXPECT_EQ(listener->jobs, (std::vector<const ZObject *>{second.get(), third.get(), first.get()}));
    zSpinFor(50);
    // Jobs that only waited never made the center active, so there is neither an "activate" nor a
    // "deactivate".
    EXPECT_TRUE(activity->journal.entries().isEmpty());
    EXPECT_TRUE(journal->entries().isEmpty());
}

TEST_F(ZJobCenterTest, MatchingRemovesOnlyJobsMeetingEveryGivenCriterion)
{
    auto keeper = std::make_shared<ZJcGatekeeper>();
    keeper->maxRunning = 0;
    center->setDelegate(keeper);
    auto listener = std::make_shared<ZJcListener>(QStringLiteral("l"));
    auto other = std::make_shared<ZJcListener>(QStringLiteral("o"));
    auto target = work(QStringLiteral("t"));
    // The four jobs differ in one criterion at a time: a is (t, run, l), b has another selector, c
    // another target and d another sender.
    auto a = ZJob::jobWithTarget(target, zsel("run"));
    auto b = ZJob::jobWithTarget(target, zsel("block"));
    auto c = ZJob::jobWithTarget(work(QStringLiteral("u")), zsel("run"));
    auto d = ZJob::jobWithTarget(target, zsel("run"));
    ASSERT_TRUE(center->postJob(a, listener));
    ASSERT_TRUE(center->postJob(b, listener));
    ASSERT_TRUE(center->postJob(c, listener));
    ASSERT_TRUE(center->postJob(d, other));

    EXPECT_TRUE(center->hasWaitingJobsMatchingTarget(nullptr, zsel("block"), nullptr));
    EXPECT_FALSE(center->hasWaitingJobsMatchingTarget(nullptr, zsel("fail"), nullptr));
    EXPECT_FALSE(center->hasRunningJobsMatchingTarget(target, ZSelector(), nullptr));
    // Only a meets all three criteria: b fails on the selector, c on the target and d on the
    // sender.
    center->removeWaitingJobsMatchingTarget(target, zsel("run"), listener);
    {
        // Held only for this check. The next removal sends didCancel to the same listener, whose
        // note() needs this mutex.
        std::lock_guard lock(listener->mutex);
        EXPECT_EQ(listener->jobs, std::vector<const ZObject *>{a.get()});
    }
    // With only the target given, both b and d go. The cancel of d is sent to other, so listener
    // gains just b.
    center->removeWaitingJobsMatchingTarget(target, ZSelector(), nullptr);
    std::lock_guard lock(listener->mutex);
    EXPECT_EQ(listener->jobs, (std::vector<const ZObject *>{a.get(), b.get()})) << "oldest first";
    EXPECT_TRUE(center->hasWaitingJobsMatchingTarget(nullptr, ZSelector(), listener)) << "c stays";
    EXPECT_FALSE(center->hasWaitingJobsMatchingTarget(nullptr, ZSelector(), other));
}

TEST_F(ZJobCenterTest, HeldBackJobStartsWhenAnotherJobEnds)
{
    auto keeper = std::make_shared<ZJcGatekeeper>();
    keeper->maxRunning = 1;
    center->setDelegate(keeper);
    ASSERT_TRUE(center->postJob(job(QStringLiteral("a"), "block")));
    ASSERT_TRUE(waitFor(QStringLiteral("a start")));
    ASSERT_TRUE(center->postJob(job(QStringLiteral("b"))));
    zSpinFor(50);
    EXPECT_TRUE(center->hasWaitingJobs());
    EXPECT_FALSE(center->removeJob(nullptr));
    works[0]->open();
    ASSERT_TRUE(waitFor(QStringLiteral("b run")));
    // "a end" is written inside a's block(), before that job is over. Its place ahead of "b run"
    // shows that b did not start early.
    EXPECT_EQ(journal->entries(), (QStringList{"a start", "a end", "b run"}));
}

TEST_F(ZJobCenterTest, SenderIsAskedFirstAndDoesNotBypassTheDelegate)
{
    auto keeper = std::make_shared<ZJcGatekeeper>();
    center->setDelegate(keeper);
    auto sender = std::make_shared<ZJcSenderGate>();
    sender->answer = false;
    ASSERT_TRUE(center->postJob(job(QStringLiteral("a")), sender));
    ASSERT_TRUE(zWaitUntil([&] { return sender->questions >= 1; }));
    zSpinFor(20);
    EXPECT_EQ(keeper->executeQuestions, 0) << "a sender's no ends the question";

    // Set before the sender starts to say yes. In the other order, job a could be admitted in
    // between.
    keeper->maxRunning = 0;
    sender->answer = true;
    ASSERT_TRUE(center->postJob(job(QStringLiteral("b")))); // wakes the dispatcher
    // Job a now passes its sender, and b has none, so both get as far as the delegate: at least
    // two questions.
    ASSERT_TRUE(zWaitUntil([&] { return keeper->executeQuestions >= 2; }));
    zSpinFor(20);
    EXPECT_TRUE(journal->entries().isEmpty()) << "the delegate's no still holds";

    keeper->maxRunning = 1000;
    // Posting c makes the center ask again about the jobs held back earlier, so a and b run too
    // and the Journal reaches three entries.
    ASSERT_TRUE(center->postJob(job(QStringLiteral("c"))));
    ASSERT_TRUE(zWaitUntil([&] { return journal->entries().size() == 3; }));
}

TEST_F(ZJobCenterTest, RaisingAdmissionQuestionIsLoggedAndCountsAsNo)
{
    ZLogCapture log;
    auto keeper = std::make_shared<ZJcGatekeeper>();
    keeper->raiseOnExecute = true;
    center->setDelegate(keeper);
    ASSERT_TRUE(center->postJob(job(QStringLiteral("a"))));
    ASSERT_TRUE(zWaitUntil([&] {
        return log.contains(QStringLiteral("Exception raised during invoking -[ZJcGatekeeper "
                                           "jobCenter:shouldExecuteJob:withRunningJobs:].  Ignored.  "
                                           "Exception: no running"));
    }));
    // A question that raises leaves the job in the waiting list; it is not dropped.
    EXPECT_TRUE(center->hasWaitingJobs());
    keeper->raiseOnExecute = false;
    // The new post brings up the question for a again, so both jobs run.
    ASSERT_TRUE(center->postJob(job(QStringLiteral("b"))));
    ASSERT_TRUE(zWaitUntil([&] { return journal->entries().size() == 2; }));
}

TEST_F(ZJobCenterTest, AbortAllRunningJobsSendsAbortOnTheCallersThreadAndRunningJobIsNotRemoved)
{
    auto listener = std::make_shared<ZJcListener>(QStringLiteral("l"));
    auto running = job(QStringLiteral("a"), "block");
    ASSERT_TRUE(center->postJob(running, listener));
    ASSERT_TRUE(waitFor(QStringLiteral("a start")));
    // removeJob() acts on waiting jobs only. A running one is left alone, with no didCancel;
    // ending it takes an abort.
    EXPECT_FALSE(center->removeJob(running));
    EXPECT_EQ(listener->journal.count(QStringLiteral("l didCancel")), 0);
    center->abortAllRunningJobs();
    ASSERT_TRUE(waitFor(QStringLiteral("a end")));
    EXPECT_TRUE(running->hasAborted());
    ASSERT_TRUE(zWaitUntil([&] { return !center->hasRunningJobs(); }));
}

TEST_F(ZJobCenterTest, AbortMethodsMayAskTheCenterAndPostFollowUpJobs)
{
    // An abort method that asks the center and posts a job (with a delegate
    // that looks at both lists) must not meet a lock the abort holds.
    center->setDelegate(std::make_shared<ZJcGatekeeper>());
    auto target = work(QStringLiteral("a"));
    auto running = ZJob::jobWithTarget(target, zsel("block"));
    running->setAbortSelector(zsel("open"));
    // Runs inside open(), on the thread that aborts and before the target is released. The job is
    // thus still in block(), and the expected answer is "asked: running".
    target->beforeOpen = [this, c = center] {
        journal->add(c->hasRunningJobs() ? QStringLiteral("asked: running") : QStringLiteral("asked: idle"));
        c->postJob(job(QStringLiteral("follow-up")));
    };
    ASSERT_TRUE(center->postJob(running));
    ASSERT_TRUE(waitFor(QStringLiteral("a start")));

    std::atomic<bool> returned{false};
    // The abort gets its own thread so that a deadlock shows up as a wait that runs out, not as a
    // test that never returns.
    std::thread aborter([&] {
        try {
            center->abortAllRunningJobs();
        } catch (const ZException &e) {
            // An exception that left the thread function would end the process. As an entry it
            // instead makes the count below differ from 4, and the failure message shows its
            // reason.
            journal->add(QStringLiteral("raised ") + e.reason());
        }
        returned = true;
    });
    const bool ended = zWaitUntil([&] { return returned.load(); });
    // A std::thread must be joined or detached before it is destroyed, and joining one that hangs
    // would hang the test as well.
    ended ? aborter.join() : aborter.detach();
    ASSERT_TRUE(ended) << "abortAllRunningJobs hangs";
    ASSERT_TRUE(waitFor(QStringLiteral("follow-up run")));
    ASSERT_TRUE(waitFor(QStringLiteral("a end")));
    // The follow-up job may run on another thread before the aborted job
    // has finished ending: only the first two entries have a fixed order.
    QStringList entries = journal->entries();
    ASSERT_EQ(entries.size(), 4) << entries.join(", ").toStdString();
    EXPECT_EQ(entries.mid(0, 2), (QStringList{"a start", "asked: running"}));
    std::sort(entries.begin() + 2, entries.end());
    EXPECT_EQ(entries.mid(2), (QStringList{"a end", "follow-up run"}));
}

TEST_F(ZJobCenterTest, AdmissionQuestionsAndMatchingMayAskTheCenter)
{
    // Every call out of the center (both admission questions, a sender's
    // question, a target's equality during matching and the duplicate
    // check) is made without the center's locks, so it may ask the center.
    auto gate = std::make_shared<ZJcNosyGate>();
    gate->journal = journal;
    center->setDelegate(gate);
    auto sender = std::make_shared<ZJcSenderGate>();
    auto target = std::make_shared<ZJcNosyTarget>(journal, QStringLiteral("a"));
    target->center = center;
    // This target was not made by work(), so it is added by hand for TearDown() to open.
    works.push_back(target);
    auto blocking = ZJob::jobWithTarget(target, zsel("block"));
    blocking->setAbortSelector(zsel("open"));
    ASSERT_TRUE(center->postJobIfAbsent(blocking, sender));
    ASSERT_TRUE(waitFor(QStringLiteral("a start")));
    EXPECT_EQ(sender->questions, 1);

    // Shares its target with the blocked job and has no sender, so only the delegate is asked.
    ASSERT_TRUE(center->postJob(ZJob::jobWithTarget(target, zsel("run"))));
    ASSERT_TRUE(waitFor(QStringLiteral("a run")));
    EXPECT_FALSE(center->hasWaitingJobsMatchingTarget(target, zsel("run"), nullptr));
    EXPECT_TRUE(center->hasRunningJobsMatchingTarget(target, zsel("block"), nullptr));
    center->removeWaitingJobsMatchingTarget(target, ZSelector(), nullptr);
    target->open();
    ASSERT_TRUE(waitFor(QStringLiteral("a end")));
    // A job is not in the waiting list yet when the add question comes, hence waiting 0. It is
    // listed while the execute question is asked, hence waiting 1. In the second round running is
    // 1, because the first job is still in block().
    EXPECT_EQ(journal->entries(), (QStringList{"add? waiting 0 running 0", "execute? waiting 1 running 0",
                                               "a start", "add? waiting 0 running 1",
                                               "execute? waiting 1 running 1", "a run", "a end"}));
}
