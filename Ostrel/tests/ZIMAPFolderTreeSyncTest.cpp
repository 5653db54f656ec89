// The folder-list update against the private Dovecot: the mirror follows
// the server's tree (a stale mirror folder goes with its messages, a
// special one stays, the reserved folders are made), and with subscriptions
// only subscribed folders and their ancestors are kept. A new account takes
// the folders the server marks as Sent and Drafts.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"
#include "Ostrel/accounts/ZIMAPProperty.h"

#include <gtest/gtest.h>

namespace {

class ZIMAPFolderTreeSyncTest : public ZIMAPRoadDovecot {
protected:
    void makeServerFolder(const QString &name, bool subscribed)
    {
        auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(name));
        QString error;
        ASSERT_TRUE(folder->createWithType(ZFolder::HoldsMessages, &error)) << error.toStdString();
        if (subscribed)
            folder->setSubscribed(true);
    }
    void updateSubfolders()
    {
        auto command = std::make_shared<ZIMAPUpdateSubfoldersCommand>(m_account, QString(""));
        command->setRaisesUserAbortException(true);
        const auto failure = zRunOnThread(command);
        EXPECT_FALSE(failure) << zReason(failure).toStdString();
    }
    static QStringList namesOf(const ZFolderList &folders)
    {
        QStringList names;
        for (const auto &folder : folders)
            names << folder->fullName();
        names.sort();
        return names;
    }
    QStringList mirrorNames()
    {
        return namesOf(m_account->localStore()->defaultFolder()->foldersWithPattern(QStringLiteral("*")));
    }
    QStringList serverNames() { return namesOf(reader()->defaultFolder()->foldersWithPattern(QStringLiteral("*"))); }
};

// The server's Sent and Drafts go by other names.
class ZIMAPMarkedFoldersTest : public ZIMAPFolderTreeSyncTest {
protected:
    static void SetUpTestSuite()
    {
        s_server = new ZDovecotServer({{user(), password()}}, ZDovecotServer::Names::Slash,
                                      QStringLiteral("Sent Messages"), QStringLiteral("Saved Drafts"));
    }
};

TEST_F(ZIMAPFolderTreeSyncTest, TheMirrorFollowsTheServersTreeAndKeepsWhatIsSpecial)
{
    makeAccount();
    makeServerFolder(QStringLiteral("Work"), true);
    makeServerFolder(QStringLiteral("Work/2007"), false);
    openFolder(m_account, QStringLiteral("Gone"), messagesOf({messageBytes("stale")}));
    for (const auto &folder : m_opened)
        folder->close(false);
    m_opened.clear();
    updateSubfolders();
    // The account keeps its own Sent, Drafts and Queue; Junk is the server's.
    EXPECT_EQ(mirrorNames(), (QStringList{"Drafts", "INBOX", "Junk", "Queue", "Sent", "Trash", "Work", "Work/2007"}));
    EXPECT_FALSE(m_account->localStore()->folderForName(QStringLiteral("Gone"))->exists());

    // Subscribed folders only: Work stays (subscribed), Work/2007 goes.
    m_account->IMAPProperty()->setUsesSubscription(true);
    updateSubfolders();
    EXPECT_EQ(mirrorNames(), (QStringList{"Drafts", "INBOX", "Junk", "Queue", "Sent", "Trash", "Work"}));
}

TEST_F(ZIMAPMarkedFoldersTest, ANewAccountTakesTheServersSentAndDrafts)
{
    makeAccount();
    updateSubfolders();
    EXPECT_EQ(m_account->outboxFolderName(), "Sent Messages");
    EXPECT_EQ(m_account->draftFolderName(), "Saved Drafts");
    EXPECT_EQ(mirrorNames(), (QStringList{"INBOX", "Junk", "Queue", "Saved Drafts", "Sent Messages", "Trash"}));
    EXPECT_EQ(serverNames(), (QStringList{"INBOX", "Junk", "Saved Drafts", "Sent Messages", "Trash"}));
}

TEST_F(ZIMAPMarkedFoldersTest, ANamedOrFilledFolderStays)
{
    makeAccount();
    // The user's name for Sent; a Drafts the mirror already holds mail in.
    m_account->setOutboxFolderName(QStringLiteral("Outgoing"));
    openFolder(m_account, QStringLiteral("Drafts"), messagesOf({messageBytes("draft")}));
    for (const auto &folder : m_opened)
        folder->close(false);
    m_opened.clear();
    updateSubfolders();
    EXPECT_EQ(m_account->outboxFolderName(), "Outgoing");
    EXPECT_EQ(m_account->draftFolderName(), "Drafts");
    EXPECT_TRUE(m_account->localStore()->folderForName(QStringLiteral("Outgoing"))->exists());
    EXPECT_TRUE(m_account->localStore()->folderForName(QStringLiteral("Drafts"))->exists());
}

} // namespace
