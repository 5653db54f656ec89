// The message commands' base: runs of one folder, the command's own folder
// objects, opening and closing folders for the command's life, equality,
// and bodies downloaded before the work (refused while offline).
#include "ZIMAPRoadTestSupport.h"

#include <QFile>

#include "Ostrel/commands/message/ZMessageCommand.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

// Adds nothing but the inherited constructors, so the tests that use it exercise the base's own
// behaviour. Unlike the class below it carries no Z_OBJECT declaration.
class ZPlainMessageCommand : public ZMessageCommand {
public:
    using ZMessageCommand::ZMessageCommand;
};

// A sibling with a runtime class of its own, which gives the equality test two commands that can
// differ in class alone.
class ZOtherMessageCommand : public ZMessageCommand {
    Z_OBJECT(ZOtherMessageCommand)
public:
    using ZMessageCommand::ZMessageCommand;
};
Z_DEFINE_CLASS(ZOtherMessageCommand, ZMessageCommand, 0) {}

class ZMessageCommandTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        ZProgramWiring::installMessageLoader();
    }
    void TearDown() override
    {
        // The loader is shared state that would outlive the test, so it is reset here, before the
        // base fixture is torn down: the reverse of the order in SetUp.
        ZMessageLoading::setSharedLoader(nullptr);
        ZIMAPRoadDovecot::TearDown();
    }
    // Asks the local store by name, for a folder object apart from the one mirror() returned. It
    // dereferences m_account, so makeAccount() has to come first.
    std::shared_ptr<ZFolder> freshFolder(const QString &name)
    {
        return m_account->localStore()->folderForName(name);
    }
};

} // namespace

TEST_F(ZMessageCommandTest, RunsOfOneFolderAndTheCommandsOwnFolders)
{
    makeAccount(false);
    auto a = mirror(QStringLiteral("A"));
    auto b = mirror(QStringLiteral("B"));
    a->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("a1")),
                       std::make_shared<ZMessage>(nullptr, messageBytes("a2")),
                       std::make_shared<ZMessage>(nullptr, messageBytes("a3"))});
    b->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("b1"))});
    const ZMessageList as = a->messages();
    const ZMessageList bs = b->messages();
    ASSERT_EQ(as.size(), 3);
    const ZFolderList own{freshFolder(QStringLiteral("A")), freshFolder(QStringLiteral("B"))};
    // The order a1, a2, b1, a3 is deliberate: b1 splits the messages of A. Only neighbours of the
    // same folder share a run, so a3 starts a third run instead of joining a1 and a2, and the
    // sizes are 2, 1, 1.
    ZPlainMessageCommand command({as.at(0), as.at(1), bs.at(0), as.at(2)}, own);
    QList<qsizetype> sizes;
    for (const ZMessageList &run : command.messageChunks())
        sizes << run.size();
    EXPECT_EQ(sizes, (QList<qsizetype>{2, 1, 1}));
    // Both sides are shared pointers, so this checks identity: asked with the object a, the
    // command answers with the equal folder from its own list.
    EXPECT_EQ(command.folderForFolder(a), own.at(0)) << "the command's own object, found by equality";
    // A folder that is not in the command's list gives null, and so does a null folder.
    EXPECT_EQ(command.folderForFolder(mirror(QStringLiteral("C"))), nullptr);
    EXPECT_EQ(command.folderForFolder(nullptr), nullptr);
    EXPECT_TRUE(ZPlainMessageCommand({}, {}).messageChunks().isEmpty());
}

TEST_F(ZMessageCommandTest, OpensClosedFoldersForItsLifeOnly)
{
    makeAccount(false);
    mirror(QStringLiteral("A"))->close(false);
    mirror(QStringLiteral("B"));
    const auto closed = freshFolder(QStringLiteral("A"));
    const auto open = freshFolder(QStringLiteral("B"));
    // Opened before the command is built, so its list holds one closed and one open folder.
    open->openWithMode(ZFolder::ReadWrite);
    {
        // The constructor opens what is closed; the end of this scope destroys the command, which
        // does the closing.
        ZPlainMessageCommand command({}, {closed, open});
        EXPECT_TRUE(closed->isOpened());
    }
    EXPECT_FALSE(closed->isOpened());
    // The test itself opened this folder, yet it is closed too: having opened one folder, the
    // command closes its whole list, not just the one it opened.
    EXPECT_FALSE(open->isOpened()) << "every folder of its list open at that time is closed";

    open->openWithMode(ZFolder::ReadWrite);
    {
        // The only folder is already open, so the command opens nothing and its end leaves the
        // folder alone.
        ZPlainMessageCommand command({}, {open});
    }
    EXPECT_TRUE(open->isOpened()) << "nothing opened, nothing closed";
    open->close(false);
}

TEST_F(ZMessageCommandTest, EqualForTheSameMessagesInTheSameOrder)
{
    makeAccount(false);
    auto a = mirror(QStringLiteral("A"));
    a->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("a1")),
                       std::make_shared<ZMessage>(nullptr, messageBytes("a2"))});
    const ZMessageList messages = a->messages();
    // The same two messages swapped, so only the order can make the commands differ.
    const ZMessageList reversed{messages.at(1), messages.at(0)};
    const auto first = std::make_shared<ZOtherMessageCommand>(messages, ZFolderList{a});
    const auto second = std::make_shared<ZOtherMessageCommand>(messages, ZFolderList{a});
    EXPECT_TRUE(first->isEqual(*second));
    EXPECT_FALSE(first->isEqual(ZOtherMessageCommand(reversed, {a})));
    EXPECT_FALSE(first->isEqual(ZRoadTestCommand([](ZCommand &) {})));
    // Messages and folders are the same on both sides, which leaves the class as the only
    // difference.
    EXPECT_FALSE(ZOtherMessageCommand(messages, {a}).isEqual(ZPlainMessageCommand(messages, {a})))
        << "a command of a class beside it is no duplicate";
}

TEST_F(ZMessageCommandTest, LoadsMissingBodiesAndRefusesWhileOffline)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    const ZMessageList messages = inbox->messages();
    ASSERT_EQ(messages.size(), 2);
    const QString path = std::dynamic_pointer_cast<ZOLocalMessage>(messages.at(1))->path();
    ASSERT_TRUE(QFile::exists(path));
    // Deleting the file makes the body of "two" missing while the mirror still lists the message;
    // "one" keeps its file.
    ASSERT_TRUE(QFile::remove(path));

    const auto command = std::make_shared<ZPlainMessageCommand>(messages, ZFolderList{inbox});
    // The command is never invoked itself: a small wrapper command calls its loadMessages on the
    // job thread, and an exception thrown there comes back as the result, null when all went well.
    ASSERT_FALSE(zRunOnThread([&](ZCommand &) { command->loadMessages(messages); }));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(messages.at(1)->content().contains("Body of two"));

    // The first load brought the file back, so it is removed again; otherwise nothing would be
    // missing and the offline call would have no reason to fail.
    ASSERT_TRUE(QFile::remove(path));
    m_account->removeAllCachedStores();
    goOffline();
    const auto failure = zRunOnThread([&](ZCommand &) { command->loadMessages(messages); });
    EXPECT_EQ(zReason(failure),
              QStringLiteral("NSGenericException: Some messages have not been downloaded from the server. You need "
                             "to take accounts online in order to download them."));
    // The refused load leaves no file behind at the message's path.
    EXPECT_FALSE(QFile::exists(path));
}
