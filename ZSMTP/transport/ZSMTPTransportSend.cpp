// Sending one message: MAIL, RCPT and DATA of ZSMTPTransport, and the
// sorting of the recipients by the server's answers.
#include "ZSMTP/transport/ZSMTPTransport.h"

#include "Platform/bundle/ZBundle.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZAddressQuoting.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZSMTP/protocol/ZSMTPProtocol.h"

namespace {
// What a refused RCPT means for its address.
enum class ZRecipientRefusal {
    Invalid,    // refused for good: the address is wrong
    PutOff,     // a valid address the server cannot take now
    Unexpected, // a reply that says nothing about the address: stop at once
};

// Sorting goes by the exact code, not by its first digit: 552 is a 5xx reply yet counts as PutOff
// like 452, while 554 or 421 is in neither list and falls to Unexpected. A code added here changes
// whether rcptTo goes on to the next recipient or stops.
ZRecipientRefusal refusalForCode(qint64 code)
{
    switch (code) {
    case 501: // syntax error in the address
    case 503: // bad sequence
    case 550: // mailbox unavailable
    case 551: // user not local
    case 553: // mailbox name not allowed
        return ZRecipientRefusal::Invalid;
    case 450: // mailbox busy
    case 451: // local error
    case 452: // insufficient storage
    case 552: // storage exceeded
        return ZRecipientRefusal::PutOff;
    default:
        return ZRecipientRefusal::Unexpected;
    }
}

// The reason goes in as an argument, so a percent sign in the server's text stays plain text. "no
// such user" gives "SMTP Protocol Error: no such user" when the format is not translated.
QString protocolErrorText(const QString &reason)
{
    return zFormat(ZLocalizedString("Service", "%@ Protocol Error: %@"), "SMTP", reason);
}

// The text an address shows in a failure.
QString addressText(const QVariant &address)
{
    // An address may be held as an object or as plain text; text has no object and is shown as it
    // is.
    if (auto object = zObject(address)) return object->description();
    return address.toString();
}

// Several recipients can point at the same entry of envelope.addresses; this keeps that entry from
// being listed once per recipient.
void appendOnce(QVariantList &list, const QVariant &value)
{
    if (!list.contains(value)) list << value;
}
} // namespace

QString ZSMTPTransport::mailFromPath(const ZSMTPEnvelope &envelope) const
{
    if (!_addrSpec.isEmpty()) return zsmtp::path(_addrSpec);
    // A return receipt must never bounce back: the null path.
    if (envelope.isMDN || envelope.messageSender.isEmpty()) return QStringLiteral("<>");
    return zsmtp::path(QString::fromLatin1(envelope.messageSender));
}

void ZSMTPTransport::mailFrom(const ZSMTPEnvelope &envelope)
{
    std::shared_ptr<ZSMTPProtocol> p = smtpProtocol();
    // RET may go only to a server that announced DSN in its EHLO reply, so ret is null otherwise.
    const QString ret =
        !envelope.isMDN && p->supportsExtension(QStringLiteral("DSN")) ? DSNRet() : QString();
    p->mail(mailFromPath(envelope), ret);
}

// Returns only when no recipient was refused; otherwise it throws. One refusal does not end the
// loop, so the failure can report on everyone: answers 250, 550, 452 for A, B, C give accepted A
// and C, refused B and two failures, and DATA is never reached.
void ZSMTPTransport::rcptTo(const ZSMTPEnvelope &envelope)
{
    std::shared_ptr<ZSMTPProtocol> p = smtpProtocol();
    const QString notify =
        !envelope.isMDN && p->supportsExtension(QStringLiteral("DSN")) ? DSNNotify() : QString();
    QVariantList accepted;
    QVariantList refused;
    QVariantList failures;
    QString firstReason;
    for (const ZSMTPRecipient &recipient : envelope.recipients) {
        const QVariant &address = envelope.addresses.value(recipient.address);
        try {
            p->rcpt(zsmtp::path(QString::fromLatin1(recipient.addrSpec)), notify);
            appendOnce(accepted, address);
        } catch (const ZException &e) {
            // These say nothing about the one address, so they leave the loop untouched and
            // sendEnvelope's handler deals with them.
            if (zb::isName(e, ZUserAbortException) || zb::isName(e, ZProtocolConnectionException) ||
                !zm::isProtocolException(e))
                throw;
            if (firstReason.isEmpty()) firstReason = e.reason();
            switch (refusalForCode(zm::protocolResponseCode(e))) {
            case ZRecipientRefusal::Invalid:
                appendOnce(refused, address);
                break;
            case ZRecipientRefusal::PutOff:
                // The address itself is valid, so it joins the accepted ones; the entry in
                // failures is what still stops the message.
                appendOnce(accepted, address);
                break;
            case ZRecipientRefusal::Unexpected:
                // sendEnvelope does not close for ZSendFailedException, so the connection has to
                // be closed before raising.
                closeIgnoringFailures();
                zb::raise(ZSendFailedException, &e, "%@", protocolErrorText(firstReason));
            }
            failures << QVariant::fromValue(e);
        }
    }
    if (failures.isEmpty()) {
        // Kept for the delivery notification, which sendEnvelope posts once DATA has succeeded.
        _validSentAddr = envelope.addresses;
        return;
    }
    // Nothing goes out unless it reaches everyone it is addressed to.
    const QVariant invalid = refused.isEmpty() ? QVariant() : QVariant(refused);
    // Observers and the exception get a null value, not an empty list, when there are no such
    // addresses.
    const QVariant unsent = accepted.isEmpty() ? QVariant() : QVariant(accepted);
    _invalidAddr = refused;
    _validUnsentAddr = accepted;
    notifyTransportObserversOfName(ZTransportDidNotDeliverMessageNotification, _message, QVariant(),
                                   unsent, invalid);
    closeIgnoringFailures();
    zm::raiseSendFailedException(protocolErrorText(firstReason), _message, QVariant(), unsent,
                                 invalid, failures);
}

// Needs at least one unusable index, since the first failure supplies the exception's text. With
// addresses A, B, C and unusable index 1, invalid is B and unsent is A and C.
void ZSMTPTransport::refuseUnusable(const ZSMTPEnvelope &envelope)
{
    QVariantList invalid;
    QVariantList failures;
    for (qsizetype index : envelope.unusable) {
        const QVariant &address = envelope.addresses.value(index);
        invalid << address;
        failures << QVariant::fromValue(ZException(
            ZInvalidAddressException,
            zFormat(ZLocalizedString("Service",
                                     "The address \"%@\" cannot be used in SMTP: it is not "
                                     "plain ASCII, or holds a line break."),
                    addressText(address))));
    }
    QVariantList unsent;
    for (qsizetype i = 0; i < envelope.addresses.size(); ++i)
        if (!envelope.unusable.contains(i)) unsent << envelope.addresses[i];
    const QVariant unsentValue = unsent.isEmpty() ? QVariant() : QVariant(unsent);
    _invalidAddr = invalid;
    _validUnsentAddr = unsent;
    notifyTransportObserversOfName(ZTransportDidNotDeliverMessageNotification, _message, QVariant(),
                                   unsentValue, invalid);
    closeIgnoringFailures();
    zm::raiseSendFailedException(failures.first().value<ZException>().reason(), _message,
                                 QVariant(), unsentValue, invalid, failures);
}

void ZSMTPTransport::sendEnvelope(const ZSMTPEnvelope &envelope, const ZSMTPMessageSource &message)
{
    clearCache();
    _message = envelope.message;
    _isResent = envelope.isResent;
    _isMDN = envelope.isMDN;
    try {
        std::shared_ptr<ZSMTPProtocol> p = smtpProtocol();
        if (!p)
            ZException::raise(NSInternalInconsistencyException,
                              "-[ZSMTPTransport sendMessage:toAddresses:]: not connected");
        // An address no command can carry is refused before the dialogue starts.
        if (!envelope.unusable.isEmpty()) refuseUnusable(envelope);
        // The order is SMTP's own, and rcptTo throws on any refusal, so DATA starts only after
        // every RCPT was accepted.
        mailFrom(envelope);
        rcptTo(envelope);
        p->dataWithMessage(message, ignoringHeaders(_isResent));
    } catch (const ZException &e) {
        clearCache();
        if (zb::isName(e, ZUserAbortException)) {
            postAbort();
            throw;
        }
        // Refusals of MAIL and DATA and broken connections arrive here; a refused RCPT has already
        // become a ZSendFailedException in rcptTo.
        if (zm::isProtocolException(e)) {
            if (zb::isName(e, ZProtocolConnectionException))
                postAbort();
            else
                closeIgnoringFailures();
            // The reason is text from the server: an argument, never a format.
            const QString reason =
                zm::isSyntheticResponse(e) ? e.reason() : protocolErrorText(e.reason());
            zb::raise(ZMessagingException, &e, "%@", reason);
        }
        // rcptTo and refuseUnusable close the connection before they raise ZSendFailedException,
        // so it is not closed twice.
        if (!zb::isName(e, ZSendFailedException)) closeIgnoringFailures();
        throw;
    } catch (...) {
        // Exceptions of other types, such as std::bad_alloc, get the same cleanup and pass on
        // unchanged.
        clearCache();
        closeIgnoringFailures();
        throw;
    }
    // Copied out first because clearCache empties both fields. Posting comes last and outside the
    // try, so an exception from an observer is not handled as a failed send after the server has
    // taken the message.
    const QVariant sent = _validSentAddr;
    const QVariant delivered = _message;
    clearCache();
    notifyTransportObserversOfName(ZTransportDidDeliverMessageNotification, delivered, sent,
                                   QVariant(), QVariant());
}
