#include "Platform/core/ZFileSync.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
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

bool zWriteFileDurably(const QString &path, const QByteArray &bytes, int mode, int *failure)
{
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return fail(ENOENT, failure);
    // Hidden, so that nothing listing the folder takes it for a file of its
    // own; the old file stays whole until the rename.
    QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1String(".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno, failure);
    int error = 0;
    if (::fchmod(fd, mode_t(mode)) != 0)
        error = errno;
    qsizetype written = 0;
    while (!error && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            written += n;
    }
    if (!error && !zSyncFileDescriptor(fd, &error) && !error)
        error = EIO;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::rename(pattern.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(pattern.constData());
        return fail(error, failure);
    }
    return zSyncParentDirectory(info.absoluteFilePath(), failure);
}
