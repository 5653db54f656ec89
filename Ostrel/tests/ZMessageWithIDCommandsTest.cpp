// Move and delete by Message-ID: which messages a list of Message-IDs
// picks in a local folder (order, repeats, case, messages without one),
// that a closed folder is opened for the run and closed again, a folder
// deleted meanwhile, and on the private Dovecot the second pass that
// finds a draft the server holds but the mirror does not list yet.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/commands/byid/ZMessageWithIDCommands.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {

class ZMessageWithIDTest : public ZIMAPRoadDovecot {
protected:
    // A message with that subject and Message-ID (none when empty).
    static std::shared_ptr<ZMessage> withID(const QByteArray &subject, const QByteArray &messageID)
    {
        QByteArray bytes = "From: Ann <ann@example.org>\r\nTo: road@example.org\r\nSubject: " + subject + "\r\n";
        if (!messageID.isEmpty())
            bytes += "Message-ID: " + messageID + "\r\n";
        return std::make_shared<ZMessage>(nullptr, bytes + "\r\nBody of " + subject + "\r\n");
    }
    // Another object for the folder, opened until the end of the test.
    std::shared_ptr<ZFolder> fresh(const std::shared_ptr<ZFolder> &folder)
    {
        auto other = ZFolder::folderWithFolder(*folder);
        other->openWithMode(ZFolder::ReadWrite);
        keepOpen(other);
        return other;
    }
};

struct ByIDCase {
    const char *name;
    QList<QPair<QByteArray, QByteArray>> folder; // subject, Message-ID
    QStringList messageIDs;
    QStringList taken; // sorted
    QStringList left;  // in folder order
};

} // namespace

TEST_F(ZMessageWithIDTest, EachMessageIDTakesTheFirstMessageCarryingIt)
{
    const QList<ByIDCase> cases = {
        {"both found in the reverse order",
         {{"a", "<a@x>"}, {"b", "<b@x>"}, {"c", "<c@x>"}},
         {"<c@x>", "<a@x>"},
         {"a", "c"},
         {"b"}},
        {"a Message-ID held twice takes the first",
         {{"first", "<dup@x>"}, {"second", "<dup@x>"}},
         {"<dup@x>"},
         {"first"},
         {"second"}},
        {"a Message-ID asked twice takes both",
         {{"first", "<dup@x>"}, {"second", "<dup@x>"}},
         {"<dup@x>", "<dup@x>"},
         {"first", "second"},
         {}},
        {"without regard to case", {{"a", "<Mixed@Example.ORG>"}}, {"<mixed@example.org>"}, {"a"}, {}},
        {"messages without Message-ID passed over",
         {{"none", ""}, {"a", "<a@x>"}},
         {"<a@x>"},
         {"a"},
         {"none"}},
        {"a missing Message-ID is no error", {{"a", "<a@x>"}}, {"<gone@x>", "<a@x>"}, {"a"}, {}},
        {"nothing found", {{"a", "<a@x>"}}, {"<gone@x>"}, {}, {"a"}},
        {"no Message-ID given", {{"a", "<a@x>"}}, {}, {}, {"a"}},
    };
    auto local = localAccount();
    int round = 0;
    for (const ByIDCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool moves : {true, false}) {
            SCOPED_TRACE(moves ? "move" : "delete");
            const QString suffix = QString::number(++round);
            ZMessageList messages;
            for (const auto &[subject, messageID] : c.folder)
                messages << withID(subject, messageID);
            auto from = openFolder(local, QStringLiteral("Drafts ") + suffix, messages);
            auto to = moves ? openFolder(local, QStringLiteral("Queue ") + suffix)
                            : openFolder(local, local->trashFolderName());
            const int before = int(fresh(to)->messageCount());
            std::shared_ptr<ZCommand> command;
            if (moves)
                command = std::make_shared<ZMessageMoveWithIDCommand>(c.messageIDs, from, to);
            else
                command = std::make_shared<ZMessageDeleteWithIDCommand>(c.messageIDs, from, false);
            const auto failure = zRunOnThread(command);
            ASSERT_FALSE(failure) << zReason(failure).toStdString();
            // The command worked on folder objects of its own: read what
            // they left through fresh ones.
            EXPECT_EQ(subjectsOf(fresh(from)), c.left);
            QStringList taken = subjectsOf(fresh(to)).mid(before);
            taken.sort();
            EXPECT_EQ(taken, c.taken);
        }
    }
}

TEST_F(ZMessageWithIDTest, AClosedFolderIsOpenedForTheRunAndClosedAgain)
{
    auto local = localAccount();
    auto from = local->localStore()->folderForName(QStringLiteral("Drafts"));
    ASSERT_TRUE(from->createWithType(ZFolder::HoldsMessages));
    from->openWithMode(ZFolder::ReadWrite);
    from->appendMessages({withID("draft", "<draft@x>"), withID("other", "<other@x>")});
    from->close(false);
    auto to = local->localStore()->folderForName(QStringLiteral("Queue"));
    ASSERT_TRUE(to->createWithType(ZFolder::HoldsMessages));

    auto command = std::make_shared<ZMessageMoveWithIDCommand>(QStringList{"<draft@x>"}, from, to);
    EXPECT_EQ(command->errorTitle(), QStringLiteral("Error occurred while moving messages to the folder \"Queue\"."));
    const auto failure = zRunOnThread(command);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_FALSE(command->folder()->isOpened());
    EXPECT_FALSE(from->isOpened());
    EXPECT_EQ(command->statusInformation(), QStringLiteral("Moving messages to \"Queue\"..."));
    EXPECT_EQ(subjectsOf(openFolder(local, QStringLiteral("Drafts"))), QStringList{"other"});
    EXPECT_EQ(subjectsOf(openFolder(local, QStringLiteral("Queue"))), QStringList{"draft"});
}

TEST_F(ZMessageWithIDTest, AFolderDeletedMeanwhileEndsADeleteQuietlyAndFailsAMove)
{
    auto local = localAccount();
    auto to = openFolder(local, QStringLiteral("Queue"));
    auto gone = local->localStore()->folderForName(QStringLiteral("Drafts"));
    ASSERT_TRUE(gone->createWithType(ZFolder::HoldsMessages));
    auto move = std::make_shared<ZMessageMoveWithIDCommand>(QStringList{"<draft@x>"}, gone, to);
    auto remove = std::make_shared<ZMessageDeleteWithIDCommand>(QStringList{"<draft@x>"}, gone, true);
    ASSERT_TRUE(gone->deleteFolder(false));

    const auto deleted = zRunOnThread(remove);
    EXPECT_FALSE(deleted) << zReason(deleted).toStdString();
    const auto moved = zRunOnThread(move);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(zReason(moved).startsWith(ZFolderNotFoundException)) << zReason(moved).toStdString();
}

TEST_F(ZMessageWithIDTest, ADraftOnlyTheServerHoldsIsFoundAfterTheFolderUpdate)
{
    makeAccount();
    for (const QByteArray subject : {"sent", "later", "kept"})
        ASSERT_TRUE(s_server->addMessage(user(), messageBytes(subject), QStringLiteral("Drafts")));
    QString error;
    ASSERT_TRUE(std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("Queue")))
                    ->createWithType(ZFolder::HoldsMessages, &error))
        << error.toStdString();
    auto drafts = mirror(QStringLiteral("Drafts"));
    auto queue = mirror(QStringLiteral("Queue"));
    ASSERT_TRUE(drafts->messages().isEmpty()) << "the mirror has not looked yet";

    // Not in the mirror, so the first pass finds nothing; after the update
    // the draft is deleted on the server (into the Trash).
    auto remove = std::make_shared<ZMessageDeleteWithIDCommand>(QStringList{"<SENT@example.org>"}, drafts, false);
    auto failure = zRunOnThread(remove);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("Drafts")), (QStringList{"kept", "later"}));
    EXPECT_EQ(serverSubjects(QStringLiteral("Trash")), QStringList{"sent"});

    // Found in the first pass now that the mirror lists it.
    auto move = std::make_shared<ZMessageMoveWithIDCommand>(QStringList{"<later@example.org>"}, drafts, queue);
    failure = zRunOnThread(move);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("Drafts")), QStringList{"kept"});
    EXPECT_EQ(serverSubjects(QStringLiteral("Queue")), QStringList{"later"});
    EXPECT_EQ(subjectsOf(fresh(drafts)), QStringList{"kept"});

    // Neither the mirror nor the server holds it: nothing happens.
    auto none = std::make_shared<ZMessageDeleteWithIDCommand>(QStringList{"<never@example.org>"}, drafts, true);
    failure = zRunOnThread(none);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("Drafts")), QStringList{"kept"});
}
