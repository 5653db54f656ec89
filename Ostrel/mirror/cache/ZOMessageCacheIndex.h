#pragma once
// ZOMessageCacheIndex: the two index files of a mirror folder's "Message"
// directory, the summaries "MessageCache" (ZOMessageCacheFile) and the
// counts "MessageStatus", and the time stamp of the directory that says
// whether they are current. It reads them, writes them durably (a hidden
// temporary synced and renamed over the old file, the directory synced) and
// adds records to a closed folder's index in place. It keeps no state but
// the path: the message cache that owns it holds its lock around every call.
//
// The time stamp rule (docs/message-cache.md): after every index write the
// directory's time is set one second before the older index file, and the
// index counts as current only while the directory is strictly older than
// both, so any later change to the directory makes the next load repair.

#include <QList>
#include <QString>
#include <memory>

#include "Ostrel/mirror/cache/ZOMessageCounts.h"

class ZOCacheElement;
using ZOCacheElements = QList<std::shared_ptr<ZOCacheElement>>;

class ZOMessageCacheIndex {
public:
    // The "Message" directory.
    explicit ZOMessageCacheIndex(const QString &directory);

    static QString cacheFileName();  // "MessageCache"
    static QString statusFileName(); // "MessageStatus"
    QString cachePath() const;
    QString statusPath() const;

    struct Contents {
        ZOCacheElements elements;
        // Entries without a plain file name were left out (logged): the
        // index should be written again without them.
        bool skippedEntries = false;
        // The file did not read: it was moved aside to "MessageCache.corrupt"
        // (logged "Cannot load cache from '%@': %@"), and the folder's files
        // must be looked at again.
        bool movedAside = false;
    };
    // The elements of "MessageCache": none when it is missing. Raises
    // NSGenericException "Cannot load cache from '%@': %@" when a file that
    // does not read cannot be moved aside either.
    Contents read() const;
    // The counts of "MessageStatus": zeros when it is missing; one that does
    // not read is logged and reads as zeros.
    ZOMessageCounts readCounts() const;

    // Durable writes of whole files; raise NSGenericException "Cannot write
    // cache to '%@': %s" or "Cannot write status to '%@': %s".
    void writeElements(const ZOCacheElements &elements) const;
    void writeCounts(const ZOMessageCounts &counts) const;
    // Writes the records after the last counted one of "MessageCache"
    // (cutting what a crash left behind it), syncs them, and only then
    // counts them and syncs again. False, with nothing written, when the
    // file is of another version or its counted records do not read; raises
    // "Cannot write cache to '%@': ..." when the file cannot be written.
    bool appendRecords(const ZOCacheElements &elements) const;

    // Whether the directory changed after the index files were last written
    // (a missing file counts as written at time 0).
    bool isOutOfDate() const;
    enum class Stamp {
        // Everything in the directory is in the index: the directory is set
        // one second before the older index file.
        Current,
        // A message file may be missing from the index (a name in flight,
        // changes not written): the directory is set to the index's time, so
        // the next load repairs.
        Pending,
    };
    // Nothing when an index file is missing; a failure is logged.
    void stamp(Stamp stamp) const;
    // After records were added in place: the directory is made at least as
    // new as the index files, so that the files that were there before are
    // looked at on the next load.
    void keepDirectoryNoOlderThanIndex() const;

private:
    bool moveAside(const QString &reason) const;

    const QString _directory;
};
