// The IMAP account's pool against real and fake servers: the private
// Dovecot (its log counts logins and logouts), a scripted server that never
// answers LOGOUT or UNSELECT, and logind played on a private bus.
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZPrivateBus.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZAppKit/workspace/ZWorkspace.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAPAccountTestSupport.h"
#include "ZMessage/service/ZProtocol.h"
#include "ZOstrelTestEnvironment.h"
#include "ZSMTP/transport/ZSMTPTransport.h"

#include <QDBusMessage>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
using namespace std::chrono_literals;

const QString poolUser = QStringLiteral("pool@example.org");
const QString poolPassword = QStringLiteral("pool-secret");

// Logs the store in when the pool handed it over without a connection, as
// the commands do.
void connectIfNeeded(const std::shared_ptr<ZIMAPStore> &store)
{
    if (!store->isConnected())
        store->connect();
}

// One server and one log serve the whole suite, so the log still holds the lines of tests that ran
// earlier. A test therefore notes a count before it acts and checks the growth, not the total.
class ZIMAPAccountDovecot : public ZAccountsTest {
protected:
    static void SetUpTestSuite() { s_server = new ZDovecotServer({{poolUser, poolPassword}}); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        ZJobCenter::mainThreadCenter(); // the pool's closing jobs announce through it
        ASSERT_TRUE(s_server->isRunning()) << s_server->failure().toStdString();
    }
    void TearDown() override
    {
        // The clock belongs to the class, not to one account, and a test may have installed a
        // lambda that refers to a local variable of its body. It is taken out before the next test
        // starts.
        ZIMAPAccount::setClock(nullptr);
        ZAccountsTest::TearDown();
    }

    static std::shared_ptr<ZIMAPAccount> account(bool online, const QVariantMap &more = {})
    {
        QVariantMap receiving{{"HostName", "127.0.0.1"},
                              {"UserName", poolUser},
                              {"Port", s_server->imapPort()},
                              {"AllowClearTextLogin", true}};
        // Inserting a map replaces values whose keys are already there, so the caller's settings
        // can override the four above as well as add to them.
        receiving.insert(more);
        auto made = zIMAPAccount(receiving, online);
        EXPECT_TRUE(zSetPassword(made, poolPassword));
        return made;
    }

    static int logCount(const QString &text) { return int(s_server->log().count(text)); }
    static int logins() { return logCount(QStringLiteral("imap-login: Info: Login: user=<") + poolUser); }
    static int logouts() { return logCount(QStringLiteral("Logged out")); }
    static int disconnects() { return logCount(QStringLiteral("Disconnected")); }

    // Lends a store to a command, connects it and gives it back.
    static std::shared_ptr<ZIMAPStore> useOnce(const std::shared_ptr<ZIMAPAccount> &account)
    {
        auto command = zPoolCommand(account);
        const std::shared_ptr<ZIMAPStore> store = account->IMAPStoreForCommand(command);
        connectIfNeeded(store);
        // The returned pointer outlives the loan. Tests use it to compare identity and to see the
        // state the pool left the store in: connected, logged out or aborted.
        account->releaseIMAPStore(store, command);
        return store;
    }

    static ZDovecotServer *s_server;
};
ZDovecotServer *ZIMAPAccountDovecot::s_server = nullptr;
} // namespace

TEST_F(ZIMAPAccountDovecot, OnlineStoresStayForTheNextCommandOfflineOnesLogOut)
{
    const int loginsBefore = logins();
    const int logoutsBefore = logouts();
    auto online = account(true);
    const std::shared_ptr<ZIMAPStore> first = useOnce(online);
    EXPECT_EQ(online->numberOfIdleStores(), 1);
    const std::shared_ptr<ZIMAPStore> second = useOnce(online);
    EXPECT_EQ(second, first) << "the idle store serves the next command";
    // The server writes its log in its own time, so the count is waited for. One login for two
    // uses shows that the second command did not connect again.
    EXPECT_TRUE(zWaitUntil([&] { return logins() == loginsBefore + 1; }));
    EXPECT_EQ(logouts(), logoutsBefore);

    auto offline = account(false);
    const std::shared_ptr<ZIMAPStore> closed = useOnce(offline);
    EXPECT_EQ(offline->numberOfIdleStores(), 0);
    EXPECT_FALSE(closed->isConnected());
    // Two logins since the start, one for each account, but one logout, the offline account's: the
    // online store still sits in its pool.
    EXPECT_TRUE(zWaitUntil([&] { return logins() == loginsBefore + 2 && logouts() == logoutsBefore + 1; }))
        << s_server->log().toStdString();

    // A changed setting empties the pool: the idle store is logged out by a job.
    online->IMAPProperty()->setClientTimeout(600);
    EXPECT_TRUE(zWaitUntil([&] { return online->numberOfIdleStores() == 0 && logouts() == logoutsBefore + 2; }));
}

TEST_F(ZIMAPAccountDovecot, IdleCheckRetiresByTheServerAndClientTimeOuts)
{
    auto pool = account(true);
    double offset = 0;
    // The lambda holds offset by reference, so each later assignment moves the pool's clock
    // without another setClock.
    ZIMAPAccount::setClock([&offset] { return ZDate::now().timeIntervalSinceReferenceDate() + offset; });

    // Within a minute of "ServerTimeout" 1800: logged out.
    const std::shared_ptr<ZIMAPStore> nearly = useOnce(pool);
    const int logoutsBefore = logouts();
    // 1740 is 1800 less the last 60 seconds, so the store is just old enough. ClientTimeout, 300
    // by default, is long past too, but that rule spares the store given back last, which a lone
    // store is, so this logout comes from the server rule.
    offset = 1740;
    pool->checkCachedStores();
    EXPECT_EQ(pool->numberOfIdleStores(), 0);
    EXPECT_TRUE(zWaitUntil([&] { return logouts() == logoutsBefore + 1; }));
    EXPECT_FALSE(nearly->isAborted());

    // Past it: cut without a word to the server.
    offset = 0;
    // The clock was set back first, so this store is stamped with the real time and the next
    // offset becomes its age. With 1740 still added, it would be only 60 seconds old at 1800.
    const std::shared_ptr<ZIMAPStore> dropped = useOnce(pool);
    const int disconnectsBefore = disconnects();
    offset = 1800;
    pool->checkCachedStores();
    EXPECT_EQ(pool->numberOfIdleStores(), 0);
    EXPECT_TRUE(dropped->isAborted());
    EXPECT_TRUE(zWaitUntil([&] { return disconnects() == disconnectsBefore + 1; }));
    EXPECT_EQ(logouts(), logoutsBefore + 1);

    // Past "ClientTimeout": all but the store given back last.
    offset = 0;
    auto a = zPoolCommand(pool);
    auto b = zPoolCommand(pool);
    // Both stores are lent at the same time. Had the commands come one after the other, the idle
    // store would have served both.
    const std::shared_ptr<ZIMAPStore> storeA = pool->IMAPStoreForCommand(a);
    const std::shared_ptr<ZIMAPStore> storeB = pool->IMAPStoreForCommand(b);
    connectIfNeeded(storeA);
    connectIfNeeded(storeB);
    pool->releaseIMAPStore(storeA, a);
    pool->releaseIMAPStore(storeB, b);
    // 400 is past the 300 of ClientTimeout but well short of 1740, so only the client rule
    // applies. storeA was given back first and goes; storeB came last and stays.
    offset = 400;
    pool->checkCachedStores();
    ASSERT_EQ(pool->numberOfIdleStores(), 1);
    EXPECT_TRUE(zWaitUntil([&] { return logouts() == logoutsBefore + 2; }));
    EXPECT_TRUE(storeB->isConnected());
    EXPECT_EQ(useOnce(pool), storeB);

    // Both rules off: nothing is retired.
    pool->IMAPProperty()->setServerTimeout(0);
    pool->IMAPProperty()->setClientTimeout(0);
    // The wait comes before the next use: a store given back while the change is still being
    // handled could be swept out with storeB, and the count at the end would be wrong.
    EXPECT_TRUE(zWaitUntil([&] { return logouts() == logoutsBefore + 3; })) << "the settings change emptied the pool";
    useOnce(pool);
    // Far beyond both defaults, so the store would go if a time-out of 0 were taken as zero
    // seconds and not as off.
    offset = 100000;
    pool->checkCachedStores();
    EXPECT_EQ(pool->numberOfIdleStores(), 1);
}

TEST_F(ZIMAPAccountDovecot, WakeRunsTheIdleCheckAtOnce)
{
    ZPrivateBus bus(QStringLiteral("imap-pool-test"));
    ASSERT_TRUE(bus.isValid());
    const std::shared_ptr<ZWorkspace> workspace = ZWorkspace::sharedWorkspace();
    workspace->setSystemBus(bus.listener());
    ASSERT_TRUE(workspace->enableSleepNotifications());

    auto pool = account(true);
    const std::shared_ptr<ZIMAPStore> store = useOnce(pool);
    // The clock jumps only after the store was given back, so the store looks an hour old. 3600 is
    // past the ServerTimeout of 1800, hence it is found aborted and not logged out.
    ZIMAPAccount::setClock([] { return ZDate::now().timeIntervalSinceReferenceDate() + 3600; });

    QDBusConnection logind = bus.peer();
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusMessage woke = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
    // logind sends PrepareForSleep with true before the machine sleeps and false after it wakes.
    // The test never calls checkCachedStores itself, so an empty pool shows that the signal led to
    // the check.
    woke << false;
    ASSERT_TRUE(logind.send(woke));
    EXPECT_TRUE(zWaitUntil([&] { return pool->numberOfIdleStores() == 0; }));
    EXPECT_TRUE(store->isAborted());
    // The shared workspace outlives the test: it lets go of the private bus
    // while the bus still exists.
    workspace->setSystemBus(QDBusConnection::systemBus());
}

TEST_F(ZIMAPAccountDovecot, AThreadHoldingTheAccountOnlineEmptiesThePoolWhenItEnds)
{
    auto pool = account(false);
    const int logoutsBefore = logouts();
    qsizetype idleWhileRunning = 0;
    std::thread([&] {
        pool->takeOnlineTemporarily();
        useOnce(pool);
        idleWhileRunning = pool->numberOfIdleStores();
    }).join();
    EXPECT_EQ(idleWhileRunning, 1) << "online for that thread: the store was kept";
    // No wait here: the pool has to be empty by the time join returns. Only the logout is waited
    // for, as it may reach the server's log later.
    EXPECT_EQ(pool->numberOfIdleStores(), 0);
    EXPECT_TRUE(zWaitUntil([&] { return logouts() == logoutsBefore + 1; }));
}

TEST_F(ZIMAPAccountDovecot, LogInBeforeSMTPThroughTheIMAPAccount)
{
    auto pool = account(true);
    ZAccountManager::sharedAccountManager()->addAccount(pool);
    auto server = std::make_shared<ZSMTPServer>();
    server->setHostName(QStringLiteral("127.0.0.1"));
    server->setAuthType(1);
    server->setAccountForAuthentication(pool);
    ZSMTPServerManager::sharedSMTPServerManager()->addSMTPServer(server);

    // What the send command does first: log in to the receiving server.
    const int loginsBefore = logins();
    const std::shared_ptr<ZMailAccount> authenticating = server->accountForAuthentication();
    ASSERT_EQ(authenticating, pool);
    const std::shared_ptr<ZStore> store = authenticating->receivingStore();
    ASSERT_TRUE(std::dynamic_pointer_cast<ZIMAPStore>(store));
    store->connect();
    store->close();
    EXPECT_TRUE(zWaitUntil([&] { return logins() == loginsBefore + 1; }));
    EXPECT_FALSE(server->SMTPTransportWithAccount(pool)->usesAuth()) << "no SMTP authentication with it";
}

namespace {
// Borrows a store as a job of the default center; what it got is kept.
class ZHungCloseCommand : public ZPoolTestCommand {
public:
    using ZPoolTestCommand::ZPoolTestCommand;
    std::shared_ptr<ZIMAPAccount> pool;
    // Both flags are written on the job's thread and read on the main one. done is set after
    // gotStore, so once done is true, gotStore is final.
    std::atomic<bool> done{false};
    std::atomic<bool> gotStore{false};

protected:
    void doInvoke() override
    {
        const auto self = std::static_pointer_cast<ZHungCloseCommand>(sharedSelf());
        // An exception from the borrowing ends here so that done is set in that case too. gotStore
        // then keeps its false, the same as for a null store.
        try {
            gotStore = pool->IMAPStoreForCommand(self) != nullptr;
        } catch (const ZException &) {
        }
        done = true;
    }
};

// A server that logs in and then leaves LOGOUT (or UNSELECT after a SELECT)
// unanswered. While that close hangs, other commands get stores, the main
// loop keeps running, and the orderly quit aborts the close.
[[noreturn]] void hungClose(bool folderClose)
{
    ZJobCenter::mainThreadCenter();
    // Only the folder variant announces UNSELECT, which its script expects as the third command;
    // the other script wants LOGOUT straight after the login. Both end in a long wait in place of
    // a reply.
    QStringList script{folderClose ? "S: * OK [CAPABILITY IMAP4rev1 UNSELECT] ready"
                                   : "S: * OK [CAPABILITY IMAP4rev1] ready",
                       "C: A0000 LOGIN alice secret", "S: A0000 OK in"};
    if (folderClose)
        script << "C: A0001 SELECT INBOX" << "S: * 1 EXISTS" << "S: A0001 OK [READ-WRITE] done"
               << "C: A0002 UNSELECT" << "W: 60000";
    else
        script << "C: A0001 LOGOUT" << "W: 60000";
    ZScriptedServer server(script);
    // The ceiling of 3 leaves room for the store whose close hangs and for the two borrowed in the
    // loop further down.
    auto pool = zIMAPAccount({{"HostName", "127.0.0.1"},
                              {"UserName", "alice"},
                              {"Port", server.port()},
                              {"AllowClearTextLogin", true},
                              {"MaxNumberOfCachedConnections", 3}});
    const bool passwordSet = zSetPassword(pool, QStringLiteral("secret"));

    auto first = zPoolCommand(pool);
    std::shared_ptr<ZIMAPStore> store = pool->IMAPStoreForCommand(first);
    connectIfNeeded(store);
    if (folderClose)
        store->folderForName(QStringLiteral("INBOX"))->openWithMode(ZFolder::ReadWrite);
    pool->releaseIMAPStore(store, first);
    store.reset();

    // "INBOX/" is related to INBOX, the folder the idle store has open, so serving this command
    // means closing that folder first, and the close gets no answer. In the logout variant the
    // command is made but not posted.
    auto renamer = std::make_shared<ZHungCloseCommand>(pool, QStringLiteral("INBOX/"));
    renamer->pool = pool;
    if (folderClose)
        ZJobCenter::defaultCenter()->postJob(ZCommand::jobWithCommand(renamer));
    else
        pool->removeAllCachedStores();
    zServeFor(300);

    QList<std::shared_ptr<ZIMAPStore>> others;
    bool othersServed = true;
    for (int i = 0; i < 2; ++i) {
        auto borrowed = zBorrowAsync(pool, zPoolCommand(pool));
        othersServed = othersServed && borrowed.wait_for(5s) == std::future_status::ready;
        if (othersServed)
            others << borrowed.get();
    }
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // A main loop blocked by the hung close would leave ticks near 0, while a 10 ms timer that is
    // being served soon passes the 5 asked for at the end.
    timer.start(10);
    zServeFor(300);
    timer.stop();

    const bool quit = ZJobCenter::quitAllCenters(std::chrono::seconds(10));
    // In the logout variant the job was not posted, so its flags say nothing. In the folder
    // variant the quit must have ended its wait: done, but with no store.
    const bool renamerEnded = !folderClose || (renamer->done && !renamer->gotStore);
    for (const std::shared_ptr<ZIMAPStore> &other : others)
        if (other)
            other->abort();
    std::fprintf(stderr, "others %d ticks %d quit %d renamer %d/%d\n", int(othersServed && others.size() == 2),
                 ticks, int(quit), int(renamer->done.load()), int(renamer->gotStore.load()));
    std::fflush(stderr);
    std::quick_exit(passwordSet && othersServed && others.size() == 2 && ticks >= 5 && quit && renamerEnded ? 0 : 1);
}
} // namespace

TEST(ZIMAPAccountDeathTest, AHungLogoutOfARetiredStoreHoldsNothingUp)
{
    // The threadsafe style runs the test binary anew for the child instead of only forking. A
    // plain fork copies just the calling thread, while other threads may hold locks at that
    // moment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(hungClose(false), ::testing::ExitedWithCode(0), "");
}

TEST(ZIMAPAccountDeathTest, AHungFolderCloseHoldsNothingUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(hungClose(true), ::testing::ExitedWithCode(0), "");
}
