#pragma once
// ZSoftwareUpdateProperty: the settings of the update check
// ("SoftwareUpdateProperty"): whether it runs by itself, its interval in
// hours and the date of the last check. Automatic checks are off until the
// user turns them on. Any thread (a ZPropertyHolder); the shared instance
// lives as long as the process.

#include <memory>
#include <optional>

#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/core/ZDate.h"

class ZSoftwareUpdateProperty : public ZPropertyHolder {
    Z_OBJECT(ZSoftwareUpdateProperty)
public:
    // Never sooner than this after the last check.
    static constexpr double minimumCheckIntervalSeconds = 900;

    static std::shared_ptr<ZSoftwareUpdateProperty> sharedProperty();

    // The values stored under "SoftwareUpdateProperty".
    ZSoftwareUpdateProperty();
    explicit ZSoftwareUpdateProperty(const QVariantMap &properties);

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    bool checksForUpdatesAutomatically() const;
    void setChecksForUpdatesAutomatically(bool checks);
    // Hours.
    double checkInterval() const;
    void setCheckInterval(double hours);
    // Nothing when none is stored or the stored value is not a date.
    std::optional<ZDate> lastCheckDate() const;
    void setLastCheckDate(const ZDate &date);

    // Nothing when automatic checks are off; now without a last check;
    // otherwise the last check plus the interval, but at least 900 seconds
    // after it (a negative or unreadable interval counts as 0).
    std::optional<ZDate> nextScheduledDate(const ZDate &now = ZDate::now()) const;
};
