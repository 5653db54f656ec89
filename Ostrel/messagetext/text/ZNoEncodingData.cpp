/*
 * Maps bytes to UTF-16 units of the same value and back, so text edited between the two calls
 * keeps its untouched bytes.
 */
#include "Ostrel/messagetext/text/ZNoEncodingData.h"

#include "Platform/core/ZLog.h"

namespace ostrel {

QString initWithDataNoEncoding(const QByteArray &data)
{
    // Gives an empty string that is not null, even for null data.
    if (data.isEmpty())
        return QStringLiteral("");
    return QString::fromLatin1(data);
}

QByteArray noEncodingData(const QString &string)
{
    QByteArray data(string.size(), Qt::Uninitialized);
    int logged = 0;
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t unit = string.at(i).unicode();
        if (unit > 0xFF && logged < maxLossyCharacterLogLines) {
            ZLog("Lossy character 0x%04x", unsigned(unit));
            ++logged;
        }
        // Keeps the length at one byte per unit: U+3042 becomes 0x42.
        data[i] = char(unit & 0xFF);
    }
    return data;
}

} // namespace ostrel
