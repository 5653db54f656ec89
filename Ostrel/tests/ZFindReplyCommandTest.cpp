// Finding the replies the user sent: in the message's own account's Outbox
// (subfolders last first), in another account's Outbox, in the message's
// own folder only from the user's addresses, two replies opening two
// windows, and nothing found being no failure. The viewer windows are
// opened on the main thread while the job thread waits.
#include "ZIMAPRoadTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/commands/manual/ZFindReplyCommand.h"
#include "Ostrel/commands/manual/ZMessageOpening.h"

namespace {

// The subjects of the messages opened, in order; on the main thread only.
class ZFrOpener : public ZMessageOpening {
public:
    void openMessage(const std::shared_ptr<ZMessage> &message) override
    {
        // The command runs on a job thread, yet the opener has to be entered on the main thread;
        // this check catches a call made straight from the job thread.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        opened << message->subject();
    }
    QStringList opened;
};

// Puts a recording opener in place of the shared one, so each window the command would open
// becomes a subject in a list that the test can compare.
class ZFindReplyTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        ZMessageOpening::setSharedOpener(m_opener);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the shared opener is cleared while the base
        // fixture still stands.
        ZMessageOpening::setSharedOpener(nullptr);
        ZIMAPRoadDovecot::TearDown();
    }

    // A mail account (POP3, never connected) with one address.
    std::shared_ptr<ZPOP3Account> account(const QString &name, const QString &address)
    {
        // The account has to be registered with the shared manager, because the command is given
        // only messages and their folder, and the Work account is related to neither.
        auto made = std::make_shared<ZPOP3Account>(QVariantMap{
            {QStringLiteral("Name"), name},
            {QStringLiteral("Sending"), QVariantMap{{QStringLiteral("EmailAddress"), address}}}});
        ZAccountManager::sharedAccountManager()->addAccount(made);
        return made;
    }
    static QByteArray mail(const QByteArray &subject, const QByteArray &from, const QByteArray &to,
                           const QByteArray &messageID, const QByteArray &inReplyTo = {})
    {
        QByteArray bytes = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\nMessage-ID: "
                           + messageID + "\r\n";
        // Originals leave this header out; only a mail naming another Message-ID here counts as a
        // reply in these tests.
        if (!inReplyTo.isEmpty())
            bytes += "In-Reply-To: " + inReplyTo + "\r\n";
        return bytes + "\r\nBody\r\n";
    }
    // A folder holding messages and folders, made when missing and opened.
    std::shared_ptr<ZFolder> tree(const std::shared_ptr<ZAccount> &owner, const QString &name,
                                  const QList<QByteArray> &messages = {})
    {
        auto folder = owner->localStore()->folderForName(name);
        // Both type flags are needed: the Outbox holds replies of its own and also the subfolders
        // A and B.
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders));
        }
        return openFolder(owner, name, messagesOf(messages));
    }
    std::shared_ptr<ZFrOpener> m_opener = std::make_shared<ZFrOpener>();
};

} // namespace

TEST_F(ZFindReplyTest, RepliesAreFoundWhereTheUserKeepsThem)
{
    auto home = account(QStringLiteral("Home"), QStringLiteral("me@home.example"));
    auto work = account(QStringLiteral("Work"), QStringLiteral("me@work.example"));
    // Every genuine reply is from the Home address, even the one kept in the Work account's
    // Outbox, so that one is found by its place and not by a Work sender.
    const QByteArray me = "Me <me@home.example>", ann = "Ann <ann@example.org>";
    auto inbox = openFolder(home, QStringLiteral("Inbox"),
                            messagesOf({mail("in a subfolder", ann, me, "<q1@x>"),
                                        mail("answered from work", ann, me, "<q2@x>"),
                                        mail("answered beside", ann, me, "<q3@x>"),
                                        mail("answered twice", ann, me, "<q4@x>"),
                                        mail("never answered", ann, me, "<q5@x>"),
                                        mail("reply from me", me, ann, "<r3@x>", "<q3@x>"),
                                        mail("reply from another", ann, ann, "<s3@x>", "<q3@x>")}));
    const QString outbox = home->outboxFolderName();
    // The first reply names <Q4@x> while the original is <q4@x>; it is still expected below, so
    // the letter case of the ID must not matter.
    tree(home, outbox, {mail("first reply", me, ann, "<r4a@x>", "<Q4@x>"),
                        mail("second reply", me, ann, "<r4b@x>", "<q4@x>")});
    // A and B each hold a reply to q1, yet only one of them may be opened.
    tree(home, outbox + QStringLiteral("/A"), {mail("reply in A", me, ann, "<r1a@x>", "<q1@x>")});
    tree(home, outbox + QStringLiteral("/B"), {mail("reply in B", me, ann, "<r1b@x>", "<q1@x>")});
    tree(work, work->outboxFolderName(), {mail("reply from work", me, ann, "<r2@x>", "<q2@x>")});
    // The order of the subfolders is read from the store instead of being assumed, since the
    // expected subject depends on which one comes last.
    const ZFolderList subfolders = home->localStore()->folderForName(outbox)->folders();
    ASSERT_EQ(subfolders.size(), 2);
    const QString lastSubfolder = subfolders.last()->name();

    // Only the five originals are passed; the two replies at positions 5 and 6 stay in the folder
    // as candidates to be found.
    auto command = std::make_shared<ZFindReplyCommand>(inbox->messages().mid(0, 5), ZFolderList{inbox});
    const auto failure = zRunOnThread(command, true);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    // In the order of the messages: q1 gives the last subfolder's reply, q2 the one in Work's
    // Outbox, q3 only the reply sent from the user's address, q4 both replies, and q5 adds nothing
    // and causes no failure.
    EXPECT_EQ(m_opener->opened, (QStringList{QStringLiteral("reply in ") + lastSubfolder, "reply from work",
                                             "reply from me", "first reply", "second reply"}));
    EXPECT_EQ(command->errorTitle(), QStringLiteral("Error occurred while finding a reply."));
}
