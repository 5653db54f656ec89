#include "ZMessage/codecs/ZTransferEncodings.h"

const QString ZMime7BitEncoding = QStringLiteral("7bit");
const QString ZMime8BitEncoding = QStringLiteral("8bit");
const QString ZMimeBinaryEncoding = QStringLiteral("binary");
const QString ZMimeQPEncoding = QStringLiteral("quoted-printable");
const QString ZMimeBase64Encoding = QStringLiteral("base64");
const QString ZMimeUUEncodeEncoding = QStringLiteral("uuencode");
const QString ZMimeXUUEncodeEncoding = QStringLiteral("x-uuencode");

const qint64 ZQPLineMaxLen = 76;

namespace zm {
namespace {

bool startsWithByteOrderMark(const QByteArray &data)
{
    return data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF") ||
           data.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)) ||
           data.startsWith(QByteArray("\xFF\xFE\x00\x00", 4));
}

bool hasFromLine(const QByteArray &data)
{
    if (data.startsWith("From "))
        return true;
    for (qsizetype at = data.indexOf("From "); at > 0; at = data.indexOf("From ", at + 1)) {
        if (data.at(at - 1) == '\r' || data.at(at - 1) == '\n')
            return true;
    }
    return false;
}

} // namespace

const QString &preferredMimeEncodingAsText(const QByteArray &data, bool text, bool attachment)
{
    qint64 eightBit = 0;
    for (char c : data)
        eightBit += (static_cast<unsigned char>(c) & 0x80) ? 1 : 0;
    const qint64 all = data.size();
    const qint64 sevenBit = all - eightBit;
    if (!text)
        return eightBit == 0 ? ZMimeQPEncoding : ZMimeBase64Encoding;
    if (eightBit == 0) {
        if (attachment || hasFromLine(data))
            return ZMimeQPEncoding;
        return ZMime7BitEncoding;
    }
    if (3 * sevenBit <= 2 * all || startsWithByteOrderMark(data))
        return ZMimeBase64Encoding;
    return ZMimeQPEncoding;
}

} // namespace zm
