// Splits the input, read as the text after "mailto:", into recipients and
// fields; every field must come from a piece of the query that held "=".
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZURL.h"
#include "ZMessage/codecs/ZMailToURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZURL url = ZURL::fromBytes("mailto:" + body, NSISOLatin1StringEncoding);
    QString mailTo;
    zm::ZMailToHeaders headers;
    if (!zm::getMailTo(url, &mailTo, &headers) || mailTo.isNull())
        std::abort();
    if (headers.size() > body.count('=') || headers.size() > body.count('&') + 1)
        std::abort();
    for (const auto &[name, value] : headers) {
        if (name.isNull() || value.isNull())
            std::abort();
    }
    return 0;
}
