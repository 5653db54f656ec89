#pragma once
// ZSendingProperty: the sender identity of one mail account: the full names
// and addresses it sends as, the organization, the default Cc, Bcc and
// Reply-To of new messages, the default signature's identifier and two
// sending switches. It picks the identity's own mailbox that matches an
// address (for the From of replies). Stored inside its account under
// "Sending". Any thread (ZPropertyHolder).

#include <QStringList>

#include "Ostrel/core/ZPropertyHolder.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ZSendingProperty : public ZPropertyHolder {
    Z_OBJECT(ZSendingProperty)
public:
    // The stored settings; an old "HeaderFieldContainedMe" (1: Cc, 2: Bcc
    // the first address) becomes "DefaultCc" or "DefaultBcc" and goes.
    explicit ZSendingProperty(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;

    // "FullUserName", else the first of "FullUserNames"; null when neither.
    QString displayName() const;
    // Stores the name and a list of it; null removes both.
    void setDisplayName(const QString &name);
    // "FullUserNames", else a list of "FullUserName"; empty when neither.
    QStringList displayNames() const;
    // Stores the list and its first name (none for an empty list).
    void setDisplayNames(const QStringList &names);
    // The same over "EmailAddress" and "EmailAddresses".
    QString addrSpec() const;
    void setAddrSpec(const QString &addrSpec);
    QStringList addrSpecs() const;
    void setAddrSpecs(const QStringList &addrSpecs);

    // The mailbox of addrSpec with displayName; null when there is none.
    std::shared_ptr<ZInetAddress> address() const;
    // Every mailbox: with more than one name, each name with each address
    // (grouped by name); otherwise each address with the one name (or none).
    ZInetAddressList addresses() const;
    // The identity's mailbox for a mailbox address: its addr-spec found
    // exactly, else ignoring case, written in the identity's own case, with
    // the identity's name equal to the given display name, else its first
    // name. Null when not found or when the address is no mailbox.
    std::shared_ptr<ZInetAddress> addressCommonWithAddress(const std::shared_ptr<ZAddress> &address) const;
    // The first match among the addresses, in order; null for none.
    std::shared_ptr<ZInetAddress> firstAddressCommonWithAddresses(const QList<std::shared_ptr<ZAddress>> &addresses) const;
    // Every match, in order.
    ZInetAddressList addressesCommonWithAddresses(const QList<std::shared_ptr<ZAddress>> &addresses) const;

    QString organization() const;
    void setOrganization(const QString &organization);
    // The default-address setters remove the key for null or empty text.
    QString defaultCc() const;
    void setDefaultCc(const QString &addresses);
    QString defaultBcc() const;
    void setDefaultBcc(const QString &addresses);
    QString defaultReplyTo() const;
    void setDefaultReplyTo(const QString &addresses);
    QString defaultSignatureIdentifier() const;
    void setDefaultSignatureIdentifier(const QString &identifier);
    bool keepsSentMessagesInOutbox() const;
    void setKeepsSentMessagesInOutbox(bool keeps);
    bool requestsMDN() const;
    void setRequestsMDN(bool requests);

private:
    QString firstOrSingle(const QString &singleKey, const QString &listKey) const;
    QStringList listOrSingle(const QString &singleKey, const QString &listKey) const;
    void setSingle(const QString &value, const QString &singleKey, const QString &listKey);
    void setList(const QStringList &values, const QString &singleKey, const QString &listKey);
    void setNonEmpty(const QString &value, const QString &key);
};
