/*
 * Runs mbox folders against real files in a temporary directory and compares the bytes on disk
 * with what the folders report. Each test starts from the same box of three messages, or
 * overwrites it with its own bytes. Several folder objects on one path stand for separate users of
 * the file, which brings out locking and what a later reader finds. Notifications are collected by
 * Posted, and failing syncs are produced by ZSyncRecorder, so that the order of writing, syncing
 * and announcing can be checked too.
 */
#include "ZMbox/folder/ZMboxFolder.h"
#include "ZMbox/folder/ZMboxMessage.h"
#include "ZMbox/folder/ZMboxStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderNames.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "TestSupport/ZTempDir.h"
#include "ZMbox/tests/ZMboxTestFiles.h"
#include "TestSupport/ZTestExceptions.h"
#include "TestSupport/ZSyncRecorder.h"
#include "ZMbox/file/ZMboxRewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include "ZMbox/file/ZMboxFileLock.h"
#include <sys/stat.h>

namespace {




// Three messages: read (RO), new (no Status), read and deleted; CR LF ends.
const QByteArray threeMessages = "From a@x Mon Jan  1 00:00:00 2007\r\nSubject: one\r\nStatus: RO\r\n\r\n"
                                 "first\r\n>From me\r\n\r\n"
                                 "From b@x Mon Jan  1 00:00:00 2007\r\nSubject: two\r\n\r\nsecond\r\n\r\n"
                                 "From c@x Mon Jan  1 00:00:00 2007\r\nSubject: three\r\nStatus: ROD\r\n\r\n"
                                 "third\r\n";

// Counts the notifications posted by one object while it lives.
struct Posted {
    explicit Posted(const ZObject *object)
    {
        // The callback holds this, so the object must stay where it is and be removed as an
        // observer before it dies.
        ZNotificationCenter::defaultCenter().addObserver(this, QString(), object, [this](const ZNotification &n) {
            names.append(n.name());
            last = n.userInfo().value(ZMessagesKey).value<QVariantList>().size();
        });
    }
    ~Posted() { ZNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
    // The number of messages in the latest notification, overwritten by each new one; 0 when it
    // carried none.
    qsizetype last = 0;
};

class ZMboxFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeFile(path, threeMessages)); }
    // Each call makes another folder on the same file. Without a store its full name is the whole
    // path.
    std::shared_ptr<ZMboxFolder> folder() { return std::make_shared<ZMboxFolder>(nullptr, path); }
    ZTempDir dir;
    // Declared after dir, because members are initialized in that order and this one uses it.
    const QString path = dir.filePath("box");
};

TEST_F(ZMboxFolderTest, ReadsMessagesWithTheirFlagsFromTheFile)
{
    const auto box = folder();
    box->openWithMode(ZFolder::ReadOnly);
    ASSERT_EQ(box->messageCount(), 3);
    const auto first = std::dynamic_pointer_cast<ZMboxMessage>(box->messageWithMessageNumber(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fromLine(), "From a@x Mon Jan  1 00:00:00 2007");
    EXPECT_EQ(first->subject(), "one");
    // The ">" before "From me" is taken off, and the empty line before the next From line is not
    // part of the body.
    EXPECT_EQ(first->content(), "first\r\nFrom me\r\n");
    EXPECT_EQ(first->flags()->systemFlags(), ZFlags::Seen);
    // A message without a Status header counts as Recent.
    EXPECT_EQ(box->messageWithMessageNumber(2)->flags()->systemFlags(), ZFlags::Recent);
    EXPECT_EQ(box->messageWithMessageNumber(3)->flags()->systemFlags(), ZFlags::Seen | ZFlags::Deleted);
    // Numbers run from 1 to 3; outside that range the answer is null and not an exception.
    EXPECT_FALSE(box->messageWithMessageNumber(0));
    EXPECT_FALSE(box->messageWithMessageNumber(4));
    EXPECT_EQ(box->name(), "box");
    EXPECT_EQ(box->fullName(), path);
    box->close(false);
    EXPECT_EQ(box->messageCount(), -1);
}

// Both folders live in one process, so the lock must keep separate opens of the file apart and not
// just separate processes.
TEST_F(ZMboxFolderTest, RefusesASecondOpenerOrAppender)
{
    const auto first = folder();
    first->openWithMode(ZFolder::ReadWrite);
    QString reason;
    const auto second = folder();
    EXPECT_EQ(zRaisedName([&] { second->openWithMode(ZFolder::ReadOnly); }, &reason), ZMessagingException);
    EXPECT_EQ(reason, "The lock of the folder cannot be acquired.");
    const auto message = std::make_shared<ZMessage>(nullptr, QByteArray("Subject: x\r\n\r\nx\r\n"));
    // An append to a closed folder takes the lock itself and so meets the same refusal.
    EXPECT_EQ(zRaisedName([&] { second->appendMessages({message}); }, &reason), ZMessagingException);
    EXPECT_EQ(reason, "The lock of the folder cannot be acquired.");
    first->close(false);
    // Works on the same object that was refused before: a failed open leaves it usable.
    second->openWithMode(ZFolder::ReadOnly);
    EXPECT_EQ(second->messageCount(), 3);
}

TEST_F(ZMboxFolderTest, WritesFlagChangesOnCloseOnlyInReadWriteMode)
{
    // Read-only: changes stay in memory; no changes: the file stays as it was.
    for (const qint64 mode : {ZFolder::ReadOnly, ZFolder::ReadWrite}) {
        const auto box = folder();
        box->openWithMode(mode);
        if (mode == ZFolder::ReadOnly)
            box->messageWithMessageNumber(2)->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
        else
            box->messageWithMessageNumber(3)->content(); // reading changes nothing
        box->close(false);
        // Comparing all bytes shows that no rewrite took place, since a rewrite would have turned
        // CR LF into LF.
        EXPECT_EQ(contents(path), threeMessages);
    }
    const auto box = folder();
    box->openWithMode(ZFolder::ReadWrite);
    Posted posted(box.get());
    const auto second = box->messageWithMessageNumber(2);
    second->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
    // Adding Seen does not take Recent away, which is why the Status written below is "R" and not
    // "RO".
    EXPECT_EQ(second->flags()->systemFlags(), ZFlags::Seen | ZFlags::Recent);
    EXPECT_TRUE(box->modified());
    // Checked before the close, so the list holds just what the flag change posted.
    EXPECT_EQ(posted.names, QStringList{ZFolderDidChangeFlagsNotification});
    box->close(false);
    // Rewritten with LF, the Status header set, the rest as it was.
    const QByteArray now = contents(path);
    EXPECT_FALSE(now.contains('\r'));
    EXPECT_TRUE(now.contains("Subject: two\nStatus: R\n\nsecond\n\n")) << now.toStdString();
    // The body line is quoted again as ">From me", so it cannot be taken for the start of a
    // message.
    EXPECT_TRUE(now.startsWith("From a@x Mon Jan  1 00:00:00 2007\nSubject: one\nStatus: RO\n\nfirst\n>From me\n\n"));
    // The rewritten file can be read and written by its owner alone.
    EXPECT_EQ(modeOf(path), mode_t(0600));
}

TEST_F(ZMboxFolderTest, FlagChangesOnAListPostOneNoticeForAll)
{
    const auto box = folder();
    box->openWithMode(ZFolder::ReadOnly);
    ZFolder &base = *box; // what a caller holding any folder reaches
    const ZMessageList all = box->messages();
    ASSERT_EQ(all.size(), 3);
    Posted posted(box.get());
    base.addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), all);
    EXPECT_EQ(posted.names, QStringList{ZFolderDidChangeFlagsNotification});
    // One notification carries all three messages instead of one each.
    EXPECT_EQ(posted.last, 3);
    base.removeFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), {all[0]});
    base.setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Answered), {all[1]});
    // The first message had Seen, gained Flagged and lost it again. The second had its Recent and
    // Flagged replaced by Answered, since setFlags does not add. The third keeps what it had plus
    // Flagged.
    EXPECT_EQ(all[0]->flags()->systemFlags(), ZFlags::Seen);
    EXPECT_EQ(all[1]->flags()->systemFlags(), ZFlags::Answered);
    EXPECT_EQ(all[2]->flags()->systemFlags(), ZFlags::Seen | ZFlags::Deleted | ZFlags::Flagged);
    box->close(false);
}

TEST_F(ZMboxFolderTest, RewriteKeepsMessagesWithoutEmptyLineAndUnsavedFlags)
{
    // The last message has no empty line (a cut-off file): it has no header
    // or body, but a rewrite must not drop its lines.
    ASSERT_TRUE(writeFile(path, "From a\nSubject: one\n\nbody\n\nFrom b\nSubject: cut\n>From here"));
    const auto box = folder();
    box->openWithMode(ZFolder::ReadWrite);
    ASSERT_EQ(box->messageCount(), 2);
    const auto first = std::dynamic_pointer_cast<ZMboxMessage>(box->messageWithMessageNumber(1));
    first->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
    // Dropping the header in memory must not lose the change.
    first->flushCache();
    // The file still has no Status for this message; the "R" comes from the flags kept in memory.
    EXPECT_EQ(first->headerForName("Status"), "R");
    box->close(false);
    // The cut-off message gets a line end and an empty line after it, and its ">From here" is not
    // quoted a second time.
    EXPECT_EQ(contents(path), "From a\nSubject: one\nStatus: R\n\nbody\n\nFrom b\nSubject: cut\n>From here\n\n");
}

TEST_F(ZMboxFolderTest, ExpungeRewritesAndTheRestReadFromTheNewFile)
{
    const auto box = folder();
    box->openWithMode(ZFolder::ReadWrite);
    const auto first = box->messageWithMessageNumber(1);
    const auto second = box->messageWithMessageNumber(2);
    // Joins the third message, which the file already marks deleted, so two are removed below.
    first->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted));
    const ZMessageList removed = box->expunge();
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed[0], first);
    EXPECT_TRUE(first->isExpunged());
    EXPECT_EQ(zRaisedName([&] { first->flags(); }), ZMessageRemovedException);
    ASSERT_EQ(box->messageCount(), 1);
    // The same object stays in the folder and moves from number 2 to number 1.
    EXPECT_EQ(box->messageWithMessageNumber(1), second);
    EXPECT_EQ(second->messageNumber(), 1);
    EXPECT_EQ(contents(path), "From b@x Mon Jan  1 00:00:00 2007\nSubject: two\n\nsecond\n\n");
    // Its bytes come from its new place.
    auto mbox = std::dynamic_pointer_cast<ZMboxMessage>(second);
    // Without the flush an answer from memory could hide a wrong offset.
    mbox->flushCache();
    EXPECT_EQ(second->content(), "second\r\n");
    EXPECT_EQ(second->subject(), "two");
    // Still locked: the lock moved to the new file.
    QString reason;
    // A fresh folder on the path is refused, although the file there is not the one first opened.
    EXPECT_EQ(zRaisedName([&] { folder()->openWithMode(ZFolder::ReadOnly); }, &reason), ZMessagingException);
    box->close(false);
    const auto readOnly = folder();
    readOnly->openWithMode(ZFolder::ReadOnly);
    EXPECT_EQ(zRaisedName([&] { readOnly->expunge(); }, &reason), NSInternalInconsistencyException);
    EXPECT_EQ(reason, "Cannot expunge read-only folder");
}

TEST_F(ZMboxFolderTest, AppendsForExportWithBuiltFromLines)
{
    const QString exportPath = dir.filePath("export");
    const auto out = std::make_shared<ZMboxFolder>(nullptr, exportPath);
    EXPECT_TRUE(out->createWithType(ZFolder::HoldsMessages));
    // The file is there already: the answer is false, not an exception.
    EXPECT_FALSE(out->createWithType(ZFolder::HoldsMessages));
    // Has a sender and a date with a zone of its own, and a body line that must be quoted; the
    // bare message below has neither sender nor date.
    const auto dated = std::make_shared<ZMessage>(
        nullptr, QByteArray("From: Me <me@example.org>\r\nDate: Sun, 31 Dec 2006 20:30:00 -0330\r\n"
                            "Subject: dated\r\n\r\nFrom me\r\n"));
    const auto bare = std::make_shared<ZMessage>(nullptr, QByteArray("Subject: bare\r\n\r\nbody\r\n"));
    bare->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Deleted));
    out->appendMessages({dated, bare});
    const QByteArray written = contents(exportPath);
    // The From line shows 20:30 with -0330 as the sender wrote it, not converted to another zone.
    EXPECT_TRUE(written.startsWith("From me@example.org Sun Dec 31 20:30:00 -0330 2006\n")) << written.toStdString();
    // Without sender and date the line falls back to "-" and the start of 1970.
    EXPECT_TRUE(written.contains("\n>From me\n\nFrom - Thu Jan 1 00:00:00 +0000 1970\n")) << written.toStdString();
    // Seen and Deleted set in memory on a plain message reach the file as "ROD".
    EXPECT_TRUE(written.contains("Status: ROD\n")) << written.toStdString();

    // Appending to an open folder of 3 numbers the new ones 4 and 5.
    const auto box = folder();
    box->openWithMode(ZFolder::ReadWrite);
    Posted posted(box.get());
    const auto exported = std::make_shared<ZMboxFolder>(nullptr, exportPath);
    exported->openWithMode(ZFolder::ReadOnly);
    // The source must be open here, as its messages are read from its file while they are
    // appended.
    box->appendMessages(exported->messages());
    exported->close(false);
    ASSERT_EQ(box->messageCount(), 5);
    EXPECT_EQ(posted.names, QStringList{ZFolderDidAddMessagesNotification});
    EXPECT_EQ(posted.last, 2);
    EXPECT_EQ(box->messageWithMessageNumber(4)->messageNumber(), 4);
    // The source is closed by now, so these answers have to come from the box's own file.
    EXPECT_EQ(box->messageWithMessageNumber(5)->subject(), "bare");
    EXPECT_EQ(box->messageWithMessageNumber(5)->flags()->systemFlags(), ZFlags::Seen | ZFlags::Deleted);
    EXPECT_EQ(box->messageWithMessageNumber(4)->content(), "From me\r\n");
    box->close(true);
    // Closing with true expunges. Of five messages the old third and "bare" are deleted, leaving
    // three; the first From line has no line end before it, so the count is 2.
    EXPECT_EQ(contents(path).count("\nFrom "), 2); // the two deleted ones are gone
}

TEST_F(ZMboxFolderTest, AppendingWhereNothingCanBeWrittenRaises)
{
    const auto message = std::make_shared<ZMessage>(nullptr, QByteArray("Subject: x\r\n\r\nx\r\n"));
    // Appending does not create a missing file.
    EXPECT_EQ(zRaisedName([&] { std::make_shared<ZMboxFolder>(nullptr, dir.filePath("none"))->appendMessages({message}); }),
              ZFolderNotFoundException);
    QString reason;
    // A directory does exist, so the failure is reported as one of saving and not as a missing
    // folder.
    EXPECT_EQ(zRaisedName([&] { std::make_shared<ZMboxFolder>(nullptr, dir.path())->appendMessages({message}); },
                          &reason),
              ZMessagingException);
    EXPECT_TRUE(reason.startsWith("Failed to save messages: ")) << reason.toStdString();
}

TEST_F(ZMboxFolderTest, NamesFoldersRelativeToTheStoreAndListsThem)
{
    const auto store = ZMboxStore::storeWithRootPath(dir.path());
    const auto sub = store->folderForName("archive/2006");
    EXPECT_EQ(sub->fullName(), "archive/2006");
    EXPECT_EQ(sub->name(), "2006");
    EXPECT_TRUE(sub->createWithType(ZFolder::HoldsMessages)); // makes "archive" first
    EXPECT_EQ(sub->parentFolder()->fullName(), "archive");
    EXPECT_EQ(sub->parentFolder()->type(), ZFolder::HoldsFolders);
    QStringList names;
    // "*" also lists what lies inside "archive".
    for (const auto &f : store->defaultFolder()->foldersWithPattern("*"))
        names.append(f->fullName());
    // The order in which a directory lists its entries is not fixed.
    names.sort();
    EXPECT_EQ(names, (QStringList{"archive", "archive/2006", "box"}));
    const auto renamed = store->folderForName("archive/old");
    EXPECT_TRUE(sub->renameTo(renamed));
    EXPECT_TRUE(renamed->exists());
    // The renamed folder object still stands for its old path.
    EXPECT_FALSE(sub->exists());
    // "archive" is not empty: the recursive delete has to remove "archive/old" before the
    // directory itself.
    EXPECT_TRUE(store->folderForName("archive")->deleteFolder(true));
    EXPECT_FALSE(renamed->exists());
    EXPECT_EQ(zRaisedName([&] { renamed->type(); }), ZFolderNotFoundException);
}

TEST_F(ZMboxFolderTest, AnAppendAfterALastLineWithoutLineEndKeepsBothMessages)
{
    // Three ways a file can end without a LF: within the body, within the header, and after a lone
    // CR. The header case has no empty line, so its first message has no body at all.
    const struct {
        const char *name;
        QByteArray file;
        QByteArray firstContent; // null: the first message has no body
    } cases[] = {
        {"body line", "From a@x Mon Jan  1 00:00:00 2007\nSubject: one\n\nlast line", "last line\r\n"},
        {"header line", "From a@x Mon Jan  1 00:00:00 2007\nSubject: one", QByteArray()},
        {"lone CR", "From a@x Mon Jan  1 00:00:00 2007\nSubject: one\n\nlast line\r", "last line\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path, c.file));
        const auto box = folder();
        box->appendMessages({std::make_shared<ZMessage>(nullptr, QByteArray("Subject: two\r\n\r\nsecond\r\n"))});
        // The old bytes stay untouched; a missing line end is put after them.
        EXPECT_TRUE(contents(path).startsWith(c.file));
        box->openWithMode(ZFolder::ReadOnly);
        // If the new From line were joined to an unfinished last line, one message would be found
        // instead of two.
        ASSERT_EQ(box->messageCount(), 2);
        const auto first = box->messageWithMessageNumber(1);
        EXPECT_EQ(first->content(), c.firstContent);
        // Compared separately, because QByteArray treats null and empty as equal.
        EXPECT_EQ(first->content().isNull(), c.firstContent.isNull());
        EXPECT_EQ(box->messageWithMessageNumber(2)->subject(), "two");
        EXPECT_EQ(box->messageWithMessageNumber(2)->content(), "second\r\n");
        box->close(false);
    }
}

TEST_F(ZMboxFolderTest, AnAppendIsSyncedBeforeItAnswersAndTakenBackWhenThatFails)
{
    const auto message = std::make_shared<ZMessage>(nullptr, QByteArray("Subject: four\r\n\r\nfour\r\n"));
    {
        // Lives in its own block, so recording ends before the failing cases start.
        ZSyncRecorder recorder;
        folder()->appendMessages({message});
        EXPECT_TRUE(recorder.fileSynced(path));
    }
    // Taken after the append above, so the box holds four messages from here on.
    const QByteArray before = contents(path);
    // Closed, the append opens and closes a handle of its own; open, it uses the folder's handle
    // and must also leave the message list alone.
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        const auto box = folder();
        if (open)
            box->openWithMode(ZFolder::ReadWrite);
        {
            // Made after the folder is opened, so only what the append posts is collected.
            Posted posted(box.get());
            ZSyncRecorder recorder;
            recorder.failSyncsWith(EIO);
            QString reason;
            // Two messages are passed, so the cut has to go back to the start of the batch and not
            // just of the last message.
            EXPECT_EQ(zRaisedName([&] { box->appendMessages({message, message}); }, &reason), ZMessagingException);
            EXPECT_TRUE(reason.startsWith("Failed to save messages: ")) << reason.toStdString();
            EXPECT_EQ(contents(path), before);
            EXPECT_TRUE(posted.names.isEmpty());
        }
        if (open) {
            // Still the four from the file: a batch taken back does not show up in the open
            // folder.
            EXPECT_EQ(box->messageCount(), 4);
            box->close(false);
        }
    }
}

TEST_F(ZMboxFolderTest, ARewritesNewFileIsHiddenUnlistedAndRemovedWhenLeftBehind)
{
    // What a crash in the middle of a rewrite leaves beside the mbox.
    QString stale;
    {
        // Made just to learn the name a rewrite would use; the file itself is written by hand
        // below.
        ZMboxRewriter rewriter(path);
        stale = rewriter.temporaryPath();
    }
    ASSERT_TRUE(writeFile(stale, "From half\nSubject: half\n"));
    EXPECT_TRUE(QFileInfo(stale).fileName().startsWith('.'));
    const auto store = ZMboxStore::storeWithRootPath(dir.path());
    QStringList names;
    for (const auto &f : store->defaultFolder()->foldersWithPattern("*"))
        names.append(f->fullName());
    // The leftover lies in the listed directory and is still not reported as a folder.
    EXPECT_EQ(names, QStringList{"box"});

    // One that is still locked belongs to a rewrite under way: kept.
    const QString busy = QFileInfo(stale).dir().filePath(QFileInfo(stale).fileName().chopped(6) + "BUSY00");
    ASSERT_TRUE(writeFile(busy, ""));
    const int held = ::open(QFile::encodeName(busy).constData(), O_RDONLY);
    // The lock is held through a descriptor of its own until the end of the test, as a running
    // rewrite would hold it.
    ASSERT_TRUE(zmbox::lockFile(held));
    const auto box = folder();
    box->openWithMode(ZFolder::ReadOnly);
    EXPECT_EQ(box->messageCount(), 3);
    // Opening the folder clears the leftover away, even in read-only mode.
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(busy));
    box->close(false);
    ::close(held);
}

} // namespace
