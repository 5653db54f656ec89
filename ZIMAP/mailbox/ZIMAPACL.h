#pragma once
// The answers of the ACL commands (RFC 4314): ZIMAPACL (an untagged ACL
// line: a mailbox and its identifier/rights pairs), ZIMAPListRights
// (LISTRIGHTS: the rights always granted and the groups that may be granted)
// and ZIMAPMyRights (MYRIGHTS). Each parser reads a response whose cursor
// stands after its key and answers null, with one "*** ... parse error"
// log line, for a null response; it never raises. Immutable: any thread.

#include <QList>
#include <QString>
#include <memory>

#include "ZIMAP/mailbox/ZIMAPRights.h"

class ZIMAPResponse;

class ZIMAPACL : public ZObject {
    Z_OBJECT(ZIMAPACL)
public:
    struct Entry {
        QString identifier;         // null when unreadable
        ZIMAPRights::Ref rights;    // null when unreadable
    };

    ZIMAPACL() = default;
    ZIMAPACL(const QString &mailbox, const QList<Entry> &entries) : _mailbox(mailbox), _entries(entries) {}
    static std::shared_ptr<ZIMAPACL> initWithResponse(ZIMAPResponse *response);

    const QString &mailbox() const { return _mailbox; }
    qint64 count() const { return _entries.size(); }
    // Null for an index out of range or an unreadable entry.
    QString identifierAtIndex(qint64 index) const;
    ZIMAPRights::Ref rightsAtIndex(qint64 index) const;
    QString description() const override;

private:
    QString _mailbox;
    QList<Entry> _entries;
};

class ZIMAPListRights : public ZObject {
    Z_OBJECT(ZIMAPListRights)
public:
    ZIMAPListRights() = default;
    static std::shared_ptr<ZIMAPListRights> initWithResponse(ZIMAPResponse *response);

    const QString &mailbox() const { return _mailbox; }
    const QString &identifier() const { return _identifier; }
    // The rights always granted.
    const ZIMAPRights::Ref &rights() const { return _rights; }
    // The groups that may be granted; empty when none were listed.
    const QList<ZIMAPRights::Ref> &optionalRights() const { return _optionalRights; }
    QString description() const override;

private:
    QString _mailbox;
    QString _identifier;
    ZIMAPRights::Ref _rights;
    QList<ZIMAPRights::Ref> _optionalRights;
};

class ZIMAPMyRights : public ZObject {
    Z_OBJECT(ZIMAPMyRights)
public:
    ZIMAPMyRights() = default;
    static std::shared_ptr<ZIMAPMyRights> initWithResponse(ZIMAPResponse *response);

    const QString &mailbox() const { return _mailbox; }
    const ZIMAPRights::Ref &rights() const { return _rights; }
    QString description() const override;

private:
    QString _mailbox;
    ZIMAPRights::Ref _rights;
};
