// The registry, opening and closing, loading and writing the index and the
// counts, and the time stamps of the directory. The repair lives in
// ZOMessageCacheRebuild.cpp.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QVariantMap>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCacheFile.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/runtime/ZClass.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZLocal/index/ZIndexFileBytes.h"
#include "ZMessage/mime/ZFlags.h"

Z_DEFINE_CLASS(ZOMessageCache, ZObject, 0) {}

// Keeps one cache per "Message" directory.
struct ZOMessageCacheRegistry {
    std::mutex lock;
    QHash<QString, ZOMessageCache::Ref> caches; // guarded by lock

    static ZOMessageCacheRegistry &shared()
    {
        static ZOMessageCacheRegistry *const registry = new ZOMessageCacheRegistry; // used until exit
        return *registry;
    }
};

namespace {

// After every index write the directory's time is set this far before the
// index's: a change made in the same clock tick still makes it newer.
constexpr double stampLeadSeconds = 1.0;

const char *const statusKeys[] = {"MESSAGES", "RECENT", "UNSEEN", "ANSWERED", "FLAGGED", "DELETED", "DRAFT"};

double modificationTime(const QString &path)
{
    return zlocal::modificationTimeIntervalSince1970(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A directory on a read-only file system, or one the process may not write.
bool isUnwritableCacheDirectory(const QString &directory)
{
    return ::access(QFile::encodeName(directory).constData(), W_OK) != 0 && (errno == EROFS || errno == EACCES);
}

} // namespace

// --- Registry

QString ZOMessageCache::directoryName() { return QStringLiteral("Message"); }
QString ZOMessageCache::cacheFileName() { return QStringLiteral("MessageCache"); }
QString ZOMessageCache::statusFileName() { return QStringLiteral("MessageStatus"); }
QString ZOMessageCache::temporaryDirectoryName() { return QStringLiteral(".TemporaryItems"); }
QString ZOMessageCache::orphanDirectoryName() { return QStringLiteral(".Orphans"); }

ZOMessageCache::Ref ZOMessageCache::messageCacheWithDirectoryPath(const QString &folderDirectory)
{
    if (folderDirectory.isNull())
        return nullptr;
    const QString path = QDir::cleanPath(QFileInfo(folderDirectory).absoluteFilePath() + u'/' + directoryName());
    ZOMessageCacheRegistry &registry = ZOMessageCacheRegistry::shared();
    std::lock_guard<std::mutex> guard(registry.lock);
    Ref &cache = registry.caches[path];
    if (!cache)
        cache = std::make_shared<ZOMessageCache>(path);
    ++cache->_refCounter;
    return cache;
}

void ZOMessageCache::removeMessageCache(const Ref &cache)
{
    if (!cache)
        return;
    ZOMessageCacheRegistry &registry = ZOMessageCacheRegistry::shared();
    Ref released;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        if (--cache->_refCounter > 0)
            return;
        auto it = registry.caches.find(cache->_path);
        if (it != registry.caches.end() && it.value() == cache)
            released = registry.caches.take(cache->_path);
    }
    // The registry's reference may be the last: the destructor writes
    // outside the registry lock.
}

// --- Life

ZOMessageCache::ZOMessageCache(const QString &path) : _path(path) {}

ZOMessageCache::~ZOMessageCache()
{
    try {
        std::lock_guard<ZLock> guard(_lock);
        if (_modified && _loaded)
            writeIndexAndStatus();
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache dealloc]"), e.description());
    } catch (const std::exception &e) {
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache dealloc]"), QString::fromUtf8(e.what()));
    }
}

QString ZOMessageCache::cachePath() const { return _path + u'/' + cacheFileName(); }
QString ZOMessageCache::statusPath() const { return _path + u'/' + statusFileName(); }

void ZOMessageCache::raiseClosed()
{
    ZException::raise(NSInternalInconsistencyException, "This operation not allowed on a closed folder");
}

bool ZOMessageCache::exists() const
{
    return QFileInfo(_path).isDir();
}

bool ZOMessageCache::create()
{
    if (::mkdir(QFile::encodeName(_path).constData(), 0700) != 0) {
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache create]"), systemError(errno));
        return false;
    }
    zSyncParentDirectory(_path);
    return true;
}

bool ZOMessageCache::deleteCache()
{
    QDir directory(_path);
    if (!directory.exists())
        return false;
    if (!directory.removeRecursively()) {
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache delete]"), QStringLiteral("cannot remove '%1'").arg(_path));
        return false;
    }
    std::lock_guard<ZLock> guard(_lock);
    _modified = false;
    return true;
}

bool ZOMessageCache::renameToCache(ZOMessageCache &other)
{
    if (!synchronize())
        return false;
    const QByteArray from = QFile::encodeName(_path);
    const QByteArray to = QFile::encodeName(other._path);
    if (::rename(from.constData(), to.constData()) != 0) {
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache renameToCache:]"), systemError(errno));
        return false;
    }
    zSyncParentDirectory(_path);
    zSyncParentDirectory(other._path);
    std::lock_guard<ZLock> guard(_lock);
    _modified = false;
    return true;
}

bool ZOMessageCache::synchronize()
{
    std::lock_guard<ZLock> guard(_lock);
    if (!_modified)
        return true;
    try {
        writeIndexAndStatus();
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache synchronize]"), e.description());
        return false;
    }
    return true;
}

void ZOMessageCache::open()
{
    std::lock_guard<ZLock> guard(_lock);
    if (_openCounter == 0) {
        loadElements();
        createTemporaryDirectory();
    }
    ++_openCounter;
}

void ZOMessageCache::close()
{
    std::unique_lock<ZLock> guard(_lock);
    if (_openCounter == 0)
        return;
    if (--_openCounter > 0)
        return;
    removeTemporaryDirectory();
    if (_modified) {
        // A failure leaves the elements loaded: the next open keeps them and
        // its last close writes again.
        writeIndexAndStatus();
    } else {
        syncModificationDate();
    }
    cleanUpElements();
}

bool ZOMessageCache::isOpen() const
{
    std::lock_guard<ZLock> guard(_lock);
    return _openCounter > 0;
}

ZOCacheElements ZOMessageCache::elements() const
{
    std::lock_guard<ZLock> guard(_lock);
    return _openCounter > 0 ? _elements : ZOCacheElements();
}

// --- Loading

void ZOMessageCache::loadElements()
{
    if (_loaded) {
        ZLog("Cache already loaded");
        return;
    }
    const QString path = cachePath();
    ZOCacheElements loaded;
    bool recovering = false, skipped = false;
    ZIndexFileBytes bytes;
    if (!bytes.read(path)) {
        if (QFileInfo::exists(path))
            recovering = moveAsideCorrupt(systemError(errno));
    } else {
        try {
            loaded = ZOMessageCacheFile::elementsWithData(bytes.bytes(), path, &skipped);
        } catch (const ZException &e) {
            recovering = moveAsideCorrupt(e.reason());
        }
    }
    _elements = std::move(loaded);
    _elementTable.clear();
    _elementTable.reserve(size_t(_elements.size()));
    for (const auto &element : std::as_const(_elements))
        enterElement(element);
    _loaded = true;
    _modified = skipped;
    if (recovering || isModifiedOnDisk())
        rebuildElements(recovering);
    calcStatus();
}

// The index cannot be read: it goes aside (replacing an older one), so that
// the repair writes a new one without losing what could still be looked at.
bool ZOMessageCache::moveAsideCorrupt(const QString &reason)
{
    const QString path = cachePath();
    ZLog("Cannot load cache from '%@': %@", path, reason);
    const QString aside = path + QLatin1String(".corrupt");
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        // Repair must not overwrite what it could not move away.
        ZException::raise(NSGenericException, "Cannot load cache from '%@': %@", path, reason);
    }
    zSyncDirectory(_path);
    ZLog("Message cache '%@' moved aside to '%@'; rebuilding it", path, aside);
    return true;
}

// Whether the directory changed after the index was written: it must be
// strictly older than both index files (a missing one counts as time 0).
bool ZOMessageCache::isModifiedOnDisk() const
{
    const double directory = modificationTime(_path);
    const double index = modificationTime(cachePath());
    const double status = modificationTime(statusPath());
    return !(directory < index && directory < status);
}

void ZOMessageCache::enterElement(const std::shared_ptr<ZOCacheElement> &element)
{
    // Of two equal elements the table keeps the earlier one.
    _elementTable.insert(element.get());
}

void ZOMessageCache::cleanUpElements()
{
    _elementTable.clear();
    _elements.clear();
    _loaded = false;
}

ZOCacheElement *ZOMessageCache::member(const ZOCacheElement *element) const
{
    if (!element)
        return nullptr;
    const auto found = _elementTable.find(const_cast<ZOCacheElement *>(element));
    return found == _elementTable.end() ? nullptr : *found;
}

size_t ZOMessageCache::ElementHash::operator()(const ZOCacheElement *element) const
{
    return element->hash();
}

bool ZOMessageCache::ElementEqual::operator()(const ZOCacheElement *a, const ZOCacheElement *b) const
{
    return a->isEqual(*b);
}

// --- Writing

void ZOMessageCache::syncElements()
{
    const QString path = cachePath();
    int failure = 0;
    if (!zWriteFileDurably(path, ZOMessageCacheFile::dataWithElements(_elements), 0600, &failure))
        ZException::raise(NSGenericException, "Cannot write cache to '%@': %s", path, std::strerror(failure));
}

void ZOMessageCache::syncStatus()
{
    const qint64 counts[] = {_messages, _recent, _unseen, _answered, _flagged, _deleted, _draft};
    QVariantMap status;
    for (size_t i = 0; i < std::size(statusKeys); ++i)
        status.insert(QString::fromLatin1(statusKeys[i]), counts[i]);
    const QString path = statusPath();
    int failure = 0;
    if (!zWriteFileDurably(path, ZPropertyList::toData(status, ZPropertyList::Format::XML), 0600, &failure))
        ZException::raise(NSGenericException, "Cannot write status to '%@': %s", path, std::strerror(failure));
}

// The index, the counts, and the stamp that makes them current.
void ZOMessageCache::writeIndexAndStatus()
{
    syncElements();
    knowStatus();
    syncStatus();
    _modified = false;
    stampDirectory();
}

// Sets the directory's time one second before the older index file, so that
// it counts as unchanged until anything in it changes. While a message file
// is in flight (linked, its element not yet added) or the elements hold
// changes not written, the directory is made as new as the index instead:
// the next load then repairs rather than miss that file.
void ZOMessageCache::stampDirectory()
{
    const double index = modificationTime(cachePath());
    const double status = modificationTime(statusPath());
    if (index <= 0 || status <= 0)
        return;
    const double written = std::min(index, status);
    const bool current = _namesInFlight.isEmpty() && !_modified;
    if (!zlocal::setModificationTimeIntervalSince1970(_path, current ? written - stampLeadSeconds : written))
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _syncModificationDate]"), systemError(errno));
}

// On a last close without changes: message files fetched into the directory
// during the session must not make the next open repair.
void ZOMessageCache::syncModificationDate()
{
    if (!QFileInfo::exists(_path))
        return;
    if (!isModifiedOnDisk())
        return;
    // Nothing here can change through this cache, and nothing can be written.
    if (isUnwritableCacheDirectory(_path))
        return;
    if (!QFileInfo::exists(statusPath())) {
        try {
            knowStatus();
            syncStatus();
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _syncModificationDate]"), e.description());
            return;
        }
    }
    stampDirectory();
}

// --- Counts

void ZOMessageCache::loadStatus()
{
    QVariantMap status;
    try {
        if (QFileInfo::exists(statusPath()))
            status = ZPropertyList::readFile(statusPath()).toMap();
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _loadStatus]"), e.description());
    }
    qint64 *counts[] = {&_messages, &_recent, &_unseen, &_answered, &_flagged, &_deleted, &_draft};
    for (size_t i = 0; i < std::size(statusKeys); ++i)
        *counts[i] = std::max<qint64>(0, status.value(QString::fromLatin1(statusKeys[i])).toLongLong());
}

void ZOMessageCache::knowStatus()
{
    if (_messages < 0)
        loadStatus();
}

void ZOMessageCache::calcStatus()
{
    _messages = _recent = _unseen = _answered = _flagged = _deleted = _draft = 0;
    recalcStatusWithElements(_elements, true);
}

void ZOMessageCache::recalcStatusWithElements(const ZOCacheElements &elements, bool add)
{
    knowStatus();
    const qint64 step = add ? 1 : -1;
    _messages += step * elements.size();
    for (const auto &element : elements) {
        const quint32 flags = element->systemFlags();
        if (flags & ZFlags::Recent)
            _recent += step;
        if (!(flags & ZFlags::Seen))
            _unseen += step;
        if (flags & ZFlags::Answered)
            _answered += step;
        if (flags & ZFlags::Flagged)
            _flagged += step;
        if (flags & ZFlags::Deleted)
            _deleted += step;
        if (flags & ZFlags::Draft)
            _draft += step;
    }
}

void ZOMessageCache::recalcStatusWithOldFlags(quint32 oldFlags, quint32 newFlags)
{
    if (oldFlags == newFlags)
        return;
    knowStatus();
    auto adjust = [&](qint64 &count, bool before, bool after) {
        if (before != after)
            count += after ? 1 : -1;
    };
    adjust(_recent, oldFlags & ZFlags::Recent, newFlags & ZFlags::Recent);
    adjust(_unseen, !(oldFlags & ZFlags::Seen), !(newFlags & ZFlags::Seen));
    adjust(_answered, oldFlags & ZFlags::Answered, newFlags & ZFlags::Answered);
    adjust(_flagged, oldFlags & ZFlags::Flagged, newFlags & ZFlags::Flagged);
    adjust(_deleted, oldFlags & ZFlags::Deleted, newFlags & ZFlags::Deleted);
    adjust(_draft, oldFlags & ZFlags::Draft, newFlags & ZFlags::Draft);
}

qint64 ZOMessageCache::count(qint64 ZOMessageCache::*field)
{
    std::lock_guard<ZLock> guard(_lock);
    knowStatus();
    return this->*field;
}

qint64 ZOMessageCache::messages() { return count(&ZOMessageCache::_messages); }
qint64 ZOMessageCache::recent() { return count(&ZOMessageCache::_recent); }
qint64 ZOMessageCache::unseen() { return count(&ZOMessageCache::_unseen); }
qint64 ZOMessageCache::answered() { return count(&ZOMessageCache::_answered); }
qint64 ZOMessageCache::flagged() { return count(&ZOMessageCache::_flagged); }
qint64 ZOMessageCache::deleted() { return count(&ZOMessageCache::_deleted); }
qint64 ZOMessageCache::draft() { return count(&ZOMessageCache::_draft); }

// --- The temporary directory

void ZOMessageCache::createTemporaryDirectory()
{
    // Nothing is fetched into a directory that cannot be written (a folder
    // opened to be read on a read-only file system): no error to log; a
    // fetch that tries anyway reports its own.
    if (isUnwritableCacheDirectory(_path))
        return;
    const QByteArray path = QFile::encodeName(_path + u'/' + temporaryDirectoryName());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _createTemporaryDirectory]"), systemError(errno));
}

void ZOMessageCache::removeTemporaryDirectory()
{
    QDir directory(_path + u'/' + temporaryDirectoryName());
    if (directory.exists() && !directory.removeRecursively())
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _removeTemporaryDirectory]"),
             QStringLiteral("cannot remove '%1'").arg(directory.path()));
}
