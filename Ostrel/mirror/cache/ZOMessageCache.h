#pragma once
// ZOMessageCache: the "Message" directory of one folder of an IMAP
// account's offline mirror, as the folder objects of that directory hold it:
// one file per mirrored message, the index "MessageCache" with one summary
// (ZOCacheElement) per message, the counts "MessageStatus", the directory
// ".TemporaryItems" for bodies being fetched, and ".Orphans" for message
// files a repair could not place. Opened and closed with a count: the first
// open loads the index (repairing it when the directory changed behind it),
// the elements stay in memory while open, and the last close writes them.
// It keeps the counts of closed folders, and appends straight into the index
// of a closed folder. Its helpers each do one job: the index files and the
// directory's time stamp (ZOMessageCacheIndex), the repair
// (ZOMessageCacheRepair), the process-wide registry (ZOMessageCacheRegistry),
// an append's files (ZOMessageAppend), the element list (ZOCacheElementList)
// and the names of files not indexed yet (ZOMessageFileNames). The
// operations on elements and the observers are in
// ZOMessageCacheElements.cpp, appends in ZOMessageCacheAppend.cpp.
//
// Crash safety (docs/message-cache.md): every file is written under a hidden
// temporary name, synced and renamed or linked into place, the directory
// synced. An index counts as current only while the directory is older than
// both index files, so any later change to the directory (a message file
// linked in) is repaired at the next load. A damaged index is moved aside
// ("MessageCache.corrupt") and rebuilt from the message files; a repair
// never deletes a message file.
//
// Any thread. Locks: the registry lock is never taken while a cache lock is
// held; _lock (ZLock: a re-entrant use raises) guards every field below it
// and all reading and writing of the two index files; the observer list has
// a lock of its own. No lock is held while observers are called or a message
// writes itself.

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Ostrel/mirror/cache/ZOCacheElementList.h"
#include "Ostrel/mirror/cache/ZOMessageAppend.h"
#include "Ostrel/mirror/cache/ZOMessageCacheIndex.h"
#include "Ostrel/mirror/cache/ZOMessageCounts.h"
#include "Ostrel/mirror/cache/ZOMessageFileNames.h"
#include "Platform/core/ZLock.h"
#include "Platform/core/ZWeakObservers.h"
#include "Platform/runtime/ZObject.h"

class ZFlags;
class ZMessage;
class ZOCacheElement;
class ZOMessageCacheObserver;
class ZSequenceSet;
class ZSession;
using ZOCacheElements = QList<std::shared_ptr<ZOCacheElement>>;
using ZMessageList = QList<std::shared_ptr<ZMessage>>;

class ZOMessageCache : public ZObject {
    Z_OBJECT(ZOMessageCache)
public:
    using Ref = std::shared_ptr<ZOMessageCache>;

    // --- The registry's (ZOMessageCacheRegistry::shared()).
    // The shared cache of the folder directory's "Message" subdirectory, one
    // more use; null for a null path. Each call is matched by one
    // removeMessageCache.
    static Ref messageCacheWithDirectoryPath(const QString &folderDirectory);
    // One use less; at none the cache leaves the registry (and is freed, its
    // changes written, once nobody holds it).
    static void removeMessageCache(const Ref &cache);
    static QString directoryName();       // "Message"
    static QString cacheFileName();       // "MessageCache"
    static QString statusFileName();      // "MessageStatus"
    static QString temporaryDirectoryName(); // ".TemporaryItems"
    static QString orphanDirectoryName(); // ".Orphans"

    // A cache of the "Message" directory path outside the registry (tools
    // and tests; the program goes through the registry).
    explicit ZOMessageCache(const QString &path);
    ~ZOMessageCache() override;

    const QString &path() const { return _path; }
    bool exists() const;
    // Makes the directory (its parent must exist); logs and answers false
    // when it cannot, or when it exists.
    bool create();
    // Removes the directory with everything in it.
    bool deleteCache();
    // Writes this cache, then moves its directory to the other cache's path;
    // the other cache then stands for the files.
    bool renameToCache(ZOMessageCache &other);
    // Writes the index and the counts when changed; false (logged) when
    // they cannot be written.
    bool synchronize();
    // The first open loads the index (repairing it when needed) and makes
    // ".TemporaryItems". Raises when the index can neither be read nor moved
    // aside; the cache then stays closed.
    void open();
    // The last close removes ".TemporaryItems", writes what changed and
    // drops the elements. A failed write is raised after the lock is
    // released; the elements then stay for the next open.
    void close();
    bool isOpen() const;
    // A copy of the element list while open, else empty.
    ZOCacheElements elements() const;

    // --- Counts, known without loading the index (from "MessageStatus").
    qint64 messages();
    qint64 recent();
    qint64 unseen();
    qint64 answered();
    qint64 flagged();
    qint64 deleted();
    qint64 draft();

    // --- Changes (ZOMessageCacheAppend.cpp, ZOMessageCacheElements.cpp).
    // Writes each message's file and element, open or closed. An IMAP
    // message of the session with a UID keeps its UID (its file, named by
    // the UID, written only with ZOBodies::Cached); any other message gets a
    // file of a new name and, when firstTemporaryUid is 0 or more, the
    // temporary UID firstTemporaryUid + its position. A message removed from
    // its folder meanwhile is skipped; any other failure ends the append
    // after the messages before it were added and reported, and passes.
    void appendMessages(const ZMessageList &messages, qint64 firstTemporaryUid, ZOBodies bodies,
                        const std::shared_ptr<ZSession> &session);
    // Remove the elements flagged Deleted (all, or those given), with their
    // files. Raise NSInternalInconsistencyException "This operation not
    // allowed on a closed folder" when closed, and NSGenericException
    // "Cannot remove '%@': %s (%d)" when a file cannot be removed (those
    // before it stay removed, and are reported).
    void expunge();
    void expungeElements(const ZOCacheElements &elements);
    // Clears Recent on every loaded element (no report).
    void removeAllRecentFlags();
    // The given elements' own elements in the cache get the flags (or the
    // charset); nothing for an empty list; raise when closed.
    void setFlags(const std::shared_ptr<ZFlags> &flags, const ZOCacheElements &elements);
    void addFlags(const std::shared_ptr<ZFlags> &flags, const ZOCacheElements &elements);
    void removeFlags(const std::shared_ptr<ZFlags> &flags, const ZOCacheElements &elements);
    void setCorrectedCharset(const QString &charset, const ZOCacheElements &elements);

    // --- Lookups; raise when closed.
    // The UID of the last element that has one; -1 when none.
    qint64 lastUid();
    // Null for a number below 0 or none found.
    std::shared_ptr<ZOCacheElement> elementWithUid(qint64 uid);
    std::shared_ptr<ZOCacheElement> elementWithTemporaryUid(qint64 temporaryUid);
    // The elements of the set's numbers in the set's order, up to the last
    // UID (temporary UID) only, so a range to "*" ends there; none for a
    // null set.
    std::optional<ZOCacheElements> elementsWithUidSet(const std::shared_ptr<const ZSequenceSet> &set);
    std::optional<ZOCacheElements> elementsWithTemporaryUidSet(const std::shared_ptr<const ZSequenceSet> &set);

    // --- One element's values, read under the lock; null elements give
    // -1, 0, null or false.
    qint64 uidForElement(const std::shared_ptr<ZOCacheElement> &element);
    qint64 temporaryUidForElement(const std::shared_ptr<ZOCacheElement> &element);
    QString pop3uidForElement(const std::shared_ptr<ZOCacheElement> &element);
    quint32 sizeForElement(const std::shared_ptr<ZOCacheElement> &element);
    std::shared_ptr<ZFlags> flagsForElement(const std::shared_ptr<ZOCacheElement> &element);
    QString correctedCharsetForElement(const std::shared_ptr<ZOCacheElement> &element);
    bool getSentTimeIntervalSince1970(double *seconds, qint64 *offset,
                                      const std::shared_ptr<ZOCacheElement> &element);
    bool getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset,
                                          const std::shared_ptr<ZOCacheElement> &element);
    // The cached header's value (a copy); null for a name that is not
    // cached or a header the message lacks.
    QByteArray headerDataForName(const QString &name, const std::shared_ptr<ZOCacheElement> &element);
    // True when the name is one of the cached headers, with its value
    // (possibly null) through value.
    bool getHeaderData(QByteArray *value, const QString &name, const std::shared_ptr<ZOCacheElement> &element);
    // A copy taken under the lock (a mirror message copied elsewhere).
    std::shared_ptr<ZOCacheElement> copyOfElement(const std::shared_ptr<ZOCacheElement> &element);

    // The message file's name: the UID in decimal, or the element's file
    // name; null when neither (or a name that is no plain file name).
    QString fileNameForElement(const std::shared_ptr<ZOCacheElement> &element);
    QString pathForElement(const std::shared_ptr<ZOCacheElement> &element);
    // The same name in ".TemporaryItems", for elements with a UID only.
    QString temporaryPathForElement(const std::shared_ptr<ZOCacheElement> &element);
    // The header block and the body of the message's file; null when the
    // file is missing, its header size cannot be had, or no line end
    // follows the header block. Refreshes the element when the file changed.
    QByteArray headerDataForElement(const std::shared_ptr<ZOCacheElement> &element);
    QByteArray contentDataForElement(const std::shared_ptr<ZOCacheElement> &element);

    // --- Observers, held weakly; null is ignored.
    void addObserver(const std::shared_ptr<ZOMessageCacheObserver> &observer);
    void removeObserver(const ZOMessageCacheObserver *observer);

private:
    enum class Callback { Add, Expunge, Flags, Charset };
    enum class FlagChange { Set, Add, Remove };

    [[noreturn]] static void raiseClosed();
    // All below with _lock held.
    void loadElements();
    void cleanUpElements();
    void rebuildElements(bool recovering);
    void writeIndexAndStatus();
    void stampDirectory();
    void syncModificationDate();
    void knowStatus();
    void calcStatus();
    // One count, read from "MessageStatus" while not known (takes the lock).
    qint64 count(qint64 ZOMessageCounts::*field);
    void createTemporaryDirectory();
    void removeTemporaryDirectory();

    // Append (ZOMessageCacheAppend.cpp).
    void enterAppended(const ZOCacheElements &elements, std::exception_ptr &failure);
    void addElements(const ZOCacheElements &elements);
    void addElementsToIndexFile(const ZOCacheElements &elements);

    // Element operations (ZOMessageCacheElements.cpp).
    // Changes the cache's own element of each given one (the given one too,
    // as copy, when it is another object) under the lock; answers the own
    // elements the change took (it answers whether it did). Raises, having
    // changed nothing, when closed.
    using MemberChange = std::function<bool(ZOCacheElement &own, ZOCacheElement *copy)>;
    ZOCacheElements changeMembers(const ZOCacheElements &elements, const MemberChange &change);
    void changeFlags(FlagChange change, const std::shared_ptr<ZFlags> &flags, const ZOCacheElements &elements);
    bool changeFlagsOf(FlagChange change, const std::shared_ptr<ZFlags> &flags, ZOCacheElement &own,
                       ZOCacheElement *copy);
    void doExpungeElements(const ZOCacheElements &chosen);
    bool removeExpunged(const std::shared_ptr<ZOCacheElement> &element);
    std::optional<ZOCacheElements> elementsWithSet(const std::shared_ptr<const ZSequenceSet> &set,
                                                   ZOCacheElementList::Numbering numbering);
    std::shared_ptr<ZOCacheElement> elementWithProbe(const ZOCacheElement &probe);
    QByteArray bytesOfElement(const std::shared_ptr<ZOCacheElement> &element, bool content);
    quint32 currentHeaderSize(const std::shared_ptr<ZOCacheElement> &element, const QString &path, double time);
    void notifyObservers(Callback callback, const ZOCacheElements &elements);

    const QString _path;
    const ZOMessageCacheIndex _index;
    mutable ZLock _lock{"ZOMessageCache"};
    qint64 _openCounter = 0;                 // guarded by _lock
    bool _loaded = false;                    // guarded by _lock
    ZOCacheElementList _elements;            // guarded by _lock
    bool _modified = false;                  // guarded by _lock
    ZOMessageFileNames _names;               // guarded by _lock
    // Null while not known: read from "MessageStatus" when first needed.
    std::optional<ZOMessageCounts> _counts;  // guarded by _lock

    ZWeakObservers<ZOMessageCacheObserver> _observers;
};
