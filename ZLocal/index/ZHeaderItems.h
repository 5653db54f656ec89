#pragma once
// ZHeaderItems: the older archived form of a message's nine summary header
// fields, found in index files of earlier versions and turned into a
// ZHeaderCache when read. Archived as class version 2 (one byte field in the
// header cache encoding); versions 0 and 1 hold the texts back to back
// followed by their nine lengths. One thread at a time.

#include <QByteArray>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"
#include "ZLocal/index/ZHeaderCache.h"

class ZHeaderItems : public ZObject, public ZCoding {
    Z_OBJECT(ZHeaderItems)
public:
    ZHeaderItems();
    explicit ZHeaderItems(const ZHeaderCache &cache);

    // A record holding the same interned texts and a copy of the date.
    ZHeaderCache headerCache() const { return _cache; }
    QByteArray subject() const { return ZHeaderCacheGetSubjectData(&_cache); }
    QByteArray messageID() const { return ZHeaderCacheGetMessageIDData(&_cache); }

    void encodeWithCoder(ZArchiver &coder) const override;
    // Throws NSInternalInconsistencyException "*** End of data encountered
    // prematurely" when the fields run past their bytes.
    void initWithCoder(ZUnarchiver &coder) override;

private:
    ZHeaderCache _cache;
};
