// The message cache's storage: loading, damaged and older index files,
// appends straight into the index of a closed folder, the repair after
// outside changes, counts, the registry, failed writes, and naming files
// where the file system cannot rename without replacing.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCacheFile.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZSyncRecorder.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZOCacheTestSupport.h"

#include <gtest/gtest.h>

using namespace ocachetest;

namespace {

// The index starts with two 32-bit words followed by the record count, big-endian at byte 8, so
// the header takes 12 bytes. A shorter file gives 0, the same answer as an index that really
// counts no records.
quint32 countInFile(const QString &path)
{
    const QByteArray bytes = fileBytes(path);
    return bytes.size() >= 12 ? qFromBigEndian<quint32>(bytes.constData() + 8) : 0;
}

// Reads the property list from disk instead of asking a cache, so a test sees what was really
// written. A key that is not there gives 0.
qint64 statusValue(const ZOCacheTestFolder &folder, const char *key)
{
    return ZPropertyList::readFile(folder.filePath(QStringLiteral("MessageStatus")))
        .toMap()
        .value(QString::fromLatin1(key))
        .toLongLong();
}

// Appends messages of no account (files with generated names).
void append(ZOMessageCache &cache, const QList<QByteArray> &subjects, qint64 firstTemporaryUid = -1)
{
    ZMessageList messages;
    for (const QByteArray &subject : subjects)
        messages << message(subject);
    // Temporary UIDs count up from the first one: 20 with two messages gives the second message
    // 21. The default of -1 is also what an element without a temporary UID reports.
    cache.appendMessages(messages, firstTemporaryUid, ZOBodies::Cached, nullptr);
}

// Makes an element in memory only. A test that wants the file to exist has to write it as well.
ZOCacheElement::Ref fileElement(const QByteArray &name)
{
    auto element = std::make_shared<ZOCacheElement>();
    element->setFileName(name);
    return element;
}

// An element known by its UID alone, with no subject and no file name set. A subject seen on it
// later must therefore have come from a message file.
ZOCacheElement::Ref uidElement(qint64 uid)
{
    auto element = std::make_shared<ZOCacheElement>();
    element->setUid(uid);
    return element;
}

// Keeps the order of the elements, so comparing the result checks the order as well as the
// content.
QByteArrayList subjectsOf(const ZOCacheElements &elements)
{
    QByteArrayList subjects;
    for (const auto &element : elements)
        subjects << element->string(ZOCacheElement::Field::Subject);
    return subjects;
}

// Writes an index as the last close would leave it: the directory older.
void writeIndex(const ZOCacheTestFolder &folder, const QByteArray &bytes)
{
    writeFile(folder.cachePath(), bytes);
    // The status says 0 messages whatever the index holds. It is written before the directory's
    // time is set, because creating a file would change that time again.
    writeFile(folder.filePath(QStringLiteral("MessageStatus")),
              ZPropertyList::toData(QVariantMap{{QStringLiteral("MESSAGES"), 0}}, ZPropertyList::Format::XML));
    // One less than the index's own time makes the directory look unchanged since the index was
    // written, so opening trusts the index and does not go looking for files. Any file created in
    // the directory afterwards ends that.
    setModificationTime(folder.messagePath(), modificationTime(folder.cachePath()) - 1);
}

} // namespace

TEST(ZOMessageCacheTest, EmptyIndexesLoadAsNoElements)
{
    const QByteArray none = fromHex("00000000 00000000 00000000");
    // The largest signed 32-bit number in the place of the count means that there is no list. It
    // has to load as empty, not as 2147483647 records that are missing.
    const QByteArray noList = fromHex("00000000 00000000 7fffffff");
    struct Case {
        const char *name;
        std::optional<QByteArray> index;
    } cases[] = {{"count 0", none}, {"no list", noList}, {"empty file", QByteArray()}, {"no file", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZOCacheTestFolder folder;
        // Without a value nothing is written, neither index nor status, while the "empty file"
        // case leaves an index of zero bytes.
        if (c.index)
            writeIndex(folder, *c.index);
        ZLogCapture log;
        ZOMessageCache cache(folder.messagePath());
        cache.open();
        EXPECT_TRUE(cache.isOpen());
        EXPECT_TRUE(cache.elements().isEmpty());
        EXPECT_EQ(cache.messages(), 0);
        // An index that fails to load also opens with whatever files the folder has, here none.
        // Only the log tells that outcome from a proper empty load.
        EXPECT_FALSE(log.contains("Cannot load cache"));
        cache.close();
    }
}

TEST(ZOMessageCacheTest, ADamagedIndexIsMovedAsideAndTheFolderOpensWithItsFiles)
{
    ZOCacheTestFolder folder;
    const ZOCacheElements listed = {fileElement("1700000000.1_0"), fileElement("1700000000.1_1")};
    // The files behind the two listed elements must exist, because the folder is put together from
    // them once the index is given up.
    for (const auto &element : listed)
        writeFile(folder.filePath(QString::fromLatin1(element->fileName())), messageBytes(element->fileName()));
    // A name of digits alone is that of a UID file. Nothing readable in the index speaks for it,
    // so it must not turn up among the elements.
    writeFile(folder.filePath(QStringLiteral("5")), messageBytes("uid five"));
    // The count says 3, two records follow.
    QByteArray damaged = ZOMessageCacheFile::dataWithElements(listed);
    // Raises the count in the header from 2 to 3 and leaves the records alone, so the reader runs
    // out of data where the third should start.
    qToBigEndian<quint32>(3, damaged.data() + 8);
    writeIndex(folder, damaged);

    ZLogCapture log;
    ZOMessageCache cache(folder.messagePath());
    cache.open();
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot load cache from '%1': *** End of data encountered prematurely")
                                 .arg(folder.cachePath())));
    EXPECT_EQ(fileBytes(folder.cachePath() + ".corrupt"), damaged);
    QByteArrayList names;
    for (const auto &element : cache.elements())
        names << element->fileName();
    // Sorted because the elements now come from the directory and not from the index, and their
    // order is not what is checked here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, QByteArrayList({"1700000000.1_0", "1700000000.1_1"}));
    // The UID file is kept aside, not deleted: its body is fetched again.
    EXPECT_EQ(fileBytes(folder.filePath(QStringLiteral(".Orphans/5"))), messageBytes("uid five"));
    cache.close();
    // The last close writes a new index in place of the one moved aside, holding the two file
    // messages without the orphan.
    EXPECT_EQ(countInFile(folder.cachePath()), 2u);

    // Bytes after the last counted record are never read.
    QByteArray longer = ZOMessageCacheFile::dataWithElements(listed + ZOCacheElements{fileElement("stale")});
    // Three records are encoded but the header now counts two. Were "stale" read, it would show up
    // as a third element, since an element is kept even when its file is missing.
    qToBigEndian<quint32>(2, longer.data() + 8);
    writeIndex(folder, longer);
    ZOMessageCache again(folder.messagePath());
    again.open();
    EXPECT_EQ(again.elements().size(), 2);
    again.close();
}

// Compares the index byte for byte before and after an append made while the cache is closed. The
// old bytes stay in front, the new records follow, and only then does a normal open read
// everything back.
TEST(ZOMessageCacheTest, AppendsToAClosedCacheGrowTheIndexByTheirRecords)
{
    ZOCacheTestFolder folder;
    ZOMessageCache cache(folder.messagePath());
    cache.open();
    append(cache, {"first"});
    cache.close();
    const qsizetype before = fileBytes(folder.cachePath()).size();
    ASSERT_EQ(statusValue(folder, "MESSAGES"), 1);

    ZOTestCacheObserver observer;
    // The observer lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // default one would delete an object that was never allocated with new.
    auto held = std::shared_ptr<ZOTestCacheObserver>(&observer, [](ZOTestCacheObserver *) {});
    cache.addObserver(held);
    append(cache, {"second", "third"}, 20);
    EXPECT_EQ(observer.reports(), QStringList({"add 2"}));
    const QByteArray after = fileBytes(folder.cachePath());
    EXPECT_EQ(after.size() - before, ZOMessageCacheFile::recordsWithElements(observer.lastElements()).size());
    // Everything from the old end of the file on must be exactly the two new records, so the first
    // record was neither moved nor written a second time.
    EXPECT_EQ(after.mid(before), ZOMessageCacheFile::recordsWithElements(observer.lastElements()));
    // The count lies in the header, apart from the appended bytes, and has to be raised from 1 to
    // 3. Records beyond the count would be ignored by the next load.
    EXPECT_EQ(countInFile(folder.cachePath()), 3u);
    EXPECT_EQ(statusValue(folder, "MESSAGES"), 3);
    EXPECT_EQ(cache.messages(), 3);

    cache.open();
    EXPECT_EQ(subjectsOf(cache.elements()), QByteArrayList({"first", "second", "third"}));
    // The temporary UIDs began at 20 for "second", which makes 21 "third". They are found again
    // after a load from the index.
    EXPECT_EQ(cache.elementWithTemporaryUid(21)->string(ZOCacheElement::Field::Subject), "third");
    cache.close();
    // The observer is declared after the cache and so is destroyed before it. It has to be taken
    // off first.
    cache.removeObserver(&observer);
}

// Each case spoils a good index of two messages, then appends a third through a cache that was
// never opened. The result must be a current header, three records and not a byte more.
TEST(ZOMessageCacheTest, ADirectAppendRewritesAnOlderIndexAndCutsStaleRecords)
{
    struct Case {
        const char *name;
        // Changes the index of "one" and "two" before the append of "three".
        std::function<void(QByteArray &)> change;
    } cases[] = {
        {"version words 1",
         [](QByteArray &bytes) {
             // The two words before the count are 0 in an index written today. Setting both to 1
             // makes this an older one, while its records keep their form.
             qToBigEndian<quint32>(1, bytes.data());
             qToBigEndian<quint32>(1, bytes.data() + 4);
         }},
        {"a stale third record after the two counted",
         [](QByteArray &bytes) {
             // A whole valid record comes first and the garbage after it. If the append simply
             // went to the end of the file, the raised count of 3 would take in "stale" instead of
             // "three".
             QByteArray stale;
             fileElement("stale")->encode(stale);
             bytes += stale + "and some garbage";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZOCacheTestFolder folder;
        {
            ZOMessageCache cache(folder.messagePath());
            cache.open();
            append(cache, {"one", "two"});
            cache.close();
        }
        QByteArray bytes = fileBytes(folder.cachePath());
        // Taken before the change, this is the size of the header and the two counted records
        // together, the place where the third record has to begin.
        const qsizetype twoRecords = bytes.size();
        c.change(bytes);
        writeFile(folder.cachePath(), bytes);

        ZOMessageCache cache(folder.messagePath());
        append(cache, {"three"});
        const QByteArray after = fileBytes(folder.cachePath());
        // Two version words of 0 and a count of 3, in hexadecimal. For the older index this shows
        // that the header was rewritten along with the append.
        EXPECT_EQ(hex(after.left(12)), "000000000000000000000003");
        const ZOCacheElements read = ZOMessageCacheFile::elementsWithData(after, folder.cachePath());
        EXPECT_EQ(subjectsOf(read), QByteArrayList({"one", "two", "three"}));
        // Encoding the third element again gives the length its record should have, so the size
        // check below notices leftovers of any length.
        QByteArray third;
        read.last()->encode(third);
        EXPECT_EQ(after.size(), twoRecords + third.size()) << "nothing left after the third record";
    }
}

TEST(ZOMessageCacheTest, RepairAfterOutsideChangesKeepsEveryMessage)
{
    ZOCacheTestFolder folder;
    {
        // UID 5 with its file, UID 9 whose file is gone, one file message.
        auto five = uidElement(5);
        // A time that cannot match the file just written marks the file as changed. The element
        // has no subject of its own, so "five" can only appear if the file is read again.
        five->setLastModifiedTimeInterval(1);
        writeFile(folder.filePath(QStringLiteral("5")), messageBytes("five"));
        writeFile(folder.filePath(QStringLiteral("1700000000.1_0")), messageBytes("file"));
        // Built from the file itself, so this element agrees with what is on disk and should pass
        // through the repair as it is.
        const auto listedFile =
            ZOCacheElement::elementWithContentsOfFile(folder.filePath(QStringLiteral("1700000000.1_0")));
        writeIndex(folder, ZOMessageCacheFile::dataWithElements({five, uidElement(9), listedFile}));
    }
    // Files created after writeIndex bring the directory's time forward again, and that is what
    // makes the open below rebuild. These three names are neither messages nor leftovers, so the
    // repair has to pass over them.
    const QStringList untouched = {".x", "a~", "MessageIndexArchive"};
    for (const QString &name : untouched)
        writeFile(folder.filePath(name), "not a message");
    writeFile(folder.filePath(QStringLiteral("17")), messageBytes("seventeen"));
    writeFile(folder.filePath(QStringLiteral("17.")), messageBytes("seventeen dot"));
    writeFile(folder.filePath(QStringLiteral("1700000000.123_0")), messageBytes("found"));
    writeFile(folder.filePath(QStringLiteral(".new.AbCdEf")), "left by a crash");

    ZLogCapture log;
    ZOMessageCache cache(folder.messagePath());
    cache.open();
    EXPECT_EQ(log.lines().filter("Rebuilding cache of").size(), 1);
    const ZOCacheElements elements = cache.elements();
    // The three listed elements stay in their order and the one new file message is added at the
    // end. The files "17" and "17." become orphans, and ".new.AbCdEf" is removed.
    ASSERT_EQ(elements.size(), 4);
    EXPECT_EQ(elements.at(0)->uid(), 5);
    EXPECT_EQ(elements.at(0)->string(ZOCacheElement::Field::Subject), "five") << "its changed file read again";
    EXPECT_EQ(elements.at(1)->uid(), 9) << "a missing file keeps its element";
    EXPECT_EQ(elements.at(3)->fileName(), "1700000000.123_0");
    EXPECT_EQ(elements.at(3)->temporaryUid(), -1);
    EXPECT_EQ(elements.at(3)->string(ZOCacheElement::Field::Subject), "found");
    // A trailing dot does not turn a UID file into a file message. Without an element for UID 17,
    // both forms are moved aside.
    EXPECT_EQ(entries(folder.filePath(QStringLiteral(".Orphans"))), QStringList({"17", "17."}));
    EXPECT_TRUE(log.contains("Orphan '17' moved to"));
    for (const QString &name : untouched)
        EXPECT_EQ(fileBytes(folder.filePath(name)), "not a message") << name.toStdString();
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral(".new.AbCdEf"))));
    cache.close();

    // Written and stamped: the next open finds nothing to repair, until a
    // file arrives, however soon.
    log.clear();
    cache.open();
    cache.close();
    EXPECT_FALSE(log.contains("Rebuilding cache of"));
    writeFile(folder.filePath(QStringLiteral("1700000000.124_0")), messageBytes("soon after"));
    cache.open();
    EXPECT_TRUE(log.contains("Add cache: '1700000000.124_0' found"));
    EXPECT_EQ(cache.elements().size(), 5);
    cache.close();
}

TEST(ZOMessageCacheTest, IndexNamesThatAreNoPlainFileNamesAreLeftOut)
{
    ZOCacheTestFolder folder;
    // Seen from the message directory, the entry "../outside" leads to this file one level up. It
    // exists so that the test would notice if the cache read or removed it.
    writeFile(folder.folderPath() + "/outside", "never read, never removed");
    writeIndex(folder, ZOMessageCacheFile::dataWithElements({fileElement("../outside"), fileElement("ok")}));
    ZLogCapture log;
    ZOMessageCache cache(folder.messagePath());
    cache.open();
    // Entries are numbered from 1 in the log, so this is the first one. The rest of the index
    // still loads.
    EXPECT_TRUE(log.contains("entry 1 has no plain file name; skipped"));
    ASSERT_EQ(cache.elements().size(), 1);
    EXPECT_EQ(cache.elements().first()->fileName(), "ok");
    cache.close();
    EXPECT_EQ(countInFile(folder.cachePath()), 1u) << "written without it";
    EXPECT_EQ(fileBytes(folder.folderPath() + "/outside"), "never read, never removed");
}

TEST(ZOMessageCacheTest, CountsOfAClosedFolderComeFromItsStatusFile)
{
    ZOCacheTestFolder folder;
    {
        ZOMessageCache cache(folder.messagePath());
        // A folder that has never been closed has no status file, and its counts are 0 without an
        // error.
        EXPECT_EQ(cache.messages(), 0) << "no status file";
        EXPECT_EQ(cache.unseen(), 0);
    }
    {
        ZOMessageCache cache(folder.messagePath());
        cache.open();
        append(cache, {"a", "b", "c"});
        // One of three messages gets both flags, so the status should hold 3 messages, 2 unseen
        // and 1 flagged.
        cache.addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Flagged), {cache.elements().first()});
        cache.close();
    }
    // A new cache that is never opened has no elements to count, so these numbers can only come
    // from the file the last close wrote.
    ZOMessageCache cache(folder.messagePath());
    EXPECT_EQ(cache.messages(), 3);
    EXPECT_EQ(cache.unseen(), 2);
    EXPECT_EQ(cache.flagged(), 1);
    EXPECT_EQ(cache.recent(), 0);
    EXPECT_EQ(statusValue(folder, "UNSEEN"), 2);
}

TEST(ZOMessageCacheTest, OpensAreCountedAndTheLastCloseWrites)
{
    ZOCacheTestFolder folder;
    ZOMessageCache cache(folder.messagePath());
    cache.open();
    // Two opens need two closes. The first close must neither drop the elements nor write the
    // index.
    cache.open();
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral(".TemporaryItems"))).isDir());
    append(cache, {"kept"});
    cache.close();
    EXPECT_EQ(cache.elements().size(), 1) << "still open once";
    // Appending to an open cache does not touch the index. It is written by the close that brings
    // the number of opens back to zero.
    EXPECT_FALSE(QFile::exists(folder.cachePath()));
    cache.close();
    EXPECT_FALSE(cache.isOpen());
    EXPECT_TRUE(cache.elements().isEmpty());
    EXPECT_EQ(countInFile(folder.cachePath()), 1u);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral(".TemporaryItems"))));
    EXPECT_TRUE(entries(folder.messagePath()).filter(QRegularExpression("^\\.Message")).isEmpty())
        << "no temporary left";
    cache.close(); // not open: nothing
}

TEST(ZOMessageCacheTest, AFailedWriteAtTheLastCloseIsRaisedAndTriedAgain)
{
    ZOCacheTestFolder folder;
    ZOMessageCache cache(folder.messagePath());
    cache.open();
    append(cache, {"pending"});
    {
        ZSyncRecorder recorder;
        // Every sync fails with an I/O error while the recorder lives. The inner block ends that
        // before the cache is opened again, so the second close can succeed.
        recorder.failSyncsWith(EIO);
        try {
            cache.close();
            ADD_FAILURE() << "no failure";
        } catch (const ZException &e) {
            EXPECT_EQ(e.name(), NSGenericException);
            EXPECT_TRUE(e.reason().startsWith(QStringLiteral("Cannot write cache to '%1': ").arg(folder.cachePath())));
        }
    }
    // A failed write must not leave a partial index under the final name, where the next load
    // would take it for a real one.
    EXPECT_FALSE(QFile::exists(folder.cachePath()));
    ZLogCapture log;
    cache.open();
    // The elements stayed in memory after the failed close, so this open reads nothing from disk.
    // Loading afresh would depend on an index that was never written.
    EXPECT_TRUE(log.contains("Cache already loaded"));
    EXPECT_EQ(cache.elements().size(), 1);
    cache.close();
    EXPECT_EQ(countInFile(folder.cachePath()), 1u);
}

TEST(ZOMessageCacheTest, TheRegistryHasOneCachePerDirectory)
{
    ZOCacheTestFolder folder;
    const auto first = ZOMessageCache::messageCacheWithDirectoryPath(folder.folderPath());
    // A trailing slash names the same directory and must not lead to a second cache, which would
    // keep its own elements over the same files.
    const auto second = ZOMessageCache::messageCacheWithDirectoryPath(folder.folderPath() + "/");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->path(), folder.messagePath());
    EXPECT_FALSE(ZOMessageCache::messageCacheWithDirectoryPath(QString()));
    // Each lookup counts as a use and needs its own removal. After two lookups this first removal
    // leaves the cache registered.
    ZOMessageCache::removeMessageCache(second);
    EXPECT_EQ(ZOMessageCache::messageCacheWithDirectoryPath(folder.folderPath()), first);
    // The check above was itself a third lookup, so two more removals are needed before the
    // registry lets the cache go.
    ZOMessageCache::removeMessageCache(first);
    ZOMessageCache::removeMessageCache(first);
    // The variable still holds the old cache, so a new one cannot be given the same address and
    // the comparison means something.
    EXPECT_NE(ZOMessageCache::messageCacheWithDirectoryPath(folder.folderPath()), first);
}

TEST(ZOMessageCacheTest, DirectoryOperations)
{
    ZOCacheTestFolder folder;
    ZOMessageCache cache(folder.folderPath() + "/Other");
    EXPECT_FALSE(cache.exists());
    EXPECT_TRUE(cache.create());
    EXPECT_TRUE(cache.exists());
    {
        ZLogCapture log;
        EXPECT_FALSE(cache.create()) << "exists already";
    }
    ZOMessageCache moved(folder.folderPath() + "/Moved");
    cache.open();
    append(cache, {"moving"});
    // Renamed while open and with "moving" not yet in any index on disk. The other cache can only
    // show that message if the rename carries the pending changes along.
    EXPECT_TRUE(cache.renameToCache(moved));
    moved.open();
    EXPECT_EQ(subjectsOf(moved.elements()), QByteArrayList({"moving"}));
    moved.close();
    // The old cache still counts one open. Closing it must not write an index and so bring back
    // the directory that was renamed away.
    cache.close();
    EXPECT_FALSE(cache.exists()) << "its changes went with the rename";
    EXPECT_TRUE(moved.deleteCache());
    EXPECT_FALSE(moved.exists());
    EXPECT_FALSE(moved.deleteCache());
}

TEST(ZOMessageCacheTest, ALargeIndexLoadsInOneBlockAndCopiesOutliveIt)
{
    // From 4096 elements on, the elements and their strings share one block.
    ZOCacheTestFolder folder;
    ZOCacheElements written;
    for (int i = 0; i < 5000; ++i) {
        // UIDs start at 1 and subjects at 0, so the element at index 42 has UID 43 and the subject
        // "Subject 42".
        auto element = uidElement(i + 1);
        element->setString(ZOCacheElement::Field::Subject, "Subject " + QByteArray::number(i));
        written.append(element);
    }
    writeIndex(folder, ZOMessageCacheFile::dataWithElements(written));
    // Declared outside the block so that it outlives both the cache and the list of elements, and
    // with them the block the strings were loaded into.
    ZOCacheElement::Ref copy;
    {
        ZOMessageCache cache(folder.messagePath());
        cache.open();
        const ZOCacheElements elements = cache.elements();
        ASSERT_EQ(elements.size(), 5000);
        EXPECT_EQ(elements.last()->string(ZOCacheElement::Field::Subject), "Subject 4999");
        copy = cache.copyOfElement(elements.at(42));
        // A new string for one element must not write into the shared block, so its neighbour is
        // checked right after for its old subject.
        elements.first()->setString(ZOCacheElement::Field::Subject, "changed");
        EXPECT_EQ(elements.first()->string(ZOCacheElement::Field::Subject), "changed");
        EXPECT_EQ(elements.at(1)->string(ZOCacheElement::Field::Subject), "Subject 1");
        cache.close();
    }
    EXPECT_EQ(copy->string(ZOCacheElement::Field::Subject), "Subject 42");
}

namespace {

// Set to zero at the start of each pass, so it tells whether that pass went through the replaced
// rename at all.
std::atomic<int> refusedRenames{0};

// A file system without a rename that refuses to replace.
int renameWithoutTheFlag(const char *, const char *)
{
    ++refusedRenames;
    // EINVAL is what the system call reports when a file system does not support the flag, as
    // opposed to EEXIST for a name that is taken.
    errno = EINVAL;
    return -1;
}

} // namespace

TEST(ZOMessageCacheTest, WithoutARenameThatRefusesToReplaceFilesAreLinkedAndNothingIsReplaced)
{
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "link and unlink" : "rename");
        refusedRenames = 0;
        ostrel::setRenameWithoutReplaceForTesting(fallback ? &renameWithoutTheFlag : nullptr);
        // The replaced function is shared by the whole process. The guard puts the real one back
        // even when the pass ends early, so later tests are not affected.
        auto restore = qScopeGuard([] { ostrel::setRenameWithoutReplaceForTesting(nullptr); });
        ZOCacheTestFolder folder;

        // A free name: the file lands there, the temporary name is gone.
        writeFile(folder.filePath(QStringLiteral(".new.a")), "new");
        int error = 0;
        EXPECT_TRUE(ostrel::moveToFreeName(folder.filePath(QStringLiteral(".new.a")),
                                           folder.filePath(QStringLiteral("7")), &error));
        EXPECT_EQ(entries(folder.messagePath()), QStringList{"7"});
        EXPECT_EQ(fileBytes(folder.filePath(QStringLiteral("7"))), "new");
        // A taken name: refused, both files as they were.
        writeFile(folder.filePath(QStringLiteral(".new.b")), "other");
        EXPECT_FALSE(ostrel::moveToFreeName(folder.filePath(QStringLiteral(".new.b")),
                                            folder.filePath(QStringLiteral("7")), &error));
        // Both ways must report the same error, because a caller can only tell a taken name from a
        // real failure by it.
        EXPECT_EQ(error, EEXIST);
        EXPECT_EQ(fileBytes(folder.filePath(QStringLiteral("7"))), "new");
        EXPECT_EQ(fileBytes(folder.filePath(QStringLiteral(".new.b"))), "other");
        QFile::remove(folder.filePath(QStringLiteral(".new.b")));
        QFile::remove(folder.filePath(QStringLiteral("7")));

        // An append whose first generated names are taken (this second and
        // the next) after the folder opened: each message lands once under a
        // free name, the files already there keep their bytes, no temporary
        // is left.
        ZOMessageCache cache(folder.messagePath());
        // Opened before the names are taken, so the cache has not seen those files and finds out
        // about them only when it tries to use the names.
        cache.open();
        const qint64 now = qint64(::time(nullptr));
        QStringList taken;
        // Three names for each of two seconds make six files, such as 1700000000.123_0 to
        // 1700000000.123_2 for process 123. The next second is covered because the clock may move
        // on before the append.
        for (qint64 second = now; second <= now + 1; ++second)
            for (int n = 0; n < 3; ++n)
                taken << QStringLiteral("%1.%2_%3").arg(second).arg(::getpid()).arg(n);
        for (const QString &name : std::as_const(taken))
            writeFile(folder.filePath(name), name.toLatin1());
        append(cache, {"one", "two"});
        QStringList added = entries(folder.messagePath());
        // Leaves out the files placed here, the index and status files, whose names start with M,
        // and directories such as the one for temporary items. Just the two appended messages
        // should remain.
        added.removeIf([&](const QString &name) {
            return taken.contains(name) || name.startsWith(u'M') || QFileInfo(folder.filePath(name)).isDir();
        });
        EXPECT_EQ(added.size(), 2) << added.join(u' ').toStdString();
        for (const QString &name : std::as_const(added))
            EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
        for (const QString &name : std::as_const(taken))
            EXPECT_EQ(fileBytes(folder.filePath(name)), name.toLatin1());
        QByteArrayList subjects;
        // Reads the subjects from the files themselves. Two files alone would not rule out one
        // message written twice and the other lost.
        for (const QString &name : std::as_const(added))
            subjects << ZMessage(nullptr, fileBytes(folder.filePath(name))).subject().toLatin1();
        std::sort(subjects.begin(), subjects.end());
        EXPECT_EQ(subjects, QByteArrayList({"one", "two"}));
        cache.close();
        // The two direct moves account for two refusals and the append can only add to them. In
        // the other pass the replacement is not installed, so the counter has to stay at 0.
        if (fallback)
            EXPECT_GE(refusedRenames.load(), 2) << "the fallback ran";
        else
            EXPECT_EQ(refusedRenames.load(), 0);
    }
}
