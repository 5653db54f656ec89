#pragma once
// ZOMessageCacheObserver: what a mirror folder hears of its message cache's
// changes. Each callback gets the cache and the elements concerned (the
// cache's own objects), on the thread that made the change, with no lock of
// the cache held: an observer may call back into the cache. An exception
// from an observer is logged and the next observer is called.

#include <QList>
#include <memory>

class ZOCacheElement;
class ZOMessageCache;
using ZOCacheElements = QList<std::shared_ptr<ZOCacheElement>>;

class ZOMessageCacheObserver {
public:
    virtual ~ZOMessageCacheObserver() = default;
    // New elements, in append order.
    virtual void messageCacheDidAddElements(ZOMessageCache &cache, const ZOCacheElements &elements) = 0;
    // Removed elements, in removal order.
    virtual void messageCacheDidExpungeElements(ZOMessageCache &cache, const ZOCacheElements &elements) = 0;
    virtual void messageCacheDidChangeFlags(ZOMessageCache &cache, const ZOCacheElements &elements) = 0;
    virtual void messageCacheDidChangeCharset(ZOMessageCache &cache, const ZOCacheElements &elements) = 0;
};
