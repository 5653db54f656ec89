// ZMessage's envelope: the text, address, recipient, date, message-ID and
// priority headers, read and written through headerForName()/setHeader() of
// the message, so the store messages' overrides apply.
#include "ZMessage/mime/ZMessage.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/codecs/ZHeaderParser.h"
#include "ZMessage/codecs/ZMessageDateTime.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessageID.h"
#include "ZMessage/service/ZMessagingExceptions.h"

#include <QHash>
#include <QSet>

namespace {

const char kNewsgroupsRefused[] = "Newsgrops not supported";

// Null bytes stay a null string, so a caller can tell a missing header from an empty one.
QString asciiTextInMessage(const QByteArray &bytes)
{
    return bytes.isNull() ? QString() : zStringFromBytes(bytes, NSASCIIStringEncoding);
}

// The string's ASCII bytes, characters outside ASCII replaced.
QByteArray lossyASCII(const QString &string)
{
    // The fallback is empty but not null, so setHeader() gets a value even when the conversion
    // returns none.
    return zBytesFromString(string, NSASCIIStringEncoding, ZEncodingLoss::Allow)
        .value_or(QByteArray(""));
}

// Moves an index in from each end: for " \tHigh\r\n" from stops at 2 and to at 6, which leaves
// "High". In a value made of blanks alone, from meets to and the result is empty.
QByteArray trimmedBlanks(const QByteArray &bytes)
{
    qsizetype from = 0, to = bytes.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (from < to && blank(bytes[from]))
        ++from;
    while (to > from && blank(bytes[to - 1]))
        --to;
    return bytes.mid(from, to - from);
}

// The date a getter of this class finds, or none.
template <typename Getter> std::optional<ZDate> dateFromGetter(Getter getter)
{
    double seconds = 0;
    // seconds is used only after the getter answers true, since a getter that fails may not have
    // set it.
    if (!getter(&seconds)) return std::nullopt;
    return ZDate::withTimeIntervalSince1970(seconds);
}

} // namespace

// --- Text headers.

QString ZMessage::decodedTextHeader(const QString &name, const char *method)
{
    const QByteArray value = headerForName(name);
    return zm::stringByDecodingTextOrAsIs(value, correctedCharset(), method);
}

void ZMessage::setTextHeader(const QString &text, const QString &name, const QString &mimeCharset)
{
    // Null, not empty, is what removes the header; an empty text is still encoded and set.
    if (text.isNull()) {
        removeHeaderForName(name);
        return;
    }
    QByteArray bytes;
    try {
        bytes = zm::dataByEncodingTextWithMimeCharset(text, mimeCharset, 0);
    } catch (const ZException &e) {
        // Only an unknown charset is turned into a ZMessagingException, with the same reason text;
        // other exceptions pass through as they are. Encoding comes before setHeader(), so on
        // either path the old header value is still in place.
        if (e.name() != ZCharsetNotFoundException) throw;
        zb::raise(ZMessagingException, &e, "%@", e.reason());
    }
    setHeader(bytes, name, ZHeaderFolding::Fold);
}

QString ZMessage::subject()
{
    return decodedTextHeader(ZStrSubject, "-[ZMessage subject]");
}

void ZMessage::setSubject(const QString &subject, const QString &mimeCharset)
{
    setTextHeader(subject, ZStrSubject, mimeCharset);
}

QString ZMessage::organization()
{
    return decodedTextHeader(ZStrOrganization, "-[ZMessage organization]");
}

void ZMessage::setOrganization(const QString &organization, const QString &mimeCharset)
{
    setTextHeader(organization, ZStrOrganization, mimeCharset);
}

// --- Address headers.

ZInetAddressList ZMessage::addressesForName(const QString &name)
{
    // Also catches the null name that headerNameForType() gives for an invalid type.
    if (name.isEmpty()) return {};
    // The comma is what separates addresses within one field, so fields of the same name joined
    // with it parse as a single list.
    const QByteArray value = headerForName(name, QStringLiteral(","));
    if (value.isNull()) return {};
    return ZInetAddress::addressesWithData(value, correctedCharset());
}

void ZMessage::setAddresses(const ZInetAddressList &addresses, const QString &name)
{
    if (name.isEmpty()) return;
    const QByteArray bytes = ZInetAddress::dataWithAddresses(addresses, ZHeaderPrefixLength(name));
    // Null bytes remove the header, while empty bytes that are not null would still be set as its
    // value.
    if (bytes.isNull())
        removeHeaderForName(name);
    else
        setHeader(bytes, name, ZHeaderFolding::Fold);
}

// Adds to the header and keeps what it holds already. Null bytes change nothing here, whereas
// setAddresses() takes them as a reason to remove the header.
void ZMessage::addAddresses(const ZInetAddressList &addresses, const QString &name)
{
    if (name.isEmpty()) return;
    const QByteArray bytes = ZInetAddress::dataWithAddresses(addresses, ZHeaderPrefixLength(name));
    if (!bytes.isNull()) addHeader(bytes, name, ZHeaderFolding::Fold);
}

// Replaces the header as a whole, so a From that listed several addresses ends up with just this
// one; a null address removes it.
void ZMessage::setOneAddress(const std::shared_ptr<ZInetAddress> &address, const QString &name)
{
    if (!address)
        removeHeaderForName(name);
    else
        setHeader(address->data(), name, ZHeaderFolding::Fold);
}

ZInetAddressList ZMessage::fromAddresses()
{
    const auto from = addressesForName(ZStrFrom);
    // The test is on the parsed list, so Sender is used when From is missing and also when parsing
    // From yields no address.
    return from.isEmpty() ? addressesForName(ZStrSender) : from;
}

void ZMessage::setFromAddress(const std::shared_ptr<ZInetAddress> &address)
{
    setOneAddress(address, ZStrFrom);
}

void ZMessage::addFromAddresses(const ZInetAddressList &addresses)
{
    addAddresses(addresses, ZStrFrom);
}

ZInetAddressList ZMessage::replyToAddresses()
{
    const auto replyTo = addressesForName(ZStrReplyTo);
    // The fallbacks chain: without a Reply-To address the answer is From, and without that,
    // Sender.
    return replyTo.isEmpty() ? fromAddresses() : replyTo;
}

void ZMessage::setReplyToAddresses(const ZInetAddressList &addresses)
{
    setAddresses(addresses, ZStrReplyTo);
}

ZInetAddressList ZMessage::resentFromAddresses()
{
    const auto from = addressesForName(ZStrResentFrom);
    return from.isEmpty() ? addressesForName(ZStrResentSender) : from;
}

void ZMessage::setResentFromAddress(const std::shared_ptr<ZInetAddress> &address)
{
    setOneAddress(address, ZStrResentFrom);
}

// --- Recipients.

QString ZMessage::headerNameForType(RecipientType type)
{
    switch (type) {
    case To:
        return ZStrTo;
    case Cc:
        return ZStrCc;
    case Bcc:
        return ZStrBcc;
    case Newsgroups:
        return ZStrNewsgroups;
    case ResentTo:
        return ZStrResentTo;
    case ResentCc:
        return ZStrResentCc;
    case ResentBcc:
        return ZStrResentBcc;
    default:
        // The null name makes addressesForName(), setAddresses() and addAddresses() return early,
        // so an invalid type reads as an empty list and writes nothing.
        ZLog("Invalid recipient type (%ld) found", qint64(type));
        return QString();
    }
}

ZInetAddressList ZMessage::recipientsForType(RecipientType type)
{
    // Reading newsgroups logs and answers an empty list, while setting or adding them raises.
    // removeRecipients() reads first, finds nothing and so returns without raising.
    if (type == Newsgroups) {
        ZLog(kNewsgroupsRefused);
        return {};
    }
    return addressesForName(headerNameForType(type));
}

void ZMessage::setRecipients(const ZInetAddressList &addresses, RecipientType type)
{
    // Raised before the header is touched, so a refused call leaves the message as it was.
    if (type == Newsgroups) ZException::raise(NSInvalidArgumentException, kNewsgroupsRefused);
    setAddresses(addresses, headerNameForType(type));
}

void ZMessage::addRecipients(const ZInetAddressList &addresses, RecipientType type)
{
    if (type == Newsgroups) ZException::raise(NSInvalidArgumentException, kNewsgroupsRefused);
    addAddresses(addresses, headerNameForType(type));
}

void ZMessage::setRecipient(const std::shared_ptr<ZInetAddress> &address, RecipientType type)
{
    // A null address is passed on as an empty list instead of returning early, so Newsgroups
    // raises here even for null; addRecipient() ignores null for every type.
    setRecipients(address ? ZInetAddressList{address} : ZInetAddressList(), type);
}

void ZMessage::addRecipient(const std::shared_ptr<ZInetAddress> &address, RecipientType type)
{
    if (address) addRecipients({address}, type);
}

void ZMessage::removeRecipients(const ZInetAddressList &addresses, RecipientType type)
{
    if (addresses.isEmpty()) return;
    const auto current = recipientsForType(type);
    if (current.isEmpty()) return;
    // The header is written anew from the parsed addresses, even when none of those to remove was
    // in it, so its original spelling and folding may change.
    setRecipients(withoutAddresses(current, addresses), type);
}

void ZMessage::removeRecipient(const std::shared_ptr<ZInetAddress> &address, RecipientType type)
{
    if (address) removeRecipients({address}, type);
}

ZInetAddressList ZMessage::allRecipientsOfTypes(RecipientType to, RecipientType cc,
                                                RecipientType bcc)
{
    // The order is to, cc, bcc, and duplicates stay: an address in both To and Cc is returned
    // twice.
    ZInetAddressList all = recipientsForType(to);
    all += recipientsForType(cc);
    all += recipientsForType(bcc);
    return all;
}

ZInetAddressList ZMessage::allRecipients()
{
    return allRecipientsOfTypes(To, Cc, Bcc);
}

// Each resend adds its block above the earlier ones (RFC 5322 3.6.6), so
// only the first run of Resent- fields names this resend's recipients; the
// blocks below it were sent already. A run ends at the first other field or
// at a name it holds already (two blocks written back to back).
ZInetAddressList ZMessage::allResentRecipients()
{
    const auto records = allHeadersEnumerator();
    if (!records) return {};
    static const QStringList recipientNames{ZStrResentTo, ZStrResentCc, ZStrResentBcc};
    QHash<QString, QByteArray> values;
    QSet<QString> seen;
    bool inBlock = false;
    while (const std::optional<hdr> record = records->nextHdr()) {
        // Names are compared in lower case, as header names ignore case; the lookup below lowers
        // the constants to match.
        const QString name = QString::fromLatin1(record->name()).toLower();
        const bool resent = name.startsWith(QLatin1String("resent-"));
        if (!resent) {
            // Other fields before the block are skipped, but the first one after it ends the walk.
            // With Received, Resent-To, Resent-Cc, Received, Resent-To, the walk stops at the
            // second Received and the last Resent-To is not read.
            if (inBlock) break;
            continue;
        }
        // Every Resent- name counts here, not just the recipient ones: in Resent-From, Resent-To,
        // Resent-From, Resent-To the third field starts the older block. The test must come before
        // the insert, or each name would match itself.
        if (seen.contains(name)) break;
        inBlock = true;
        seen.insert(name);
        const QByteArray &line = record->line();
        const qsizetype colon = line.indexOf(':');
        // Cuts at the first colon, so later colons stay in the value. A line without one still
        // counts as part of the block but gives no recipients.
        if (colon >= 0) values.insert(name, line.mid(colon + 1));
    }
    ZInetAddressList all;
    // The result follows To, Cc, Bcc, whatever order the fields have in the block. The values come
    // from raw lines, so they are unfolded and trimmed before parsing.
    for (const QString &name : recipientNames) {
        const QByteArray value = values.value(name.toLower());
        if (!value.isNull())
            all += ZInetAddress::addressesWithData(zm::unfoldedData(value).trimmed(), correctedCharset());
    }
    return all;
}

// --- Dates.

bool ZMessage::getDate(const QString &name, double *seconds, qint64 *offset)
{
    const QByteArray value = headerForName(name);
    // A missing header answers false with seconds and offset untouched. Callers that don't need
    // the zone pass a null offset.
    if (value.isNull()) return false;
    return ZParseMessageDateTime(value.constData(), quint64(value.size()), seconds, offset);
}

void ZMessage::setDate(const QString &name, const std::optional<ZDate> &date,
                       const QTimeZone &timeZone)
{
    // No date removes the header, so a later getDate() on that name finds nothing to parse.
    if (!date) {
        removeHeaderForName(name);
        return;
    }
    setHeader(lossyASCII(zm::messageDateTimeDescriptionWithTimeZone(*date, timeZone)), name);
}

bool ZMessage::getSentTimeIntervalSince1970(double *seconds, qint64 *offset)
{
    return getDate(ZStrDate, seconds, offset);
}

std::optional<ZDate> ZMessage::sentDate()
{
    return dateFromGetter(
        [this](double *seconds) { return getSentTimeIntervalSince1970(seconds, nullptr); });
}

void ZMessage::setSentDate(const std::optional<ZDate> &date, const QTimeZone &timeZone)
{
    setDate(ZStrDate, date, timeZone);
}

bool ZMessage::getReceivedTimeIntervalSince1970(double *, qint64 *)
{
    // Answers false and sets neither argument, so receivedDate() has no date when this version is
    // called. The time written in the Received header is read separately by
    // getReceivedHeaderTimeIntervalSince1970().
    return false;
}

std::optional<ZDate> ZMessage::receivedDate()
{
    return dateFromGetter(
        [this](double *seconds) { return getReceivedTimeIntervalSince1970(seconds, nullptr); });
}

bool ZMessage::getReceivedHeaderTimeIntervalSince1970(double *seconds, qint64 *offset)
{
    const QByteArray value = headerForName(ZStrReceived);
    // The date of a Received field follows its last semicolon; searching from the end passes over
    // earlier ones, as in "from a (b; c) by d; date". A null value gives -1 and fails the test
    // below as well.
    const qsizetype semicolon = value.lastIndexOf(';');
    if (value.isNull() || semicolon < 0) return false;
    // The field may be folded right after the semicolon, so line breaks are stripped along with
    // spaces before parsing.
    const QByteArray date = trimmedBlanks(value.mid(semicolon + 1));
    return ZParseMessageDateTime(date.constData(), quint64(date.size()), seconds, offset);
}

std::optional<ZDate> ZMessage::receivedHeaderDate()
{
    return dateFromGetter([this](double *seconds) {
        return getReceivedHeaderTimeIntervalSince1970(seconds, nullptr);
    });
}

bool ZMessage::getResentTimeIntervalSince1970(double *seconds, qint64 *offset)
{
    return getDate(ZStrResentDate, seconds, offset);
}

std::optional<ZDate> ZMessage::resentDate()
{
    return dateFromGetter(
        [this](double *seconds) { return getResentTimeIntervalSince1970(seconds, nullptr); });
}

void ZMessage::setResentDate(const std::optional<ZDate> &date, const QTimeZone &timeZone)
{
    setDate(ZStrResentDate, date, timeZone);
}

// --- Message IDs.

QString ZMessage::messageIDForName(const QString &name)
{
    const QByteArray value = headerForName(name);
    // Null thus means either that the header is missing or that it holds no complete ID in
    // brackets.
    if (value.isNull()) return QString();
    return zm::messageIDWithData(value);
}

void ZMessage::setMessageIDForName(const QString &messageID, const QString &name)
{
    // The ID is written as given, without adding brackets. A caller must supply them: "a@x" would
    // be stored, but messageIDForName() would read it back as null.
    if (messageID.isNull())
        removeHeaderForName(name);
    else
        setHeader(lossyASCII(messageID), name, ZHeaderFolding::Fold);
}

QString ZMessage::messageID()
{
    return messageIDForName(ZStrMessageID);
}

void ZMessage::setMessageID(const QString &messageID)
{
    setMessageIDForName(messageID, ZStrMessageID);
}

QString ZMessage::inReplyTo()
{
    return messageIDForName(ZStrInReplyTo);
}

void ZMessage::setInReplyTo(const QString &inReplyTo)
{
    setMessageIDForName(inReplyTo, ZStrInReplyTo);
}

QString ZMessage::resentMessageID()
{
    return messageIDForName(ZStrResentMessageID);
}

void ZMessage::setResentMessageID(const QString &messageID)
{
    setMessageIDForName(messageID, ZStrResentMessageID);
}

std::optional<QStringList> ZMessage::references()
{
    const QByteArray value = headerForName(ZStrReferences);
    // No value means there is no header; a header without any complete ID gives an empty list
    // instead.
    if (value.isNull()) return std::nullopt;
    QStringList ids;
    for (qsizetype from = 0;;) {
        const qsizetype open = value.indexOf('<', from);
        if (open < 0) break;
        const qsizetype close = value.indexOf('>', open + 1);
        // An unclosed last ID ends the scan but keeps those found before it: "<a@x> text <b@y"
        // yields just "<a@x>".
        if (close < 0) break;
        const QByteArray id = value.mid(open, close - open + 1);
        // Latin-1 maps each byte to one character, so a byte above 127 fails the ASCII test. That
        // ID is left out and the scan goes on with the next.
        if (zCanConvertString(QString::fromLatin1(id), NSASCIIStringEncoding))
            ids.append(asciiTextInMessage(id));
        from = close + 1;
    }
    return ids;
}

void ZMessage::setReferences(const std::optional<QStringList> &references)
{
    // Only a missing list removes the header; an empty one still goes to setHeader(). Each ID must
    // bring its own brackets, since references() finds them by these.
    if (!references) {
        removeHeaderForName(ZStrReferences);
        return;
    }
    setHeader(lossyASCII(references->join(QLatin1Char(' '))), ZStrReferences, ZHeaderFolding::Fold);
}

// The field value as headerForName() returns it, null when missing: unlike messageID(), it isn't
// cut down to the bracketed part.
QByteArray ZMessage::messageIDHeaderCString()
{
    return headerForName(ZStrMessageID);
}

QByteArray ZMessage::inReplyToHeaderCString()
{
    return headerForName(ZStrInReplyTo);
}

QByteArray ZMessage::referencesHeaderCString()
{
    return headerForName(ZStrReferences);
}

// --- Priority and the rest of the envelope.

qint64 ZMessage::xPriority()
{
    constexpr qint64 normal = 3;
    const QByteArray value = headerForName(ZStrXPriority);
    if (value.isNull()) return normal;
    ZHeaderParser parser(value);
    const auto token = parser.next();
    if (token->type() != ZToken::Atom) return normal;
    const QByteArray atom = token->value();
    qsizetype digits = 0;
    // Reads leading digits only, so the atom "2x" counts as 2. Stopping at nine digits keeps the
    // number well within range for the conversion.
    while (digits < atom.size() && digits < 9 && atom[digits] >= '0' && atom[digits] <= '9')
        ++digits;
    if (digits > 0) {
        const qint64 number = atom.left(digits).toLongLong();
        // A number outside 1 to 5 falls through to the names, matches none of them and ends as
        // normal: "7" gives 3.
        if (number >= 1 && number <= 5) return number;
    }
    static const char *const names[] = {"Highest", "High", "Normal", "Low", "Lowest"};
    // The names are listed from priority 1 upward, so the index plus one is the result: "high"
    // matches at index 1 and gives 2. The whole atom must match, in any case.
    for (qint64 i = 0; i < 5; ++i)
        if (atom.compare(names[i], Qt::CaseInsensitive) == 0) return i + 1;
    return normal;
}

void ZMessage::setXPriority(qint64 priority)
{
    // xPriority() answers 3 when the header is missing, so removing it reads back the same. Other
    // numbers are written unchecked, but those outside 1 to 5 read back as 3.
    if (priority == 3)
        removeHeaderForName(ZStrXPriority);
    else
        setHeader(QByteArray::number(priority), ZStrXPriority);
}

QString ZMessage::importance()
{
    const QByteArray value = headerForName(ZStrImportance);
    return value.isNull() ? QString() : asciiTextInMessage(trimmedBlanks(value));
}

void ZMessage::setImportance(const QString &importance)
{
    // Text outside ASCII has no bytes here, so it removes the header.
    const auto bytes =
        importance.isNull() ? std::nullopt : zBytesFromString(importance, NSASCIIStringEncoding);
    if (!bytes)
        removeHeaderForName(ZStrImportance);
    else
        setHeader(*bytes, ZStrImportance);
}

bool ZMessage::isMIMEMessage()
{
    // Presence alone decides; the version in the header is not looked at.
    return !headerForName(ZStrMIMEVersion).isNull();
}

bool ZMessage::isResent()
{
    // Looks at Resent-From alone. A message with just Resent-Sender is not counted as resent,
    // though resentFromAddresses() does return that sender.
    return !headersForName(ZStrResentFrom).isEmpty();
}
