// ZFile's work on the file system: creating, deleting, moving, copying,
// renaming, reading and listing, each under the shared file-manager lock,
// with the failure kept as the file's last error. The path, its tests and
// attributes, equality and archiving are in ZFile.cpp.
#include "ZBasic/files/ZFile.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFileFilter.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t createdDirectoryMode = 0700;

// The deleter runs for every non-null stream, so each return from listDirectory closes its
// descriptor, the failing ones included.
struct DirCloser {
    void operator()(DIR *d) const { ::closedir(d); }
};

// Lists a directory; errno describes a failure.
std::optional<QStringList> listDirectory(const QByteArray &fsPath, int *failure)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(fsPath.constData()));
    if (!dir) {
        *failure = errno;
        return std::nullopt;
    }
    QStringList names;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be zero before each call.
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        const char *n = entry->d_name;
        if (std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0)
            names.append(QFile::decodeName(n));
        // decodeName and append may change errno, so it is cleared again; a leftover value would
        // turn a normal end into a failure.
        errno = 0;
    }
    if (errno != 0) {
        *failure = errno;
        // The names read so far are dropped, so a caller never takes a partial listing for a whole
        // one.
        return std::nullopt;
    }
    return names;
}

// lstat judges the item itself: a link to a directory answers false, which makes removeTree unlink
// the link and leave its target alone.
bool isRealDirectory(const QByteArray &fsPath)
{
    struct stat st {};
    return ::lstat(fsPath.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A dangling link counts as existing, because its name is taken all the same. Any lstat failure,
// not only a missing item, answers false.
bool existsNoFollow(const QByteArray &fsPath)
{
    struct stat st {};
    return ::lstat(fsPath.constData(), &st) == 0;
}

// Removes an item and, for a directory, everything below it; links are
// removed, never followed. errno of the first failure in *failure.
bool removeTree(const QByteArray &fsPath, int *failure)
{
    if (isRealDirectory(fsPath)) {
        int listFailure = 0;
        // The listing is complete and its stream closed before anything is removed, so deep trees
        // do not hold one open descriptor per level.
        const std::optional<QStringList> names = listDirectory(fsPath, &listFailure);
        if (!names) {
            *failure = listFailure;
            return false;
        }
        for (const QString &name : *names)
            if (!removeTree(fsPath + '/' + QFile::encodeName(name), failure))
                return false;
        // Succeeds only on an empty directory; an entry added since the listing makes it fail, and
        // _delete then tries once more.
        if (::rmdir(fsPath.constData()) != 0) {
            *failure = errno;
            return false;
        }
        return true;
    }
    if (::unlink(fsPath.constData()) != 0) {
        *failure = errno;
        return false;
    }
    return true;
}

enum class Durability { Cached, Synced };

// Copies an item, a directory with everything below it; links are copied as
// links. Synced: every file and directory copied is on disk before this
// answers true (directories after their entries).
bool copyTree(const QByteArray &from, const QByteArray &to, int *failure,
              Durability durability = Durability::Cached)
{
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0) {
        *failure = errno;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(PATH_MAX, '\0');
        // readlink writes no terminator and returns the length, so left(n) cuts the buffer to the
        // target: for "a.txt" n is 5 and the other bytes are dropped.
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0 || ::symlink(target.left(n).constData(), to.constData()) != 0) {
            *failure = errno;
            return false;
        }
        // Synced adds nothing here; the link's entry is left to the sync of the directory that
        // holds it.
        return true;
    }
    const bool sync = durability == Durability::Synced;
    if (S_ISDIR(st.st_mode)) {
        int listFailure = 0;
        // Listing before mkdir matters when the copy goes inside its own source: copying /a to
        // /a/b lists /a before b is made, so b is not copied into itself.
        const std::optional<QStringList> names = listDirectory(from, &listFailure);
        if (!names) {
            *failure = listFailure;
            return false;
        }
        // An existing destination fails with EEXIST, so a copy never merges into a directory
        // already there.
        if (::mkdir(to.constData(), createdDirectoryMode) != 0) {
            *failure = errno;
            return false;
        }
        // The first failure stops the copy and leaves what was copied so far; moveAcrossDevices
        // does its own cleanup.
        for (const QString &name : *names) {
            const QByteArray n = QFile::encodeName(name);
            if (!copyTree(from + '/' + n, to + '/' + n, failure, durability))
                return false;
        }
        return !sync || zSyncDirectory(QFile::decodeName(to), failure);
    }
    // lstat also sees a dangling link at the destination, which a test that follows links would
    // report as free.
    if (existsNoFollow(to)) {
        *failure = EEXIST;
        return false;
    }
    // QFile::copy gives no errno, so the code is chosen afterwards: EEXIST if something is now at
    // the destination, else EIO, for example for an unreadable source.
    if (!QFile::copy(QFile::decodeName(from), QFile::decodeName(to))) {
        *failure = existsNoFollow(to) ? EEXIST : EIO;
        return false;
    }
    return !sync || zSyncFile(QFile::decodeName(to), failure);
}

// Moves an item to another file system: copy, make the copy durable, and
// only then remove the source, so a crash leaves one whole copy at least.
// A copy that fails is removed again and the source stays.
int moveAcrossDevices(const QByteArray &from, const QByteArray &to)
{
    // Must come before the copy: the failure path below removes the destination, and without this
    // test an EEXIST from copyTree would delete an item that was there already.
    if (existsNoFollow(to))
        return EEXIST;
    int failure = 0;
    if (!copyTree(from, to, &failure, Durability::Synced) ||
        !zSyncParentDirectory(QFile::decodeName(to), &failure)) {
        // The cleanup has its own failure variable so that the copy's error is the one returned.
        int ignored = 0;
        removeTree(to, &ignored);
        // 0 means success to the caller, so a failure that left no code becomes EIO.
        return failure ? failure : EIO;
    }
    // If this fails the copy stays, since part of the source may already be gone.
    if (!removeTree(from, &failure))
        return failure ? failure : EIO;
    // The copy is durable already; a source that comes back after a crash
    // is a second copy, not a loss, so this sync cannot fail the move.
    zSyncParentDirectory(QFile::decodeName(from));
    return 0;
}

} // namespace

// Takes no lock; exclusive creation is atomic in the file system.
bool ZFile::createFile()
{
    ZError error;
    if (zb::pwl_createFileExclusivelyAtPath(_path, &error))
        return true;
    setError(error);
    return false;
}

bool ZFile::createDirectory() { return _createDirectory(false); }
bool ZFile::createDirectories() { return _createDirectory(true); }

// Parents are made first, from the top down: for /a/b/c with only /a present, b is created and
// then c. The recursion is over before the lock is taken, so it is never requested while held
// here.
bool ZFile::_createDirectory(bool withParents)
{
    if (withParents) {
        const Ref parent = parentFile();
        if (!parent || parent->_path.isEmpty())
            return false;
        // The second isDirectory test accepts a parent that someone else created between the first
        // test and mkdir.
        if (!parent->isDirectory() && !parent->_createDirectory(true) && !parent->isDirectory()) {
            setError(parent->error());
            return false;
        }
    }
    int failure = 0;
    {
        std::lock_guard lock(fileManagerLock());
        // An item already at the path, even a directory, gives EEXIST and false, also from
        // createDirectories.
        if (::mkdir(fileSystemRepresentation().constData(), createdDirectoryMode) != 0)
            failure = errno;
    }
    setResult(failure == 0, failure, true);
    return failure == 0;
}

bool ZFile::deleteFile() { return _delete(false); }
bool ZFile::deleteAll() { return _delete(true); }

bool ZFile::_delete(bool recursive)
{
    const QByteArray fsPath = fileSystemRepresentation();
    int failure = 0;
    bool ok = false;
    {
        std::lock_guard lock(fileManagerLock());
        // Without recursive, a directory goes only when empty, else ENOTEMPTY. Files and links,
        // including links to directories, take the other branch.
        if (!recursive && isRealDirectory(fsPath)) {
            const std::optional<QStringList> names = listDirectory(fsPath, &failure);
            if (names && names->isEmpty())
                ok = removeTree(fsPath, &failure);
            else if (names)
                failure = ENOTEMPTY;
        } else {
            ok = removeTree(fsPath, &failure);
            // One more attempt, for instance when an entry was added while the tree was being
            // removed. A missing item is not retried and keeps its first error.
            if (!ok && existsNoFollow(fsPath)) {
                failure = 0;
                ok = removeTree(fsPath, &failure);
            }
        }
    }
    setResult(ok, failure, true);
    return ok;
}

bool ZFile::moveToFile(const ZFile &file)
{
    const QByteArray from = fileSystemRepresentation();
    const QByteArray to = file.fileSystemRepresentation();
    int failure = 0;
    {
        std::lock_guard lock(fileManagerLock());
        // Never replace what is at the destination.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            failure = errno;
            // The file system or kernel may not support RENAME_NOREPLACE; an explicit test and a
            // plain rename then take its place. EINVAL also comes from moving a directory into
            // itself, where the plain rename fails the same way.
            if (failure == EINVAL || failure == ENOSYS) {
                failure = existsNoFollow(to) ? EEXIST
                          : ::rename(from.constData(), to.constData()) == 0 ? 0
                                                                            : errno;
            }
            // Tested after the fallback, so EXDEV from either rename leads to the copying move.
            if (failure == EXDEV)
                failure = moveAcrossDevices(from, to);
        }
    }
    setResult(failure == 0, failure, true);
    return failure == 0;
}

bool ZFile::copyToFile(const ZFile &file)
{
    int failure = 0;
    bool ok;
    {
        std::lock_guard lock(fileManagerLock());
        // Uses Cached durability: success means the data was written, not that it is on disk
        // already.
        ok = copyTree(fileSystemRepresentation(), file.fileSystemRepresentation(), &failure);
    }
    setResult(ok, failure, true);
    return ok;
}

// Unlike moveToFile, this replaces an existing file and does not fall back to copying between file
// systems.
bool ZFile::renameToFile(const ZFile &file)
{
    ZError error;
    const bool ok = zb::pwl_renameItemAtPath(_path, file.path(), &error);
    setError(ok ? ZError() : error);
    return ok;
}

std::optional<QByteArray> ZFile::contents() const
{
    std::lock_guard lock(fileManagerLock());
    QFile file(_path);
    if (_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so the error is checked to keep a truncated
    // read from passing as the contents.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // An empty file yields an empty but non-null array, so callers testing isNull do not take it
    // for missing data.
    return bytes.isNull() ? QByteArray("") : bytes;
}

std::shared_ptr<ZFileHandle> ZFile::fileHandleForReading() const
{
    return ZFileHandle::fileHandleForReadingAtPath(_path);
}

std::shared_ptr<ZFileHandle> ZFile::fileHandleForWriting() const
{
    return ZFileHandle::fileHandleForWritingAtPath(_path);
}

std::shared_ptr<ZFileHandle> ZFile::fileHandleForUpdating() const
{
    return ZFileHandle::fileHandleForUpdatingAtPath(_path);
}

// Names come in the order the file system gives them, unsorted, without "." and "..".
std::optional<QStringList> ZFile::directoryContents()
{
    int failure = 0;
    std::optional<QStringList> names;
    {
        std::lock_guard lock(fileManagerLock());
        names = listDirectory(_path.isEmpty() ? QByteArray() : fileSystemRepresentation(), &failure);
    }
    setResult(names.has_value(), failure, false);
    return names;
}

std::optional<QStringList> ZFile::directoryContentsWithNameFilter(ZFileNameFilter *filter)
{
    std::optional<QStringList> names = directoryContents();
    if (!names || !filter)
        return names;
    QStringList kept;
    // The filter runs after directoryContents has released the lock, so it may call locking
    // methods of this file.
    for (const QString &name : *names)
        if (filter->acceptWithDirectoryFile(*this, name))
            kept.append(name);
    return kept;
}

std::optional<QList<ZFile::Ref>> ZFile::directoryFiles() { return directoryFilesWithFileFilter(nullptr); }

std::optional<QList<ZFile::Ref>> ZFile::directoryFilesWithFileFilter(const ZFileFilter *filter)
{
    const std::optional<QStringList> names = directoryContents();
    if (!names)
        return std::nullopt;
    QList<Ref> files;
    for (const QString &name : *names) {
        // The file object is built before the filter is asked, because the filter judges a file
        // and not a name.
        Ref file = fileOfSameClass(zb::stringByAppendingPathComponent(_path, name));
        if (!filter || filter->acceptWithFile(*file))
            files.append(std::move(file));
    }
    return files;
}

std::optional<QList<ZFile::Ref>> ZFile::directoryFilesWithNameFilter(ZFileNameFilter *filter)
{
    // Names are filtered first, so objects are built only for those accepted.
    const std::optional<QStringList> names = directoryContentsWithNameFilter(filter);
    if (!names)
        return std::nullopt;
    QList<Ref> files;
    for (const QString &name : *names)
        files.append(fileOfSameClass(zb::stringByAppendingPathComponent(_path, name)));
    return files;
}

std::unique_ptr<QDirIterator> ZFile::directoryEnumerator() const
{
    // The lock covers only the construction; the caller's iteration runs without it. Hidden
    // entries and dangling links are included, and links to directories are listed but not
    // entered.
    std::lock_guard lock(fileManagerLock());
    return std::make_unique<QDirIterator>(_path,
                                          QDir::AllEntries | QDir::Hidden | QDir::System |
                                              QDir::NoDotAndDotDot,
                                          QDirIterator::Subdirectories);
}
