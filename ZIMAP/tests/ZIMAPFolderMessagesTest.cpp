#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZIMAP/wire/ZSequenceSet.h"

#include <gtest/gtest.h>

namespace {
struct Session {
    std::shared_ptr<ZIMAPStore> store;
    std::shared_ptr<ZIMAPFolder> inbox;
    QStringList events;
    explicit Session(const ZScriptedServer &server)
    {
        store = ZIMAPStore::storeWithSession(
            nullptr, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1:%1").arg(server.port())));
        store->connect();
        store->setKeepAliveTimeout(3600);
        inbox = std::dynamic_pointer_cast<ZIMAPFolder>(
            store->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator));
        for (const QString &name : {ZFolderDidAddMessagesNotification, ZFolderDidRemoveMessagesNotification,
                                    ZFolderDidChangeFlagsNotification})
            ZNotificationCenter::defaultCenter().addObserver(this, name, inbox.get(),
                                                             [this](const ZNotification &n) { events << n.name(); });
        inbox->openWithMode(ZFolder::ReadWrite);
    }
    ~Session() { ZNotificationCenter::defaultCenter().removeObserver(this); }
    std::shared_ptr<ZIMAPMessage> message(qint64 number)
    {
        return std::dynamic_pointer_cast<ZIMAPMessage>(inbox->messageWithMessageNumber(number));
    }
};

std::shared_ptr<ZFetchProfile> profileOf(const QStringList &items)
{
    auto profile = std::make_shared<ZFetchProfile>();
    profile->setItems(items);
    return profile;
}
} // namespace

TEST(ZIMAPFolderMessagesTest, SafeExpungeWithoutUIDPLUSAndUnsolicitedData)
{
    const auto deleted = ZFlags::flagsWithSystemFlags(ZFlags::Deleted);
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1] hello",
                            "C: A0000 SELECT INBOX", "S: * 5 EXISTS", "S: * OK [UIDNEXT 20] next",
                            "S: A0000 OK [READ-WRITE] done",
                            "C: A0001 FETCH 1:5 (FLAGS UID)", "S: * 1 FETCH (FLAGS (\\Deleted) UID 5)",
                            "S: * 2 FETCH (FLAGS () UID 6)", "S: * 3 FETCH (FLAGS () UID 7)",
                            "S: * 4 FETCH (FLAGS (\\Deleted) UID 8)", "S: * 5 FETCH (FLAGS (\\Deleted) UID 9)",
                            "S: * 7 EXISTS", "S: A0001 OK done",
                            // Only UID 5 goes: 8 and 9 keep their marks.
                            "C: A0002 UID SEARCH DELETED", "S: * SEARCH 5 8 9", "S: A0002 OK done",
                            "C: A0003 UID STORE 8:9 -FLAGS.SILENT (\\Deleted)", "S: A0003 OK done",
                            "C: A0004 EXPUNGE", "S: * 1 EXPUNGE", "S: A0004 OK done",
                            "C: A0005 UID STORE 8:9 +FLAGS.SILENT (\\Deleted)", "S: A0005 OK done",
                            // A failed EXPUNGE puts the other marks back too.
                            "C: A0006 UID SEARCH DELETED", "S: * SEARCH 6 9", "S: A0006 OK done",
                            "C: A0007 UID STORE 9 -FLAGS.SILENT (\\Deleted)", "S: A0007 OK done",
                            "C: A0008 EXPUNGE", "S: A0008 NO busy",
                            "C: A0009 UID STORE 9 +FLAGS.SILENT (\\Deleted)", "S: A0009 OK done",
                            // Flag store; the server reports another change and an expunge.
                            "C: A0010 STORE 1:2 +FLAGS.SILENT (\\Seen)", "S: * 3 FETCH (FLAGS (\\Flagged))",
                            "S: * 2 EXPUNGE", "S: A0010 OK done"});
    Session s(server);
    ASSERT_EQ(s.inbox->messageCount(), 5);
    const ZMessageList all = s.inbox->messages();
    s.inbox->fetchItemsInProfile(*profileOf({ZFetchProfileItemFlags, ZFetchProfileItemUID}), all);
    EXPECT_EQ(s.inbox->messageCount(), 7);
    EXPECT_EQ(s.inbox->UIDNext(), 22);
    EXPECT_EQ(s.events, QStringList{ZFolderDidAddMessagesNotification});
    // Everything asked is cached: a second fetch sends nothing.
    s.inbox->fetchItemsInProfile(*profileOf({ZFetchProfileItemFlags}), all);

    const auto first = s.message(1);
    const auto second = s.message(2);
    const auto third = s.message(3);
    const auto fourth = s.message(4);
    EXPECT_EQ(s.inbox->expungeMessages({first}), ZMessageList{first});
    EXPECT_TRUE(first->isExpunged());
    EXPECT_EQ(s.inbox->messageCount(), 6);
    EXPECT_EQ(second->messageNumber(), 1);
    EXPECT_EQ(s.events.count(ZFolderDidRemoveMessagesNotification), 1) << "one notice for the expunge";

    EXPECT_EQ(zRaisedName([&] { s.inbox->expungeMessages({second}); }), ZProtocolCommandFailedException);
    EXPECT_FALSE(second->isExpunged());

    s.events.clear();
    s.inbox->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {second, third});
    EXPECT_TRUE(second->cachedFlags()->containsSystemFlags(ZFlags::Seen));
    EXPECT_TRUE(fourth->cachedFlags()->containsSystemFlags(ZFlags::Flagged));
    EXPECT_TRUE(third->isExpunged());
    EXPECT_EQ(fourth->sequenceNumber(), 2);
    EXPECT_EQ(s.events, (QStringList{ZFolderDidChangeFlagsNotification, ZFolderDidRemoveMessagesNotification,
                                     ZFolderDidChangeFlagsNotification}));
    EXPECT_EQ(zRaisedName([&] { third->subject(); }), ZMessageRemovedException);
    s.store.reset();
    s.inbox.reset();
    EXPECT_EQ(zRaisedName([&] { fourth->size(); }), ZFolderClosedException);
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFolderMessagesTest, ExpungeByUIDWhereTheServerCanAndTrustOnlyCheckedAnswers)
{
    struct Case {
        const char *name;
        QString greeting;
        QStringList expunge;
        bool removed;
    } cases[] = {
        {"UIDPLUS", "S: * PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] hello",
         {"C: A0002 UID EXPUNGE 3", "S: * 2 EXPUNGE", "S: A0002 OK done"}, true},
        {"a server that keeps no other marks", "S: * PREAUTH [CAPABILITY IMAP4rev1] gimap ready",
         {"C: A0002 EXPUNGE", "S: * 2 EXPUNGE", "S: A0002 OK done"}, true},
        {"an untrusted answer, message gone", "S: * PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] hello",
         {"C: A0002 UID EXPUNGE 3", "S: * 0 EXPUNGE", "S: * 2 EXPUNGE", "S: A0002 OK done",
          "C: A0003 UID SEARCH UID 3", "S: A0003 OK done"},
         true},
        {"an untrusted answer, message still there", "S: * PREAUTH [CAPABILITY IMAP4rev1 UIDPLUS] hello",
         {"C: A0002 UID EXPUNGE 3", "S: * 0 EXPUNGE", "S: A0002 OK done", "C: A0003 UID SEARCH UID 3",
          "S: * SEARCH 3", "S: A0003 OK done"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZScriptedServer server(QStringList{c.greeting, "C: A0000 SELECT INBOX", "S: * 2 EXISTS",
                                           "S: A0000 OK [READ-WRITE] done", "C: A0001 FETCH 2 UID",
                                           "S: * 2 FETCH (UID 3)", "S: A0001 OK done"}
                               + c.expunge);
        Session s(server);
        const auto second = s.message(2);
        const ZMessageList removed = s.inbox->expungeMessages({second});
        EXPECT_EQ(removed.size(), c.removed ? 1 : 0);
        EXPECT_EQ(s.inbox->messages().size(), c.removed ? 1 : 2);
        s.store.reset();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

TEST(ZIMAPFolderMessagesTest, SearchesAndUIDLookupsOnTheServer)
{
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX", "S: * 3 EXISTS",
                            "S: A0000 OK [READ-WRITE] done",
                            "C: A0001 UID SEARCH SUBJECT hello", "S: * SEARCH 12 14", "S: A0001 OK done",
                            "C: A0002 UID SEARCH ALL", "S: * SEARCH 11 12 14", "S: A0002 OK done",
                            "C: A0003 UID SEARCH UID 1:10", "S: * SEARCH", "S: A0003 OK done",
                            "C: A0004 SEARCH SUBJECT hello", "S: * SEARCH 2 3 9", "S: A0004 OK done",
                            "C: A0005 SEARCH UID 14", "S: * SEARCH 3", "S: A0005 OK done",
                            "C: A0006 SEARCH UID 99", "S: * SEARCH", "S: A0006 OK done"});
    Session s(server);
    const auto hello = ZSubjectTerm::termWithPattern(QStringLiteral("hello"), ZStringTerm::Contains);
    EXPECT_EQ(s.inbox->UIDsMatchingSearchTerm(hello), (QList<qint64>{12, 14}));
    EXPECT_EQ(s.inbox->UIDsMatchingSearchTerm(nullptr).size(), 3);
    EXPECT_TRUE(s.inbox->UIDsMatchingSearchTerm(nullptr, ZSequenceSet::sequenceSetWithNumbersInRange(1, 10)).isEmpty());
    EXPECT_TRUE(s.inbox->UIDsMatchingSearchTerm(nullptr, ZSequenceSet::sequenceSet()).isEmpty()) << "nothing sent";
    {
        ZLogCapture log;
        const ZMessageList found = s.inbox->messagesMatchingSearchTerm(hello);
        EXPECT_EQ(found, (ZMessageList{s.inbox->messageWithMessageNumber(2), s.inbox->messageWithMessageNumber(3)}));
        EXPECT_TRUE(log.contains("Message for message number 9 not found"));
    }
    const auto third = s.inbox->messageWithUID(14);
    EXPECT_EQ(third, s.message(3));
    EXPECT_EQ(third->UID(), 14);
    EXPECT_EQ(s.inbox->messageWithUID(14), third) << "from the index";
    EXPECT_FALSE(s.inbox->messageWithUID(99));
    s.store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFolderMessagesTest, MessagesByUIDSetComeInTheSetsOrder)
{
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX", "S: * 5 EXISTS",
                            "S: A0000 OK [READ-WRITE] done", "C: A0001 UID FETCH 5:7 UID", "S: * 2 FETCH (UID 5)",
                            "S: * 3 FETCH (UID 6)", "S: * 4 FETCH (UID 7)", "S: A0001 OK done",
                            // Only what the index lacks is asked.
                            "C: A0002 UID FETCH 9:100 UID", "S: * 5 FETCH (UID 9)", "S: A0002 OK done",
                            "C: A0003 UID FETCH 200 UID", "S: * 1 FETCH (UID 4)", "S: A0003 OK done"});
    Session s(server);
    const auto set = [](const char *text) { return ZSequenceSet::sequenceSetWithString(QString::fromLatin1(text)); };
    EXPECT_EQ(s.inbox->messagesWithUIDSet(set("7:5")), (ZMessageList{s.message(4), s.message(3), s.message(2)}));
    EXPECT_EQ(s.inbox->messagesWithUIDSet(set("5,7")), (ZMessageList{s.message(2), s.message(4)})) << "no FETCH";
    EXPECT_EQ(s.inbox->messagesWithUIDSet(set("9:100,6")), (ZMessageList{s.message(5), s.message(3)}));
    // The server's answer outside the set counts for the index only.
    EXPECT_TRUE(s.inbox->messagesWithUIDSet(set("200")).isEmpty());
    EXPECT_EQ(s.message(1)->UID(), 4);
    // Every message indexed: the server is not asked again.
    EXPECT_TRUE(s.inbox->messagesWithUIDSet(set("300:400")).isEmpty());
    EXPECT_TRUE(s.inbox->messagesWithUIDSet(ZSequenceSet::sequenceSet()).isEmpty());
    s.store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFolderMessagesTest, SearchesWithinGivenMessages)
{
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX", "S: * 3 EXISTS",
                            "S: A0000 OK [READ-WRITE] done", "C: A0001 SEARCH SUBJECT hello 1,3", "S: * SEARCH 3",
                            "S: A0001 OK done", "C: A0002 SEARCH 2:3", "S: * SEARCH 2 3", "S: A0002 OK done"});
    Session s(server);
    const auto hello = ZSubjectTerm::termWithPattern(QStringLiteral("hello"), ZStringTerm::Contains);
    EXPECT_EQ(s.inbox->messagesMatchingSearchTerm(hello, {s.message(1), s.message(3)}), ZMessageList{s.message(3)});
    EXPECT_EQ(s.inbox->messagesMatchingSearchTerm(nullptr, {s.message(2), s.message(3)}),
              (ZMessageList{s.message(2), s.message(3)}));
    EXPECT_TRUE(s.inbox->messagesMatchingSearchTerm(hello, ZMessageList{}).isEmpty()) << "nothing sent";
    s.store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// Codes and FLAGS arriving while the folder is selected keep its values
// current; an expunged message stays counted until the next expunge.
TEST(ZIMAPFolderMessagesTest, KeepsTheSelectionsValuesAndCountsTheTable)
{
    ZScriptedServer server({"S: * PREAUTH [CAPABILITY IMAP4rev1] hello", "C: A0000 SELECT INBOX", "S: * 3 EXISTS",
                            "S: * FLAGS (\\Seen)", "S: * OK [PERMANENTFLAGS (\\Seen)] ok",
                            "S: * OK [UIDVALIDITY 7] ok", "S: * OK [UIDNEXT 20] ok", "S: A0000 OK [READ-WRITE] done",
                            "C: A0001 NOOP", "S: * FLAGS (\\Seen \\Flagged $Junk)",
                            "S: * OK [PERMANENTFLAGS (\\Seen \\Flagged \\*)] ok", "S: * OK [UIDVALIDITY 9] ok",
                            "S: * 2 EXPUNGE", "S: A0001 OK [UIDNEXT 31] done", "C: A0002 EXPUNGE", "S: A0002 OK done"});
    Session s(server);
    EXPECT_EQ(s.inbox->UIDValidity(), 7);
    s.store->setKeepAliveTimeout(0);
    ASSERT_TRUE(s.inbox->isOpened());
    s.store->setKeepAliveTimeout(3600);
    EXPECT_EQ(s.inbox->UIDValidity(), 9);
    EXPECT_EQ(s.inbox->UIDNext(), 31) << "a tagged completion's code counts too";
    EXPECT_EQ(s.inbox->availableFlags()->userFlags(), QStringList{"$Junk"});
    EXPECT_TRUE(s.inbox->permanentFlags()->containsSystemFlags(ZFlags::Flagged));
    EXPECT_EQ(s.inbox->messageCount(), 3);
    EXPECT_EQ(s.inbox->messages().size(), 3);
    EXPECT_TRUE(s.message(2)->isExpunged());
    EXPECT_EQ(s.inbox->expunge().size(), 1);
    EXPECT_EQ(s.inbox->messageCount(), 2);
    s.store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
