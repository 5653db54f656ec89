#pragma once
// ZMessageIndex: the messages of one local folder directory: its "Message"
// subdirectory with one file per message and the index file
// "MessageIndexArchive" listing them with their summaries (ZIndexElement).
// One index serves every folder object of the directory (a process-wide
// registry keyed by the folder directory), so they share one list, one set
// of flags and one unread count. The index appends and expunges message
// files, changes flags and charsets, reads header and body bytes, repairs
// itself from the directory when its file is missing, damaged or older than
// the directory, and writes its file lazily: from one writer thread every
// writerIntervalSeconds, changeWriteDelaySeconds after a change, when the
// last folder gives it back, and at exit.
//
// Crash safety (docs/local-store.md): message and index files are written
// under a hidden temporary name, synced and then linked or renamed into
// place; a file exists under its final name only once the element for it is
// in the list; after every index write the directory's time is set before
// the index file's, so any later change to the directory is seen at load. A
// file name is never given twice in the life of an index; an expunged
// message's file is first renamed to a hidden tombstone, removed once an
// index without it is written, so a crash in between cannot bring the
// message back. Between processes the index holds ZIndexDirectoryLock.
//
// Any thread. Locks: the registry lock; _directoryLock (one file write or
// removal at a time) before _elementsLock (list, elements, counts,
// _modified); the folder set's own lock. A move's link holds the source's
// and this index's _directoryLock together (taken at once by scoped_lock)
// and one _elementsLock at a time. No lock is held while folders are
// called back, nor while a message writes itself.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/core/ZWeakObservers.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"
#include "ZLocal/index/ZIndexElement.h"

class ZFile;
class ZFlags;
class ZIndexDirectoryLock;
class ZMessage;
class ZMessageIndex;
struct ZWrittenMessageGroup;

using ZIndexElements = QList<ZIndexElement::Ref>;

// What a folder object hears of its index's changes; called with no index
// lock held, on the thread that made the change.
class ZMessageIndexObserver {
public:
    virtual ~ZMessageIndexObserver() = default;
    virtual void messageIndexDidAddElements(ZMessageIndex &index, const ZIndexElements &elements) = 0;
    virtual void messageIndexDidExpungeElements(ZMessageIndex &index, const ZIndexElements &elements) = 0;
    virtual void messageIndexDidChangeFlags(ZMessageIndex &index, const ZIndexElements &elements) = 0;
    virtual void messageIndexDidChangeCharset(ZMessageIndex &index, const ZIndexElements &elements) = 0;
};

class ZMessageIndex : public ZObject {
    Z_OBJECT(ZMessageIndex)
public:
    using Ref = std::shared_ptr<ZMessageIndex>;

    static constexpr int writerIntervalSeconds = 120;
    // A change reaches the index file this long after it (bursts of changes
    // are written once), not only at the next interval.
    static constexpr int changeWriteDelaySeconds = 2;

    // --- Registry.
    // The shared index of a folder directory, made (loaded with repair) on
    // first use; the folder (may be null) joins its folder set. Keyed by the
    // directory's canonical path: one index however the folder is reached.
    // Raises ZMessagingException when another process holds the folder.
    static Ref indexWithFolderDirectory(const ZFile &folderDirectory,
                                        const std::shared_ptr<ZMessageIndexObserver> &folder);
    // The folder gives its use back; the last one releases the index, which
    // is written first when modified.
    static void removeIndexWithFolderDirectory(const ZFile &folderDirectory,
                                               const ZMessageIndexObserver *folder);
    static QString directoryName();  // "Message"
    static QString indexFileName();  // "MessageIndexArchive"
    // The elements of an index file's bytes: entries that are not elements
    // with a plain file name are logged and left out (*skipped, when given,
    // becomes true). Throws a ZException for a damaged archive.
    static ZIndexElements elementsWithArchiveData(QByteArrayView data, const QString &path,
                                                  bool *skipped = nullptr);
    // Writes the marker and the elements as an index file, atomically.
    static bool synchronizeElements(const ZIndexElements &elements, const QString &path);
    // Writes every registered index that is modified (one pass at a time: a
    // second caller waits for the first, then makes its own).
    static void synchronizeMessageIndices();
    // What the exit hook does: stops the writer thread, writes every
    // modified index and syncs the file systems.
    static void synchronizeAtExit();

    // An index of folderDirectory/Message outside the registry, loaded with
    // repair (for tools and tests: the program goes through the registry).
    // Throws what reading a message file may throw, and ZMessagingException
    // when another process holds the folder.
    explicit ZMessageIndex(const ZFile &folderDirectory);
    ~ZMessageIndex() override;

    std::shared_ptr<ZFile> directoryFile() const { return _directoryFile; }
    std::shared_ptr<ZFile> indexFile() const;
    bool exists() const;
    bool create();
    bool deleteIndex();
    bool renameToIndex(ZMessageIndex &other);
    void reload();
    // Not built: raises (nothing asks for a forced rebuild but the folder's
    // rebuild command, which the Parts leave unimplemented too).
    [[noreturn]] void recover();

    ZIndexElements elements() const;
    void synchronize();
    bool isModified() const;
    // False while the time since the last write is less than
    // writeSpacingFactor times what that write took (the writer thread's
    // passes only; synchronize() always writes).
    bool isWriteDue() const;
    static constexpr int writeSpacingFactor = 4;

    void appendMessages(const QList<std::shared_ptr<ZMessage>> &messages);
    ZIndexElements expunge();
    ZIndexElements expungeElements(const ZIndexElements &elements);
    // The first half of a move from source (another index) to this one:
    // each element's file is hard-linked here under a fresh name, with one
    // directory sync for all, and listed with a copy of its element; the
    // caller then expunges them from source. A crash in between leaves one
    // file under two names, nothing lost. Copies never go this way: two
    // messages must not share a file. Answers the elements that were not
    // linked (another file system, no hard links, not in source, not a
    // plain file), for the caller to append as usual.
    ZIndexElements linkElementsFrom(ZMessageIndex &source, const ZIndexElements &elements);
    // Stands in for link(2) in tests of the fallback; null restores it.
    using Linker = int (*)(const char *from, const char *to);
    static void setLinkerForTesting(Linker linker);

    qint64 messageCount() const;
    qint64 newMessageCount() const;
    qint64 unreadMessageCount();
    qint64 draftMessageCount() const;

    // Null when the file is missing or its header cannot be measured.
    QByteArray headerDataWithElement(const ZIndexElement::Ref &element);
    QByteArray contentWithElement(const ZIndexElement::Ref &element);
    std::shared_ptr<ZFile> fileWithElement(const ZIndexElement::Ref &element) const;
    QString POP3UIDWithElement(const ZIndexElement::Ref &element) const;
    qint64 sizeWithElement(const ZIndexElement::Ref &element) const;
    QByteArray receivedDateWithElement(const ZIndexElement::Ref &element) const;
    std::shared_ptr<ZFlags> flagsWithElement(const ZIndexElement::Ref &element) const;
    // A copy of the element taken under the index's lock (to copy a message
    // into another folder).
    ZIndexElement::Ref copyOfElement(const ZIndexElement::Ref &element) const;
    void setFlags(const std::shared_ptr<ZFlags> &flags, const ZIndexElements &elements);
    void addFlags(const std::shared_ptr<ZFlags> &flags, const ZIndexElements &elements);
    void removeFlags(const std::shared_ptr<ZFlags> &flags, const ZIndexElements &elements);
    void clearAllRecentFlag();
    void clearAllDeletedFlag();
    // A copy of the element's cache, rebuilt from the file when missing.
    std::optional<ZHeaderCache> headerCacheWithElement(const ZIndexElement::Ref &element);
    // One field of it as a copy (null when missing), the cache rebuilt from
    // the file when missing; the element's record is not decoded for it.
    QByteArray headerCacheFieldWithElement(const ZIndexElement::Ref &element, ZHeaderCache::Field field);
    QString correctedCharsetWithElement(const ZIndexElement::Ref &element) const;
    void setCorrectedCharset(const QString &charset, const ZIndexElements &elements);

private:
    // An expunged message's file, renamed, until an index without it is written.
    static constexpr const char *tombstonePrefix = ".expunged.";
    enum class Repair { Allowed, NotAllowed };
    enum class Callback { Add, Expunge, Flags, Charset };
    struct FlagChange;

    void load(Repair repair);
    void ensureProcessLock();
    bool moveAsideCorrupt(const QString &reason);
    bool isModifiedOnDisk() const;
    void recoverFromDirectory();
    bool writeElementsAndStamp(const ZIndexElements &elements, const QStringList &removeAfterWrite);
    enum class StreamedWrite { Written, NotWritten, Failed };
    // Writes the list by the own writer (ZIndexArchiveWriter); NotWritten
    // when an element needs the generic archiver.
    StreamedWrite writeElementsStreamed();
    void removeFiles(const QStringList &names);
    void stampDirectory();
    void noteModified();
    void notifyFolders(Callback callback, const ZIndexElements &elements);
    void changeFlags(const std::shared_ptr<ZFlags> &flags, const ZIndexElements &elements, int mode);
    static bool isUnread(const ZIndexElement &element);
    void clearSystemFlagOnAll(quint32 bit);
    // Writes the messages' files; no lock held.
    ZWrittenMessageGroup writeGroup(const QList<std::shared_ptr<ZMessage>> &messages);
    // Syncs a written group, then names its files under the directory lock
    // with one directory sync and lists them; what failed, else null.
    std::exception_ptr finishGroup(ZWrittenMessageGroup &group, qint64 *lastTime, qint64 *lastNumber,
                                   ZIndexElements *added);
    bool buryFile(const ZIndexElement &element);
    ZIndexElements doExpungeElements(const ZIndexElements &chosen);
    qint64 headerSizeForReading(const ZIndexElement::Ref &element, bool *found);
    void ensureHeaderCache(ZIndexElement &element);
    void addFolder(const std::shared_ptr<ZMessageIndexObserver> &folder);
    void removeFolder(const ZMessageIndexObserver *folder);

    std::shared_ptr<ZFile> _folderDirectory;
    std::shared_ptr<ZFile> _directoryFile;
    mutable std::mutex _elementsLock;
    ZIndexElements _elements;          // guarded by _elementsLock; no marker
    bool _modified = false;            // guarded by _elementsLock
    qint64 _unreadMessageCount = -1;   // guarded by _elementsLock
    // Every file name this index has listed or given: never given again.
    QSet<QByteArray> _usedNames;       // guarded by _elementsLock
    std::mutex _directoryLock;
    // Tombstones of expunged messages, removed once an index without them
    // is written.
    QStringList _tombstones;           // guarded by _directoryLock
    std::shared_ptr<ZIndexDirectoryLock> _processLock; // guarded by _directoryLock
    // When the last write of the file ended and how long it took (steady
    // clock, nanoseconds).
    std::atomic<qint64> _lastWriteEnd{0};
    std::atomic<qint64> _lastWriteLength{0};
    ZWeakObservers<ZMessageIndexObserver> _folders;
    qint64 _refCounter = 0;            // guarded by the registry lock
};
