// Reads the input as the request a second start sends the running program:
// a request that reads gives one non-empty path per NUL after the tag, and
// the paths written again read back as the same list.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/app/ZInstanceChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QStringList> files = ZInstanceChannel::filesOfRequest(bytes);
    if (!files)
        return 0;
    if (files->size() != bytes.count('\0') - 1)
        std::abort();
    QByteArray again("OSTR", 4);
    again += '\0';
    for (const QString &file : *files) {
        if (file.isEmpty())
            std::abort();
        again += file.toUtf8();
        again += '\0';
    }
    if (ZInstanceChannel::filesOfRequest(again) != files)
        std::abort();
    return 0;
}
