#pragma once
// The answers of the QUOTA commands (RFC 2087): ZIMAPResource (a resource
// with its usage and limit), ZIMAPQuota (an untagged QUOTA line: a quota root
// and its resources) and ZIMAPQuotaRoots (all responses of GETQUOTAROOT: the
// mailbox, its roots and their quotas). Parsers never raise; a malformed
// QUOTA line is logged ("*** QUOTA parse error: ...") and gives null.
// Immutable: any thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "Platform/runtime/ZObject.h"

class ZIMAPResponse;
class ZResponse;

class ZIMAPResource : public ZObject {
    Z_OBJECT(ZIMAPResource)
public:
    explicit ZIMAPResource(const QString &name = QString(), qint64 usage = -1, qint64 limits = -1)
        : _name(name), _usage(usage), _limits(limits)
    {}
    const QString &name() const { return _name; }
    // -1 when absent.
    qint64 usage() const { return _usage; }
    qint64 limits() const { return _limits; }
    QString description() const override;

private:
    QString _name;
    qint64 _usage;
    qint64 _limits;
};

class ZIMAPQuota : public ZObject {
    Z_OBJECT(ZIMAPQuota)
public:
    ZIMAPQuota() = default;
    // Cursor after the key: the root, then "(" resource usage limit ... ")".
    // A line without a list has no resources.
    static std::shared_ptr<ZIMAPQuota> initWithResponse(ZIMAPResponse *response);

    // Not mailbox-decoded.
    const QString &quotaRoot() const { return _quotaRoot; }
    // Nothing when the line had no list.
    const std::optional<QList<std::shared_ptr<ZIMAPResource>>> &resources() const { return _resources; }
    QString description() const override;

private:
    QString _quotaRoot;
    std::optional<QList<std::shared_ptr<ZIMAPResource>>> _resources;
};

class ZIMAPQuotaRoots : public ZObject {
    Z_OBJECT(ZIMAPQuotaRoots)
public:
    using Responses = QList<std::shared_ptr<ZResponse>>;

    ZIMAPQuotaRoots() = default;
    // Takes the QUOTAROOT and QUOTA responses (keys in any case) of a
    // GETQUOTAROOT; every other response is put into remainingResponses (in
    // order; may be null) for the response handlers.
    static std::shared_ptr<ZIMAPQuotaRoots> initWithResponses(const Responses &responses,
                                                              Responses *remainingResponses);

    const QString &mailbox() const { return _mailbox; }
    // An unreadable root is the empty text.
    const QStringList &quotaRoots() const { return _quotaRoots; }
    const QList<std::shared_ptr<ZIMAPQuota>> &quotas() const { return _quotas; }
    QString description() const override;

private:
    QString _mailbox;
    QStringList _quotaRoots;
    QList<std::shared_ptr<ZIMAPQuota>> _quotas;
};
