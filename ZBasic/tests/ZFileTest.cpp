/*
 * Runs ZFile on real files in a temporary directory and on bare path strings, then checks the name
 * patterns of ZFileFilter. Failures come back as false, a null pointer or an empty optional, and
 * the reason is read from error() of the object the call was made on. That error can outlive the
 * call that set it, so the order of calls on one file matters here.
 */
#include "ZBasic/files/ZFile.h"

#include "ZBasic/files/ZFileFilter.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZFileHandle.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace {
// Adds nothing to ZFile, so its class alone tells it from a plain ZFile. The listing test relies
// on this to see which class new file objects get.
class ZFtSubFile : public ZFile {
    Z_OBJECT(ZFtSubFile)
public:
    using ZFile::ZFile;
};

// Creates an empty file or truncates an existing one. The ASSERT returns from this helper only, so
// after a failed open the calling test is marked failed but goes on.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
} // namespace

Z_DEFINE_CLASS(ZFtSubFile, ZFile, 0) {}

TEST(ZFile, PathsAreNormalisedAndCompared)
{
    EXPECT_EQ(ZFile::fileWithPath(QStringLiteral("/tmp//x/"))->path(), QStringLiteral("/tmp/x"));
    EXPECT_EQ(ZFile::fileWithPath(QStringLiteral("///"))->path(), QStringLiteral("/"));
    EXPECT_EQ(ZFile::fileWithPath(QString()), nullptr);
    // isNull() is used where no path is meant, because QString's == treats a null and an empty
    // string as equal.
    EXPECT_TRUE(ZFile::fileWithPath(QStringLiteral("/"))->parentPath().isNull());
    EXPECT_TRUE(ZFile().parentPath().isNull());
    EXPECT_EQ(ZFile(QStringLiteral("a")).parentPath(), QStringLiteral(""));
    EXPECT_EQ(ZFile(QStringLiteral("/a"), QStringLiteral("b")).path(), QStringLiteral("/a/b"));
    EXPECT_EQ(ZFile(QString(), QStringLiteral("b")).path(), QStringLiteral("b"));

    const ZFile a(QStringLiteral("/tmp/x"));
    const ZFile b(QStringLiteral("/tmp/x/"));
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(ZFile(QStringLiteral("tmp/x"))));
    EXPECT_FALSE(a.isEqualToFile(nullptr));
    // Whole paths count, not a prefix of them.
    const QString longPrefix = QStringLiteral("/") + QString(1100, QLatin1Char('p'));
    // Each path is 1103 characters long and they differ in the last one only, so a comparison cut
    // off earlier would call them equal.
    EXPECT_FALSE(ZFile(longPrefix + QStringLiteral("/a")).isEqual(ZFile(longPrefix + QStringLiteral("/b"))));

    // The result is what remains of the receiver after the argument and a slash: /a/b/c against /a
    // leaves b/c. The same path leaves nothing, and a path outside the argument gives a null
    // string.
    EXPECT_EQ(ZFile(QStringLiteral("/a/b")).relativePathToFile(ZFile(QStringLiteral("/a"))), QStringLiteral("b"));
    EXPECT_EQ(ZFile(QStringLiteral("/a/b/c")).relativePathToFile(ZFile(QStringLiteral("/a"))), QStringLiteral("b/c"));
    EXPECT_EQ(ZFile(QStringLiteral("/a")).relativePathToFile(ZFile(QStringLiteral("/a"))), QStringLiteral(""));
    EXPECT_TRUE(ZFile(QStringLiteral("/a")).relativePathToFile(ZFile(QStringLiteral("/b"))).isNull());
    EXPECT_TRUE(ZFile(QStringLiteral("/a/b")).isDescendantOfFile(ZFile(QStringLiteral("/a"))));
    EXPECT_TRUE(ZFile(QStringLiteral("/a")).isDescendantOfFile(ZFile(QStringLiteral("/a"))));
    EXPECT_FALSE(ZFile(QStringLiteral("a/b")).isDescendantOfFile(ZFile(QStringLiteral("a"))));
    EXPECT_EQ(ZFile(QStringLiteral("/a b")).URL().string(), QStringLiteral("file:///a%20b"));
    auto shared = ZFile::fileWithPath(QStringLiteral("/abs"));
    // An absolute file owned by a shared pointer returns itself. The next check uses a temporary
    // without such an owner, so it asks only for a non-null result.
    EXPECT_EQ(shared->absoluteFile(), shared);
    ASSERT_NE(ZFile(QStringLiteral("/abs")).absoluteFile(), nullptr);
    EXPECT_TRUE(ZFile(QStringLiteral("rel")).absoluteFile()->isAbsolute());
}

TEST(ZFile, CreatingDeletingAndTheLastError)
{
    ZTempDir dir;
    auto file = ZFile::fileWithParentPath(dir.path(), QStringLiteral("f"));
    EXPECT_TRUE(file->createFile());
    EXPECT_FALSE(file->createFile());
    EXPECT_EQ(file->error(), ZError(ZPOSIXErrorDomain, EEXIST));
    auto other = ZFile::fileWithParentPath(dir.path(), QStringLiteral("g"));
    other->setError(ZError(ZPOSIXErrorDomain, EIO));
    EXPECT_TRUE(other->createFile());
    EXPECT_EQ(other->error().code(), EIO); // success leaves an earlier error

    auto deep = ZFile::fileWithParentPath(dir.path(), QStringLiteral("a/b/c"));
    // createDirectory() makes just the last component, so it fails while a/b is missing;
    // createDirectories() makes the parents too.
    EXPECT_FALSE(deep->createDirectory());
    EXPECT_EQ(deep->error().code(), NSFileNoSuchFileError);
    EXPECT_TRUE(deep->createDirectories());
    EXPECT_TRUE(deep->isDirectory());
    // Unlike createFile() above, a successful createDirectories() clears the error that the failed
    // call before it left.
    EXPECT_TRUE(deep->error().isNull());
    EXPECT_FALSE(deep->createDirectory());
    EXPECT_EQ(deep->error().code(), NSFileWriteFileExistsError);

    auto a = ZFile::fileWithParentPath(dir.path(), QStringLiteral("a"));
    // The folder still holds b/c here: deleteFile() leaves it in place, deleteAll() takes the
    // whole tree.
    EXPECT_FALSE(a->deleteFile());
    EXPECT_TRUE(a->isDirectory());
    EXPECT_TRUE(a->deleteAll());
    EXPECT_FALSE(a->exists());
    EXPECT_TRUE(a->error().isNull());

    // A link to a folder is removed, never what it points at.
    auto target = ZFile::fileWithParentPath(dir.path(), QStringLiteral("target"));
    ASSERT_TRUE(target->createDirectory());
    touch(dir.filePath(QStringLiteral("target/keep")));
    auto link = ZFile::fileWithParentPath(dir.path(), QStringLiteral("link"));
    ASSERT_EQ(::symlink("target", link->fileSystemRepresentation().constData()), 0);
    EXPECT_TRUE(link->exists());
    // isDirectory() answers for the link itself, not for what it points at. A deletion that took
    // the link for a folder would descend into it and remove keep.
    EXPECT_FALSE(link->isDirectory());
    EXPECT_TRUE(link->isSymbolicLink());
    EXPECT_TRUE(link->deleteAll());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("target/keep"))));
}

TEST(ZFile, MovingCopyingRenamingAndListing)
{
    ZTempDir dir;
    auto f = ZFile::fileWithParentPath(dir.path(), QStringLiteral("f.txt"));
    {
        // The inner block ends before the copy so that QFile flushes and closes; otherwise the
        // four bytes could still sit in its buffer.
        QFile out(f->path());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("body");
    }
    auto copy = ZFile::fileWithParentPath(dir.path(), QStringLiteral("copy.txt"));
    EXPECT_TRUE(f->copyToFile(*copy));
    EXPECT_EQ(copy->contents(), QByteArray("body"));
    // Copy and move refuse an existing destination, and the refused move leaves its code on f, the
    // receiver.
    EXPECT_FALSE(f->copyToFile(*copy));
    EXPECT_FALSE(f->moveToFile(*copy));
    EXPECT_EQ(f->error().code(), NSFileWriteFileExistsError);
    EXPECT_TRUE(copy->renameToFile(*f)); // rename replaces
    EXPECT_FALSE(copy->exists());
    auto nowhere = ZFile::fileWithParentPath(dir.path(), QStringLiteral("missing/f"));
    EXPECT_FALSE(f->renameToFile(*nowhere));
    EXPECT_EQ(f->error().code(), NSFileNoSuchFileError);
    EXPECT_FALSE(nowhere->contents().has_value());

    auto handle = f->fileHandleForWriting();
    ASSERT_NE(handle, nullptr);
    // One byte goes over the start of "body" and the other three stay, which gives "Body". The
    // handle is released before the file is read back.
    handle->writeData("B");
    handle.reset();
    EXPECT_EQ(f->contents(), QByteArray("Body")); // writing does not truncate
    EXPECT_EQ(nowhere->fileHandleForWriting(), nullptr);

    auto folder = ZFile::fileWithParentPath(dir.path(), QStringLiteral("Mail"));
    ASSERT_TRUE(folder->createDirectory());
    for (const char *name : {"Folder 1", "folder 2", ".hidden", "x*y", "xay"})
        ASSERT_TRUE(ZFile(folder->path(), QString::fromLatin1(name)).createDirectory());
    touch(folder->path() + QStringLiteral("/note.TXT"));
    // Dereferences the optional unchecked, so the listing must have succeeded. Sorting removes the
    // order in which the system returns entries; it is case-sensitive, which puts "Folder 1"
    // before "folder 2".
    const auto names = [](const std::optional<QList<ZFile::Ref>> &files) {
        QStringList list;
        for (const ZFile::Ref &f : *files)
            list.append(f->name());
        list.sort();
        return list;
    };
    const ZFileFilter dirs(ZFileFilter::Directory, QStringLiteral("Folder %"), false, {}, true);
    EXPECT_EQ(names(folder->directoryFilesWithFileFilter(&dirs)),
              (QStringList{QStringLiteral("Folder 1"), QStringLiteral("folder 2")}));
    const ZFileFilter strict(ZFileFilter::Directory, QStringLiteral("Folder %"), true, {}, true);
    EXPECT_EQ(names(folder->directoryFilesWithFileFilter(&strict)), QStringList{QStringLiteral("Folder 1")});
    // With false as the last argument the dot name is left out: of the five folders, "Folder 1",
    // "folder 2", "x*y" and "xay" remain.
    const ZFileFilter visible(ZFileFilter::Directory, QStringLiteral("%"), false, {}, false);
    EXPECT_EQ(names(folder->directoryFilesWithFileFilter(&visible)).size(), 4);
    const ZFileFilter text(ZFileFilter::RegularFile, QStringLiteral("%"), false, {QStringLiteral("txt")}, true);
    EXPECT_EQ(names(folder->directoryFilesWithFileFilter(&text)), QStringList{QStringLiteral("note.TXT")});
    EXPECT_EQ(folder->directoryContents()->size(), 6);
    EXPECT_FALSE(nowhere->directoryContents().has_value());
    EXPECT_EQ(nowhere->error().code(), NSFileReadNoSuchFileError);

    // Listings and parents are files of the receiver's class.
    auto subFolder = std::make_shared<ZFtSubFile>(folder->path());
    const std::optional<QList<ZFile::Ref>> listed = subFolder->directoryFiles();
    // Both ASSERTs come before the loop because an empty list would pass it without checking
    // anything.
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 6);
    for (const ZFile::Ref &entry : *listed)
        EXPECT_TRUE(entry->isMemberOfClass(ZFtSubFile::staticClass()));
    EXPECT_TRUE(subFolder->parentFile()->isMemberOfClass(ZFtSubFile::staticClass()));
}

TEST(ZFile, ArchivesAsItsPath)
{
    auto file = ZFile::fileWithPath(QStringLiteral("/Mail/Inbox.mbox"));
    const QByteArray archive = ZArchiver::archivedDataWithRootObject(file);
    const auto back = zObject<ZFile>(ZUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(*file));
    EXPECT_EQ(back->path(), file->path());
}

TEST(ZFileFilter, PatternMatching)
{
    struct Case {
        const char *pattern;
        bool caseSensitive;
        const char *name;
        bool accepted;
    };
    // A % stands for a run of characters that may be empty, and the text around it must appear in
    // order. In ab%bc the pieces may overlap: abc begins with ab and ends with bc, sharing the b.
    // A star is literal inside a pattern, so x*y rejects xay, but as the whole pattern it accepts
    // a name without a star. An empty name fails even against %.
    const Case cases[] = {
        {"Folder %", false, "Folder 1", true}, {"Folder %", false, "folder 2", true},
        {"Folder %", true, "folder 2", false}, {"a%b%c", false, "axbyc", true},
        {"a%b%c", false, "abc", true},         {"a%b%c", false, "acb", false},
        {"ab%bc", false, "abc", true},         {"x*y", false, "xay", false},
        {"x*y", false, "x*y", true},           {"*", false, "anything", true},
        {"%", false, "", false},               {"", false, "a", false},
        {"%.mbox", false, "Inbox.MBOX", true}, {"a%%b", false, "ab", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        const ZFileFilter filter(0, QString::fromLatin1(c.pattern), c.caseSensitive, {}, true);
        EXPECT_EQ(filter._matchesName(QString::fromLatin1(c.name)), c.accepted);
    }
}
