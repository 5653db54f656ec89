#pragma once
// ZFetchProfile: what a prefetch of messages should load: item names (the
// constants below) and, with the headers item, the header names. A value;
// used by one thread at a time.

#include <QString>
#include <QStringList>

#include "Platform/runtime/ZObject.h"

extern const QString ZFetchProfileItemEnvelope;     // "ENVELOPE"
extern const QString ZFetchProfileItemFlags;        // "FLAGS"
extern const QString ZFetchProfileItemContentInfo;  // "CONTENT_INFO"
extern const QString ZFetchProfileItemUID;          // "UID"
extern const QString ZFetchProfileItemHeaders;      // "HEADERS"
extern const QString ZFetchProfileItemInternalDate; // "INTERNALDATE"
extern const QString ZFetchProfileItemSize;         // "SIZE"

class ZFetchProfile : public ZObject {
    Z_OBJECT(ZFetchProfile)
public:
    ZFetchProfile() = default;

    const QStringList &items() const { return _items; }
    void setItems(const QStringList &items) { _items = items; }
    const QStringList &headerNames() const { return _headerNames; }
    void setHeaderNames(const QStringList &names) { _headerNames = names; }

private:
    QStringList _items;
    QStringList _headerNames;
};
