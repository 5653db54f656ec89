// The frame of the IMAP commands against real and fake servers: the
// private Dovecot's pool with one connection (a command waiting for a busy
// folder, ended by its abort or by the removal of its account; the pool's
// counts after success, failure and abort), and scripted servers for a
// refusal passing through two inline commands and for an ALERT (logged
// once, told once on the notification service of a private bus, the login
// in the trace without its password).
#include "Ostrel/accountcommands/base/ZIMAPAlertNotices.h"
#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/app/ZNoticeOutputs.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZPrivateBus.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAPAccountTestSupport.h"
#include "ZMessage/service/ZProtocolException.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;

// An IMAP command whose work runs inside the frame; it asks the pool for
// the folder given.
class ZFrameTestCommand : public ZIMAPAccountCommand {
public:
    // The folder name serves both folderNameToSelect and the frame, so the two agree. An empty
    // name, as the scripted tests pass, asks for a store without naming a folder.
    ZFrameTestCommand(std::shared_ptr<ZObject> account, QString folderName, ZIMAPCommandFrame::Work work)
        : ZIMAPAccountCommand(std::move(account)), m_folderName(std::move(folderName)), m_work(std::move(work))
    {}
    QString folderNameToSelect() const override { return m_folderName; }
    std::atomic<bool> ran{false};     // the frame got a store and ran the work
    std::atomic<bool> started{false}; // the work began

protected:
    // The two flags are set at different moments. started is set on entering the work, so another
    // thread can see that the store is held. ran takes the frame's answer after run returns, so it
    // stays false when the work throws, and also when the wait for a store was given up. What the
    // work throws passes on to the caller of invoke.
    void doInvoke() override
    {
        ZIMAPCommandFrame frame(*this, m_folderName);
        ran = frame.run([this](ZIMAPCommandFrame &f) {
            started = true;
            m_work(f);
        });
    }

private:
    const QString m_folderName;
    const ZIMAPCommandFrame::Work m_work;
};

// Runs the command on a thread of its own (a job thread); what it raised.
std::future<std::exception_ptr> invokeAsync(const std::shared_ptr<ZCommand> &command)
{
    // The exception is handed over as the result instead of being thrown by the future, so a test
    // can examine it. The lambda shares ownership of the command, which therefore lives until its
    // thread is done.
    return std::async(std::launch::async, [command]() -> std::exception_ptr {
        try {
            command->invoke();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
}

// Waits for the command's thread, serving the main loop meanwhile.
std::exception_ptr finish(std::future<std::exception_ptr> &running)
{
    // The main loop is served because the command may need the main thread to get on. After 20
    // seconds the wait counts as failed, but get() still blocks until the thread ends. It also
    // uses up the future, so the variable needs a new run before it is finished again.
    EXPECT_TRUE(zServeUntil([&] { return running.wait_for(0s) == std::future_status::ready; }, 20000));
    return running.get();
}

// No failure gives an empty text. An exception of another type gives a fixed text, so a comparison
// with an expected reason fails readably instead of throwing.
QString reasonOf(const std::exception_ptr &failure)
{
    if (!failure)
        return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const ZException &e) {
        return e.reason();
    } catch (...) {
        return QStringLiteral("(not a ZException)");
    }
}

// One server is started for the suite and shared by its tests, while account() makes a new
// account, and so a new pool, at each call.
class ZIMAPCommandFrameDovecot : public ZAccountsTest {
protected:
    static void SetUpTestSuite() { s_server = new ZDovecotServer({{user, password}}); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        // Asked for on the test's own thread, before a command thread starts.
        ZJobCenter::mainThreadCenter();
        ASSERT_TRUE(s_server->isRunning()) << s_server->failure().toStdString();
    }

    static std::shared_ptr<ZIMAPAccount> account()
    {
        // With a single cached connection the pool's counts are easy to foretell: after a command
        // that ended properly, no store is busy and one is idle.
        auto made = zIMAPAccount({{"HostName", "127.0.0.1"},
                                  {"UserName", user},
                                  {"Port", s_server->imapPort()},
                                  {"AllowClearTextLogin", true},
                                  {"MaxNumberOfCachedConnections", 1}});
        EXPECT_TRUE(zSetPassword(made, password));
        return made;
    }

    static inline const QString user = QStringLiteral("frame@example.org");
    static inline const QString password = QStringLiteral("frame-secret");
    static ZDovecotServer *s_server;
};
ZDovecotServer *ZIMAPCommandFrameDovecot::s_server = nullptr;

} // namespace

// The stages share one pool and build on each other: a success, a failure, an aborted wait, and
// the removal of the account with one command working and one waiting. The counts are read after
// each stage, so a store that is not given back shows up where it was lost.
TEST_F(ZIMAPCommandFrameDovecot, AWaitingCommandEndsQuietlyAndThePoolsCountsComeBack)
{
    auto pool = account();
    ZAccountManager::sharedAccountManager()->addAccount(pool);

    // Success, then a failure of the work: the store goes back each time.
    auto opens = std::make_shared<ZFrameTestCommand>(pool, QStringLiteral("INBOX"), [](ZIMAPCommandFrame &frame) {
        frame.serverFolder(QStringLiteral("INBOX"))->openWithMode(ZFolder::ReadWrite);
    });
    auto running = invokeAsync(opens);
    EXPECT_FALSE(finish(running));
    EXPECT_TRUE(opens->ran);
    // The store was given back and kept for the next command, not closed, and the command no
    // longer refers to it.
    EXPECT_EQ(pool->numberOfBusyStores(), 0);
    EXPECT_EQ(pool->numberOfIdleStores(), 1);
    EXPECT_EQ(opens->currentService(), nullptr);

    // The exception leaves through the frame. The frame must return the store on that way out and
    // hand on the exception with its reason unchanged.
    auto fails = std::make_shared<ZFrameTestCommand>(pool, QStringLiteral("INBOX"), [](ZIMAPCommandFrame &) {
        throw ZException(QStringLiteral("ZTestException"), QStringLiteral("the work failed"));
    });
    running = invokeAsync(fails);
    EXPECT_EQ(reasonOf(finish(running)), QStringLiteral("the work failed"));
    EXPECT_EQ(pool->numberOfBusyStores(), 0);
    EXPECT_EQ(pool->numberOfIdleStores(), 1);

    // A command holds INBOX until it is aborted; another one for INBOX waits.
    auto holder = std::make_shared<ZFrameTestCommand>(pool, QStringLiteral("INBOX"), [](ZIMAPCommandFrame &frame) {
        // Has no time limit of its own and ends by an abort alone. If the removal of the account
        // below did not abort it, finish would fail and then go on waiting.
        while (!frame.command().hasAborted())
            std::this_thread::sleep_for(10ms);
    });
    auto holding = invokeAsync(holder);
    // The second command may start only once INBOX is surely held. Otherwise it could be given the
    // store itself and run its work.
    ASSERT_TRUE(zServeUntil([&] { return holder->started.load(); }));
    auto noWork = [](ZIMAPCommandFrame &) { ADD_FAILURE() << "ran without a store of its own"; };
    auto aborted = std::make_shared<ZFrameTestCommand>(pool, QStringLiteral("INBOX"), noWork);
    auto waiting = invokeAsync(aborted);
    zServeFor(300);
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "waits while INBOX is busy";
    // Called from the test's thread while the command is waiting in the pool. The wait must end
    // without an exception and without running the work, and the one busy store that remains is
    // the holder's.
    aborted->abort();
    EXPECT_FALSE(finish(waiting)) << "an aborted wait is no error";
    EXPECT_FALSE(aborted->ran);
    EXPECT_EQ(aborted->currentService(), nullptr);
    EXPECT_EQ(pool->numberOfBusyStores(), 1);

    // The removal of the account ends the holder and a waiting command alike.
    auto orphan = std::make_shared<ZFrameTestCommand>(pool, QStringLiteral("INBOX"), noWork);
    waiting = invokeAsync(orphan);
    zServeFor(200);
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    // Nobody calls abort on the two commands now, so the removal itself must stop both the one
    // that works and the one that waits.
    ZAccountManager::sharedAccountManager()->removeAccount(pool);
    EXPECT_FALSE(finish(waiting));
    EXPECT_FALSE(orphan->ran);
    EXPECT_FALSE(finish(holding)) << "the abort ended the holder's work quietly";
    EXPECT_EQ(pool->numberOfBusyStores(), 0);
    // Whether the returned store is kept or dropped after the removal is left open. There must
    // just not be more than one.
    EXPECT_LE(pool->numberOfIdleStores(), 1);
}

namespace {

// org.freedesktop.Notifications as the test plays it.
class ZRecordingNotificationService : public QDBusVirtualObject {
public:
    // The arguments of each Notify call in order of arrival. The count after adding serves as the
    // id in the reply, so ids start at 1, as the protocol reserves zero.
    QList<QVariantList> notifies;
    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // An empty list tells the caller that the service offers no extras such as markup in the
        // body.
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(QStringList())));
            return true;
        }
        if (message.member() == QLatin1String("Notify")) {
            notifies << message.arguments();
            connection.send(message.createReply(QVariant::fromValue(uint(notifies.size()))));
            return true;
        }
        return false;
    }
};

// Counts the requests and returns the count as the request's id, so the first id is 1. Nothing is
// shown and there is nothing to cancel.
class ZQuietAttention : public ZAttentionRequester {
public:
    std::atomic<int> requests{0};
    qint64 requestUserAttention(bool) override { return ++requests; }
    void cancelUserAttentionRequest(qint64) override {}
};

class ZIMAPCommandFrameScripted : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        ZJobCenter::mainThreadCenter();
        ZAttentionRequester::setSharedRequester(attention);
    }
    void TearDown() override
    {
        // Both settings are shared by the whole process. The notices hold a manager that talks to
        // a test's private bus, so they must not last beyond that test. Clearing them is harmless
        // for a test that set none.
        ZIMAPAccountCommand::setAlertNotices(nullptr);
        ZAttentionRequester::setSharedRequester(nullptr);
        ZAccountsTest::TearDown();
    }

    // An offline account: its store logs out when it comes back.
    static std::shared_ptr<ZIMAPAccount> account(const ZScriptedServer &server)
    {
        // Because the store logs out on its return, both scripts end with a LOGOUT exchange. The
        // trace is on so that the login passes through the log, where a test can look for the
        // password.
        auto made = zIMAPAccount({{"HostName", "127.0.0.1"},
                                  {"UserName", "alice"},
                                  {"Port", server.port()},
                                  {"AllowClearTextLogin", true},
                                  {"Trace", true}},
                                 false);
        EXPECT_TRUE(zSetPassword(made, QStringLiteral("s3cret-pw")));
        return made;
    }

    std::shared_ptr<ZQuietAttention> attention = std::make_shared<ZQuietAttention>();
};

// Lines with S are sent by the server and lines with C are expected from the client. The greeting
// already lists the capabilities, so no command asks for them. The login takes tag A0000, and the
// scripts that are joined to this one go on with A0001.
const QStringList loginScript{"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0000 LOGIN alice s3cret-pw"};

} // namespace

// The refusal arises in the innermost of three nested commands and passes through three frames.
// The single login in the script shows that all of them use one connection. The percent signs in
// the server's text must come through as they are, not be taken as places to fill in.
TEST_F(ZIMAPCommandFrameScripted, ARefusalThroughTwoInlineCommandsIsWordedOnce)
{
    ZScriptedServer server(loginScript + QStringList{"S: A0000 OK in", "C: A0001 NAMESPACE",
                                                     "S: * NAMESPACE ((\"\" \"/\")) NIL NIL", "S: A0001 OK done",
                                                     "C: A0002 SUBSCRIBE Work", "S: A0002 NO Quota %@ %n exceeded",
                                                     "C: A0003 LOGOUT", "S: * BYE bye", "S: A0003 OK done"});
    auto pool = account(server);
    auto subscribes = [](ZIMAPCommandFrame &frame) { frame.serverFolder(QStringLiteral("Work"))->setSubscribed(true); };
    // Each inline command works on its caller's store.
    auto inline_ = [pool](ZIMAPCommandFrame::Work work) {
        // Wraps a work into one that runs it in a subcommand. Applied twice, it gives outer, first
        // inline, second inline, then SUBSCRIBE. The caller's store is set before the subcommand
        // is invoked, so that it does not ask the pool for another.
        return [pool, work](ZIMAPCommandFrame &frame) {
            auto inner = std::make_shared<ZFrameTestCommand>(pool, QString(), work);
            inner->setCurrentService(frame.store());
            frame.command().invokeSubcommand(inner);
        };
    };
    auto outer = std::make_shared<ZFrameTestCommand>(pool, QString(), inline_(inline_(subscribes)));
    auto running = invokeAsync(outer);
    const std::exception_ptr failure = finish(running);
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const ZException &e) {
        // The prefix stands there once although each of the three frames saw the exception. The
        // mark in the user info says that the reason has been reworded already.
        EXPECT_EQ(e.reason(), QStringLiteral("IMAP Protocol Error: Quota %@ %n exceeded"));
        EXPECT_TRUE(e.userInfo().value(QStringLiteral("ReasonRevised")).toBool());
    }
    EXPECT_EQ(pool->numberOfBusyStores(), 0) << "the inline commands gave back nothing, the outer its store";
    // Succeeds if the script was played to its end, so it also confirms the LOGOUT after the
    // failure.
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZIMAPCommandFrameScripted, AnAlertIsLoggedOnceAndToldOnceOnTheNotificationService)
{
    ZPrivateBus bus(QStringLiteral("alerts"));
    ASSERT_TRUE(bus.isValid());
    QDBusConnection peer = bus.peer();
    ZRecordingNotificationService service;
    // The object and the service name are in place before the manager is made, so whatever it
    // first asks the service finds an answer.
    ASSERT_TRUE(peer.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &service));
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.Notifications")));
    auto manager = std::make_shared<ZNotificationManager>(bus.listener());
    ZIMAPAccountCommand::setAlertNotices(ZIMAPAlertNotices(manager));

    ZScriptedServer server(loginScript + QStringList{"S: A0000 OK [ALERT] Quota %@ %n exceeded",
                                                     "C: A0001 LOGOUT", "S: * BYE bye", "S: A0001 OK done"});
    auto pool = account(server);
    // Started before the command, so the traced login is captured along with the alert.
    ZLogCapture log;
    // The work is empty because the login alone brings the alert, in the server's answer to it.
    auto command = std::make_shared<ZFrameTestCommand>(pool, QString(), [](ZIMAPCommandFrame &) {});
    auto running = invokeAsync(command);
    EXPECT_FALSE(finish(running));
    // The call travels over the bus and is answered while the loop is served. The further 100 ms
    // give a repeated notification the chance to arrive before they are counted.
    ASSERT_TRUE(zServeUntil([&] { return !service.notifies.isEmpty(); }));
    zServeFor(100);
    ASSERT_EQ(service.notifies.size(), 1);
    // In a Notify call argument 3 is the summary and argument 4 the body: the account's name and
    // the server's text, unchanged.
    EXPECT_EQ(service.notifies.first().value(3).toString(), QStringLiteral("Pool"));
    EXPECT_EQ(service.notifies.first().value(4).toString(), QStringLiteral("[ALERT] Quota %@ %n exceeded"));
    EXPECT_EQ(attention->requests, 1);

    // With the trace on, other lines may hold "[ALERT]" too. The narrower filter, with the
    // account's name in front, finds the one line meant for the user.
    const QStringList alerts = log.lines().filter(QStringLiteral("[ALERT]"));
    ASSERT_EQ(alerts.filter(QStringLiteral("Pool [ALERT] Quota %@ %n exceeded")).size(), 1) << alerts.join(u'\n').toStdString();
    // Shows that the login really was traced. Without this, a log free of the password would prove
    // nothing.
    EXPECT_TRUE(log.contains(QStringLiteral("[credentials hidden]"))) << "the trace is on";
    EXPECT_TRUE(log.lines().filter(QStringLiteral("s3cret-pw")).isEmpty());
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    // The service is a local object and is destroyed before the connection it is registered on, so
    // it is withdrawn first.
    peer.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}
