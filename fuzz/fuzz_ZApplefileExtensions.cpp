// Reads the input as an application/applefile body: the header check and
// every entry reader, which must stay inside the data whether the check
// passes or not. Each entry is a piece of the input, and the Finder
// information is that piece, padded and byte-swapped.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZLog.h"
#include "ZMessage/mime/ZApplefileExtensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)zm::isValidASData(input);
    for (const QByteArray &entry :
         {zm::dataForkWithASData(input), zm::resourceForkWithASData(input),
          zm::realnameWithASData(input), zm::commentWithASData(input)}) {
        if (!entry.isNull() && !input.contains(entry))
            std::abort();
    }
    const QByteArray info = zm::finderInfoWithASData(input);
    if (!info.isEmpty() && info.size() < 32)
        std::abort();
    return 0;
}
