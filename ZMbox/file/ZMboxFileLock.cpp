/*
 * Wraps flock for an open mbox file, repeating calls that a signal interrupts, and compares
 * descriptor with path.
 */
#include "ZMbox/file/ZMboxFileLock.h"

#include <QFile>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

namespace zmbox {

namespace {

bool flockRetrying(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool lockFile(int fd)
{
    return flockRetrying(fd, LOCK_EX | LOCK_NB);
}

bool unlockFile(int fd)
{
    return flockRetrying(fd, LOCK_UN);
}

bool isFileAtPath(int fd, const QString &path)
{
    // Both sides are looked up afresh on each call; a path that cannot be looked up counts as a
    // mismatch.
    struct stat open {}, named {};
    if (::fstat(fd, &open) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace zmbox
