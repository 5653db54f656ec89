/*
 * Runs a message index against real directories and checks three views against each other: the
 * list in memory, the message files and the index file. A typical test fills a folder, opens an
 * index, changes it, then opens a second index on the same directory to see what reached the disk.
 * File times steer much of this, since they decide whether an index file is believed or repaired
 * from the files. Indices are either built directly, and so private to the test, or taken by
 * directory and shared; a shared one is given back at the end. Sync failures and log lines are
 * captured to reach the error paths.
 */
#include "ZLocal/index/ZMessageIndex.h"

#include "ZBasic/files/ZFile.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZSyncRecorder.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZMessage/service/ZService.h"
#include "ZLocalTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Records what an index tells its folders.
class Recorder : public ZMessageIndexObserver {
public:
    // The counters add up elements, not calls: one notification about two elements adds 2. They
    // are plain ints, and the tests that run several threads register nullptr instead of a
    // recorder.
    int added = 0, expunged = 0, flagged = 0, charset = 0;
    void messageIndexDidAddElements(ZMessageIndex &, const ZIndexElements &e) override { added += int(e.size()); }
    void messageIndexDidExpungeElements(ZMessageIndex &, const ZIndexElements &e) override { expunged += int(e.size()); }
    void messageIndexDidChangeFlags(ZMessageIndex &, const ZIndexElements &e) override { flagged += int(e.size()); }
    void messageIndexDidChangeCharset(ZMessageIndex &, const ZIndexElements &e) override { charset += int(e.size()); }
};

QStringList namesOf(const ZIndexElements &elements)
{
    // Keeps the order of the index. A test that compares names found by a directory scan sorts
    // them first.
    QStringList names;
    for (const auto &e : elements)
        names << e->fileNameString();
    return names;
}

double mtime(const QString &path) { return zlocal::modificationTimeIntervalSince1970(path); }

std::shared_ptr<ZFlags> flagsOf(quint32 bits) { return ZFlags::flagsWithSystemFlags(bits); }

} // namespace

TEST(ZMessageIndexTest, RebuildsTheIndexFromTheFilesWhenItIsMissing)
{
    ZLocalTestFolder folder;
    // Only the first two names are messages. The backup name with a tilde, the hidden file and the
    // cache file must be passed over although their content is a valid message.
    for (const char *name : {"1.1_0", "1.1_1", "x~", ".hidden", "MessageCache"})
        zWriteTestFile(folder.messagePath() + "/" + name, zTestMessageBytes(name));
    ZLogCapture log;
    ZMessageIndex index(*folder.folderDirectory());
    QStringList names = namesOf(index.elements());
    names.sort();
    EXPECT_EQ(names, QStringList({"1.1_0", "1.1_1"}));
    EXPECT_TRUE(log.contains("Add message index: '1.1_0' found"));
    // Elements made from bare files carry no flags, so both count as unread.
    EXPECT_EQ(index.unreadMessageCount(), 2);
    ASSERT_TRUE(QFile::exists(folder.indexPath()));
    // The index file has to end up strictly newer than the directory. With equal times the next
    // open would take it for stale and repair it again.
    EXPECT_LT(mtime(folder.messagePath()), mtime(folder.indexPath()));
    // In Qt's permission bits the mask 0x0077 covers group and others, so a result of 0 means that
    // only the owner has access.
    EXPECT_EQ(QFileInfo(folder.indexPath()).permissions() & 0x0077, 0);
}

// Each case leaves an index file that lists one message beside a directory that holds two. The
// count after reopening tells which was believed: 1 means the index file was taken as it is, 2
// means the directory was read again.
TEST(ZMessageIndexTest, RepairsWhenTheDirectoryIsNotOlderThanTheIndex)
{
    // The directory's time relative to the index file's; files made in the
    // same clock tick as the index write must still be seen.
    const struct {
        const char *name;
        double offset;
        bool repaired;
    } cases[] = {
        {"as stamped after a write", -1.0, false},
        {"same instant", 0.0, true},
        {"0.9 s newer", 0.9, true},
        {"1 s newer", 1.0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZLocalTestFolder folder;
        {
            ZMessageIndex index(*folder.folderDirectory());
            index.appendMessages({zTestMessage("first")});
            index.synchronize();
        }
        zWriteTestFile(folder.messagePath() + "/1.1_0", zTestMessageBytes("by hand"));
        // The time is set after the file is written, because creating a file changes the
        // directory's own time. With offset -1.0 the directory looks one second older than the
        // index, so the added file goes unnoticed; with 0.0 it is found.
        zlocal::setModificationTimeIntervalSince1970(folder.messagePath(),
                                                     mtime(folder.indexPath()) + c.offset);
        ZMessageIndex index(*folder.folderDirectory());
        EXPECT_EQ(index.messageCount(), c.repaired ? 2 : 1);
    }
}

TEST(ZMessageIndexTest, RebuildsAnEmptyOrDamagedIndexFile)
{
    // A damaged file is kept under the name with ".corrupt" added, byte for byte, while an empty
    // one holds nothing to keep and is only logged. In each case the list comes back from the one
    // message file.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *logged;
        bool setAside;
    } cases[] = {
        {"empty", "", "Size of message index file", false},
        {"garbage", "not an archive at all", "Could not read message index from", true},
        {"cut archive", QByteArray("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84", 21),
         "Could not read message index from", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZLocalTestFolder folder;
        zWriteTestFile(folder.messagePath() + "/5.5_0", zTestMessageBytes("kept"));
        zWriteTestFile(folder.indexPath(), c.bytes);
        ZLogCapture log;
        ZMessageIndex index(*folder.folderDirectory());
        EXPECT_EQ(namesOf(index.elements()), QStringList({"5.5_0"}));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(QFile::exists(folder.indexPath() + ".corrupt"), c.setAside);
        if (c.setAside) {
            QFile aside(folder.indexPath() + ".corrupt");
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), c.bytes);
        }
        // The rebuilt index reads back without another repair.
        ZLogCapture again;
        ZMessageIndex reread(*folder.folderDirectory());
        EXPECT_EQ(reread.messageCount(), 1);
        EXPECT_FALSE(again.contains("Add message index"));
    }
}

TEST(ZMessageIndexTest, SetsAsideAnIndexThatCannotBeRead)
{
    // A directory in the index's place: there, but unreadable even for root.
    ZLocalTestFolder folder;
    zWriteTestFile(folder.messagePath() + "/5.5_0", zTestMessageBytes("kept"));
    ASSERT_TRUE(QDir().mkpath(folder.indexPath()));
    // The file inside makes the directory non-empty. Finding it again under the new name shows
    // that the directory was moved, not removed and made anew.
    zWriteTestFile(folder.indexPath() + "/inside", "what the user had");
    ZLogCapture log;
    ZMessageIndex index(*folder.folderDirectory());
    EXPECT_EQ(namesOf(index.elements()), QStringList({"5.5_0"}));
    EXPECT_TRUE(log.contains("Could not read message index from"));
    EXPECT_TRUE(QFile::exists(folder.indexPath() + ".corrupt/inside")) << "set aside whole, not deleted";
}

TEST(ZMessageIndexTest, SkipsNamesThatAreNotOnePlainComponent)
{
    ZLocalTestFolder folder;
    zWriteTestFile(folder.folderPath() + "/outside", zTestMessageBytes("outside"));
    zWriteTestFile(folder.messagePath() + "/2.2_0", zTestMessageBytes("inside"));
    ZIndexElements elements;
    // The list is written by hand with two names that lead out of the message directory. The first
    // one resolves to the file created above, next to the "Message" directory, so a wrong delete
    // would show.
    for (const char *name : {"../outside", "2.2_0", "/etc/passwd"}) {
        auto e = std::make_shared<ZIndexElement>();
        e->setFileName(name);
        // All three are marked Deleted, so the expunge below would act on any name that was let
        // in.
        e->setFlags(flagsOf(ZFlags::Deleted));
        // The time of the real file is recorded, so that "2.2_0" does not look edited when the
        // list is loaded.
        e->setFileModificationTimeInterval(mtime(folder.messagePath() + "/2.2_0"));
        elements << e;
    }
    ASSERT_TRUE(ZMessageIndex::synchronizeElements(elements, folder.indexPath()));
    // Makes the directory one second older than the index, so the list is loaded as written. A
    // repair from the files could hide what happens to the odd names.
    zlocal::setModificationTimeIntervalSince1970(folder.messagePath(), mtime(folder.indexPath()) - 1);

    ZLogCapture log;
    ZMessageIndex index(*folder.folderDirectory());
    EXPECT_EQ(namesOf(index.elements()), QStringList({"2.2_0"}));
    EXPECT_TRUE(log.contains("has no plain file name; skipped"));
    index.expunge();
    EXPECT_TRUE(QFile::exists(folder.folderPath() + "/outside"));
    EXPECT_FALSE(QFile::exists(folder.messagePath() + "/2.2_0"));
}

TEST(ZMessageIndexTest, AppendWritesWholePrivateFilesUnderDistinctNames)
{
    ZLocalTestFolder folder;
    auto recorder = std::make_shared<Recorder>();
    auto index = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), recorder);
    index->appendMessages({zTestMessage("one"), zTestMessage("two")});
    EXPECT_EQ(recorder->added, 2);
    const QStringList names = namesOf(index->elements());
    ASSERT_EQ(names.size(), 2);
    EXPECT_NE(names[0], names[1]);
    // A name consists of the second, the process id and a counter, as in "1700000000.4242_1".
    // Cutting at the underscore leaves "1700000000.4242", the part that two messages of one second
    // share.
    const QString prefix0 = names[0].section('_', 0, 0), prefix1 = names[1].section('_', 0, 0);
    EXPECT_TRUE(prefix0.endsWith("." + QString::number(::getpid())));
    // The clock may tick between the two messages. The counters are therefore compared only when
    // the prefixes are equal.
    if (prefix0 == prefix1) { // same second: counted on
        EXPECT_TRUE(names[0].endsWith("_0"));
        EXPECT_TRUE(names[1].endsWith("_1"));
    }
    EXPECT_EQ(zMessageFileNames(folder.messagePath()).size(), 2); // no temporary left
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile f(folder.messagePath() + "/" + name);
        EXPECT_EQ(f.permissions() & 0x0077, 0);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("Subject: "));
    }

    // A new call starts at 0 again and skips names already taken.
    const qint64 now = qint64(std::time(nullptr));
    // Takes the counters 0 and 1 for this second and the next three, eight files in all. Whichever
    // of these seconds the append falls into, the first free name ends in "_2".
    for (qint64 t = now; t <= now + 3; ++t)
        for (int n = 0; n < 2; ++n)
            zWriteTestFile(folder.messagePath() + QStringLiteral("/%1.%2_%3").arg(t).arg(::getpid()).arg(n),
                           "x");
    index->appendMessages({zTestMessage("three")});
    EXPECT_TRUE(namesOf(index->elements()).last().endsWith("_2"));
    // Gives the index back for this observer, which is identified by its plain pointer. The test's
    // own reference is dropped after that, and the index file must exist by then.
    ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), recorder.get());
    index.reset();
    EXPECT_TRUE(QFile::exists(folder.indexPath())); // the last user wrote it
}

// More messages than one synced group: every one listed in order under its
// own name, its element's time and size those of its file, no temporary
// left, the directory synced; a new index reads the same list back.
TEST(ZMessageIndexTest, ALongAppendGoesByGroupsAndKeepsEveryMessageInOrder)
{
    ZLocalTestFolder folder;
    ZSyncRecorder recorder;
    QList<std::shared_ptr<ZMessage>> messages;
    for (int i = 0; i < 600; ++i)
        messages.append(zTestMessage(QStringLiteral("m%1").arg(i)));
    QStringList names;
    {
        ZMessageIndex index(*folder.folderDirectory());
        index.appendMessages(messages);
        const ZIndexElements elements = index.elements();
        names = namesOf(elements);
        ASSERT_EQ(elements.size(), 600);
        // A set drops duplicates, so 600 entries in it mean 600 different names.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 600);
        // The positions lie on both sides of each group border. With groups of 256, the 600
        // messages split into 256, 256 and 88, so 255 and 256 are the end of one group and the
        // start of the next, as are 511 and 512.
        for (int i : {0, 255, 256, 511, 512, 599}) {
            SCOPED_TRACE(i);
            const QString path = folder.messagePath() + "/" + names.at(i);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            EXPECT_TRUE(bytes.contains("Subject: m" + QByteArray::number(i) + "\r\n"));
            // The times are compared exactly. An element whose time differs from its file's would
            // later look as if the file had been edited.
            EXPECT_EQ(elements.at(i)->fileModificationTimeInterval(),
                      zlocal::modificationTimeIntervalSince1970(path));
            EXPECT_EQ(qint64(elements.at(i)->size()), bytes.size());
        }
        EXPECT_EQ(zMessageFileNames(folder.messagePath()).size(), 600);
        EXPECT_TRUE(recorder.directorySynced(folder.messagePath()));
        // Writes the list before the scope ends, so the second index reads it from the file. The
        // names must then match in order, not only as a set.
        index.synchronize();
    }
    ZMessageIndex reread(*folder.folderDirectory());
    EXPECT_EQ(namesOf(reread.elements()), names);
}

// Follows three messages through the flag calls. The unread count must agree with the flags after
// every step, and the recorder must hear only of elements that really changed.
TEST(ZMessageIndexTest, ChangesFlagsAndKeepsTheUnreadCount)
{
    ZLocalTestFolder folder;
    auto recorder = std::make_shared<Recorder>();
    const auto index = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), recorder);
    index->appendMessages({zTestMessage("a"), zTestMessage("b"), zTestMessage("c")});
    const ZIndexElements e = index->elements();
    EXPECT_EQ(index->unreadMessageCount(), 3);

    const auto seen = flagsOf(ZFlags::Seen);
    index->addFlags(seen, {e[0], e[1]});
    EXPECT_EQ(index->unreadMessageCount(), 1);
    EXPECT_EQ(recorder->flagged, 2);
    index->addFlags(seen, {e[0]}); // already there: nothing
    EXPECT_EQ(recorder->flagged, 2);
    index->removeFlags(flagsOf(ZFlags::Flagged), {e[2]}); // no flags: nothing
    EXPECT_EQ(recorder->flagged, 2);
    index->removeFlags(seen, {e[1]});
    EXPECT_EQ(index->unreadMessageCount(), 2);
    // setFlags replaces the whole set. The third message was unread until now, so gaining Seen
    // brings the count from 2 down to 1, and Deleted prepares it for the expunge below.
    index->setFlags(flagsOf(ZFlags::Deleted | ZFlags::Seen), {e[2]});
    EXPECT_EQ(index->unreadMessageCount(), 1);
    const auto same = index->flagsWithElement(e[2]);
    const int before = recorder->flagged;
    index->setFlags(same, {e[2]}); // the very object it holds: nothing
    EXPECT_EQ(recorder->flagged, before);
    index->addFlags(flagsOf(ZFlags::Recent | ZFlags::Draft), {e[0]});
    EXPECT_EQ(index->newMessageCount(), 1);
    EXPECT_EQ(index->draftMessageCount(), 1);
    index->clearAllRecentFlag();
    EXPECT_EQ(index->newMessageCount(), 0);

    index->setCorrectedCharset("ISO-8859-2", {e[0], e[1]});
    // The first element already has this charset, so the second call tells nobody and the counter
    // stays at the 2 of the first call.
    index->setCorrectedCharset("ISO-8859-2", {e[0]});
    EXPECT_EQ(recorder->charset, 2);
    EXPECT_EQ(index->correctedCharsetWithElement(e[0]), "ISO-8859-2");

    // Not flagged Deleted: nothing removed, nothing told.
    EXPECT_TRUE(index->expungeElements({e[0], e[1]}).isEmpty());
    EXPECT_EQ(recorder->expunged, 0);
    const QString goneName = e[2]->fileNameString();
    EXPECT_EQ(index->expunge(), ZIndexElements({e[2]}));
    EXPECT_EQ(recorder->expunged, 1);
    EXPECT_EQ(index->messageCount(), 2);
    EXPECT_FALSE(QFile::exists(folder.messagePath() + "/" + goneName));
    // What remains is the first message, which is seen, and the second, whose Seen flag was taken
    // away again. The removed one was seen, so the count does not move.
    EXPECT_EQ(index->unreadMessageCount(), 1);

    // Everything survives a write and a fresh load.
    index->synchronize();
    ZMessageIndex reread(*folder.folderDirectory());
    const ZIndexElements r = reread.elements();
    ASSERT_EQ(r.size(), 2);
    EXPECT_TRUE(r[0]->flags()->containsSystemFlags(ZFlags::Seen | ZFlags::Draft));
    EXPECT_EQ(r[0]->correctedCharsetString(), "ISO-8859-2");
    EXPECT_EQ(reread.unreadMessageCount(), 1);
    ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), recorder.get());
}

TEST(ZMessageIndexTest, ReadsHeaderAndBodyBytesFromTheFile)
{
    // The blank line that ends the header belongs to neither part, while the header keeps the line
    // end of its last line. In the first case the file has 20 bytes: 12 of header, 2 of blank line
    // and 6 of body.
    const struct {
        const char *name;
        QByteArray file;
        QByteArray header;
        QByteArray body; // null: none
    } cases[] = {
        {"CR LF", "A: 1\r\nB: 2\r\n\r\nbody\r\n", "A: 1\r\nB: 2\r\n", "body\r\n"},
        {"LF", "A: 1\n\nbody\n", "A: 1\n", "body\n"},
        {"lone CR", "A: 1\r\rbody", "A: 1\r", "body"},
        {"header then end", "A: 1\r\n", "A: 1\r\n", QByteArray()},
        {"empty body", "A: 1\r\n\r\n", "A: 1\r\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZLocalTestFolder folder;
        zWriteTestFile(folder.messagePath() + "/3.3_0", c.file);
        ZMessageIndex index(*folder.folderDirectory());
        ASSERT_EQ(index.messageCount(), 1);
        const auto element = index.elements().first();
        EXPECT_EQ(index.headerDataWithElement(element), c.header);
        const QByteArray body = index.contentWithElement(element);
        EXPECT_EQ(body, c.body);
        // QByteArray compares a null and an empty array as equal, so the check above cannot tell
        // them apart. A file that ends without a blank line has no body at all (null); one that
        // ends right after it has an empty body.
        EXPECT_EQ(body.isNull(), c.body.isNull());
        EXPECT_EQ(index.sizeWithElement(element), c.file.size());
    }
}

TEST(ZMessageIndexTest, FollowsFilesEditedOrDeletedByHand)
{
    ZLocalTestFolder folder;
    ZMessageIndex index(*folder.folderDirectory());
    index.appendMessages({zTestMessage("original")});
    const auto element = index.elements().first();
    index.addFlags(flagsOf(ZFlags::Flagged), {element});
    const QString path = folder.messagePath() + "/" + element->fileNameString();

    zWriteTestFile(path, "Subject: edited\r\nX-Long: " + QByteArray(100, 'x') + "\r\n\r\nnew\r\n");
    // Gives the file a time far from the one recorded when it was appended, so the edit is noticed
    // even if both writes fall within one clock tick.
    zlocal::setModificationTimeIntervalSince1970(path, 1000);
    ZLogCapture log;
    EXPECT_TRUE(index.headerDataWithElement(element).startsWith("Subject: edited"));
    EXPECT_TRUE(log.contains("might be modified"));
    EXPECT_EQ(index.contentWithElement(element), "new\r\n");
    // The cached header has to come from the new content as well, while the flags set before the
    // edit stay with the element.
    const auto cache = index.headerCacheWithElement(element);
    ASSERT_TRUE(cache);
    EXPECT_EQ(ZHeaderCacheGetSubjectData(&*cache), "edited");
    EXPECT_TRUE(index.flagsWithElement(element)->containsSystemFlags(ZFlags::Flagged));

    QFile::remove(path);
    // A missing file yields null data and a log line, not an exception.
    EXPECT_TRUE(index.headerDataWithElement(element).isNull());
    EXPECT_TRUE(index.contentWithElement(element).isNull());
    EXPECT_TRUE(log.contains("not found"));
    EXPECT_EQ(index.messageCount(), 1); // a vanished file stays listed
}

TEST(ZMessageIndexTest, FoldersOfOneDirectoryShareOneIndexAndTheWriterWritesIt)
{
    ZLocalTestFolder folder;
    auto a = std::make_shared<Recorder>(), b = std::make_shared<Recorder>();
    const auto first = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), a);
    // The same directory by another path: the same index.
    const QString linked = folder.folderPath() + "/../link";
    // The second path differs in three ways: a "..", a symbolic link and a trailing slash. Only a
    // lookup by the resolved directory gives both callers the same object.
    ASSERT_TRUE(QFile::link(folder.folderPath(), linked));
    const auto second = ZMessageIndex::indexWithFolderDirectory(*ZFile::fileWithPath(linked + "/"), b);
    EXPECT_EQ(first, second);
    first->appendMessages({zTestMessage("shared")});
    second->addFlags(flagsOf(ZFlags::Seen), second->elements());
    // One caller appends and the other sets a flag, yet both recorders hear of both changes, since
    // observers belong to the shared index and not to the caller who made the change.
    EXPECT_EQ(a->added, 1);
    EXPECT_EQ(b->added, 1);
    EXPECT_EQ(a->flagged, 1);
    EXPECT_EQ(b->flagged, 1);

    ZMessageIndex::synchronizeMessageIndices();
    EXPECT_FALSE(first->isModified());
    // This index is built directly and is not the shared one, so its count comes from the disk.
    EXPECT_EQ(ZMessageIndex(*folder.folderDirectory()).messageCount(), 1);

    // A folder that went away is no longer called.
    b.reset();
    ZLogCapture log;
    first->addFlags(flagsOf(ZFlags::Flagged), first->elements());
    EXPECT_EQ(a->flagged, 2);
    EXPECT_TRUE(log.contains("retainCount] = 0"));
    ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), a.get());
    // Balances the second take. Its recorder no longer exists, so nullptr is passed.
    ZMessageIndex::removeIndexWithFolderDirectory(*ZFile::fileWithPath(linked), nullptr);
}

TEST(ZMessageIndexTest, AppendsFlagsAndWritesFromSeveralThreadsAtOnce)
{
    ZLocalTestFolder folder;
    constexpr int perThread = 15;
    auto index = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), nullptr);
    std::atomic<bool> appending{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                index->appendMessages({zTestMessage(QStringLiteral("t%1-%2").arg(t).arg(i))});
        });
    std::thread flagger([&] {
        while (appending) {
            // Works on a copy of the list taken at this moment. Appends may go on meanwhile, so
            // the element in the middle is a different one from round to round.
            const ZIndexElements e = index->elements();
            if (!e.isEmpty())
                index->addFlags(flagsOf(ZFlags::Seen), {e.at(e.size() / 2)});
            index->unreadMessageCount();
        }
    });
    std::thread writer([&] {
        while (appending)
            ZMessageIndex::synchronizeMessageIndices();
    });
    for (auto &t : threads)
        t.join();
    // Lowered only after both appending threads have ended, so flagging and writing go on during
    // all of the appends.
    appending = false;
    flagger.join();
    writer.join();
    index->synchronize();
    EXPECT_EQ(index->messageCount(), 2 * perThread);
    ZMessageIndex reread(*folder.folderDirectory());
    EXPECT_EQ(reread.messageCount(), 2 * perThread);
    // How many messages got flagged depends on timing, so there is no fixed number to expect. The
    // count from the disk must equal the one in memory.
    EXPECT_EQ(reread.unreadMessageCount(), index->unreadMessageCount());
    ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), nullptr);
}

// A folder object still holds its index while it gives it back; the next
// folder of the directory must find the flags of what was appended, not
// repair a stale file and list the messages anew without them.
TEST(ZMessageIndexTest, AnIndexGivenBackIsWrittenBeforeTheNextUseLoadsIt)
{
    ZLocalTestFolder folder;
    ZLogCapture log;
    {
        const auto held = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), nullptr);
        held->appendMessages({zTestMessage("seen")});
        held->addFlags(flagsOf(ZFlags::Seen), held->elements());
        // The index is given back while this scope still holds a reference, so the object lives
        // on. The next take must nevertheless see the message and its Seen flag.
        ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), nullptr);
        const auto next = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), nullptr);
        ASSERT_EQ(next->messageCount(), 1);
        EXPECT_EQ(next->unreadMessageCount(), 0);
        ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), nullptr);
    }
    // A repair logs "found" for each file it adds to the list. Without that line, the messages
    // came from a written index or from one still in memory.
    EXPECT_FALSE(log.contains("found"));

    // The same from several threads, each taking the index, appending a
    // message already read and giving the index back, while the writer runs.
    constexpr int threadCount = 3, perThread = 12;
    std::atomic<bool> appending{true};
    std::thread writer([&] {
        while (appending)
            ZMessageIndex::synchronizeMessageIndices();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                auto index = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), nullptr);
                auto message = zTestMessage(QStringLiteral("t%1-%2").arg(t).arg(i));
                // The flag is set before the append and is not stored in the file's name. A
                // message listed anew by a repair would lose it and show up as unread in the final
                // count.
                message->addSystemFlags(ZFlags::Seen);
                index->appendMessages({message});
                ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), nullptr);
            }
        });
    for (auto &t : threads)
        t.join();
    appending = false;
    writer.join();
    const auto index = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), nullptr);
    // One message from the first part and 3 * 12 from the threads make 37.
    EXPECT_EQ(index->messageCount(), 1 + threadCount * perThread);
    EXPECT_EQ(index->unreadMessageCount(), 0);
    ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), nullptr);
    EXPECT_FALSE(log.contains("found")) << log.lines().join(u'\n').toStdString();
}

TEST(ZMessageIndexTest, AChangeReachesTheIndexFileShortlyWithoutAnyoneWritingIt)
{
    ZLocalTestFolder folder;
    const auto index = ZMessageIndex::indexWithFolderDirectory(*folder.folderDirectory(), nullptr);
    index->appendMessages({zTestMessage("flagged")});
    index->addFlags(flagsOf(ZFlags::Flagged), index->elements());
    // Well before the writer's interval: the change itself asks for a write.
    const auto flaggedOnDisk = [&] {
        QFile file(folder.indexPath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // Decodes the file directly and not through another ZMessageIndex, which could repair the
        // index file itself. The file may still be missing or hold an earlier state, in which case
        // the answer is false and the wait goes on.
        const ZIndexElements onDisk = ZMessageIndex::elementsWithArchiveData(file.readAll(), folder.indexPath());
        return onDisk.size() == 1 && onDisk[0]->flags() && onDisk[0]->flags()->containsSystemFlags(ZFlags::Flagged);
    };
    const bool written = zWaitUntil(flaggedOnDisk, 30000);
    EXPECT_TRUE(written);
    EXPECT_FALSE(index->isModified());
    ZMessageIndex::removeIndexWithFolderDirectory(*folder.folderDirectory(), nullptr);
}

TEST(ZMessageIndexTest, ExpungedNamesAreNeverGivenAgain)
{
    ZLocalTestFolder folder;
    ZMessageIndex index(*folder.folderDirectory());
    // The rounds can share one second and one process id, and each expunge removes the file that
    // held the name. Looking for a free file name would therefore not be enough to keep names from
    // coming back.
    QSet<QString> given;
    for (int round = 0; round < 3; ++round) {
        index.appendMessages({zTestMessage(QStringLiteral("r%1").arg(round))});
        const auto element = index.elements().last();
        EXPECT_FALSE(given.contains(element->fileNameString())) << element->fileNameString().toStdString();
        given.insert(element->fileNameString());
        index.addFlags(flagsOf(ZFlags::Deleted), {element});
        EXPECT_EQ(index.expunge().size(), 1);
    }
    EXPECT_EQ(index.messageCount(), 0);
}

TEST(ZMessageIndexTest, RepairTellsAnEditedFileFromAnotherMessageUnderItsName)
{
    const QByteArray original = zTestMessageBytes("original", "Body\r\n");
    // The flags may stay with a name only while it holds the same message. A changed file time
    // alone proves nothing, and equal headers are not enough either: in the last case only the
    // body differs, by 7 bytes.
    const struct {
        const char *name;
        QByteArray appended; // the bytes the message was appended from
        QByteArray file;     // the file afterwards; null: as written
        bool sameMessage;
    } cases[] = {
        {"touched", original, QByteArray(), true},
        {"appended with LF ends, touched", "Subject: lf\nFrom: a@example.org\n\nbody\n", QByteArray(), true},
        {"another message", original, zTestMessageBytes("another", "Body\r\n"), false},
        {"the same headers, another body", original, zTestMessageBytes("original", "Longer body\r\n"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZLocalTestFolder folder;
        QString path;
        {
            ZMessageIndex index(*folder.folderDirectory());
            index.appendMessages({std::make_shared<ZMessage>(nullptr, c.appended)});
            const auto element = index.elements().first();
            // These flags are the marker: they come back after the repair only if the file was
            // recognized as the same message.
            index.setFlags(flagsOf(ZFlags::Seen | ZFlags::Deleted), {element});
            index.synchronize();
            path = folder.messagePath() + "/" + element->fileNameString();
        }
        if (!c.file.isNull())
            zWriteTestFile(path, c.file);
        zlocal::setModificationTimeIntervalSince1970(path, 1000);
        // A directory one second newer than its index forces the repair, which then meets a file
        // whose time no longer matches its element.
        zlocal::setModificationTimeIntervalSince1970(folder.messagePath(), mtime(folder.indexPath()) + 1);
        ZLogCapture log;
        ZMessageIndex index(*folder.folderDirectory());
        ASSERT_EQ(index.messageCount(), 1);
        const auto flags = index.elements().first()->flags();
        // An element listed anew may have no flags object, which counts as no flags set.
        EXPECT_EQ(flags ? flags->systemFlags() : 0u, c.sameMessage ? ZFlags::Seen | ZFlags::Deleted : 0u);
        EXPECT_EQ(log.contains("holds another message"), !c.sameMessage);
    }

    // A POP3 message keeps the size its server reported, which need not be
    // the file's: that alone does not make it another message.
    ZLocalTestFolder folder;
    zWriteTestFile(folder.messagePath() + "/7.7_0", original);
    auto element = ZIndexElement::elementWithFile(*ZFile::fileWithPath(folder.messagePath() + "/7.7_0"));
    ASSERT_TRUE(element);
    element->setPOP3UID("uid-1");
    // The recorded size is 40 bytes more than the file holds, and the recorded time below does not
    // match either. The UID and the Answered flag must survive both.
    element->setSize(quint32(original.size() + 40));
    element->setFlags(flagsOf(ZFlags::Answered));
    element->setFileModificationTimeInterval(1000);
    ASSERT_TRUE(ZMessageIndex::synchronizeElements({element}, folder.indexPath()));
    ZLogCapture log;
    ZMessageIndex index(*folder.folderDirectory());
    ASSERT_EQ(index.messageCount(), 1);
    EXPECT_EQ(index.elements().first()->POP3UID(), "uid-1");
    EXPECT_TRUE(index.elements().first()->flags()->containsSystemFlags(ZFlags::Answered));
}

TEST(ZMessageIndexTest, WhatACrashLeftIsCleanedWhenTheFolderOpens)
{
    // An index that lists two messages; then, as a crash leaves them: one of
    // them expunged (its tombstone), the other deleted by hand, and the
    // temporaries of an append and of an index write.
    ZLocalTestFolder folder;
    QString expunged, deletedByHand;
    {
        ZMessageIndex index(*folder.folderDirectory());
        index.appendMessages({zTestMessage("expunged"), zTestMessage("by hand")});
        index.synchronize();
        expunged = index.elements().at(0)->fileNameString();
        deletedByHand = index.elements().at(1)->fileNameString();
    }
    const QString dir = folder.messagePath() + "/";
    // The tombstone is the message file renamed with ".expunged." in front of its name. That is
    // what tells an expunged message from one whose file merely vanished.
    ASSERT_TRUE(QFile::rename(dir + expunged, dir + ".expunged." + expunged));
    ASSERT_TRUE(QFile::remove(dir + deletedByHand));
    zWriteTestFile(dir + ".new.Ab12Cd", "half a mess");
    zWriteTestFile(dir + ".MessageIndexArchive.Xy34Zw", "half an index");

    ZLogCapture log;
    ZMessageIndex index(*folder.folderDirectory());
    EXPECT_EQ(namesOf(index.elements()), QStringList{deletedByHand}); // not expunged: stays listed
    // Hidden files are listed too, so a leftover tombstone or temporary would show up here.
    EXPECT_EQ(QDir(folder.messagePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"MessageIndexArchive"});
    // The tombstone is gone by now. A second load can leave the expunged message out only if the
    // index file has already been rewritten without it.
    ZMessageIndex reread(*folder.folderDirectory());
    EXPECT_EQ(namesOf(reread.elements()), QStringList{deletedByHand});
}

TEST(ZMessageIndexTest, AnAppendWhoseNameMightNotSurviveFails)
{
    ZLocalTestFolder folder;
    ZMessageIndex index(*folder.folderDirectory());
    // The message file syncs; the folder's sync after the link fails.
    ZSyncRecorder *self = nullptr;
    ZSyncRecorder recorder([&](const ZSyncRecorder::Sync &sync) {
        // Arms the failure while the message file's sync is being reported, so that sync still
        // passes and the directory's sync after it gets the error.
        if (!sync.directory && self)
            self->failSyncsWith(EIO);
    });
    self = &recorder;
    // Stays empty if nothing is thrown, and the check on its text then fails. A missing exception
    // is caught this way as well.
    QString reason;
    try {
        index.appendMessages({zTestMessage("unsure")});
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZMessagingException);
        reason = e.reason();
    }
    EXPECT_TRUE(reason.startsWith("Failed to write the message file")) << reason.toStdString();
    EXPECT_EQ(index.messageCount(), 0);
    // Neither a temporary nor the linked message may remain, hidden files included. A file left
    // behind would be listed as a message by a later repair, although the caller was told that the
    // append failed.
    EXPECT_EQ(QDir(folder.messagePath()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// Groups are synced and named while the next ones are written: when a
// group's names cannot be made to last, the groups before it stay, and
// neither it nor any group written meanwhile (one waiting behind it, one
// still being written) leaves a file.
TEST(ZMessageIndexTest, AGroupThatFailsStopsALongAppendWithNothingOfItOrLaterNamed)
{
    struct Case {
        int messages;
        int failingDirectorySync; // 1-based: it fails, every other one passes
        qsizetype kept;
    };
    // With groups of 256, the 700 messages make three groups; the second fails, so 256 stay. The
    // 1500 make six; the third fails, so 2 * 256 = 512 stay, and more groups are on their way
    // behind the failing one.
    for (const Case &c : {Case{700, 2, 256}, Case{1500, 3, 512}}) {
        SCOPED_TRACE(c.messages);
        ZLocalTestFolder folder;
        ZMessageIndex index(*folder.folderDirectory());
        ZSyncRecorder *self = nullptr;
        // Atomic because groups are synced while others are still being written, so the callback
        // need not run on the thread that appends.
        std::atomic<int> directorySyncs{0};
        // A sync's failure is decided before the observer sees it: set at
        // the sync before the failing one, taken back at the failing one, so
        // the groups behind it would be named if they were not dropped.
        ZSyncRecorder recorder([&](const ZSyncRecorder::Sync &sync) {
            // Syncs of message files are not counted; the number follows the directory syncs
            // alone.
            if (!sync.directory || !self)
                return;
            const int number = ++directorySyncs;
            if (number == c.failingDirectorySync - 1)
                self->failSyncsWith(EIO);
            else if (number == c.failingDirectorySync)
                self->failSyncsWith(0);
        });
        self = &recorder;
        QList<std::shared_ptr<ZMessage>> messages;
        for (int i = 0; i < c.messages; ++i)
            messages.append(zTestMessage(QStringLiteral("g%1").arg(i)));
        QString reason;
        try {
            index.appendMessages(messages);
        } catch (const ZException &e) {
            reason = e.reason();
        }
        EXPECT_TRUE(reason.startsWith("Failed to write the message file")) << reason.toStdString();
        const ZIndexElements elements = index.elements();
        ASSERT_EQ(elements.size(), c.kept);
        QFile last(folder.messagePath() + "/" + elements.last()->fileNameString());
        ASSERT_TRUE(last.open(QIODevice::ReadOnly));
        // The last message kept must be the last one of the last good group, g255 or g511.
        // Together with the count this shows that the list was cut at a group border.
        EXPECT_TRUE(last.readAll().contains("Subject: g" + QByteArray::number(c.kept - 1) + "\r\n"));
        const QDir directory(folder.messagePath());
        // Counts hidden files as well, so temporaries of the failed group or of later ones would
        // raise the number above the messages kept.
        EXPECT_EQ(directory.entryList(QDir::Files | QDir::Hidden | QDir::System).size(), c.kept);
    }
}
