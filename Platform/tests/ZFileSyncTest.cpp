/*
 * Checks that data is forced to disk in the order that lets a file be replaced without risking the
 * old one: the bytes, then the rename, then the folder. A ZSyncRecorder notes what was synced, can
 * run a callback at each sync and can make syncs fail with a chosen error. The callbacks look at
 * the target or its folder at that very moment, which turns the order of steps into text that can
 * be compared. Several tests first put an old file in place, since what becomes of it is the
 * point.
 */
#include "Platform/core/ZFileSync.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZSyncRecorder.h"
#include "TestSupport/ZTempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does, so callers cannot
// tell the two apart.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ZFileSync, SyncsFilesAndFoldersAndReportsWhatFails)
{
    ZTempDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();

    ZSyncRecorder recorder;
    int failure = 0;
    EXPECT_TRUE(zSyncFile(file, &failure));
    EXPECT_TRUE(zSyncDirectory(dir.path(), &failure));
    // The path itself need not exist, since it is the folder above it that gets synced.
    EXPECT_TRUE(zSyncParentDirectory(dir.filePath(QStringLiteral("not yet there")), &failure));
    EXPECT_EQ(failure, 0);
    EXPECT_TRUE(recorder.fileSynced(file));
    EXPECT_TRUE(recorder.directorySynced(dir.path()));

    const QString missing = dir.filePath(QStringLiteral("missing"));
    struct Case {
        const char *name;
        std::function<bool(int *)> sync;
        // The errno value the call must hand back through its pointer.
        int failure;
    } cases[] = {
        {"missing file", [&](int *f) { return zSyncFile(missing, f); }, ENOENT},
        {"missing folder", [&](int *f) { return zSyncDirectory(missing, f); }, ENOENT},
        {"a file is no folder", [&](int *f) { return zSyncDirectory(file, f); }, ENOTDIR},
        {"empty path", [&](int *f) { return zSyncParentDirectory(QString(), f); }, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int failure = 0;
        EXPECT_FALSE(c.sync(&failure));
        EXPECT_EQ(failure, c.failure);
        // The pointer for the error code is optional; leaving it out must not change the result.
        EXPECT_FALSE(c.sync(nullptr));
    }
}

TEST(ZFileSync, CommitSyncsTheBytesBeforeTheRenameAndTheFolderAfter)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("settings"));
    // Puts the old file in place before the recorder exists, so these steps leave no entry in
    // seen.
    QSaveFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    ASSERT_TRUE(old.commit());

    QStringList seen; // what the target held at each sync
    // Reading the target inside the callback shows which content stood under the final name at
    // that time. A "file:old" entry therefore means that the new bytes were synced before the
    // rename.
    ZSyncRecorder recorder([&](const ZSyncRecorder::Sync &sync) {
        seen << QString::fromLatin1((sync.directory ? "folder:" : "file:") + contents(path));
    });
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("new");
    int failure = 0;
    ASSERT_TRUE(zCommitDurably(file, &failure));
    EXPECT_EQ(contents(path), "new");
    ASSERT_FALSE(seen.isEmpty());
    // The new bytes were on disk while the old file still stood; the folder
    // was synced once the new file had replaced it.
    EXPECT_EQ(seen.first(), QStringLiteral("file:old"));
    EXPECT_EQ(seen.last(), QStringLiteral("folder:new"));
    EXPECT_TRUE(recorder.directorySynced(dir.path()));
}

TEST(ZFileSync, CommitKeepsTheOldFileWhenTheDiskCannotKeepTheNewBytes)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("settings"));
    QSaveFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    ASSERT_TRUE(old.commit());

    ZSyncRecorder recorder;
    // Set before the commit, so that the sync of the new bytes fails and the rename must not
    // follow.
    recorder.failSyncsWith(EIO);
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("new");
    int failure = 0;
    EXPECT_FALSE(zCommitDurably(file, &failure));
    EXPECT_EQ(failure, EIO);
    EXPECT_EQ(contents(path), "old");
    // With the target as the sole entry, the temporary that QSaveFile wrote beside it has been
    // removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("settings")});
}

TEST(ZFileSync, CommitIntoAMissingFolderFailsAndLeavesNothing)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("gone/settings"));
    QSaveFile file(path);
    // QSaveFile creates its temporary in the target's folder, so a missing folder already fails
    // the open. The commit below then gets a file that was never opened.
    EXPECT_FALSE(file.open(QIODevice::WriteOnly));
    int failure = 0;
    EXPECT_FALSE(zCommitDurably(file, &failure));
    EXPECT_NE(failure, 0);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(ZFileSync, PropertyListWritesReachTheDiskWithTheirFolder)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("FolderInfo.plist"));
    // Leaves 1 in the file before the recorder starts. Finding 2 at a folder sync then proves that
    // the replacement had taken place by that time.
    ZPropertyList::writeFile(QVariantMap{{QStringLiteral("k"), qint64(1)}}, path,
                             ZPropertyList::Format::XML);
    bool replacedBeforeFolderSync = false;
    ZSyncRecorder recorder([&](const ZSyncRecorder::Sync &sync) {
        if (sync.directory)
            replacedBeforeFolderSync = contents(path).contains("<integer>2</integer>");
    });
    ZPropertyList::writeFile(QVariantMap{{QStringLiteral("k"), qint64(2)}}, path,
                             ZPropertyList::Format::XML);
    EXPECT_TRUE(recorder.directorySynced(dir.path()));
    EXPECT_TRUE(replacedBeforeFolderSync);
}

TEST(ZFileSync, DurableWritesGoThroughAHiddenTemporaryAndKeepTheOldFileOnFailure)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("MessageCache"));
    QStringList seen; // the folder's files at each sync
    {
        ZSyncRecorder recorder([&](const ZSyncRecorder::Sync &sync) {
            // Hidden names have to be asked for, as the temporary begins with a dot and would
            // otherwise be left out.
            const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            seen << QString::fromLatin1(sync.directory ? "folder:" : "file:") + names.join(u',');
        });
        int failure = 0;
        // Each write adds one file entry and one folder entry to seen. The second write, the one
        // that replaces an existing file, is at indexes 2 and 3.
        ASSERT_TRUE(zWriteFileDurably(path, "old", 0600, &failure));
        ASSERT_TRUE(zWriteFileDurably(path, "new", 0600, &failure));
    }
    EXPECT_EQ(contents(path), "new");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions, which must equal
    // the mode passed in.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The bytes were synced under a hidden name beside the file, the folder
    // once the file had taken their place.
    ASSERT_EQ(seen.size(), 4);
    // The names come sorted, so the dotted temporary stands ahead of MessageCache and a prefix
    // check is enough.
    EXPECT_TRUE(seen.at(2).startsWith(QStringLiteral("file:.MessageCache."))) << seen.at(2).toStdString();
    EXPECT_EQ(seen.at(3), QStringLiteral("folder:MessageCache"));

    ZSyncRecorder recorder;
    recorder.failSyncsWith(EIO);
    int failure = 0;
    EXPECT_FALSE(zWriteFileDurably(path, "lost", 0600, &failure));
    EXPECT_EQ(failure, EIO);
    EXPECT_EQ(contents(path), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("MessageCache")});
    // Syncs are still set to fail with EIO, yet ENOENT comes back: the missing folder stops the
    // write before it gets to a sync.
    EXPECT_FALSE(zWriteFileDurably(dir.filePath(QStringLiteral("gone/file")), "x", 0600, &failure));
    EXPECT_EQ(failure, ENOENT);
}
