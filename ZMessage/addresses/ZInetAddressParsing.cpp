// Reading address text and raw header bytes into ZInetAddress objects.
//
// The parsers work on views of the caller's text and copy out only the
// addr-specs and names they keep. Structures that do not close (a quote, a
// comment, an angle address, a domain literal, a group without ";") are
// read as plain text one character at a time; ZAddressScanner keeps that
// linear on hostile text.

#include "ZMessage/addresses/ZInetAddress.h"

#include "Platform/core/ZException.h"
#include "ZMessage/addresses/ZAddressScanner.h"
#include "ZMessage/codecs/ZEncodedWords.h"

namespace {

bool isASCIIInInetAddressParsing(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

QStringView trimmed(const ZAddressScanner &scanner, qsizetype from, qsizetype to)
{
    scanner.trim(from, to);
    return scanner.text().sliced(from, to - from);
}

QString nullIfEmpty(QStringView text)
{
    return text.isEmpty() ? QString() : text.toString();
}

QString unquotedName(QStringView name)
{
    if (name.isEmpty())
        return QString();
    const QString unquoted = ZUnquoteDisplayName(name.toString());
    return unquoted.isEmpty() ? QString() : unquoted;
}

void splitMailbox(QStringView text, QString *addrSpecOut, QString *displayNameOut)
{
    QStringView addrSpec, displayName;
    ZAddressScanner scanner(text);
    const qsizetype n = text.size();
    qsizetype commentStart = -1, commentEnd = -1, angleStart = -1, angleEnd = -1;
    int comments = 0;
    bool sawAt = false;
    for (qsizetype i = 0; i < n;) {
        qsizetype end = -1;
        switch (text[i].unicode()) {
        case u'"':
            end = scanner.quotedStringEnd(i);
            break;
        case u'(':
            end = scanner.commentEnd(i);
            // Only a text with exactly one comment takes a name from it.
            if (end >= 0 && ++comments == 1) {
                commentStart = i;
                commentEnd = end;
            }
            break;
        case u'<':
            end = scanner.angleAddrEnd(i);
            if (end >= 0) {
                angleStart = i;
                angleEnd = end;
            }
            break;
        case u'[':
            end = scanner.domainLiteralEnd(i);
            break;
        case u'@':
            sawAt = true;
            break;
        }
        i = end < 0 ? i + 1 : end;
    }

    if (angleStart >= 0) {
        addrSpec = trimmed(scanner, angleStart + 1, angleEnd - 1);
        displayName = trimmed(scanner, 0, angleStart);
        if (displayName.isEmpty())
            displayName = trimmed(scanner, angleEnd, n);
    } else {
        qsizetype start = 0, end = n;
        scanner.trim(start, end);
        const QStringView whole = text.sliced(start, end - start);
        if (comments == 1) {
            const QStringView inside = trimmed(scanner, commentStart + 1, commentEnd - 1);
            if (commentStart == start && commentEnd == end) {
                addrSpec = text.sliced(commentStart, commentEnd - commentStart);
            } else if (commentEnd == end) {
                addrSpec = trimmed(scanner, start, commentStart);
                displayName = inside;
            } else if (commentStart == start) {
                addrSpec = trimmed(scanner, commentEnd, end);
                displayName = inside;
            } else {
                addrSpec = whole;
            }
        } else if (!whole.isEmpty()) {
            // A lone word is an addr-spec when it could be one; text that
            // cannot be (no "@" and not ASCII) is a name without an address.
            if (sawAt || isASCIIInInetAddressParsing(whole))
                addrSpec = whole;
            else
                displayName = whole;
        }
    }
    if (addrSpecOut)
        *addrSpecOut = nullIfEmpty(addrSpec);
    if (displayNameOut)
        *displayNameOut = unquotedName(displayName);
}

void parseList(QStringView text, ZInetAddressList &out);

void splitGroup(QStringView text, ZInetAddressList *mailboxesOut, QString *displayNameOut)
{
    ZInetAddressList mailboxes;
    QString displayName;
    ZAddressScanner scanner(text);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        qsizetype end = -1;
        if (c == u'"' || c == u'(') {
            end = scanner.structureEnd(i);
        } else if (c == u':') {
            const qsizetype groupEnd = scanner.groupEnd(i);
            if (groupEnd >= 0) {
                displayName = unquotedName(trimmed(scanner, 0, i));
                // Members are parsed from their own text: groups do not nest,
                // since the first ";" closed this one.
                parseList(trimmed(scanner, i + 1, groupEnd - 1), mailboxes);
                break;
            }
        }
        i = end < 0 ? i + 1 : end;
    }
    if (mailboxesOut)
        *mailboxesOut = mailboxes;
    if (displayNameOut)
        *displayNameOut = displayName;
}

std::shared_ptr<ZInetAddress> mailboxFromText(QStringView text)
{
    QString addrSpec, displayName;
    splitMailbox(text, &addrSpec, &displayName);
    return ZInetAddress::initMailboxWithAddrSpec(addrSpec, displayName);
}

std::shared_ptr<ZInetAddress> groupFromText(QStringView text)
{
    ZInetAddressList mailboxes;
    QString displayName;
    splitGroup(text, &mailboxes, &displayName);
    return ZInetAddress::initGroupWithMailboxes(mailboxes, displayName);
}

void parseList(QStringView text, ZInetAddressList &out)
{
    ZAddressScanner scanner(text);
    const qsizetype n = text.size();
    qsizetype itemStart = 0;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        if (c == u',') {
            const QStringView item = trimmed(scanner, itemStart, i);
            if (!item.isEmpty())
                out.append(mailboxFromText(item));
            itemStart = ++i;
        } else if (c == u':') {
            const qsizetype groupEnd = scanner.groupEnd(i);
            if (groupEnd < 0) {
                ++i;
                continue;
            }
            const QStringView item = trimmed(scanner, itemStart, groupEnd);
            if (!item.isEmpty())
                out.append(groupFromText(item));
            // Whatever follows the ";" starts the next address, comma or not.
            itemStart = i = groupEnd < n ? scanner.skipCFWS(groupEnd) : groupEnd;
        } else {
            const qsizetype end = scanner.structureEnd(i);
            i = end < 0 ? i + 1 : end;
        }
    }
    if (itemStart < n) {
        const QStringView item = trimmed(scanner, itemStart, n);
        if (!item.isEmpty())
            out.append(mailboxFromText(item));
    }
}

} // namespace

ZInetAddressList ZInetAddress::addressesWithString(const QString &string)
{
    ZInetAddressList addresses;
    parseList(string, addresses);
    return addresses;
}

void ZInetAddress::getAddrSpec(QString *addrSpec, QString *displayName, const QString &string)
{
    splitMailbox(string, addrSpec, displayName);
}

void ZInetAddress::getMailboxes(ZInetAddressList *mailboxes, QString *displayName, const QString &string)
{
    splitGroup(string, mailboxes, displayName);
}

ZInetAddressList ZInetAddress::addressesWithData(const QByteArray &data, const QString &mimeCharset)
{
    if (data.isEmpty())
        return ZInetAddressList();
    bool eightBit = false, encodedWord = false, idn = false;
    const char *bytes = data.constData();
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c & 0x80) {
            eightBit = true;
            break;
        }
        if (c == '=' && i + 1 < n && bytes[i + 1] == '?') {
            encodedWord = true;
            ++i;
        } else if ((c | 0x20) == 'x' && i + 3 < n && (bytes[i + 1] | 0x20) == 'n' &&
                   bytes[i + 2] == '-' && bytes[i + 3] == '-') {
            idn = true;
            i += 3;
        }
    }

    ZInetAddressList addresses;
    if (eightBit || !encodedWord) {
        QString text;
        // Plain ASCII without a charset reads as itself; the decoder would
        // answer the same, only slower. An ESC still goes to the decoder,
        // which reads it as ISO-2022-JP.
        if (!eightBit && mimeCharset.isEmpty() && !data.contains('\x1B')) {
            text = QString::fromLatin1(data);
        } else {
            text = zm::stringByDecodingTextOrAsIs(data, mimeCharset);
        }
        parseList(text, addresses);
    } else {
        // Split first, decode after: a comma inside an encoded word must not
        // split the list.
        parseList(QString::fromLatin1(data), addresses);
        for (const auto &address : addresses)
            address->fixEncodedAddrSpecAndDisplayNameWithMimeCharset(mimeCharset);
    }
    if (idn) {
        for (const auto &address : addresses)
            address->IDNToUnicode();
    }
    return addresses;
}
