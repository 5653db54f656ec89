// The message loader over an account's mirror made from the private
// Dovecot: which messages need a body and which never lead to a job, then,
// with the account pointed at a scripted server (so each transcript is the
// whole dialogue), two callers sharing one FETCH while the main thread keeps
// serving events, the cancel of a fetch that has not started (and its one
// row in the progress panel when asked for in the background), a connection
// dropped in the middle of the body, and the offline placeholder.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/app/ZProgressPanel.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/core/ZNotificationCenter.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZScriptedServer.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
using namespace std::chrono_literals;

// A scripted server (see zPlayScript) that halts between the two parts of
// its dialogue until the test opens the gate, so the client is known to be
// inside the command the first part ends with.
class ZGatedServer {
public:
    ZGatedServer(QStringList before, QStringList after)
        : m_before(std::move(before)), m_after(std::move(after)),
          m_server([this](ZTestConnection &connection) { play(connection); })
    {
    }
    ~ZGatedServer()
    {
        open();
        m_server.stop();
    }
    quint16 port() const { return m_server.port(); }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // True when both parts were played and nothing else arrived; close the
    // client first.
    bool finish()
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 20s, [this] { return m_done; }))
            m_failure = QStringLiteral("the script did not end in time");
        return m_failure.isEmpty();
    }
    QString failure() const
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    void play(ZTestConnection &connection)
    {
        QString failure = zPlayScript(connection, m_before, 20000);
        if (failure.isEmpty()) {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_for(lock, 20s, [this] { return m_open; }))
                failure = QStringLiteral("the gate was not opened");
        }
        if (failure.isEmpty())
            failure = zPlayScript(connection, m_after, 20000);
        if (failure.isEmpty()) {
            const QByteArray extra = connection.readUntilClosed(5000);
            if (!extra.isEmpty())
                failure = QStringLiteral("unexpected bytes from the client: \"%1\"").arg(QString::fromUtf8(extra));
        }
        std::lock_guard lock(m_mutex);
        m_failure = failure;
        m_done = true;
        m_changed.notify_all();
    }

    const QStringList m_before;
    const QStringList m_after;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;  // guarded by m_mutex
    bool m_done = false;  // guarded by m_mutex
    QString m_failure;    // guarded by m_mutex
    ZLoopbackServer m_server; // last: its thread uses the members above
};

// Keeps every job of the center waiting while it is the center's delegate.
class ZHoldingDelegate : public ZObject, public ZJobCenterShouldExecuteJob {
public:
    bool jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &, const ZJobList &) override
    {
        return false;
    }
};

class ZOMessageLoaderTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        m_loader = ZOMessageLoader::sharedMessageLoader();
        ZNotificationCenter::defaultCenter().addObserver(
            &m_notices, QString(), m_loader.get(), [this](const ZNotification &notification) {
                QString name = notification.name();
                name.remove(QStringLiteral("ZOMessageLoader"));
                name.remove(QStringLiteral("LoadingNotification"));
                if (notification.userInfo().contains(QStringLiteral("NSException")))
                    name += QStringLiteral(" with failure");
                m_notices << name;
            });
    }
    void TearDown() override
    {
        ZNotificationCenter::defaultCenter().removeObserver(&m_notices);
        ZIMAPRoadDovecot::TearDown();
    }

    // The mirror of INBOX holding the messages, each with its body file.
    ZMessageList mirrored(const QList<QByteArray> &subjects)
    {
        makeAccount();
        m_inbox = serverAndMirror(QStringLiteral("INBOX"), subjects);
        return m_inbox->messages();
    }
    // The account talks to the scripted server at the port, and the mirror
    // claims that server's UIDVALIDITY.
    void pointAccountAtScript(quint16 port)
    {
        pointAccountAt(port);
        ostrel::setUIDValidity(*m_inbox->property(), 9);
    }
    // The notices posted so far, after serving the main loop for a moment.
    QStringList noticesAfterServing(qsizetype expected)
    {
        zServeUntil([&] { return m_notices.size() >= expected; });
        return m_notices;
    }

    static QString pathOf(const std::shared_ptr<ZMessage> &message)
    {
        return std::dynamic_pointer_cast<ZOLocalMessage>(message)->path();
    }
    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QStringList leftovers(const QString &path)
    {
        return QFileInfo(path).dir().entryList({QStringLiteral(".new.*")}, QDir::Files | QDir::Hidden);
    }

    // The dialogue up to the selected INBOX of `count` messages.
    static QStringList selectingInbox(int count)
    {
        return {"S: * OK [CAPABILITY IMAP4rev1] ready",
                "C: A0000 LOGIN road@example.org road-secret",
                "S: A0000 OK in",
                "C: A0001 NAMESPACE",
                "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                "S: A0001 OK done",
                "C: A0002 SELECT INBOX",
                QStringLiteral("S: * %1 EXISTS").arg(count),
                "S: * OK [PERMANENTFLAGS (\\Seen \\Deleted \\*)] ok",
                "S: * OK [UIDVALIDITY 9] ok",
                "S: A0002 OK [READ-WRITE] done"};
    }
    // The client's look-up of a UID's message number.
    static QStringList findingUID(int uid, int number, int tag)
    {
        const QString t = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
        return {QStringLiteral("C: %1 SEARCH UID %2").arg(t).arg(uid), QStringLiteral("S: * SEARCH %1").arg(number),
                "S: " + t + " OK done"};
    }
    static QStringList loggingOut(int tag)
    {
        const QString t = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
        return {"C: " + t + " LOGOUT", "S: * BYE bye", "S: " + t + " OK done"};
    }

    std::shared_ptr<ZOMessageLoader> m_loader;
    std::shared_ptr<ZOLocalFolder> m_inbox;
    QStringList m_notices;
};

} // namespace

TEST_F(ZOMessageLoaderTest, OnlyAMissingOrEmptiedBodyOfAServerMessageIsLoaded)
{
    const ZMessageList messages = mirrored({"one", "two", "three"});
    ASSERT_EQ(messages.size(), 3);
    // One made offline: a temporary UID, no file.
    m_inbox->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("offline"))}, 7);
    std::shared_ptr<ZMessage> offline;
    for (const auto &message : m_inbox->messages())
        if (message->subject() == QStringLiteral("offline"))
            offline = message;
    ASSERT_TRUE(offline);
    ASSERT_LT(std::dynamic_pointer_cast<ZOLocalMessage>(offline)->UID(), 0);
    QFile::remove(pathOf(offline));
    auto local = openFolder(localAccount(), QStringLiteral("Notes"), messagesOf({messageBytes("local")}));
    const auto localMessage = local->messages().first();

    QFile::remove(pathOf(messages.at(0)));                                   // missing
    writeFile(pathOf(messages.at(1)), QByteArray());                         // emptied
    const auto third = std::dynamic_pointer_cast<ZOLocalMessage>(messages.at(2));
    QFile::rename(third->path(), third->temporaryPath());                    // kept aside
    struct Case {
        const char *name;
        std::shared_ptr<ZMessage> message;
        bool needsLoading;
    } cases[] = {
        {"no file", messages.at(0), true},
        {"an empty file of a message that is not empty", messages.at(1), true},
        {"no file, but a temporary file with the body", messages.at(2), false},
        {"a message made offline", offline, true},
        {"a message of a local account", localMessage, false},
        {"nothing", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool online = false;
        EXPECT_EQ(m_loader->shouldLoadMessage(c.message, &online), c.needsLoading);
        EXPECT_EQ(online, c.needsLoading) << "the account's state comes with a yes";
    }

    // Neither a local nor an offline message is ever fetched: no job, at once.
    for (const auto &message : {offline, localMessage}) {
        EXPECT_FALSE(m_loader->loadMessageInBackground(message));
        EXPECT_NO_THROW(m_loader->loadMessage(message));
        EXPECT_FALSE(m_loader->isMessageLoading(message));
    }
    EXPECT_FALSE(ZJobCenter::defaultCenter()->hasWaitingJobs());
    EXPECT_FALSE(ZJobCenter::defaultCenter()->hasRunningJobs());
    EXPECT_TRUE(noticesAfterServing(0).isEmpty());
}

TEST_F(ZOMessageLoaderTest, TwoCallersShareOneFetchAndTheMainThreadServesEventsMeanwhile)
{
    const ZMessageList messages = mirrored({"one"});
    ASSERT_EQ(messages.size(), 1);
    const auto message = messages.first();
    const QByteArray body = messageBytes("one");
    ZGatedServer server(selectingInbox(1) + findingUID(1, 1, 3) + QStringList{"C: A0004 FETCH 1 BODY.PEEK[]"},
                        QStringList{QStringLiteral("S: * 1 FETCH (BODY[] {%1}").arg(body.size()),
                                    "R: " + QString::fromLatin1(body), "S: )", "S: A0004 OK done"}
                            + loggingOut(5));
    pointAccountAtScript(server.port());
    ASSERT_TRUE(QFile::remove(pathOf(message)));

    QString workerFailure = QStringLiteral("<not returned>");
    std::thread worker([&] {
        try {
            m_loader->loadMessage(message);
            workerFailure.clear();
        } catch (const ZException &e) {
            workerFailure = e.reason();
        }
    });
    ASSERT_TRUE(zServeUntil([&] { return m_loader->isMessageLoading(message); }));
    // The gate opens from the main thread's own event loop, which runs only
    // while the main thread waits inside loadMessage.
    bool served = false;
    QTimer::singleShot(0, [&] {
        served = true;
        server.open();
    });
    EXPECT_NO_THROW(m_loader->loadMessage(message));
    worker.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(workerFailure, QString());
    EXPECT_FALSE(m_loader->isMessageLoading(message));
    EXPECT_EQ(fileBytes(pathOf(message)), body);
    EXPECT_EQ(noticesAfterServing(2), (QStringList{"WillBegin", "DidFinish"}));
    m_account->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString() << " (one FETCH for both)";
}

TEST_F(ZOMessageLoaderTest, CancellingAFetchThatHasNotStartedMakesEveryWaiterRaiseAborted)
{
    const ZMessageList messages = mirrored({"one"});
    const auto message = messages.first();
    ASSERT_TRUE(QFile::remove(pathOf(message)));
    const auto center = ZJobCenter::defaultCenter();
    const auto previous = center->delegate();
    const auto holder = std::make_shared<ZHoldingDelegate>();
    center->setDelegate(holder);
    const auto restore = qScopeGuard([&] { center->setDelegate(previous); });

    QString workerFailure;
    std::thread worker([&] {
        try {
            m_loader->loadMessage(message);
        } catch (const ZException &e) {
            workerFailure = e.name() + QStringLiteral(": ") + e.reason();
        }
    });
    ASSERT_TRUE(zServeUntil([&] { return m_loader->isMessageLoading(message); }));
    EXPECT_TRUE(center->hasWaitingJobs());
    // Asked for in the background now, the waiting job gets a row of the
    // progress panel, once; no second job is posted.
    ZProgressPanel *panel = ZProgressPanel::sharedProgressPanel();
    const qsizetype rows = panel->items().size();
    EXPECT_TRUE(m_loader->loadMessageInBackground(message));
    EXPECT_TRUE(m_loader->loadMessageInBackground(message));
    EXPECT_EQ(panel->items().size(), rows + 1);
    const auto dropRow = qScopeGuard([&] {
        if (panel->items().size() > rows)
            panel->removeItem(panel->items().last());
    });
    QTimer::singleShot(0, [&] { m_loader->cancelLoadingMessage(message); });
    QString mainFailure;
    try {
        m_loader->loadMessage(message);
    } catch (const ZException &e) {
        mainFailure = e.name() + QStringLiteral(": ") + e.reason();
    }
    worker.join();
    EXPECT_EQ(mainFailure, QStringLiteral("ZUserAbortException: Aborted"));
    EXPECT_EQ(workerFailure, QStringLiteral("ZUserAbortException: Aborted"));
    EXPECT_FALSE(center->hasWaitingJobs()) << "the job left the center";
    EXPECT_FALSE(m_loader->isMessageLoading(message));
    EXPECT_EQ(noticesAfterServing(1), QStringList{"DidCancel"});
    EXPECT_FALSE(QFile::exists(pathOf(message)));
    EXPECT_EQ(m_account->numberOfBusyStores(), 0);
}

TEST_F(ZOMessageLoaderTest, AConnectionDroppedInTheBodyLeavesTheEmptyFileAsItWasAndTellsTheWaiter)
{
    const ZMessageList messages = mirrored({"one"});
    const auto message = messages.first();
    const QByteArray body = messageBytes("one");
    ZScriptedServer server(selectingInbox(1)
                           + findingUID(1, 1, 3)
                           + QStringList{"C: A0004 FETCH 1 BODY.PEEK[]",
                                         QStringLiteral("S: * 1 FETCH (BODY[] {%1}").arg(body.size()),
                                         "R: " + QString::fromLatin1(body.left(body.size() / 2)), "X"});
    pointAccountAtScript(server.port());
    writeFile(pathOf(message), QByteArray());

    ZLogCapture quiet;
    QString failure;
    std::thread worker([&] {
        try {
            m_loader->loadMessage(message);
        } catch (const ZException &e) {
            failure = e.name();
        }
    });
    worker.join();
    EXPECT_FALSE(failure.isEmpty()) << "the waiter hears of the failure";
    EXPECT_NE(failure, ZUserAbortException);
    EXPECT_EQ(fileBytes(pathOf(message)), QByteArray()) << "nothing half-written under the message's name";
    EXPECT_EQ(leftovers(pathOf(message)), QStringList());
    EXPECT_TRUE(m_loader->shouldLoadMessage(message, nullptr)) << "it can be loaded again";
    EXPECT_EQ(noticesAfterServing(2), (QStringList{"WillBegin", "DidFail with failure"}));
    m_account->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZOMessageLoaderTest, ThePlaceholderNamesSenderAndSubjectOrSaysTheyAreUnknown)
{
    makeAccount(false);
    auto inbox = mirror(QStringLiteral("INBOX"));
    inbox->appendMessages(messagesOf({messageBytes("Plans"), "To: road@example.org\r\n\r\nNo subject, no sender.\r\n"}));
    const ZMessageList messages = inbox->messages();
    ASSERT_EQ(messages.size(), 2);
    const QString expected = QStringLiteral("\n\n\nThe message from %1 concerning \"%2\" has not been downloaded from "
                                            "the server. You need to take this account online in order to download it.");
    EXPECT_EQ(ZOOfflineMessagePlaceholder(messages.at(0))->toPlainText(),
              expected.arg(QStringLiteral("Ann <ann@example.org>"), QStringLiteral("Plans")));
    EXPECT_EQ(ZOOfflineMessagePlaceholder(messages.at(1))->toPlainText(),
              expected.arg(QStringLiteral("<unknown sender>"), QStringLiteral("<unknown subject>")));
}
