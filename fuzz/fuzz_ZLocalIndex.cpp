// Reads the input as a folder's MessageIndexArchive. A damaged archive must
// end in a ZException; what reads must write itself back and read back to
// the same elements, and give each header cache field alone as its record
// does. What the index's own reader takes, the generic one must read to the
// same elements.
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZLocal/index/ZIndexArchiveReader.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/mime/ZFlags.h"

#include <cstdint>
#include <cstdlib>

static QByteArray lineOf(const ZIndexElement &e)
{
    return e.fileName() + '|' + QByteArray::number(e.fileModificationTimeInterval()) + '|' + e.POP3UID().toUtf8()
           + '|' + QByteArray::number(e.size()) + '|' + QByteArray::number(e.headerSize()) + '|'
           + e.receivedDate() + '|' + ZEncodeHeaderCache(e.headerCache()) + '|'
           + e.correctedCharsetString().toUtf8() + '|'
           + (e.flags() ? e.flags()->description().toUtf8() : QByteArray()) + '\n';
}

// The index's own reader against the generic one.
static void compareReaders(const QByteArray &bytes)
{
    const auto fast = ZIndexArchiveReader::elementsWithData(bytes);
    if (!fast)
        return;
    const QVariantList list = ZUnarchiver::unarchiveObjectWithData(bytes).toList(); // must not throw
    if (qMax<qsizetype>(list.size() - 1, 0) != fast->size())
        std::abort();
    for (qsizetype i = 0; i < fast->size(); ++i) {
        const auto generic = zObject<ZIndexElement>(list.at(i + 1));
        if (!generic || lineOf(*generic) != lineOf(*fast->at(i)))
            std::abort();
    }
}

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
        summary += lineOf(*e);
    }
    return summary;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        compareReaders(bytes);
    } catch (const ZException &) {
        std::abort(); // the generic reader refused what the index's own took
    }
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
