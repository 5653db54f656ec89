#include "ZMessage/mime/ZHeader.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentType.h"

Z_DEFINE_CLASS(ZHeader, ZObject, 0) {}

namespace {

const char kDecodedValueOperation[] = "-[ZHeader decodedValue:usingMimeCharset:]";

// The bytes as ASCII text; null when one is not ASCII.
QString asciiText(const QByteArray &bytes)
{
    return zStringFromBytes(bytes, NSASCIIStringEncoding);
}

QString decodedText(const QByteArray &unfolded, const QString &mimeCharset)
{
    try {
        return zm::stringByDecodingText(unfolded, mimeCharset);
    } catch (const ZException &e) {
        if (e.name() != ZUnsupportedEncodingException)
            throw;
        ZLog("%@: %@", kDecodedValueOperation, e);
        return asciiText(unfolded);
    }
}

// The parsed field's display text; the ASCII reading of the bytes when it
// does not parse, else null (the caller then reads it as text).
template <typename Parse> QString decodedField(const QByteArray &unfolded, Parse parse)
{
    try {
        const QString text = parse(unfolded)->string();
        if (!text.isNull())
            return text;
    } catch (const ZException &e) {
        if (e.name() != ZParseException)
            throw;
        ZLog("%@: %@", kDecodedValueOperation, e);
    }
    return asciiText(unfolded);
}

} // namespace

ZHeader::ZHeader(const QByteArray &value, QByteArrayView name) : m_name(name), m_value(value) {}

ZHeader::ZHeader(const QByteArray &value, const ZHeaderName &name) : m_name(name), m_value(value)
{
}

std::shared_ptr<ZHeader> ZHeader::headerWithValue(const QByteArray &value, QByteArrayView name)
{
    return std::make_shared<ZHeader>(value, name);
}

std::shared_ptr<ZHeader> ZHeader::headerWithValue(const QByteArray &value,
                                                  const ZHeaderName &name)
{
    return std::make_shared<ZHeader>(value, name);
}

QString ZHeader::decodedValue(ZAddressDisplay display, const QString &mimeCharset) const
{
    const QByteArray unfolded = zm::unfoldedData(m_value);
    if (unfolded.isNull())
        return QString();
    if (m_name.isEmpty())
        return decodedText(unfolded, mimeCharset);
    (void)display;
    QString text;
    if (m_name.isEqualCaseInsensitive("Content-Type"))
        text = decodedField(unfolded, &ZContentType::contentTypeWithData);
    else if (m_name.isEqualCaseInsensitive("Content-Disposition"))
        text = decodedField(unfolded, &ZContentDisposition::contentDispositionWithData);
    return text.isNull() ? decodedText(unfolded, mimeCharset) : text;
}

QString ZHeader::description(ZAddressDisplay display, const QString &mimeCharset) const
{
    if (m_name.isEmpty())
        return QString(QLatin1String(""));
    const QString value = decodedValue(display, mimeCharset);
    return m_name.toString() + QStringLiteral(": ") + (value.isNull() ? QString() : value);
}
