/*
 * Drives IMAP stores and folders against a scripted server on the loopback address and checks both
 * ends: what the folder objects report, and that the client's commands match the "C:" lines in
 * order. Each test connects a store, gets folders by name, acts on them, then drops the store and
 * asks the server whether the script was played to its end. Tags count up from A0000 on each
 * connection, so one command too many or too few upsets the lines after it. Cached counts,
 * keep-alives and delimiter look-ups can add commands, so the time-outs set in a test are part of
 * its script.
 */
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"

#include <gtest/gtest.h>

namespace {
// PREAUTH starts the session already authenticated, so no script holds a LOGIN although the URL
// names a user.
const QString preauth = QStringLiteral("S: * PREAUTH [CAPABILITY IMAP4rev1] hello");
// Answers with one personal namespace, no prefix and "/" as delimiter. It uses up tag A0000, so
// commands after it start at A0001.
const QStringList slashNamespace = {"C: A0000 NAMESPACE", "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                                    "S: A0000 OK done"};

// Returns a connected store that has not used a tag yet: the first command a test causes is A0000.
std::shared_ptr<ZIMAPStore> connectedStoreInIMAPFolder(const ZScriptedServer &server)
{
    auto store = ZIMAPStore::storeWithSession(
        nullptr, ZURL::fromString(QStringLiteral("imap://alice@127.0.0.1:%1").arg(server.port())));
    store->connect();
    return store;
}

// Records the folder notifications a store posts for its folders.
class ZFolderRecorder {
public:
    explicit ZFolderRecorder(const ZObject *store)
    {
        // Passing the store as the sender keeps out notifications posted for other stores.
        for (const QString &name : {ZStoreFolderDidCreateNotification, ZStoreFolderDidDeleteNotification,
                                    ZStoreFolderDidRenameNotification})
            ZNotificationCenter::defaultCenter().addObserver(this, name, store,
                                                             [this](const ZNotification &n) { names << n.name(); });
    }
    // The blocks capture this, so they must be gone before names is destroyed.
    ~ZFolderRecorder() { ZNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
};
} // namespace

TEST(ZIMAPFolderTest, CreateDeleteAndRenameNameTheMailboxAsked)
{
    // CREATE a/ needs the delimiter, and the folders start with an unknown one, which is why
    // NAMESPACE comes first here and in no other script of these tests.
    ZScriptedServer server(QStringList{preauth} + slashNamespace +
                           QStringList{"C: A0001 CREATE a/", "S: A0001 OK done",
                                       "C: A0002 CREATE b", "S: A0002 OK done", "C: A0003 LIST \"\" b",
                                       "S: * LIST (\\Noinferiors) \"/\" b", "S: A0003 OK done",
                                       "C: A0004 DELETE b", "S: A0004 OK done",
                                       "C: A0005 RENAME a c", "S: A0005 OK done",
                                       "C: A0006 DELETE c", "S: A0006 NO [NONEXISTENT] no such mailbox",
                                       "C: A0007 LOGOUT", "S: * BYE", "S: A0007 OK"});
    auto store = connectedStoreInIMAPFolder(server);
    ZFolderRecorder recorder(store.get());
    auto a = store->folderForName(QStringLiteral("a"), ZIMAPFolder::unknownSeparator);
    // A folder that holds only folders is created with the delimiter at the end of its name: "a/".
    EXPECT_TRUE(a->createWithType(ZFolder::HoldsFolders));
    QString why;
    auto b = store->folderForName(QStringLiteral("b"), ZIMAPFolder::unknownSeparator);
    // The server creates b, but LIST then shows \Noinferiors, so b cannot hold folders. The client
    // deletes it again and reports failure, which accounts for A0002 to A0004.
    EXPECT_FALSE(b->createWithType(ZFolder::HoldsFolders | ZFolder::HoldsMessages, &why));
    EXPECT_EQ(why, QStringLiteral("Unsupported type"));
    auto c = store->folderForName(QStringLiteral("c"), ZIMAPFolder::unknownSeparator);
    // RENAME uses the plain names, without the delimiter that CREATE had.
    EXPECT_TRUE(a->renameTo(c));
    // A NO makes the call return false, and the reason is the server's text without the
    // [NONEXISTENT] code.
    EXPECT_FALSE(c->deleteFolder(false, &why));
    EXPECT_EQ(why, QStringLiteral("no such mailbox"));
    // Raised before anything is sent: the script goes from DELETE c straight to LOGOUT.
    EXPECT_EQ(zRaisedName([&] { a->renameTo(nullptr); }), NSInvalidArgumentException);
    // Only what lasted is announced. The creation of b that was undone and the refused deletion of
    // c posted nothing.
    EXPECT_EQ(recorder.names, (QStringList{ZStoreFolderDidCreateNotification, ZStoreFolderDidRenameNotification}));
    store->close();
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFolderTest, ExistenceAdoptsOnlyTheSameNameAndListingStaysUnderIt)
{
    // The replies mix in names that were not asked for, to show which ones the client ignores.
    ZScriptedServer server({preauth,
                            "C: A0000 LIST \"\" inbox", "S: * LIST () \"/\" INBOX", "S: A0000 OK done",
                            "C: A0001 LIST \"\" Work", "S: * LIST () \"/\" WORK", "S: * LIST () \"/\" Work",
                            "S: A0001 OK done",
                            "C: A0002 LIST \"\" \"a%\"", "S: * LIST () \"/\" ab", "S: A0002 OK done",
                            "C: A0003 LIST \"\" \"Work/%\"", "S: * LIST () \"/\" Work/",
                            "S: * LIST (\\HasNoChildren) \"/\" Work/x", "S: * LIST () \"/\" Workshop/y",
                            "S: A0003 OK done",
                            "C: A0004 LOGOUT", "S: * BYE", "S: A0004 OK"});
    auto store = connectedStoreInIMAPFolder(server);
    auto inbox = store->folderForName(QStringLiteral("inbox"), ZIMAPFolder::unknownSeparator);
    // INBOX is the same mailbox in any case, so the folder exists and takes on the server's
    // spelling.
    EXPECT_TRUE(inbox->exists());
    EXPECT_EQ(inbox->fullName(), QStringLiteral("INBOX"));
    auto work = store->folderForName(QStringLiteral("Work"), ZIMAPFolder::unknownSeparator);
    EXPECT_TRUE(work->exists());
    EXPECT_EQ(work->fullName(), QStringLiteral("Work")) << "an exact match wins over an earlier one in another case";
    auto wild = store->folderForName(QStringLiteral("a%"), ZIMAPFolder::unknownSeparator);
    EXPECT_FALSE(wild->exists()) << "a wildcard never makes the folder another mailbox";
    // The pattern "Work/%" uses the delimiter from the earlier LIST reply, so no NAMESPACE is
    // sent. Of the three names returned, "Work/" is the folder itself and "Workshop/y" merely
    // begins with the same letters, which leaves "Work/x".
    const ZFolderList children = work->folders();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0]->fullName(), QStringLiteral("Work/x"));
    EXPECT_EQ(children[0]->name(), QStringLiteral("x"));
    store->close();
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFolderTest, CountsOfAClosedFolderReuseOneSTATUSWithinTheTimeOut)
{
    // Five different values, so a getter that reads the wrong item fails.
    const QString status = QStringLiteral("S: * STATUS Sent (MESSAGES 3 RECENT 1 UIDNEXT 9 UIDVALIDITY 5 UNSEEN 2)");
    ZScriptedServer server({preauth,
                            "C: A0000 STATUS Sent (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)", status,
                            "S: A0000 OK done",
                            "C: A0001 STATUS Sent (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)", status,
                            "S: A0001 OK done",
                            "C: A0002 LOGOUT", "S: * BYE", "S: A0002 OK"});
    auto store = connectedStoreInIMAPFolder(server);
    // Long enough for the five getters below to share the one STATUS sent as A0000.
    store->setStatusCacheTimeout(3600);
    auto sent = store->folderForName(QStringLiteral("Sent"), ZIMAPFolder::unknownSeparator);
    EXPECT_EQ(sent->messageCount(), 3);
    EXPECT_EQ(sent->newMessageCount(), 1);
    EXPECT_EQ(sent->unreadMessageCount(), 2);
    EXPECT_EQ(sent->UIDNext(), 9);
    EXPECT_EQ(sent->UIDValidity(), 5);
    // With no time allowed the stored status is stale at once, and the next count sends the second
    // STATUS, A0001.
    store->setStatusCacheTimeout(0);
    EXPECT_EQ(sent->messageCount(), 3);
    store->close();
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFolderTest, CountsOfAnOpenFolderComeFromTheSelectionAndSEARCH)
{
    ZScriptedServer server({preauth,
                            "C: A0000 SELECT A", "S: * 4 EXISTS", "S: * 1 RECENT", "S: A0000 OK [READ-WRITE] done",
                            "C: A0001 SEARCH UNSEEN", "S: * SEARCH 2 4", "S: A0001 OK done",
                            "C: A0002 LOGOUT", "S: * BYE", "S: A0002 OK"});
    auto store = connectedStoreInIMAPFolder(server);
    // Keeps a NOOP from slipping in between the scripted commands.
    store->setKeepAliveTimeout(3600);
    auto a = store->folderForName(QStringLiteral("A"), ZIMAPFolder::unknownSeparator);
    a->openWithMode(ZFolder::ReadWrite);
    // Total and new messages come from the EXISTS and RECENT lines of the SELECT, without another
    // command.
    EXPECT_EQ(a->messageCount(), 4);
    EXPECT_EQ(a->newMessageCount(), 1);
    // SELECT does not tell how many messages are unseen, so SEARCH is sent. Its reply "2 4" lists
    // two message numbers, hence 2.
    EXPECT_EQ(a->unreadMessageCount(), 2);
    store->close();
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZIMAPFolderTest, SelectionFollowsTheServerAndTheConnection)
{
    ZScriptedServer server({preauth,
                            "C: A0000 SELECT A", "S: * 3 EXISTS", "S: * 1 RECENT", "S: * OK [UIDVALIDITY 7] ok",
                            "S: A0000 OK [READ-ONLY] done",
                            "C: A0001 SELECT B", "S: * 1 EXISTS", "S: A0001 OK [READ-WRITE] done",
                            "C: A0002 EXAMINE B", "S: A0002 OK [READ-ONLY] done", "C: A0003 CLOSE", "S: A0003 OK done",
                            "C: A0004 SELECT Missing", "S: A0004 NO no such mailbox",
                            "C: A0005 LIST \"\" Missing", "S: A0005 OK done",
                            "C: A0006 SELECT A", "S: A0006 OK [READ-WRITE] done",
                            "C: A0007 NOOP", "S: * BYE going away"});
    auto store = connectedStoreInIMAPFolder(server);
    store->setKeepAliveTimeout(3600);
    QStringList events;
    // A null sender takes these notifications from any folder. The address of events serves only
    // as the key for removing the observer later.
    for (const QString &name : {ZFolderDidOpenNotification, ZFolderDidCloseNotification})
        ZNotificationCenter::defaultCenter().addObserver(&events, name, nullptr, [&events](const ZNotification &n) {
            events << n.name() + QLatin1Char(' ') + n.object()->description();
        });

    auto a = store->folderForName(QStringLiteral("A"), ZIMAPFolder::unknownSeparator);
    a->openWithMode(ZFolder::ReadWrite);
    EXPECT_EQ(a->mode(), ZFolder::ReadOnly) << "the server's grant counts";
    EXPECT_EQ(a->messageCount(), 3);
    EXPECT_TRUE(a->hasNewMessages());
    EXPECT_EQ(a->UIDValidity(), 7);
    // Opening an open folder raises without sending a command; the next scripted line is SELECT B.
    EXPECT_EQ(zRaisedName([&] { a->openWithMode(ZFolder::ReadOnly); }), NSInternalInconsistencyException);

    auto b = store->folderForName(QStringLiteral("B"), ZIMAPFolder::unknownSeparator);
    // In IMAP a new SELECT ends the earlier selection, so no CLOSE is sent for A.
    b->openWithMode(ZFolder::ReadWrite);
    EXPECT_FALSE(a->isOpened()) << "selecting B closed A";
    EXPECT_EQ(store->selectedFolder(), b);
    // One close is still accepted after the selection of B took A's away, and it sends nothing.
    // The second one raises.
    a->close(false);
    EXPECT_EQ(zRaisedName([&] { a->close(false); }), NSInternalInconsistencyException);
    // CLOSE on a read-write selection would expunge messages marked \Deleted. EXAMINE first makes
    // the selection read-only, so that CLOSE removes none.
    b->close(false);
    EXPECT_FALSE(b->isOpened());

    auto missing = store->folderForName(QStringLiteral("Missing"), ZIMAPFolder::unknownSeparator);
    // NO alone does not say why SELECT failed. The client asks with LIST, and an empty answer
    // turns the failure into "folder not found".
    EXPECT_EQ(zRaisedName([&] { missing->openWithMode(ZFolder::ReadWrite); }), ZFolderNotFoundException);

    a->openWithMode(ZFolder::ReadWrite);
    // Makes the keep-alive due at once: the NOOP goes out and is met by BYE.
    store->setKeepAliveTimeout(0);
    EXPECT_FALSE(a->isOpened()) << "a BYE met by the keep-alive closes the folder";
    EXPECT_FALSE(store->selectedFolder());
    ZNotificationCenter::defaultCenter().removeObserver(&events);
    // A closes before B opens. Neither the extra close calls on A nor the failed opening of
    // Missing adds an event.
    EXPECT_EQ(events, (QStringList{ZFolderDidOpenNotification + " A", ZFolderDidCloseNotification + " A",
                                   ZFolderDidOpenNotification + " B", ZFolderDidCloseNotification + " B",
                                   ZFolderDidOpenNotification + " A", ZFolderDidCloseNotification + " A"}));
    // No close() before this, as the server has ended the connection and the script expects no
    // LOGOUT.
    store.reset();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
