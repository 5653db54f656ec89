#pragma once
// The string terms over addresses, each tried as its display text with the
// display name ("Name <addr@host>"), so a pattern may match a name:
//   ZAddressStringTerm    the base: matchesAddress; no message texts
//   ZFromStringTerm       every From address
//   ZRecipientStringTerm  every address of one recipient field (0 To, 1 Cc,
//                         2 Bcc, 3 Newsgroups, 4 Resent-To, 5 Resent-Cc,
//                         6 Resent-Bcc); archived as its ZStringTerm and
//                         then "i" the type
// A null message, or one without the addresses, does not match. Immutable;
// any thread.

#include "ZMessage/search/ZStringTerm.h"

class ZAddress;

class ZAddressStringTerm : public ZStringTerm {
    Z_OBJECT(ZAddressStringTerm)
public:
    using ZStringTerm::ZStringTerm;
    ZAddressStringTerm() = default;

    // Whether the address's display text matches; false for null.
    bool matchesAddress(const std::shared_ptr<ZAddress> &address) const;
};

class ZFromStringTerm : public ZAddressStringTerm {
    Z_OBJECT(ZFromStringTerm)
public:
    using ZAddressStringTerm::ZAddressStringTerm;
    ZFromStringTerm() = default;
    static std::shared_ptr<ZFromStringTerm> termWithPattern(const QString &pattern,
                                                            qint64 matchStyle);

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
};

class ZRecipientStringTerm : public ZAddressStringTerm {
    Z_OBJECT(ZRecipientStringTerm)
public:
    ZRecipientStringTerm() = default;
    ZRecipientStringTerm(const QString &pattern, qint64 matchStyle, qint64 type)
        : ZAddressStringTerm(pattern, matchStyle), _type(type) {}
    ZRecipientStringTerm(const QString &pattern, qint64 matchStyle, ZStringCompareOptions options,
                         qint64 type)
        : ZAddressStringTerm(pattern, matchStyle, options), _type(type) {}
    static std::shared_ptr<ZRecipientStringTerm> termWithPattern(const QString &pattern,
                                                                 qint64 matchStyle, qint64 type);

    qint64 type() const { return _type; }

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void getHeaderNames(QStringList &names) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    qint64 _type = 0;
};
