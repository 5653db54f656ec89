// Emptying the Trash on each kind of account: local (folders and messages
// go), POP3 (the UIDs of deleted messages are recorded and written), IMAP
// online against the private Dovecot (subfolders unsubscribed and deleted
// on the server, messages expunged, the Trash kept; an abort during the
// walk leaves the rest), and IMAP offline (nothing reaches the server).
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/ZAEmptyTrashCommand.h"
#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderCommands.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Platform/runtime/ZClass.h"
#include "ZPOP/store/ZPOP3Message.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

namespace {

// A message as the POP3 client hands it over, with its server UID.
class ZTrashPOP3Message : public ZPOP3Message {
    Z_OBJECT(ZTrashPOP3Message)
public:
    // The bytes are parsed once, here, into a message without a store, and headers() and content()
    // answer from that copy, so the message can be appended to a folder with no POP3 server behind
    // it. The size handed to the base is the length of the same bytes.
    ZTrashPOP3Message(const QByteArray &bytes, const QString &uid)
        : ZPOP3Message(nullptr, 1, bytes.size(), uid), m_parsed(std::make_shared<ZMessage>(nullptr, bytes))
    {}
    std::shared_ptr<ZHeaders> headers() override { return m_parsed->headers(); }
    QByteArray content() override { return m_parsed->content(); }
    std::shared_ptr<ZFlags> flags() override { return ZFlags::flags(); }

private:
    std::shared_ptr<ZMessage> m_parsed;
};

Z_DEFINE_CLASS(ZTrashPOP3Message, ZPOP3Message, 0) {}

// Aborts the emptying command as it asks for the deletion of one folder.
class ZAbortingServices : public ZIMAPCommandServices {
public:
    // The abort falls in the middle of the subfolder walk, at the moment the walk asks for a
    // deletion command. The base command is still built and returned, so it is up to the emptying
    // command to notice its own abort and stop.
    std::shared_ptr<ZCommand> deleteFolderCommand(const Account &account, const QString &folderName) override
    {
        if (folderName == abortAt)
            if (const auto command = emptying.lock())
                command->abort();
        return ZIMAPCommandServices::deleteFolderCommand(account, folderName);
    }
    QString abortAt;
    // Weak, so the services do not keep the command alive. It is filled in after the command is
    // made; while it is empty lock() gives null and no abort happens.
    std::weak_ptr<ZCommand> emptying;
};

class ZAEmptyTrashTest : public ZIMAPRoadDovecot {
protected:
    std::shared_ptr<ZCommand> emptyTrash(const std::shared_ptr<ZAccount> &account)
    {
        auto command = ZOAccountCommandFactory().emptyTrashCommand(account);
        // With this set an abort comes back as the failure of the run, which the abort test
        // compares with its ZUserAbortException text.
        command->setRaisesUserAbortException(true);
        return command;
    }
    // A folder of the account's store that holds both messages and folders.
    std::shared_ptr<ZFolder> parentFolder(const std::shared_ptr<ZAccount> &account, const QString &name)
    {
        // A folder that exists is returned with whatever type it has, so the tests call this
        // before they put messages or subfolders into the Trash.
        auto folder = account->localStore()->folderForName(name);
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders));
        }
        return folder;
    }
    // Each UID is derived from the subject: "t1" becomes "uid-t1". The POP3 test relies on this
    // when it fills the UID list by hand, so a changed prefix must be changed there too.
    std::shared_ptr<ZFolder> POP3Folder(const std::shared_ptr<ZPOP3Account> &account, const QString &name,
                                        const QList<QByteArray> &subjects)
    {
        ZMessageList messages;
        for (const QByteArray &subject : subjects)
            messages << std::make_shared<ZTrashPOP3Message>(messageBytes(subject),
                                                            QStringLiteral("uid-") + QString::fromLatin1(subject));
        return openFolder(account, name, messages);
    }
    bool exists(const std::shared_ptr<ZAccount> &account, const QString &name)
    {
        return account->localStore()->folderForName(name)->exists();
    }
    // Asks the server through the reader's own folder rather than the mirror, so a subscription
    // that went away on one side alone still shows.
    QStringList subscribedOnServer()
    {
        QStringList names;
        for (const auto &folder : reader()->defaultFolder()->subscribedFoldersWithPattern(QStringLiteral("*")))
            names << folder->fullName();
        return names;
    }
    // A server folder below the Trash with a message, subscribed, and its
    // mirror folder.
    void serverSubfolder(const QString &name)
    {
        // The message takes the last part of the folder's name as its subject, so "Trash/Old"
        // holds a message "Old". The abort test uses this to recognise the surviving folder's
        // content. A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_TRUE(s_server->addMessage(user(), messageBytes(name.section(u'/', -1).toLatin1()), name));
        ASSERT_FALSE(zRunOnThread(std::make_shared<ZIMAPSubscribeCommand>(m_account, name, true)));
        mirror(name);
    }
};

} // namespace

TEST_F(ZAEmptyTrashTest, LocalTrashLosesFoldersAndMessagesOnly)
{
    auto local = localAccount();
    parentFolder(local, local->trashFolderName());
    auto trash = openFolder(local, local->trashFolderName(), messagesOf({messageBytes("t1"), messageBytes("t2")}));
    openFolder(local, QStringLiteral("Trash/Old"), messagesOf({messageBytes("o1")}));
    // A folder beside the Trash, to show that the walk stays below the Trash.
    auto keep = openFolder(local, QStringLiteral("Keep"), messagesOf({messageBytes("k1")}));

    const auto failure = zRunOnThread(emptyTrash(local));
    EXPECT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_TRUE(trash->exists());
    EXPECT_EQ(trash->messageCount(), 0);
    EXPECT_FALSE(exists(local, QStringLiteral("Trash/Old")));
    EXPECT_EQ(subjectsOf(keep), QStringList{"k1"});
}

TEST_F(ZAEmptyTrashTest, POP3TrashRecordsTheDeletedUIDsButNotTheRemoteFolders)
{
    auto pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
    ZAccountManager::sharedAccountManager()->addAccount(pop);
    parentFolder(pop, pop->trashFolderName());
    auto trash = POP3Folder(pop, pop->trashFolderName(), {"t1", "t2"});
    POP3Folder(pop, QStringLiteral("Trash/Old"), {"o1"});
    auto inbox = POP3Folder(pop, QStringLiteral("Inbox"), {"i1"});
    auto remote = POP3Folder(pop, pop->remoteFolderName(), {"r1"});
    auto list = pop->UIDList();
    // One UID for each message made above, written to disk before the run. Those of the Inbox and
    // the Remote folder serve as the counter-check.
    for (const QString &uid : QStringList{"uid-t1", "uid-t2", "uid-o1", "uid-i1", "uid-r1"})
        list->addUID(uid, true, false);
    ASSERT_TRUE(list->archive());

    const auto failure = zRunOnThread(emptyTrash(pop));
    EXPECT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(trash->messageCount(), 0);
    EXPECT_FALSE(exists(pop, QStringLiteral("Trash/Old")));
    EXPECT_EQ(subjectsOf(inbox), QStringList{"i1"});
    EXPECT_EQ(subjectsOf(remote), QStringList{"r1"});
    // The marks are looked up through the directory file and not in the list the test already
    // holds, since the command has to write them as well as set them.
    auto reread = ZPOP3UIDList::UIDListWithDirectoryFile(list->directoryFile());
    // "uid-o1" belonged to the message in Trash/Old, so the messages of deleted subfolders have to
    // be recorded along with those of the Trash itself.
    for (const char *uid : {"uid-t1", "uid-t2", "uid-o1"})
        EXPECT_TRUE(reread->deletedFromTrashForUID(QString::fromLatin1(uid))) << uid;
    for (const char *uid : {"uid-i1", "uid-r1"})
        EXPECT_FALSE(reread->deletedFromTrashForUID(QString::fromLatin1(uid))) << uid;
}

TEST_F(ZAEmptyTrashTest, OnlineIMAPTrashGoesOnTheServerAndTheTrashStays)
{
    makeAccount();
    ASSERT_TRUE(s_server->addMessage(user(), messageBytes("keep")));
    parentFolder(m_account, QStringLiteral("Trash"));
    auto trash = serverAndMirror(QStringLiteral("Trash"), {"t1", "t2"});
    serverSubfolder(QStringLiteral("Trash/Old"));
    // Without this check the later one, that the subscription is gone, would also pass if it had
    // never been made.
    ASSERT_TRUE(subscribedOnServer().contains(QStringLiteral("Trash/Old")));

    const auto failure = zRunOnThread(emptyTrash(m_account));
    EXPECT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("Trash")), QStringList());
    // "missing" is the answer for a folder that no longer exists, as against the empty list for
    // the Trash, which exists but has no messages.
    EXPECT_EQ(serverSubjects(QStringLiteral("Trash/Old")), QStringList{"missing"});
    EXPECT_FALSE(subscribedOnServer().contains(QStringLiteral("Trash/Old")));
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), QStringList{"keep"});
    EXPECT_TRUE(trash->exists());
    EXPECT_EQ(trash->messageCount(), 0);
    EXPECT_FALSE(exists(m_account, QStringLiteral("Trash/Old")));
}

TEST_F(ZAEmptyTrashTest, AbortDuringTheSubfolderWalkLeavesTheRest)
{
    makeAccount();
    parentFolder(m_account, QStringLiteral("Trash"));
    auto trash = serverAndMirror(QStringLiteral("Trash"), {"t1"});
    serverSubfolder(QStringLiteral("Trash/A"));
    serverSubfolder(QStringLiteral("Trash/B"));
    // The order is taken from the folder list and not assumed: if it gives Trash/A first, the
    // abort comes at A and B is the rest. The test depends on the command walking the subfolders
    // in this same order.
    const ZFolderList subfolders = trash->folders();
    ASSERT_EQ(subfolders.size(), 2);
    auto services = std::make_shared<ZAbortingServices>();
    services->setPostsFlushedUpdates(false);
    services->abortAt = subfolders.first()->fullName();
    const QString rest = subfolders.last()->fullName();
    // The services are installed before the command is made, and the command is made known to them
    // before it runs; otherwise the deletion would go through without an abort.
    ZIMAPRoad::setServices(services);
    auto command = emptyTrash(m_account);
    services->emptying = command;

    EXPECT_EQ(zReason(zRunOnThread(command)), QStringLiteral("ZUserAbortException: Aborted"));
    // Nothing is checked about the first folder, whose deletion was being requested when the abort
    // came. The second must be intact on the server and in the mirror.
    EXPECT_EQ(serverSubjects(rest), QStringList{rest.section(u'/', -1)});
    EXPECT_TRUE(exists(m_account, rest));
    // The Trash's own message survives too, so the abort also holds back the step that expunges
    // messages.
    EXPECT_EQ(serverSubjects(QStringLiteral("Trash")), QStringList{"t1"});
    EXPECT_EQ(trash->messageCount(), 1);
}

TEST_F(ZAEmptyTrashTest, OfflineIMAPTrashNeverReachesTheServer)
{
    makeAccount();
    parentFolder(m_account, QStringLiteral("Trash"));
    auto trash = serverAndMirror(QStringLiteral("Trash"), {"t1", "t2"});
    mirror(QStringLiteral("Trash/Old"));
    goOffline();
    // Counted after the setup, whose own logins would otherwise hide or imitate one made by the
    // command.
    const int before = logins();

    // The run fails because of the subfolder, yet the Trash's messages are already gone from the
    // mirror: a failure here does not mean that nothing was done. The subfolder stays, and the
    // message deletion is logged for later.
    EXPECT_EQ(zReason(zRunOnThread(emptyTrash(m_account))),
              QStringLiteral("NSGenericException: The folders in the Trash of \"Road\" are deleted only while the "
                             "account is online."));
    EXPECT_EQ(trash->messageCount(), 0);
    EXPECT_TRUE(exists(m_account, QStringLiteral("Trash/Old")));
    EXPECT_FALSE(std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(m_account))
                     ->descriptions()
                     .isEmpty())
        << "the deletion waits in the offline log";
    EXPECT_EQ(logins(), before);
    EXPECT_EQ(serverSubjects(QStringLiteral("Trash")), (QStringList{"t1", "t2"}));
}
