#pragma once
// The names a transport exports: its delivery notifications, the exception
// of a failed delivery, and the user-info keys both carry. Every key is
// present only when its value was given.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

extern const QString ZTransportDidDeliverMessageNotification;
extern const QString ZTransportDidNotDeliverMessageNotification;
extern const QString ZTransportDidDeliverMessagePartiallyNotification;
extern const QString ZSendFailedException;

extern const QString ZTransportMessageKey;              // "ZMessage"
extern const QString ZTransportValidSentAddressesKey;   // "ZValidSentAddresses"
extern const QString ZTransportValidUnsentAddressesKey; // "ZValidUnsentAddresses"
extern const QString ZTransportInvalidAddressesKey;     // "ZInvalidAddresses"
extern const QString ZTransportExceptionsKey;           // "NSExceptions"

namespace zm {
// The user info of a delivery notification: the message (an object in a
// QVariant) and the three address lists; an empty QVariant or a null list
// (an invalid QVariant given as the list) leaves its key out.
QVariantMap transportUserInfo(const QVariant &message, const QVariant &validSentAddresses,
                              const QVariant &validUnsentAddresses,
                              const QVariant &invalidAddresses);
// Raises ZSendFailedException with the reason (used as text, never as a
// format) and that user info, plus the exceptions (ZException values)
// under "NSExceptions" when given.
[[noreturn]] void raiseSendFailedException(const QString &reason, const QVariant &message,
                                           const QVariant &validSentAddresses,
                                           const QVariant &validUnsentAddresses,
                                           const QVariant &invalidAddresses,
                                           const QVariant &exceptions);
} // namespace zm
