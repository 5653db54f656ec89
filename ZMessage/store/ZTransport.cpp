/*
 * Provides the base behaviour of a sending service. A send starts in sendMessage, which chooses
 * the recipient list and passes it to sendMessageToAddresses, the step that a subclass overrides
 * to do the delivery. Results travel the other way, as notifications posted with this transport as
 * their object. Observers are registered against the same object, through one table that pairs
 * callback selectors with notification names.
 */
#include "ZMessage/store/ZTransport.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZObserverTable.h"
#include "ZMessage/service/ZTransportNames.h"

Z_DEFINE_CLASS(ZTransport, ZService, 0) {}

namespace {
// Adding and removing both walk this table, so a new callback entered here is registered and
// unregistered alike.
const zm::ZObserverCallback transportCallbacks[] = {
    {"transportDidDeliverMessage:", ZTransportDidDeliverMessageNotification},
    {"transportDidNotDeliverMessage:", ZTransportDidNotDeliverMessageNotification},
    {"transportDidDeliverMessagePartially:", ZTransportDidDeliverMessagePartiallyNotification},
};
} // namespace

ZTransport::ZTransport() = default;
ZTransport::~ZTransport() = default;

void ZTransport::sendMessage(const std::shared_ptr<ZMessage> &message)
{
    // Must come before the recipients are chosen, because isResent() is called through the
    // pointer.
    if (!message)
        throw ZException(NSInvalidArgumentException,
                         QStringLiteral("-[ZTransport sendMessage:] with nil message"));
    sendMessageToAddresses(message, message->isResent() ? message->allResentRecipients()
                                                        : message->allRecipients());
}

void ZTransport::sendMessageToAddresses(const std::shared_ptr<ZMessage> &,
                                        const QList<std::shared_ptr<ZInetAddress>> &)
{
    // The base class has no way to deliver, so a subclass without an override ends here, with the
    // selector it lacks named.
    zb::subclassResponsibility(this, zsel("sendMessage:toAddresses:"));
}

void ZTransport::addTransportObserver(const std::shared_ptr<ZObject> &observer)
{
    zm::addObserverForImplementedCallbacks(observer, transportCallbacks, this);
}

void ZTransport::removeTransportObserver(const ZObject *observer)
{
    zm::removeObserverForCallbacks(observer, transportCallbacks, this);
}

void ZTransport::notifyTransportObserversOfName(const QString &name, const QVariant &message,
                                                const QVariant &validSentAddresses,
                                                const QVariant &validUnsentAddresses,
                                                const QVariant &invalidAddresses)
{
    // The object posted is this transport, matching the one given at registration.
    ZNotificationCenter::defaultCenter().postNotificationName(
        name, sharedSelf(),
        zm::transportUserInfo(message, validSentAddresses, validUnsentAddresses, invalidAddresses));
}
