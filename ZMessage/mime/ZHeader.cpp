/*
 * Turns the raw, possibly folded value of one header into text for display. decodedValue unfolds
 * the bytes, picks a reader by the header's name, and reads the value as header text with encoded
 * words when that reader gives null. The helpers report "nothing to show" with a null QString, so
 * null and empty must stay distinct along the whole path. description puts the name in front of
 * the result.
 */
#include "ZMessage/mime/ZHeader.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaderNames.h"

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
    return zm::stringByDecodingTextOrAsIs(unfolded, mimeCharset, kDecodedValueOperation);
}

// The parsed field's display text; the ASCII reading of the bytes when it
// does not parse, else null (the caller then reads it as text).
template <typename Parse> QString decodedField(const QByteArray &unfolded, Parse parse)
{
    // Only a parse failure is absorbed here; an exception of another name goes on to the caller. A
    // parse that succeeds with a null string takes the same ASCII path as one that failed.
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

bool isAddressHeader(const ZHeaderName &name)
{
    // Built on the first call, not at program start, because the name constants live in another
    // source file and the order of initialization between files is not fixed. A header missing
    // from this list, Return-Path for one, is shown as plain text.
    static const QList<QByteArray> names = [] {
        QList<QByteArray> bytes;
        for (const QString *n : {&ZStrFrom, &ZStrSender, &ZStrReplyTo, &ZStrTo, &ZStrCc, &ZStrBcc,
                                 &ZStrResentFrom, &ZStrResentSender, &ZStrResentTo, &ZStrResentCc,
                                 &ZStrResentBcc, &ZStrDispositionNotificationTo, &ZStrXConfirmReadingTo})
            bytes.append(n->toLatin1());
        return bytes;
    }();
    for (const QByteArray &n : names) {
        if (name.isEqualCaseInsensitive(n))
            return true;
    }
    return false;
}

// The addresses of the value as display text, or only their names (an
// address without one shows its addr-spec); null when nothing is shown, so
// that the value is then read as plain text.
QString decodedAddresses(const QByteArray &unfolded, ZAddressDisplay display, const QString &mimeCharset)
{
    const ZInetAddressList addresses = ZInetAddress::addressesWithData(unfolded, mimeCharset);
    if (addresses.isEmpty())
        return QString();
    if (display == ZAddressDisplay::Full) {
        const QString text = ZInetAddress::stringWithAddresses(addresses);
        // An empty result becomes null here, since decodedValue tests isNull to decide whether to
        // read the value as plain text.
        return text.isEmpty() ? QString() : text;
    }
    QStringList pieces;
    for (const auto &address : addresses) {
        const QString name = address->displayName();
        const QString piece = name.isEmpty() ? address->addrSpec() : name;
        // An address with neither a display name nor an addr-spec adds no piece, so the joined
        // text has no stray comma.
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces.isEmpty() ? QString() : pieces.join(QLatin1String(", "));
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
    // Stays null until a reader yields something; a null left by a reader, or by a name that
    // matches no branch, leads to the plain text reading at the end.
    QString text;
    if (isAddressHeader(m_name))
        text = decodedAddresses(unfolded, display, mimeCharset);
    else if (m_name.isEqualCaseInsensitive("Content-Type"))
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
