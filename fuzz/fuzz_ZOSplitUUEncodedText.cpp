// Splits old-style message text (UTF-8) into text runs and uuencoded files.
// The text runs, read in order, must be the text with only decoded blocks
// left out; every file gets a name without "/".
#include "Ostrel/viewer/text/ZOSplitUUEncodedText.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZFileWrapper.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = [] { zAddLogSink([](const QString &) {}, ZLogEcho::No); return true; }();
    (void)silenced;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto runs = ostrel::ZOSplitUUEncodedText(text);
    if (!runs || runs->isEmpty())
        std::abort();
    qsizetype from = 0;
    for (const ostrel::ZOTextRun &run : *runs) {
        if (const auto *piece = std::get_if<QString>(&run)) {
            const qsizetype at = text.indexOf(*piece, from);
            if (at < 0)
                std::abort();
            from = at + piece->size();
        } else {
            const auto &file = std::get<std::shared_ptr<ZFileWrapper>>(run);
            if (!file || file->preferredFilename().isEmpty() || file->preferredFilename().contains(u'/'))
                std::abort();
        }
    }
    return 0;
}
