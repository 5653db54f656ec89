/*
 * Exercises the per-directory property object that keeps a folder's settings in FolderInfo.plist.
 * The tests get an instance with propertyWithDirectoryPath(), change it, and give it back with
 * removeProperty(), since instances are shared and each lookup needs its release. They compare the
 * object's values with the file as read by onDisk(), which shows when a change reaches the disk:
 * on synchronize(), or at the end of a worker thread that made the change. The directory path
 * identifies an instance, so temporary directories keep the tests apart.
 */
#include "ZMessage/store/ZFolderProperty.h"

#include <QDir>
#include <QFile>
#include <latch>
#include <thread>

#include "Platform/core/ZError.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <gtest/gtest.h>

namespace {
// Reads the file past any live ZFolderProperty, so a test can tell saved values from those still
// in memory. A missing file gives an invalid QVariant, whose toMap() is empty.
QVariant onDisk(const QString &directory)
{
    const QString path = QDir(directory).filePath(QStringLiteral("FolderInfo.plist"));
    return QFile::exists(path) ? ZPropertyList::readFile(path) : QVariant();
}

void writePlist(const QString &path, const QVariant &root)
{
    ZPropertyList::writeFile(root, path, ZPropertyList::Format::XML);
}

// Runs the call on a worker thread and waits for the thread to end.
template <typename F> void onWorkerThread(F &&call)
{
    std::thread(std::forward<F>(call)).join();
}
} // namespace

TEST(ZFolderProperty, OneInstancePerDirectoryReadAgainOnceReleased)
{
    ZTempDir dir;
    writePlist(dir.filePath("FolderInfo.plist"), QVariantMap{{"Order", 1}});
    auto first = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    auto second = ZFolderProperty::propertyWithDirectoryPath(dir.path() + "/");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->intForKey("Order"), 1);
    EXPECT_EQ(ZFolderProperty::propertyWithDirectoryPath(QString()), nullptr);

    // Changed behind the live object's back: a later 1 means cached values, and 2 means the file
    // was read again.
    writePlist(dir.filePath("FolderInfo.plist"), QVariantMap{{"Order", 2}});
    // Two lookups need two releases. After the first the object stays shared with the second user;
    // after the second the next lookup loads the file anew. A null argument is accepted.
    ZFolderProperty::removeProperty(first);
    EXPECT_EQ(second->intForKey("Order"), 1); // still shared, not read again
    ZFolderProperty::removeProperty(second);
    ZFolderProperty::removeProperty(nullptr);

    auto third = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    EXPECT_EQ(third->intForKey("Order"), 2);
    ZFolderProperty::removeProperty(third);
}

TEST(ZFolderProperty, OnlyRealChangesMarkTheValues)
{
    auto property = std::make_shared<ZFolderProperty>();
    property->setProperty(QStringLiteral("Work"), "Name");
    property->addProperties({{"Order", 3}});
    EXPECT_FALSE(property->synchronize()); // no file to write to
    EXPECT_TRUE(property->isModified());

    ZTempDir dir;
    auto stored = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    stored->setProperties({{"Name", QStringLiteral("Work")}, {"Order", 3}});
    // Puts Name and Order in the file and clears the mark, giving the cases below a known state
    // that reload() can bring back.
    ASSERT_TRUE(stored->synchronize());
    struct Case {
        const char *name;
        std::function<void()> change;
        bool modified;
    } cases[] = {
        {"equal value", [&] { stored->setProperty(QStringLiteral("Work"), "Name"); }, false},
        {"equal dictionary", [&] { stored->setProperties(stored->properties()); }, false},
        {"absent key", [&] { stored->removePropertyForKey("Nothing"); }, false},
        {"absent keys",
         [&] {
             stored->removePropertiesForKeys({"A", "B"});
         },
         false},
        {"nothing added", [&] { stored->addProperties({}); }, false},
        {"same values added",
         [&] {
             // addProperties() marks the values for a non-empty dictionary even if nothing
             // differs: Order is already 3 here. setProperty() and setProperties() leave the mark
             // alone when the values are equal.
             stored->addProperties({{"Order", 3}});
         },
         true},
        {"new value", [&] { stored->setProperty(QStringLiteral("Home"), "Name"); }, true},
        {"invalid value removes", [&] { stored->setProperty(QVariant(), "Name"); }, true},
        {"remove all", [&] { stored->removeAllProperties(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(stored->isModified(), c.modified);
        stored->reload(); // back to the file's values
        EXPECT_EQ(stored->properties(),
                  (QVariantMap{{"Name", QStringLiteral("Work")}, {"Order", 3}}));
    }
    ZFolderProperty::removeProperty(stored);
}

TEST(ZFolderProperty, WorkerThreadChangesAreWrittenWhenTheThreadEnds)
{
    ZTempDir dir;
    auto property = ZFolderProperty::propertyWithDirectoryPath(dir.path());

    property->setProperty(QStringLiteral("main"), "Main");
    EXPECT_FALSE(onDisk(dir.path()).isValid()); // the main thread saves on request
    ASSERT_TRUE(property->synchronize());
    EXPECT_EQ(onDisk(dir.path()).toMap().value("Main"), QStringLiteral("main"));

    // Changes on a worker thread are held back until it ends, not written one by one: the file has
    // no Counter while the thread runs, then holds the last value, 2.
    onWorkerThread([&] {
        for (int i = 0; i < 3; ++i)
            property->setInt(i, "Counter");
        EXPECT_EQ(onDisk(dir.path()).toMap().value("Counter"), QVariant());
    });
    EXPECT_EQ(onDisk(dir.path()).toMap().value("Counter").toLongLong(), 2);
    EXPECT_FALSE(property->isModified());

    // Released by its last user before the thread ends: written all the same,
    // and read back by the next user.
    std::thread worker([&] {
        property->setBool(true, "Released");
        ZFolderProperty::removeProperty(property);
    });
    worker.join();
    property.reset();
    auto again = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    EXPECT_TRUE(again->boolForKey("Released"));
    ZFolderProperty::removeProperty(again);
}

TEST(ZFolderProperty, OnlyTheArmedThreadSavesAtItsEnd)
{
    ZTempDir dir;
    auto property = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    // The latches fix the order: the first thread changes a value, the main thread saves, the
    // second thread changes another, then the first ends while the second is still alive. Without
    // them the file check could run before or after either thread's end.
    std::latch firstChanged(1), secondChanged(1), firstEnded(1);
    std::thread first([&] {
        property->setProperty(1, "First");
        firstChanged.count_down();
        secondChanged.wait();
    });
    firstChanged.wait();
    ASSERT_TRUE(property->synchronize()); // disarms the first thread's save
    std::thread second([&] {
        property->setProperty(2, "Second");
        secondChanged.count_down();
        firstEnded.wait();
    });
    first.join();
    // The first thread's save was disarmed: the second change waits for its own thread.
    EXPECT_EQ(onDisk(dir.path()).toMap().value("Second"), QVariant());
    firstEnded.count_down();
    second.join();
    EXPECT_EQ(onDisk(dir.path()).toMap().value("Second").toLongLong(), 2);
    ZFolderProperty::removeProperty(property);
}

TEST(ZFolderProperty, AThreadEndSaveThatFailsIsLogged)
{
    ZTempDir dir;
    const QString folder = dir.filePath("Gone");
    ASSERT_TRUE(QDir().mkdir(folder));
    auto property = ZFolderProperty::propertyWithDirectoryPath(folder);
    // With the directory gone, the save at the worker's end has nowhere to write. No caller is
    // waiting for its result, so the failure has to show in the log.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    ZLogCapture log;
    onWorkerThread([&] { property->setProperty(1, "Key"); });
    EXPECT_TRUE(
        log.contains("Could not save folder property to '" + folder + "/FolderInfo.plist'"));
    // A failed save keeps both the value and the mark, so a later attempt still knows there is
    // something to write.
    EXPECT_FALSE(property->synchronize());
    EXPECT_TRUE(property->isModified());
    EXPECT_EQ(property->intForKey("Key"), 1);
    property->setAutoSyncOnSubthread(false);
    ZFolderProperty::removeProperty(property);
}

TEST(ZFolderProperty, TheHiddenFileIsTakenOverAndOtherRootsReadAsEmpty)
{
    ZTempDir dir;
    // Only the hidden name exists at first. The lookup alone moves its content to
    // FolderInfo.plist, without a synchronize(): Order 7 is read, the hidden file is gone and the
    // visible one holds 7.
    writePlist(dir.filePath(".FolderInfo.plist"), QVariantMap{{"Order", 7}});
    auto property = ZFolderProperty::propertyWithDirectoryPath(dir.path());
    EXPECT_EQ(property->intForKey("Order"), 7);
    EXPECT_FALSE(QFile::exists(dir.filePath(".FolderInfo.plist")));
    EXPECT_EQ(onDisk(dir.path()).toMap().value("Order").toLongLong(), 7);
    ZFolderProperty::removeProperty(property);

    // Contents that cannot serve as a dictionary: a valid list, a cut-off XML text and an empty
    // file. The lookup still returns a usable object with no values instead of failing.
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"list", ZPropertyList::toData(QVariantList{1, 2}, ZPropertyList::Format::XML)},
        {"damaged", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZTempDir other;
        QFile file(other.filePath("FolderInfo.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        auto read = ZFolderProperty::propertyWithDirectoryPath(other.path());
        EXPECT_TRUE(read->properties().isEmpty());
        ZError error;
        // Succeeds because the lookup left the unusable file in place; the second call finds no
        // file to remove and returns false.
        EXPECT_TRUE(read->deleteFile(&error));
        EXPECT_FALSE(read->deleteFile(&error));
        ZFolderProperty::removeProperty(read);
    }
}

TEST(ZFolderProperty, TypedGettersReadNumbersFromTexts)
{
    ZFolderProperty property;
    property.setProperties({{"int", QStringLiteral("12")},
                            {"real", QStringLiteral(" 2.5")},
                            {"yes", QStringLiteral("yes")},
                            {"no", QStringLiteral("no")},
                            {"list", QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
                            {"mixed", QVariantList{QStringLiteral("a"), 1}},
                            {"dict", QVariantMap{{"k", 1}}},
                            {"data", QByteArray("\x01\x02", 2)}});
    EXPECT_EQ(property.intForKey("int"), 12);
    EXPECT_EQ(property.intForKey("list", -1), -1);
    EXPECT_EQ(property.intForKey("absent", 5), 5);
    EXPECT_DOUBLE_EQ(property.doubleForKey("real"), 2.5);
    EXPECT_FLOAT_EQ(property.floatForKey("real"), 2.5f);
    EXPECT_TRUE(property.boolForKey("yes"));
    // The default is true, so a false result shows that the text was understood and not replaced
    // by the default.
    EXPECT_FALSE(property.boolForKey("no", true));
    EXPECT_EQ(property.stringArrayForKey("list"), (QStringList{"a", "b"}));
    // One element that is not a string spoils the whole string array: the result is nullopt rather
    // than a list holding just "a". arrayForKey() still returns both elements.
    EXPECT_EQ(property.stringArrayForKey("mixed"), std::nullopt);
    EXPECT_EQ(property.arrayForKey("mixed")->size(), 2);
    EXPECT_EQ(property.arrayForKey("dict"), std::nullopt);
    EXPECT_EQ(property.dictionaryForKey("dict")->value("k"), 1);
    EXPECT_EQ(property.dataForKey("data"), QByteArray("\x01\x02", 2));
    EXPECT_TRUE(property.stringForKey("list").isNull());
    EXPECT_EQ(property.stringForKey("int"), QStringLiteral("12"));
    property.setDouble(0.25, "real");
    EXPECT_EQ(property.propertyForKey("real"), QVariant(0.25));
}
