#pragma once
// ZTransport: the service that sends messages. It picks a message's
// recipients, hands them to the subclass, and lets observers follow the
// result of each delivery (the names and user info are in
// ZMessage/service/ZTransportNames.h, with ZSendFailedException).
//
// Used by one thread at a time, like every service.

#include <QList>
#include <QVariant>
#include <memory>

#include "ZMessage/service/ZService.h"

class ZInetAddress;
class ZMessage;

class ZTransport : public ZService {
    Z_OBJECT(ZTransport)
public:
    ZTransport();
    ~ZTransport() override;

    // To the resent recipients of a resent message, else to all recipients
    // (To, Cc, Bcc).
    void sendMessage(const std::shared_ptr<ZMessage> &message);
    // Abstract: delivers the message to exactly these addresses.
    virtual void sendMessageToAddresses(const std::shared_ptr<ZMessage> &message,
                                        const QList<std::shared_ptr<ZInetAddress>> &addresses);

    // Registers the observer for the callbacks it implements:
    // "transportDidDeliverMessage:", "transportDidNotDeliverMessage:",
    // "transportDidDeliverMessagePartially:".
    void addTransportObserver(const std::shared_ptr<ZObject> &observer);
    void removeTransportObserver(const ZObject *observer);

protected:
    // Posts the name with the transport as object; an invalid QVariant
    // leaves its key out of the user info.
    void notifyTransportObserversOfName(const QString &name, const QVariant &message,
                                        const QVariant &validSentAddresses,
                                        const QVariant &validUnsentAddresses,
                                        const QVariant &invalidAddresses);
};
