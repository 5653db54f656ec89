/*
 * Posts selector calls to the main thread through the free functions of the job center and checks
 * when, how often and in what order they run. A target object writes down each call it receives,
 * and the cases compare that list with the expected one. Called on the main thread, the functions
 * run the call before they return; called from a job thread, they leave a job that waits until the
 * main loop turns. Most cases therefore post from a joined helper thread, then spin the loop until
 * the list has the expected size. The center has to be created on the main thread first, which the
 * fixture does.
 */
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZBasic/jobs/ZMainThreadNotificationQueue.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

using namespace zb;

namespace {
// Records its calls; touched on the main thread only.
class ZMtTarget : public ZObject {
    Z_OBJECT(ZMtTarget)
public:
    QStringList calls;
    // Raised by note() when a call arrives on another thread and checked in TearDown. It is atomic
    // because that write from a second thread is the very event it has to report.
    std::atomic<bool> offMain{false};
    // Must be set before the "nested" selector is performed: calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> nestedBody;

    // A call on the wrong thread is still recorded, so the list stays complete and the thread
    // error shows up separately through offMain.
    void note(const QString &call)
    {
        if (!zIsMainThread())
            offMain = true;
        calls << call;
    }
    void none() { note(QStringLiteral("none")); }
    void one(const QVariant &a) { note(QStringLiteral("one %1").arg(a.toString())); }
    void two(const QVariant &a, const QVariant &b)
    {
        note(QStringLiteral("two %1 %2").arg(a.toString(), b.toString()));
    }
    void three(const QVariant &a, const QVariant &b, const QVariant &c)
    {
        note(QStringLiteral("three %1 %2 %3").arg(a.toString(), b.toString(), c.toString()));
    }
    // The bool is formatted as a number, so true is recorded as "flag 1" and false as "flag 0".
    void flag(bool b) { note(QStringLiteral("flag %1").arg(b)); }
    void number(qint64 n) { note(QStringLiteral("number %1").arg(n)); }
    void numbers(qint64 a, qint64 b) { note(QStringLiteral("numbers %1 %2").arg(a).arg(b)); }
    // Widening to double keeps values such as 0.5 and 2.5 exact, so they print without rounding
    // digits.
    void ratio(float f) { note(QStringLiteral("ratio %1").arg(double(f))); }
    void precise(double d) { note(QStringLiteral("precise %1").arg(d)); }
    // Raises without calling note(), so a failed job leaves no entry in the list.
    void fail() { ZException::raise(QStringLiteral("ZMtFailure"), "boom"); }
    // The two entries bracket whatever nestedBody does: a job run inside its event loop would be
    // listed between them.
    void nested()
    {
        note(QStringLiteral("nested start"));
        nestedBody();
        note(QStringLiteral("nested end"));
    }
};

// Runs the body on a thread that is not the main thread and waits for it.
void onJobThread(const std::function<void()> &body)
{
    // The main thread blocks in join(), so no queued job can run until the body has finished
    // posting. The body must not let an exception out, since that would end the process; cases
    // that expect one catch it inside the body.
    std::thread t(body);
    t.join();
}
} // namespace

// Binds selector text to member functions, with one colon for each argument: "two:and:" takes two,
// "none" takes none. Only selectors listed here can be performed on the target.
Z_DEFINE_CLASS(ZMtTarget, ZObject, 0)
{
    cls.addMethod("none", &ZMtTarget::none);
    cls.addMethod("one:", &ZMtTarget::one);
    cls.addMethod("two:and:", &ZMtTarget::two);
    cls.addMethod("three:and:and:", &ZMtTarget::three);
    cls.addMethod("flag:", &ZMtTarget::flag);
    cls.addMethod("number:", &ZMtTarget::number);
    cls.addMethod("numbers:and:", &ZMtTarget::numbers);
    cls.addMethod("ratio:", &ZMtTarget::ratio);
    cls.addMethod("precise:", &ZMtTarget::precise);
    cls.addMethod("fail", &ZMtTarget::fail);
    cls.addMethod("nested", &ZMtTarget::nested);
}

// Each case gets a fresh target, while the center is shared by the whole process. That is why
// TearDown drains it before the next case starts.
class ZMainThreadJobCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Called for its effect only: the first use has to happen on the main thread, because a
        // first use on another thread raises an exception.
        ZJobCenter::mainThreadCenter();
        target = std::make_shared<ZMtTarget>();
    }
    void TearDown() override
    {
        // Spins until the queue is empty, so that late jobs are covered by the offMain check below
        // and none spills into the next case.
        EXPECT_TRUE(zWaitUntil([] { return !ZJobCenter::mainThreadCenter()->hasWaitingJobs(); }));
        EXPECT_FALSE(target->offMain);
    }
    std::shared_ptr<ZMtTarget> target;
};

// All rows run on the main thread, where both the plain and the "if absent" forms perform the call
// at once. The list can therefore be compared straight after the call, without spinning the loop.
TEST_F(ZMainThreadJobCenterTest, EveryFormRunsBeforeItReturnsOnTheMainThread)
{
    using Call = std::function<void(const std::shared_ptr<ZObject> &)>;
    struct Case {
        const char *name;
        Call call;
        QString expected;
    };
    // The row with 1LL << 40 expects 1099511627776, which does not fit in 32 bits, so it fails if
    // an integer is narrowed on the way. The "if absent" rows run too, because no equal call is
    // waiting.
    const Case cases[] = {
        {"none", [](auto t) { performSelectorInMainThread(t, zsel("none")); }, "none"},
        {"none if absent", [](auto t) { performSelectorInMainThreadIfAbsent(t, zsel("none")); }, "none"},
        {"one", [](auto t) { performSelectorInMainThread(t, zsel("one:"), 1); }, "one 1"},
        {"one if absent", [](auto t) { performSelectorInMainThreadIfAbsent(t, zsel("one:"), 1); }, "one 1"},
        {"two", [](auto t) { performSelectorInMainThread(t, zsel("two:and:"), 1, 2); }, "two 1 2"},
        {"two if absent", [](auto t) { performSelectorInMainThreadIfAbsent(t, zsel("two:and:"), 1, 2); },
         "two 1 2"},
        {"three", [](auto t) { performSelectorInMainThread(t, zsel("three:and:and:"), 1, 2, 3); },
         "three 1 2 3"},
        {"three if absent",
         [](auto t) { performSelectorInMainThreadIfAbsent(t, zsel("three:and:and:"), 1, 2, 3); },
         "three 1 2 3"},
        {"bool", [](auto t) { performSelectorInMainThreadWithBool(t, zsel("flag:"), true); }, "flag 1"},
        {"bool if absent", [](auto t) { performSelectorInMainThreadIfAbsentWithBool(t, zsel("flag:"), false); },
         "flag 0"},
        {"integer", [](auto t) { performSelectorInMainThreadWithInteger(t, zsel("number:"), -5); },
         "number -5"},
        {"integer if absent",
         [](auto t) { performSelectorInMainThreadIfAbsentWithInteger(t, zsel("number:"), 1LL << 40); },
         "number 1099511627776"},
        {"two integers", [](auto t) { performSelectorInMainThreadWithInteger(t, zsel("numbers:and:"), 1, 2); },
         "numbers 1 2"},
        {"two integers if absent",
         [](auto t) { performSelectorInMainThreadIfAbsentWithInteger(t, zsel("numbers:and:"), 3, 4); },
         "numbers 3 4"},
        {"float", [](auto t) { performSelectorInMainThreadWithFloat(t, zsel("ratio:"), 0.5f); }, "ratio 0.5"},
        {"float if absent", [](auto t) { performSelectorInMainThreadIfAbsentWithFloat(t, zsel("ratio:"), 2.5f); },
         "ratio 2.5"},
        {"double", [](auto t) { performSelectorInMainThreadWithDouble(t, zsel("precise:"), 0.25); },
         "precise 0.25"},
        {"double if absent",
         [](auto t) { performSelectorInMainThreadIfAbsentWithDouble(t, zsel("precise:"), 8.0); }, "precise 8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the entries of earlier rows would remain and the one-element comparison
        // below would fail.
        target->calls.clear();
        c.call(target);
        EXPECT_EQ(target->calls, QStringList{c.expected});
    }
}

TEST_F(ZMainThreadJobCenterTest, IfAbsentFromAJobThreadSkipsACallThatStillWaits)
{
    // Six posts leave four jobs. The second "x" and the second 7 are dropped because an equal call
    // still waits, while the plain form queues "y" both times.
    onJobThread([&] {
        performSelectorInMainThreadIfAbsent(target, zsel("one:"), QStringLiteral("x"));
        performSelectorInMainThreadIfAbsent(target, zsel("one:"), QStringLiteral("x"));
        performSelectorInMainThreadIfAbsentWithInteger(target, zsel("number:"), 7);
        performSelectorInMainThreadIfAbsentWithInteger(target, zsel("number:"), 7);
        performSelectorInMainThread(target, zsel("one:"), QStringLiteral("y"));
        performSelectorInMainThread(target, zsel("one:"), QStringLiteral("y"));
    });
    EXPECT_TRUE(target->calls.isEmpty()) << "nothing runs before the main loop does";
    ASSERT_TRUE(zWaitUntil([&] { return target->calls.size() == 4; }));
    // The wait above ends as soon as there are four entries. Spinning on gives a wrongly queued
    // fifth call the chance to appear.
    zSpinFor(20);
    EXPECT_EQ(target->calls, (QStringList{"one x", "number 7", "one y", "one y"}));

    // The same call as the first one is accepted now, since only a call that still waits counts as
    // present, not one that has already run.
    onJobThread([&] { performSelectorInMainThreadIfAbsent(target, zsel("one:"), QStringLiteral("x")); });
    ASSERT_TRUE(zWaitUntil([&] { return target->calls.size() == 5; })) << "the first has run already";
}

TEST_F(ZMainThreadJobCenterTest, JobPostedDuringANestedLoopRunsAfterTheJobInTheSameRun)
{
    // Runs inside the "nested" job, so the job posted here arrives while that job is still on the
    // stack and an inner event loop is turning.
    target->nestedBody = [&] {
        std::atomic<bool> posted{false};
        std::thread poster([&] {
            performSelectorInMainThread(target, zsel("one:"), QStringLiteral("later"));
            posted = true;
        });
        QEventLoop loop;
        QTimer timer;
        int ticksAfterPost = 0;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            // Ticks count only once the post is done, because && stops at a false posted. The
            // sixth such tick quits, which gives the inner loop about 12 ms in which it could
            // wrongly run the new job.
            if (posted && ++ticksAfterPost > 5)
                loop.quit();
        });
        timer.start(2);
        loop.exec();
        // Needed before the lambda returns: the thread refers to its locals, and destroying a
        // std::thread that was not joined ends the process.
        poster.join();
        // Runs after everything the main loop has queued so far.
        QTimer::singleShot(0, [this] { target->calls << QStringLiteral("next pass"); });
    };
    // Posted from a job thread so that "nested" runs from the queue as a job. Called here directly
    // it would run at once, outside the queue.
    onJobThread([&] { performSelectorInMainThread(target, zsel("nested")); });
    ASSERT_TRUE(zWaitUntil([&] { return target->calls.size() == 4; }));
    // "one later" after "nested end" shows that the inner loop did not run it, and its place
    // before "next pass" shows that the outer run picked it up without waiting for another turn of
    // the loop.
    EXPECT_EQ(target->calls, (QStringList{"nested start", "nested end", "one later", "next pass"}));
}

TEST_F(ZMainThreadJobCenterTest, FailingJobIsLoggedAndTheNextOneStillRuns)
{
    // Set up before anything is posted, so the line logged by the failing job is captured.
    ZLogCapture log;
    onJobThread([&] {
        performSelectorInMainThread(target, zsel("fail"));
        performSelectorInMainThread(target, zsel("none"));
    });
    // The failing job records nothing and was posted first, so a single entry means that "none"
    // ran after the failure.
    ASSERT_TRUE(zWaitUntil([&] { return target->calls.size() == 1; }));
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(log.contains(zFormat("Exception raised during executing job (target: %@, selector: fail).  "
                                     "Ignored.  Exception: boom",
                                     target)));
}

TEST_F(ZMainThreadJobCenterTest, CheckedFormsRefuseNullAndMissingSelectors)
{
    QString offMainReason;
    // The exception reaches this catch on the posting thread, so the selector is checked when the
    // call is made and not when the job would run. The text is carried out in a string and
    // compared after the join.
    onJobThread([&] {
        try {
            performSelectorInMainThreadWithInteger(target, ZSelector(), 1);
        } catch (const ZException &e) {
            offMainReason = e.name() + QLatin1Char(' ') + e.reason();
        }
    });
    EXPECT_EQ(offMainReason, QStringLiteral("NSInvalidArgumentException Null selector passed to - [ZMtTarget "
                                            "_performSelectorInMainThread:withInteger:allowDuplication:]."));
    try {
        // A selector that is not null but has no method on the target gives "Invalid selector"
        // instead of "Null selector".
        performSelectorInMainThreadWithBool(target, zsel("missing:"), true);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("Invalid selector passed to - [ZMtTarget "
                                             "_performSelectorInMainThread:withBool:allowDuplication:]."));
    }
    performSelectorInMainThread(nullptr, zsel("none")); // nil receiver: nothing
    // The receiver is looked at before the selector: with no receiver, even a null selector raises
    // nothing.
    performSelectorInMainThreadWithBool(nullptr, ZSelector(), true);
}

TEST_F(ZMainThreadJobCenterTest, NotificationQueueOperationsHopToTheMainThread)
{
    std::atomic<int> posted{0};
    std::atomic<bool> offMain{false};
    // Only the address matters: it identifies the observer when it is added and when it is
    // removed.
    int key = 0;
    const QString name = QStringLiteral("ZMtQueued");
    ZNotificationCenter::defaultCenter().addObserver(&key, name, nullptr, [&](const ZNotification &) {
        // Keeps the flag set once one notification has arrived off the main thread, whatever later
        // ones do.
        offMain = offMain || !zIsMainThread();
        ++posted;
    });
    // One of three queued notifications survives. The two with the target as sender merge into
    // one, and the idle one without a sender is taken out by the dequeue, which matches on the
    // sender and so leaves the target's notification alone.
    onJobThread([&] {
        enqueueNotificationInMainThread(ZNotification(name, target), ZPostingStyle::ASAP);
        enqueueNotificationInMainThread(ZNotification(name, target), ZPostingStyle::ASAP); // coalesced
        enqueueNotificationInMainThread(ZNotification(name, nullptr), ZPostingStyle::WhenIdle,
                                        ZNotificationNoCoalescing);
        dequeueNotificationsInMainThreadMatching(ZNotification(name, nullptr), ZNotificationCoalescingOnSender);
    });
    ASSERT_TRUE(zWaitUntil([&] { return posted == 1; }));
    QEventLoop loop; // let the loop wait once, so an idle notification would go out
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(offMain);
    // The handler refers to locals of this case, so it must be gone before they are.
    ZNotificationCenter::defaultCenter().removeObserver(&key);
}

namespace {
// Run in a fresh process, where nothing has prepared the main-thread center.
[[noreturn]] void useBeforePreparation()
{
    QString first;
    QString second;
    // Both calls are made off the main thread and each has its own try block, so the second is
    // still made after the first has raised. The strings are read only after the join.
    std::thread t([&] {
        try {
            ZJobCenter::mainThreadCenter();
        } catch (const ZException &e) {
            first = e.name() + QLatin1Char(' ') + e.reason();
        }
        try {
            ZMainThreadJobCenter::prepareForMainThreadCenter();
        } catch (const ZException &e) {
            second = e.reason();
        }
    });
    t.join();
    const bool ok = first == QStringLiteral("NSInternalInconsistencyException You must invoke + "
                                            "[ZJobCenter prepareForMainThread] first.") &&
                    second == QStringLiteral("+[ZJobCenter prepareForMainThreadCenter] called in a "
                                             "different thread from the main thread");
    // Prints both texts so that a mismatch can be read in the output of the child process.
    std::fprintf(stderr, "%s|%s\n", qPrintable(first), qPrintable(second));
    // Ends the process at once, without running static destructors or exit handlers. The exit code
    // carries the verdict to the parent.
    std::_Exit(ok ? 0 : 1);
}
} // namespace

TEST(ZMainThreadJobCenterDeathTest, UseBeforePreparationRaises)
{
    // The "threadsafe" style starts the program anew for the child. A plain fork would inherit a
    // center that earlier cases had already created, and the first call would not raise.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(useBeforePreparation(), ::testing::ExitedWithCode(0), "");
}

TEST(ZMainThreadJobCenterDeathTest, RunningMainThreadJobsOffTheMainThreadIsCaught)
{
#ifdef NDEBUG
    GTEST_SKIP() << "main-thread checks are made in debug builds";
#endif
    // Main-thread jobs touch what only the main thread may touch: a run
    // started on another thread must stop the program at once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The center is created on the main thread first, so the child dies from the thread check in
    // handlePortMessage() and not from an exception about missing preparation.
    EXPECT_DEATH(
        {
            ZJobCenter::mainThreadCenter();
            std::thread([] { ZJobCenter::mainThreadCenter()->handlePortMessage(); }).join();
        },
        "ZMainThreadJobCenter::handlePortMessage called off the main thread");
}
