#pragma once
// Typed getters of the settings store with a default for a key that has no
// value in any domain. A key that has a value reads as the store's own getter
// reads it, so a stored false or "abc" is not replaced by the default. Any
// thread.

#include <QString>
#include <QVariant>

class ZUserDefaults;

namespace zb {

// As for dictionaries: the object archived in the data under the key, and
// storing an object's archive under the key.
QVariant codingObjectForKey(const ZUserDefaults &defaults, const QString &key);
void setCodingObject(ZUserDefaults &defaults, const QVariant &object, const QString &key);

qint64 integerForKey(const ZUserDefaults &defaults, const QString &key, qint64 defaultValue);
float floatForKey(const ZUserDefaults &defaults, const QString &key, float defaultValue);
double doubleForKey(const ZUserDefaults &defaults, const QString &key, double defaultValue);
bool boolForKey(const ZUserDefaults &defaults, const QString &key, bool defaultValue);

} // namespace zb
