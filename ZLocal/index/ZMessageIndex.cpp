// The registry, the writer thread, loading, repair and writing of the index
// file. Message operations live in ZMessageIndexMessages.cpp.
#include "ZLocal/index/ZMessageIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZLocal/index/ZIndexArchiveReader.h"
#include "ZLocal/index/ZIndexDirectoryLock.h"
#include "ZLocal/index/ZIndexFileBytes.h"

Z_DEFINE_CLASS(ZMessageIndex, ZObject, 0) {}

namespace {

const char *const marker = "MessageIndexArchive";
const char *const oldIndexName = ".MessageIndexArchive";
const char *const corruptSuffix = ".corrupt";
// Hidden files of an append and of an index write under way.
const QLatin1String newMessagePrefix(".new.");
const QLatin1String newIndexPrefix(".MessageIndexArchive.");
// The directory's time is set this far before the index file's after every
// write, so that a change made in the same clock tick still counts.
constexpr double stampLeadSeconds = 1.0;

struct Registry {
    std::mutex lock;
    std::condition_variable loaded;
    QHash<QString, ZMessageIndex::Ref> indices; // guarded by lock
    QSet<QString> loading;                      // guarded by lock
};

Registry &registry()
{
    static Registry *const r = new Registry; // never freed: the exit hook uses it
    return *r;
}

// The one writer thread: wakes every interval, and a short delay after a
// change, and writes what changed.
struct Writer {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;  // guarded by lock
    std::optional<std::chrono::steady_clock::time_point> due; // guarded by lock
    std::thread thread; // started once, under the registry lock
};

Writer &writer()
{
    static Writer *const w = new Writer;
    return *w;
}

// One pass over the registry at a time; a second caller waits for the first
// and then makes its own (a change the first pass had already gone by is
// still written).
std::mutex s_passLock;
std::atomic<bool> s_syncThreadAborted{false};

void exitHook() { ZMessageIndex::synchronizeAtExit(); }

void scheduleWrite()
{
    Writer &w = writer();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.due)
        return; // a write is coming: this change joins it
    w.due = std::chrono::steady_clock::now() + std::chrono::seconds(ZMessageIndex::changeWriteDelaySeconds);
    w.wake.notify_all();
}

void writeRegisteredIndices();

void writerLoop()
{
    using Clock = std::chrono::steady_clock;
    Writer &w = writer();
    auto nextPass = Clock::now() + std::chrono::seconds(ZMessageIndex::writerIntervalSeconds);
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(w.lock);
            for (;;) {
                if (w.stop)
                    return;
                const auto until = w.due ? std::min(*w.due, nextPass) : nextPass;
                if (Clock::now() >= until)
                    break;
                w.wake.wait_until(guard, until);
            }
            w.due.reset();
        }
        nextPass = Clock::now() + std::chrono::seconds(ZMessageIndex::writerIntervalSeconds);
        writeRegisteredIndices();
    }
}

// Under the registry lock.
void startWriterOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    std::atexit(exitHook);
    writer().thread = std::thread(writerLoop);
}

// The key of a folder directory in the registry: its canonical path, or for
// a directory not made yet, its nearest existing ancestor's canonical path
// and the rest of the path.
QString canonicalDirectoryPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    const qsizetype slash = absolute.lastIndexOf(u'/');
    if (slash <= 0)
        return absolute;
    const QString parent = canonicalDirectoryPath(absolute.left(slash));
    return (parent == QLatin1String("/") ? QString() : parent) + absolute.mid(slash);
}

bool isSkippedRepairName(const QString &name)
{
    return name.isEmpty() || name.startsWith(u'.') || name.endsWith(u'~')
           || name.endsWith(QLatin1String(corruptSuffix))
           || name == QLatin1String("MessageIndexArchive") || name == QLatin1String("MessageCache")
           || name == QLatin1String("MessageStatus");
}

} // namespace

// --- Registry

QString ZMessageIndex::directoryName() { return QStringLiteral("Message"); }
QString ZMessageIndex::indexFileName() { return QString::fromLatin1(marker); }

ZMessageIndex::Ref ZMessageIndex::indexWithFolderDirectory(
    const ZFile &folderDirectory, const std::shared_ptr<ZMessageIndexObserver> &folder)
{
    const QString key = canonicalDirectoryPath(folderDirectory.path());
    Registry &r = registry();
    Ref index;
    {
        std::unique_lock<std::mutex> guard(r.lock);
        startWriterOnce();
        // One load per directory at a time: a second index on it would
        // write over the first one's changes.
        r.loaded.wait(guard, [&] { return !r.loading.contains(key); });
        index = r.indices.value(key);
        if (index)
            ++index->_refCounter;
        else
            r.loading.insert(key);
    }
    if (!index) {
        // Loading reads files: done outside the registry lock.
        std::exception_ptr failure;
        Ref fresh;
        try {
            fresh = std::make_shared<ZMessageIndex>(folderDirectory);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(r.lock);
            r.loading.remove(key);
            if (fresh) {
                index = fresh;
                r.indices.insert(key, index);
                ++index->_refCounter;
            }
        }
        r.loaded.notify_all();
        if (failure)
            std::rethrow_exception(failure);
    }
    if (folder)
        index->addFolder(folder);
    return index;
}

void ZMessageIndex::removeIndexWithFolderDirectory(const ZFile &folderDirectory,
                                                   const ZMessageIndexObserver *folder)
{
    Registry &r = registry();
    Ref released;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        QString key = canonicalDirectoryPath(folderDirectory.path());
        if (!r.indices.contains(key)) {
            // The path no longer leads where it did (a link changed): found
            // by the path it was asked for with.
            for (auto it = r.indices.cbegin(); it != r.indices.cend(); ++it)
                if (it.value()->_folderDirectory->path() == folderDirectory.path())
                    key = it.key();
        }
        const Ref index = r.indices.value(key);
        if (!index)
            return;
        if (folder)
            index->removeFolder(folder);
        if (--index->_refCounter <= 0)
            released = r.indices.take(key);
    }
    // The last reference may go here: the destructor writes outside the lock.
}

namespace {

void writeRegisteredIndices()
{
    std::lock_guard<std::mutex> pass(s_passLock);
    QList<ZMessageIndex::Ref> snapshot;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        snapshot = registry().indices.values();
    }
    for (const ZMessageIndex::Ref &index : snapshot) {
        if (s_syncThreadAborted)
            break;
        // One index that cannot be written does not keep the others back.
        try {
            index->synchronize();
        } catch (const ZException &e) {
            ZLog("Exception raised in +[ZMessageIndex synchronizeMessageIndices].  Ignored.  Exception: %@",
                 e.description());
        } catch (const std::exception &e) {
            ZLog("Exception raised in +[ZMessageIndex synchronizeMessageIndices].  Ignored.  Exception: %@",
                 QString::fromUtf8(e.what()));
        }
    }
}

} // namespace

void ZMessageIndex::synchronizeMessageIndices()
{
    writeRegisteredIndices();
}

void ZMessageIndex::synchronizeAtExit()
{
    // The program calls this before static destruction when it quits; the
    // exit hook is the fallback for any other exit.
    Writer &w = writer();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.stop = true;
    }
    w.wake.notify_all();
    if (w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id()) {
        // A write under way finishes its index, then the loop stops.
        s_syncThreadAborted = true;
        w.thread.join();
    }
    s_syncThreadAborted = false;
    synchronizeMessageIndices();
    ::sync();
}

void ZMessageIndex::addFolder(const std::shared_ptr<ZMessageIndexObserver> &folder)
{
    _folders.add(folder);
}

void ZMessageIndex::removeFolder(const ZMessageIndexObserver *folder)
{
    _folders.remove(folder);
}

void ZMessageIndex::notifyFolders(Callback callback, const ZIndexElements &elements)
{
    const auto folders = _folders.snapshot();
    static const char *const names[] = {"messageIndex:didAddElements:", "messageIndex:didExpungeElements:",
                                        "messageIndex:didChangeFlags:", "messageIndex:didChangeCharset:"};
    for (const auto &folder : folders) {
        try {
            switch (callback) {
            case Callback::Add:
                folder->messageIndexDidAddElements(*this, elements);
                break;
            case Callback::Expunge:
                folder->messageIndexDidExpungeElements(*this, elements);
                break;
            case Callback::Flags:
                folder->messageIndexDidChangeFlags(*this, elements);
                break;
            case Callback::Charset:
                folder->messageIndexDidChangeCharset(*this, elements);
                break;
            }
        } catch (const std::exception &e) {
            auto *object = dynamic_cast<ZObject *>(folder.get());
            const QString reason = dynamic_cast<const ZException *>(&e)
                                       ? static_cast<const ZException &>(e).description()
                                       : QString::fromUtf8(e.what());
            ZLog("Exception raised during invoking -[%@ %@].  Ignored.  Exception: %@",
                 object ? object->className() : QStringLiteral("?"), QString::fromLatin1(names[int(callback)]),
                 reason);
        }
    }
}

// --- Life

ZMessageIndex::ZMessageIndex(const ZFile &folderDirectory)
    : _folderDirectory(ZFile::fileWithPath(folderDirectory.path())),
      _directoryFile(ZFile::fileWithParentFile(&folderDirectory, directoryName()))
{
    load(Repair::Allowed);
}

ZMessageIndex::~ZMessageIndex()
{
    try {
        if (isModified() && exists())
            synchronize();
    } catch (const std::exception &e) {
        ZLog("Could not write message index to '%@': %@", indexFile()->path(), QString::fromUtf8(e.what()));
    }
}

std::shared_ptr<ZFile> ZMessageIndex::indexFile() const
{
    return ZFile::fileWithParentFile(_directoryFile.get(), indexFileName());
}

bool ZMessageIndex::exists() const { return _directoryFile->isDirectory(); }

bool ZMessageIndex::create()
{
    if (!_directoryFile->createDirectories())
        return false;
    std::lock_guard<std::mutex> guard(_directoryLock);
    ensureProcessLock();
    return true;
}

bool ZMessageIndex::deleteIndex()
{
    std::lock_guard<std::mutex> guard(_directoryLock);
    ensureProcessLock();
    if (!_directoryFile->deleteAll())
        return false;
    _tombstones.clear();
    std::lock_guard<std::mutex> elements(_elementsLock);
    _elements.clear();
    _modified = false;
    _unreadMessageCount = -1;
    return true;
}

bool ZMessageIndex::renameToIndex(ZMessageIndex &other)
{
    synchronize();
    bool moved;
    {
        std::lock_guard<std::mutex> guard(_directoryLock);
        ensureProcessLock();
        moved = _directoryFile->moveToFile(*other._directoryFile);
    }
    reload();
    other.reload();
    return moved;
}

void ZMessageIndex::reload()
{
    load(Repair::NotAllowed);
}

void ZMessageIndex::recover()
{
    throw ZException(NSGenericException,
                     QStringLiteral("-[ZMessageIndex recover] is not implemented"));
}

bool ZMessageIndex::isModified() const
{
    std::lock_guard<std::mutex> guard(_elementsLock);
    return _modified;
}

// --- Loading and repair

// Under _directoryLock.
void ZMessageIndex::ensureProcessLock()
{
    if (_processLock && _processLock->isFor(_folderDirectory->path()))
        return;
    _processLock = ZIndexDirectoryLock::acquire(_folderDirectory->path());
}

// Under _elementsLock: the list differs from the file; the writer writes it
// shortly.
void ZMessageIndex::noteModified()
{
    _modified = true;
    scheduleWrite();
}

void ZMessageIndex::load(Repair repair)
{
    {
        std::lock_guard<std::mutex> guard(_directoryLock);
        ensureProcessLock();
    }
    const auto index = indexFile();
    const auto old = ZFile::fileWithParentFile(_directoryFile.get(), QString::fromLatin1(oldIndexName));
    if (old->exists()) {
        const double stamp = zlocal::modificationTimeIntervalSince1970(_directoryFile->path());
        if (index->exists())
            old->deleteFile();
        else
            old->renameToFile(*index);
        zlocal::setModificationTimeIntervalSince1970(_directoryFile->path(), stamp);
    }

    ZIndexElements loaded;
    bool corrupt = false, skipped = false;
    ZIndexFileBytes bytes;
    if (!bytes.read(index->path())) {
        // An index that is there but cannot be read may still hold flags
        // that the files do not: kept aside, never deleted.
        if (index->exists())
            corrupt = moveAsideCorrupt(QStringLiteral("the file could not be read"));
    } else if (bytes.bytes().isEmpty()) {
        if (index->exists()) {
            ZLog("Size of message index file '%@' is zero", index->path());
            index->deleteFile();
        }
    } else {
        try {
            loaded = elementsWithArchiveData(bytes.bytes(), index->path(), &skipped);
        } catch (const ZException &e) {
            corrupt = moveAsideCorrupt(e.reason());
        }
    }
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        _elements = loaded;
        _unreadMessageCount = -1;
        _modified = skipped;
        for (const auto &element : std::as_const(_elements))
            _usedNames.insert(element->fileName());
    }
    if (corrupt || (repair == Repair::Allowed && isModifiedOnDisk()))
        recoverFromDirectory();
}

ZIndexElements ZMessageIndex::elementsWithArchiveData(QByteArrayView data, const QString &path,
                                                      bool *skipped)
{
    // The form this system writes is read by the index's own reader; any
    // other (older elements, damage) by the generic one.
    ZIndexElements entries;
    if (auto known = ZIndexArchiveReader::elementsWithData(data)) {
        entries = std::move(*known);
    } else {
        const QVariant root = ZUnarchiver::unarchiveObjectWithData(data.toByteArray());
        if (root.isValid() && root.metaType() != QMetaType::fromType<QVariantList>()) {
            ZLog("Message index elements must be a subclass of NSArray (%@)",
                 QString::fromLatin1(root.metaType().name()));
            return entries;
        }
        const QVariantList list = root.toList();
        entries.reserve(list.size());
        for (qsizetype i = 1; i < list.size(); ++i)
            entries.append(zObject<ZIndexElement>(list.at(i)));
    }
    ZIndexElements loaded;
    loaded.reserve(entries.size());
    for (qsizetype i = 1; i <= entries.size(); ++i) {
        const auto &element = entries.at(i - 1);
        if (!element || !element->hasPlainFileName()) {
            // Never follow a name that is not one plain component; the file
            // it names (if any) stays where it is.
            ZLog("Message index '%@': entry %ld has no plain file name; skipped", path, qint64(i));
            if (skipped)
                *skipped = true;
            continue;
        }
        loaded.append(element);
    }
    return loaded;
}

bool ZMessageIndex::moveAsideCorrupt(const QString &reason)
{
    const auto index = indexFile();
    const auto aside = ZFile::fileWithParentFile(_directoryFile.get(),
                                                 indexFileName() + QLatin1String(corruptSuffix));
    ZLog("Could not read message index from '%@': %@", index->path(), reason);
    if (!index->renameToFile(*aside)) {
        // Repair must not overwrite what it could not move away.
        throw ZException(NSInvalidUnarchiveOperationException,
                         zFormat("Could not read message index from '%@': %@", index->path(), reason));
    }
    ZLog("Message index '%@' moved aside to '%@'; rebuilding it", index->path(), aside->path());
    return true;
}

bool ZMessageIndex::isModifiedOnDisk() const
{
    const auto index = indexFile();
    if (!index->exists())
        return true;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (_elements.isEmpty())
            return true;
    }
    const double directoryTime = zlocal::modificationTimeIntervalSince1970(_directoryFile->path());
    const double indexTime = zlocal::modificationTimeIntervalSince1970(index->path());
    if (directoryTime < indexTime)
        return false;
    ZLog("'%@' is modified", _directoryFile->path());
    return true;
}

void ZMessageIndex::recoverFromDirectory()
{
    std::lock_guard<std::mutex> directoryGuard(_directoryLock);
    bool changed = false;
    const QStringList names = _directoryFile->isDirectory()
                                  ? _directoryFile->directoryContents().value_or(QStringList())
                                  : QStringList();

    // What a crash left: tombstones of expunged messages (their elements go,
    // for good) and temporaries of appends and index writes.
    QStringList leftovers;
    QSet<QByteArray> buried;
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String(tombstonePrefix))) {
            buried.insert(name.mid(qsizetype(std::strlen(tombstonePrefix))).toUtf8());
            leftovers << name;
        } else if (name.startsWith(newMessagePrefix) || name.startsWith(newIndexPrefix)) {
            leftovers << name;
        }
    }
    ZIndexElements elements;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (!buried.isEmpty()) {
            const qsizetype before = _elements.size();
            _elements.removeIf([&](const ZIndexElement::Ref &e) { return buried.contains(e->fileName()); });
            if (_elements.size() != before) {
                ZLog("Update message index: %ld expunged message(s) left out", qint64(before - _elements.size()));
                _unreadMessageCount = -1;
                changed = true;
            }
            for (const QByteArray &name : std::as_const(buried))
                _usedNames.insert(name);
        }
        elements = _elements;
    }

    // Files changed since their elements were made: the same message edited
    // keeps its flags; another message under the name (its size or headers
    // differ) is a new message, and the element it replaced goes.
    ZIndexElements found, replaced;
    for (const auto &element : std::as_const(elements)) {
        if (!element->isFileModifiedWithParentFile(*_directoryFile))
            continue;
        ZLog("Update message index: '%s' might be modified", element->fileName());
        const auto file = element->fileWithParentFile(*_directoryFile);
        const auto fresh = file ? ZIndexElement::elementWithFile(*file) : nullptr;
        if (!fresh)
            continue; // vanished: stays listed
        if (element->isSameMessageAs(*fresh)) {
            std::lock_guard<std::mutex> guard(_elementsLock);
            element->takeFileFieldsFrom(*fresh);
            changed = true;
        } else {
            ZLog("Add message index: '%s' holds another message; listed anew", element->fileName());
            replaced.append(element);
            found.append(fresh);
        }
    }

    // Files no element names.
    if (_directoryFile->isDirectory()) {
        QHash<QByteArray, int> named;
        for (const auto &element : std::as_const(elements))
            ++named[element->fileName()];
        ZIndexElements added;
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            const QString &name = names.at(i);
            if (isSkippedRepairName(name))
                continue;
            const auto it = named.find(name.toUtf8());
            if (it != named.end() && it.value() > 0) {
                --it.value();
                continue;
            }
            const auto file = ZFile::fileWithParentFile(_directoryFile.get(), name);
            if (file->isDirectory())
                continue;
            if (auto element = ZIndexElement::elementWithFile(*file)) {
                ZLog("Add message index: '%@' found", name);
                added.prepend(element);
            }
        }
        found.append(added);
    }
    ZIndexElements snapshot;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (!replaced.isEmpty()) {
            _elements.removeIf([&](const ZIndexElement::Ref &e) { return replaced.contains(e); });
            changed = true;
        }
        if (!found.isEmpty()) {
            _elements.append(found);
            for (const auto &element : std::as_const(found))
                _usedNames.insert(element->fileName());
            changed = true;
        }
        if (changed)
            _unreadMessageCount = -1;
        changed = changed || _modified;
        for (const auto &element : std::as_const(_elements))
            snapshot.append(element->copy());
        _modified = false;
    }
    if (!changed) {
        removeFiles(leftovers);
        stampDirectory();
        return;
    }
    // A tombstone goes only once an index without its message is written.
    if (!writeElementsAndStamp(snapshot, leftovers)) {
        std::lock_guard<std::mutex> guard(_elementsLock);
        noteModified();
    }
}

// --- Writing

bool ZMessageIndex::synchronizeElements(const ZIndexElements &elements, const QString &path)
{
    QVariantList root;
    root.reserve(elements.size() + 1);
    root.append(QString::fromLatin1(marker));
    for (const auto &element : elements)
        root.append(zVariant(element));
    const QByteArray data = ZArchiver::archivedDataWithRootObject(QVariant(root));

    // A hidden temporary name (".MessageIndexArchive.XXXXXX"): repair never
    // mistakes it for a message, and the old index stays whole until the
    // rename.
    return zWriteFileDurably(path, data);
}

bool ZMessageIndex::writeElementsAndStamp(const ZIndexElements &elements, const QStringList &removeAfterWrite)
{
    const auto index = indexFile();
    if (!synchronizeElements(elements, index->path())) {
        ZLog("Could not write message index to '%@'", index->path());
        return false;
    }
    // Before the stamp: removing them makes the directory newer.
    removeFiles(removeAfterWrite);
    stampDirectory();
    return true;
}

// Removes hidden files of this index from its directory (under
// _directoryLock).
void ZMessageIndex::removeFiles(const QStringList &names)
{
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(_directoryFile->path() + u'/' + name);
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            ZLog("Message index: cannot remove '%@': %@", QFile::decodeName(path),
                 QString::fromLocal8Bit(std::strerror(errno)));
    }
}

void ZMessageIndex::stampDirectory()
{
    const double indexTime = zlocal::modificationTimeIntervalSince1970(indexFile()->path());
    if (indexTime > 0)
        zlocal::setModificationTimeIntervalSince1970(_directoryFile->path(), indexTime - stampLeadSeconds);
}

void ZMessageIndex::synchronize()
{
    std::lock_guard<std::mutex> directoryGuard(_directoryLock);
    ensureProcessLock();
    ZIndexElements snapshot;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (!_modified)
            return;
        snapshot.reserve(_elements.size());
        for (const auto &element : _elements)
            snapshot.append(element->copy());
        _modified = false;
    }
    if (!_directoryFile->isDirectory() || !writeElementsAndStamp(snapshot, _tombstones)) {
        if (!_directoryFile->isDirectory())
            ZLog("Could not write message index to '%@'", indexFile()->path());
        std::lock_guard<std::mutex> guard(_elementsLock);
        _modified = true; // the writer's next interval tries again
        return;
    }
    _tombstones.clear();
}
