// Reads any bytes as an archive of objects, as the stored files are read.
// Malformed input must end in a ZException; what reads must write back, and
// writing what that gives back must produce the same bytes again.
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"

#include <cstdint>
#include <cstdlib>

static QVariantList readAll(const QByteArray &bytes)
{
    ZUnarchiver unarchiver(bytes);
    QVariantList values;
    while (!unarchiver.isAtEnd())
        values.append(unarchiver.decodeObject());
    return values;
}

static QByteArray writeAll(const QVariantList &values)
{
    ZArchiver archiver;
    for (const QVariant &v : values)
        archiver.encodeObject(v);
    return archiver.archiverData();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QVariantList values;
    try {
        values = readAll(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const ZException &) {
        return 0;
    }
    const QByteArray first = writeAll(values);
    if (writeAll(readAll(first)) != first) std::abort();
    return 0;
}
