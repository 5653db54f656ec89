// The junk manager: choosing the engine by name and what is written to the
// defaults, what the message operations do without a usable engine, which
// thread an engine runs on, exceptions across the hop, the receive paths'
// fail-open check (one message or many); and the junk settings' obsolete key.
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZSettingsTestSupport.h"

#include <atomic>
#include <thread>

namespace {

// The tests look at this key directly, to tell a choice that was written from a default that was
// merely used.
const QString junkNameKey = QStringLiteral("JunkSortName");

// Records the threads its message operations ran on; answers as set.
class ZRecordingJunkEngine : public JunkEngine {
public:
    // threadSafe decides where the manager may call the engine: on the calling thread if true, on
    // the main thread if false.
    ZRecordingJunkEngine(QString name, bool threadSafe) : m_name(std::move(name)), m_threadSafe(threadSafe) {}
    QString name() const override { return m_name; }
    bool isAvailable() override { return available; }
    bool isConfigurable() const override { return true; }
    void runConfigurationPalette(QWidget *) override { ++palettes; }
    void quit() override { ++quits; }
    bool isThreadSafe() const override { return m_threadSafe; }
    void markMessageAsJunk(const std::shared_ptr<ZMessage> &) override { note(); }
    void markMessageAsNotJunk(const std::shared_ptr<ZMessage> &) override { note(); }
    bool isJunkMessage(const std::shared_ptr<ZMessage> &, ZJunkRecheck recheck) override
    {
        // Noted before the throw, so that a failing call still leaves its count, its thread and
        // its recheck value behind.
        note();
        lastRecheck = recheck;
        if (fails) throw ZException(NSInternalInconsistencyException, QStringLiteral("Failed in communication with Fake."));
        return answer;
    }

    // Atomic because a job thread and the main thread both touch these members while a test runs.
    std::atomic<bool> available = true;
    std::atomic<bool> answer = true;
    std::atomic<bool> fails = false;
    std::atomic<int> calls = 0;
    std::atomic<int> palettes = 0;
    std::atomic<int> quits = 0;
    std::atomic<std::thread::id> lastThread{};
    std::atomic<ZJunkRecheck> lastRecheck = ZJunkRecheck::No;

private:
    // Called from the three message operations and not from isAvailable(), so calls stays 0 when
    // the manager merely asks whether the engine can be used.
    void note()
    {
        ++calls;
        lastThread = std::this_thread::get_id();
    }
    QString m_name;
    bool m_threadSafe;
};

class ZJunkSortManagerTest : public ZSettingsTest {
protected:
    // Alpha comes first in makeManager() and is the expected default. The two differ in thread
    // safety, so that both ways of calling an engine are covered.
    std::shared_ptr<ZRecordingJunkEngine> alpha = std::make_shared<ZRecordingJunkEngine>(QStringLiteral("Alpha"), true);
    std::shared_ptr<ZRecordingJunkEngine> beta = std::make_shared<ZRecordingJunkEngine>(QStringLiteral("Beta"), false);
    std::shared_ptr<ZMessage> message = std::make_shared<ZMessage>(nullptr, QByteArray("Subject: hi\r\n\r\nbody\r\n"));

    // A further manager over the same engines and defaults reads the stored name afresh, much as
    // the next start of the program would.
    std::shared_ptr<ZJunkSortManager> makeManager() const
    {
        return std::make_shared<ZJunkSortManager>(QList<std::shared_ptr<JunkEngine>>{alpha, beta});
    }
};

TEST_F(ZJunkSortManagerTest, ChoosesTheBuiltInEngineByDefaultAndRecordsOnlyChoices)
{
    ZLogCapture log;
    const auto manager = makeManager();
    EXPECT_EQ(manager->name(), QStringLiteral("Alpha"));
    // Falling back to the default engine must leave the key unset; otherwise a default would look
    // like a choice of the user.
    EXPECT_FALSE(defaults().objectForKey(junkNameKey).isValid());

    manager->setName(QStringLiteral("Beta"));
    EXPECT_EQ(manager->callbacks(), beta);
    EXPECT_EQ(defaults().stringForKey(junkNameKey), QStringLiteral("Beta"));
    EXPECT_EQ(makeManager()->name(), QStringLiteral("Beta"));

    // Choosing the default engine by name is a choice too, and is written, unlike the fallback
    // above.
    manager->setName(QStringLiteral("Alpha"));
    EXPECT_EQ(defaults().stringForKey(junkNameKey), QStringLiteral("Alpha"));
    EXPECT_EQ(manager->allCallBacks().size(), 2);
    EXPECT_EQ(log.count(), 0);

    // The program's own engines: bogofilter is the built-in one.
    defaults().removeObjectForKey(junkNameKey);
    // The key had to be removed first: "Alpha" is stored by now, and neither of these engines has
    // that name, so the manager would start without one.
    ZJunkSortManager fresh;
    EXPECT_EQ(fresh.name(), QStringLiteral("bogofilter"));
    ASSERT_EQ(fresh.allCallBacks().size(), 2);
    EXPECT_EQ(fresh.allCallBacks().at(1)->name(), QStringLiteral("SpamAssassin"));
    EXPECT_TRUE(fresh.isConfigurable());
    EXPECT_FALSE(defaults().objectForKey(junkNameKey).isValid());
}

TEST_F(ZJunkSortManagerTest, UnknownNameLeavesNoEngineAndOperationsDoNothing)
{
    const auto manager = makeManager();
    // A valid choice first, so that a name is stored which the failed choice below has to remove.
    manager->setName(QStringLiteral("Beta"));
    ZLogCapture log;
    manager->setName(QStringLiteral("Nope"));
    EXPECT_TRUE(log.contains(QStringLiteral("Nope cannot be used")));
    EXPECT_FALSE(defaults().objectForKey(junkNameKey).isValid());
    EXPECT_EQ(manager->callbacks(), nullptr);
    EXPECT_TRUE(manager->name().isNull());
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_FALSE(manager->isConfigurable());

    manager->markMessageAsJunk(message);
    manager->markMessageAsNotJunk(message);
    // Without an engine the answer is "not junk", so mail is kept and not sorted away.
    EXPECT_FALSE(manager->isJunkMessage(message));
    EXPECT_FALSE(manager->isJunkNewMessage(message));
    manager->runConfigurationPaletteForWindow(nullptr);
    manager->quit();
    // The counts cannot be negative, so a sum of 0 proves that neither engine was called in any
    // way.
    EXPECT_EQ(alpha->calls + beta->calls + alpha->palettes + beta->palettes + alpha->quits + beta->quits, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("No junk engine is chosen: isJunkMessage is not done")));

    // A stored name that no engine has is not removed at start: only a
    // choice writes.
    defaults().setObject(QStringLiteral("Gone"), junkNameKey);
    EXPECT_EQ(makeManager()->callbacks(), nullptr);
    EXPECT_EQ(defaults().stringForKey(junkNameKey), QStringLiteral("Gone"));
}

TEST_F(ZJunkSortManagerTest, UnavailableEngineIsNotCalled)
{
    const auto manager = makeManager();
    // Switched off after the manager was built: availability is asked at the time of the operation
    // and not remembered from the start.
    alpha->available = false;
    ZLogCapture log;
    EXPECT_FALSE(manager->isAvailable());
    manager->markMessageAsJunk(message);
    EXPECT_FALSE(manager->isJunkMessage(message));
    EXPECT_EQ(alpha->calls, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Alpha is not available: markMessageAsJunk is not done")));
}

TEST_F(ZJunkSortManagerTest, EnginesRunOnTheirThreadAndTheirFailuresReachTheCaller)
{
    const auto manager = makeManager();
    // The test body runs on the main thread, so this is the id expected of the engine that is not
    // thread-safe.
    const auto mainThread = std::this_thread::get_id();
    struct Case {
        const char *name;
        std::shared_ptr<ZRecordingJunkEngine> engine;
        bool onMainThread;
    } cases[] = {{"thread-safe", alpha, false}, {"not thread-safe", beta, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the engine as an object, without going through a name.
        manager->setCallBacks(c.engine);
        std::atomic<bool> done = false;
        std::atomic<bool> answer = false;
        QList<bool> batch;
        std::thread::id jobThread;
        QString failure;
        std::thread job([&] {
            jobThread = std::this_thread::get_id();
            answer = manager->isJunkMessage(message);
            batch = manager->areJunkNewMessages({message, message});
            // Set after the two successful calls, so one job shows both the plain answers and the
            // failure.
            c.engine->fails = true;
            try {
                // isJunkMessage lets the exception through. For beta it is thrown on the main
                // thread and has to arrive here, on the job's thread, with its reason intact.
                manager->isJunkMessage(message, ZJunkRecheck::Yes);
            } catch (const ZException &e) {
                failure = e.reason();
            }
            done = true;
        });
        // The main thread has to serve while the job runs, because beta's calls are carried out
        // there; joining at once would leave both waiting for each other. It is an EXPECT so that
        // join() is reached even on a timeout: destroying a joinable std::thread ends the program.
        EXPECT_TRUE(zServeUntil([&] { return done.load(); }, 10000));
        job.join();
        EXPECT_TRUE(answer);
        EXPECT_EQ(batch, (QList<bool>{true, true}));
        EXPECT_EQ(c.engine->lastRecheck.load(), ZJunkRecheck::Yes);
        EXPECT_EQ(c.engine->lastThread.load(), c.onMainThread ? mainThread : jobThread);
        EXPECT_EQ(failure, QStringLiteral("Failed in communication with Fake."));

        ZLogCapture log;
        // The check for new mail differs from isJunkMessage: it catches the failure, logs it and
        // answers false.
        EXPECT_FALSE(manager->isJunkNewMessage(message));
        EXPECT_TRUE(log.contains(QStringLiteral("Failed in communication with Fake.")));
        // Many at once: each fails open and is logged as alone.
        EXPECT_EQ(manager->areJunkNewMessages({message, message}), (QList<bool>{false, false}));
        // One entry from the single check and two from the list: 1 + 2 = 3.
        EXPECT_EQ(log.count(), 3);
        c.engine->fails = false;
    }
}

TEST_F(ZJunkSortManagerTest, ObsoleteTrainingKeyIsDroppedAndSavedOnce)
{
    const QString key = QStringLiteral("JunkSortingProperty");
    // One obsolete entry and one that is still in use, to show that the clean-up takes out the
    // first and keeps the second.
    defaults().setObject(QVariantMap{{QStringLiteral("TrainAutomatically"), true},
                                     {QStringLiteral("EnableJunkSorting"), false}},
                         key);
    // Constructing the property is enough to rewrite the stored dictionary; nothing else is called
    // before the defaults are read again.
    ZJunkSortProperty property;
    EXPECT_FALSE(property.isJunkSortingEnabled());
    // The clean-up must not count as a change by the user, or the settings would seem to have
    // something left to save.
    EXPECT_FALSE(property.isModified());
    const QVariantMap stored = defaults().dictionaryForKey(key);
    EXPECT_FALSE(stored.contains(QStringLiteral("TrainAutomatically")));
    EXPECT_EQ(stored.value(QStringLiteral("EnableJunkSorting")), QVariant(false));

    const QColor colour = property.foregroundColorForJunk();
    // The stored dictionary holds no colour, so this is the built-in one. QColor rounds its
    // components to integers, hence the tolerance.
    EXPECT_NEAR(colour.redF(), 0.722, 0.001);
    EXPECT_NEAR(colour.blueF(), 0.345, 0.001);
    EXPECT_TRUE(ZJunkSortProperty(QVariantMap{}).usesForegroundColorForJunk());
}

} // namespace
