// Reads the input as a mirror folder's "MessageCache". A damaged file must
// end in the short-data failure; what reads must write itself back and read
// back to the same bytes, every element with a plain file name or none, and
// the end of its counted records must be found the same way appends find it.
#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCacheFile.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ZOCacheElements elements;
    bool skipped = false;
    try {
        elements = ZOMessageCacheFile::elementsWithData(bytes, QStringLiteral("fuzz"), &skipped);
    } catch (const ZException &e) {
        if (e.reason() != QLatin1String("*** End of data encountered prematurely"))
            std::abort();
        return 0;
    }
    for (const auto &element : elements)
        if (element->hasString(ZOCacheElement::Field::FileName) && !ostrel::isPlainFileName(element->fileName()))
            std::abort();
    // An append finds the same end (the counted records all read).
    if (!bytes.isEmpty()) {
        const qsizetype end = ZOMessageCacheFile::endOfCountedRecords(bytes);
        if (end < ZOMessageCacheFile::headerBytes || end > bytes.size())
            std::abort();
    }
    const QByteArray written = ZOMessageCacheFile::dataWithElements(elements);
    const ZOCacheElements again = ZOMessageCacheFile::elementsWithData(written, QStringLiteral("fuzz"));
    if (again.size() != elements.size() || ZOMessageCacheFile::dataWithElements(again) != written)
        std::abort();
    if (ZOMessageCacheFile::endOfCountedRecords(written) != written.size())
        std::abort();
    return 0;
}
