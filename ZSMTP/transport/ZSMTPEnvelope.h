#pragma once
// ZSMTPEnvelope: what one send tells the SMTP server apart from the message
// text: the sender for MAIL FROM and the recipients for RCPT TO, with the
// addresses they were made from, so every server answer can be traced back
// to the address the caller passed. Plain values; any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "ZMessage/addresses/ZInetAddress.h"

// One RCPT: the wire-form addr-spec and the address it stands for (a
// mailbox, or the group it is a member of).
struct ZSMTPRecipient {
    QByteArray addrSpec;
    qsizetype address = -1; // index into ZSMTPEnvelope::addresses
};

struct ZSMTPEnvelope {
    // What the delivery notifications and ZSendFailedException carry under
    // "ZMessage".
    QVariant message;
    // The wire addr-spec of the first From mailbox (Resent-From for a
    // resend); null when the message names none.
    QByteArray messageSender;
    bool isResent = false;
    // A disposition notification (return receipt): null path, no DSN.
    bool isMDN = false;
    // The distinct addresses the message goes to, as the caller passed them.
    QVariantList addresses;
    // The envelope recipients in order, each addr-spec once.
    QList<ZSMTPRecipient> recipients;
    // Addresses that cannot be sent to at all (a local part that is not
    // ASCII, a line break): indexes into addresses.
    QList<qsizetype> unusable;

    // Builds addresses, recipients and unusable from the addresses as passed
    // and, for each, its wire addr-specs (one for a mailbox, the members'
    // for a group; a null entry for one that has no wire form). Equal
    // addresses count once, at their first position; an addr-spec already
    // in the list (compared without regard to case) is not sent again.
    void setAddresses(const QVariantList &addresses, const QList<QList<QByteArray>> &addrSpecs);
    // The same from address objects: a mailbox gives its wire addr-spec, a
    // group those of its members (group members are never listed
    // separately: each stands for its group). An address without a wire
    // form (a local part that is not ASCII) is unusable.
    void setAddresses(const ZInetAddressList &addresses);
    // The sender from the message's From (Resent-From for a resend)
    // addresses: the first one's wire addr-spec when it is a mailbox that
    // has one; else null, the null path.
    void setSender(const ZInetAddressList &from);
};

namespace zsmtp {
// Address text as an SMTP path: "<>" for null or empty text; the missing
// bracket added when one or both are missing.
QString path(const QString &text);
// Whether a wire addr-spec can go into a command: printable ASCII, spaces
// allowed (a quoted local part), no CR, LF or NUL.
bool isUsableAddrSpec(const QByteArray &addrSpec);
} // namespace zsmtp
