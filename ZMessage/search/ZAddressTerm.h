#pragma once
// The address terms match a message that holds one exact address:
// ZFromTerm among its From addresses, ZRecipientTerm among the addresses of
// one recipient field (0 To, 1 Cc, 2 Bcc, 3 Newsgroups, 4 Resent-To,
// 5 Resent-Cc, 6 Resent-Bcc). Addresses compare as ZInetAddress does: the
// same kind, mailboxes by addr-spec without regard to case, display names
// not compared. A group in the field is compared as a group, never member by
// member. Archived after the base as "@" the address; ZRecipientTerm adds
// "i" the recipient type. Immutable; any thread.

#include "ZMessage/search/ZSearchTerm.h"

class ZAddress;

class ZAddressTerm : public ZSearchTerm {
    Z_OBJECT(ZAddressTerm)
public:
    ZAddressTerm() = default;
    // The address is kept; null matches nothing.
    explicit ZAddressTerm(const std::shared_ptr<ZAddress> &address) : _address(address) {}

    const std::shared_ptr<ZAddress> &address() const { return _address; }
    // Whether the address equals the term's; false when either is null.
    bool matchesAddress(const std::shared_ptr<ZAddress> &address) const;

    // Abstract: raises NSGenericException (subclassResponsibility).
    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    std::shared_ptr<ZAddress> _address;
};

class ZFromTerm : public ZAddressTerm {
    Z_OBJECT(ZFromTerm)
public:
    using ZAddressTerm::ZAddressTerm;
    ZFromTerm() = default;
    static std::shared_ptr<ZFromTerm> termWithAddress(const std::shared_ptr<ZAddress> &address);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
};

class ZRecipientTerm : public ZAddressTerm {
    Z_OBJECT(ZRecipientTerm)
public:
    ZRecipientTerm() = default;
    ZRecipientTerm(const std::shared_ptr<ZAddress> &address, qint64 type)
        : ZAddressTerm(address), _type(type) {}
    static std::shared_ptr<ZRecipientTerm> termWithAddress(const std::shared_ptr<ZAddress> &address,
                                                           qint64 type);

    qint64 type() const { return _type; }

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    qint64 _type = 0;
};
