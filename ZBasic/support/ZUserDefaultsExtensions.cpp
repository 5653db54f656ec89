/*
 * Adds defaults and object archiving to the settings store. The typed getters fetch the raw
 * variant and convert it with the platform's functions when it is valid, so the caller's default
 * stands in for an absent value, not for one that converts badly.
 */
#include "ZBasic/support/ZUserDefaultsExtensions.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/support/ZDictionaryExtensions.h"

namespace zb {

QVariant codingObjectForKey(const ZUserDefaults &defaults, const QString &key)
{
    // A one-entry map lets the dictionary overload do the unarchiving; for an absent key the entry
    // holds whatever objectForKey returned.
    return codingObjectForKey(QVariantMap{{key, defaults.objectForKey(key)}}, key);
}

void setCodingObject(ZUserDefaults &defaults, const QVariant &object, const QString &key)
{
    // The store receives the archive, so codingObjectForKey is the matching reader, not
    // objectForKey.
    defaults.setObject(ZArchiver::archivedDataWithRootObject(object), key);
}

// Each reads the value once, so a change between the test and the read
// cannot turn a present key into 0.

qint64 integerForKey(const ZUserDefaults &defaults, const QString &key, qint64 defaultValue)
{
    const QVariant value = defaults.objectForKey(key);
    return value.isValid() ? zplatform::integerFromValue(value) : defaultValue;
}

float floatForKey(const ZUserDefaults &defaults, const QString &key, float defaultValue)
{
    const QVariant value = defaults.objectForKey(key);
    // The value is read as a double and then narrowed, so digits beyond float precision are lost.
    return value.isValid() ? float(zplatform::doubleFromValue(value)) : defaultValue;
}

double doubleForKey(const ZUserDefaults &defaults, const QString &key, double defaultValue)
{
    const QVariant value = defaults.objectForKey(key);
    return value.isValid() ? zplatform::doubleFromValue(value) : defaultValue;
}

bool boolForKey(const ZUserDefaults &defaults, const QString &key, bool defaultValue)
{
    const QVariant value = defaults.objectForKey(key);
    return value.isValid() ? zplatform::boolFromValue(value) : defaultValue;
}

} // namespace zb
