/*
 * Holds the texts of the transport's notification, exception and key names, and builds the
 * user-info map a delivery report travels with. One helper fills the map with the message and the
 * address lists that were given; the raising function starts from that same map, adds the
 * collected exceptions and throws, so a handler can read a failure with the keys it uses for a
 * notification.
 */
#include "ZMessage/service/ZTransportNames.h"

#include "Platform/core/ZException.h"

const QString ZTransportDidDeliverMessageNotification =
    QStringLiteral("ZTransportDidDeliverMessageNotification");
const QString ZTransportDidNotDeliverMessageNotification =
    QStringLiteral("ZTransportDidNotDeliverMessageNotification");
const QString ZTransportDidDeliverMessagePartiallyNotification =
    QStringLiteral("ZTransportDidDeliverMessagePartiallyNotification");
const QString ZSendFailedException = QStringLiteral("ZSendFailedException");

const QString ZTransportMessageKey = QStringLiteral("ZMessage");
const QString ZTransportValidSentAddressesKey = QStringLiteral("ZValidSentAddresses");
const QString ZTransportValidUnsentAddressesKey = QStringLiteral("ZValidUnsentAddresses");
const QString ZTransportInvalidAddressesKey = QStringLiteral("ZInvalidAddresses");
const QString ZTransportExceptionsKey = QStringLiteral("NSExceptions");

namespace zm {

QVariantMap transportUserInfo(const QVariant &message, const QVariant &validSentAddresses,
                              const QVariant &validUnsentAddresses,
                              const QVariant &invalidAddresses)
{
    // Validity decides, not emptiness: a QVariant holding an empty list is valid, so its key is
    // present with an empty list, while a default-constructed QVariant leaves the key out.
    QVariantMap info;
    if (message.isValid()) info.insert(ZTransportMessageKey, message);
    if (validSentAddresses.isValid())
        info.insert(ZTransportValidSentAddressesKey, validSentAddresses);
    if (validUnsentAddresses.isValid())
        info.insert(ZTransportValidUnsentAddressesKey, validUnsentAddresses);
    if (invalidAddresses.isValid()) info.insert(ZTransportInvalidAddressesKey, invalidAddresses);
    return info;
}

void raiseSendFailedException(const QString &reason, const QVariant &message,
                              const QVariant &validSentAddresses,
                              const QVariant &validUnsentAddresses,
                              const QVariant &invalidAddresses, const QVariant &exceptions)
{
    QVariantMap info =
        transportUserInfo(message, validSentAddresses, validUnsentAddresses, invalidAddresses);
    if (exceptions.isValid()) info.insert(ZTransportExceptionsKey, exceptions);
    // A null reason becomes an empty but non-null string, so the exception is always built with a
    // non-null text.
    throw ZException(ZSendFailedException, reason.isNull() ? QStringLiteral("") : reason, info);
}

} // namespace zm
