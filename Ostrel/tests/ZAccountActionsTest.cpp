// The account actions and the automatic checks: timers shared per interval
// and following the settings, firings that post nothing (and keep the
// timer) when the network or the battery say so, removed accounts dropped,
// the offline-account question of send and receive, and the Trash and
// Remote-folder actions. Timers are fired by hand (a fake clock).
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZNetworkProbe.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZAppKit/workspace/ZWorkspace.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZRecordingCommandFactory.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class ZFakeCheckTimer : public ZCheckTimer, public std::enable_shared_from_this<ZFakeCheckTimer> {
public:
    ZFakeCheckTimer(double interval, Fire fire) : m_interval(interval), m_fire(std::move(fire)) {}
    double interval() const override { return m_interval; }
    void invalidate() override { m_valid = false; }
    bool isValid() const override { return m_valid; }
    // The timer holds a reference to itself during the call, so a callback that drops the last
    // other reference does not destroy m_fire while it runs. This needs a timer owned by a
    // shared_ptr. Once invalidated, firing does nothing.
    void fire()
    {
        const auto keep = shared_from_this();
        if (m_valid)
            m_fire(*this);
    }

private:
    double m_interval;
    Fire m_fire;
    bool m_valid = true;
};

// Reports no interface at all, which the actions take as having no network.
class ZNoNetworkProbe : public ZNetworkProbe {
public:
    QList<ZNetworkInterfaceState> interfaces() const override { return {}; }
};

// Launch pieces that build nothing, so a ZAppController can be created without documents, rules,
// notice folders or a window; the accounts come from the tests themselves.
class ZActionPieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

class ZAccountActionsTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        controller = ZAppController::create(std::make_shared<ZActionPieces>());
        factory = std::make_shared<ZRecordingCommandFactory>();
        ZAccountCommandFactory::setSharedFactory(factory);
        // Every timer the actions ask for is also kept in `made`. That lets a test fire it by
        // hand, and look at it after the actions have dropped it.
        actions = std::make_unique<ZAccountActions>([this](double interval, ZCheckTimer::Fire fire) {
            auto timer = std::make_shared<ZFakeCheckTimer>(interval, std::move(fire));
            made << timer;
            return timer;
        });
        ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(false);
    }
    void TearDown() override
    {
        // The actions go first, so no further check can be posted while the jobs are cleared.
        // Waiting jobs are then removed, which leaves just the running ones to wait for.
        actions.reset();
        ZJobCenter::defaultCenter()->removeAllWaitingJobs();
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        zRemoveProgressRows();
        ZNetworkProbe::setSharedProbe(nullptr);
        // The properties, the workspace, the probe and the command factory are shared by the whole
        // process, so what a test changed is put back here for the tests that follow.
        const auto misc = ZMiscProperty::sharedProperty();
        misc->setAutoChecksWhenNotConnected(true);
        misc->setAutoChecksWhenOnBatteries(true);
        misc->setDisplaysProgressAutomatically(true);
        ZWorkspace::sharedWorkspace()->setPowerSupplyRoot(QStringLiteral("/sys/class/power_supply"));
        ZAccountCommandFactory::setSharedFactory(nullptr);
        controller.reset();
        // Queued notices hold their accounts: delivered before the accounts go.
        ZNotificationQueue::defaultQueue().flush();
        ZAccountsTest::TearDown();
        // Nothing may keep an account (its settings would still follow the
        // keychain switch of later tests).
        EXPECT_TRUE(zServeUntil([this] {
            return std::all_of(m_accounts.cbegin(), m_accounts.cend(), [](const auto &w) { return w.expired(); });
        }, 2000));
    }

    std::shared_ptr<ZPOP3Account> addAccount(const QString &name, const QVariantMap &receiving,
                                             const QVariantMap &extra = {})
    {
        QVariantMap properties{{QStringLiteral("Name"), name}, {QStringLiteral("Receiving"), receiving}};
        // Keys in `extra` replace those already set, so a test may override the name or the
        // receiving settings as well as add to them.
        properties.insert(extra);
        auto account = ZAccount::accountWithProperties<ZPOP3Account>(properties);
        ZAccountManager::sharedAccountManager()->addAccount(account);
        m_accounts << account;
        return account;
    }
    // Weak on purpose: a strong reference here would keep the accounts alive and make the check in
    // TearDown fail.
    QList<std::weak_ptr<ZAccount>> m_accounts;
    static QVariantMap checksEvery(double seconds)
    {
        return {{QStringLiteral("CheckAutomatically"), true}, {QStringLiteral("CheckInterval"), seconds}};
    }
    // Gives null for an account without a timer. The cast holds because the maker passed to the
    // actions in SetUp builds nothing but ZFakeCheckTimer. The raw pointer stays usable after the
    // actions let the timer go, as `made` still owns it.
    ZFakeCheckTimer *timerOf(const std::shared_ptr<ZAccount> &account) const
    {
        return static_cast<ZFakeCheckTimer *>(actions->tickingTimers().value(account->identifier()).get());
    }
    // Goes through every timer ever made in the test and not just those in use, so one that was
    // replaced but not stopped is counted and gives itself away.
    int liveTimers() const
    {
        int count = 0;
        for (const auto &timer : made)
            count += timer->isValid() ? 1 : 0;
        return count;
    }

    std::shared_ptr<ZAppController> controller;
    std::shared_ptr<ZRecordingCommandFactory> factory;
    std::unique_ptr<ZAccountActions> actions;
    QList<std::shared_ptr<ZFakeCheckTimer>> made;
};

TEST_F(ZAccountActionsTest, AccountsWithEqualIntervalsShareOneTimerThatFollowsTheSettings)
{
    auto a = addAccount(QStringLiteral("A"), checksEvery(300));
    auto b = addAccount(QStringLiteral("B"), checksEvery(300));
    auto c = addAccount(QStringLiteral("C"), checksEvery(900));
    auto d = addAccount(QStringLiteral("D"), checksEvery(30));
    auto e = addAccount(QStringLiteral("E"), {});
    actions->sendAndReceiveOnStartUp();

    EXPECT_EQ(timerOf(a), timerOf(b));
    EXPECT_NE(timerOf(a), timerOf(c));
    EXPECT_EQ(timerOf(a)->interval(), 300);
    EXPECT_EQ(timerOf(c)->interval(), 900);
    EXPECT_EQ(timerOf(d)->interval(), 60) << "a stored 30 acts as 60";
    EXPECT_EQ(timerOf(e), nullptr);
    // Five accounts give three timers: one of 300 for A and B, one of 900 for C and one of 60 for
    // D. E does not check automatically and has none.
    EXPECT_EQ(liveTimers(), 3);
    ZFakeCheckTimer *old = timerOf(c);

    // The third joins the first timer; its own stops.
    c->receivingProperty()->setCheckInterval(300);
    // The changed setting reaches the actions through the event loop, so the test serves events
    // until C has moved. Then two timers are left, 300 and 60.
    ASSERT_TRUE(zServeUntil([&] { return timerOf(c) == timerOf(a); }));
    EXPECT_FALSE(old->isValid());
    EXPECT_EQ(liveTimers(), 2);

    // Automatic checks off: detached, the shared timer runs on for the others.
    a->receivingProperty()->setChecksAutomatically(false);
    ASSERT_TRUE(zServeUntil([&] { return timerOf(a) == nullptr; }));
    EXPECT_TRUE(timerOf(b)->isValid());

    // A new account joins; a removed one leaves at once.
    auto f = addAccount(QStringLiteral("F"), checksEvery(300));
    // No events are served here: adding or removing an account takes effect within the call,
    // unlike a changed setting.
    EXPECT_EQ(timerOf(f), timerOf(b));
    ZFakeCheckTimer *sixty = timerOf(d);
    ZAccountManager::sharedAccountManager()->removeAccount(d);
    EXPECT_EQ(timerOf(d), nullptr);
    // D was alone on the 60-second timer, so its removal must stop that timer and not merely
    // detach the account.
    EXPECT_FALSE(sixty->isValid());

    actions->invalidateAllTimers();
    EXPECT_EQ(liveTimers(), 0);
    EXPECT_TRUE(actions->tickingTimers().isEmpty());
}

TEST_F(ZAccountActionsTest, FiringsCheckOnlineAccountsAndSkipWhenTheNetworkOrBatterySaySo)
{
    auto a = addAccount(QStringLiteral("A"), checksEvery(300));
    auto b = addAccount(QStringLiteral("B"), checksEvery(300), {{QStringLiteral("Online"), false}});
    ASSERT_FALSE(b->isOnline());
    actions->sendAndReceiveOnStartUp();
    ZFakeCheckTimer *timer = timerOf(a);
    ASSERT_NE(timer, nullptr);
    ASSERT_EQ(timerOf(b), timer) << "an offline account keeps its timer";

    // An empty queue sends nothing; the offline account is not checked.
    timer->fire();
    // The factory records each command as its kind and the account's name. Both accounts share the
    // timer, but the single entry shows that A is checked, B is passed over, and no send is made.
    EXPECT_EQ(factory->made, QStringList{QStringLiteral("check:A")});

    // A made-up power supply tree laid out like the one Linux keeps under /sys/class/power_supply:
    // a directory for the battery with its type and status as text files.
    ZTempDir power;
    ASSERT_TRUE(QDir().mkpath(power.filePath(QStringLiteral("BAT0"))));
    // The file is closed, and so written out, when the lambda returns; the workspace can read it
    // after that. Calling it again with the same name replaces the old text.
    auto write = [&](const char *name, const char *text) {
        QFile file(power.filePath(QStringLiteral("BAT0/") + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("type", "Battery\n");
    write("status", "Discharging\n");
    ZWorkspace::sharedWorkspace()->setPowerSupplyRoot(power.path());
    ZNetworkProbe::setSharedProbe(std::make_shared<ZNoNetworkProbe>());

    struct Case {
        bool whenNotConnected;
        bool onBatteries;
        bool checks;
    };
    // During all four cases the network is absent and the battery is discharging. A setting that
    // is true lets the check go ahead despite its condition, so one false is enough to stop it:
    // {false, true} posts nothing although the battery is allowed.
    const Case cases[] = {
        {true, true, true},
        {false, true, false},  // no network address
        {true, false, false},  // discharging battery
        {false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.whenNotConnected << c.onBatteries);
        // The previous case's job is waited for before the record is cleared, so that the count
        // below belongs to this firing alone.
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        factory->made.clear();
        ZMiscProperty::sharedProperty()->setAutoChecksWhenNotConnected(c.whenNotConnected);
        ZMiscProperty::sharedProperty()->setAutoChecksWhenOnBatteries(c.onBatteries);
        timer->fire();
        EXPECT_EQ(factory->made.size(), c.checks ? 1 : 0);
        // A skipped firing must leave the timer running, or the checks would not come back once
        // the network or mains power did.
        EXPECT_TRUE(timer->isValid());
    }

    // On mains power again the battery setting no longer holds checks back.
    write("status", "Charging\n");
    ZWorkspace::sharedWorkspace()->setPowerSupplyRoot(power.path());
    // The probe still reports no network, so this setting is turned on again. The battery setting
    // remains false from the last case, which leaves the "Charging" status as the sole reason the
    // check may run.
    ZMiscProperty::sharedProperty()->setAutoChecksWhenNotConnected(true);
    factory->made.clear();
    timer->fire();
    EXPECT_EQ(factory->made, QStringList{QStringLiteral("check:A")});
}

TEST_F(ZAccountActionsTest, ATimerWithoutAccountsStops)
{
    auto a = addAccount(QStringLiteral("A"), checksEvery(300));
    actions->sendAndReceiveOnStartUp();
    std::shared_ptr<ZCheckTimer> timer = actions->tickingTimers().value(a->identifier());
    ZLogCapture log;
    // Made directly and not through the actions, so no account is attached to it. When it ticks,
    // the actions find nobody, log the fact and invalidate it, while A's timer is left alone.
    auto stray = std::make_shared<ZFakeCheckTimer>(120, [this](ZCheckTimer &t) { actions->_timerTicked(t); });
    stray->fire();
    EXPECT_TRUE(log.contains(QStringLiteral("The account corresponding to a timer not found")));
    EXPECT_FALSE(stray->isValid());
    EXPECT_TRUE(timer->isValid());
}

TEST_F(ZAccountActionsTest, SendAndReceiveAllAsksAboutOfflineAccounts)
{
    auto a = addAccount(QStringLiteral("A"), {});
    auto b = addAccount(QStringLiteral("B"), {}, {{QStringLiteral("Online"), false}});
    auto c = addAccount(QStringLiteral("C"), {},
                        {{QStringLiteral("Online"), false}, {QStringLiteral("IncludeInSendAndReceiveAll"), false}});
    ASSERT_FALSE(c->includesInSendAndReceiveAll());
    ZSystemAlert::Response answer = ZSystemAlert::Response::Other;
    // The responder captures `answer` by reference and reads it when the alert comes, so one
    // responder serves all the cases below as the variable changes.
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &request) {
        alerts << request.header;
        return answer;
    });

    struct Case {
        ZSystemAlert::Response answer;
        QStringList checked;
    };
    // The order matters. After "Allow this" B must still be offline, because the next case expects
    // the question again. "Online" comes last, as it takes B online for good and the question
    // would then not be asked.
    const Case cases[] = {
        {ZSystemAlert::Response::Other, {"check:A"}},                // Ignore
        {ZSystemAlert::Response::Default, {"check:A", "check:B"}},   // Allow this
        {ZSystemAlert::Response::Alternate, {"check:A", "check:B"}}, // Online
    };
    for (const Case &tc : cases) {
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        factory->made.clear();
        alerts.clear();
        answer = tc.answer;
        actions->sendAndReceiveAll();
        EXPECT_EQ(alerts, QStringList{QStringLiteral("Some accounts are currently offline.")});
        EXPECT_EQ(factory->made, tc.checked);
    }
    EXPECT_TRUE(b->isOnline());
    EXPECT_FALSE(c->isOnline()) << "only included accounts are taken online";

    // One offline account: Cancel stops.
    alerts.clear();
    factory->made.clear();
    // The same response that meant Ignore for several accounts means Cancel in the question about
    // a single one.
    answer = ZSystemAlert::Response::Other;
    // Index 2 is C, the third account added. Being left out of the send and receive of all
    // accounts does not keep it from being asked for by itself.
    actions->sendAndReceive(2);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("The account \"C\" is currently offline.")});
    EXPECT_TRUE(factory->made.isEmpty());
    // An index past the last account is ignored: no command is made.
    actions->sendAndReceive(99);
    EXPECT_TRUE(factory->made.isEmpty());
}

TEST_F(ZAccountActionsTest, QueuedMessagesAreSentOnlyWhenThereAreAny)
{
    auto a = addAccount(QStringLiteral("A"), {});
    actions->sendQueuedMessagesWithAccount(a);
    EXPECT_TRUE(factory->made.isEmpty());
    const std::shared_ptr<ZFolder> queue = a->localQueueFolder();
    // The queue folder already exists for the new account, so the first call made no command
    // because the folder was empty, not because it was missing.
    ASSERT_TRUE(queue && queue->exists());
    queue->appendMessages({std::make_shared<ZMessage>(nullptr, QByteArray("Subject: q\r\n\r\nbody\r\n"))});
    actions->sendQueuedMessagesWithAccount(a);
    EXPECT_EQ(factory->made, QStringList{QStringLiteral("sendQueued:A")});
}

TEST_F(ZAccountActionsTest, EmptyingEveryTrashAsksAndSkipsEmptyTrashes)
{
    auto full = addAccount(QStringLiteral("Full"), {});
    addAccount(QStringLiteral("Empty"), {});
    // This Trash holds no message, just a subfolder, and that is enough for it to count as not
    // empty. The other account's Trash has neither and is skipped.
    ASSERT_TRUE(full->localTrashFolder()->folderForName(QStringLiteral("Old"))->createWithType(ZFolder::HoldsMessages));
    // The first round declines the question and must make no command; the second agrees.
    ZSystemAlert::Response answer = ZSystemAlert::Response::Other;
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &) { return answer; });
    actions->emptyAllTrash();
    EXPECT_TRUE(factory->made.isEmpty());
    answer = ZSystemAlert::Response::Default;
    actions->emptyAllTrash();
    EXPECT_EQ(factory->made, QStringList{QStringLiteral("emptyTrash:Full")});
}

TEST_F(ZAccountActionsTest, TheRemoteFolderIsShownAndHidden)
{
    auto a = addAccount(QStringLiteral("A"), {});
    EXPECT_FALSE(actions->showsRemoteFolderWithAccount(a));
    // The second argument matches the state before the call, not the one wanted: false while the
    // folder is hidden shows it, and true while it is shown hides it.
    actions->toggleRemoteFolderShown(0, false);
    EXPECT_TRUE(actions->showsRemoteFolderWithAccount(a));
    actions->toggleRemoteFolderShown(0, true);
    EXPECT_FALSE(actions->showsRemoteFolderWithAccount(a));
    actions->updateRemoteFolderWithAccount(a);
    // The record holds the update alone, so showing and hiding the folder made no command, and the
    // update was made although the folder was hidden again.
    EXPECT_EQ(factory->made, QStringList{QStringLiteral("updateRemote:A")});
}

} // namespace
