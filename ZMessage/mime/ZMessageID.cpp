/*
 * Cuts out the first bracketed ID, looking for the closing bracket only after the opening one, so
 * "> <a@x>" yields "<a@x>".
 */
#include "ZMessage/mime/ZMessageID.h"

#include "Platform/text/ZStringEncoding.h"

namespace zm {

QString initMessageIDWithData(const QByteArray &data)
{
    const qsizetype open = data.indexOf('<');
    if (open < 0) return QString();
    const qsizetype close = data.indexOf('>', open + 1);
    if (close < 0) return QString();
    return zStringFromBytes(QByteArrayView(data).sliced(open, close - open + 1),
                            NSASCIIStringEncoding);
}

} // namespace zm
