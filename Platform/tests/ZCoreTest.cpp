/*
 * Exercises the core primitives: a lock that carries an integer condition, hooks run when a thread
 * ends, date conversion and formatted logging. The lock tests pass a lock between two threads by
 * way of its condition values, then check what happens when the holder asks for it again. The hook
 * tests register work inside a short-lived thread and look at the results after the join, so their
 * plain vectors need no lock. Log output is read through a ZLogCapture that is built before the
 * code that logs.
 */
#include "Platform/core/ZConditionLock.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLock.h"
#include "Platform/core/ZThreadExit.h"
#include "TestSupport/ZLogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

TEST(ZConditionLock, WaitsForItsCondition)
{
    ZConditionLock lock(0);
    std::vector<int> order;
    std::thread consumer([&] {
        // Blocks until the main thread unlocks with 1, whichever thread runs first, so 2 cannot be
        // pushed before 1.
        lock.lockWhenCondition(1);
        order.push_back(2);
        lock.unlockWithCondition(2);
    });
    lock.lock();
    order.push_back(1);
    lock.unlockWithCondition(1);
    // Condition 2 is set by the consumer's unlock alone, so this waits until its push is done.
    // Each push happens while the lock is held, which is what protects the vector.
    lock.lockWhenCondition(2);
    order.push_back(3);
    // A plain unlock leaves the condition at 2. The checks below rely on that: waiting for 7 times
    // out after 20 ms, trying for 2 succeeds.
    lock.unlock();
    consumer.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(lock.lockWhenCondition(7, std::chrono::milliseconds(20)));
    EXPECT_TRUE(lock.tryLockWhenCondition(2));
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
}

TEST(ZConditionLock, ReentrantUseRaisesInsteadOfHanging)
{
    // Each way of waiting for a held lock from its holder raises, the try
    // forms answer false; the lock stays held, and usable afterwards.
    ZConditionLock conditionLock(1, "the test lock");
    ZLock lock("the plain test lock");
    const struct {
        const char *name;
        std::function<void()> retake;
    } cases[] = {
        {"lock", [&] { conditionLock.lock(); }},
        {"lockWhenCondition", [&] { conditionLock.lockWhenCondition(1); }},
        {"lockWhenCondition with time-out",
         [&] { conditionLock.lockWhenCondition(1, std::chrono::milliseconds(10)); }},
        {"ZLock lock", [&] { lock.lock(); }},
    };
    conditionLock.lock();
    lock.lock();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.retake();
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSInternalInconsistencyException);
            // Both locks were given names that begin with "the ", so this prefix shows that the
            // reason leads with the lock's name.
            EXPECT_TRUE(e.reason().startsWith(QStringLiteral("the "))) << e.reason().toStdString();
            EXPECT_TRUE(e.reason().contains(QStringLiteral("re-entrant")));
        }
    }
    EXPECT_FALSE(conditionLock.tryLock());
    EXPECT_FALSE(conditionLock.tryLockWhenCondition(1));
    EXPECT_FALSE(lock.try_lock());
    EXPECT_TRUE(lock.isHeldByCurrentThread());
    // Starts as true, so the check fails unless the other thread really stored false after both
    // tries were refused.
    bool otherTook = true;
    std::thread([&] { otherTook = conditionLock.tryLock() || lock.try_lock(); }).join();
    EXPECT_FALSE(otherTook);
    conditionLock.unlockWithCondition(2);
    lock.unlock();
    EXPECT_FALSE(lock.isHeldByCurrentThread());
    // Taking both locks on a fresh thread shows that the refused retakes left no extra hold
    // behind.
    std::thread([&] {
        conditionLock.lockWhenCondition(2);
        conditionLock.unlock();
        std::lock_guard guard(lock);
    }).join();
    EXPECT_TRUE(conditionLock.tryLock());
    conditionLock.unlock();
}

TEST(ZThreadExit, HooksRunInOrderWhenTheThreadEnds)
{
    std::vector<int> ran;
    ZLogCapture log;
    std::thread t([&] {
        zAddThreadExitHook([&] { ran.push_back(1); });
        // This throw must not stop the hooks after it; its reason is looked up in the log below.
        zAddThreadExitHook([&] { throw ZException(QStringLiteral("X"), QStringLiteral("boom")); });
        zAddThreadExitHook([&] {
            ran.push_back(2);
            // Added while the hooks are already running, so the run has to pick up late additions.
            zAddThreadExitHook([&] { ran.push_back(3); });
        });
        EXPECT_TRUE(ran.empty());
    });
    t.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(log.contains(QStringLiteral("boom")));
}

TEST(ZThreadExit, HookThrowingAnythingIsLoggedAndTheProcessGoesOn)
{
    // A hook's exception escaping the thread_local destructor would end the
    // process (std::terminate), whatever its type.
    std::vector<int> ran;
    ZLogCapture log;
    std::thread t([&] {
        zAddThreadExitHook([] { throw 42; });
        zAddThreadExitHook([&] { ran.push_back(1); });
    });
    t.join();
    std::thread([&] {
        zAddThreadExitHook([] { throw "text"; });
        zAddThreadExitHook([&] { ran.push_back(2); });
        // Runs the hooks by hand. The single 2 in the result shows that the thread's end does not
        // run them again.
        zRunThreadExitHooks();
    }).join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("unknown exception")).size(), 2);
}

TEST(ZDate, ReferenceDateAndConversions)
{
    // 978307200 seconds lie between the start of 1970 and the start of 2001 in UTC, so this
    // instant is the reference date itself.
    EXPECT_EQ(ZDate::withTimeIntervalSince1970(978307200.0).timeIntervalSinceReferenceDate(), 0.0);
    // One day and half a second after the reference date: toDateTime keeps the half second, the
    // description shows whole seconds.
    const ZDate d = ZDate::withTimeIntervalSinceReferenceDate(86400.5);
    EXPECT_EQ(d.toDateTime().toString(Qt::ISODateWithMs), QStringLiteral("2001-01-02T00:00:00.500Z"));
    EXPECT_EQ(ZDate::fromDateTime(d.toDateTime()), d);
    EXPECT_EQ(d.description(), QStringLiteral("2001-01-02 00:00:00 +0000"));
    EXPECT_LT(ZDate::distantPast(), ZDate::now());
    EXPECT_LT(ZDate::now(), ZDate::distantFuture());
}

TEST(ZLog, CaptureSeesFormattedLinesFromAnyThread)
{
    ZLogCapture log;
    ZLog("hello %@ %d", QStringLiteral("world"), 5);
    std::thread([] { ZLog("from %s", "thread"); }).join();
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("hello world 5"));
    EXPECT_EQ(lines[1], QStringLiteral("from thread"));
}
