/*
 * Runs the file helpers against real files in temporary folders and checks both their results and
 * the state they leave on disk. The helpers signal failure by false, a null string or an empty
 * optional and describe it in a ZError, while some missing arguments raise a ZException instead.
 * Finder information and resource forks share one "._" sidecar next to the file, so changing one
 * must keep the other. The last test checks the byte format of such sidecars by itself, without
 * touching the disk. Steps within a test often build on files made by earlier ones, so their order
 * matters.
 */
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/files/ZAppleDouble.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <thread>

using namespace zb;

namespace {
// Opening with WriteOnly empties an existing file first, and the bytes are flushed when f is
// destroyed on return.
void writeFileInFileManagerExtensions(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// lstat looks at a link itself and not at its target. If the lookup fails the zeroed struct gives
// mode 0, which matches none of the modes expected in these tests.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky.
    return st.st_mode & 07777;
}
} // namespace

TEST(ZFileManagerExtensions, NumberedFilesNeverShareAName)
{
    ZTempDir dir;
    const QString letter = dir.filePath(QStringLiteral("Letter.txt"));
    ZError error;
    // The first call gets the plain name. Later ones put a space and a number, starting at 2,
    // before the extension, or at the end when there is none.
    EXPECT_EQ(pwl_createNumberedFileUsingPath(letter, &error), letter);
    EXPECT_EQ(pwl_createNumberedFileUsingPath(letter, &error), dir.filePath(QStringLiteral("Letter 2.txt")));
    EXPECT_EQ(pwl_createNumberedFileUsingPath(letter, &error), dir.filePath(QStringLiteral("Letter 3.txt")));
    EXPECT_EQ(modeOf(letter), 0600u);
    const QString plain = dir.filePath(QStringLiteral("Notes"));
    EXPECT_EQ(pwl_createNumberedFileUsingPath(plain, &error), plain);
    EXPECT_EQ(pwl_createNumberedFileUsingPath(plain, &error), dir.filePath(QStringLiteral("Notes 2")));

    // A format without the number would loop on one name: it gives up.
    EXPECT_EQ(pwl_createNumberedFileUsingPath(plain, QStringLiteral("-copy"), 2, 0, &error),
              dir.filePath(QStringLiteral("Notes-copy")));
    // "Notes-copy" exists by now and the format can give no other name, so the result is null with
    // EEXIST.
    EXPECT_TRUE(pwl_createNumberedFileUsingPath(plain, QStringLiteral("-copy"), 2, 0, &error).isNull());
    EXPECT_EQ(error.code(), EEXIST);
    // A missing folder is no name clash, so no further number can help: the call ends with ENOENT,
    // given directly in the POSIX domain.
    EXPECT_TRUE(pwl_createNumberedFileUsingPath(dir.filePath(QStringLiteral("missing/x")), &error).isNull());
    EXPECT_EQ(error, ZError(ZPOSIXErrorDomain, ENOENT));

    const QString shared = dir.filePath(QStringLiteral("Shared.eml"));
    constexpr int threads = 8;
    constexpr int perThread = 20;
    // Sized before the threads start, so the vector never moves and each thread appends only to
    // its own list; no lock is needed.
    std::vector<QStringList> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                made[size_t(t)].append(pwl_createNumberedFileUsingPath(shared, nullptr));
        });
    // All threads must be done before their lists are read.
    for (std::thread &w : workers)
        w.join();
    QSet<QString> names;
    for (const QStringList &list : made)
        for (const QString &name : list) {
            EXPECT_FALSE(name.isNull());
            names.insert(name);
        }
    // 8 threads with 20 calls each must give 160 different names; a name handed out twice would
    // make the set smaller.
    EXPECT_EQ(names.size(), threads * perThread);
}

TEST(ZFileManagerExtensions, ExclusiveAndTemporaryFiles)
{
    ZTempDir dir;
    const QString path = dir.filePath(QStringLiteral("claim"));
    ZError error;
    EXPECT_TRUE(pwl_createFileExclusivelyAtPath(path, &error));
    EXPECT_FALSE(pwl_createFileExclusivelyAtPath(path, &error));
    EXPECT_EQ(error, ZError(ZPOSIXErrorDomain, EEXIST));
    // A null path raises, unlike an existing file, which is reported through the error.
    EXPECT_THROW(pwl_createFileExclusivelyAtPath(QString(), &error), ZException);

    const QString temp = pwl_createTemporaryFileUsingPath(dir.filePath(QStringLiteral("Message.eml")), &error);
    ASSERT_FALSE(temp.isNull());
    EXPECT_TRUE(temp.startsWith(dir.filePath(QStringLiteral("Message"))));
    EXPECT_TRUE(temp.endsWith(QStringLiteral(".eml")));
    // Six characters are added to the name, and they go before the extension so that the file type
    // stays recognisable.
    EXPECT_EQ(temp.size(), dir.filePath(QStringLiteral("Message.eml")).size() + 6);
    EXPECT_EQ(modeOf(temp), 0600u);

    // The folder parts in the given name must not lead out of the temporary folder: the slashes do
    // not survive as separators and the file lands directly in it.
    const QString named = pwl_createTemporaryFileUsingName(QStringLiteral("../../evil.txt"), &error);
    ASSERT_FALSE(named.isNull());
    EXPECT_EQ(QFileInfo(named).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(named).fileName().startsWith(QStringLiteral("_._evil")));
    EXPECT_TRUE(QFileInfo(named).fileName().endsWith(QStringLiteral(".txt")));
    // "_._evil" has 7 characters, the added part 6 and ".txt" 4, which makes 17.
    EXPECT_EQ(QFileInfo(named).fileName().size(), 17);
    // This file lies in the system's temporary folder and not in dir, so the test has to remove it
    // itself.
    QFile::remove(named);
    const QString unnamed = pwl_createTemporaryFileUsingName(QString(), &error);
    EXPECT_TRUE(QFileInfo(unnamed).fileName().startsWith(QStringLiteral("temp")));
    QFile::remove(unnamed);

    // The template ends in a single X, which is not enough to fill in: no file is made and a POSIX
    // error comes back.
    EXPECT_TRUE(pwl_createTemporaryFileUsingTemplate(dir.filePath(QStringLiteral("noX")), 0, &error).isNull());
    EXPECT_EQ(error.domain(), ZPOSIXErrorDomain);
}

TEST(ZFileManagerExtensions, RenameReportsThePlatformCodes)
{
    ZTempDir dir;
    const QString source = dir.filePath(QStringLiteral("a"));
    writeFileInFileManagerExtensions(source, "new");
    writeFileInFileManagerExtensions(dir.filePath(QStringLiteral("b")), "old");
    ZError error;
    // An existing target is replaced, so "b" now holds "new" and "a" is gone. The cases below use
    // "b" as their source.
    EXPECT_TRUE(pwl_renameItemAtPath(source, dir.filePath(QStringLiteral("b")), &error));
    QFile b(dir.filePath(QStringLiteral("b")));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), QByteArray("new"));

    struct Case {
        const char *name;
        QString from;
        QString to;
        qint64 code;
    };
    QDir(dir.path()).mkdir(QStringLiteral("full"));
    // A file inside makes "full" non-empty, which is what stops the rename of "empty" onto it.
    writeFileInFileManagerExtensions(dir.filePath(QStringLiteral("full/x")), "x");
    QDir(dir.path()).mkdir(QStringLiteral("empty"));
    // A missing target folder and a missing source share code 4. The name of 300 letters exceeds
    // the 255 bytes that common file systems allow.
    const Case cases[] = {
        {"missing folder", dir.filePath(QStringLiteral("b")), dir.filePath(QStringLiteral("nowhere/b")), 4},
        {"missing source", dir.filePath(QStringLiteral("nothing")), dir.filePath(QStringLiteral("c")), 4},
        {"name too long", dir.filePath(QStringLiteral("b")), dir.filePath(QString(300, QLatin1Char('n'))), 514},
        {"folder onto non-empty folder", dir.filePath(QStringLiteral("empty")), dir.filePath(QStringLiteral("full")), 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZError e;
        EXPECT_FALSE(pwl_renameItemAtPath(c.from, c.to, &e));
        EXPECT_EQ(e.domain(), ZCocoaErrorDomain);
        EXPECT_EQ(e.code(), c.code);
        // Both paths are in the user info, and the general file path key names the source, not the
        // target. The POSIX error stays available beneath the Cocoa one.
        EXPECT_EQ(e.userInfo().value(QStringLiteral("NSDestinationFilePath")).toString(), c.to);
        EXPECT_EQ(e.userInfo().value(QStringLiteral("NSSourceFilePathErrorKey")).toString(), c.from);
        EXPECT_EQ(e.userInfo().value(ZFilePathErrorKey).toString(), c.from);
        EXPECT_EQ(e.userInfo().value(QStringLiteral("NSUserStringVariant")).toStringList(),
                  QStringList{QStringLiteral("Rename")});
        EXPECT_EQ(e.userInfo().value(ZUnderlyingErrorKey).value<ZError>().domain(), ZPOSIXErrorDomain);
    }
    // A null target raises instead of filling in the error.
    EXPECT_THROW(pwl_renameItemAtPath(source, QString(), &error), ZException);
}

TEST(ZFileManagerExtensions, ExistenceLinksAndPermissions)
{
    ZTempDir dir;
    const QString link = dir.filePath(QStringLiteral("dangling"));
    // The link's target does not exist, so the answer depends on whether the link is followed.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(link).constData()), 0);
    // Starts as true so that the check below proves the call has cleared it.
    bool isDirectory = true;
    EXPECT_TRUE(ZB_fileExistsAtPath(link, &isDirectory, ZSymlinks::DoNotTraverse));
    EXPECT_FALSE(isDirectory);
    EXPECT_FALSE(ZB_fileExistsAtPath(link, &isDirectory, ZSymlinks::Traverse));
    EXPECT_FALSE(ZB_fileExistsAtPath(QString(), nullptr, ZSymlinks::Traverse));
    EXPECT_TRUE(ZB_fileExistsAtPath(dir.path(), &isDirectory, ZSymlinks::Traverse));
    EXPECT_TRUE(isDirectory);

    const QString tree = dir.filePath(QStringLiteral("tree"));
    QDir(dir.path()).mkpath(QStringLiteral("tree/sub"));
    writeFileInFileManagerExtensions(tree + QStringLiteral("/sub/f"), "f");
    ZError error;
    ASSERT_TRUE(pwl_setPosixPermissions(0700, tree, ZRecursion::No, &error));
    // 0700 without 0500 leaves 0200: an ordinary user can then neither list nor enter the folder.
    // A recursive change has to deal with the contents while the folder is still open to it.
    EXPECT_TRUE(pwl_removePosixPermissions(0500, tree, ZRecursion::Yes, &error));
    EXPECT_EQ(modeOf(tree), 0200u);
    // Here the folder must get its rights back before the walk can go down into it.
    EXPECT_TRUE(pwl_addPosixPermissions(0500, tree, ZRecursion::Yes, &error));
    EXPECT_EQ(modeOf(tree), 0700u);
    // The file was created without an execute bit, so finding all of 0500 set shows that the
    // recursive call reached it.
    EXPECT_EQ(modeOf(tree + QStringLiteral("/sub/f")) & 0500, 0500u);
    // An operation of "*" changes nothing and still counts as success, so the mode stays 0700
    // despite the 0777. A null operation raises.
    EXPECT_TRUE(_pwl_changePosixPermissions(0777, QStringLiteral("*"), tree, ZRecursion::Yes, &error));
    EXPECT_EQ(modeOf(tree), 0700u);
    EXPECT_THROW(_pwl_changePosixPermissions(0, QString(), tree, ZRecursion::No, &error), ZException);
    EXPECT_FALSE(pwl_setPosixPermissions(0600, dir.filePath(QStringLiteral("none")), ZRecursion::No, &error));
    EXPECT_EQ(error.code(), NSFileReadNoSuchFileError);
    // The default may hold only the owner's read and write bits; any bit outside 0600 would remain
    // after the mask.
    EXPECT_EQ(ZB_defaultFilePermissions() & ~0600u, 0u);

    // Dates survive a round trip through the attributes.
    const QString file = dir.filePath(QStringLiteral("dated"));
    writeFileInFileManagerExtensions(file, "x");
    // The half second shows that fractions are kept; .5 is exact in binary, so the dates can be
    // compared for equality.
    const ZDate when = ZDate::withTimeIntervalSinceReferenceDate(700000000.5);
    EXPECT_TRUE(pwl_setAttribute(NSFileModificationDate, QVariant::fromValue(when), file, &error));
    const std::optional<QVariantMap> attributes = attributesOfItemAtPath(file, &error);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->value(NSFileModificationDate).value<ZDate>(), when);
    EXPECT_EQ(attributes->value(NSFileType).toString(), NSFileTypeRegular);
    EXPECT_TRUE(pwl_creationDateAtPath(file).has_value());
    // Asking for the date of a missing file is an ordinary question: it gives no value and must
    // not log anything.
    ZLogCapture log;
    EXPECT_FALSE(pwl_creationDateAtPath(dir.filePath(QStringLiteral("none"))).has_value());
    EXPECT_EQ(log.count(), 0);
}

TEST(ZFileManagerExtensions, ExtendedAttributesLiveInTheUserNamespace)
{
    ZTempDir dir;
    const QString file = dir.filePath(QStringLiteral("tagged"));
    writeFileInFileManagerExtensions(file, "x");
    ZError error;
    // Some file systems do not support these attributes. ENOTSUP therefore skips the test, and any
    // other error fails it.
    if (!ZB_setExtendedAttribute("red", QStringLiteral("com.example.tag"), file, &error)) {
        if (error.code() == ENOTSUP)
            GTEST_SKIP() << "no extended attributes on this file system";
        FAIL() << error.description().toStdString();
    }
    // A "user." prefix in the given name is not doubled and is absent when names are read:
    // "user.empty" is listed and found as "empty".
    EXPECT_TRUE(ZB_setExtendedAttribute(QByteArray(""), QStringLiteral("user.empty"), file, &error));
    const std::optional<QStringList> names = ZB_extendedAttributeNamesAtPath(file, &error);
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(names->contains(QStringLiteral("com.example.tag")));
    EXPECT_TRUE(names->contains(QStringLiteral("empty")));
    EXPECT_EQ(ZB_extendedAttributeForName(QStringLiteral("com.example.tag"), file, &error), QByteArray("red"));
    const std::optional<QByteArray> empty = ZB_extendedAttributeForName(QStringLiteral("empty"), file, &error);
    // The optional tells an attribute with an empty value, which is present here, from one that
    // does not exist.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_TRUE(ZB_removeExtendedAttributeForName(QStringLiteral("com.example.tag"), file, &error));
    EXPECT_FALSE(ZB_extendedAttributeForName(QStringLiteral("com.example.tag"), file, &error).has_value());
    EXPECT_EQ(error.domain(), ZPOSIXErrorDomain);
    // Reading a removed attribute gives ENODATA in the POSIX domain, while the null path below
    // gives a Cocoa error and does not raise.
    EXPECT_EQ(error.code(), ENODATA);
    EXPECT_FALSE(ZB_extendedAttributeNamesAtPath(QString(), &error).has_value());
    EXPECT_EQ(error, ZError(ZCocoaErrorDomain, 258));
}

TEST(ZFileManagerExtensions, FinderInfoAndResourceForksInSidecars)
{
    ZTempDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.txt"));
    writeFileInFileManagerExtensions(file, "x");
    QByteArray info, extended;
    bool isDirectory = true;
    // An existing file without a sidecar is no failure: its information reads as 16 zero bytes.
    ASSERT_TRUE(ZB_getFinderInfo(&info, &extended, &isDirectory, file));
    EXPECT_EQ(info, QByteArray(16, '\0'));
    EXPECT_FALSE(isDirectory);
    EXPECT_FALSE(ZB_isHiddenFileAtPath(file));

    // The length of 10 is needed because the literal ends in a zero byte, which would otherwise be
    // cut off. Six more zeros bring it to 16 bytes. With this information the file counts as
    // hidden although its name has no leading dot.
    QByteArray invisible("TEXTttxt\x40\x00", 10);
    invisible.append(QByteArray(6, '\0'));
    ASSERT_TRUE(ZB_setFinderInfo(invisible, QByteArray(), file));
    EXPECT_TRUE(ZB_isHiddenFileAtPath(file));
    ASSERT_TRUE(ZB_setResourceFork("fork bytes", file));
    // Storing the fork rewrites the sidecar that also holds the Finder information, so the
    // information is read again to show that it was kept.
    ASSERT_TRUE(ZB_getFinderInfo(&info, &extended, nullptr, file));
    EXPECT_EQ(info, invisible);
    QByteArray fork;
    ASSERT_TRUE(ZB_getResourceFork(&fork, file));
    EXPECT_EQ(fork, QByteArray("fork bytes"));
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("._doc.txt"))), 0600u);

    // An empty fork removes the stored one: reading it then returns false, while the Finder
    // information stays.
    EXPECT_TRUE(ZB_setResourceFork(QByteArray(), file));
    EXPECT_FALSE(ZB_getResourceFork(&fork, file));
    ASSERT_TRUE(ZB_getFinderInfo(&info, nullptr, nullptr, file));
    EXPECT_EQ(info, invisible);

    // A damaged sidecar is logged, read as absent and never overwritten.
    const QString other = dir.filePath(QStringLiteral("other"));
    writeFileInFileManagerExtensions(other, "x");
    QByteArray damaged("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    damaged.append(QByteArray(16, ' '));
    // One entry follows the first 26 bytes (8 + 16 + a count of 2), and its length of FFFFFFFF
    // runs far past the 38 bytes of the whole file.
    damaged.append("\x00\x01\x00\x00\x00\x02\x00\x00\x00\x30\xFF\xFF\xFF\xFF", 14);
    writeFileInFileManagerExtensions(dir.filePath(QStringLiteral("._other")), damaged);
    ZLogCapture log;
    EXPECT_FALSE(ZB_getResourceFork(&fork, other));
    // Writing must fail here, since building a new sidecar would destroy whatever the damaged one
    // still holds. The byte comparison below confirms that it was left alone.
    EXPECT_FALSE(ZB_setResourceFork("x", other));
    EXPECT_TRUE(log.contains(QStringLiteral("is damaged")));
    QFile sidecar(dir.filePath(QStringLiteral("._other")));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    EXPECT_EQ(sidecar.readAll(), damaged);

    // The leading dot is enough to count as hidden; this file was never created.
    EXPECT_TRUE(ZB_isHiddenFileAtPath(dir.filePath(QStringLiteral(".hidden"))));
    // Without the file itself there is nothing to describe, so the call fails, unlike for a file
    // that merely has no sidecar.
    EXPECT_FALSE(ZB_getFinderInfo(&info, nullptr, nullptr, dir.filePath(QStringLiteral("none"))));
}

TEST(ZFileManagerExtensions, StandardFoldersFollowXDG)
{
    ZTempDir dir;
    // The environment belongs to the whole process, so the value is put back at the end. A null
    // array means that the variable was not set, and it is then unset again rather than left
    // empty.
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    constexpr quint32 asup = 0x61737570; // 'asup'
    // Asked first without creating, while the folder does not exist yet, so the result is null.
    // The next call makes the folder, open to its owner only.
    EXPECT_TRUE(ZBSearchPathForFolderInDomain(asup, kUserDomain, ZCreate::No).isNull());
    EXPECT_EQ(ZBSearchPathForFolderInDomain(asup, kUserDomain, ZCreate::Yes),
              dir.filePath(QStringLiteral("data")));
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("data"))), 0700u);
    // Another domain or folder code gives null even when creating is allowed.
    EXPECT_TRUE(ZBSearchPathForFolderInDomain(asup, -32766, ZCreate::Yes).isNull());
    EXPECT_TRUE(ZBSearchPathForFolderInDomain(0x3f3f3f3f, kUserDomain, ZCreate::Yes).isNull());
    if (old.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", old);
}

TEST(ZFileManagerExtensions, AppleDoubleBytesReadStrictlyAndWriteBack)
{
    const auto file = [](std::vector<std::pair<quint32, QByteArray>> entries) {
        std::vector<ZAppleDouble::Entry> list;
        for (auto &[id, data] : entries)
            list.push_back({id, data});
        return ZAppleDouble::dataWithEntries(list);
    };
    // The entries go in with ids 2, 9, 3 and come back with 9 first and 2 last. Writing puts them
    // in that order, so writing the read entries again gives the same bytes.
    const QByteArray good = file({{2, "fork"}, {9, QByteArray(32, 'i')}, {3, "name"}});
    const std::optional<std::vector<ZAppleDouble::Entry>> read = ZAppleDouble::entriesFromData(good);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ(read->at(0).id, ZAppleDouble::finderInfoEntry); // Finder information first
    EXPECT_EQ(read->at(2).data, QByteArray("fork"));          // the fork last
    EXPECT_EQ(ZAppleDouble::dataWithEntries(*read), good);

    // One 4 KiB entry claimed 65535 times would be 256 MiB in memory.
    QByteArray overlapping = file({{2, QByteArray(4096, 'x')}});
    // Keeps the 26 bytes before the entry table, whose last two hold the number of entries.
    // Setting both to FF claims 65535 entries.
    overlapping.truncate(26);
    overlapping[24] = char(0xFF), overlapping[25] = char(0xFF);
    // Each 12-byte entry has id 2, offset 0 and length 0x1000, which is 4096. Every one of them
    // lies inside the data when looked at alone, so checking each against the end is not enough to
    // refuse them.
    for (int i = 0; i < 0xFFFF; ++i)
        overlapping += QByteArray("\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x10\x00", 12);
    overlapping += QByteArray(4096, 'x');
    // The cuts are made to miss by little. 25 bytes are one short of the 26 before the table. 26 +
    // 12 * 2 = 50 bytes have room for two of the three entries announced. Dropping the last byte
    // shortens the fork's data, which is stored last.
    struct Case {
        const char *name;
        QByteArray bytes;
    } damaged[] = {
        {"too short", good.left(25)},
        {"wrong magic", QByteArray("\x00\x05\x16\x08", 4) + good.mid(4)},
        {"unknown version", good.left(4) + QByteArray("\x00\x03\x00\x00", 4) + good.mid(8)},
        {"table beyond the end", good.left(26 + 12 * 2)},
        {"entry beyond the end", good.left(good.size() - 1)},
        {"overlapping entries", overlapping},
    };
    for (const Case &c : damaged) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ZAppleDouble::entriesFromData(c.bytes).has_value());
    }
}
