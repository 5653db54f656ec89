// The usenet signature range of a message's text: always inside the text,
// running to its end unless an attachment character cuts it, and, when not
// empty, holding the "-- " marker line.
#include "Ostrel/viewer/view/ZOUsenetSignature.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZRange range = ostrel::usenetSignatureRange(text);
    if (range.location < 0 || range.length < 0 || range.maxRange() > text.size())
        std::abort();
    if (range.length == 0)
        return 0;
    const QString block = text.mid(range.location, range.length);
    if (!block.contains(QLatin1String("-- ")))
        std::abort();
    if (range.maxRange() != text.size() && text.at(range.maxRange()) != QChar(0xFFFC))
        std::abort();
    return 0;
}
