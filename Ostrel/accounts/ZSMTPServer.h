#pragma once
// ZSMTPServer: the settings of one outgoing server, shared by the mail
// accounts that send through it: the service settings plus its identifier,
// name, envelope sender, authentication (none, a login to an account's
// receiving server first, or SMTP AUTH with its own or that account's
// credentials), delivery-status options, the Message-ID switch and the EHLO
// name. It makes a fresh, unconnected transport for each send. Stored in
// the server list (ZSMTPServerManager). Any thread (ZPropertyHolder).

#include <memory>

#include "Ostrel/accounts/ZServiceProperty.h"

class ZAccount;
class ZMailAccount;
class ZSMTPTransport;

class ZSMTPServer : public ZServiceProperty {
    Z_OBJECT(ZSMTPServer)
public:
    // Drops the old keys "CreateMessageID" and "CreateMessage-ID" (marking
    // the server modified when one was there).
    explicit ZSMTPServer(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;
    // Those of the SMTP transport: "smtp", "smtps", 25, 465.
    QString classDefaultScheme() const override;
    QString classDefaultSSLScheme() const override;
    quint16 classDefaultPort() const override;
    quint16 classDefaultSSLPort() const override;

    QString identifier() const;
    void setIdentifier(const QString &identifier);
    QString name() const;
    void setName(const QString &name);
    QString envelopeFrom() const;
    void setEnvelopeFrom(const QString &addrSpec);
    // 0 none; 1 log in to the authentication account's receiving server
    // first; 2 SMTP authentication.
    qint64 authType() const;
    void setAuthType(qint64 type);
    bool usesSameSettingsAsReceiving() const;
    void setUsesSameSettingsAsReceiving(bool uses);
    QString accountIdentifierForAuthentication() const;
    void setAccountIdentifierForAuthentication(const QString &identifier);
    // Writing false removes the key.
    bool certifiesDelivery() const;
    void setCertifiesDelivery(bool certifies);
    // NOTIFY bits (1, 2, 4; -1 NEVER); writing 7 removes the key.
    qint64 notifyOptions() const;
    void setNotifyOptions(qint64 options);
    // RET (1 FULL, 2 HDRS); writing 2 removes the key.
    qint64 returnOption() const;
    void setReturnOption(qint64 option);
    bool sendsWithoutMessageID() const;
    void setSendsWithoutMessageID(bool without);
    // "LocalDomain": the EHLO name when not empty.
    QString domainName() const;
    void setDomainName(const QString &name);

    // The mail account of the shared account manager named by
    // accountIdentifierForAuthentication; null when none or no mail account.
    std::shared_ptr<ZMailAccount> accountForAuthentication() const;
    void setAccountForAuthentication(const std::shared_ptr<ZAccount> &account);

    // A new transport, not connected. With SMTP authentication on the
    // receiving settings of an existing authentication account, that
    // account's user, password and save switch are used and it is the
    // transport's session; otherwise this server's and the sending
    // account's. Raises ZInvalidAddressException for an envelope sender
    // that cannot be one.
    std::shared_ptr<ZSMTPTransport> SMTPTransportWithAccount(const std::shared_ptr<ZMailAccount> &account) const;

    QString description() const override;
    // The same object, or the same class with an equal, non-empty identifier.
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
};
