#pragma once
// ZIMAPProperty: the receiving settings of an IMAP account: the service
// settings of its server plus the pool's ceiling and time-outs, the body
// cache policy, the server folder the account mirrors, the subscription
// switch and the server capabilities the client treats as absent. Stored
// inside its account under "Receiving". An old "UnselectDisabled" is turned
// into "DisabledCapabilities" when the holder is made. Any thread
// (ZPropertyHolder).

#include <QStringList>
#include <optional>

#include "Ostrel/accounts/ZReceivingProperty.h"

class ZIMAPProperty : public ZReceivingProperty {
    Z_OBJECT(ZIMAPProperty)
public:
    explicit ZIMAPProperty(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;
    // Those of the IMAP store: "imap", "imaps", 143, 993.
    QString classDefaultScheme() const override;
    QString classDefaultSSLScheme() const override;
    quint16 classDefaultPort() const override;
    quint16 classDefaultSSLPort() const override;

    // The ceiling of the pool (lent plus idle stores); a stored 0 reads as
    // 1. Writing 4 removes the key.
    quint64 maxNumberOfCachedConnections() const;
    void setMaxNumberOfCachedConnections(quint64 number);
    // Seconds an idle store other than the one given back last may stay;
    // 0 or less: no limit. Writing 300 removes the key.
    double clientTimeout() const;
    void setClientTimeout(double seconds);
    // Seconds after which the server is taken to have dropped an idle
    // connection; 0 or less: never. Writing 1800 removes the key.
    double serverTimeout() const;
    void setServerTimeout(double seconds);
    bool checksInAllFolders() const;
    void setChecksInAllFolders(bool checks);
    // 0: bodies of arriving messages kept; 1: kept when first read; 2: read
    // bodies go to temporary files only. A stored value outside 0-2 reads
    // as 1.
    qint64 cachePolicy() const;
    void setCachePolicy(qint64 policy);
    QString serverPathPrefix() const;
    void setServerPathPrefix(const QString &prefix);
    bool usesSubscription() const;
    void setUsesSubscription(bool uses);
    // A stored list as it stands, a stored text split at each " ", any
    // other value (or none) null.
    std::optional<QStringList> disabledCapabilities() const;
    // Stores a list (or a text) as given; an empty value removes the key.
    void setDisabledCapabilities(const QVariant &capabilities);
};
