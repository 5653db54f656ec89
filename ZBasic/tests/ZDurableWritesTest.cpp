// Writes that replace user data, and moves that remove their source, must be
// on disk (bytes and folder entries) before they count as done.
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "TestSupport/ZSyncRecorder.h"
#include "TestSupport/ZTempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

using namespace zb;

namespace {

// The errno value under a file error.
qint64 posixCode(const ZError &error)
{
    // The file error carries the POSIX error in its user info, so the errno sits one level down.
    // If that entry is absent, value() gives a default ZError and its code is returned.
    return error.userInfo().value(ZUnderlyingErrorKey).value<ZError>().code();
}

// A file that cannot be opened gives empty bytes, so a missing file and an empty one look the same
// here. Comparing with non-empty text therefore also proves that the file exists.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper only: a failed open marks the test as failed, but the
// caller goes on. The bytes are flushed when file goes out of scope, before the caller's next
// step.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A folder on another file system than the temporary folder, or an invalid
// one when the machine has none (moves across devices cannot be shown then).
std::unique_ptr<QTemporaryDir> folderOnAnotherDevice(const QString &here)
{
    struct stat mine {}, other {};
    if (::stat("/dev/shm", &other) != 0 || ::stat(QFile::encodeName(here).constData(), &mine) != 0 ||
        mine.st_dev == other.st_dev)
        return nullptr;
    // QTemporaryDir deletes the folder with its contents when destroyed, so the caller must hold
    // the pointer until its last check.
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/ostrel-test-XXXXXX"));
    return dir->isValid() ? std::move(dir) : nullptr;
}

} // namespace

TEST(ZDurableWrites, ReplacingWritesSyncTheFolderOnceTheNewFileStands)
{
    ZTempDir dir;
    const QString sidecarOf = dir.filePath(QStringLiteral("doc"));
    writeFile(sidecarOf, "x");
    // The length is given so that exactly eight letters are taken; eight zeros then fill the
    // information up to 16 bytes.
    const QByteArray info = QByteArray("TEXTttxt", 8) + QByteArray(8, '\0');
    struct Case {
        const char *name;
        QString target;   // the file that holds the new bytes
        QByteArray fresh; // a part of the new bytes
        std::function<bool()> write;
    } cases[] = {
        {"archive with backup", dir.filePath(QStringLiteral("RulesArchive")), "new archive",
         [&] { return writeWithBackupToFile("new archive", dir.filePath(QStringLiteral("RulesArchive")),
                                            ZAtomically::Yes); }},
        {"atomic write", dir.filePath(QStringLiteral("atomic")), "new atomic",
         [&] { return ZB_writeToFile("new atomic", dir.filePath(QStringLiteral("atomic")),
                                     ZWritingAtomic, nullptr); }},
        {"Finder information sidecar", dir.filePath(QStringLiteral("._doc")), "TEXTttxt",
         [&] { return ZB_setFinderInfo(info, QByteArray(), sidecarOf); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A sidecar has its own format and a damaged one is refused, so its old state is written
        // through ZB_setFinderInfo rather than as plain "old" bytes.
        if (c.target.endsWith(QLatin1String("._doc")))
            ASSERT_TRUE(ZB_setFinderInfo(QByteArray(16, '\0'), QByteArray(), sidecarOf));
        else
            writeFile(c.target, "old");
        bool replacedWhenFolderSynced = false;
        // Built after the old file is in place, so only the syncs of the write under test are
        // seen. Each folder sync overwrites the flag and the last one decides: a folder synced
        // only before the replacement would still show the old bytes and leave it false.
        ZSyncRecorder recorder([&](const ZSyncRecorder::Sync &sync) {
            if (sync.directory)
                replacedWhenFolderSynced = contents(c.target).contains(c.fresh);
        });
        ASSERT_TRUE(c.write());
        EXPECT_TRUE(recorder.directorySynced(dir.path()));
        EXPECT_TRUE(replacedWhenFolderSynced);
    }
}

TEST(ZDurableWrites, WritesInPlaceAreSyncedToo)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("list"));
    ZSyncRecorder recorder;
    // Options of 0 leave out ZWritingAtomic, so the bytes go straight into the named file. Syncing
    // a file does not by itself secure its entry in the folder, hence the two checks.
    ASSERT_TRUE(ZB_writeToFile("first", path, 0, nullptr));
    EXPECT_TRUE(recorder.fileSynced(path));
    EXPECT_TRUE(recorder.directorySynced(dir.path())); // the file is new
}

TEST(ZDurableWrites, ADiskThatCannotKeepTheBytesLeavesTheOldFile)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("SignaturesArchive"));
    ASSERT_TRUE(writeWithBackupToFile("old", path, ZAtomically::Yes));
    ZSyncRecorder recorder;
    // Set only after the first archive is written, so "old" is stored normally and the writes that
    // follow meet EIO.
    recorder.failSyncsWith(EIO);
    EXPECT_FALSE(writeWithBackupToFile("new", path, ZAtomically::Yes));
    EXPECT_EQ(contents(path), "old");
    ZError error;
    EXPECT_FALSE(ZB_writeToFile("new", path, ZWritingAtomic, &error));
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(posixCode(error), EIO);
}

TEST(ZDurableWrites, AMoveToAnotherDeviceRemovesTheSourceOnlyOnceTheCopyIsOnDisk)
{
    ZTempDir here;
    const auto there = folderOnAnotherDevice(here.path());
    // The skip returns from the test, which keeps the null pointer from being dereferenced below.
    if (!there)
        GTEST_SKIP() << "no second file system to move to";
    QDir(here.path()).mkpath(QStringLiteral("Folder 1/Message"));
    writeFile(here.filePath(QStringLiteral("Folder 1/Message/1")), "message one");
    writeFile(here.filePath(QStringLiteral("loose")), "loose file");
    struct Case {
        const char *name;
        QString from;
        QString to;
        // Empty for the single file, so from + probe is the file itself; for the tree it leads to
        // "Folder 1/Message/1", two levels down.
        QString probe; // a file inside what moved, relative to from and to
    } cases[] = {
        {"a file", here.filePath(QStringLiteral("loose")), there->filePath(QStringLiteral("loose")), QString()},
        {"a folder tree", here.filePath(QStringLiteral("Folder 1")), there->filePath(QStringLiteral("Folder 1")),
         QStringLiteral("/Message/1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected = contents(c.from + c.probe);
        bool sourceStoodAtLastSync = false;
        ZSyncRecorder recorder([&](const ZSyncRecorder::Sync &sync) {
            // Only the destination folder counts. The source's folder is synced as well, and a
            // sync there after the removal would wrongly turn the flag false.
            if (sync.directory && sync.path == there->path())
                sourceStoodAtLastSync = QFile::exists(c.from + c.probe);
        });
        ZFile source(c.from);
        ASSERT_TRUE(source.moveToFile(ZFile(c.to))) << source.error().description().toStdString();
        EXPECT_FALSE(QFile::exists(c.from));
        EXPECT_EQ(contents(c.to + c.probe), expected);
        EXPECT_TRUE(recorder.fileSynced(c.to + c.probe));
        EXPECT_TRUE(recorder.directorySynced(there->path()));
        // True only if the source was still there at the last sync of the destination folder,
        // which means that its removal came later.
        EXPECT_TRUE(sourceStoodAtLastSync);
        // The removal changes the source's folder, so that folder has to be synced too.
        EXPECT_TRUE(recorder.directorySynced(here.path()));
    }
}

TEST(ZDurableWrites, AMoveWhoseCopyCannotBeSyncedKeepsItsSource)
{
    ZTempDir here;
    const auto there = folderOnAnotherDevice(here.path());
    if (!there)
        GTEST_SKIP() << "no second file system to move to";
    QDir(here.path()).mkpath(QStringLiteral("Folder 1/Message"));
    writeFile(here.filePath(QStringLiteral("Folder 1/Message/1")), "message one");
    ZSyncRecorder recorder;
    recorder.failSyncsWith(EIO);
    ZFile source(here.filePath(QStringLiteral("Folder 1")));
    EXPECT_FALSE(source.moveToFile(ZFile(there->filePath(QStringLiteral("Folder 1")))));
    // The move reports failure by its result and keeps the cause on the source object, with EIO
    // beneath the file error.
    EXPECT_EQ(posixCode(source.error()), EIO);
    EXPECT_EQ(contents(here.filePath(QStringLiteral("Folder 1/Message/1"))), "message one");
    // The half copy is gone, so the move can be tried again.
    EXPECT_FALSE(QFile::exists(there->filePath(QStringLiteral("Folder 1"))));
}
