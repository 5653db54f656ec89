/*
 * Turns the addresses of one send into what MAIL FROM and RCPT TO need. Address objects are first
 * reduced to wire addr-specs, and the byte-level setAddresses then filters and de-duplicates them.
 * Recipients and unusable entries both refer back to addresses by index, so the three lists are
 * rebuilt together. One bad address is recorded, not thrown, and the rest still go through.
 */
#include "ZSMTP/transport/ZSMTPEnvelope.h"

#include <QSet>

#include "Platform/core/ZException.h"

namespace zsmtp {

QString path(const QString &text)
{
    if (text.isEmpty()) return QStringLiteral("<>");
    const bool opens = text.startsWith(QLatin1Char('<'));
    const bool closes = text.endsWith(QLatin1Char('>'));
    // Each bracket is judged on its own, so "a@b>" gains only the opening one and becomes "<a@b>".
    if (opens && closes) return text;
    return (opens ? QString() : QStringLiteral("<")) + text +
           (closes ? QString() : QStringLiteral(">"));
}

bool isUsableAddrSpec(const QByteArray &addrSpec)
{
    if (addrSpec.isEmpty()) return false;
    for (char c : addrSpec) {
        const auto b = quint8(c);
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
}

} // namespace zsmtp

void ZSMTPEnvelope::setAddresses(const QVariantList &passed,
                                 const QList<QList<QByteArray>> &addrSpecs)
{
    addresses.clear();
    recipients.clear();
    unusable.clear();
    QSet<QByteArray> sent; // lower-case addr-specs already in the list
    for (qsizetype i = 0; i < passed.size(); ++i) {
        // A repeated address is dropped together with its specs. From here index can lag behind i:
        // for A, A, B the last has i = 2 but index 1, and addrSpecs must be read with i.
        if (addresses.contains(passed[i])) continue;
        const qsizetype index = addresses.size();
        addresses << passed[i];
        const QList<QByteArray> specs = i < addrSpecs.size() ? addrSpecs[i] : QList<QByteArray>();
        for (const QByteArray &spec : specs) {
            if (!zsmtp::isUsableAddrSpec(spec)) {
                // A group with several bad members is listed once, and its good members still
                // become recipients.
                if (!unusable.contains(index)) unusable << index;
                continue;
            }
            // Lower case serves only the comparison; the recipient keeps the spelling it came
            // with.
            const QByteArray key = spec.toLower();
            if (sent.contains(key)) continue;
            sent.insert(key);
            recipients << ZSMTPRecipient{spec, index};
        }
    }
}

namespace {
// The wire addr-spec, or null when the address has none.
QByteArray wireAddrSpec(const ZInetAddress &mailbox)
{
    try {
        return mailbox.encodedAddrSpec();
    } catch (const ZException &e) {
        if (e.name() != ZInvalidAddressException) throw;
        return QByteArray();
    }
}
} // namespace

void ZSMTPEnvelope::setAddresses(const ZInetAddressList &passed)
{
    QVariantList objects;
    QList<QList<QByteArray>> specs;
    for (const auto &address : passed) {
        // Skipped before either list grows, which keeps objects and specs parallel.
        if (!address) continue;
        objects << zVariant(address);
        QList<QByteArray> own;
        if (address->isGroup()) {
            for (const auto &member : address->mailboxes())
                if (member) own << wireAddrSpec(*member);
        } else {
            own << wireAddrSpec(*address);
        }
        specs << own;
    }
    setAddresses(objects, specs);
}

void ZSMTPEnvelope::setSender(const ZInetAddressList &from)
{
    // Reset first, so a reused envelope cannot keep an earlier sender when no usable one is found.
    messageSender = QByteArray();
    if (!from.isEmpty() && from.first() && from.first()->isMailbox()) {
        const QByteArray spec = wireAddrSpec(*from.first());
        if (zsmtp::isUsableAddrSpec(spec)) messageSender = spec;
    }
}
