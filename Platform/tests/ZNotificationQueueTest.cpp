/*
 * Checks when a ZNotificationQueue hands its entries to a center, and which of them it merges or
 * drops. The fixture's catch-all observer writes each post into a list as a name with a sender
 * mark, and the tests compare that list. They turn the Qt event loop themselves: a pass that does
 * not wait releases the ASAP entries, a loop that waits releases the idle ones too. The last test
 * uses the default queue and center on a thread without an event loop.
 */
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTestWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

namespace {
// Adds nothing to ZObject, as the senders only have to be told apart by address.
class ZNqSender : public ZObject {
    Z_OBJECT(ZNqSender)
};

// A private center and queue, recording what is posted (name and sender).
class ZNotificationQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        center.addObserver(this, QString(), nullptr, [this](const ZNotification &n) {
            std::lock_guard lock(mutex);
            // The sender a gives "x@a", another sender gives "x@b", and no sender gives the bare
            // name.
            posted << n.name() + (n.object() == a ? QStringLiteral("@a") : n.object() ? QStringLiteral("@b") : QString());
        });
    }
    // Returns a copy made under the lock, so the caller compares a list that no longer changes.
    QStringList seen()
    {
        std::lock_guard lock(mutex);
        return posted;
    }
    // Lets the loop wait for events once, which posts the idle notifications.
    static void idle()
    {
        QEventLoop loop;
        // Ends the loop after 20 ms. Until then it has time to run out of events and wait, which
        // is the state the idle entries need.
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }

    ZNotificationCenter center;
    // Must stay below center: members are built in this order and destroyed in reverse, so the
    // queue goes before the center it was built from.
    ZNotificationQueue queue{center};
    std::shared_ptr<ZObject> a = std::make_shared<ZNqSender>();
    std::shared_ptr<ZObject> b = std::make_shared<ZNqSender>();
    std::mutex mutex;
    QStringList posted;
};
} // namespace

Z_DEFINE_CLASS(ZNqSender, ZObject, 0) {}

TEST_F(ZNotificationQueueTest, StylesPostNowOnTheNextPassOrWhenIdle)
{
    // Queued in the reverse of the expected order, so the result shows the style deciding and not
    // the order of the calls.
    queue.enqueueNotificationName(QStringLiteral("idle"), a, ZPostingStyle::WhenIdle);
    queue.enqueueNotificationName(QStringLiteral("soon"), a, ZPostingStyle::ASAP);
    queue.enqueueNotificationName(QStringLiteral("now"), a, ZPostingStyle::Now);
    EXPECT_EQ(seen(), QStringList{"now@a"});
    QCoreApplication::processEvents(); // a pass that does not wait
    EXPECT_EQ(seen(), (QStringList{"now@a", "soon@a"}));
    idle();
    EXPECT_EQ(seen(), (QStringList{"now@a", "soon@a", "idle@a"}));
}

TEST_F(ZNotificationQueueTest, CoalescesByNameAndSenderAsTheMaskSays)
{
    struct Case {
        const char *name;
        int mask;
        QStringList expected;
    };
    // Four entries go in: x@a, x@a, x@b, y@a. Matching by name keeps the first x and the y;
    // matching by sender keeps the first entry of a and the first of b; with both bits only the
    // repeated x@a is dropped.
    const Case cases[] = {
        {"name and sender", ZNotificationCoalescingOnName | ZNotificationCoalescingOnSender,
         {"x@a", "x@b", "y@a"}},
        {"name only", ZNotificationCoalescingOnName, {"x@a", "y@a"}},
        {"sender only", ZNotificationCoalescingOnSender, {"x@a", "x@b"}},
        {"none", ZNotificationNoCoalescing, {"x@a", "x@a", "x@b", "y@a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        for (auto [n, s] : {std::pair{"x", a}, {"x", a}, {"x", b}, {"y", a}})
            queue.enqueueNotificationName(QString::fromLatin1(n), s, {}, ZPostingStyle::ASAP, c.mask);
        // One pass posts the ASAP entries, which also leaves the queue empty for the next case.
        QCoreApplication::processEvents();
        EXPECT_EQ(seen(), c.expected);
    }
}

TEST_F(ZNotificationQueueTest, DequeueAndPostingNowRemoveSimilarQueuedNotifications)
{
    queue.enqueueNotificationName(QStringLiteral("x"), a, ZPostingStyle::WhenIdle);
    queue.enqueueNotificationName(QStringLiteral("x"), b, ZPostingStyle::ASAP);
    queue.enqueueNotificationName(QStringLiteral("y"), b, ZPostingStyle::ASAP);
    queue.enqueueNotificationName(QStringLiteral("z"), a, ZPostingStyle::ASAP);
    // Compares names alone, so both x entries go although their senders and styles differ.
    queue.dequeueNotificationsMatchingName(QStringLiteral("x"), nullptr, ZNotificationCoalescingOnName);
    // Posting at once also removes the matching y still in the queue. It therefore appears a
    // single time, and before z, which waits for the loop.
    queue.enqueueNotification(ZNotification(QStringLiteral("y"), b), ZPostingStyle::Now);
    idle();
    EXPECT_EQ(seen(), (QStringList{"y@b", "z@a"}));

    posted.clear();
    queue.enqueueNotificationName(QStringLiteral("x"), a, ZPostingStyle::ASAP);
    queue.enqueueNotificationName(QStringLiteral("y"), b, ZPostingStyle::WhenIdle);
    // No bits leave nothing to compare, so here the mask matches everything, while in enqueuing
    // the same mask merges nothing.
    queue.dequeueNotificationsMatching(ZNotification(), ZNotificationNoCoalescing); // every one
    idle();
    EXPECT_TRUE(seen().isEmpty());
}

TEST_F(ZNotificationQueueTest, ThreadWithoutEventLoopPostsWhenItEnds)
{
    // A default id belongs to no running thread and so stands for "nothing posted yet".
    std::thread::id poster;
    QStringList seenInThread;
    int key = 0;
    const QString name = QStringLiteral("ZNqThreadEnd");
    ZNotificationCenter::defaultCenter().addObserver(&key, name, nullptr, [&](const ZNotification &) {
        poster = std::this_thread::get_id();
    });
    std::thread::id worker;
    std::thread t([&] {
        worker = std::this_thread::get_id();
        ZNotificationQueue::defaultQueue().enqueueNotificationName(name, nullptr, ZPostingStyle::ASAP);
        ZNotificationQueue::defaultQueue().enqueueNotificationName(name, nullptr, ZPostingStyle::WhenIdle);
        // Looked up on the worker after both entries were queued: with no event loop running,
        // neither style may have posted so far.
        seenInThread << (poster == std::thread::id() ? QStringLiteral("not yet") : QStringLiteral("early"));
    });
    t.join();
    // The default center lives on after this test, so the registration has to go before the locals
    // its lambda refers to do.
    ZNotificationCenter::defaultCenter().removeObserver(&key);
    EXPECT_EQ(seenInThread, QStringList{"not yet"});
    EXPECT_EQ(poster, worker) << "posted on the ending thread";
}
