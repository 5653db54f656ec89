/*
 * Makes bytes printable for error texts; the backslash is escaped as well, so a literal \x41 in
 * the input shows as \x5cx41 and cannot pass for an escape.
 */
#include "Platform/archive/ZTypedStream.h"

namespace ztypedstream {

QString printable(QByteArrayView bytes)
{
    constexpr qsizetype maxShownBytes = 64;
    QString out;
    for (qsizetype i = 0; i < std::min(bytes.size(), maxShownBytes); ++i) {
        const uchar b = uchar(bytes[i]);
        if (b >= 0x20 && b < 0x7f && b != '\\')
            out += QChar(b);
        else
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QChar(u'0'));
    }
    if (bytes.size() > maxShownBytes) out += QStringLiteral("...");
    return out;
}

} // namespace ztypedstream
