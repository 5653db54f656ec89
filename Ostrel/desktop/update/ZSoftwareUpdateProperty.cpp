/*
 * Keeps the settings of the update check in a property holder and works out from them when the
 * next automatic check is due. The accessors wrap values stored by key, with defaults coming from
 * getDefaultProperties. nextScheduledDate combines the switch, the interval and the last check
 * date, and the updater arms its timer from the answer.
 */
#include "Ostrel/desktop/update/ZSoftwareUpdateProperty.h"

#include "Ostrel/core/ZSharedProperty.h"
#include "Platform/runtime/ZClass.h"

#include <algorithm>
#include <cmath>

namespace {
namespace updatekeys {
const QString holder = QStringLiteral("SoftwareUpdateProperty");
const QString automatically = QStringLiteral("CheckForUpdatesAutomatically");
const QString interval = QStringLiteral("CheckInterval");
const QString lastCheck = QStringLiteral("LastCheckDate");
} // namespace updatekeys
constexpr double defaultCheckIntervalHours = 168;
constexpr double secondsPerHour = 60 * 60;
} // namespace

Z_DEFINE_CLASS(ZSoftwareUpdateProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZSoftwareUpdateProperty::sharedProperty);
}

std::shared_ptr<ZSoftwareUpdateProperty> ZSoftwareUpdateProperty::sharedProperty()
{
    return zSharedProperty<ZSoftwareUpdateProperty>();
}

ZSoftwareUpdateProperty::ZSoftwareUpdateProperty()
    : ZSoftwareUpdateProperty(storedProperties(updatekeys::holder))
{
}

ZSoftwareUpdateProperty::ZSoftwareUpdateProperty(const QVariantMap &properties)
    : ZPropertyHolder(properties)
{
}

QString ZSoftwareUpdateProperty::userDefaultsKey() const
{
    return updatekeys::holder;
}

void ZSoftwareUpdateProperty::getDefaultProperties(QVariantMap &defaults) const
{
    // The base class fills in first, so the entries below win over any it has under the same keys.
    ZPropertyHolder::getDefaultProperties(defaults);
    // Nothing reaches the network unasked: the user turns the check on.
    defaults.insert(updatekeys::automatically, false);
    defaults.insert(updatekeys::interval, defaultCheckIntervalHours);
}

bool ZSoftwareUpdateProperty::checksForUpdatesAutomatically() const
{
    return boolForKey(updatekeys::automatically);
}

void ZSoftwareUpdateProperty::setChecksForUpdatesAutomatically(bool checks)
{
    setBool(checks, updatekeys::automatically);
}

double ZSoftwareUpdateProperty::checkInterval() const
{
    return doubleForKey(updatekeys::interval);
}

void ZSoftwareUpdateProperty::setCheckInterval(double hours)
{
    setDouble(hours, updatekeys::interval);
}

std::optional<ZDate> ZSoftwareUpdateProperty::lastCheckDate() const
{
    const QVariant stored = storedObjectForKey(updatekeys::lastCheck);
    // Only a value whose type is exactly ZDate counts. A date kept as text or as a number reads as
    // no last check, which makes nextScheduledDate answer now.
    if (stored.metaType() != QMetaType::fromType<ZDate>()) return std::nullopt;
    return stored.value<ZDate>();
}

void ZSoftwareUpdateProperty::setLastCheckDate(const ZDate &date)
{
    setObject(QVariant::fromValue(date), updatekeys::lastCheck);
}

std::optional<ZDate> ZSoftwareUpdateProperty::nextScheduledDate(const ZDate &now) const
{
    if (!checksForUpdatesAutomatically()) return std::nullopt;
    const std::optional<ZDate> last = lastCheckDate();
    if (!last) return now;
    double seconds = checkInterval() * secondsPerHour;
    // Positive infinity stays and gives a date that never arrives. NaN and negative infinity
    // become 0, since std::max would hand back a NaN given as its first argument.
    if (!std::isfinite(seconds)) seconds = std::isinf(seconds) && seconds > 0 ? seconds : 0;
    // The default 168 hours give 604800 seconds and stay; 0.1 hours give 360, raised to 900.
    seconds = std::max(seconds, minimumCheckIntervalSeconds);
    return ZDate::withTimeIntervalSinceReferenceDate(last->timeIntervalSinceReferenceDate() +
                                                     seconds);
}
