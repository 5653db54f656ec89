// Reads the input as a folder's MessageIndexArchive. A damaged archive must
// end in a ZException; what reads must write itself back and read back to
// the same elements, and give each header cache field alone as its record
// does.
#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/mime/ZFlags.h"

#include <cstdint>
#include <cstdlib>

static QByteArray summaryOf(const ZIndexElements &elements)
{
    QByteArray summary;
    for (const auto &e : elements) {
        if (!e->hasPlainFileName())
            std::abort();
        // A field taken alone is what the whole record says.
        for (int f = 0; f < ZHeaderCache::FieldCount; ++f)
            if (e->headerCacheField(ZHeaderCache::Field(f))
                != ZHeaderCacheFieldData(e->headerCache(), ZHeaderCache::Field(f)))
                std::abort();
        summary += e->fileName() + '|' + e->POP3UID().toUtf8() + '|' + QByteArray::number(e->size())
                   + '|' + QByteArray::number(e->headerSize()) + '|' + e->receivedDate() + '|'
                   + ZEncodeHeaderCache(e->headerCache()) + '|' + e->correctedCharsetString().toUtf8()
                   + '|' + (e->flags() ? e->flags()->description().toUtf8() : QByteArray()) + '\n';
    }
    return summary;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ZIndexElements elements;
    try {
        elements = ZMessageIndex::elementsWithArchiveData(bytes, QStringLiteral("fuzz"));
    } catch (const ZException &) {
        return 0;
    }
    QVariantList root{QStringLiteral("MessageIndexArchive")};
    for (const auto &e : elements)
        root.append(zVariant(e));
    const QByteArray again = ZArchiver::archivedDataWithRootObject(QVariant(root));
    if (summaryOf(ZMessageIndex::elementsWithArchiveData(again, QStringLiteral("fuzz"))) != summaryOf(elements))
        std::abort();
    return 0;
}
