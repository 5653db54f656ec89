/*
 * Hands out one shared cache per cleaned directory path and counts its uses under a single lock. A
 * call that returned a cache needs one matching remove; the remove that brings the count to 0
 * drops the entry, and a later request makes a new cache.
 */
#include "Ostrel/mirror/cache/ZOMessageCacheRegistry.h"

#include <QDir>
#include <QFileInfo>

#include "Ostrel/mirror/cache/ZOMessageCache.h"

ZOMessageCacheRegistry &ZOMessageCacheRegistry::shared()
{
    static ZOMessageCacheRegistry *const registry = new ZOMessageCacheRegistry; // used until exit
    return *registry;
}

std::shared_ptr<ZOMessageCache> ZOMessageCacheRegistry::cacheWithDirectoryPath(const QString &folderDirectory)
{
    if (folderDirectory.isNull())
        return nullptr;
    const QString path =
        QDir::cleanPath(QFileInfo(folderDirectory).absoluteFilePath() + u'/' + ZOMessageCache::directoryName());
    std::lock_guard<std::mutex> guard(_lock);
    Use &use = _caches[path];
    if (!use.cache)
        use.cache = std::make_shared<ZOMessageCache>(path);
    ++use.count;
    return use.cache;
}

void ZOMessageCacheRegistry::remove(const std::shared_ptr<ZOMessageCache> &cache)
{
    if (!cache)
        return;
    std::shared_ptr<ZOMessageCache> released;
    {
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _caches.find(cache->path());
        // The count drops only once the entry is known to hold this very cache, so a stale pointer
        // cannot use up a newer cache's count.
        if (it == _caches.end() || it->cache != cache || --it->count > 0)
            return;
        released = std::move(it->cache);
        _caches.erase(it);
    }
    // The table's reference may be the last: the cache's destructor writes
    // outside the registry lock.
}
