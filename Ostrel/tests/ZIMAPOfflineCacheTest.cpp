// The offline command log against the private Dovecot: what recording
// leaves in the log and on disk, the log read back after a restart, an
// append cancelled by its delete, the replay as the account goes online,
// and a log file that cannot be read.
#include "ZIMAPRoadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "ZIMAP/wire/ZIMAPFlags.h"

namespace {

int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

class ZIMAPOfflineCacheTest : public ZIMAPRoadDovecot {
protected:
    std::shared_ptr<ZIMAPCommandCache> cache()
    {
        return std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(m_account));
    }
    QString cacheDirectory()
    {
        return std::dynamic_pointer_cast<ZOLocalStore>(m_account->localStore())->path()
               + QStringLiteral("/.OfflineCache");
    }
    // Runs the road's work on a job thread; fails the test when it raised.
    void onThread(const std::function<void(ZCommand &)> &work)
    {
        const auto failure = zRunOnThread(work);
        ASSERT_FALSE(failure) << zReason(failure).toStdString();
    }
    // Takes the account online as its command does, replaying the log.
    QString goOnline()
    {
        auto command = std::make_shared<ZIMAPChangeOnlineStatusCommand>(m_account, 1);
        command->setRaisesUserAbortException(true);
        return zReason(zRunOnThread(command, true));
    }
    QStringList serverFlags(const QString &name)
    {
        auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(name));
        folder->openWithMode(ZFolder::ReadOnly);
        QStringList flags;
        for (const auto &message : folder->messages())
            flags << message->subject() + u' ' + zimap::IMAP_flagList(*message->flags());
        folder->close(false);
        flags.sort();
        return flags;
    }
};

TEST_F(ZIMAPOfflineCacheTest, ReadMarksOneByOneLeaveOneCoalescedStoreThatSurvivesARestart)
{
    makeAccount();
    QList<QByteArray> subjects;
    for (int i = 1; i <= 500; ++i)
        subjects << "m" + QByteArray::number(i);
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), subjects);
    ZMessageList messages = inbox->messages();
    ASSERT_EQ(messages.size(), 500);
    goOffline();
    // Out of order, as a reader might go: the ranges still merge.
    std::reverse(messages.begin(), messages.begin() + 250);
    const auto seen = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
    onThread([&](ZCommand &command) {
        for (const auto &message : messages)
            ZIMAPRoad::addFlags(command, seen, nullptr, {message}, inbox, m_account);
    });
    const QStringList expected{QStringLiteral("INBOX: STORE 1:500 +FLAGS (\\Seen) -FLAGS ()")};
    EXPECT_EQ(cache()->descriptions(), expected);
    EXPECT_EQ(inbox->unreadMessageCount(), 0) << "the mirror changes at once";

    EXPECT_EQ(modeOf(cacheDirectory()), 0700);
    EXPECT_EQ(modeOf(cacheDirectory() + QStringLiteral("/CommandCache")), 0600);
    // What a new process reads: every recording that returned is on disk.
    EXPECT_EQ(ZIMAPCommandCache(m_account).descriptions(), expected);
}

TEST_F(ZIMAPOfflineCacheTest, AnAppendDeletedOfflineLeavesNoTraceUnlessItWasCopiedFirst)
{
    makeAccount();
    auto drafts = mirror(QStringLiteral("Drafts"));
    auto archive = mirror(QStringLiteral("Archive"));
    goOffline();
    const auto flagged = ZFlags::flagsWithSystemFlags(ZFlags::Flagged);

    // Written, flagged and deleted offline: nothing is left to send.
    onThread([&](ZCommand &command) {
        ZIMAPRoad::appendMessages(command, messagesOf({messageBytes("draft")}), drafts, true, m_account);
        ASSERT_EQ(drafts->messages().size(), 1);
        ZIMAPRoad::addFlags(command, flagged, nullptr, drafts->messages(), drafts, m_account);
        EXPECT_EQ(cache()->descriptions().size(), 2);
        EXPECT_TRUE(QFileInfo::exists(cacheDirectory() + QStringLiteral("/1")));
        ZIMAPRoad::deleteUIDMessages(command, drafts->messages(), drafts, m_account);
    });
    EXPECT_EQ(cache()->descriptions(), QStringList());
    EXPECT_EQ(drafts->messageCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(cacheDirectory())) << "saving the empty log removes the folder";

    // Copied before the delete: the copy refers to it, so it must reach the
    // server and be expunged there.
    onThread([&](ZCommand &command) {
        ZIMAPRoad::appendMessages(command, messagesOf({messageBytes("kept")}), drafts, true, m_account);
        ZIMAPRoad::copyUIDMessages(command, drafts->messages(), drafts, archive, m_account);
        ZIMAPRoad::deleteUIDMessages(command, drafts->messages(), drafts, m_account);
    });
    EXPECT_EQ(cache()->descriptions(),
              (QStringList{"APPEND Drafts 1", "Drafts: COPY 1 Archive", "Drafts: EXPUNGE 1"}));
    EXPECT_EQ(sortedSubjectsOf(archive), QStringList{"kept"});
    const auto copy = std::dynamic_pointer_cast<ZOLocalMessage>(archive->messages().value(0));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->UID(), -1);
    EXPECT_EQ(copy->temporaryUID(), 2) << "temporary UIDs are not handed out twice";
}

TEST_F(ZIMAPOfflineCacheTest, AnOfflineAppendAndItsFlagsReachTheServerOnceWhenGoingOnline)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"old"});
    goOffline();
    const auto flagged = ZFlags::flagsWithSystemFlags(ZFlags::Flagged);
    onThread([&](ZCommand &command) {
        ZIMAPRoad::appendMessages(command, messagesOf({messageBytes("written")}), inbox, true, m_account);
        ZMessageList written;
        for (const auto &message : inbox->messages())
            if (message->subject() == QStringLiteral("written"))
                written << message;
        ZIMAPRoad::addFlags(command, flagged, nullptr, written, inbox, m_account);
    });
    ASSERT_EQ(cache()->descriptions(),
              (QStringList{"APPEND INBOX 1", "INBOX: STORE 1 +FLAGS (\\Flagged) -FLAGS ()"}));

    ASSERT_EQ(goOnline(), QString());
    EXPECT_TRUE(m_account->isOnline());
    EXPECT_EQ(cache()->descriptions(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(cacheDirectory()));
    EXPECT_EQ(serverFlags(QStringLiteral("INBOX")), (QStringList{"old ()", "written (\\Flagged)"}))
        << "the STORE found the appended message through APPENDUID";
    // Read afresh: the temporary copy was expunged through another object.
    inbox->close(false);
    inbox->openWithMode(ZFolder::ReadWrite);
    EXPECT_EQ(sortedSubjectsOf(inbox), QStringList{"old"}) << "the temporary copy left the mirror";
    EXPECT_EQ(m_services->flushedUpdates(), QStringList{QStringLiteral("Road: INBOX")});

    onThread([&](ZCommand &command) { ZIMAPRoad::updateMessagesInFolder(command, inbox, m_account); });
    EXPECT_EQ(sortedSubjectsOf(inbox), (QStringList{"old", "written"})) << "the server's copy, once";
    QStringList mirrored;
    for (const auto &message : inbox->messages()) {
        try {
            mirrored << message->subject() + u' ' + zimap::IMAP_flagList(*message->flags());
        } catch (const ZException &e) {
            mirrored << e.name();
        }
    }
    EXPECT_EQ(mirrored, (QStringList{"old ()", "written (\\Flagged)"}));
}

TEST_F(ZIMAPOfflineCacheTest, ALogCutShortIsSetAsideAndTheAccountStillGoesOnline)
{
    makeAccount();
    serverAndMirror(QStringLiteral("INBOX"), {"one"});
    goOffline();
    QDir().mkpath(cacheDirectory());
    const QByteArray whole = ZPropertyList::toData(
        QVariantMap{{"Version", 0}, {"Arguments", QVariantList{QVariantList{4, "INBOX", "1", false}}}},
        ZPropertyList::Format::Binary);
    QFile file(cacheDirectory() + QStringLiteral("/CommandCache"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(whole.left(whole.size() / 2));
    file.close();
    QFile message(cacheDirectory() + QStringLiteral("/3"));
    ASSERT_TRUE(message.open(QIODevice::WriteOnly));
    message.write("<plist/>");
    message.close();

    ZLogCapture log;
    EXPECT_EQ(cache()->descriptions(), QStringList());
    EXPECT_TRUE(log.contains(QStringLiteral("set aside as"))) << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(cacheDirectory() + QStringLiteral("/CommandCache")));
    EXPECT_TRUE(QFileInfo::exists(cacheDirectory() + QStringLiteral("/CommandCache.unloadable.1")));

    ASSERT_EQ(goOnline(), QString());
    EXPECT_TRUE(m_account->isOnline());
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), QStringList{"one"}) << "nothing of the cut log was sent";
    QFile aside(cacheDirectory() + QStringLiteral("/CommandCache.unloadable.1"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), whole.left(whole.size() / 2)) << "never overwritten";
    EXPECT_TRUE(QFileInfo::exists(cacheDirectory() + QStringLiteral("/3"))) << "its message files stay";
}

// A program killed after recording offline may start with a mirror that
// has not written out its own side of a change (the indices go to disk some
// time later): the Inbox still shows the message moved away, a folder the
// old flags. So going online brings every folder a step touched up to date,
// the move's source as well as its destination.
TEST_F(ZIMAPOfflineCacheTest, GoingOnlineUpdatesEveryFolderAReplayedStepTouched)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"moved", "kept"});
    auto archive = serverAndMirror(QStringLiteral("Archive"), {});
    auto work = serverAndMirror(QStringLiteral("Work"), {"flagged"});
    goOffline();
    onThread([&](ZCommand &command) {
        for (const auto &message : inbox->messages())
            if (message->subject() == QStringLiteral("moved"))
                ZIMAPRoad::moveUIDMessages(command, {message}, inbox, archive, m_account);
        ZIMAPRoad::addFlags(command, ZFlags::flagsWithSystemFlags(ZFlags::Flagged), nullptr, work->messages(), work,
                            m_account);
    });
    ASSERT_EQ(goOnline(), QString());
    QStringList updated = m_services->flushedUpdates();
    updated.sort();
    EXPECT_EQ(updated, (QStringList{"Road: Archive", "Road: INBOX", "Road: Work"}));
}
