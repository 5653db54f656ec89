/*
 * Takes a flock on a folder directory and shares it within the process. acquire opens the
 * directory, identifies it by device and inode, and then either hands out the live hold found in
 * the process-wide table or locks the new descriptor and records it there. The table keeps weak
 * references, so the callers' references decide how long the descriptor stays open.
 */
#include "ZLocal/index/ZIndexDirectoryLock.h"

#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/service/ZService.h"

namespace {

struct Holds {
    std::mutex lock;
    QHash<QPair<quint64, quint64>, std::weak_ptr<ZIndexDirectoryLock>> byFile; // guarded by lock
};

Holds &holds()
{
    static Holds *const h = new Holds; // never freed: index objects may outlive static destruction
    return *h;
}

bool statPath(const QString &path, struct stat *st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0 && S_ISDIR(st->st_mode);
}

} // namespace

ZIndexDirectoryLock::ZIndexDirectoryLock(int fd, dev_t device, ino_t inode)
    : _fd(fd), _device(device), _inode(inode)
{
}

ZIndexDirectoryLock::~ZIndexDirectoryLock()
{
    // Closing the descriptor gives the lock back.
    if (_fd >= 0)
        ::close(_fd);
}

bool ZIndexDirectoryLock::isFor(const QString &path) const
{
    struct stat st;
    return statPath(path, &st) && st.st_dev == _device && st.st_ino == _inode;
}

ZIndexDirectoryLock::Ref ZIndexDirectoryLock::acquire(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Device and inode, not the path text, make the key, so two spellings or a symbolic link
    // leading to one directory find the same hold.
    const QPair<quint64, quint64> key(quint64(st.st_dev), quint64(st.st_ino));
    Holds &h = holds();
    std::lock_guard<std::mutex> guard(h.lock);
    // This look-up has to come before flock: the lock belongs to the open file description, so a
    // second open of the directory would conflict with this process's own hold.
    if (Ref held = h.byFile.value(key).lock()) {
        ::close(fd);
        return held;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int failure = errno;
        if (failure == EWOULDBLOCK) {
            ::close(fd);
            throw ZException(ZMessagingException,
                             zFormat(ZLocalizedString("LocalFolder",
                                                      "The folder \"%@\" is in use by another process."),
                                     path));
        }
        ZLog("Message index: cannot lock '%@' (%@); going on without the lock", path,
             QString::fromLocal8Bit(std::strerror(failure)));
    }
    auto hold = std::make_shared<ZIndexDirectoryLock>(fd, st.st_dev, st.st_ino);
    // The destructor leaves the table alone, so entries of ended holds are swept out here, before
    // the new one goes in.
    for (auto it = h.byFile.begin(); it != h.byFile.end();)
        it = it.value().expired() ? h.byFile.erase(it) : std::next(it);
    h.byFile.insert(key, hold);
    return hold;
}
