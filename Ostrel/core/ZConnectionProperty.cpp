/*
 * Keeps two connection settings in different places: the connection limit in this holder's own
 * map, the time-out directly in the standard user defaults. Each setter removes its key for the
 * value that a missing key reads as, so the default state takes no storage. Unusable stored values
 * are reported and replaced while reading; the stored value itself stays as it is.
 */
#include "Ostrel/core/ZConnectionProperty.h"

#include "Ostrel/core/ZSharedProperty.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/core/ZValueConversions.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/service/ZProtocol.h"

#include <cmath>

namespace {
const QString connectionHolderKey = QStringLiteral("ConnectionProperty");
const QString maxConnectionsKey = QStringLiteral("MaxNumberOfConnections");
} // namespace

Z_DEFINE_CLASS(ZConnectionProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZConnectionProperty::sharedProperty);
}

std::shared_ptr<ZConnectionProperty> ZConnectionProperty::sharedProperty()
{
    return zSharedProperty<ZConnectionProperty>();
}

// The key is passed as a constant because the virtual userDefaultsKey() cannot be used before the
// base is built.
ZConnectionProperty::ZConnectionProperty()
    : ZConnectionProperty(storedProperties(connectionHolderKey))
{
}

ZConnectionProperty::ZConnectionProperty(const QVariantMap &properties)
    : ZPropertyHolder(properties)
{
}

QString ZConnectionProperty::userDefaultsKey() const
{
    return connectionHolderKey;
}

void ZConnectionProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(maxConnectionsKey, defaultMaxNumberOfConnections);
}

quint64 ZConnectionProperty::maxNumberOfConnections() const
{
    const quint64 number = unsignedIntegerForKey(maxConnectionsKey);
    if (number > 0) return number;
    reportUnusableValue(maxConnectionsKey, QStringLiteral("0 connections; 1 is used"));
    return 1;
}

// 0 is stored as given; maxNumberOfConnections() turns it into 1 when reading.
void ZConnectionProperty::setMaxNumberOfConnections(quint64 number)
{
    if (number == defaultMaxNumberOfConnections)
        removeObjectForKey(maxConnectionsKey);
    else
        setUnsignedInteger(number, maxConnectionsKey);
}

double ZConnectionProperty::timeout() const
{
    const QVariant value = ZUserDefaults::standardUserDefaults().objectForKey(ZProtocolTimeout);
    bool isNumber = false;
    const double seconds = zplatform::doubleFromValue(value, &isNumber);
    if (!isNumber) return 0;
    // NaN needs its own test, since NaN < 0 is false.
    if (seconds < 0 || std::isnan(seconds)) {
        ZLog("\"%@\" is %@; no time-out is used", ZProtocolTimeout, value.toString());
        return 0;
    }
    return seconds;
}

void ZConnectionProperty::setTimeout(double seconds)
{
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    // NaN fails this comparison too and so removes the key.
    if (seconds > 0)
        defaults.setDouble(seconds, ZProtocolTimeout);
    else
        defaults.removeObjectForKey(ZProtocolTimeout);
}
