// The registry, the writer thread, loading, repair and writing of the index
// file. Message operations live in ZMessageIndexMessages.cpp.
#include "ZLocal/index/ZMessageIndex.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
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
#include "ZLocal/index/ZIndexFileBytes.h"

Z_DEFINE_CLASS(ZMessageIndex, ZObject, 0) {}

namespace {

const char *const marker = "MessageIndexArchive";
const char *const oldIndexName = ".MessageIndexArchive";
const char *const corruptSuffix = ".corrupt";
// The directory's time is set this far before the index file's after every
// write, so that a change made in the same clock tick still counts.
constexpr double stampLeadSeconds = 1.0;

struct Registry {
    std::mutex lock;
    QHash<QString, ZMessageIndex::Ref> indices; // guarded by lock
};

Registry &registry()
{
    static Registry *const r = new Registry; // never freed: the exit hook uses it
    return *r;
}

// The one writer thread: wakes every interval and writes what changed.
struct Writer {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;  // guarded by lock
    std::thread thread; // started once, under the registry lock
};

Writer &writer()
{
    static Writer *const w = new Writer;
    return *w;
}

std::atomic<bool> s_syncThreadWorking{false};
std::atomic<bool> s_syncThreadAborted{false};

void exitHook() { ZMessageIndex::synchronizeAtExit(); }

void writerLoop()
{
    Writer &w = writer();
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(w.lock);
            w.wake.wait_for(guard, std::chrono::seconds(ZMessageIndex::writerIntervalSeconds),
                            [&] { return w.stop; });
            if (w.stop)
                return;
        }
        ZMessageIndex::synchronizeMessageIndices();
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
    Registry &r = registry();
    Ref index;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        startWriterOnce();
        index = r.indices.value(folderDirectory.path());
        if (index)
            ++index->_refCounter;
    }
    if (!index) {
        // Loading reads files: done outside the registry lock, then entered
        // unless another thread was quicker.
        auto fresh = std::make_shared<ZMessageIndex>(folderDirectory);
        std::lock_guard<std::mutex> guard(r.lock);
        index = r.indices.value(folderDirectory.path());
        if (!index) {
            index = fresh;
            r.indices.insert(folderDirectory.path(), index);
        }
        ++index->_refCounter;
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
        const Ref index = r.indices.value(folderDirectory.path());
        if (!index)
            return;
        if (folder)
            index->removeFolder(folder);
        if (--index->_refCounter <= 0)
            released = r.indices.take(folderDirectory.path());
    }
    // The last reference may go here: the destructor writes outside the lock.
}

void ZMessageIndex::synchronizeMessageIndices()
{
    if (s_syncThreadWorking.exchange(true))
        return;
    QList<Ref> snapshot;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        snapshot = registry().indices.values();
    }
    try {
        for (const Ref &index : snapshot) {
            if (s_syncThreadAborted)
                break;
            index->synchronize();
        }
    } catch (const ZException &e) {
        ZLog("Exception raised in +[ZMessageIndex synchronizeMessageIndices].  Ignored.  Exception: %@",
             e.description());
    } catch (const std::exception &e) {
        ZLog("Exception raised in +[ZMessageIndex synchronizeMessageIndices].  Ignored.  Exception: %@",
             QString::fromUtf8(e.what()));
    }
    s_syncThreadWorking = false;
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
    std::lock_guard<std::mutex> guard(_foldersLock);
    _folders.emplace_back(folder.get(), folder);
}

void ZMessageIndex::removeFolder(const ZMessageIndexObserver *folder)
{
    std::lock_guard<std::mutex> guard(_foldersLock);
    auto it = std::find_if(_folders.begin(), _folders.end(),
                           [folder](const auto &entry) { return entry.first == folder; });
    if (it != _folders.end())
        _folders.erase(it);
}

void ZMessageIndex::notifyFolders(Callback callback, const ZIndexElements &elements)
{
    std::vector<std::shared_ptr<ZMessageIndexObserver>> folders;
    {
        std::lock_guard<std::mutex> guard(_foldersLock);
        for (const auto &[raw, weak] : _folders) {
            if (auto folder = weak.lock())
                folders.push_back(std::move(folder));
            else
                ZLog("-[%p retainCount] = 0", quintptr(raw));
        }
    }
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

bool ZMessageIndex::create() { return _directoryFile->createDirectories(); }

bool ZMessageIndex::deleteIndex()
{
    std::lock_guard<std::mutex> guard(_directoryLock);
    if (!_directoryFile->deleteAll())
        return false;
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

void ZMessageIndex::load(Repair repair)
{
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
    ZIndexElements elements;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        elements = _elements;
    }
    // Files changed since their elements were made.
    for (const auto &element : elements) {
        if (!element->isFileModifiedWithParentFile(*_directoryFile))
            continue;
        ZLog("Update message index: '%s' might be modified", element->fileName());
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (element->updateWithParentFile(*_directoryFile))
            changed = true;
    }
    // Files no element names.
    ZIndexElements found;
    if (_directoryFile->isDirectory()) {
        QHash<QByteArray, int> named;
        for (const auto &element : elements)
            ++named[element->fileName()];
        const QStringList names = _directoryFile->directoryContents().value_or(QStringList());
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
                found.prepend(element);
            }
        }
    }
    ZIndexElements snapshot;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (!found.isEmpty()) {
            _elements.append(found);
            _unreadMessageCount = -1;
            changed = true;
        }
        changed = changed || _modified;
        for (const auto &element : _elements)
            snapshot.append(element->copy());
        _modified = false;
    }
    if (!changed) {
        stampDirectory();
        return;
    }
    if (!writeElementsAndStamp(snapshot)) {
        std::lock_guard<std::mutex> guard(_elementsLock);
        _modified = true;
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

    // A hidden temporary name: repair never mistakes it for a message, and
    // the old index stays whole until the rename.
    const QString directory = path.left(path.lastIndexOf(u'/') + 1);
    QByteArray pattern = QFile::encodeName(directory + QLatin1String(".MessageIndexArchive.XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = written == data.size() && zSyncFileDescriptor(fd);
    ::close(fd);
    if (!ok || ::rename(pattern.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(pattern.constData());
        return false;
    }
    zSyncParentDirectory(path);
    return true;
}

bool ZMessageIndex::writeElementsAndStamp(const ZIndexElements &elements)
{
    const auto index = indexFile();
    if (!synchronizeElements(elements, index->path())) {
        ZLog("Could not write message index to '%@'", index->path());
        return false;
    }
    stampDirectory();
    return true;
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
    if (!_directoryFile->isDirectory() || !writeElementsAndStamp(snapshot)) {
        if (!_directoryFile->isDirectory())
            ZLog("Could not write message index to '%@'", indexFile()->path());
        std::lock_guard<std::mutex> guard(_elementsLock);
        _modified = true;
    }
}
