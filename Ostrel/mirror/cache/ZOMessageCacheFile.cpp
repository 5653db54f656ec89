#include "Ostrel/mirror/cache/ZOMessageCacheFile.h"

#include <QtEndian>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOCacheRecordReader.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZLog.h"
#include "ZLocal/index/ZBulkArena.h"

namespace {

// Room reserved per record when writing: most records are smaller.
constexpr qsizetype reservedRecordBytes = 512;

} // namespace

ZOMessageCacheFile::Header ZOMessageCacheFile::headerWithData(QByteArrayView bytes)
{
    ZOCacheRecordReader reader(bytes);
    Header header;
    header.cacheVersion = reader.readUInt32();
    header.elementVersion = reader.readUInt32();
    const quint32 count = reader.readUInt32();
    header.count = count >= noList ? 0 : count;
    return header;
}

ZOCacheElements ZOMessageCacheFile::elementsWithData(QByteArrayView bytes, const QString &path, bool *skipped)
{
    ZOCacheElements elements;
    if (bytes.isEmpty())
        return elements;
    const Header header = headerWithData(bytes);
    ZOCacheRecordReader reader(bytes.sliced(headerBytes));
    // Every record takes far more than 64 bytes: a count the bytes cannot
    // hold is refused before anything is reserved for it.
    constexpr qsizetype minimumRecordBytes = 112;
    if (qint64(header.count) * minimumRecordBytes > reader.bytesLeft())
        ZOCacheRecordReader::raiseEndOfData();
    elements.reserve(qsizetype(header.count));
    // A large index: the elements and their strings (no more bytes than the
    // file) in one block, filled at once rather than page by page.
    std::shared_ptr<ZBulkArena> arena;
    if (header.count >= quint32(zlocal::bulkObjectCount))
        arena = std::make_shared<ZBulkArena>(size_t(header.count) * zlocal::bulkFootprint<ZOCacheElement>()
                                             + size_t(reader.bytesLeft()));
    for (quint32 i = 0; i < header.count; ++i) {
        auto element = arena ? std::allocate_shared<ZOCacheElement>(ZBulkAllocator<ZOCacheElement>(arena))
                             : std::make_shared<ZOCacheElement>();
        element->decode(reader, arena.get());
        if (element->hasString(ZOCacheElement::Field::FileName)
            && !ostrel::isPlainFileName(element->fileName())) {
            // Never follow a name that is not one plain component; the
            // file it names (if any) is left alone.
            ZLog("Message cache '%@': entry %ld has no plain file name; skipped", path, qint64(i) + 1);
            if (skipped)
                *skipped = true;
            continue;
        }
        elements.append(std::move(element));
    }
    return elements;
}

qsizetype ZOMessageCacheFile::endOfCountedRecords(QByteArrayView bytes)
{
    const Header header = headerWithData(bytes);
    ZOCacheRecordReader reader(bytes.sliced(headerBytes));
    for (quint32 i = 0; i < header.count; ++i)
        reader.skipRecord();
    return headerBytes + reader.position();
}

QByteArray ZOMessageCacheFile::recordsWithElements(const ZOCacheElements &elements)
{
    QByteArray out;
    out.reserve(elements.size() * reservedRecordBytes);
    for (const auto &element : elements)
        element->encode(out);
    return out;
}

QByteArray ZOMessageCacheFile::countData(quint32 count)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(count, out.data());
    return out;
}

QByteArray ZOMessageCacheFile::dataWithElements(const ZOCacheElements &elements)
{
    QByteArray out;
    out.reserve(headerBytes + elements.size() * reservedRecordBytes);
    out += countData(cacheVersion);
    out += countData(elementVersion);
    out += countData(quint32(elements.size()));
    for (const auto &element : elements)
        element->encode(out);
    return out;
}
