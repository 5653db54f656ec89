#pragma once
// ZSMTPTransport: the outgoing service for one SMTP server. It connects
// (greeting, STARTTLS with a fresh EHLO when asked, EHLO or HELO, AUTH),
// sends messages over one connection, and closes with QUIT. For each
// message it runs MAIL, one RCPT per envelope recipient and DATA, sorts the
// recipients into delivered, refused for good and put off, posts the
// delivery notifications with the transport as object, and raises
// ZSendFailedException when the message did not go out to all of them.
//
// Made for one sending run and used by one job thread; abort() of the
// service may come from another. The session (the account) is not owned.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "ZMessage/service/ZService.h"
#include "ZSMTP/transport/ZSMTPEnvelope.h"

class ZMessage;
class ZSMTPMessageSource;
class ZSMTPProtocol;

// The user default naming the EHLO and HELO domain when none is set.
extern const QString ZSMTPTransportLocalDomain; // "ZSMTPTransportLocalDomain"

// NOTIFY bits of the delivery-status request; -1 asks for NEVER.
inline constexpr qint64 ZSMTPNotifySuccess = 1;
inline constexpr qint64 ZSMTPNotifyFailure = 2;
inline constexpr qint64 ZSMTPNotifyDelay = 4;
inline constexpr qint64 ZSMTPNotifyNever = -1;
// RET values.
inline constexpr qint64 ZSMTPReturnFull = 1;
inline constexpr qint64 ZSMTPReturnHeaders = 2;

class ZSMTPTransport : public ZService {
    Z_OBJECT(ZSMTPTransport)
public:
    ZSMTPTransport();
    ~ZSMTPTransport() override;

    // A transport for an outgoing-server URL ("smtp" or "smtps").
    static std::shared_ptr<ZSMTPTransport>
    transportWithSession(const std::shared_ptr<ZSession> &session, const ZURL &url);

    QString classDefaultScheme() const override { return QStringLiteral("smtp"); }
    QString classDefaultSSLScheme() const override { return QStringLiteral("smtps"); }
    quint16 classDefaultPort() const override { return 25; }
    quint16 classDefaultSSLPort() const override { return 465; }

    // The name given in EHLO and HELO: the one set, else the user default
    // "ZSMTPTransportLocalDomain" (read on every call); null when neither.
    QString domainName() const;
    void setDomainName(const QString &name) { _domainName = name; }
    // The envelope sender in wire form; null to take it from the message.
    QString addrSpec() const { return _addrSpec; }
    // Stores the wire form of the addr-spec (an international domain in
    // its ASCII form); null or empty clears it. Raises
    // ZInvalidAddressException, keeping the old value, for text that cannot
    // be a sender (a local part that is not ASCII, a line break).
    void setAddrSpec(const QString &addrSpec);
    bool usesAuth() const { return _authType != 0; }
    // true selects the automatic choice (type 1), false none.
    void setUsesAuth(bool uses) { _authType = uses ? 1 : 0; }
    quint64 authType() const { return _authType; }
    void setAuthType(quint64 type) { _authType = type; }
    qint64 notifyOptions() const { return _notifyOptions; }
    void setNotifyOptions(qint64 options) { _notifyOptions = options; }
    qint64 returnOption() const { return _returnOption; }
    void setReturnOption(qint64 option) { _returnOption = option; }
    bool sendsWithoutMessageID() const { return _sendsWithoutMessageID; }
    void setSendsWithoutMessageID(bool without) { _sendsWithoutMessageID = without; }

    // The NOTIFY value: null for 0, "NEVER" for -1, else the set bits as
    // "SUCCESS", "FAILURE", "DELAY" joined by ","; null when no known bit is set.
    QString DSNNotify() const;
    // The RET value: "FULL" for 1, "HDRS" for 2, else null.
    QString DSNRet() const;

    // The headers the data leaves out: Bcc (Resent-Bcc for a resend) and
    // Content-Length, and Message-ID when sendsWithoutMessageID.
    QStringList ignoringHeaders(bool isResent) const;

    // Sends one message over the open connection: MAIL, RCPT for each
    // envelope recipient, DATA with the message text. Posts
    // ZTransportDidDeliverMessageNotification when it went out, or
    // ZTransportDidNotDeliverMessageNotification and raises
    // ZSendFailedException (closing the connection) when a recipient was
    // refused or put off, or cannot be sent to. A refusal of MAIL or DATA,
    // or a broken connection, raises ZMessagingException "SMTP Protocol
    // Error: <the server's reply>" (a broken connection's text alone); a
    // user abort passes. After any failure the caller connects again.
    void sendEnvelope(const ZSMTPEnvelope &envelope, const ZSMTPMessageSource &message);

    // Sends the message to exactly these addresses (see sendEnvelope): the
    // sender from its From (Resent-From for a resend), the data written by
    // the message itself without Bcc and Content-Length.
    void sendMessage(const std::shared_ptr<ZMessage> &message, const ZInetAddressList &addresses);
    // What goes out for the message: a copy whose recipient groups are
    // emptied (members are not shown to the recipients), or the message
    // itself when it names no group.
    static std::shared_ptr<ZMessage> sendingMessage(const std::shared_ptr<ZMessage> &message);

    // The protocol of the open connection; null when closed.
    std::shared_ptr<ZSMTPProtocol> smtpProtocol() const;

    // The name EHLO gives: domainName, else the local address of the
    // connection as a literal ("[192.0.2.1]", "[IPv6:::1]"), else "localhost".
    QString ehloName() const;
    // The connection's local address as an address literal; null without a
    // connection or for another family.
    QString addressLiteral() const;

protected:
    void protocolConnect() override;
    void startTLS() override;
    void protocolAuthenticate() override;
    void protocolClose() override;
    // Posts a delivery notification with the transport as object.
    void notifyTransportObserversOfName(const QString &name, const QVariant &message,
                                        const QVariant &validSentAddresses,
                                        const QVariant &validUnsentAddresses,
                                        const QVariant &invalidAddresses);

private:
    // EHLO with ehloName; false when the server refused it as a bad command.
    bool sayEHLO();
    void authenticate();
    QString mailFromPath(const ZSMTPEnvelope &envelope) const;
    void mailFrom(const ZSMTPEnvelope &envelope);
    void rcptTo(const ZSMTPEnvelope &envelope);
    [[noreturn]] void refuseUnusable(const ZSMTPEnvelope &envelope);
    void closeIgnoringFailures();
    void clearCache();

    QString _domainName;
    QString _addrSpec;
    quint64 _authType = 0;
    qint64 _notifyOptions = 0;
    qint64 _returnOption = 0;
    bool _sendsWithoutMessageID = false;
    // The cache of one send.
    QVariant _message;
    QVariantList _validSentAddr;
    QVariantList _validUnsentAddr;
    QVariantList _invalidAddr;
    bool _isResent = false;
    bool _isMDN = false;
};
