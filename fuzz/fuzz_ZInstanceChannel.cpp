// Reads the input as the request a second start sends the running program:
// a request that reads gives one non-empty entry per NUL after the tag
// (files, mailto URLs, at most one check), and the entries written again
// read back as the same request.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/app/ZInstanceChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<ZInstanceRequest> request = ZInstanceChannel::parseRequest(bytes);
    const std::optional<QStringList> files = ZInstanceChannel::filesOfRequest(bytes);
    if (!request) {
        if (files)
            std::abort();
        return 0;
    }
    if (request->files.size() + request->mailToURLs.size() > bytes.count('\0') - 1)
        std::abort();
    if (files && *files != request->files)
        std::abort();
    QByteArray again("OSTR", 4);
    again += '\0';
    for (const QStringList *entries : {&request->files, &request->mailToURLs})
        for (const QString &entry : *entries) {
            if (entry.isEmpty())
                std::abort();
            again += entry.toUtf8();
            again += '\0';
        }
    if (request->checksMail)
        again += QByteArray("--check-mail", 13);
    if (ZInstanceChannel::parseRequest(again) != request)
        std::abort();
    return 0;
}
