// Creating, renaming, moving and deleting folders: the Remote folder's
// refusals, an existing name, the children order of a move, an IMAP folder
// made and subscribed on the server, and a subtree deleted deepest first.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/commands/folder/ZFolderManagementCommands.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "ZMessage/store/ZFolderProperty.h"

namespace {

// Adds only a shortcut for making folders; accounts and stores come from the base fixture.
class ZFolderManagementTest : public ZIMAPRoadDovecot {
protected:
    static std::shared_ptr<ZFolder> made(const std::shared_ptr<ZAccount> &account, const QString &name,
                                         quint64 type = ZFolder::HoldsMessages | ZFolder::HoldsFolders)
    {
        auto folder = account->localStore()->folderForName(name);
        // Creation must succeed, so a name that is already taken makes the calling test fail here.
        EXPECT_TRUE(folder->createWithType(type)) << name.toStdString();
        return folder;
    }
};

} // namespace

TEST_F(ZFolderManagementTest, TheRemoteFolderTakesNoSubfoldersAndNamesMustBeFree)
{
    auto pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
    ZAccountManager::sharedAccountManager()->addAccount(pop);
    auto remote = made(pop, pop->remoteFolderName());
    auto work = made(pop, QStringLiteral("Work"));
    // The whole reason is compared, exception name included: the refusal must be a messaging
    // exception.
    EXPECT_EQ(zReason(zRunOnThread(std::make_shared<ZFolderCreateCommand>(remote, QStringLiteral("Sub")))),
              QStringLiteral("ZMessagingException: Cannot create folders in the Remote."));
    // The name stays "Work" and only the parent changes, so this rename is purely a move. Cutting
    // at the first ": " drops the exception's name and compares just the message.
    EXPECT_EQ(zReason(zRunOnThread(std::make_shared<ZFolderRenameCommand>(work, QStringLiteral("Work"), 0, remote)))
                  .section(QStringLiteral(": "), 1),
              QStringLiteral("Cannot move folders to the Remote."));
    // The refusal must come before anything is touched; the folder is still in its old place.
    EXPECT_TRUE(work->exists());

    // The store's default folder acts as the parent of top-level folders.
    auto root = localAccount()->localStore()->defaultFolder();
    made(localAccount(), QStringLiteral("Taken"));
    EXPECT_EQ(zReason(zRunOnThread(std::make_shared<ZFolderCreateCommand>(root, QStringLiteral("Taken")))),
              QStringLiteral("NSGenericException: The folder with the name \"Taken\" already exists."));
    // The same parent accepts a free name, so the refusal above was due to the name alone.
    EXPECT_FALSE(zRunOnThread(std::make_shared<ZFolderCreateCommand>(root, QStringLiteral("Fresh"))));
    EXPECT_TRUE(localAccount()->localStore()->folderForName(QStringLiteral("Fresh"))->exists());
}

TEST_F(ZFolderManagementTest, MovedFoldersTakeTheirPlacesInTheNewParentsOrder)
{
    auto target = made(localAccount(), QStringLiteral("Target"));
    for (const char *name : {"Target/a", "Target/b", "Target/c"})
        made(localAccount(), QString::fromLatin1(name));
    // Gives the target a known order, a, b, c, into which the move has to fit its folders.
    ostrel::setChildrenOrder(target->property(), QStringList{"a", "b", "c"}, false);
    // The order must be stored before the move runs, or the expectation below would start from
    // something else.
    ASSERT_TRUE(target->property()->synchronize());
    const ZFolderList moving{made(localAccount(), QStringLiteral("x")), made(localAccount(), QStringLiteral("y")),
                             made(localAccount(), QStringLiteral("z"))};
    // Index 2 is the place before "c". The moved folders keep their own sequence there: a, b, then
    // x, y, z, then c.
    const auto move = std::make_shared<ZFolderMoveCommand>(moving, target, 2);
    ASSERT_FALSE(zRunOnThread(move)) << zReason(zRunOnThread(move)).toStdString();
    // Looks the target up again by name and reads the order from that folder's property.
    auto reread = localAccount()->localStore()->folderForName(QStringLiteral("Target"));
    EXPECT_EQ(ostrel::childrenOrder(*reread->property()), (QStringList{"a", "b", "x", "y", "z", "c"}));
    for (const char *name : {"Target/x", "Target/y", "Target/z"})
        EXPECT_TRUE(localAccount()->localStore()->folderForName(QString::fromLatin1(name))->exists()) << name;
    // This object still stands for the old top-level name "x", which must no longer exist after
    // the move.
    EXPECT_FALSE(moving.first()->exists());

    // Renaming past the end puts the name last; equal renames are
    // duplicates whatever their index.
    auto last = made(localAccount(), QStringLiteral("w"));
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZFolderRenameCommand>(last, QStringLiteral("w"), 99, target)));
    // The target has six children by now, so 99 is past the end and is treated as "last" instead
    // of failing.
    EXPECT_EQ(ostrel::childrenOrder(*reread->property())->last(), QStringLiteral("w"));
    // Indexes 1 and 5 differ, but folder, new name and parent agree, and that is enough for
    // equality.
    EXPECT_TRUE(ZFolderRenameCommand(moving.at(0), "n", 1, target).isEqual(ZFolderRenameCommand(moving.at(0), "n", 5, target)));
}

TEST_F(ZFolderManagementTest, SubtreesGoDeepestFirst)
{
    // Three levels, each with a single child, leave only one valid order of deletion: Deep, Sub,
    // Old.
    made(localAccount(), QStringLiteral("Old"));
    made(localAccount(), QStringLiteral("Old/Sub"));
    made(localAccount(), QStringLiteral("Old/Sub/Deep"));
    auto old = localAccount()->localStore()->folderForName(QStringLiteral("Old"));
    // Only the root is passed; the command has to find the folders below it by itself.
    auto command = std::make_shared<ZFolderDeleteCommand>(ZFolderList{old});
    ASSERT_FALSE(zRunOnThread(command));
    EXPECT_FALSE(old->exists());
    EXPECT_FALSE(localAccount()->localStore()->folderForName(QStringLiteral("Old/Sub/Deep"))->exists());
    // The status keeps the text of the folder handled last. Naming the root here shows that its
    // descendants went before it.
    EXPECT_EQ(command->statusInformation(), QStringLiteral("Deleting \"Old\"...")) << "the root last";
    // A folder that is gone already ends without an error.
    EXPECT_FALSE(zRunOnThread(std::make_shared<ZFolderDeleteCommand>(ZFolderList{old})));
}

TEST_F(ZFolderManagementTest, IMAPFoldersAreMadeSubscribedAndDeletedOnTheServer)
{
    makeAccount();
    auto root = m_account->localStore()->defaultFolder();
    // The parent is the root of the account's local store, yet the folder must appear on the
    // server too, which the subscription check below confirms.
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZFolderCreateCommand>(root, QStringLiteral("Projects"))));
    EXPECT_TRUE(m_account->localStore()->folderForName(QStringLiteral("Projects"))->exists());
    QStringList subscribed;
    // Asks through the fixture's reader and not through the account's own store. The pattern "*"
    // matches names at any depth.
    for (const auto &folder : reader()->defaultFolder()->subscribedFoldersWithPattern(QStringLiteral("*")))
        subscribed << folder->fullName();
    EXPECT_TRUE(subscribed.contains(QStringLiteral("Projects"))) << subscribed.join(u' ').toStdString();

    // The server refuses a second one; the mirror stays as it was.
    EXPECT_TRUE(zRunOnThread(std::make_shared<ZFolderCreateCommand>(root, QStringLiteral("Projects"))));

    auto projects = m_account->localStore()->folderForName(QStringLiteral("Projects"));
    // Deletes through the same local folder that stands for the server's one; both must be gone
    // afterwards.
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZFolderDeleteCommand>(ZFolderList{projects})));
    EXPECT_FALSE(projects->exists());
    // The fixture's helper answers with the single entry "missing" for a folder the server does
    // not have.
    EXPECT_EQ(serverSubjects(QStringLiteral("Projects")), QStringList{"missing"});
}
