/*
 * Converts text bodies between the bytes of a content and a QString. Reading unifies line ends,
 * picks a charset from the content's type or from the bytes, and decodes; writing encodes first
 * and then converts line ends to CR LF. The plain representation does this work, and the enriched
 * one inherits it, changing only which types it accepts and the subtype it names.
 */
#include "ZMessage/mime/ZTextReps.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/streams/ZStream.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/mime/ZContent.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZPartContent.h"
#include "ZMessage/service/ZMessagingExceptions.h"

Z_DEFINE_CLASS(ZTextRep, ZContentRep, 0) {}
Z_DEFINE_CLASS(ZTextPlainRep, ZTextRep, 0) {}
Z_DEFINE_CLASS(ZTextEnrichedRep, ZTextPlainRep, 0) {}

namespace {

bool isMIMEContent(const std::shared_ptr<ZContent> &content)
{
    const auto partContent = std::dynamic_pointer_cast<ZPartContent>(content);
    return partContent && partContent->isMIMEPart();
}

// A null string means there is no text and becomes an empty variant; an empty but non-null string
// stays a valid text.
QVariant textVariant(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

QString ZTextRep::mediaType() const
{
    return ZMediaTypeText;
}

QByteArray ZTextRep::dataWithLineEnds(const QByteArray &bytes, qint64 newlineType)
{
    const qint64 found = zb::newlineType(bytes);
    if (found == newlineType || found == zb::ZNewlineTypeNone) return bytes;
    // If the conversion gives no result, the original bytes are passed on rather than lost.
    return zb::dataByConvertingNewlineTo(bytes, newlineType).value_or(bytes);
}

QString ZTextRep::mimeCharsetForContentType(const std::shared_ptr<ZContentType> &type)
{
    return type ? type->parameterForName(ZStrCharset) : QString();
}

bool ZTextPlainRep::canInitWithContentType(const ZContentType &type) const
{
    return type.isMediaType(ZMediaTypeText) && type.isSubType(ZSubTypePlain);
}

QString ZTextPlainRep::subType() const
{
    return ZSubTypePlain;
}

QVariant ZTextPlainRep::objectWithContent(const std::shared_ptr<ZContent> &content)
{
    if (!content) return QVariant();
    QByteArray bytes = content->content();
    if (bytes.isNull()) return QVariant();
    bytes = dataWithLineEnds(bytes, zb::ZNewlineTypeLF);
    const QString charset = mimeCharsetForContentType(content->contentType());
    if (!charset.isEmpty()) return textVariant(zm::stringWithData(bytes, charset));
    // ISO-2022-JP is a 7-bit encoding, so the ASCII branch below would accept its escape sequences
    // as ordinary characters; the ESC test therefore comes first.
    if (bytes.contains('\x1B'))
        return textVariant(zm::stringWithData(bytes, ZMimeCharsetISO2022JP));
    if (isMIMEContent(content)) return textVariant(zStringFromBytes(bytes, NSASCIIStringEncoding));
    return textVariant(zm::stringWithData(
        bytes,
        ZMimeCharsetManager::sharedMimeCharsetManager().defaultMimeCharsetNameForDecoding()));
}

void ZTextPlainRep::writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                                const std::shared_ptr<ZContentType> &type)
{
    if (!object.isValid() || !stream) return;
    // The exact type is tested because toString would also turn other variants, such as the number
    // 5, into text.
    if (object.metaType() != QMetaType::fromType<QString>()) raiseWrongObject(object);
    QString charset = mimeCharsetForContentType(type);
    if (charset.isEmpty()) charset = ZMimeCharsetASCII;
    const QString text = object.toString();
    QByteArray bytes = zm::dataUsingMimeCharset(text, charset, false, true);
    // A null QByteArray is also empty, so this test must precede isEmpty: swapped, text the
    // charset cannot hold would be dropped silently instead of raising.
    if (bytes.isNull())
        ZException::raise(ZMessagingException, "The text cannot be written in the charset '%@'",
                          charset);
    if (bytes.isEmpty()) return;
    stream->writeData(dataWithLineEnds(bytes, zb::ZNewlineTypeCRLF));
}

bool ZTextEnrichedRep::canInitWithContentType(const ZContentType &type) const
{
    return type.isMediaType(ZMediaTypeText) &&
           (type.isSubType(ZSubTypeEnriched) || type.isSubType(ZSubTypeRichtext));
}

QString ZTextEnrichedRep::subType() const
{
    return ZSubTypeEnriched;
}
