#pragma once
// ZOCachedMessage: a message of a mirror folder, whose summary is an element
// of its folder's message cache. A cache element made from such a message
// (to copy it into another folder) takes that summary rather than reading
// the message again. The mirror's message class implements it.

#include <memory>

class ZOCacheElement;

class ZOCachedMessage {
public:
    virtual ~ZOCachedMessage() = default;
    // A copy of the message's element, taken under its cache's lock (the
    // cache may change the element meanwhile); null when it has none.
    virtual std::shared_ptr<ZOCacheElement> copyOfCacheElement() const = 0;
};
