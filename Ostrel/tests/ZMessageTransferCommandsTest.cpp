// Copy, move and delete of messages: in local and POP3 folders (moves
// expunge their sources, the Remote folder only reserves for deletion, the
// Trash rewrites the UID list), in an IMAP account online (the road's
// server steps) and between accounts, and the duplicate tests.
#include "ZIMAPRoadTestSupport.h"

#include <QFile>

#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZPOP/store/ZPOP3Message.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

namespace {

// A message as the POP3 client hands it over: with its server UID, which
// the local store keeps beside the message.
class ZTransferPOP3Message : public ZPOP3Message {
    Z_OBJECT(ZTransferPOP3Message)
public:
    // Each instance gets number 1 and the byte count as its size, so the UID is what tells several
    // of them apart. The same bytes are parsed into a ZMessage that answers for headers and
    // content, so no POP3 connection is needed to store the message.
    ZTransferPOP3Message(const QByteArray &bytes, const QString &uid)
        : ZPOP3Message(nullptr, 1, bytes.size(), uid), m_parsed(std::make_shared<ZMessage>(nullptr, bytes))
    {}
    std::shared_ptr<ZHeaders> headers() override { return m_parsed->headers(); }
    QByteArray content() override { return m_parsed->content(); }
    // Not taken from m_parsed: each call asks ZFlags::flags() for a value without named flags.
    std::shared_ptr<ZFlags> flags() override { return ZFlags::flags(); }

private:
    std::shared_ptr<ZMessage> m_parsed;
};

Z_DEFINE_CLASS(ZTransferPOP3Message, ZPOP3Message, 0) {}

// Adds to the Dovecot fixture what a transfer needs besides a server: the shared message loader,
// POP3 accounts, filled local folders, and one way to run any transfer command and get its failure
// back.
class ZMessageTransferTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        // The base set-up runs first. The loader is needed by the test that copies a message whose
        // local file is gone.
        ZProgramWiring::installMessageLoader();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the shared loader is cleared while the base
        // fixture is still up, so it does not stay installed for later tests.
        ZMessageLoading::setSharedLoader(nullptr);
        ZIMAPRoadDovecot::TearDown();
    }

    std::shared_ptr<ZPOP3Account> makePOP3Account()
    {
        auto pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
        // Registered with the shared manager before it is handed out, so the account is already
        // known there when folders are opened and commands run.
        ZAccountManager::sharedAccountManager()->addAccount(pop);
        return pop;
    }
    // A folder of a local store, made when missing, opened, with messages
    // carrying POP3 UIDs "uid-<subject>".
    std::shared_ptr<ZFolder> localFolder(const std::shared_ptr<ZAccount> &account, const QString &name,
                                                const QList<QByteArray> &subjects = {})
    {
        // Stays empty when no subjects are given, which is how the tests get an empty destination
        // folder.
        ZMessageList messages;
        for (const QByteArray &subject : subjects)
            messages << std::make_shared<ZTransferPOP3Message>(messageBytes(subject),
                                                               QStringLiteral("uid-") + QString::fromLatin1(subject));
        return openFolder(account, name, messages);
    }
    // Builds the command from the messages, their source folders and whatever further arguments
    // its constructor takes (a destination folder, or the bool of a delete). The result is the
    // exception the command ended with, so null means success and the callers use ASSERT_FALSE.
    // Only Args is deduced, which lets callers pass braced lists for the first two parameters.
    template <typename Command, typename... Args>
    static std::exception_ptr run(const ZMessageList &messages, const ZFolderList &folders, Args... args)
    {
        return zRunOnThread(std::make_shared<Command>(messages, folders, args...));
    }
};

} // namespace

TEST_F(ZMessageTransferTest, LocalMoveCopiesFlagsDeletedAndExpungesTheSource)
{
    auto local = localAccount();
    auto from = localFolder(local, QStringLiteral("From"), {"one", "two", "three"});
    auto to = localFolder(local, QStringLiteral("To"));
    // Taken before the move, so index 0 and 2 mean "one" and "three" whatever the command does to
    // the folder.
    const ZMessageList messages = from->messages();
    // Two messages that are not neighbours: "two" between them must survive the expunge, which
    // shows that only the moved ones were marked.
    ASSERT_FALSE(run<ZMessageMoveCommand>({messages.at(0), messages.at(2)}, {from}, to));
    EXPECT_EQ(subjectsOf(from), QStringList{"two"});
    EXPECT_EQ(subjectsOf(to), (QStringList{"one", "three"}));

    // The source now holds only "two". A copy appends it behind the earlier arrivals and leaves
    // the source as it was.
    ASSERT_FALSE(run<ZMessageCopyCommand>(from->messages(), {from}, to));
    EXPECT_EQ(subjectsOf(from), QStringList{"two"});
    EXPECT_EQ(subjectsOf(to), (QStringList{"one", "three", "two"}));
}

TEST_F(ZMessageTransferTest, POP3DeletesReserveInTheRemoteAndForgetInTheTrash)
{
    auto pop = makePOP3Account();
    auto remote = localFolder(pop, pop->remoteFolderName(), {"r1", "r2"});
    auto inbox = localFolder(pop, QStringLiteral("Inbox"), {"i1", "i2"});
    auto trash = localFolder(pop, pop->trashFolderName(), {"t1", "t2", "t3"});
    auto list = pop->UIDList();
    // All three Trash messages are listed, so that "uid-t2" can serve as the one that must not be
    // marked. "uid-i1" is listed to show that a move into the Trash does not mark it either.
    for (const QString &uid : QStringList{"uid-t1", "uid-t2", "uid-t3", "uid-i1"})
        list->addUID(uid, true, false);
    // Written before any command runs, so the file starts without marks. The marks read back from
    // it at the end can then only come from the delete in the Trash.
    ASSERT_TRUE(list->archive());

    // The Remote folder: only the reservation, nothing expunged.
    ASSERT_FALSE(run<ZMessageDeleteCommand>(remote->messages(), {remote}, false));
    // Still both messages: the command reports success although it removes nothing here.
    ASSERT_EQ(remote->messageCount(), 2);
    for (const auto &message : remote->messages()) {
        // The reservation is a user flag. The system flag Deleted must stay off, because that is
        // the mark the expunging moves rely on.
        EXPECT_TRUE(message->flags()->containsUserFlag(QStringLiteral("DeletionReservation")));
        EXPECT_FALSE(message->flags()->containsSystemFlags(ZFlags::Deleted));
    }

    // Elsewhere: to the Trash, the UID list untouched.
    ASSERT_FALSE(run<ZMessageDeleteCommand>({inbox->messages().at(0)}, {inbox}, false));
    EXPECT_EQ(subjectsOf(inbox), QStringList{"i2"});
    EXPECT_EQ(subjectsOf(trash), (QStringList{"t1", "t2", "t3", "i1"}));
    // The UID is in the list but unmarked, since "i1" has arrived in the Trash and has not been
    // deleted from it.
    EXPECT_FALSE(list->deletedFromTrashForUID(QStringLiteral("uid-i1")));

    // In the Trash: expunged, their UIDs marked and the file written.
    const ZMessageList inTrash = trash->messages();
    // The snapshot is t1, t2, t3, i1, so the indexes pick t1 and t3 and leave t2 and i1.
    ASSERT_FALSE(run<ZMessageDeleteCommand>({inTrash.at(0), inTrash.at(2)}, {trash}, false));
    EXPECT_EQ(subjectsOf(trash), (QStringList{"t2", "i1"}));
    EXPECT_TRUE(list->deletedFromTrashForUID(QStringLiteral("uid-t1")));
    EXPECT_FALSE(list->deletedFromTrashForUID(QStringLiteral("uid-t2")));
    EXPECT_TRUE(list->deletedFromTrashForUID(QStringLiteral("uid-t3")));
    EXPECT_FALSE(list->isModified()) << "written at once";
    // A second list built from the file, so the answers come from what was stored and not from the
    // list in memory.
    auto reread = ZPOP3UIDList::UIDListWithDirectoryFile(list->directoryFile());
    EXPECT_TRUE(reread->deletedFromTrashForUID(QStringLiteral("uid-t3")));
    EXPECT_FALSE(reread->deletedFromTrashForUID(QStringLiteral("uid-t2")));
}

TEST_F(ZMessageTransferTest, DeleteForGoodIsNoDuplicateOfAMoveToTheTrash)
{
    auto local = localAccount();
    auto inbox = localFolder(local, QStringLiteral("Inbox"), {"one"});
    auto other = localFolder(local, QStringLiteral("Other"));
    const ZMessageList messages = inbox->messages();
    // The last argument is the only difference between the two kinds of delete: false moves to the
    // Trash, true deletes for good.
    const ZMessageDeleteCommand toTrash(messages, {inbox}, false);
    EXPECT_TRUE(toTrash.isEqual(ZMessageDeleteCommand(messages, {inbox}, false)));
    // Were these two equal, a delete for good could be dropped as a repeat of the move to the
    // Trash.
    EXPECT_FALSE(toTrash.isEqual(ZMessageDeleteCommand(messages, {inbox}, true)));
    const ZMessageCopyCommand copy(messages, {inbox}, other);
    // The destination is looked up again by name, and the command must still count as the same
    // one.
    EXPECT_TRUE(copy.isEqual(ZMessageCopyCommand(messages, {inbox}, local->localStore()->folderForName("Other"))));
    EXPECT_FALSE(copy.isEqual(ZMessageCopyCommand(messages, {inbox}, inbox)));
    // Same messages, source and destination, yet a move is no duplicate of a copy: the kind of
    // command counts too.
    EXPECT_FALSE(copy.isEqual(ZMessageMoveCommand(messages, {inbox}, other)));
}

TEST_F(ZMessageTransferTest, IMAPMoveAndDeleteGoThroughTheServer)
{
    makeAccount();
    // Each folder starts with one message on the server, so the lists below show that new arrivals
    // are added behind it and that it is not replaced.
    ASSERT_TRUE(s_server->addMessage(user(), messageBytes("old"), QStringLiteral("Archive")));
    ASSERT_TRUE(s_server->addMessage(user(), messageBytes("gone"), QStringLiteral("Trash")));
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two", "three", "four"});
    auto archive = mirror(QStringLiteral("Archive"));
    auto trash = mirror(QStringLiteral("Trash"));
    const ZMessageList messages = inbox->messages();
    ASSERT_FALSE(run<ZMessageMoveCommand>({messages.at(0), messages.at(1)}, {inbox}, archive));
    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")), (QStringList{"old", "one", "two"}));
    EXPECT_EQ(subjectsOf(inbox), (QStringList{"three", "four"}));
    // The move leaves one update of the destination behind. The source needs none, as its mirror
    // has already lost both messages.
    EXPECT_EQ(m_services->flushedUpdates(), QStringList{QStringLiteral("Road: Archive")});

    // A delete moves to the Trash; in the Trash it deletes for good.
    ASSERT_FALSE(run<ZMessageDeleteCommand>({inbox->messages().at(0)}, {inbox}, false));
    EXPECT_EQ(serverSubjects(QStringLiteral("Trash")), (QStringList{"gone", "three"}));
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), QStringList{"four"});
    // The delete changed the Trash on the server. Its mirror is updated by hand here, because the
    // next delete needs local message objects for what lies there.
    ASSERT_FALSE(zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::updateMessagesInFolder(command, trash, m_account);
    }));
    ASSERT_EQ(sortedSubjectsOf(trash), (QStringList{"gone", "three"}));
    const ZMessageList inTrash = trash->messages();
    // Picked by subject, since the order of the mirror after the update is not relied on.
    const auto gone = inTrash.at(0)->subject() == QStringLiteral("gone") ? inTrash.at(0) : inTrash.at(1);
    ASSERT_FALSE(run<ZMessageDeleteCommand>({gone}, {trash}, false));
    EXPECT_EQ(serverSubjects(QStringLiteral("Trash")), QStringList{"three"});
    EXPECT_EQ(subjectsOf(trash), QStringList{"three"});
}

TEST_F(ZMessageTransferTest, CopyFromIMAPToALocalAccountLoadsEachBodyFirst)
{
    makeAccount();
    auto local = localAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    auto to = localFolder(local, QStringLiteral("Saved"));
    const ZMessageList messages = inbox->messages();
    // Takes away the stored file of "two" while "one" keeps its own. The copy must therefore fetch
    // the body of "two" through the shared loader before it can write it to the other account.
    ASSERT_TRUE(QFile::remove(std::dynamic_pointer_cast<ZOLocalMessage>(messages.at(1))->path()));

    ASSERT_FALSE(run<ZMessageCopyCommand>(messages, {inbox}, to));
    EXPECT_EQ(subjectsOf(to), (QStringList{"one", "two"}));
    // Matching subjects would not prove this, as they could come from headers alone; the body text
    // can only be there if the message was loaded.
    EXPECT_TRUE(to->messages().at(1)->content().contains("Body of two"));

    // From the local account into the IMAP account: appended on the server,
    // the mirror waits for the queued update.
    auto archive = mirror(QStringLiteral("Archive"));
    ASSERT_FALSE(run<ZMessageMoveCommand>(to->messages(), {to}, archive));
    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")), (QStringList{"one", "two"})) << "the first append creates it";
    // A move between accounts also removes its sources, once the messages are on the server.
    EXPECT_EQ(to->messageCount(), 0);
    EXPECT_EQ(m_services->flushedUpdates(), QStringList{QStringLiteral("Road: Archive")});
}
