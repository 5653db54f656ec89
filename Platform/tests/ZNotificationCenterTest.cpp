/*
 * Drives private ZNotificationCenter objects to check who is told of a posted notification, on
 * which thread and until when. Observers register in two ways: as an object with a selector, or as
 * an owner address with a lambda. The later tests turn to lifetime: removal while another thread
 * keeps posting, and an observer destroyed while still registered.
 */
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// Records the deliveries that arrive through a selector. The count is atomic because a test reads
// it while another thread posts; the name and thread id are plain, so the posting thread must be
// joined before they are read.
class ZNcObserver : public ZObject {
    Z_OBJECT(ZNcObserver)
public:
    std::atomic<int> count{0};
    QString lastName;
    std::thread::id thread;
    void observe(const ZNotification &n)
    {
        lastName = n.name();
        thread = std::this_thread::get_id();
        ++count;
    }
};
} // namespace

// Ties the selector text to the member function, which is what makes zsel("observe:") usable in
// the registrations below.
Z_DEFINE_CLASS(ZNcObserver, ZObject, 0)
{
    cls.addMethod("observe:", &ZNcObserver::observe);
}

TEST(ZNotificationCenter, DeliversSynchronouslyOnThePostingThread)
{
    ZNotificationCenter center;
    auto observer = std::make_shared<ZNcObserver>();
    center.addObserver(observer, zsel("observe:"), QStringLiteral("A"), nullptr);
    std::thread poster([&] { center.postNotificationName(QStringLiteral("A"), nullptr); });
    // Taken before the join, since a joined std::thread no longer has its id.
    const std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(observer->count, 1);
    EXPECT_EQ(observer->thread, posterId);
    center.postNotificationName(QStringLiteral("A"), nullptr);
    EXPECT_EQ(observer->count, 2); // delivered before post returned
}

TEST(ZNotificationCenter, FiltersByNameAndObject)
{
    ZNotificationCenter center;
    auto sender1 = std::make_shared<ZObject>();
    auto sender2 = std::make_shared<ZObject>();
    int anyName = 0, nameOnly = 0, objectOnly = 0, both = 0;
    // Only its address is used, as the key under which the four registrations can be removed.
    int owner = 0;
    // An empty name or a null sender leaves that part of the filter open.
    center.addObserver(&owner, QString(), nullptr, [&](const ZNotification &) { ++anyName; });
    center.addObserver(&owner, QStringLiteral("N"), nullptr, [&](const ZNotification &) { ++nameOnly; });
    center.addObserver(&owner, QString(), sender1.get(), [&](const ZNotification &) { ++objectOnly; });
    center.addObserver(&owner, QStringLiteral("N"), sender1.get(), [&](const ZNotification &) { ++both; });
    center.postNotificationName(QStringLiteral("N"), sender1);
    center.postNotificationName(QStringLiteral("N"), sender2);
    center.postNotificationName(QStringLiteral("M"), sender1);
    EXPECT_EQ(anyName, 3);
    EXPECT_EQ(nameOnly, 2);
    EXPECT_EQ(objectOnly, 2);
    EXPECT_EQ(both, 1);
    // The null sender covers any sender, so both registrations for N go. The two made without a
    // name stay and count the next post.
    center.removeObserver(&owner, QStringLiteral("N"), nullptr);
    center.postNotificationName(QStringLiteral("N"), sender1);
    EXPECT_EQ(anyName, 4);
    EXPECT_EQ(nameOnly, 2);
    EXPECT_EQ(objectOnly, 3);
    EXPECT_EQ(both, 1);
}

TEST(ZNotificationCenter, StopsAfterRemovalWhileAnotherThreadPosts)
{
    ZNotificationCenter center;
    auto observer = std::make_shared<ZNcObserver>();
    center.addObserver(observer, zsel("observe:"), QStringLiteral("tick"), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> posts{0};
    std::thread poster([&] {
        while (!stop) {
            center.postNotificationName(QStringLiteral("tick"), nullptr);
            ++posts;
        }
    });
    // Waits until deliveries are flowing, so that the removal really falls among running posts.
    while (observer->count < 100)
        std::this_thread::yield();
    center.removeObserver(observer.get());
    const int atRemoval = observer->count;
    const int postsAtRemoval = posts;
    // A thousand further posts give a registration that was wrongly kept ample chance to show up
    // in the count.
    while (posts < postsAtRemoval + 1000)
        std::this_thread::yield();
    stop = true;
    poster.join();
    // At most the one delivery that had already begun when removal returned.
    EXPECT_LE(observer->count, atRemoval + 1);
}

TEST(ZNotificationCenter, DeadObserversAreDropped)
{
    ZNotificationCenter center;
    auto observer = std::make_shared<ZNcObserver>();
    center.addObserver(observer, zsel("observe:"), QString(), nullptr);
    // Gives up the test's only reference without calling removeObserver first.
    observer.reset();
    center.postNotificationName(QStringLiteral("x"), nullptr); // must not touch the freed object
    SUCCEED();
}
