#pragma once
// ZOMessageAppend: one append of messages to a message cache's "Message"
// directory, up to the elements that are to join the index. Messages go in
// batches (at most 256 messages and 16 MB of announced size). In a batch
// every file is written under a hidden name with no lock held (an IMAP
// message's bytes fetched for the whole batch first), then writeback of all
// is started, then each is synced, then each is linked to its final name
// under the cache's lock (the name stays "in flight"), then the directory is
// synced once: every file and name is durable before the index names it. A
// failure keeps the messages before it; a failed directory sync drops the
// whole batch's names and files. What a batch leaves of hidden files is
// removed as it goes (guards, whatever ends the batch).
//
// The thread of the append; the cache's lock (given) guards the names, and
// is taken only to give and release names.

#include <QByteArray>
#include <QList>
#include <exception>
#include <memory>
#include <vector>

#include "Ostrel/mirror/cache/ZOMessageFileNames.h"

class ZLock;
class ZMessage;
class ZOCacheElement;
class ZSession;
using ZOCacheElements = QList<std::shared_ptr<ZOCacheElement>>;
using ZMessageList = QList<std::shared_ptr<ZMessage>>;

// Whether appended messages known by their UID get their bodies written.
enum class ZOBodies { Cached, NotCached };

class ZOMessageAppend {
public:
    struct Options {
        // Messages without UID of the session get firstTemporaryUid + their
        // position as temporary UID, when it is 0 or more.
        qint64 firstTemporaryUid = -1;
        ZOBodies bodies = ZOBodies::Cached;
        std::shared_ptr<ZSession> session;
    };
    // Counts as an append under way (its hidden files are no leftovers for a
    // repair) until it is destroyed. Takes the lock.
    ZOMessageAppend(const QString &directory, ZLock &lock, ZOMessageFileNames &names, Options options);
    // Ends the append unless finish was called. Takes the lock.
    ~ZOMessageAppend();
    ZOMessageAppend(const ZOMessageAppend &) = delete;
    ZOMessageAppend &operator=(const ZOMessageAppend &) = delete;

    // Writes the messages' files; answers the failure that ended the append
    // (null when none). A message removed from its folder meanwhile is
    // skipped.
    std::exception_ptr write(const ZMessageList &messages);
    // The elements of the messages written, in order, their files named.
    const ZOCacheElements &written() const { return _written; }
    // With the lock held, once the elements written have joined the index
    // (or never will): releases the names it gave and ends the append.
    void finish();

private:
    struct Entry;
    using Entries = std::vector<Entry>;
    enum class Outcome { Done, Skipped, Failed };

    void writeBatch(const ZMessageList &messages, qsizetype first, qsizetype count);
    Entries makeEntries(const ZMessageList &messages, qsizetype first, qsizetype count);
    bool needsFile(const Entry &entry) const;
    void fetchBodies(Entries &entries) const;
    void writeFiles(Entries &entries);
    void syncFiles(Entries &entries);
    void nameFiles(Entries &entries);
    bool syncNames(Entries &entries);
    void collect(Entries &entries);
    template <typename Step> Outcome attempt(Step &&step);

    const QString _directory;
    ZLock &_lock;
    ZOMessageFileNames &_names; // guarded by _lock
    const Options _options;
    ZOMessageFileNames::Counter _counter;
    QList<QByteArray> _claimed; // names this append gave and has not withdrawn
    ZOCacheElements _written;
    std::exception_ptr _failure;
    bool _finished = false;
};
