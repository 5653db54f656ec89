// The update queue of the folder update command (one update per account
// and folder, a thread's end handing over what it left) and the change of
// online status against the private Dovecot: the replay runs once, on the
// command's thread, under the status lock; going offline empties the pool;
// a failed replay frees lock and store.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Platform/core/ZException.h"

#include <gtest/gtest.h>

namespace {

// An offline log whose replay only records where it ran, or raises.
class ZRecordingOfflineCache : public ZIMAPOfflineCache {
public:
    void addFlags(const std::shared_ptr<ZFlags> &, const std::shared_ptr<ZFlags> &, const ZMessageList &,
                  const std::shared_ptr<ZFolder> &) override
    {
    }
    void copyMessages(const ZMessageList &, const std::shared_ptr<ZFolder> &, const std::shared_ptr<ZFolder> &) override
    {
    }
    void moveMessages(const ZMessageList &, const std::shared_ptr<ZFolder> &, const std::shared_ptr<ZFolder> &) override
    {
    }
    void deleteMessages(const ZMessageList &, const std::shared_ptr<ZFolder> &) override {}
    void appendMessages(const ZMessageList &, const std::shared_ptr<ZFolder> &) override {}
    void performPendingCommandsWithCurrentService(const std::shared_ptr<ZService> &store) override
    {
        ++replays;
        replayThread = std::this_thread::get_id();
        hadStore = bool(store);
        // The exclusive lock is held: no shared hold is granted meanwhile.
        sharedHoldRefused = !account->disableOnlineStatusChange();
        if (!sharedHoldRefused)
            account->enableOnlineStatusChange();
        if (fails)
            throw ZException(NSGenericException, QStringLiteral("replay refused"));
    }

    std::shared_ptr<ZIMAPAccount> account;
    std::atomic<int> replays{0};
    std::thread::id replayThread;
    bool hadStore = false;
    bool sharedHoldRefused = false;
    bool fails = false;
};

class ZRecordingServices : public ZIMAPCommandServices {
public:
    std::shared_ptr<ZIMAPOfflineCache> offlineCache(const Account &) override { return cache; }
    std::shared_ptr<ZRecordingOfflineCache> cache = std::make_shared<ZRecordingOfflineCache>();
};

class ZIMAPUpdateCommandsTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        m_recording = std::make_shared<ZRecordingServices>();
        m_recording->setPostsFlushedUpdates(false);
        ZIMAPRoad::setServices(m_recording);
    }
    std::exception_ptr changeStatus(qint64 status)
    {
        auto command = std::make_shared<ZIMAPChangeOnlineStatusCommand>(m_account, status);
        command->setRaisesUserAbortException(true);
        return zRunOnThread(command);
    }

    std::shared_ptr<ZRecordingServices> m_recording;
};

TEST_F(ZIMAPUpdateCommandsTest, QueueKeepsOneUpdatePerAccountAndFolderAndAThreadsEndHandsItOver)
{
    makeAccount();
    auto other = ZAccount::accountWithProperties<ZIMAPAccount>(
        QVariantMap{{QStringLiteral("Name"), QStringLiteral("Other")}, {QStringLiteral("Online"), true}});
    QStringList queuedInThread;
    const auto failure = zRunOnThread([&](ZCommand &) {
        for (const auto &account : {m_account, other, m_account})
            ZIMAPRoad::services()->enqueueUpdateMessages(account, QStringLiteral("Archive"));
        ZIMAPRoad::services()->enqueueUpdateMessages(m_account, QStringLiteral("Archive/2007"));
        queuedInThread = m_recording->queuedUpdates();
        ZIMAPUpdateMessagesCommand::removeQueuedCommandsWithAccount(other);
        // Not flushed: the thread's end hands it over.
    });
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(queuedInThread, (QStringList{"Road: Archive", "Other: Archive", "Road: Archive/2007"}));
    EXPECT_EQ(m_recording->flushedUpdates(), (QStringList{"Road: Archive", "Road: Archive/2007"}));

    // A flush with nothing queued hands over nothing; a flushed queue is gone.
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) {
        ZIMAPRoad::services()->flushQueuedUpdateMessages();
        ZIMAPRoad::services()->enqueueUpdateMessages(m_account, QStringLiteral("INBOX"));
        ZIMAPRoad::services()->flushQueuedUpdateMessages();
        EXPECT_TRUE(m_recording->queuedUpdates().isEmpty());
    }));
    EXPECT_EQ(m_recording->flushedUpdates().size(), 3);
}

TEST_F(ZIMAPUpdateCommandsTest, FlushedUpdatesBecomeJobsOnTheMainThread)
{
    makeAccount();
    m_recording->setPostsFlushedUpdates(true);
    s_server->addMessage(user(), messageBytes("queued"));
    const auto inbox = mirror(QStringLiteral("INBOX"));
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) {
        ZIMAPRoad::services()->enqueueUpdateMessages(m_account, QStringLiteral("INBOX"));
    }));
    // The job (on the default center, no controller here) updates the folder.
    EXPECT_TRUE(zServeUntil([&] { return inbox->messageCount() == 1; }, 20000));
    EXPECT_TRUE(zServeUntil([&] { return m_account->numberOfBusyStores() == 0; }, 20000));
}

TEST_F(ZIMAPUpdateCommandsTest, GoingOnlineReplaysOnceUnderTheLockAndOfflineEmptiesThePool)
{
    makeAccount(false);
    m_recording->cache->account = m_account;
    const auto failure = changeStatus(1);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_TRUE(m_account->isOnline());
    EXPECT_EQ(m_recording->cache->replays, 1);
    EXPECT_TRUE(m_recording->cache->hadStore);
    EXPECT_TRUE(m_recording->cache->sharedHoldRefused);
    EXPECT_NE(m_recording->cache->replayThread, std::this_thread::get_id());
    EXPECT_EQ(m_account->numberOfBusyStores(), 0);
    EXPECT_EQ(m_account->numberOfIdleStores(), 1);

    // Already online: no lock, no replay.
    ASSERT_FALSE(changeStatus(1));
    EXPECT_EQ(m_recording->cache->replays, 1);

    ASSERT_FALSE(changeStatus(0));
    EXPECT_FALSE(m_account->isOnline());
    EXPECT_EQ(m_account->numberOfBusyStores() + m_account->numberOfIdleStores(), 0);
    EXPECT_EQ(m_recording->cache->replays, 1);
}

TEST_F(ZIMAPUpdateCommandsTest, AFailedReplayLeavesTheAccountOfflineAndFreesLockAndStore)
{
    makeAccount(false);
    m_recording->cache->account = m_account;
    m_recording->cache->fails = true;
    EXPECT_EQ(zReason(changeStatus(1)), QStringLiteral("NSGenericException: replay refused"));
    EXPECT_FALSE(m_account->isOnline());
    EXPECT_EQ(m_account->numberOfBusyStores(), 0);
    EXPECT_TRUE(m_account->disableOnlineStatusChange()) << "the status lock is free";
    m_account->enableOnlineStatusChange();

    // Online for this thread only: replayed, then online while it runs.
    m_recording->cache->fails = false;
    bool onlineInThread = false;
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) {
        auto command = std::make_shared<ZIMAPChangeOnlineStatusCommand>(m_account, -1);
        command->invoke();
        onlineInThread = m_account->isOnline();
    }));
    EXPECT_TRUE(onlineInThread);
    EXPECT_FALSE(m_account->ZMailAccount::isOnline()) << "the saved switch stays offline";
    EXPECT_EQ(m_recording->cache->replays, 2);
}

} // namespace
