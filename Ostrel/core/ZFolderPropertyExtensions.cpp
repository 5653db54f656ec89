/*
 * Gives typed access to the program's entries in a folder's property object. The public functions
 * mostly just pair a key from folderkeys with one of a few shared helpers: storedUIDNumber and
 * storeUIDNumber for the UID numbers, and setCache, addCache and removeCache for the dictionaries.
 * Absence is itself a value throughout: getters report a missing entry as -1, nothing or false,
 * and the matching setters remove the key when given that value. Only setChildrenOrder compares
 * before it writes and can post a notification.
 */
#include "Ostrel/core/ZFolderPropertyExtensions.h"

#include "Platform/core/ZNotificationCenter.h"
#include "ZMessage/store/ZFolderProperty.h"

const QString ZFolderPropertyChildrenOrderDidChangeNotification =
    QStringLiteral("ZFolderPropertyChildrenOrderDidChangeNotification");

namespace ostrel {

namespace folderkeys {
// These texts are the names under which values are stored, so changing one makes values already
// saved under the old name unreachable.
const QString childrenOrder = QStringLiteral("ChildrenOrder");
const QString UIDNext = QStringLiteral("UIDNEXT");
const QString UIDValidity = QStringLiteral("UIDVALIDITY");
const QString UIDLast = QStringLiteral("UIDLAST");
const QString flagsCache = QStringLiteral("FlagsCache");
const QString UIDFlagsCache = QStringLiteral("UIDFlagsCache");
const QString showsUnreadsInDock = QStringLiteral("ShowNumberOfUnreadsInDock");
const QString mailAccountIdentifier = QStringLiteral("MailAccountIdentifier");
const QString arbitraryKeywords = QStringLiteral("ArbitraryKeywords");
const QString keywordsCache = QStringLiteral("KeywordsCache");
} // namespace folderkeys

namespace {

// Accepts a number held as text as well as the numeric types: the text "42" gives 42, while "abc"
// fails the conversion and gives -1. A missing value or another type, such as a list, takes the
// default branch, leaves ok false and also gives -1.
qint64 storedUIDNumber(const ZFolderProperty &property, const QString &key)
{
    const QVariant value = property.propertyForKey(key);
    bool ok = false;
    qint64 number = -1;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::Double:
    case QMetaType::QString:
        number = value.toLongLong(&ok);
        break;
    default:
        break;
    }
    return ok ? number : -1;
}

void storeUIDNumber(ZFolderProperty &property, const QString &key, qint64 value)
{
    // Zero is a real value and is stored; only negative numbers, which stand for absent, remove
    // the key.
    if (value < 0)
        property.removePropertyForKey(key);
    else
        property.setProperty(QVariant(value), key);
}

void setCache(ZFolderProperty &property, const QString &key, const std::optional<QVariantMap> &cache)
{
    // An empty dictionary is still stored, so it stays distinct from no dictionary.
    if (cache)
        property.setProperty(*cache, key);
    else
        property.removePropertyForKey(key);
}

void addCache(ZFolderProperty &property, const QString &key, const QVariantMap &entries)
{
    // Starts from an empty map when no dictionary is stored, so the key exists after the call even
    // if entries is empty.
    QVariantMap merged = property.dictionaryForKey(key).value_or(QVariantMap());
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    property.setProperty(merged, key);
}

void removeCache(ZFolderProperty &property, const QString &key, const QVariantMap &entries)
{
    std::optional<QVariantMap> stored = property.dictionaryForKey(key);
    if (!stored)
        return;
    // Only the keys of entries count: a stored entry goes even when its value differs from the one
    // passed in.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        stored->remove(it.key());
    // Dropping the key with its last entry makes the getter answer nothing afterwards instead of
    // an empty map.
    if (stored->isEmpty())
        property.removePropertyForKey(key);
    else
        property.setProperty(*stored, key);
}

} // namespace

std::optional<QStringList> childrenOrder(const ZFolderProperty &property)
{
    return property.stringArrayForKey(folderkeys::childrenOrder);
}

void setChildrenOrder(const std::shared_ptr<ZFolderProperty> &property,
                      const std::optional<QStringList> &order, bool notify)
{
    // The null test has to come first because the comparison dereferences the property. An absent
    // order equals nothing but not an empty list, so setting an empty list on a folder without an
    // order does store it and can notify.
    if (!property || childrenOrder(*property) == order)
        return;
    if (order) {
        // Stored as a plain list of texts, as property lists hold arrays.
        QVariantList names;
        names.reserve(order->size());
        for (const QString &name : *order)
            names.append(name);
        property->setProperty(names, folderkeys::childrenOrder);
    } else {
        property->removePropertyForKey(folderkeys::childrenOrder);
    }
    // Posted after the change is stored, so an observer that reads the order gets the new one.
    if (notify)
        ZNotificationCenter::defaultCenter().postNotificationName(
            ZFolderPropertyChildrenOrderDidChangeNotification, property);
}

// The getters share their names with the key constants, so the keys must stay qualified with
// folderkeys here.
qint64 UIDNext(const ZFolderProperty &property) { return storedUIDNumber(property, folderkeys::UIDNext); }
qint64 UIDValidity(const ZFolderProperty &property) { return storedUIDNumber(property, folderkeys::UIDValidity); }
qint64 UIDLast(const ZFolderProperty &property) { return storedUIDNumber(property, folderkeys::UIDLast); }
void setUIDNext(ZFolderProperty &property, qint64 value) { storeUIDNumber(property, folderkeys::UIDNext, value); }
void setUIDValidity(ZFolderProperty &property, qint64 value)
{
    storeUIDNumber(property, folderkeys::UIDValidity, value);
}
void setUIDLast(ZFolderProperty &property, qint64 value) { storeUIDNumber(property, folderkeys::UIDLast, value); }

std::optional<QVariantMap> flagsCache(const ZFolderProperty &property)
{
    return property.dictionaryForKey(folderkeys::flagsCache);
}
void setFlagsCache(ZFolderProperty &property, const std::optional<QVariantMap> &cache)
{
    setCache(property, folderkeys::flagsCache, cache);
}
void addFlagsCache(ZFolderProperty &property, const QVariantMap &entries)
{
    addCache(property, folderkeys::flagsCache, entries);
}
void removeFlagsCache(ZFolderProperty &property, const QVariantMap &entries)
{
    removeCache(property, folderkeys::flagsCache, entries);
}

// Held under its own key, so changes here leave flagsCache alone.
std::optional<QVariantMap> UIDFlagsCache(const ZFolderProperty &property)
{
    return property.dictionaryForKey(folderkeys::UIDFlagsCache);
}
void setUIDFlagsCache(ZFolderProperty &property, const std::optional<QVariantMap> &cache)
{
    setCache(property, folderkeys::UIDFlagsCache, cache);
}
void addUIDFlagsCache(ZFolderProperty &property, const QVariantMap &entries)
{
    addCache(property, folderkeys::UIDFlagsCache, entries);
}
void removeUIDFlagsCache(ZFolderProperty &property, const QVariantMap &entries)
{
    removeCache(property, folderkeys::UIDFlagsCache, entries);
}

QString flagsCacheKey(const QString &messageID, std::optional<qint64> secondsSince1970)
{
    // Only a null ID is replaced; an empty one stays empty. With 90 seconds, "abc" gives "abc 90"
    // and a null ID gives "<null> 90".
    const QString id = messageID.isNull() ? QStringLiteral("<null>") : messageID;
    return secondsSince1970 ? id + u' ' + QString::number(*secondsSince1970) : id;
}

bool allowsArbitraryKeywords(const ZFolderProperty &property)
{
    // The false default makes a missing key read the same as a stored false, which is why the
    // setter can remove the key instead of storing false.
    return property.boolForKey(folderkeys::arbitraryKeywords, false);
}
void setAllowsArbitraryKeywords(ZFolderProperty &property, bool allows)
{
    if (allows)
        property.setBool(true, folderkeys::arbitraryKeywords);
    else
        property.removePropertyForKey(folderkeys::arbitraryKeywords);
}

// The user flags cache is stored under "KeywordsCache", a name that differs from that of its
// functions.
std::optional<QVariantMap> userFlagsCache(const ZFolderProperty &property)
{
    return property.dictionaryForKey(folderkeys::keywordsCache);
}
void setUserFlagsCache(ZFolderProperty &property, const std::optional<QVariantMap> &cache)
{
    setCache(property, folderkeys::keywordsCache, cache);
}
void addUserFlagsCache(ZFolderProperty &property, const QVariantMap &entries)
{
    addCache(property, folderkeys::keywordsCache, entries);
}
void removeUserFlagsCache(ZFolderProperty &property, const QVariantMap &entries)
{
    removeCache(property, folderkeys::keywordsCache, entries);
}

} // namespace ostrel
