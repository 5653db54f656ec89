/*
 * Holds a media type, a subtype and their parameters, read from a header value or set from a
 * "type/subtype" string. Parsing goes through the header tokenizer first and cuts the bytes at the
 * slash and semicolon when the tokens do not fit. Comparisons ignore case and parameters and treat
 * a subtype beginning with "*" as a wildcard, which also dictates how the hash is made. The Mac
 * type, creator and hide-extension values live in the parameters and are converted on each access.
 */
#include "ZMessage/mime/ZContentType.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderParser.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/mime/ZApplefileExtensions.h"
#include "ZMessage/mime/ZHeaderNames.h"

const QString ZMediaTypeText = QStringLiteral("text");
const QString ZMediaTypeMultipart = QStringLiteral("multipart");
const QString ZMediaTypeMessage = QStringLiteral("message");
const QString ZMediaTypeApplication = QStringLiteral("application");
const QString ZMediaTypeImage = QStringLiteral("image");
const QString ZMediaTypeAudio = QStringLiteral("audio");
const QString ZMediaTypeVideo = QStringLiteral("video");
const QString ZMediaTypeModel = QStringLiteral("model");
const QString ZSubTypePlain = QStringLiteral("plain");
const QString ZSubTypeHTML = QStringLiteral("html");
const QString ZSubTypeEnriched = QStringLiteral("enriched");
const QString ZSubTypeRichtext = QStringLiteral("richtext");
const QString ZSubTypeMixed = QStringLiteral("mixed");
const QString ZSubTypeAlternative = QStringLiteral("alternative");
const QString ZSubTypeRelated = QStringLiteral("related");
const QString ZSubTypeParallel = QStringLiteral("parallel");
const QString ZSubTypeRFC822 = QStringLiteral("rfc822");
const QString ZSubTypePartial = QStringLiteral("partial");
const QString ZSubTypeExternalBody = QStringLiteral("external-body");
const QString ZSubTypeDeliveryStatus = QStringLiteral("delivery-status");
const QString ZSubTypeDispositionNotification = QStringLiteral("disposition-notification");
const QString ZMimeTypeTextPlain = QStringLiteral("text/plain");

Z_DEFINE_CLASS(ZContentType, ZMimeHeader, 0) {}

namespace {

// Null equals only null. QString's compare treats null and empty text as equal, so without the
// first test an unset type would match an empty one.
bool equalIgnoringCase(const QString &a, const QString &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// ASCII bytes as text, trimmed of white space and line breaks; null when a
// byte is not ASCII.
QString trimmedAscii(QByteArrayView bytes)
{
    const QString text = zStringFromBytes(bytes, NSASCIIStringEncoding);
    return text.isNull() ? text : text.trimmed();
}

} // namespace

ZContentType::ZContentType(const QString &mediaType, const QString &subType,
                           const ZMimeParameters &parameters)
    : m_mediaType(mediaType), m_subType(subType)
{
    setParameters(parameters);
}

std::shared_ptr<ZContentType> ZContentType::contentType()
{
    return std::make_shared<ZContentType>(ZMediaTypeText, ZSubTypePlain,
                                          ZMimeParameters{{ZStrCharset, ZMimeCharsetASCII}});
}

std::shared_ptr<ZContentType> ZContentType::contentTypeWithData(const QByteArray &data)
{
    auto type = std::make_shared<ZContentType>();
    type->parse(data);
    return type;
}

std::shared_ptr<ZContentType>
ZContentType::contentTypeWithMimeType(const QString &mimeType, const ZMimeParameters &parameters)
{
    auto type = std::make_shared<ZContentType>();
    type->setMimeType(mimeType);
    type->setParameters(parameters);
    return type;
}

std::shared_ptr<ZContentType>
ZContentType::contentTypeWithMediaType(const QString &mediaType, const QString &subType,
                                       const ZMimeParameters &parameters)
{
    return std::make_shared<ZContentType>(mediaType, subType, parameters);
}

void ZContentType::setMimeType(const QString &mimeType)
{
    // Empty text leaves the current types as they are, so contentTypeWithMimeType given an empty
    // string returns an object whose two types are still null.
    if (mimeType.isEmpty())
        return;
    // Only the first slash divides: " text / x/y" becomes "text" and "x/y". Both halves may end up
    // empty; only a missing slash raises.
    const qsizetype slash = mimeType.indexOf(u'/');
    if (slash < 0)
        throw ZException(ZParseException, QString(QLatin1String("")));
    m_mediaType = mimeType.first(slash).trimmed();
    m_subType = mimeType.sliced(slash + 1).trimmed();
}

void ZContentType::parse(const QByteArray &data)
{
    ZHeaderParser parser(data, ZHeaderParser::Delimiters::MIME);
    const auto media = parser.next();
    // For "text/html; charset=utf-8" the tokens are the atom "text", the special "/" and the atom
    // "html", and the remainder goes to readParameters. The second next() runs only if the first
    // token is an atom, which does no harm since the fallback starts again from the bytes.
    if (media->type() == ZToken::Atom && parser.next()->type() == ZToken::special('/')) {
        const auto sub = parser.next();
        if (sub->type() == ZToken::Atom) {
            m_mediaType = QString::fromLatin1(media->value());
            m_subType = QString::fromLatin1(sub->value());
            readParameters(parser.remainder());
            return;
        }
    }
    // Not token/token (a quoted media type, say): cut the bytes by hand.
    const qsizetype slash = data.indexOf('/');
    if (slash < 0)
        throw ZException(ZParseException, QString(QLatin1String("")));
    // Unlike fromLatin1 above, this gives a null type when the bytes are not all ASCII, and
    // mimeType() is then null as well.
    m_mediaType = trimmedAscii(QByteArrayView(data).first(slash));
    const qsizetype semicolon = data.indexOf(';', slash);
    const qsizetype subEnd = semicolon < 0 ? data.size() : semicolon;
    // For "text/; charset=utf-8" the slash is at 4 and the semicolon at 5, so the length is 5 - 4
    // - 1 = 0 and the subtype is empty. Without a semicolon the subtype runs to the end of the
    // data.
    m_subType = trimmedAscii(QByteArrayView(data).sliced(slash + 1, subEnd - slash - 1));
    // The slice keeps its leading semicolon. A semicolon that is the last byte has no parameters
    // after it and is skipped.
    if (semicolon >= 0 && semicolon + 1 < data.size())
        readParameters(data.mid(semicolon));
}

bool ZContentType::isMediaType(const QString &mediaType) const
{
    // A null argument matches nothing, not even an unset media type, which equalIgnoringCase alone
    // would call equal.
    return !mediaType.isNull() && equalIgnoringCase(m_mediaType, mediaType);
}

bool ZContentType::isSubType(const QString &subType) const
{
    return !subType.isNull() && equalIgnoringCase(m_subType, subType);
}

QString ZContentType::mimeType() const
{
    // One missing half makes the whole name null, so string() and data() never pass on a half such
    // as "text/" for a null subtype.
    if (m_mediaType.isNull() || m_subType.isNull())
        return QString();
    return m_mediaType + u'/' + m_subType;
}

bool ZContentType::isMimeType(const QString &mimeType) const
{
    if (mimeType.isEmpty() || mimeType.indexOf(u'/') < 0)
        return false;
    ZContentType other;
    other.setMimeType(mimeType);
    return isEqual(other);
}

bool ZContentType::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    // The cast below relies on this class check.
    if (!other.isMemberOfClass(zclass()))
        return false;
    const auto &type = static_cast<const ZContentType &>(other);
    if (!equalIgnoringCase(m_mediaType, type.m_mediaType))
        return false;
    if (m_subType.startsWith(u'*') || type.m_subType.startsWith(u'*'))
        return true;
    return equalIgnoringCase(m_subType, type.m_subType);
}

size_t ZContentType::hash() const { return qHash(m_mediaType.toCaseFolded()); }

QString ZContentType::string() const { return stringWithParameters(mimeType()); }

QByteArray ZContentType::data() const
{
    return dataWithParameters(mimeType(), ZStrContentType);
}

// Decided by media type and subtype alone; the parameters play no part.
bool ZContentType::isApplefile() const
{
    return zm::isApplefile(m_mediaType, m_subType);
}

bool ZContentType::isAppleDouble() const
{
    return zm::isAppleDouble(m_mediaType, m_subType);
}

bool ZContentType::isBinhex() const
{
    return zm::isBinhex(m_mediaType, m_subType);
}

// There is no member behind this value: it is converted from the parameter text at each call, so a
// change of the parameters shows at once.
std::optional<quint32> ZContentType::xMacType() const
{
    return zm::xMacCodeForParameterValue(parameterForName(ZXMacTypeParameter));
}

void ZContentType::setXMacType(std::optional<quint32> code)
{
    setParameter(zm::parameterValueForXMacCode(code), ZXMacTypeParameter);
}

std::optional<quint32> ZContentType::xMacCreator() const
{
    return zm::xMacCodeForParameterValue(parameterForName(ZXMacCreatorParameter));
}

void ZContentType::setXMacCreator(std::optional<quint32> code)
{
    setParameter(zm::parameterValueForXMacCode(code), ZXMacCreatorParameter);
}

// Stored like the two codes above, but the result is a plain bool, so a caller cannot tell a
// missing parameter from one that was set.
bool ZContentType::xMacHideExtension() const
{
    return zm::xMacHideExtensionForParameterValue(parameterForName(ZXMacHideExtensionParameter));
}

void ZContentType::setXMacHideExtension(bool hidden)
{
    setParameter(zm::parameterValueForXMacHideExtension(hidden), ZXMacHideExtensionParameter);
}
