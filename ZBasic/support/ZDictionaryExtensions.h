#pragma once
// Dictionaries (QVariantMap): typed getters that accept numbers and texts
// alike, comparison that ignores some keys, lookup of a key by text
// comparison, and conditional setting. No shared state; any thread.
//
// Typed getters: an absent key, or a value that is neither a number nor a
// text, gives the default (0, 0.0, false in the plain forms). A number reads
// as the platform's number class reads it (reals truncated toward zero, then
// cut to the width); a text reads its decimal prefix: the 16-bit and the
// unsigned 32-bit getters take the text's saturated 32-bit value and cut it
// ("70000" is 4464 as unsigned short), the others their own width.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "Platform/text/ZStringCompare.h"

class ZClass;

namespace zb {

// When the value is data, the object unarchived from it (a typedstream
// archive of one root object); else empty. Data that is not such an archive
// gives empty and logs one line naming the key.
QVariant codingObjectForKey(const QVariantMap &dictionary, const QString &key);
// Stores the archive of the object as data under the key. Raises
// NSInvalidArchiveOperationException for an object that cannot be archived.
void setCodingObject(QVariantMap &dictionary, const QVariant &object, const QString &key);

// Values and keys, in the same order.
void ZB_getObjects(const QVariantMap &dictionary, QVariantList *objects, QStringList *keys);
qint64 ZB_countForKey(const QVariantMap &dictionary, const QString &key);
// The number of keys whose value equals the object.
qint64 ZB_countForObject(const QVariantMap &dictionary, const QVariant &object);
bool ZB_containsKey(const QVariantMap &dictionary, const QString &key);
bool ZB_containsObject(const QVariantMap &dictionary, const QVariant &object);
// The value when it holds an object of the class or a subclass; else empty.
QVariant objectOfClass(const QVariantMap &dictionary, const ZClass *cls, const QString &key);

qint16 shortForKey(const QVariantMap &dictionary, const QString &key, qint16 defaultValue = 0);
quint16 unsignedShortForKey(const QVariantMap &dictionary, const QString &key,
                            quint16 defaultValue = 0);
qint32 intForKey(const QVariantMap &dictionary, const QString &key, qint32 defaultValue = 0);
qint64 integerForKey(const QVariantMap &dictionary, const QString &key, qint64 defaultValue = 0);
quint32 unsignedIntForKey(const QVariantMap &dictionary, const QString &key,
                          quint32 defaultValue = 0);
quint64 unsignedIntegerForKey(const QVariantMap &dictionary, const QString &key,
                              quint64 defaultValue = 0);
float floatForKey(const QVariantMap &dictionary, const QString &key, float defaultValue = 0.0f);
double doubleForKey(const QVariantMap &dictionary, const QString &key, double defaultValue = 0.0);
bool boolForKey(const QVariantMap &dictionary, const QString &key, bool defaultValue = false);

// Whether the two are equal once the key (or keys) is removed from both; a
// null key or an empty list compares everything.
bool isEqualToDictionary(const QVariantMap &dictionary, const QVariantMap &other,
                         const QString &exceptKey);
bool isEqualToDictionary(const QVariantMap &dictionary, const QVariantMap &other,
                         const QStringList &exceptKeys);

// The value of the first key (in key order) that equals the text under the
// comparison options; empty when none does. A null text gives empty and logs
// "-[QVariantMap objectForString:options:] with nil".
QVariant objectForString(const QVariantMap &dictionary, const QString &text,
                         ZStringCompareOptions options);

// Sets the value only when the key is absent / only when it is present.
void ZB_addObject(QVariantMap &dictionary, const QVariant &object, const QString &key);
void ZB_replaceObject(QVariantMap &dictionary, const QVariant &object, const QString &key);

} // namespace zb
