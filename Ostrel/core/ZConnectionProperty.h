#pragma once
// ZConnectionProperty: the connection settings ("ConnectionProperty"): how
// many account commands may run at once, and the protocol time-out, which
// lives beside it in "ZProtocolTimeout" where the protocol engine reads it.
// Any thread (a ZPropertyHolder).

#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"

class ZConnectionProperty : public ZPropertyHolder {
    Z_OBJECT(ZConnectionProperty)
public:
    static constexpr quint64 defaultMaxNumberOfConnections = 4;

    static std::shared_ptr<ZConnectionProperty> sharedProperty();

    // The values stored under "ConnectionProperty".
    ZConnectionProperty();
    explicit ZConnectionProperty(const QVariantMap &properties);

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    // At least 1: a stored 0 reads as 1 (logged), since no command could run.
    quint64 maxNumberOfConnections() const;
    // The default (4) is not stored: it removes the key.
    void setMaxNumberOfConnections(quint64 number);

    // Seconds of "ZProtocolTimeout" in the standard user defaults; 0 when
    // absent or not a number, a negative value reads as 0 (logged).
    double timeout() const;
    // 0 removes "ZProtocolTimeout"; negative values are stored as 0, that
    // is, removed.
    void setTimeout(double seconds);
};
