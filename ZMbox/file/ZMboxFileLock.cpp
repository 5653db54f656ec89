#include "ZMbox/file/ZMboxFileLock.h"

#include <cerrno>
#include <sys/file.h>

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

} // namespace zmbox
