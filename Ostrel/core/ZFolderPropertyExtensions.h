#pragma once
// The program's keys of a folder's property file (FolderInfo.plist): the
// arranged order of its subfolders, the IMAP bookkeeping of a mirror folder
// (UIDNEXT, UIDVALIDITY, UIDLAST and the two flag caches that wait for the
// next mail check) and the older keyword keys that are only read and cleared
// now. Free functions over ZFolderProperty, so the message model knows none
// of these keys.
//
// Any thread: every call goes through the property object's own lock.

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class ZFolderProperty;

// Posted on the default center with the property object when the children
// order changed and a notification was asked for.
extern const QString ZFolderPropertyChildrenOrderDidChangeNotification;

namespace ostrel {

namespace folderkeys {
extern const QString childrenOrder;           // "ChildrenOrder"
extern const QString UIDNext;                 // "UIDNEXT"
extern const QString UIDValidity;             // "UIDVALIDITY"
extern const QString UIDLast;                 // "UIDLAST"
extern const QString flagsCache;              // "FlagsCache"
extern const QString UIDFlagsCache;           // "UIDFlagsCache"
extern const QString showsUnreadsInDock;      // "ShowNumberOfUnreadsInDock"
extern const QString mailAccountIdentifier;   // "MailAccountIdentifier"
extern const QString arbitraryKeywords;       // "ArbitraryKeywords"
extern const QString keywordsCache;           // "KeywordsCache"
} // namespace folderkeys

// Nothing when absent or when the array holds anything but texts.
std::optional<QStringList> childrenOrder(const ZFolderProperty &property);
// Nothing changes for an equal order (and nothing is posted); nothing
// removes the key.
void setChildrenOrder(const std::shared_ptr<ZFolderProperty> &property,
                      const std::optional<QStringList> &order, bool notify);

// -1 when absent; a negative value removes the key.
qint64 UIDNext(const ZFolderProperty &property);
qint64 UIDValidity(const ZFolderProperty &property);
qint64 UIDLast(const ZFolderProperty &property);
void setUIDNext(ZFolderProperty &property, qint64 value);
void setUIDValidity(ZFolderProperty &property, qint64 value);
void setUIDLast(ZFolderProperty &property, qint64 value);

// The flag caches: key to IMAP flag-list text. Nothing when absent or not
// a dictionary; setting nothing removes the key; add merges (the given
// entries win); remove drops the given keys and the whole key once empty,
// and does nothing without a stored dictionary.
std::optional<QVariantMap> flagsCache(const ZFolderProperty &property);
void setFlagsCache(ZFolderProperty &property, const std::optional<QVariantMap> &cache);
void addFlagsCache(ZFolderProperty &property, const QVariantMap &entries);
void removeFlagsCache(ZFolderProperty &property, const QVariantMap &entries);
std::optional<QVariantMap> UIDFlagsCache(const ZFolderProperty &property);
void setUIDFlagsCache(ZFolderProperty &property, const std::optional<QVariantMap> &cache);
void addUIDFlagsCache(ZFolderProperty &property, const QVariantMap &entries);
void removeUIDFlagsCache(ZFolderProperty &property, const QVariantMap &entries);
// The flags-cache key of a message: its Message-ID (or "<null>"), a blank
// and the whole seconds since 1970; the Message-ID alone without a time.
QString flagsCacheKey(const QString &messageID, std::optional<qint64> secondsSince1970);

// Older versions' keys.
bool allowsArbitraryKeywords(const ZFolderProperty &property);
// True stores it, false removes the key.
void setAllowsArbitraryKeywords(ZFolderProperty &property, bool allows);
std::optional<QVariantMap> userFlagsCache(const ZFolderProperty &property);
void setUserFlagsCache(ZFolderProperty &property, const std::optional<QVariantMap> &cache);
void addUserFlagsCache(ZFolderProperty &property, const QVariantMap &entries);
void removeUserFlagsCache(ZFolderProperty &property, const QVariantMap &entries);

} // namespace ostrel
