/*
 * Gives the prefetch item names their text and defines the profile class with an empty body, since
 * its accessors are inline in the header and both lists start empty.
 */
#include "ZMessage/store/ZFetchProfile.h"

#include "Platform/runtime/ZClass.h"

const QString ZFetchProfileItemEnvelope = QStringLiteral("ENVELOPE");
const QString ZFetchProfileItemFlags = QStringLiteral("FLAGS");
const QString ZFetchProfileItemContentInfo = QStringLiteral("CONTENT_INFO");
const QString ZFetchProfileItemUID = QStringLiteral("UID");
const QString ZFetchProfileItemHeaders = QStringLiteral("HEADERS");
const QString ZFetchProfileItemInternalDate = QStringLiteral("INTERNALDATE");
const QString ZFetchProfileItemSize = QStringLiteral("SIZE");

Z_DEFINE_CLASS(ZFetchProfile, ZObject, 0) {}
