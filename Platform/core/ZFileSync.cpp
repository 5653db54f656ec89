#include "Platform/core/ZFileSync.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool fail(int error, int *failure)
{
    if (failure)
        *failure = error ? error : EIO;
    return false;
}

// Opens path with the flags and syncs the descriptor.
bool syncPath(const QString &path, int flags, int *failure)
{
    if (path.isEmpty())
        return fail(ENOENT, failure);
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno, failure);
    const bool ok = zSyncFileDescriptor(fd, failure);
    ::close(fd);
    return ok;
}

} // namespace

bool zSyncFileDescriptor(int fd, int *failure)
{
    int result;
    do {
        result = ::fsync(fd);
    } while (result < 0 && errno == EINTR);
    if (result == 0 || errno == EINVAL || errno == EOPNOTSUPP)
        return true;
    return fail(errno, failure);
}

bool zSyncFile(const QString &path, int *failure)
{
    return syncPath(path, 0, failure);
}

bool zSyncDirectory(const QString &path, int *failure)
{
    return syncPath(path, O_DIRECTORY, failure);
}

bool zSyncParentDirectory(const QString &path, int *failure)
{
    if (path.isEmpty())
        return fail(ENOENT, failure);
    return zSyncDirectory(QFileInfo(path).absolutePath(), failure);
}

bool zCommitDurably(QSaveFile &file, int *failure)
{
    // QSaveFile syncs before it renames but ignores a failed sync; a disk
    // that cannot keep the new bytes must not get to replace the old file.
    if (!file.flush()) {
        const int error = errno;
        file.cancelWriting();
        return fail(error, failure);
    }
    const int fd = file.handle();
    if (fd >= 0 && !zSyncFileDescriptor(fd, failure)) {
        file.cancelWriting();
        return false;
    }
    const QString target = file.fileName();
    if (!file.commit())
        return fail(errno, failure);
    // The rename only lives in the folder's entries until the folder is synced.
    return zSyncParentDirectory(target, failure);
}
