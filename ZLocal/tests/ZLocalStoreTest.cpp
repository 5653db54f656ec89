/*
 * Drives the local store through its folders and messages in a temporary directory, and checks
 * what reaches the index, the folder properties and other objects of the same folder. A folder
 * object can be had before its directory exists, so the tests call createWithType() before they
 * append. Objects of one name work on the same stored messages but keep their own message lists,
 * which is why changes made through one are checked through another. Counter watches the
 * notifications of a single folder object. Folders that a test opens it also closes at its end.
 */
#include "ZLocal/store/ZLocalFolder.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZLocal/store/ZLocalStore.h"

#include "Platform/core/ZNotificationCenter.h"
#include "ZBasic/files/ZFile.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZLocalTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Works without a session. An exception from connect() passes through to the caller, which the
// test with a file as root relies on.
std::shared_ptr<ZLocalStore> connectedStore(const QString &root)
{
    auto store = ZLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(root));
    store->connect();
    return store;
}

// Null if the store answers with another kind of folder. The folder needn't exist on disk, and
// asking twice for a name gives two objects with message lists of their own.
std::shared_ptr<ZLocalFolder> localFolder(const std::shared_ptr<ZLocalStore> &store, const QString &name)
{
    return std::dynamic_pointer_cast<ZLocalFolder>(store->folderForName(name));
}

// Counts the notifications of one name posted by one folder object.
struct Counter {
    // Notifications and the messages they carry are counted apart: one flag change on a list of
    // three gives count 1 and messages 3.
    int count = 0;
    int messages = 0;
    Counter(const QString &name, const ZObject *folder)
    {
        // Keyed by this, which the callback also captures, so a Counter has to stay where it was
        // built until its destructor unregisters it.
        ZNotificationCenter::defaultCenter().addObserver(this, name, folder, [this](const ZNotification &n) {
            ++count;
            messages += int(n.userInfo().value(ZMessagesKey).toList().size());
        });
    }
    ~Counter() { ZNotificationCenter::defaultCenter().removeObserver(this); }
};

QString storedName(const QString &directory)
{
    const auto p = ZFolderProperty::propertyWithDirectoryPath(directory);
    const QString name = p->stringForKey("Name");
    ZFolderProperty::removeProperty(p);
    return name;
}

} // namespace

TEST(ZLocalStoreTest, NamesFoldersByTheLayout)
{
    ZTempDir dir;
    QDir().mkpath(dir.filePath("Notes"));
    zWriteTestFile(dir.filePath("Folder 0"), "stray");
    auto store = connectedStore(dir.path());
    EXPECT_EQ(storedName(dir.filePath("Notes")), "Notes"); // written back at connect

    // Names made of nothing but slashes mean the root, whose full name is empty. Below, slashes in
    // front, at the end or doubled drop out of a name in the same way.
    for (const char *root : {"", "/", "//"}) {
        SCOPED_TRACE(root);
        EXPECT_EQ(store->folderForName(root)->fullName(), "");
    }
    EXPECT_EQ(store->folderForName("Inbox/")->fullName(), "Inbox");
    EXPECT_EQ(store->folderForName("Inbox//x")->fullName(), "Inbox/x");
    EXPECT_EQ(store->folderForName("/Notes")->fullName(), "Notes");
    const auto inbox = localFolder(store, "Inbox");
    EXPECT_EQ(inbox->directoryFile()->name(), "Folder 1"); // the stray file holds Folder 0
    EXPECT_FALSE(inbox->exists());
    // A missing folder raises, while one that exists answers a number: 0 for an empty message
    // folder, as Inbox shows after its creation, and -1 for Notes, which holds no messages.
    EXPECT_EQ(zRaisedName([&] { inbox->messageCount(); }), ZFolderNotFoundException);
    ASSERT_TRUE(inbox->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders));
    EXPECT_EQ(storedName(dir.filePath("Folder 1")), "Inbox");
    EXPECT_EQ(inbox->messageCount(), 0);
    EXPECT_EQ(localFolder(store, "Notes")->messageCount(), -1);

    zWriteTestFile(dir.filePath("a-file"), "x");
    EXPECT_EQ(zRaisedName([&] { connectedStore(dir.filePath("a-file")); }), ZMessagingException);
}

TEST(ZLocalStoreTest, FolderObjectsOfOneNameShareMessagesFlagsAndExpunges)
{
    ZTempDir dir;
    auto store = connectedStore(dir.path());
    const auto a = localFolder(store, "Inbox");
    ASSERT_TRUE(a->createWithType(ZFolder::HoldsMessages));
    const auto b = localFolder(store, "Inbox");
    EXPECT_TRUE(a->isEqual(*b));

    // Watches before the folder is opened: an append to a closed folder is announced too.
    Counter addedToClosed(ZFolderDidAddMessagesNotification, a.get());
    a->appendMessages({zTestMessage("one"), zTestMessage("two"), zTestMessage("three")});
    EXPECT_EQ(addedToClosed.messages, 3);
    a->openWithMode(ZFolder::ReadWrite);
    b->openWithMode(ZFolder::ReadWrite);
    // Each folder object has its own message objects, so am[1] and bm[1] are two objects for the
    // one stored message "two".
    const ZMessageList am = a->messages(), bm = b->messages();
    ASSERT_EQ(am.size(), 3);
    EXPECT_EQ(am[0]->headerForName("subject"), "one"); // from the header cache
    EXPECT_TRUE(am[1]->headers()); // from the file

    Counter flagsA(ZFolderDidChangeFlagsNotification, a.get()), flagsB(ZFolderDidChangeFlagsNotification, b.get());
    // Changed through a's message only, yet both folder objects post one notification, and b's
    // message shows the flag.
    am[1]->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted));
    EXPECT_EQ(flagsA.count, 1);
    EXPECT_EQ(flagsB.count, 1);
    EXPECT_TRUE(bm[1]->flags()->containsSystemFlags(ZFlags::Deleted));

    Counter removedB(ZFolderDidRemoveMessagesNotification, b.get());
    const ZMessageList removed = a->expunge();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(a->messages().size(), 2);
    // Numbers close up after an expunge: "three" was number 3 in a and is now 2.
    EXPECT_EQ(a->messages()[1]->messageNumber(), 2);
    EXPECT_EQ(removedB.messages, 1); // told, but keeps it marked until its own expunge
    EXPECT_EQ(b->messages().size(), 3);
    // In between, b still lists the message, but its flags are gone from the index, so asking for
    // them raises; its internal ID can still be had.
    EXPECT_EQ(zRaisedName([&] { bm[1]->flags(); }), ZMessageRemovedException);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZLocalMessage>(bm[1])->internalID());
    // Returns the message although a's expunge has already removed it from the index: b drops what
    // it had only marked.
    EXPECT_EQ(b->expunge().size(), 1);
    EXPECT_EQ(b->messages().size(), 2);
    a->close(false);
    b->close(false);
}

TEST(ZLocalStoreTest, CountsComeFromTheIndexThroughTheBaseFolder)
{
    ZTempDir dir;
    auto store = connectedStore(dir.path());
    const auto local = localFolder(store, "Inbox");
    ASSERT_TRUE(local->createWithType(ZFolder::HoldsMessages));
    auto draft = zTestMessage("draft");
    // The flags are picked so that the counts differ: draft is Draft and Seen, fresh is Recent,
    // plain has none. Unread counts what lacks Seen, fresh and plain, and so gives 2; new and
    // drafts give 1 each.
    draft->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Draft | ZFlags::Seen));
    auto fresh = zTestMessage("fresh");
    fresh->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Recent));
    local->appendMessages({draft, fresh, zTestMessage("plain")});
    const auto notes = localFolder(store, "Notes");
    ASSERT_TRUE(notes->createWithType(ZFolder::HoldsFolders));

    // Through the base class, and on the closed folder (the base's own
    // counts would say -1 there).
    const std::shared_ptr<ZFolder> folder = local;
    struct Case {
        const char *what;
        // A pointer to a member of the base class still calls the derived override if the method
        // is virtual, so the table tests what a holder of a plain ZFolder gets.
        qint64 (ZFolder::*count)();
        qint64 expected;
    };
    const Case cases[] = {{"messages", &ZFolder::messageCount, 3},
                          {"new", &ZFolder::newMessageCount, 1},
                          {"unread", &ZFolder::unreadMessageCount, 2},
                          {"drafts", &ZFolder::draftMessageCount, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((folder.get()->*c.count)(), c.expected);
        EXPECT_EQ((notes.get()->*c.count)(), -1); // holds no messages
    }
    EXPECT_TRUE(folder->hasNewMessages());
    folder->openWithMode(ZFolder::ReadOnly);
    const ZMessageList messages = folder->messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[2]->messageNumber(), 3);
    EXPECT_EQ(messages[2]->headerForName("subject"), "plain");
    folder->close(false);
}

TEST(ZLocalStoreTest, FlagAndCharsetChangesOnAListGoToTheIndexAtOnce)
{
    ZTempDir dir;
    auto store = connectedStore(dir.path());
    const auto inbox = localFolder(store, "Inbox");
    ASSERT_TRUE(inbox->createWithType(ZFolder::HoldsMessages));
    inbox->appendMessages({zTestMessage("one"), zTestMessage("two"), zTestMessage("three")});
    inbox->openWithMode(ZFolder::ReadWrite);
    const ZMessageList all = inbox->messages();
    ASSERT_EQ(all.size(), 3);
    ZFolder &base = *inbox; // what a caller holding any folder reaches

    Counter flags(ZFolderDidChangeFlagsNotification, inbox.get());
    base.addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), all);
    // A change to a list is announced once with all its messages, not once for each.
    EXPECT_EQ(flags.count, 1);
    EXPECT_EQ(flags.messages, 3);
    base.removeFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {all[0]});
    // setFlags() replaces where addFlags() adds: the Seen given to all three goes, and Flagged
    // alone is left. The second message isn't touched after the first call and keeps Seen.
    base.setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), {all[2]});
    EXPECT_FALSE(all[0]->flags()->containsSystemFlags(ZFlags::Seen));
    EXPECT_TRUE(all[1]->flags()->containsSystemFlags(ZFlags::Seen));
    EXPECT_EQ(all[2]->flags()->systemFlags(), ZFlags::Flagged);

    Counter charsets(ZFolderDidChangeCharsetNotification, inbox.get());
    base.setCorrectedCharset(QStringLiteral("koi8-r"), {all[1]});
    EXPECT_EQ(charsets.count, 1);
    EXPECT_EQ(all[1]->correctedCharset(), "koi8-r");
    const auto second = std::dynamic_pointer_cast<ZLocalMessage>(all[1]);
    EXPECT_EQ(inbox->correctedCharsetWithMessage(*second), "koi8-r"); // kept in the index

    // Set on one message object: the index keeps it, and another folder
    // object's message of the same file reads it.
    const auto other = localFolder(store, "Inbox");
    other->openWithMode(ZFolder::ReadWrite);
    // Listed before the charset is set, so the new value shows only if the message looks it up
    // when asked and doesn't keep what it had at opening.
    const ZMessageList seen = other->messages();
    all[2]->setCorrectedCharset(QStringLiteral("iso-8859-5"));
    // One for the list call above and one for this single message; the counter watches inbox only,
    // not other.
    EXPECT_EQ(charsets.count, 2);
    EXPECT_EQ(seen[2]->correctedCharset(), "iso-8859-5");
    other->close(false);
    inbox->close(false);
}

TEST(ZLocalStoreTest, RenameKeepsMessagesChildrenAndPropertyKeys)
{
    ZTempDir dir;
    auto store = connectedStore(dir.path());
    const auto a = localFolder(store, "A");
    ASSERT_TRUE(a->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders));
    a->appendMessages({zTestMessage("kept")});
    // A key of the test's own, to show that a rename carries over properties it has no use for,
    // while Name alone is rewritten to the new name.
    a->property()->setProperty(QStringLiteral("blue"), "Colour");
    a->property()->setProperty(QVariantList{"B"}, "ChildrenOrder");
    a->property()->synchronize();
    ASSERT_TRUE(localFolder(store, "A/B")->createWithType(ZFolder::HoldsFolders));

    // X is only asked for, not created; the rename itself has to bring it into being.
    const auto x = localFolder(store, "X");
    Counter renamed(ZFolderDidRenameNotification, a.get());
    ASSERT_TRUE(a->renameTo(x));
    EXPECT_EQ(renamed.count, 1);
    EXPECT_EQ(x->messageCount(), 1);
    EXPECT_EQ(x->property()->stringForKey("Colour"), "blue");
    EXPECT_EQ(x->property()->stringForKey("Name"), "X");
    EXPECT_TRUE(x->property()->arrayForKey("ChildrenOrder"));
    EXPECT_TRUE(localFolder(store, "X/B")->exists());
    EXPECT_FALSE(a->exists());
    // a still points to its old directory, so this checks that nothing was left there.
    EXPECT_FALSE(QDir(a->directoryFile()->path()).exists());
    // The pattern is taken from x downwards, but the names that come back are full ones: B is
    // listed as "X/B".
    ZFolderList below = x->foldersWithPattern("*");
    ASSERT_EQ(below.size(), 1);
    EXPECT_EQ(below[0]->fullName(), "X/B");
}

TEST(ZLocalStoreTest, RenameLeavesWhatItCouldNotMoveWhereItWas)
{
    ZTempDir dir;
    auto store = connectedStore(dir.path());
    const auto a = localFolder(store, "A");
    ASSERT_TRUE(a->createWithType(ZFolder::HoldsMessages));
    a->appendMessages({zTestMessage("moved")});
    const auto x = localFolder(store, "X");
    // Unlike in the test before, the destination exists already, though without messages, so the
    // two directories have to be merged.
    ASSERT_TRUE(x->createWithType(ZFolder::HoldsFolders));
    zWriteTestFile(a->directoryFile()->path() + "/notes.txt", "the source's notes");
    zWriteTestFile(a->directoryFile()->path() + "/todo.txt", "moves over");
    zWriteTestFile(x->directoryFile()->path() + "/notes.txt", "the destination's notes");

    ZLogCapture log;
    // A file left behind doesn't make the rename fail: it answers true and the message has moved,
    // so the log is checked for the leftover.
    ASSERT_TRUE(a->renameTo(x));
    EXPECT_EQ(x->messageCount(), 1);
    // a's old directory is still there, because it holds the file that couldn't be moved.
    QFile kept(a->directoryFile()->path() + "/notes.txt"), theirs(x->directoryFile()->path() + "/notes.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the source's notes");
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "the destination's notes");
    EXPECT_TRUE(QFile::exists(x->directoryFile()->path() + "/todo.txt"));
    EXPECT_TRUE(log.contains("could not move"));
}
