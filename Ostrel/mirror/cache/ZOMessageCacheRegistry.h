#pragma once
// ZOMessageCacheRegistry: the process-wide table of message caches, one per
// "Message" directory, shared by every folder object of that directory and
// counted: each use taken is given back once, and at the last the cache
// leaves the table (and is freed, its changes written, once nobody holds
// it). Any thread; _lock guards _caches and is never taken while a cache's
// lock is held (a cache that leaves writes outside it).

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>

class ZOMessageCache;

class ZOMessageCacheRegistry {
public:
    static ZOMessageCacheRegistry &shared();

    // The cache of the folder directory's "Message" subdirectory, one more
    // use; null for a null path.
    std::shared_ptr<ZOMessageCache> cacheWithDirectoryPath(const QString &folderDirectory);
    // One use less; nothing for null or a cache the table does not hold.
    void remove(const std::shared_ptr<ZOMessageCache> &cache);

private:
    struct Use {
        std::shared_ptr<ZOMessageCache> cache;
        qint64 count = 0;
    };

    std::mutex _lock;
    QHash<QString, Use> _caches; // guarded by _lock, by the cache's path
};
