// The per-process temporary folder: where it is made, which names it takes
// when the first is used by something else, and that its removal never
// follows a link out of it.
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZBasic/files/ZFile.h"
#include "ZWithoutAccessOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the full path the folder would have under a counter, built from the program's own parent
// and name functions. It is worked out afresh on each call, so a test compares with the naming
// rule itself and not with a fixed text.
QString candidate(int counter)
{
    return ostrel::temporaryFolderParent() + QLatin1Char('/') + ostrel::temporaryFolderName(counter);
}

// Reads the entry itself with lstat, so a link is not followed to the folder behind it. An entry
// that is missing or cannot be read gives 0, which no test here expects as a mode.
mode_t folderModeOf(const QString &path)
{
    struct stat st {};
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so a folder made with 0700 compares as exactly 0700.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// mkdir filters the mode through the umask: with 022, a wanted 0777 would become 0755. The chmod
// then sets the exact bits. When the path already exists mkdir fails, so chmod is not reached and
// the entry keeps its mode.
bool makeDirectory(const QString &path, mode_t mode)
{
    return ::mkdir(QFile::encodeName(path).constData(), mode) == 0 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

void removeEntry(const QString &path)
{
    const QFileInfo info(path);
    // The link question must come first, because isDir() follows links: a link to a folder would
    // otherwise have its target emptied. A path with nothing there matches neither branch and is
    // left as it is.
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

class ZApplicationFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's own folder goes first, then what a case may have put under the first two
        // names. The result is ignored, since false here just means that no folder was held.
        ZRemoveTemporaryFolder();
        removeEntry(candidate(1));
        removeEntry(candidate(2));
    }
    // The same steps serve as clean-up, because each of them accepts that there is nothing to
    // remove.
    void TearDown() override { SetUp(); }
};

TEST_F(ZApplicationFoldersTest, TemporaryFolderIsNamedForUserProgramAndProcessInTheRuntimeFolder)
{
    EXPECT_EQ(ostrel::temporaryFolderParent(), QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    // The name ends in the program and the process number, so two processes of one user do not
    // share a folder.
    const QString suffix = QStringLiteral("_%1_%2").arg(ZApplicationExecutableName()).arg(::getpid());
    EXPECT_TRUE(ostrel::temporaryFolderName(1).endsWith(suffix)) << ostrel::temporaryFolderName(1).toStdString();
    EXPECT_EQ(ostrel::temporaryFolderName(3), ostrel::temporaryFolderName(1) + QStringLiteral("_3"));
    EXPECT_FALSE(ostrel::temporaryFolderName(1).startsWith(suffix)) << "a user name comes first";
}

TEST_F(ZApplicationFoldersTest, TakesTheNextNameUnlessTheEntryIsOurOwnPrivateFolder)
{
    ZTempDir elsewhere;
    // The link's target has mode 0700 and would pass as a private folder by itself, so the link
    // case can be turned down just for being a link.
    const QString outside = elsewhere.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(makeDirectory(outside, 0700));
    const struct {
        const char *name;
        // Puts something under the first name and says whether that worked, so a failed
        // preparation stops the test instead of looking like a wrong choice of name.
        std::function<bool()> occupyFirstName;
        int expectedCounter;
    } cases[] = {
        {"nothing there", [] { return true; }, 1},
        {"a regular file",
         [] {
             QFile file(candidate(1));
             return file.open(QIODevice::WriteOnly);
         },
         2},
        {"a folder open to everyone", [] { return makeDirectory(candidate(1), 0777); }, 2},
        {"a folder open to the group", [] { return makeDirectory(candidate(1), 0750); }, 2},
        {"a link to a private folder", [&] { return QFile::link(outside, candidate(1)); }, 2},
        {"our own private folder", [] { return makeDirectory(candidate(1), 0700); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture prepares a test once, not each row, so the entry left by the row before has
        // to be cleared here.
        SetUp();
        ASSERT_TRUE(c.occupyFirstName());
        const QString expected = candidate(c.expectedCounter);

        const std::shared_ptr<ZFile> folder = ZTemporaryFolder();
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->path(), expected);
        EXPECT_EQ(folderModeOf(expected), mode_t(0700));
        EXPECT_TRUE(QFileInfo(expected).isDir() && !QFileInfo(expected).isSymLink());
        EXPECT_EQ(ZTemporaryFolderPath(), expected) << "a second call keeps the folder";

        EXPECT_TRUE(ZRemoveTemporaryFolder());
        EXPECT_FALSE(QFileInfo::exists(expected));
        if (c.expectedCounter != 1) {
            // exists() follows links and says false when the target is gone, so a link is asked
            // for separately.
            EXPECT_TRUE(QFileInfo::exists(candidate(1)) || QFileInfo(candidate(1)).isSymLink())
                << "what held the first name is left alone";
        }
    }
    EXPECT_TRUE(QFileInfo(outside).isDir());
}

TEST_F(ZApplicationFoldersTest, RemovalDeletesLinksInsideButNotWhatTheyPointTo)
{
    ZTempDir elsewhere;
    const QString keep = elsewhere.filePath(QStringLiteral("keep.txt"));
    {
        QFile file(keep);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mail");
    }
    const QString folder = ZTemporaryFolderPath();
    ASSERT_FALSE(folder.isNull());
    // This link leads to the folder that holds keep.txt, so a removal that went through it would
    // delete the file checked below.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder + QStringLiteral("/to-folder")));
    ASSERT_TRUE(QFile::link(keep, folder + QStringLiteral("/to-file")));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("inner")));

    EXPECT_TRUE(ZRemoveTemporaryFolder());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_FALSE(ZRemoveTemporaryFolder()) << "nothing left to remove";
}

TEST_F(ZApplicationFoldersTest, AFolderThatCannotBeMadeIsLoggedAndTriedAgainLater)
{
    // Later tests build their paths from this variable, so its value is put back at the end.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    ZTempDir root;
    const QString locked = root.filePath(QStringLiteral("locked"));
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    ASSERT_TRUE(makeDirectory(locked, 0500));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(locked));
    {
        ZLogCapture log;
        {
            // Permission bits alone do not stop root. The inner scope limits the guard to the one
            // call that has to fail.
            ZWithoutAccessOverride asOrdinaryUser;
            EXPECT_FALSE(ZTemporaryFolder());
        }
        EXPECT_TRUE(log.contains(QStringLiteral("Could not create temporary folder '%1'")
                                     .arg(locked + QLatin1Char('/') + ostrel::temporaryFolderName(1))))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        ::chmod(QFile::encodeName(locked).constData(), 0700);
        ASSERT_TRUE(ZTemporaryFolder()) << "each call tries again";
        EXPECT_TRUE(ZTemporaryFolderPath().startsWith(locked));
        EXPECT_TRUE(ZRemoveTemporaryFolder());
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
