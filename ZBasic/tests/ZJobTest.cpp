/*
 * Checks jobs that bind a target, a selector and arguments: when two jobs are equal, how invoke()
 * delivers the call, how failures and aborts travel, and which notifications reach an observer.
 * Most tests wrap a selector of ZJtTarget in a job, run it, and read back what the target
 * recorded. Selectors resolve through the Z_DEFINE_CLASS blocks, so a method has to be registered
 * there before a job can call it. Two abort tests run the job on a worker thread; there the
 * target's mutex, condition variable and flags hold the call open until the test thread has
 * aborted it.
 */
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZInvocation.h"
#include "ZBasic/jobs/ZInvocationJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZTargetSelectorJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {
// Records each call it receives as "selector(args...)".
class ZJtTarget : public ZObject {
    Z_OBJECT(ZJtTarget)
public:
    // Written without taking the mutex. The tests that use a worker thread call methods that leave
    // this list alone, so it stays on the test thread.
    QStringList calls;
    std::thread::id abortThread;
    std::mutex mutex;
    // Serves both directions: the worker announces started, the aborting side announces stopped or
    // hookReached. Waiters therefore need a predicate, because a wakeup may be meant for the other
    // side.
    std::condition_variable changed;
    bool started = false;
    bool stopped = false;

    void work() { calls << QStringLiteral("work()"); }
    // An argument that is an invalid QVariant is recorded as nil, which keeps it apart from an
    // empty string.
    void take(const QVariant &a) { calls << QStringLiteral("take(%1)").arg(show(a)); }
    void take3(const QVariant &a, const QVariant &b, const QVariant &c)
    {
        calls << QStringLiteral("take3(%1,%2,%3)").arg(show(a), show(b), show(c));
    }
    void flag(bool b) { calls << QStringLiteral("flag(%1)").arg(b); }
    void pair(qint64 a, qint64 b) { calls << QStringLiteral("pair(%1,%2)").arg(a).arg(b); }
    // Widening a float to double is exact, so 0.25f is recorded as ratio(0.25) with no rounding
    // digits.
    void ratio(float f) { calls << QStringLiteral("ratio(%1)").arg(double(f)); }
    void fail() { ZException::raise(QStringLiteral("ZJtFailure"), "boom"); }
    static void classWork() { ++classCalls; }
    static inline int classCalls = 0;

    // Runs until stop() is called.
    void longWork()
    {
        // Because started is set under this lock and the lock is released only inside wait(), a
        // test that sees started and gets the mutex back knows that the worker is already waiting.
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [this] { return stopped; });
    }
    void stop()
    {
        // Keeps the id of the calling thread, so the test can tell whether abort() sent the
        // selector itself or left it to the worker.
        std::lock_guard lock(mutex);
        abortThread = std::this_thread::get_id();
        stopped = true;
        changed.notify_all();
    }

    // Waits for an abort hook of its own job, which only abort() can reach.
    void hooked()
    {
        // Reached from inside invoke(), where the running job is current on this thread; outside a
        // call the tests expect null.
        std::shared_ptr<ZJob> job = ZJob::currentJob();
        currentWasSet = job != nullptr;
        removedHookRan = false;
        // Added and withdrawn before the real hook. If removal had no effect, the later abort
        // would run it and set removedHookRan, which the test expects to stay false.
        const quint64 removed = job->addAbortHook([this] { removedHookRan = true; });
        job->removeAbortHook(removed);
        // Must be added before this method locks the mutex. On an aborted job a hook runs at once
        // on the adding thread, and this one takes the same non-recursive mutex.
        const quint64 key = job->addAbortHook([this] {
            std::lock_guard lock(mutex);
            hookThread = std::this_thread::get_id();
            hookReached = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [this] { return hookReached; });
        // The hook captures this, so it is withdrawn as soon as the wait is over and cannot run
        // for a call that has ended.
        job->removeAbortHook(key);
    }
    void raiseOnAbort() { ZException::raise(QStringLiteral("ZJtAbortFailure"), "abort broke"); }
    bool currentWasSet = false;
    std::atomic<bool> removedHookRan{false};
    std::thread::id hookThread;
    bool hookReached = false;

    static QString show(const QVariant &v) { return v.isValid() ? v.toString() : QStringLiteral("nil"); }
};

// Equal to every other key of the same name.
class ZJtKey : public ZObject {
    Z_OBJECT(ZJtKey)
public:
    explicit ZJtKey(QString name = {}) : name(std::move(name)) {}
    // The pointer form of dynamic_cast gives null for an object of another class, so such a
    // comparison answers false instead of throwing.
    bool isEqual(const ZObject &other) const override
    {
        auto *key = dynamic_cast<const ZJtKey *>(&other);
        return key && key->name == name;
    }
    QString name;
    // Gives the selector work a method on this class. Jobs with key targets are compared in the
    // tests but not invoked, so an empty body is enough.
    void work() {}
};

// Implements just the did-end event and stores the object that each notification came from, so a
// test can see both that other events were held back and which job was meant. The raw pointers are
// compared, not dereferenced, and keep no job alive.
class ZJtDidEndOnly : public ZObject, public ZJobDidEndObserver {
    Z_OBJECT(ZJtDidEndOnly)
public:
    QList<const ZObject *> seen;
    void jobDidEnd(const ZNotification &n) override { seen << n.object().get(); }
};
} // namespace

// Binds selector strings to member functions. Each colon stands for one argument, so take:and:and:
// maps to the three parameters of take3 and pair:with: to the two of pair. The name missing must
// stay unregistered, because the failure test uses it as an unknown selector.
Z_DEFINE_CLASS(ZJtTarget, ZObject, 0)
{
    cls.addMethod("work", &ZJtTarget::work);
    cls.addMethod("take:", &ZJtTarget::take);
    cls.addMethod("take:and:and:", &ZJtTarget::take3);
    cls.addMethod("flag:", &ZJtTarget::flag);
    cls.addMethod("pair:with:", &ZJtTarget::pair);
    cls.addMethod("ratio:", &ZJtTarget::ratio);
    cls.addMethod("fail", &ZJtTarget::fail);
    cls.addMethod("longWork", &ZJtTarget::longWork);
    cls.addMethod("stop", &ZJtTarget::stop);
    cls.addMethod("hooked", &ZJtTarget::hooked);
    cls.addMethod("raiseOnAbort", &ZJtTarget::raiseOnAbort);
    // Registered on the class side: it is found when the target is the class object, not an
    // instance.
    cls.addClassMethod("classWork", &ZJtTarget::classWork);
}
Z_DEFINE_CLASS(ZJtKey, ZObject, 0)
{
    cls.addMethod("work", &ZJtKey::work);
}
Z_DEFINE_CLASS(ZJtDidEndOnly, ZObject, 0) {}

TEST(ZJob, EqualityFollowsClassTargetSelectorAndArguments)
{
    auto t = std::make_shared<ZJtTarget>();
    auto k1 = std::make_shared<ZJtKey>(QStringLiteral("k"));
    auto k2 = std::make_shared<ZJtKey>(QStringLiteral("k"));
    // These jobs are compared and not invoked, so take: may be paired below with two or three
    // objects, numbers or arrays that its single parameter would not accept.
    const ZSelector s = zsel("take:"), s2 = zsel("work");
    const QVariant nil;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two invocations differ in their argument alone, yet the jobs made from them are expected
    // to be equal: for this kind of job the arguments do not take part in the comparison.
    auto inv1 = ZInvocation::invocationWithTarget(t, s);
    inv1->setArgument(0, QStringLiteral("one"));
    auto inv2 = ZInvocation::invocationWithTarget(t, s);
    inv2->setArgument(0, QStringLiteral("two"));
    QString a = QStringLiteral("same"), b;
    b = QStringLiteral("sa") + QStringLiteral("me"); // equal text, distinct storage

    struct Case {
        const char *name;
        std::shared_ptr<ZJob> x, y;
        bool equal;
    };
    // Nil on both sides does not count as equal, be it target, argument, array or invocation. NaN
    // differs from NaN, while 0.0 equals -0.0, as in ordinary floating point comparison. The kind
    // of job matters too: bool true and integer 1 are unequal although their values convert to
    // each other.
    const Case cases[] = {
        {"same call", ZJob::jobWithTarget(t, s2), ZJob::jobWithTarget(t, s2), true},
        {"other selector", ZJob::jobWithTarget(t, s2), ZJob::jobWithTarget(t, zsel("fail")), false},
        {"equal distinct targets", ZJob::jobWithTarget(k1, s2), ZJob::jobWithTarget(k2, s2), true},
        {"nil targets", ZJob::jobWithTarget(nullptr, s2), ZJob::jobWithTarget(nullptr, s2), false},
        {"nil object arguments", ZJob::jobWithTarget(t, s, nil), ZJob::jobWithTarget(t, s, nil), false},
        {"equal distinct strings", ZJob::jobWithTarget(t, s, a), ZJob::jobWithTarget(t, s, b), true},
        {"equal distinct objects", ZJob::jobWithTarget(t, s, zVariant(k1)),
         ZJob::jobWithTarget(t, s, zVariant(k2)), true},
        {"different strings", ZJob::jobWithTarget(t, s, QStringLiteral("x")),
         ZJob::jobWithTarget(t, s, QStringLiteral("y")), false},
        {"object job against plain job", ZJob::jobWithTarget(t, s, a), ZJob::jobWithTarget(t, s), false},
        {"plain job against object job", ZJob::jobWithTarget(t, s), ZJob::jobWithTarget(t, s, a), false},
        {"two objects, second differs", ZJob::jobWithTarget(t, s, a, QStringLiteral("1")),
         ZJob::jobWithTarget(t, s, a, QStringLiteral("2")), false},
        {"two objects, second nil", ZJob::jobWithTarget(t, s, a, nil), ZJob::jobWithTarget(t, s, a, nil),
         false},
        {"three equal objects", ZJob::jobWithTarget(t, s, a, a, 3), ZJob::jobWithTarget(t, s, b, b, 3),
         true},
        {"equal arrays", ZJob::jobWithTargetWithObjects(t, s, QVariantList{a, 1}),
         ZJob::jobWithTargetWithObjects(t, s, QVariantList{b, 1}), true},
        {"arrays of other lengths", ZJob::jobWithTargetWithObjects(t, s, QVariantList{a}),
         ZJob::jobWithTargetWithObjects(t, s, QVariantList{a, a}), false},
        {"nil arrays", ZJob::jobWithTargetWithObjects(t, s, std::nullopt),
         ZJob::jobWithTargetWithObjects(t, s, std::nullopt), false},
        {"same bool", ZJob::jobWithTargetWithBool(t, s, true), ZJob::jobWithTargetWithBool(t, s, true), true},
        {"other bool", ZJob::jobWithTargetWithBool(t, s, true), ZJob::jobWithTargetWithBool(t, s, false),
         false},
        {"bool against integer", ZJob::jobWithTargetWithBool(t, s, true),
         ZJob::jobWithTargetWithInteger(t, s, 1), false},
        {"same integers", ZJob::jobWithTargetWithInteger(t, s, 1, -2),
         ZJob::jobWithTargetWithInteger(t, s, 1, -2), true},
        {"other second integer", ZJob::jobWithTargetWithInteger(t, s, 1, 2),
         ZJob::jobWithTargetWithInteger(t, s, 1, 3), false},
        {"float NaN", ZJob::jobWithTargetWithFloat(t, s, float(nan)),
         ZJob::jobWithTargetWithFloat(t, s, float(nan)), false},
        {"same float", ZJob::jobWithTargetWithFloat(t, s, 0.5f), ZJob::jobWithTargetWithFloat(t, s, 0.5f),
         true},
        {"double zero signs", ZJob::jobWithTargetWithDouble(t, s, 0.0),
         ZJob::jobWithTargetWithDouble(t, s, -0.0), true},
        {"double NaN", ZJob::jobWithTargetWithDouble(t, s, nan), ZJob::jobWithTargetWithDouble(t, s, nan),
         false},
        {"invocations with other arguments", ZJob::jobWithInvocation(inv1), ZJob::jobWithInvocation(inv2),
         true},
        {"invocation against plain job", ZJob::jobWithInvocation(inv1), ZJob::jobWithTarget(t, s), false},
        {"empty invocation jobs", ZJob::jobWithInvocation(nullptr), ZJob::jobWithInvocation(nullptr), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Asks x about y and not the reverse, which is why the object job and the plain job are
        // listed in both orders.
        EXPECT_EQ(c.x->isEqual(*c.y), c.equal);
        // This includes the nil and NaN rows, where comparing the fields would answer false, so
        // identity has to decide first.
        EXPECT_TRUE(c.x->isEqual(*c.x)); // a job is always equal to itself
    }
}

TEST(ZJob, InvokeMakesTheCallWithArgumentsInOrder)
{
    struct Case {
        const char *name;
        // Takes the target as a parameter so that each row can run against a new one with an empty
        // call list.
        std::function<std::shared_ptr<ZJob>(const std::shared_ptr<ZJtTarget> &)> make;
        QStringList calls;
    };
    // The number of parameters of the method decides how an array is spread: {7, 8} on take:
    // delivers 7 and drops 8, and {7} on work delivers nothing. The integer row uses 1LL << 40,
    // which is 1099511627776 and too big for 32 bits, so a narrowing on the way would change the
    // recorded text.
    const Case cases[] = {
        {"no argument", [](auto t) { return ZJob::jobWithTarget(t, zsel("work")); }, {"work()"}},
        {"object", [](auto t) { return ZJob::jobWithTarget(t, zsel("take:"), QStringLiteral("a")); },
         {"take(a)"}},
        {"three objects",
         [](auto t) { return ZJob::jobWithTarget(t, zsel("take:and:and:"), 1, QVariant(), 3); },
         {"take3(1,nil,3)"}},
        {"short array spreads with nil",
         [](auto t) {
             // Element 0 fills the first parameter. Positions 1 and 2 lie past the end of the list
             // and arrive as invalid QVariants, giving take3(x,nil,nil).
             return ZJob::jobWithTargetWithObjects(t, zsel("take:and:and:"), QVariantList{QStringLiteral("x")});
         },
         {"take3(x,nil,nil)"}},
        {"long array ignores extras",
         [](auto t) { return ZJob::jobWithTargetWithObjects(t, zsel("take:"), QVariantList{7, 8}); },
         {"take(7)"}},
        {"array on a method without arguments",
         [](auto t) { return ZJob::jobWithTargetWithObjects(t, zsel("work"), QVariantList{7}); },
         {"work()"}},
        {"bool", [](auto t) { return ZJob::jobWithTargetWithBool(t, zsel("flag:"), true); }, {"flag(1)"}},
        {"two integers",
         [](auto t) { return ZJob::jobWithTargetWithInteger(t, zsel("pair:with:"), -1, 1LL << 40); },
         {"pair(-1,1099511627776)"}},
        {"float", [](auto t) { return ZJob::jobWithTargetWithFloat(t, zsel("ratio:"), 0.25f); },
         {"ratio(0.25)"}},
        {"null selector does nothing", [](auto t) { return ZJob::jobWithTarget(t, ZSelector()); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto target = std::make_shared<ZJtTarget>();
        auto job = c.make(target);
        job->invoke();
        EXPECT_EQ(target->calls, c.calls);
        // Also holds for the null selector, where no call is made: the job still counts as
        // executed.
        EXPECT_TRUE(job->hasExecuted());
    }
}

TEST(ZJob, ClassTargetCallsTheClassMethod)
{
    // The counter is static and outlives a test, so it is reset to keep the result right when
    // tests are repeated in one process.
    ZJtTarget::classCalls = 0;
    ZJob::jobWithTarget(ZJtTarget::staticClass()->sharedClass(), zsel("classWork"))->invoke();
    EXPECT_EQ(ZJtTarget::classCalls, 1);
}

TEST(ZJob, FailuresOfTheCallPassOutOfInvoke)
{
    auto target = std::make_shared<ZJtTarget>();
    try {
        // The exception raised by the target leaves invoke() under its own name, not wrapped in
        // another. The ADD_FAILURE line is reached only if invoke() returns normally.
        ZJob::jobWithTarget(target, zsel("fail"))->invoke();
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("ZJtFailure"));
    }
    try {
        // A selector with no registered method raises when the job is invoked.
        ZJob::jobWithTarget(target, zsel("missing"))->invoke();
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
    }
}

TEST(ZJob, AbortedJobNeverStartsAndGetsNoAbortSelector)
{
    auto target = std::make_shared<ZJtTarget>();
    auto job = ZJob::jobWithTarget(target, zsel("work"));
    // Gives the last check its meaning: had abort() sent this selector, stop() would have set
    // stopped.
    job->setAbortSelector(zsel("stop"));
    job->abort();
    // Returns without calling the target and without raising, and leaves hasExecuted() false.
    job->invoke();
    EXPECT_TRUE(job->hasAborted());
    EXPECT_FALSE(job->hasExecuted());
    EXPECT_TRUE(target->calls.isEmpty());
    EXPECT_FALSE(target->stopped);
}

TEST(ZJob, AbortingARunningJobSendsAbortSelectorOnAbortingThread)
{
    auto target = std::make_shared<ZJtTarget>();
    auto job = ZJob::jobWithTarget(target, zsel("longWork"));
    job->setAbortSelector(zsel("stop"));
    // The lambda copies the shared pointer, so the worker holds its own reference to the job while
    // invoke() runs.
    std::thread worker([job] { job->invoke(); });
    {
        std::unique_lock lock(target->mutex);
        // Aborting before the call has begun would take the path where the job does not start at
        // all, and neither stop() nor hasExecuted() would show what this test is after.
        target->changed.wait(lock, [&] { return target->started; });
    }
    job->abort();
    worker.join(); // returns only because stop() reached the work
    // Read without the mutex, which is fine after join(): everything the worker did happened
    // before it, and stop() ran on this thread.
    EXPECT_EQ(target->abortThread, std::this_thread::get_id());
    // The two states do not exclude each other; a job aborted while running ends up with both set.
    EXPECT_TRUE(job->hasExecuted());
    EXPECT_TRUE(job->hasAborted());
}

TEST(ZJob, AbortHooksReachWaitsThatTheAbortSelectorCannot)
{
    auto target = std::make_shared<ZJtTarget>();
    auto job = ZJob::jobWithTarget(target, zsel("hooked"));
    // This selector fails and does not release the wait in hooked(), so the hook is the one way
    // for the worker to finish.
    job->setAbortSelector(zsel("raiseOnAbort"));
    EXPECT_EQ(ZJob::currentJob(), nullptr);
    std::thread worker([job] { job->invoke(); });
    {
        std::unique_lock lock(target->mutex);
        target->changed.wait(lock, [&] { return target->started; });
    }
    // The abort selector raises; the hook still runs, then the failure
    // reaches the aborting caller.
    try {
        job->abort();
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("ZJtAbortFailure"));
    }
    worker.join(); // returns only because the hook reached the wait
    EXPECT_TRUE(target->currentWasSet);
    EXPECT_EQ(target->hookThread, std::this_thread::get_id());
    EXPECT_FALSE(target->removedHookRan);

    // On an aborted job a hook runs at once, on the adding thread.
    bool ranAtOnce = false;
    // The key is 0 in this case. The hook has run by the time the call returns, so capturing a
    // local by reference is fine.
    EXPECT_EQ(job->addAbortHook([&] { ranAtOnce = true; }), 0u);
    EXPECT_TRUE(ranAtOnce);
    EXPECT_EQ(ZJob::currentJob(), nullptr);
}

TEST(ZJob, AbortWithoutAbortSelectorOnlyMarksTheJob)
{
    auto target = std::make_shared<ZJtTarget>();
    auto job = ZJob::jobWithTarget(target, zsel("work"));
    job->invoke();
    // Aborting after the call has finished sets the mark but makes no second call, so the list
    // still holds one entry.
    job->abort();
    EXPECT_TRUE(job->hasAborted());
    EXPECT_EQ(target->calls, QStringList{QStringLiteral("work()")});
    EXPECT_EQ(job->abortInvocation(), nullptr);
}

TEST(ZJob, ObserversReceiveOnlyTheEventsTheyImplementForTheirJob)
{
    auto target = std::make_shared<ZJtTarget>();
    auto job = ZJob::jobWithTarget(target, zsel("work"));
    auto other = ZJob::jobWithTarget(target, zsel("work"));
    auto observer = std::make_shared<ZJtDidEndOnly>();
    job->addObserver(observer);
    job->addObserver(nullptr);
    // The notifications are posted by hand, so the job itself is not run and the order of events
    // is fully under the test's control.
    ZNotificationCenter &nc = ZNotificationCenter::defaultCenter();
    nc.postNotificationName(ZJobDidEndNotification, job);
    // This job has the same target and selector and so is equal to the first by isEqual(). The
    // observer must still not hear of it, so the filter has to go by identity, not equality.
    nc.postNotificationName(ZJobDidEndNotification, other);
    nc.postNotificationName(ZJobWillBeginNotification, job);
    EXPECT_EQ(observer->seen, QList<const ZObject *>{job.get()});
    job->removeObserver(observer);
    nc.postNotificationName(ZJobDidEndNotification, job);
    EXPECT_EQ(observer->seen.size(), 1);
}

TEST(ZJob, SenderIsNotKeptAlive)
{
    auto job = ZJob::jobWithTarget(std::make_shared<ZJtTarget>(), zsel("work"));
    auto sender = std::make_shared<ZJtKey>();
    job->setSender(sender);
    EXPECT_EQ(job->sender(), sender);
    // Drops the one strong reference the test holds. If the job owned its sender, the next line
    // would still find it.
    sender.reset();
    EXPECT_EQ(job->sender(), nullptr);
}
