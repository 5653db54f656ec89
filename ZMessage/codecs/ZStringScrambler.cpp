/*
 * Turns a text into XORed Base64 bytes and back. Both directions take their key from keyBytes and
 * share the xored step, because XORing twice with the same key restores the bytes. Writing goes
 * UTF-8, XOR, Base64; reading undoes these in reverse order.
 */
#include "ZMessage/codecs/ZStringScrambler.h"

#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZBasic/streams/ZBase64.h"

namespace zm {

const QString ZScramblingFallbackKeyDefaultsKey = QStringLiteral("ZScramblingFallbackKey");
// The "%@" marks are plain key characters; nothing here formats them.
const QString defaultScramblingFallbackKey = QStringLiteral("ZMessage:%@:scramble:%@!");

namespace {

// The key bytes to use, logging when the fallback stands in for a missing key.
QByteArray keyBytes(const QString &key, const char *operation)
{
    if (!key.isEmpty())
        return key.toUtf8();
    ZLog("%s: no key given; the fallback key is used", operation);
    return scramblingFallbackKey().toUtf8();
}

// The key must not be empty, as its size is the divisor. The index wraps: with a 3-byte key, byte
// 4 meets key byte 1.
QByteArray xored(QByteArray bytes, const QByteArray &key)
{
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    return bytes;
}

} // namespace

QString scramblingFallbackKey()
{
    const QString key =
        ZUserDefaults::standardUserDefaults().stringForKey(ZScramblingFallbackKeyDefaultsKey);
    return key.isEmpty() ? defaultScramblingFallbackKey : key;
}

QByteArray dataByEncryptingWithKey(const QString &string, const QString &key)
{
    if (string.isEmpty())
        return QByteArray("");
    const QByteArray k = keyBytes(key, "-[QString dataByEncryptingWithKey:]");
    return zb::base64DataWithoutLineBreaks(xored(string.toUtf8(), k));
}

QString stringByDecryptingData(const QByteArray &data, const QString &key)
{
    if (data.isNull())
        return QString();
    // This test comes before keyBytes, so a value read as it stands, such as the five bytes
    // "hello", logs no missing key.
    if (data.isEmpty() || data.size() % 4 != 0)
        return zStringFromBytes(data, NSUTF8StringEncoding);
    const QByteArray k = keyBytes(key, "+[QString stringByDecryptingData:withKey:]");
    const QByteArray decoded = zb::dataWithBase64Data(data);
    if (decoded.isNull())
        return QString();
    return zStringFromBytes(xored(decoded, k), NSUTF8StringEncoding);
}

} // namespace zm
