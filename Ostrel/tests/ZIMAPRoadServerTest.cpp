// The IMAP road against the private Dovecot, with the stand-in account
// commands: moves and copies on the server with the mirror following, a
// refusal that leaves the mirror alone, the offline road without a word to
// the server, the online-status hold, and the flag caches.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>

using ZIMAPRoadServerTest = ZIMAPRoadDovecot;

// Moves three mirrored messages over a live connection and checks both sides afterwards: the
// server by a second store that logs in for itself, the mirrors by their own counts. The target
// mirror fills in a separate step, when an update of that folder is run by hand at the end.
TEST_F(ZIMAPRoadServerTest, OnlineMoveLeavesMessagesOnlyInTheTargetAndQueuesOneUpdate)
{
    makeAccount();
    // This message goes straight to the server and no update of the Archive mirror follows, so
    // that mirror starts empty. That is why its count is still 0 after the move, and why the later
    // update brings in four messages, not three.
    ASSERT_TRUE(s_server->addMessage(user(), messageBytes("old"), QStringLiteral("Archive")));
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two", "three"});
    auto archive = mirror(QStringLiteral("Archive"));
    // The list is taken before the move, because the source mirror drops these messages and could
    // not supply them afterwards.
    const ZMessageList messages = inbox->messages();
    ASSERT_EQ(messages.size(), 3);

    QStringList queuedInThread;
    const auto failure = zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::moveUIDMessages(command, messages, inbox, archive, m_account);
        // The queue has to be read inside the work function. Once the thread has ended it is
        // flushed, and the entry can then be seen under flushedUpdates() instead.
        queuedInThread = m_services->queuedUpdates();
    });
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), QStringList());
    // serverSubjects() sorts its result, so this is alphabetical order and says nothing about the
    // order in which the messages arrived.
    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")), (QStringList{"old", "one", "three", "two"}));
    EXPECT_EQ(inbox->messageCount(), 0) << "the source mirror drops them";
    EXPECT_EQ(archive->messageCount(), 0) << "the target's mirror waits for its update";
    EXPECT_EQ(queuedInThread, QStringList{QStringLiteral("Road: Archive")});
    EXPECT_EQ(m_services->flushedUpdates(), QStringList{QStringLiteral("Road: Archive")})
        << "the thread's end flushes its queue";

    // The queued update brings them into the target's mirror.
    ASSERT_FALSE(zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::updateMessagesInFolder(command, archive, m_account);
    }));
    EXPECT_EQ(sortedSubjectsOf(archive), (QStringList{"old", "one", "three", "two"}));
}

// Copies a list that mixes two messages known to the server with one made in the mirror alone. The
// first two are copied on the server and the third is copied from mirror to mirror.
TEST_F(ZIMAPRoadServerTest, CopyOfServerAndOfflineMadeMessagesTakesTwoRoads)
{
    makeAccount();
    ASSERT_TRUE(s_server->addMessage(user(), messageBytes("old"), QStringLiteral("Archive")));
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    // Made offline: no UID, a temporary one.
    inbox->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("offline"))}, 7);
    auto archive = mirror(QStringLiteral("Archive"));
    const ZMessageList messages = inbox->messages();
    ASSERT_EQ(messages.size(), 3);

    std::optional<ZMessageList> withoutUID;
    // The split yields the UIDs as a set and hands the messages without one back through the
    // optional list. Of three messages here, two give the set 1:2 and the third lands in
    // withoutUID.
    const auto UIDs = ZIMAPRoad::splitMessagesByUID(&messages, true, &withoutUID);
    EXPECT_EQ(UIDs->description(), QStringLiteral("1:2"));
    ASSERT_TRUE(withoutUID);
    EXPECT_EQ(withoutUID->size(), 1);
    std::optional<ZMessageList> untouched;
    // The out parameter may be null; the set still holds the two UIDs.
    EXPECT_EQ(ZIMAPRoad::splitMessagesByUID(&messages, false, nullptr)->count(), 2u);
    // With no message list the result is a null set, not an empty one, and the optional stays
    // unset. A caller must therefore test the pointer before using it.
    EXPECT_EQ(ZIMAPRoad::splitMessagesByUID(nullptr, false, &untouched), nullptr);
    EXPECT_FALSE(untouched);

    QStringList queuedInThread;
    const auto failure = zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::copyUIDMessages(command, messages, inbox, archive, m_account);
        queuedInThread = m_services->queuedUpdates();
    });
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")), (QStringList{"old", "one", "two"}));
    // Neither "old" nor the two messages copied on the server show here, since no update of
    // Archive has run in this test; the queued one below would fetch them.
    EXPECT_EQ(subjectsOf(archive), QStringList{"offline"}) << "only the offline-made one is copied in the mirror";
    EXPECT_EQ(subjectsOf(inbox), (QStringList{"one", "two", "offline"}));
    EXPECT_EQ(queuedInThread, QStringList{QStringLiteral("Road: Archive")});
}

// Makes the server refuse the target folder and checks that the failure comes out as an exception
// with nothing half done: source messages present and unmarked on both sides, no update flushed,
// no store kept busy.
TEST_F(ZIMAPRoadServerTest, RefusedMoveRaisesTheServersTextAndLeavesTheMirror)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    // The mirror has a folder the server neither has nor will create (a
    // missing folder it can make is made by the move).
    auto nowhere = mirror(QStringLiteral("~bad"));
    const ZMessageList messages = inbox->messages();
    const auto failure = zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::moveUIDMessages(command, messages, inbox, nowhere, m_account);
    });
    ASSERT_TRUE(failure);
    // zReason() joins the exception's name and its reason, so the test looks for the protocol
    // error prefix anywhere in the text and does not depend on the rest of the server's wording.
    EXPECT_TRUE(zReason(failure).contains(QStringLiteral("IMAP Protocol Error: "))) << zReason(failure).toStdString();
    EXPECT_EQ(subjectsOf(inbox), (QStringList{"one", "two"}));
    for (const auto &message : inbox->messages())
        EXPECT_FALSE(message->flags()->containsSystemFlags(ZFlags::Deleted));
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), (QStringList{"one", "two"}));
    EXPECT_TRUE(m_services->flushedUpdates().isEmpty());
    EXPECT_EQ(m_account->numberOfBusyStores(), 0) << "the store went back to the pool";
}

TEST_F(ZIMAPRoadServerTest, FlagChangesOnlineReachServerAndMirrorOfflineOnlyTheMirrorAndTheCache)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    const auto seen = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
    const auto flagged = ZFlags::flagsWithSystemFlags(ZFlags::Flagged);
    ASSERT_FALSE(zRunOnThread([&](ZCommand &command) {
        // The arguments after the command are the flags to add, then the flags to remove, with
        // null for none. The offline call below uses both.
        ZIMAPRoad::addFlags(command, seen, nullptr, inbox->messages(), inbox, m_account);
    }));
    EXPECT_EQ(inbox->unreadMessageCount(), 0);
    // The server is asked through the separate reader store, so a change made in the mirror alone
    // could not satisfy this check.
    auto serverInbox = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    serverInbox->openWithMode(ZFolder::ReadOnly);
    EXPECT_EQ(serverInbox->unreadMessageCount(), 0);
    serverInbox->close(false);

    // Offline: the mirror and the cache, no login.
    m_account->removeAllCachedStores();
    goOffline();
    // Counted after the reader and the online flag change have logged in, so a higher count at the
    // end can come only from the offline call.
    const int loginsBefore = logins();
    ASSERT_FALSE(zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::addFlags(command, flagged, seen, inbox->messages(), inbox, m_account);
    }));
    for (const auto &message : inbox->messages()) {
        EXPECT_TRUE(message->flags()->containsSystemFlags(ZFlags::Flagged));
        // The online step set Seen on both messages, which makes its removal here a visible
        // change.
        EXPECT_FALSE(message->flags()->containsSystemFlags(ZFlags::Seen));
    }
    const auto cache = std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(m_account));
    ASSERT_TRUE(cache);
    const QStringList operations = cache->descriptions();
    ASSERT_EQ(operations.size(), 1);
    // Two messages and two flag changes are folded into a single cached operation, with the UIDs
    // written as a range.
    EXPECT_EQ(operations.first(), QStringLiteral("INBOX: STORE 1:2 +FLAGS (\\Flagged) -FLAGS (\\Seen)"));
    EXPECT_EQ(logins(), loginsBefore) << s_server->log().toStdString();
}

// Holds the online-status lock, starts a command that must wait for it, then ends the wait by an
// abort or by unlocking. The delay until the command ends shows whether it was woken or merely
// looked again after a period.
TEST_F(ZIMAPRoadServerTest, TheReleaseOrAnAbortWakesAWaitForTheHold)
{
    makeAccount();
    auto inbox = mirror(QStringLiteral("INBOX"));
    auto changer = zPoolCommand(m_account, QStringLiteral("/"));
    struct Case {
        const char *name;
        bool aborts;
        QString failure;
    } cases[] = {
        {"an abort", true, QStringLiteral("ZUserAbortException: Aborted")},
        {"the release of the status lock", false, QString()},
    };
    // Ten waits each: a wait that only looked again every 100 ms would be
    // late in about half of them, while a busy machine may keep one woken
    // thread off the processor for a moment (never for a poll's period).
    constexpr int attempts = 10;
    // Half the poll period. If each wait had an even chance of being late, at most one late wait
    // in ten would come up in 11 of 1024 runs, so a polling wait would rarely pass.
    constexpr qint64 wakeLimitMs = 50;
    constexpr qint64 pollPeriodMs = 100;
    for (const Case &c : cases) {
        int late = 0;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            SCOPED_TRACE(testing::Message() << c.name << ", attempt " << attempt);
            // The lock must be held before the thread starts, or the command could get through
            // without waiting.
            ASSERT_TRUE(m_account->lockOnlineStatusForCommand(changer));
            auto command = std::make_shared<ZRoadTestCommand>([&](ZCommand &self) {
                ZIMAPRoad::addFlags(self, ZFlags::flagsWithSystemFlags(ZFlags::Seen), nullptr, {}, inbox, m_account);
            });
            // The abort case expects the abort to come out of invoke() as an exception, which the
            // thread's catch block then keeps.
            command->setRaisesUserAbortException(true);
            QElapsedTimer clock;
            clock.start();
            // -1 stands for not ended yet. It is atomic because this thread reads it while the
            // other may write it; failure is a plain variable and is read only after the join.
            std::atomic<qint64> endedAtMs{-1};
            std::exception_ptr failure;
            std::thread thread([&] {
                try {
                    command->invoke();
                } catch (...) {
                    failure = std::current_exception();
                }
                endedAtMs = clock.elapsed();
            });
            // The pause lets the command reach its wait. The first attempt lasts more than three
            // poll periods, to show that the wait does not end by itself.
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt == 0 ? 350 : 150));
            EXPECT_EQ(endedAtMs.load(), -1) << "still waiting";
            // Read just before the wake. If this gives 152 and the command ends at 155, the wake
            // took 3 ms.
            const qint64 wokenAtMs = clock.elapsed();
            if (c.aborts)
                command->abort();
            else
                m_account->unlockOnlineStatus();
            thread.join();
            // In the abort case the lock stays held until the thread has ended, so the abort alone
            // can have woken it. In the other case it was already released above.
            if (c.aborts)
                m_account->unlockOnlineStatus();
            EXPECT_EQ(zReason(failure), c.failure);
            const qint64 wakeMs = endedAtMs.load() - wokenAtMs;
            // Two limits apply: a single wake of 100 ms or more fails at once, while one from 50
            // to 99 ms is merely counted as late, and one such is allowed per case.
            EXPECT_LT(wakeMs, pollPeriodMs);
            if (wakeMs >= wakeLimitMs)
                ++late;
            // The hold was never taken, or given back: a status change may
            // go on at once.
            ASSERT_TRUE(m_account->lockOnlineStatusForCommand(changer));
            m_account->unlockOnlineStatus();
        }
        EXPECT_LE(late, 1) << c.name << ": waits woken later than " << wakeLimitMs << " ms";
    }
}

// Builds the caches of flags that a target folder's permanent flags do not cover, keyed by message
// or by new UID. Only the first message carries extra flags, so it alone can produce an entry.
TEST_F(ZIMAPRoadServerTest, FlagCachesKeepWhatTheTargetCannot)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    const ZMessageList messages = inbox->messages();
    inbox->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged, {QStringLiteral("Work")}), {messages.at(0)});
    // Neither Flagged nor the keyword Work is among these, so both have to be kept in the cache.
    const auto permanent = ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Deleted);

    const QVariantMap byKey = ZIMAPFlagsCacheWithMessages(messages, permanent);
    EXPECT_EQ(byKey.size(), 1) << "the message without unkept flags gets no entry";
    EXPECT_EQ(byKey.value(byKey.firstKey()).toString(), QStringLiteral("(\\Flagged Work)"));
    EXPECT_TRUE(byKey.firstKey().startsWith(QStringLiteral("<one@example.org> "))) << byKey.firstKey().toStdString();

    // Source and target sets pair by position: UID 1 became 40 and UID 2 became 41. The second
    // message has no flags to keep, so 41 gets no entry.
    const ZIMAPCopyUID copyUID(5, ZSequenceSet::sequenceSetWithString(QStringLiteral("1:2")).get(),
                               ZSequenceSet::sequenceSetWithString(QStringLiteral("40:41")).get());
    EXPECT_EQ(ZIMAPUIDFlagsCacheWithCopyUID(messages, permanent, copyUID),
              (QVariantMap{{QStringLiteral("40"), QStringLiteral("(\\Flagged Work)")}}));
    // AnyKeyword covers Work and Flagged is named outright, so nothing is left to cache.
    const auto anyKeyword = ZFlags::flagsWithSystemFlags(ZFlags::Flagged | ZFlags::AnyKeyword);
    EXPECT_TRUE(ZIMAPUIDFlagsCacheWithCopyUID(messages, anyKeyword, copyUID).isEmpty());

    // Appends with the target's permanent flags unknown: every flag but
    // \Recent, paired with the answer's UIDs in order; an answer naming
    // fewer UIDs pairs the last messages and leaves the first for a cache
    // by message key.
    const ZIMAPAppendUID appendUID(5, ZSequenceSet::sequenceSetWithString(QStringLiteral("8:9")).get());
    EXPECT_EQ(ZIMAPUIDFlagsCacheWithAppendUID(messages, nullptr, appendUID),
              (QVariantMap{{QStringLiteral("8"), QStringLiteral("(\\Flagged Work)")}}));
    // One UID for two messages: 8 goes to the second, which has no flags, so the map is empty. The
    // first is handed back in unpaired, with its flags still to be kept another way.
    const ZIMAPAppendUID shortAnswer(5, ZSequenceSet::sequenceSetWithString(QStringLiteral("8")).get());
    ZMessageList unpaired;
    EXPECT_TRUE(ZIMAPUIDFlagsCacheWithAppendUID(messages, nullptr, shortAnswer, &unpaired).isEmpty());
    ASSERT_EQ(unpaired.size(), 1);
    EXPECT_EQ(unpaired.at(0), messages.at(0));
}
