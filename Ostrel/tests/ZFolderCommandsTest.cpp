// The commands on whole folders: loading and searching (newest first, first
// match only, quiet, the result following the folder), deleting duplicates
// (kept, moved to the Trash, reserved in the Remote), flags on every message
// of several folders, and the aborts of a folder command.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/commands/folder/ZFolderMessageCommands.h"
#include "Ostrel/commands/folder/ZMessageLoadCommand.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZStringTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

namespace {

// Builds folders from raw mails through the base fixture, so each test states its folder's content
// as a list and compares subjects afterwards.
class ZFolderCommandsTest : public ZIMAPRoadDovecot {
protected:
    std::shared_ptr<ZFolder> folderWith(const std::shared_ptr<ZAccount> &account, const QString &name,
                                        const QList<QByteArray> &messages)
    {
        return openFolder(account, name, messagesOf(messages));
    }
    // A message with the given subject, Message-ID (none when empty) and day.
    static QByteArray mail(const QByteArray &subject, const QByteArray &id, int day = 1)
    {
        QByteArray bytes = "From: ann@example.org\r\nSubject: " + subject + "\r\nDate: Mon, " + QByteArray::number(day)
                           + " Jan 2007 09:00:00 +0900\r\n";
        if (!id.isEmpty())
            bytes += "Message-ID: <" + id + "@example.org>\r\n";
        return bytes + "\r\nbody\r\n";
    }
    // A command that has not run holds no list at all, and this helper turns that into an empty
    // one. Where the difference matters the tests check the optional itself.
    static QStringList subjects(const std::optional<ZMessageList> &messages)
    {
        QStringList list;
        if (messages)
            for (const auto &message : *messages)
                list << message->subject();
        return list;
    }
};

} // namespace

TEST_F(ZFolderCommandsTest, LoadAndSearchFollowTheFolder)
{
    auto folder = folderWith(localAccount(), QStringLiteral("Inbox"),
                             {mail("red 1", "a"), mail("blue", "b"), mail("red 2", "c")});
    const auto red = ZSubjectTerm::termWithPattern(QStringLiteral("red"), ZStringTerm::Contains);

    // The search starts at the end of the folder, so its first match is the third message, "red
    // 2", and "red 1" is never reached.
    auto newest = std::make_shared<ZMessageLoadCommand>(folder, red, ZMessageLoadCommand::NewestFirst |
                                                                         ZMessageLoadCommand::FirstMatchOnly);
    EXPECT_FALSE(newest->messages()) << "nothing before the first run";
    newest->invoke();
    EXPECT_EQ(subjects(newest->messages()), QStringList{"red 2"});
    // One of three messages was examined before the search stopped, hence a third of 100. The
    // expected value is written as the same division so that the exact comparison holds.
    EXPECT_EQ(newest->progressValue(), 100.0 / 3);

    auto quiet = std::make_shared<ZMessageLoadCommand>(folder, red, ZMessageLoadCommand::Quiet);
    quiet->invoke();
    EXPECT_EQ(subjects(quiet->messages()), (QStringList{"red 1", "red 2"}));
    // A quiet run still yields its result but leaves the progress and the status text at what they
    // were before it started.
    EXPECT_EQ(quiet->progressValue(), -1);
    EXPECT_EQ(quiet->statusInformation(), QStringLiteral("Waiting..."));

    // Without a term every message belongs to the result.
    auto all = std::make_shared<ZMessageLoadCommand>(folder);
    all->invoke();
    EXPECT_EQ(subjects(all->messages()), (QStringList{"red 1", "blue", "red 2"}));
    EXPECT_EQ(all->description(), QStringLiteral("[Inbox] Loading messages..."));

    // After the run: additions that match come in, removals go out.
    folder->appendMessages({std::make_shared<ZMessage>(nullptr, mail("red 3", "d")),
                            std::make_shared<ZMessage>(nullptr, mail("green", "e"))});
    // The command is not invoked again; its list has grown by itself. "green" is left out because
    // the term is applied to additions too.
    EXPECT_EQ(subjects(quiet->messages()), (QStringList{"red 1", "red 2", "red 3"}));
    // Taken before the expunge, so both calls below refer to the same message.
    const ZMessageList current = folder->messages();
    // Expunging removes messages flagged as deleted, so the flag has to be set first.
    folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {current.at(0)});
    folder->expungeMessages({current.at(0)});
    EXPECT_EQ(subjects(quiet->messages()), (QStringList{"red 2", "red 3"}));
    // This command has no term, so "green" came in, and the removal of "red 1" reached it as well.
    EXPECT_EQ(subjects(all->messages()), (QStringList{"blue", "red 2", "red 3", "green"}));
}

TEST_F(ZFolderCommandsTest, AFolderCommandAbortsWhenItsFolderGoes)
{
    auto folder = folderWith(localAccount(), QStringLiteral("Inbox"), {});
    auto other = folderWith(localAccount(), QStringLiteral("Other"), {});
    // None of the three is run before the notifications, so the abort must come from watching the
    // store from the moment a command is made. All three are made on the same folder, whatever
    // their variable names suggest.
    auto deleted = std::make_shared<ZMessageLoadCommand>(folder);
    auto renamed = std::make_shared<ZMessageLoadCommand>(folder);
    auto untouched = std::make_shared<ZMessageLoadCommand>(folder);
    const auto store = folder->store();
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // The notification is posted by hand with the store as its sender; no folder is really
    // deleted. The deletion of a different folder of the same store must leave the commands alone.
    center.postNotificationName(ZStoreFolderDidDeleteNotification, store, {{ZFolderKey, zVariant(other)}});
    EXPECT_FALSE(deleted->hasAborted()) << "another folder";
    // The folder is looked up by name here, as a poster would do it, instead of passing the
    // pointer the commands were given.
    center.postNotificationName(ZStoreFolderDidDeleteNotification, store,
                                {{ZFolderKey, zVariant(localAccount()->localStore()->folderForName("Inbox"))}});
    EXPECT_TRUE(deleted->hasAborted());
    EXPECT_TRUE(renamed->hasAborted()) << "every command on that folder";
    EXPECT_TRUE(untouched->hasAborted());
    // Invoking after the abort must leave the result unset, which is different from an empty list.
    deleted->invoke();
    EXPECT_FALSE(deleted->messages()) << "an aborted command does not run";
}

TEST_F(ZFolderCommandsTest, DuplicatesGoToTheTrashTheFirstStays)
{
    // Message-ID and date together decide: "other day" has the same ID but another date and stays.
    // Subjects play no part, and mails without an ID are never taken for copies of each other.
    auto folder = folderWith(localAccount(), QStringLiteral("Inbox"),
                             {mail("first", "x"), mail("copy", "x"), mail("other day", "x", 2), mail("copy 2", "x"),
                              mail("no id 1", ""), mail("no id 2", "")});
    auto trash = folderWith(localAccount(), localAccount()->trashFolderName(), {});
    auto command = std::make_shared<ZDeleteDuplicatesCommand>(folder);
    command->invoke();
    EXPECT_EQ(subjectsOf(folder), (QStringList{"first", "other day", "no id 1", "no id 2"}));
    // Of the three mails with ID x and the same date the first stays; the other two arrive in the
    // Trash in folder order.
    EXPECT_EQ(subjectsOf(trash), (QStringList{"copy", "copy 2"}));
    EXPECT_EQ(command->progressValue(), -1);

    // A POP3 account's Remote folder behaves differently: the copy is only marked for deletion.
    auto pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
    ZAccountManager::sharedAccountManager()->addAccount(pop);
    auto remote = folderWith(pop, pop->remoteFolderName(), {mail("r", "y"), mail("r again", "y")});
    std::make_shared<ZDeleteDuplicatesCommand>(remote)->invoke();
    const ZMessageList inRemote = remote->messages();
    ASSERT_EQ(inRemote.size(), 2) << "only reserved";
    EXPECT_FALSE(inRemote.at(0)->flags()->containsUserFlag(QStringLiteral("DeletionReservation")));
    // The second mail carries the mark and the first does not, so the rule that the earliest copy
    // stays holds here too.
    EXPECT_TRUE(inRemote.at(1)->flags()->containsUserFlag(QStringLiteral("DeletionReservation")));
}

TEST_F(ZFolderCommandsTest, FlagsOfWholeFoldersSkipAFolderThatWent)
{
    auto first = folderWith(localAccount(), QStringLiteral("One"), {mail("1", "a")});
    auto second = folderWith(localAccount(), QStringLiteral("Two"), {mail("2", "b")});
    auto third = folderWith(localAccount(), QStringLiteral("Three"), {mail("3", "c")});
    // The folder is closed and then deleted, while the pointer to it is still handed to the
    // command: that is a folder that went between the request and the run.
    second->close(false);
    ASSERT_TRUE(second->deleteFolder(true));
    // The missing folder stands in the middle, so a command that stopped at it would leave the
    // third one unread.
    auto command = std::make_shared<ZFolderChangeFlagsCommand>(
        ZFolderList{first, second, third}, ZFlags::flagsWithSystemFlags(ZFlags::Seen), true);
    // A missing folder is passed over without being reported as a failure.
    EXPECT_FALSE(zRunOnThread(command));
    EXPECT_EQ(first->unreadMessageCount(), 0);
    EXPECT_EQ(third->unreadMessageCount(), 0);
    EXPECT_EQ(command->errorTitle(), QStringLiteral("Unexpected error occurred."));
}
