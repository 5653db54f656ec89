// Writing addresses: display text for people, wire bytes for message
// headers, and folded lists.

#include "ZMessage/addresses/ZInetAddress.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"

namespace {

// One "?" for every character outside ASCII.
QByteArray lossyASCII(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c <= 0x7F) {
            out.append(char(c));
            continue;
        }
        out.append('?');
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return out;
}

} // namespace

QByteArray ZInetAddress::encodedAddrSpec() const
{
    if (!isMailbox())
        return QByteArray();
    try {
        return ZEncodeAddrSpec(_addrSpec);
    } catch (const ZException &e) {
        // The fallback covers a missing charset alone. An invalid address still raises through
        // data() and dataWithAddresses, which do not catch it, so one such mailbox stops the
        // output of a whole list.
        if (e.name() != ZCharsetNotFoundException)
            throw;
        ZLog("%@: %@", "-[ZInetAddress encodedAddrSpec]", e);
        return lossyASCII(_addrSpec);
    }
}

QString ZInetAddress::string() const
{
    return stringUsingDisplayName(ZAddressText::WithDisplayName);
}

QString ZInetAddress::stringUsingDisplayName(ZAddressText text) const
{
    switch (_addressType) {
    case MailboxType: {
        const QString name =
            text == ZAddressText::WithDisplayName ? ZQuoteDisplayName(displayName()) : QString();
        if (!_addrSpec.isNull())
            return name.isEmpty() ? _addrSpec : name + QLatin1String(" <") + _addrSpec + u'>';
        // With AddrSpecOnly, a mailbox that has a name but no addr-spec gives null, and the group
        // and list loops then leave it out.
        return name.isEmpty() ? QString() : name + QLatin1String(" <>");
    }
    case GroupType: {
        // A group shows its name whatever the flag says: without it the
        // members would read as plain recipients.
        QString out = ZQuoteDisplayName(displayName());
        out += u':';
        bool first = true;
        for (const auto &member : _mailboxes) {
            const QString memberText = member->stringUsingDisplayName(text);
            if (memberText.isEmpty())
                continue;
            out += first ? QLatin1String(" ") : QLatin1String(", ");
            out += memberText;
            first = false;
        }
        out += u';';
        return out;
    }
    default:
        raiseInvalidType();
    }
}

QByteArray ZInetAddress::data() const
{
    switch (_addressType) {
    case MailboxType: {
        const QByteArray addrSpec = encodedAddrSpec();
        const QByteArray name = ZQuoteEncodedDisplayName(encodedDisplayName());
        if (name.isEmpty())
            return addrSpec;
        return name + " <" + addrSpec + '>';
    }
    case GroupType: {
        const QByteArray name = ZQuoteEncodedDisplayName(encodedDisplayName());
        QByteArray out = name;
        // An encoded word must stand apart from the colon to be recognised.
        if (name.size() > 2 && name.endsWith("?="))
            out += ' ';
        out += ": ";
        // The name and colon already take up part of the line: a 4-byte name plus ": " means the
        // members start after 6 used bytes.
        const QByteArray members = dataWithAddresses(_mailboxes, quint64(out.size()));
        if (members.isEmpty())
            out.chop(1);
        out += members;
        out += ';';
        return out;
    }
    default:
        raiseInvalidType();
    }
}

QString ZInetAddress::stringWithAddresses(const ZInetAddressList &addresses, ZAddressText text)
{
    if (addresses.isEmpty())
        return QString(QLatin1String(""));
    // A single address can give null here, while an empty list, or a longer one with nothing to
    // show, gives an empty string that is not null.
    if (addresses.size() == 1)
        return addresses.first() ? addresses.first()->stringUsingDisplayName(text) : QString();
    QString out(QLatin1String(""));
    for (const auto &address : addresses) {
        if (!address)
            continue;
        const QString one = address->stringUsingDisplayName(text);
        if (one.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1String(", ");
        out += one;
    }
    return out;
}

QByteArray ZInetAddress::dataWithAddresses(const ZInetAddressList &addresses, quint64 usedLength)
{
    static constexpr char lineBreak[] = "\r\n";
    QByteArray out;
    quint64 used = usedLength;
    qsizetype lineStart = -1; // after the last CR LF written, -1 before the first
    for (const auto &address : addresses) {
        if (!address)
            continue;
        const QByteArray one = address->data();
        if (one.isEmpty())
            continue;
        if (!out.isEmpty()) {
            out += ',';
            // An address may itself be folded, as a group is by data(), so just the part up to its
            // first break has to fit on the current line.
            const qsizetype firstBreak = one.indexOf(lineBreak);
            const quint64 firstLine = quint64(firstBreak < 0 ? one.size() : firstBreak);
            // The 3 covers the comma, the space and one byte for a comma or semicolon that may
            // follow. With a limit of 76, 40 used bytes and an address of 33 make 76 and stay on
            // the line; an address of 34 makes 77 and starts a new one.
            if (used + firstLine + 3 > quint64(ZMimeHeaderLineMaxLen)) {
                out += lineBreak;
                lineStart = out.size();
            }
            // After a line break this space also marks the line as a continuation; without it the
            // address would read as a new header field.
            out += ' ';
        }
        const qsizetype at = out.size();
        out += one;
        const qsizetype lastBreak = one.lastIndexOf(lineBreak);
        if (lastBreak >= 0)
            lineStart = at + lastBreak + 2;
        // Once a break has been written, usedLength no longer counts: the line is measured from
        // lineStart, its leading space included.
        used = lineStart < 0 ? usedLength + quint64(out.size()) : quint64(out.size() - lineStart);
    }
    return out;
}

ZInetAddressList ZInetAddress::addressesByRemovingDisplayNameInAddresses(const ZInetAddressList &addresses)
{
    ZInetAddressList out;
    for (const auto &address : addresses) {
        if (!address)
            continue;
        if (address->isMailbox()) {
            out.append(initMailboxWithAddrSpec(address->addrSpec(), QString()));
        } else if (address->isGroup()) {
            ZInetAddressList members;
            for (const auto &member : address->_mailboxes)
                members.append(initMailboxWithAddrSpec(member->addrSpec(), QString()));
            // The name is passed as text, so the new group takes over neither the old wire bytes
            // nor their charset and encodes the name again when asked.
            out.append(initGroupWithMailboxes(members, address->displayName()));
        } else {
            ZException::raise(NSInternalInconsistencyException, "Invalid address type (%ld)",
                              qint64(address->_addressType));
        }
    }
    return out;
}
