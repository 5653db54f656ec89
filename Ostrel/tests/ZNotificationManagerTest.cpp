// New-mail notices: requests of a job thread held until it ends and then
// carried out once each, the unread badge, desktop notices on a private bus
// (the notification service played by the test, a click that ends the
// attention request, a slow service the main thread never waits for), and
// the signal sent when no service is there.
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZNoticeOutputs.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZNotificationService.h"
#include "TestSupport/ZPrivateBus.h"
#include "TestSupport/ZTestWait.h"
#include "TestSupport/ZTimerLateness.h"
#include "ZAccountsTestSupport.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/dock/ZDockStatusManager.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QDBusMessage>
#include <QLocale>
#include <gtest/gtest.h>

#include <thread>

namespace {

class ZRecordingSoundPlayer : public ZSoundPlayer {
public:
    QStringList played;
    void playSoundNamed(const QString &name) override { played << name; }
};

class ZRecordingAttention : public ZAttentionRequester {
public:
    QList<bool> requests; // critical or not
    QList<qint64> cancelled;
    qint64 requestUserAttention(bool critical) override
    {
        requests << critical;
        // The request's number is its index in the list, so the first request is 0; that is the
        // number the click tests expect to find in cancelled.
        return requests.size() - 1;
    }
    void cancelUserAttentionRequest(qint64 request) override { cancelled << request; }
};

} // namespace

// QDBusConnection::connect delivers to a slot of a QObject that is named by a string, so this
// recorder needs Q_OBJECT and the moc file included at the end of the file.
class ZGrowlSignalRecorder : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> received;
public Q_SLOTS:
    void record(const QVariantMap &info) { received << info; }
};

namespace {

// The notification service's signal that the user clicked the notice's
// default action.
void click(const QDBusConnection &peer, uint id)
{
    QDBusMessage signal = QDBusMessage::createSignal(ZNotificationService::path(), ZNotificationService::name(),
                                                     QStringLiteral("ActionInvoked"));
    // The signal carries the notice's id as an unsigned number and then the key of the action, in
    // that order.
    signal << id << QStringLiteral("default");
    peer.send(signal);
}

class ZNotificationManagerTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        ZSoundPlayer::setSharedPlayer(sounds);
        ZAttentionRequester::setSharedRequester(attention);
    }
    void TearDown() override
    {
        ZSoundPlayer::setSharedPlayer(nullptr);
        ZAttentionRequester::setSharedRequester(nullptr);
        ZDockStatusManager *dock = ZDockStatusManager::sharedDockStatusManager();
        // A badge left in the shared dock manager would let the next test's wait for a badge
        // succeed before its own manager had set one.
        dock->setTopLeftItem(nullptr);
        dock->setBottomRightItem(nullptr);
        if (ZApplication *application = ZApplication::sharedApplication())
            application->registerNoticeEventMatchingMask(0);
        // Done before the base class tears down, so that notifications queued by this test are not
        // left for the next one.
        ZNotificationQueue::defaultQueue().flush();
        ZAccountsTest::TearDown();
    }

    std::shared_ptr<ZRecordingSoundPlayer> sounds = std::make_shared<ZRecordingSoundPlayer>();
    std::shared_ptr<ZRecordingAttention> attention = std::make_shared<ZRecordingAttention>();
};

TEST_F(ZNotificationManagerTest, AJobThreadsRequestsRunOnceWhenTheThreadEnds)
{
    // A connection with an empty name is not connected to any bus; this test needs none because it
    // posts no notices.
    auto manager = std::make_shared<ZNotificationManager>(QDBusConnection(QString()));
    std::thread job([&] {
        manager->playSoundNamed(QStringLiteral("Glass"));
        manager->playSoundNamed(QStringLiteral("Glass"));
        manager->showNewBadge();
        manager->bounceDockIcon(true, QStringLiteral("X"));
    });
    // After the join the thread has ended, but the main thread has served no events yet. Empty
    // recorders at this point show that nothing was carried out on the job thread itself.
    job.join();
    // Nothing yet: the thread's list went to the main thread's queue.
    EXPECT_TRUE(sounds->played.isEmpty());
    EXPECT_TRUE(attention->requests.isEmpty());

    ASSERT_TRUE(zServeUntil([&] { return !attention->requests.isEmpty(); }));
    // The extra time lets a wrongly repeated sound or bounce arrive; without it the checks for
    // exactly one could pass too early.
    zServeFor(50);
    EXPECT_EQ(sounds->played, QStringList{QStringLiteral("Glass")});
    EXPECT_EQ(attention->requests, QList<bool>{true});
    const auto badge = ZDockStatusManager::sharedDockStatusManager()->topLeftItem();
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->isHidden());
    // The nonzero event mask goes with the visible badge: it is back to 0 once hideNewBadge() has
    // taken effect below.
    EXPECT_NE(ZApplication::sharedApplication()->noticeEventMask(), 0u);

    // "X" still bounces: no second request; after activation one may start.
    manager->bounceDockIcon(true, QStringLiteral("X"));
    // A request that must not come can only be shown by waiting a while and counting again.
    zServeFor(50);
    EXPECT_EQ(attention->requests.size(), 1);
    // Activation ends the bounce as far as the manager is concerned, so the same context "X" may
    // ask again and the count goes from 1 to 2.
    manager->applicationDidBecomeActive();
    manager->bounceDockIcon(true, QStringLiteral("X"));
    ASSERT_TRUE(zServeUntil([&] { return attention->requests.size() == 2; }));

    manager->hideNewBadge();
    // The badge is hidden and not thrown away, so the item fetched earlier can still be asked.
    ASSERT_TRUE(zServeUntil([&] { return badge->isHidden(); }));
    EXPECT_EQ(ZApplication::sharedApplication()->noticeEventMask(), 0u);
}

TEST_F(ZNotificationManagerTest, TheUnreadBadgeShowsTheTotalAndHidesAtZero)
{
    auto account = ZAccount::accountWithProperties<ZPOP3Account>(
        {{QStringLiteral("Name"), QStringLiteral("A")}, {QStringLiteral("Receiving"), QVariantMap()}});
    ZAccountManager::sharedAccountManager()->addAccount(account);
    const std::shared_ptr<ZFolder> inbox = account->localInboxFolder();
    ASSERT_TRUE(inbox && inbox->exists());
    ZMessageList messages;
    // Three plain messages that nothing has marked as read, which gives the "3" on the badge.
    for (int i = 0; i < 3; ++i)
        messages << std::make_shared<ZMessage>(nullptr, QByteArray("Subject: n\r\n\r\nbody\r\n"));
    inbox->appendMessages(messages);
    inbox->openWithMode(ZFolder::ReadWrite);

    auto manager = std::make_shared<ZNotificationManager>(QDBusConnection(QString()));
    manager->registerFolders();
    // The counted folders are kept by account identifier, and registering must have found at least
    // one for this account.
    ASSERT_EQ(manager->countedFolders().value(account->identifier()).size() > 0, true);
    ZDockStatusManager *dock = ZDockStatusManager::sharedDockStatusManager();
    ASSERT_TRUE(zServeUntil([&] { return dock->bottomRightItem() != nullptr; }));
    EXPECT_EQ(dock->bottomRightItem()->text(), QStringLiteral("3"));
    EXPECT_FALSE(dock->bottomRightItem()->isHidden());

    // The account stops counting: the badge goes.
    account->setShowsNumberOfUnreadsInDock(false);
    // Changing the account's setting is enough: registerFolders() is not called again, yet the
    // badge hides, its text is cleared and the account's list of counted folders becomes empty.
    ASSERT_TRUE(zServeUntil([&] { return dock->bottomRightItem()->isHidden(); }));
    EXPECT_TRUE(dock->bottomRightItem()->text().isEmpty());
    EXPECT_TRUE(manager->countedFolders().value(account->identifier()).isEmpty());
    inbox->close(false);

    const QLocale saved;
    // US English would write 1234 as "1,234" when grouping digits, so this locale shows that the
    // badge text has no separator. The default locale is put back afterwards because it applies to
    // the whole process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ZNotificationManager::unreadBadgeText(1234), QStringLiteral("1234"));
    EXPECT_EQ(ZNotificationManager::unreadBadgeText(0), QString());
    QLocale::setDefault(saved);
}

TEST_F(ZNotificationManagerTest, NoticesGoToTheNotificationServiceAndAClickEndsTheBounce)
{
    ZPrivateBus bus(QStringLiteral("notices"));
    ASSERT_TRUE(bus.isValid());
    QDBusConnection peer = bus.peer();
    // The service sits on the peer connection and the manager uses the listener one, so calls and
    // signals between them really travel over the private bus.
    ZNotificationService server(peer);
    ASSERT_TRUE(server.isRegistered());

    auto manager = std::make_shared<ZNotificationManager>(bus.listener());
    // This becomes request number 0. The notice posted below has the same context "X", which is
    // what links a click on it to this bounce.
    manager->bounceDockIcon(true, QStringLiteral("X"));
    ASSERT_TRUE(zServeUntil([&] { return attention->requests.size() == 1; }));

    std::thread job([&] {
        manager->postGrowlNotificationWithName(QStringLiteral("New Messages"), QStringLiteral("[Work] 2 new"),
                                               QStringLiteral("a <b> & c"), QImage(), 0, false,
                                               QStringLiteral("X"));
    });
    const bool arrived = zServeUntil([&] { return !server.notifies().isEmpty(); });
    // The result of the wait is asserted only after the join: leaving the test early with a thread
    // still joinable would end the whole program.
    job.join();
    ASSERT_TRUE(arrived);
    ASSERT_EQ(server.notifies().size(), 1);
    const QVariantList args = server.notifies().first();
    // In the arguments of the Notify call, counted from 0, 3 is the title, 4 the body, and 5 the
    // list of actions.
    EXPECT_EQ(args.value(3).toString(), QStringLiteral("[Work] 2 new"));
    // The body may contain markup, so the characters <, > and & must arrive escaped to be shown as
    // typed.
    EXPECT_EQ(args.value(4).toString(), QStringLiteral("a &lt;b&gt; &amp; c"));
    EXPECT_TRUE(args.value(5).toStringList().contains(QStringLiteral("default")));

    // A click on the notice (not on another) cancels the bounce "X".
    ASSERT_TRUE(zServeUntil([&] { return server.answered() == 2; }));
    // The two answers waited for are those to the capabilities query and to the notice. The
    // manager learns the notice's id only from the answer, so an earlier click could not be
    // matched. The service gave this notice 42; 99 belongs to no notice.
    click(peer, 99);
    zServeFor(100);
    EXPECT_TRUE(attention->cancelled.isEmpty());
    click(peer, 42);
    ASSERT_TRUE(zServeUntil([&] { return !attention->cancelled.isEmpty(); }));
    EXPECT_EQ(attention->cancelled, QList<qint64>{0});
}

TEST_F(ZNotificationManagerTest, TenNoticesWaitingOnASlowServiceKeepTheMainThreadServed)
{
    ZPrivateBus bus(QStringLiteral("slow"));
    ASSERT_TRUE(bus.isValid());
    QDBusConnection peer = bus.peer();
    constexpr int answerMs = 3000;
    // The service holds back its answers by this time, which makes a main thread that waits for
    // one easy to notice.
    ZNotificationService server(peer, answerMs);
    ASSERT_TRUE(server.isRegistered());
    auto manager = std::make_shared<ZNotificationManager>(bus.listener());
    // Only the last of the ten notices, titled "9", carries this context.
    manager->bounceDockIcon(true, QStringLiteral("9"));
    ASSERT_TRUE(zServeUntil([&] { return attention->requests.size() == 1; }));

    constexpr int notices = 10;
    for (int i = 0; i < notices; ++i)
        manager->postGrowlNotificationWithName(QStringLiteral("New Messages"), QString::number(i), QStringLiteral("d"),
                                               QImage(), 0, false, QString::number(i));
    // The capabilities and the ten notices answered, late.
    const ZTimerLatenessReport report =
        zServeWithTimerUntil([&] { return server.answered() == notices + 1; }, 60000);
    // Eleven answers are expected, one for the capabilities and ten for the notices. Even one
    // after another at 3 seconds each they take about 33 seconds, within the limit of 60.
    ASSERT_TRUE(report.conditionHeld);
    // Waiting for even a single answer on the main thread would make the timer late by about
    // answerMs.
    EXPECT_TRUE(zServedThroughout(report, answerMs));
    QStringList titles;
    for (const QVariantList &args : server.notifies())
        titles << args.value(3).toString();
    // The notices must also reach the service in the order they were posted.
    EXPECT_EQ(titles, (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));

    // The late answers were kept: a click on the last notice ends its bounce.
    click(peer, 41 + notices);
    // The ids count up from 42 for notice "0", so the last one clicked is 41 + 10 = 51, the notice
    // with context "9".
    ASSERT_TRUE(zServeUntil([&] { return !attention->cancelled.isEmpty(); }));
    EXPECT_EQ(attention->cancelled, QList<qint64>{0});
}

TEST_F(ZNotificationManagerTest, WithoutTheServiceTheNoticeIsASignalOfOurObject)
{
    ZPrivateBus bus(QStringLiteral("fallback"));
    ASSERT_TRUE(bus.isValid());
    QDBusConnection peer = bus.peer();
    ZGrowlSignalRecorder recorder;
    // The empty service name accepts the signal from any sender; path, interface and signal name
    // still have to match. No notification service is registered on this bus, so the manager has
    // to fall back to the signal.
    ASSERT_TRUE(peer.connect(QString(), QStringLiteral("/Notifications"),
                             QStringLiteral("com.pellwick.Ostrel.Notifications"), QStringLiteral("GrowlNotification"),
                             &recorder, SLOT(record(QVariantMap))));
    auto manager = std::make_shared<ZNotificationManager>(bus.listener());
    manager->postGrowlNotificationWithName(QStringLiteral("New Messages"), QStringLiteral("Title"), QString(),
                                           QImage(), 0, true, QStringLiteral("ctx"));
    manager->postGrowlNotificationWithName(QStringLiteral("IMAP Alert"), QString(), QStringLiteral("d"), QImage(), 2,
                                           false, QString());
    ASSERT_TRUE(zServeUntil([&] { return recorder.received.size() == 2; }));
    const QVariantMap first = recorder.received.first();
    // A QVariantMap keeps its keys sorted, so the list can be compared as it is. The empty
    // description, the null image and priority 0 of the first notice add no key, while its sticky
    // flag and context do.
    EXPECT_EQ(QStringList(first.keys()),
              (QStringList{"ApplicationName", "NotificationClickContext", "NotificationName", "NotificationSticky",
                           "NotificationTitle"}));
    EXPECT_EQ(first.value(QStringLiteral("NotificationName")).toString(), QStringLiteral("New Messages"));
    EXPECT_EQ(first.value(QStringLiteral("NotificationTitle")).toString(), QStringLiteral("Title"));
    EXPECT_EQ(first.value(QStringLiteral("NotificationSticky")).toBool(), true);
    EXPECT_EQ(first.value(QStringLiteral("NotificationClickContext")).toString(), QStringLiteral("ctx"));
    const QVariantMap second = recorder.received.last();
    // The second notice shows the opposite case: priority 2 and a description are sent.
    EXPECT_EQ(second.value(QStringLiteral("NotificationPriority")).toInt(), 2);
    EXPECT_EQ(second.value(QStringLiteral("NotificationDescription")).toString(), QStringLiteral("d"));
    // Reading a key that is not in the map also gives an empty string, so this holds whether the
    // empty title is left out or sent empty.
    EXPECT_EQ(second.value(QStringLiteral("NotificationTitle")).toString(), QString());
}

TEST_F(ZNotificationManagerTest, AJobThatRaisesIsLoggedAndTheNextStillRuns)
{
    class ZRaisingPlayer : public ZSoundPlayer {
    public:
        QStringList played;
        void playSoundNamed(const QString &name) override
        {
            // The throw comes before the name is recorded, so played lists only sounds that went
            // through.
            if (name == QLatin1String("Bad"))
                throw ZException(NSGenericException, QStringLiteral("no such sound"));
            played << name;
        }
    };
    auto player = std::make_shared<ZRaisingPlayer>();
    // Takes the place of the recorder installed by SetUp; TearDown clears the shared player again.
    ZSoundPlayer::setSharedPlayer(player);
    auto manager = std::make_shared<ZNotificationManager>(QDBusConnection(QString()));
    // The capture has to exist before the event loop is served, since that is when the jobs run
    // and the exception is logged.
    ZLogCapture log;
    manager->playSoundNamed(QStringLiteral("Bad"));
    manager->playSoundNamed(QStringLiteral("Good"));
    // "Bad" was requested first, so "Good" being played shows that the exception did not stop the
    // jobs behind it.
    ASSERT_TRUE(zServeUntil([&] { return !player->played.isEmpty(); }));
    // The log entry must name the method that was being carried out and the exception's reason.
    EXPECT_TRUE(log.contains(QStringLiteral("Exception raised during sending -[ZNotificationManager "
                                            "_playSoundNamedInMainThread:].  Ignored.  Exception: no such sound")));
}

} // namespace

#include "ZNotificationManagerTest.moc"
