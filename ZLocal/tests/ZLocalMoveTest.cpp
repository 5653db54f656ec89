// Moves between local folders: the message file goes along by a hard link
// (the source's expunge then drops the old name), copies never share a
// file, and a link that fails writes the message anew.
#include "ZLocal/store/ZLocalFolder.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZLocal/store/ZLocalStore.h"

#include "ZBasic/files/ZFile.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZLocalTestSupport.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// EXPECT and not ASSERT, because ASSERT needs a function returning void; after a failure the
// caller may get a null folder.
std::shared_ptr<ZLocalFolder> madeFolder(const std::shared_ptr<ZLocalStore> &store, const QString &name)
{
    auto folder = std::dynamic_pointer_cast<ZLocalFolder>(store->folderForName(name));
    EXPECT_TRUE(folder && folder->createWithType(ZFolder::HoldsMessages));
    return folder;
}

struct FileStatus {
    ino_t inode = 0;
    nlink_t links = 0;
};

// Two names with the same inode are hard links to one file, and links counts those names. A file
// that is missing gives zeros; the message must be a ZLocalMessage, as the cast isn't checked.
FileStatus statusOf(const std::shared_ptr<ZMessage> &message)
{
    const auto file = std::dynamic_pointer_cast<ZLocalMessage>(message)->file();
    struct stat status {};
    if (!file || ::stat(QFile::encodeName(file->path()).constData(), &status) != 0)
        return {};
    return {status.st_ino, status.st_nlink};
}

QByteArray bytesOf(const std::shared_ptr<ZMessage> &message)
{
    QFile file(std::dynamic_pointer_cast<ZLocalMessage>(message)->file()->path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What the move command does: the messages reach the target, then leave
// the source.
void move(const std::shared_ptr<ZLocalFolder> &from, const ZMessageList &messages,
          const std::shared_ptr<ZLocalFolder> &to)
{
    // Copied before Deleted is set, so that the flag doesn't travel to the target, where only the
    // message's earlier flags are expected.
    from->copyMessagesForMove(messages, to);
    from->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), messages);
    from->expungeMessages(messages);
}

class ZLocalMoveTest : public ::testing::Test {
protected:
    // Messages are appended while Inbox is closed, then listed once it is open. Only "one" gets
    // flags, so a move of "one" and "two" shows both that flags go along and that none appear from
    // nowhere.
    void SetUp() override
    {
        m_store = ZLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(m_dir.path()));
        m_store->connect();
        m_inbox = madeFolder(m_store, "Inbox");
        m_archive = madeFolder(m_store, "Archive");
        m_inbox->appendMessages({zTestMessage("one"), zTestMessage("two"), zTestMessage("three")});
        m_inbox->openWithMode(ZFolder::ReadWrite);
        m_archive->openWithMode(ZFolder::ReadWrite);
        m_messages = m_inbox->messages();
        ASSERT_EQ(m_messages.size(), 3);
        m_messages[0]->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Flagged));
    }
    void TearDown() override
    {
        // The linker is static and would outlast the fixture; TearDown also runs after a failed
        // ASSERT, so the next test doesn't inherit it.
        ZMessageIndex::setLinkerForTesting(nullptr);
        m_inbox->close(false);
        m_archive->close(false);
        // Writes the indices while m_dir still stands; as a member it is destroyed only after
        // TearDown.
        ZMessageIndex::synchronizeMessageIndices();
    }

    // Declared first and so destroyed last, after the store and folders whose files lie in it.
    ZTempDir m_dir;
    std::shared_ptr<ZLocalStore> m_store;
    std::shared_ptr<ZLocalFolder> m_inbox, m_archive;
    ZMessageList m_messages;
};

TEST_F(ZLocalMoveTest, AMovedMessageIsWholeInTheTargetOnItsOwnFileAndGoneFromTheSource)
{
    // Read before the move, since the source message is expunged by it.
    const FileStatus before = statusOf(m_messages[0]);
    const QByteArray bytes = bytesOf(m_messages[0]);
    move(m_inbox, {m_messages[0], m_messages[1]}, m_archive);

    const ZMessageList moved = m_archive->messages();
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0]->subject(), "one");
    EXPECT_EQ(moved[1]->subject(), "two");
    EXPECT_EQ(bytesOf(moved[0]), bytes);
    EXPECT_EQ(moved[0]->flags()->systemFlags(), ZFlags::Seen | ZFlags::Flagged);
    EXPECT_EQ(moved[1]->flags()->systemFlags(), 0u);
    EXPECT_EQ(statusOf(moved[0]).inode, before.inode) << "taken along, not written anew";
    EXPECT_EQ(m_inbox->messages().size(), 1);
    EXPECT_EQ(m_inbox->messages()[0]->subject(), "three");

    // Once the source's index is written its tombstone goes: one name left.
    ZMessageIndex::synchronizeMessageIndices();
    EXPECT_EQ(statusOf(moved[0]).links, nlink_t(1));
    // A separate index built from the directory shows that the flags were stored, not just held by
    // the open folder.
    ZMessageIndex reread(*m_archive->directoryFile());
    ASSERT_EQ(reread.messageCount(), 2);
    EXPECT_EQ(reread.flagsWithElement(reread.elements()[0])->systemFlags(), ZFlags::Seen | ZFlags::Flagged);

    // A copy never shares a file: changing one must not change the other.
    m_archive->copyMessages({moved[1]}, m_inbox);
    // Only "three" was left in Inbox, so the copy of "two" is the second entry.
    const ZMessageList inbox = m_inbox->messages();
    ASSERT_EQ(inbox.size(), 2);
    EXPECT_NE(statusOf(inbox[1]).inode, statusOf(moved[1]).inode);
    EXPECT_EQ(statusOf(moved[1]).links, nlink_t(1));
}

// The linker is a plain function pointer and can't capture anything, so the test steers it through
// these two. Being thread-local, they work only if the link is made on the test's own thread.
thread_local int t_linkError = 0;
thread_local int t_failures = 0;

int failingLink(const char *from, const char *to)
{
    // With t_failures at 1 the first call fails and leaves 0; the next finds 0, links for real and
    // leaves -1. Each case sets the counter anew.
    if (t_failures-- > 0) {
        errno = t_linkError;
        return -1;
    }
    return ::link(from, to);
}

// Just the first link attempt of each case fails. A second attempt would succeed and keep the
// inode, so a changed inode also proves that the message was written anew and not linked again;
// for EEXIST the second attempt is wanted.
TEST_F(ZLocalMoveTest, AFailedLinkWritesTheMessageAnewAndATakenNameTakesTheNext)
{
    struct Case {
        const char *what;
        int error;
        bool linked;
    };
    const Case cases[] = {
        {"another file system", EXDEV, false},
        {"not allowed", EPERM, false},
        {"too many links", EMLINK, false},
        {"no hard links on this file system", ENOTSUP, false},
        {"no access", EACCES, false},
        {"the name taken", EEXIST, true},
    };
    ZLogCapture log;
    ZMessageIndex::setLinkerForTesting(&failingLink);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto source = m_inbox->messages().first();
        const QByteArray bytes = bytesOf(source);
        const QString subject = source->subject();
        // The old file is still there while the target's is made, so a newly written file can't
        // happen to get the same inode number.
        const ino_t inode = statusOf(source).inode;
        const qsizetype inboxBefore = m_inbox->messages().size();
        t_linkError = c.error;
        t_failures = 1;
        move(m_inbox, {source}, m_archive);
        const auto moved = m_archive->messages().last();
        EXPECT_EQ(bytesOf(moved), bytes);
        EXPECT_EQ(moved->subject(), subject);
        EXPECT_EQ(statusOf(moved).inode == inode, c.linked);
        EXPECT_EQ(m_inbox->messages().size(), inboxBefore - 1);
        // Keeps Inbox at three messages. Without it the first three cases would empty it and the
        // fourth would call first() on an empty list.
        m_inbox->appendMessages({zTestMessage("again")});
    }
    // One message per case, so six: no failed link lost a message or left it in the target twice.
    EXPECT_EQ(m_archive->messages().size(), qsizetype(std::size(cases)));
}

} // namespace
