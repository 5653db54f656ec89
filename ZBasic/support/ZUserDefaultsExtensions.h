#pragma once
// Typed getters of the settings store with a default for a key that has no
// value in any domain. A key that has a value reads as the store's own getter
// reads it, so a stored false or "abc" is not replaced by the default. Any
// thread.

#include <QString>

class ZUserDefaults;

namespace zb {

qint64 integerForKey(const ZUserDefaults &defaults, const QString &key, qint64 defaultValue);
float floatForKey(const ZUserDefaults &defaults, const QString &key, float defaultValue);
double doubleForKey(const ZUserDefaults &defaults, const QString &key, double defaultValue);
bool boolForKey(const ZUserDefaults &defaults, const QString &key, bool defaultValue);

} // namespace zb
