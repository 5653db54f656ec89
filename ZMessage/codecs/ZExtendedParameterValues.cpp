// RFC 2231 extended parameter values (charset'language'percent-encoded),
// read and written.
#include "ZMessage/codecs/ZEncodedWords.h"

#include "Platform/core/ZException.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

namespace zm {

QString stringByDecodingValue(const QByteArray &data, const QString &mimeCharset)
{
    if (data.isNull())
        return QString();
    if (data.isEmpty())
        return QString(QLatin1String(""));
    // Only the first two apostrophes act as separators and the language between them is dropped,
    // so "us-ascii'en'it's" gives the value "it's".
    const qsizetype first = data.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : data.indexOf('\'', first + 1);
    if (second < 0)
        throw ZException(ZParseException, QStringLiteral("Illegal format of extended-initial-value"));
    const QString charset = mimeCharset.isEmpty() ? QString::fromLatin1(data.left(first)) : mimeCharset;
    QByteArray bytes;
    bytes.reserve(data.size() - second);
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    for (qsizetype i = second + 1; i < data.size(); ++i) {
        const char c = data.at(i);
        // A percent sign without two hex digits after it is copied as it stands, so "100%"
        // survives; "%E3" gives 14 * 16 + 3 = 227.
        if (c == '%' && i + 2 < data.size() && hex(data.at(i + 1)) >= 0 && hex(data.at(i + 2)) >= 0) {
            bytes += char(hex(data.at(i + 1)) * 16 + hex(data.at(i + 2)));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // The charset is applied only after all escapes are undone, because one multi-byte character
    // may be spread over several %XX groups.
    return stringWithData(bytes, charset);
}

QByteArray dataByEncodingValueWithAttribute(const QString &string, bool withAttribute,
                                            const QString &mimeCharset)
{
    const QString charset = mimeCharset.isEmpty() ? preferredMimeCharset(string) : mimeCharset;
    // This return comes before the prefix is written, so ASCII text carries no "charset''" even
    // with withAttribute, and none of its bytes are percent-encoded.
    if (charset.compare(ZMimeCharsetASCII, Qt::CaseInsensitive) == 0 &&
        zCanConvertString(string, NSASCIIStringEncoding))
        return string.toLatin1();
    const QByteArray bytes = dataUsingMimeCharset(string, charset);
    if (bytes.isNull())
        return QByteArray();
    static const char hexDigits[] = "0123456789ABCDEF";
    QByteArray out;
    if (withAttribute)
        out += charset.toLatin1() + "''";
    for (char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE3 could give a negative
        // index into hexDigits below. As unsigned it splits into 14 and 3 and is written "%E3".
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += c;
        } else {
            out += '%';
            out += hexDigits[b >> 4];
            out += hexDigits[b & 0xF];
        }
    }
    return out;
}

} // namespace zm
