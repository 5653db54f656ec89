/*
 * Writes and reads the older archived form of the nine header fields. Writing stores the cache
 * encoding as one byte value; reading picks the layout from the archived class version, starts
 * from an empty record and throws when a field runs past its bytes.
 */
#include "ZLocal/index/ZHeaderItems.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"

namespace {
// The version of the cache encoding, separate from this class's own archive version 2.
constexpr int headerCacheVersion = 4;
}

Z_DEFINE_CLASS(ZHeaderItems, ZObject, 2) {}

ZHeaderItems::ZHeaderItems() { ZHeaderCacheInitialize(); }

ZHeaderItems::ZHeaderItems(const ZHeaderCache &cache) : _cache(cache) {}

void ZHeaderItems::encodeWithCoder(ZArchiver &coder) const
{
    coder.encodeBytes(ZEncodeHeaderCache(&_cache));
}

void ZHeaderItems::initWithCoder(ZUnarchiver &coder)
{
    const qint64 version = coder.versionForClassName(QStringLiteral("ZHeaderItems"));
    const QByteArray bytes = coder.decodeBytes();
    _cache = ZHeaderCache();
    if (version >= 2) {
        // Same bounds as the cache decoder: even a field shorter than one
        // length word is cut short.
        if (bytes.size() < 4)
            throw ZException(NSInternalInconsistencyException,
                             QStringLiteral("*** End of data encountered prematurely"));
        if (auto cache = ZDecodeHeaderCache(bytes.constData(), bytes.size(), headerCacheVersion))
            _cache = *cache;
        return;
    }
    // The lengths follow the joined texts, so each slice is cut as its length arrives. Lengths 5,
    // 0, 3 give bytes 0-4, a missing field and bytes 5-7.
    qint64 at = 0;
    for (int i = 0; i < ZHeaderCache::FieldCount; ++i) {
        const quint32 length = coder.decodeUnsignedInt();
        if (qint64(length) > bytes.size() - at)
            throw ZException(NSInternalInconsistencyException,
                             QStringLiteral("*** End of data encountered prematurely"));
        if (length)
            _cache.setField(ZHeaderCache::Field(i), bytes.mid(at, length));
        at += length;
    }
}
