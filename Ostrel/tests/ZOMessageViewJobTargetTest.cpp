// The placeholder job a message view keeps posted while remote content loads:
// one at a time, ended by the view's stop or by the user's cancel, and a
// refused post leaves the target ready for the next try.
#include "Ostrel/viewer/view/ZOMessageViewJobTarget.h"
#include "Platform/core/ZNotificationCenter.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"

#include <gtest/gtest.h>

namespace {

// Runs a real target against the default job center through a poster that records each title and
// job and can refuse the post. The poster lambda captures the fixture and writes its fields, so
// TearDown has to clear it before the fixture dies. Both tests post, wait on the event loop for
// the center to catch up, then end the job from the view's side or the user's side.
class ZOMessageViewJobTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZOMessageViewJobTarget::setPoster([this](const std::shared_ptr<ZJob> &job, const QString &title) {
            titles.append(title);
            posted = job;
            // The && short-circuits: with accepts false the job never reaches the center, though
            // its title and the job itself were already recorded above.
            return accepts && ZJobCenter::defaultCenter()->postJob(job);
        });
    }
    void TearDown() override { ZOMessageViewJobTarget::setPoster(nullptr); }

    bool jobGone() const
    {
        const auto center = ZJobCenter::defaultCenter();
        return !center->hasRunningJobsMatchingTarget(target, ZSelector(), nullptr) &&
               !center->hasWaitingJobsMatchingTarget(target, ZSelector(), nullptr);
    }

    std::shared_ptr<ZOMessageViewJobTarget> target = std::make_shared<ZOMessageViewJobTarget>();
    QStringList titles;
    std::shared_ptr<ZJob> posted;
    bool accepts = true;
};

TEST_F(ZOMessageViewJobTargetTest, OneJobAtATimeUntilTheViewStopsIt)
{
    accepts = false;
    EXPECT_FALSE(target->createJobIfNeededWithTitle("Loading HTML..."));
    EXPECT_FALSE(target->hasJob()) << "a refused post leaves the target idle";

    accepts = true;
    EXPECT_TRUE(target->createJobIfNeededWithTitle("Loading HTML..."));
    EXPECT_FALSE(target->createJobIfNeededWithTitle("Loading HTML...")) << "no second job while one is posted";
    // Two titles for three calls: the refused post did reach the poster, while the call made with
    // a job already posted was turned away before it.
    EXPECT_EQ(titles, QStringList({"Loading HTML...", "Loading HTML..."}));
    EXPECT_TRUE(target->hasJob());
    // Waiting until the job has executed makes the stop below act on a started job; the second
    // round stops one without that wait.
    ASSERT_TRUE(zServeUntil([&] { return posted->hasExecuted(); }));

    target->stopJob();
    EXPECT_FALSE(target->hasJob());
    EXPECT_TRUE(zServeUntil([&] { return jobGone(); }));

    // Stopped before the center could start it: taken back, never run.
    EXPECT_TRUE(target->createJobIfNeededWithTitle("Loading HTML..."));
    target->stopJob();
    EXPECT_FALSE(target->hasJob());
    EXPECT_TRUE(zServeUntil([&] { return jobGone(); }));
    // A stop with no job posted has to do no harm.
    target->stopJob();
}

TEST_F(ZOMessageViewJobTargetTest, CancellingTheRowTellsTheViewAndEndsTheJob)
{
    int told = 0;
    // The address of told is the observer's identity; the same address removes it at the end,
    // before the local that the lambda counts in goes out of scope.
    ZNotificationCenter::defaultCenter().addObserver(&told, ZOMessageViewJobTargetAbortNotification, target.get(),
                                                     [&](const ZNotification &) { ++told; });
    ASSERT_TRUE(target->createJobIfNeededWithTitle("Loading HTML..."));
    ASSERT_TRUE(zServeUntil([&] { return posted->hasExecuted(); }));
    posted->abort();
    // Checked with no wait in between, so the notification has to be delivered within abort()
    // itself.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(zServeUntil([&] { return jobGone(); }));
    EXPECT_FALSE(target->hasJob());
    EXPECT_TRUE(target->createJobIfNeededWithTitle("Loading HTML...")) << "a later request posts a new job";
    target->stopJob();
    ZNotificationCenter::defaultCenter().removeObserver(&told);
}

} // namespace
