#pragma once
// ZFilterAttributes: the download-filter settings ("FilterAttributes"):
// whether the POP3 check reports the messages filters deleted from the
// server (default yes) and those they left there (default no), and the old
// switch that ignored messages no filter matched (default no), kept for
// upgrading old filter files. A setter stores and saves the whole
// dictionary, and does nothing when the value is already in effect. Any
// thread (a ZPropertyHolder).

#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"

class ZFilterAttributes : public ZPropertyHolder {
    Z_OBJECT(ZFilterAttributes)
public:
    static std::shared_ptr<ZFilterAttributes> sharedProperty();

    // The values stored under "FilterAttributes".
    ZFilterAttributes();
    explicit ZFilterAttributes(const QVariantMap &properties);

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    bool ignoresNonMatchedMessages() const;
    void setIgnoresNonMatchedMessages(bool ignores);
    bool logsDeletedMessages() const;
    void setLogsDeletedMessages(bool logs);
    bool logsNonReceivedMessages() const;
    void setLogsNonReceivedMessages(bool logs);

private:
    void storeBool(bool value, const QString &key);
};
