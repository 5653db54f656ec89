#include "ZBasic/support/ZUserDefaultsExtensions.h"

#include "Platform/core/ZUserDefaults.h"

namespace zb {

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
