// Envelope questions answered from the ENVELOPE or from header fields, and
// content questions from the BODYSTRUCTURE or from header fields, as the
// store says. Fields go out in two fixed groups so that each question costs
// at most one FETCH, and only the first time.

#include "ZIMAP/message/ZIMAPMessage.h"

#include "Platform/core/ZException.h"
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"
#include "ZIMAP/fetch/ZIMAPEnvelope.h"
#include "ZIMAP/message/ZIMAPMessageFolder.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZMessageDateTime.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessageID.h"
#include "ZMessage/mime/ZMimeParameterList.h"

namespace {
// loadHeadersIfNeeded drops the names already loaded, so a message that has Subject asks for the
// other nine. The names go into the FETCH text as spelled here.
const QStringList envelopeFields = {"Date",    "Subject", "From", "Sender",      "Reply-To",
                                    "To",      "Cc",      "Bcc",  "In-Reply-To", "Message-ID"};
const QStringList contentFields = {"Content-Type",        "Content-Disposition", "Content-Transfer-Encoding",
                                   "Content-Description", "Content-ID",          "Content-MD5",
                                   "Content-Language"};

// Null stays null, so an item without a value can be told from an empty one. Latin-1 gives each
// byte one character, so the conversion cannot fail on bytes above 127.
QString asciiString(const QByteArray &bytes)
{
    return bytes.isNull() ? QString() : QString::fromLatin1(bytes);
}
} // namespace

// True means that the header fields must not be asked, not that an envelope exists: when the store
// wants the envelope and the reply brings none, _envelope is still null. Callers therefore test
// the pointer again before they read it.
bool ZIMAPMessage::useEnvelope()
{
    checkExpunged();
    if (host()->shouldUseEnvelope()) {
        if (!_envelope)
            loadEnvelope();
        return true;
    }
    // An envelope already cached is used even when the store prefers header fields, which saves a
    // fetch.
    return _envelope != nullptr;
}

// The envelope-group fields the question needs, fetched with the others
// of the group when one of them is missing.
#define Z_ENVELOPE_FIELDS(...)                                                                     \
    do {                                                                                           \
        for (const QString &field : {__VA_ARGS__})                                                 \
            if (!isHeaderLoaded(field)) {                                                          \
                loadHeadersIfNeeded(envelopeFields);                                               \
                break;                                                                             \
            }                                                                                      \
    } while (0)

// Null and empty data both give an empty list, which is what the fallbacks in fromAddresses and
// replyToAddresses test for.
ZInetAddressList ZIMAPMessage::envelopeAddresses(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    return ZInetAddress::addressesWithData(data, correctedCharset());
}

ZInetAddressList ZIMAPMessage::fromAddresses()
{
    if (!useEnvelope()) {
        // Asking for the group first matters because headerForName, called for a field not yet
        // loaded, sends a FETCH for that field alone.
        Z_ENVELOPE_FIELDS(QStringLiteral("From"), QStringLiteral("Sender"));
        return ZMessage::fromAddresses();
    }
    if (!_envelope)
        return {};
    ZInetAddressList from = envelopeAddresses(_envelope->from());
    // Sender counts only when From yields no address.
    return from.isEmpty() ? envelopeAddresses(_envelope->sender()) : from;
}

ZInetAddressList ZIMAPMessage::recipientsForType(RecipientType type)
{
    // The ENVELOPE has no place for other recipient types, so these go to the base whatever the
    // store prefers.
    if (type != To && type != Cc && type != Bcc)
        return ZMessage::recipientsForType(type);
    if (!useEnvelope()) {
        Z_ENVELOPE_FIELDS(headerNameForType(type));
        return ZMessage::recipientsForType(type);
    }
    if (!_envelope)
        return {};
    // The guard at the top leaves three types, so the last branch can only be Bcc. A new type let
    // through there would be answered with the Bcc addresses.
    return envelopeAddresses(type == To ? _envelope->to() : type == Cc ? _envelope->cc() : _envelope->bcc());
}

ZInetAddressList ZIMAPMessage::replyToAddresses()
{
    if (!useEnvelope()) {
        Z_ENVELOPE_FIELDS(QStringLiteral("Reply-To"), QStringLiteral("From"), QStringLiteral("Sender"));
        return ZMessage::replyToAddresses();
    }
    if (!_envelope)
        return {};
    const ZInetAddressList replyTo = envelopeAddresses(_envelope->replyTo());
    // The fallback goes on from From to Sender inside fromAddresses. The envelope is present at
    // this point, so that call sends no second FETCH.
    return replyTo.isEmpty() ? fromAddresses() : replyTo;
}

QString ZIMAPMessage::subject()
{
    if (!useEnvelope()) {
        Z_ENVELOPE_FIELDS(QStringLiteral("Subject"));
        return ZMessage::subject();
    }
    // The envelope carries the subject as raw bytes, so encoded words are decoded here, with the
    // message's corrected charset passed along.
    return _envelope ? zm::stringByDecodingTextOrAsIs(_envelope->subject(), correctedCharset()) : QString();
}

bool ZIMAPMessage::getSentTimeIntervalSince1970(double *seconds, qint64 *offset)
{
    if (!useEnvelope()) {
        Z_ENVELOPE_FIELDS(QStringLiteral("Date"));
        return ZMessage::getSentTimeIntervalSince1970(seconds, offset);
    }
    // Without a date the answer is false and neither seconds nor offset is written, so callers
    // must look at the result first.
    if (!_envelope || _envelope->date().isEmpty())
        return false;
    const QByteArray &date = _envelope->date();
    return ZParseMessageDateTime(date.constData(), quint64(date.size()), seconds, offset);
}

QString ZIMAPMessage::messageID()
{
    if (!useEnvelope()) {
        Z_ENVELOPE_FIELDS(QStringLiteral("Message-ID"));
        return ZMessage::messageID();
    }
    // A null id gives a null string and is not handed to the parser. An empty id that is not null
    // does go through it.
    return _envelope && !_envelope->messageId().isNull() ? zm::messageIDWithData(_envelope->messageId()) : QString();
}

QString ZIMAPMessage::inReplyTo()
{
    if (!useEnvelope()) {
        Z_ENVELOPE_FIELDS(QStringLiteral("In-Reply-To"));
        return ZMessage::inReplyTo();
    }
    return _envelope && !_envelope->inReplyTo().isNull() ? zm::messageIDWithData(_envelope->inReplyTo()) : QString();
}

// Works as useEnvelope does, but loads the missing fields itself before it returns false, so
// callers can go straight to the base. True may again come with a null _bodyStructure, when the
// server's reply held none.
bool ZIMAPMessage::useBodyStructure(std::initializer_list<QString> neededFields)
{
    checkExpunged();
    if (host()->shouldUseBodyStructure()) {
        if (!_bodyStructure)
            loadBodyStructure();
        return true;
    }
    if (_bodyStructure)
        return true;
    for (const QString &field : neededFields)
        if (!isHeaderLoaded(field)) {
            // One missing field is enough to ask for the group. For fileName with
            // Content-Disposition loaded and Content-Type not, the loop stops at Content-Type, and
            // the FETCH names whatever the group still lacks.
            loadHeadersIfNeeded(contentFields);
            break;
        }
    return false;
}

std::shared_ptr<ZContentType> ZIMAPMessage::contentType()
{
    if (!useBodyStructure({ZStrContentType}))
        return ZMessage::contentType();
    // Type and subtype are needed together; with either one empty the answer is null, not a
    // default type.
    if (!_bodyStructure || _bodyStructure->type().isEmpty() || _bodyStructure->subtype().isEmpty())
        return nullptr;
    const auto &list = _bodyStructure->parameterList();
    // A structure without a parameter list still makes a content type, with empty parameters.
    return std::make_shared<ZContentType>(_bodyStructure->type(), _bodyStructure->subtype(),
                                          list ? list->parameters() : ZMimeParameters());
}

QString ZIMAPMessage::fileName()
{
    // Both fields are named because the name may stand in either one, and a single FETCH then
    // covers both.
    if (!useBodyStructure({ZStrContentDisposition, ZStrContentType}))
        return ZMessage::fileName();
    if (!_bodyStructure)
        return QString();
    const QString charset = correctedCharset();
    if (const auto &disposition = _bodyStructure->dispositionParameterList()) {
        const QString name = disposition->parameterForName(ZStrFilename, charset);
        // The test is for null, not for empty: a disposition with an empty filename gives that
        // empty name, and the type's name parameter is not looked at.
        if (!name.isNull())
            return name;
    }
    const auto &parameters = _bodyStructure->parameterList();
    return parameters ? parameters->parameterForName(ZStrName, charset) : QString();
}

QString ZIMAPMessage::encoding()
{
    if (!useBodyStructure({ZStrContentTransferEncoding}))
        return ZMessage::encoding();
    return _bodyStructure ? asciiString(_bodyStructure->encoding()) : QString();
}

QString ZIMAPMessage::contentDescription()
{
    if (!useBodyStructure({ZStrContentDescription}))
        return ZMessage::contentDescription();
    return _bodyStructure ? zm::stringByDecodingTextOrAsIs(_bodyStructure->desc(), correctedCharset()) : QString();
}

std::shared_ptr<ZContentDisposition> ZIMAPMessage::contentDisposition()
{
    if (!useBodyStructure({ZStrContentDisposition}))
        return ZMessage::contentDisposition();
    // No disposition is answered with null, so callers must check before they use the object.
    if (!_bodyStructure || _bodyStructure->disposition().isNull())
        return nullptr;
    auto disposition = ZContentDisposition::contentDispositionWithDisposition(_bodyStructure->disposition());
    // A copy: the structure stays as the server described it.
    if (const auto &list = _bodyStructure->dispositionParameterList()) {
        auto copy = std::make_shared<ZMimeParameterList>();
        // Values are added under their encoded names, in the order of the original list.
        for (const ZListItem &item : list->items())
            copy->addValue(item.value(), item.encodedName());
        disposition->setList(copy);
    }
    return disposition;
}

QString ZIMAPMessage::disposition()
{
    // With no needed fields the loop in useBodyStructure finds nothing missing, so this call sends
    // no FETCH for header fields.
    if (!useBodyStructure({}))
        return ZMessage::disposition();
    return _bodyStructure ? _bodyStructure->disposition() : QString();
}

QString ZIMAPMessage::contentID()
{
    if (!useBodyStructure({ZStrContentID}))
        return ZMessage::contentID();
    return _bodyStructure ? asciiString(_bodyStructure->ID()) : QString();
}

QString ZIMAPMessage::contentMD5()
{
    if (!useBodyStructure({ZStrContentMD5}))
        return ZMessage::contentMD5();
    return _bodyStructure ? asciiString(_bodyStructure->MD5()) : QString();
}

std::optional<QStringList> ZIMAPMessage::contentLanguage()
{
    if (!useBodyStructure({ZStrContentLanguage}))
        return ZMessage::contentLanguage();
    // Without a structure the answer is nullopt rather than an empty list, which keeps "not known"
    // apart from "no languages".
    return _bodyStructure ? _bodyStructure->languages() : std::nullopt;
}
