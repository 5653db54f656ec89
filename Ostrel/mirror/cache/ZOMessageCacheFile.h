#pragma once
// ZOMessageCacheFile: the format of a mirror folder's index file
// "MessageCache", big-endian: the cache version (4 bytes), the element
// version (4 bytes), the element count N (4 bytes; 0x7FFFFFFF means no list
// was written and reads as none), then N element records (ZOCacheElement).
// Bytes after the N-th record are left over from a crash and never read. The
// file has no checksum: a count the records do not fill, or a record cut
// short, is a damaged file. Stateless; any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>

class ZOCacheElement;
using ZOCacheElements = QList<std::shared_ptr<ZOCacheElement>>;

class ZOMessageCacheFile {
public:
    // The versions this system writes (and the class versions of the cache
    // and of its elements).
    static constexpr quint32 cacheVersion = 0;
    static constexpr quint32 elementVersion = 0;
    // A count at or above this means "no list".
    static constexpr quint32 noList = 0x7fffffff;
    static constexpr qsizetype headerBytes = 12;
    static constexpr qsizetype countOffset = 8;

    struct Header {
        quint32 cacheVersion = 0;
        quint32 elementVersion = 0;
        // Counted records (a "no list" count gives 0).
        quint32 count = 0;
        bool isCurrent() const
        {
            return cacheVersion == ZOMessageCacheFile::cacheVersion
                   && elementVersion == ZOMessageCacheFile::elementVersion;
        }
    };

    // The header of the bytes; raises NSInternalInconsistencyException "***
    // End of data encountered prematurely" when they are shorter than it.
    static Header headerWithData(QByteArrayView bytes);
    // The elements of a whole file, in file order (empty bytes: none). Raises
    // the short-data failure for a damaged file. Names that are not plain
    // file names are left out, each logged ("Message cache '%@': entry %ld
    // has no plain file name; skipped"); *skipped (when given) then becomes
    // true.
    static ZOCacheElements elementsWithData(QByteArrayView bytes, const QString &path,
                                            bool *skipped = nullptr);
    // Where the counted records end (the header's count of them); raises the
    // short-data failure when they do not fit.
    static qsizetype endOfCountedRecords(QByteArrayView bytes);

    // A whole file of the elements, with the current versions.
    static QByteArray dataWithElements(const ZOCacheElements &elements);
    // The records of the elements alone.
    static QByteArray recordsWithElements(const ZOCacheElements &elements);
    // Four bytes of a count, big-endian.
    static QByteArray countData(quint32 count);
};
