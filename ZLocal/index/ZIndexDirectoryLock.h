#pragma once
// ZIndexDirectoryLock: keeps a folder's message index to one process. The
// index holds an exclusive advisory lock (flock) on its folder directory for
// as long as it lives; a second process asking for the same folder is told
// at once, with ZMessagingException "The folder "%@" is in use by another
// process.", instead of writing an index over the first one's. Within one
// process every index object of a directory shares one hold (the registry
// keeps one index per directory; an index made outside it, by a tool or a
// test, rides on the same hold).
//
// A file system that cannot lock (some network file systems) is logged once
// per directory and used without the lock, as before.
//
// Any thread: the process's table of holds has a lock of its own, taken for
// lookups only.

#include <QString>
#include <memory>
#include <sys/types.h>

class ZIndexDirectoryLock {
public:
    using Ref = std::shared_ptr<ZIndexDirectoryLock>;

    // The process's hold on the directory at path: null when nothing is there
    // (nothing to guard yet). Raises ZMessagingException when another process
    // holds it.
    static Ref acquire(const QString &path);

    ~ZIndexDirectoryLock();
    ZIndexDirectoryLock(const ZIndexDirectoryLock &) = delete;
    ZIndexDirectoryLock &operator=(const ZIndexDirectoryLock &) = delete;

    // Whether the directory now at path is the one this hold is on (it is
    // not once the directory was removed, or another moved there).
    bool isFor(const QString &path) const;

    // Use acquire().
    ZIndexDirectoryLock(int fd, dev_t device, ino_t inode);

private:
    int _fd;
    dev_t _device;
    ino_t _inode;
};
