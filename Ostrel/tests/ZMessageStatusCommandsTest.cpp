// Flags, labels, junk marks and corrected charsets of chosen messages: local
// folders directly, an IMAP account through the road (one store on the
// server), messages outside the command's folders one by one, the junk
// engine taught and asked through a recording judge.
#include "ZIMAPRoadTestSupport.h"

#include <QMutex>

#include "Ostrel/commands/message/ZJunkJudging.h"
#include "Ostrel/commands/message/ZMessageStatusCommands.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

// Takes the place of the junk engine and writes down each question and lesson as text, such as
// "junk spam" or "ask spam 1", so a test can compare a whole run with one list. The fixture
// installs it as the shared judge, the commands reach it from there while they run on a thread,
// and the tests read the list once the command is done. The commands' effect is then checked on
// the messages' flags, in the folder, and for IMAP on the server too. The tests steer the verdict
// through the public fields, which have to be set before a command starts.
class ZRecordingJudge : public ZJunkJudging {
public:
    bool available = true;
    bool enabled = true;
    QStringList junkSubjects; // the engine's verdict on recheck
    QStringList calls;
    bool isAvailable() override { return available; }
    bool isJunkSortingEnabled() override { return enabled; }
    void markMessageAsJunk(const std::shared_ptr<ZMessage> &m) override { note("junk " + m->subject()); }
    void markMessageAsNotJunk(const std::shared_ptr<ZMessage> &m) override { note("good " + m->subject()); }
    bool isJunkMessage(const std::shared_ptr<ZMessage> &m, bool recheck) override
    {
        // The recheck flag is written as 1 or 0, which is why the expected entries end in " 1"
        // when messages are checked again.
        note(QStringLiteral("ask %1 %2").arg(m->subject()).arg(recheck));
        return junkSubjects.contains(m->subject());
    }

private:
    void note(const QString &call)
    {
        // Guards the appending only. The tests read and clear the list directly, which relies on
        // no command running at that moment.
        QMutexLocker locker(&m_mutex);
        calls << call;
    }
    QMutex m_mutex;
};

class ZMessageStatusTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        m_judge = std::make_shared<ZRecordingJudge>();
        // Installed after the base class has set up and taken out before it tears down, so the
        // judge is in place only while the fixture is complete.
        ZJunkJudging::setSharedJudge(m_judge);
    }
    void TearDown() override
    {
        ZJunkJudging::setSharedJudge(nullptr);
        ZIMAPRoadDovecot::TearDown();
    }
    // An empty list of subjects gives an empty folder, which a test uses as a folder that does not
    // hold its messages.
    std::shared_ptr<ZFolder> localFolder(const QString &name, const QList<QByteArray> &subjects)
    {
        QList<QByteArray> bytes;
        for (const QByteArray &subject : subjects)
            bytes << messageBytes(subject);
        return openFolder(localAccount(), name, messagesOf(bytes));
    }
    static QStringList userFlagsOf(const std::shared_ptr<ZMessage> &message)
    {
        return message->flags()->userFlags();
    }
    std::shared_ptr<ZRecordingJudge> m_judge;
};

} // namespace

TEST_F(ZMessageStatusTest, LabelsGiveOneAndTakeTheOthers)
{
    struct Case {
        qint64 number;
        QString added;
        int removed;
    };
    // The labels run from 1 to 7. Number 3 adds Label3 and removes the other six; 0 adds nothing
    // and removes all seven, and 8, past the end, acts like 0. Number 7 checks the upper edge.
    for (const Case &c : {Case{3, "Label3", 6}, Case{0, QString(), 7}, Case{8, QString(), 7}, Case{7, "Label7", 6}}) {
        // The flag sets depend on the number alone, so empty lists of messages and folders will
        // do.
        const ZMessageLabelChangeCommand command({}, {}, c.number);
        // No label to give means a null pointer, not an empty set of flags, so the result has to
        // be tested before it is used.
        if (c.added.isNull())
            EXPECT_FALSE(command.flagsToAdd()) << c.number;
        else
            EXPECT_EQ(command.flagsToAdd()->userFlags(), QStringList{c.added}) << c.number;
        EXPECT_EQ(command.flagsToRemove()->numberOfUserFlags(), c.removed) << c.number;
        EXPECT_EQ(command.flagsToRemove()->systemFlags(), 0u);
        EXPECT_FALSE(command.flagsToRemove()->containsUserFlag(c.added));
    }
    auto folder = localFolder(QStringLiteral("Inbox"), {"one", "two"});
    const ZMessageList messages = folder->messages();
    // Gives both messages another label first, so the run has something to take away: Label1 must
    // go as Label3 comes.
    folder->addFlags(ZFlags::flagsWithUserFlag(QStringLiteral("Label1")), messages);
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZMessageLabelChangeCommand>(messages, ZFolderList{folder}, 3)));
    for (const auto &message : messages)
        EXPECT_EQ(userFlagsOf(message), QStringList{"Label3"});
    EXPECT_TRUE(ZMessageLabelChangeCommand(messages, {folder}, 3).isEqual(ZMessageLabelChangeCommand(messages, {folder}, 3)));
    // Messages and folder are the same in both commands; the label number alone makes them
    // unequal.
    EXPECT_FALSE(ZMessageLabelChangeCommand(messages, {folder}, 3).isEqual(ZMessageLabelChangeCommand(messages, {folder}, 4)));
}

TEST_F(ZMessageStatusTest, FlagsChangeOnTheServerAndInTheMirror)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two", "three"});
    const ZMessageList messages = inbox->messages();
    const auto seen = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
    // The third argument holds the flags to add, the fourth those to remove. Null on either side
    // means that nothing is done in that direction.
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZMessageFlagsChangeCommand>(messages, ZFolderList{inbox}, seen, nullptr)));
    EXPECT_EQ(inbox->unreadMessageCount(), 0);
    // A second look through the reader account: the mirror's count alone would not show that the
    // change reached the server.
    auto server = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    server->openWithMode(ZFolder::ReadOnly);
    EXPECT_EQ(server->unreadMessageCount(), 0);
    server->close(false);

    // Both sets null: nothing changes, the status still shows.
    auto nothing = std::make_shared<ZMessageFlagsChangeCommand>(messages, ZFolderList{inbox}, nullptr, nullptr);
    ASSERT_FALSE(zRunOnThread(nothing));
    EXPECT_EQ(nothing->statusInformation(), QStringLiteral("Updating message status..."));
    EXPECT_EQ(inbox->unreadMessageCount(), 0);
}

TEST_F(ZMessageStatusTest, MessagesOutsideTheCommandsFoldersChangeOneByOne)
{
    // The message lies in Inbox while the command is given only the empty folder Other. It cannot
    // be changed through that folder, yet the flag must still arrive.
    auto folder = localFolder(QStringLiteral("Inbox"), {"one"});
    auto other = localFolder(QStringLiteral("Other"), {});
    const ZMessageList messages = folder->messages();
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZMessageFlagsChangeCommand>(
        messages, ZFolderList{other}, ZFlags::flagsWithSystemFlags(ZFlags::Flagged), nullptr)));
    EXPECT_TRUE(messages.first()->flags()->containsSystemFlags(ZFlags::Flagged));

    ASSERT_FALSE(zRunOnThread(std::make_shared<ZMessageCharsetChangeCommand>(messages, ZFolderList{folder},
                                                                             QStringLiteral("ISO-2022-JP"))));
    EXPECT_EQ(folder->messages().first()->correctedCharset(), QStringLiteral("ISO-2022-JP"));
    // A null charset takes the correction back. The check asks for null, not merely empty, so no
    // blank correction may remain.
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZMessageCharsetChangeCommand>(messages, ZFolderList{folder}, QString())));
    EXPECT_TRUE(folder->messages().first()->correctedCharset().isNull());
}

TEST_F(ZMessageStatusTest, JunkTeachesTheEngineAndMarksOnlyWhatDiffers)
{
    auto folder = localFolder(QStringLiteral("Inbox"), {"spam", "ham", "mixed"});
    const ZMessageList messages = folder->messages();
    // "spam" carries the mark beforehand, so the run meets both a message that is already right
    // and two that still need the flag.
    folder->addFlags(ZFlags::flagsWithUserFlag(QStringLiteral("Junk")), {messages.at(0)});

    // Marking as junk: taught for every message, flags only where they differ.
    ASSERT_FALSE(zRunOnThread(std::make_shared<ZJunkCommand>(messages, ZFolderList{folder}, ZJunkCommand::markAsJunk)));
    // The engine hears of "spam" too, although its flag was already set, and the messages come in
    // list order.
    EXPECT_EQ(m_judge->calls, (QStringList{"junk spam", "junk ham", "junk mixed"}));
    for (const auto &message : messages)
        EXPECT_EQ(userFlagsOf(message), QStringList{"Junk"}) << message->subject().toStdString();

    // Checking again: the engine's verdict.
    m_judge->calls.clear();
    // Only "spam" is junk to the engine now, so it keeps its mark while "ham" changes from Junk to
    // NotJunk.
    m_judge->junkSubjects = {"spam"};
    auto check = std::make_shared<ZJunkCommand>(messages, ZFolderList{folder}, ZJunkCommand::checkAgain);
    ASSERT_FALSE(zRunOnThread(check));
    EXPECT_EQ(m_judge->calls, (QStringList{"ask spam 1", "ask ham 1", "ask mixed 1"}));
    EXPECT_EQ(userFlagsOf(messages.at(0)), QStringList{"Junk"});
    EXPECT_EQ(userFlagsOf(messages.at(1)), QStringList{"NotJunk"});
    EXPECT_EQ(check->statusInformation(), QStringLiteral("Checking junk status (3/3)..."));

    // Without the engine, checking again only takes the junk marks away.
    m_judge->calls.clear();
    // The judge stays available and only sorting is off, which is enough to keep the command from
    // asking it.
    m_judge->enabled = false;
    // "ham" now has Junk on top of the NotJunk from the last run. Afterwards just NotJunk may
    // remain, so the two marks never stay side by side.
    folder->addFlags(ZFlags::flagsWithUserFlag(QStringLiteral("Junk")), {messages.at(1)});
    auto blind = std::make_shared<ZJunkCommand>(messages, ZFolderList{folder}, ZJunkCommand::checkAgain);
    ASSERT_FALSE(zRunOnThread(blind));
    EXPECT_TRUE(m_judge->calls.isEmpty());
    for (const auto &message : messages)
        EXPECT_EQ(userFlagsOf(message), QStringList{"NotJunk"}) << message->subject().toStdString();
    // The status text differs from that of a real check, as no engine was asked; the count still
    // covers all three messages.
    EXPECT_EQ(blind->statusInformation(), QStringLiteral("Updating junk status (3/3)..."));
    EXPECT_FALSE(ZJunkCommand(messages, {folder}, 3).isEqual(ZJunkCommand(messages, {folder}, 1)));
}
