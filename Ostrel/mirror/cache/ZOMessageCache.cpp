// Opening and closing, loading and writing the index and the counts, the
// directory operations and the temporary directory.
#include "Ostrel/mirror/cache/ZOMessageCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCacheRegistry.h"
#include "Ostrel/mirror/cache/ZOMessageCacheRepair.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZOMessageCache, ZObject, 0) {}

namespace {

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

// --- Names and the registry

QString ZOMessageCache::directoryName() { return QStringLiteral("Message"); }
QString ZOMessageCache::cacheFileName() { return ZOMessageCacheIndex::cacheFileName(); }
QString ZOMessageCache::statusFileName() { return ZOMessageCacheIndex::statusFileName(); }
QString ZOMessageCache::temporaryDirectoryName() { return QStringLiteral(".TemporaryItems"); }
QString ZOMessageCache::orphanDirectoryName() { return ZOMessageCacheRepair::orphanDirectoryName(); }

ZOMessageCache::Ref ZOMessageCache::messageCacheWithDirectoryPath(const QString &folderDirectory)
{
    return ZOMessageCacheRegistry::shared().cacheWithDirectoryPath(folderDirectory);
}

void ZOMessageCache::removeMessageCache(const Ref &cache)
{
    ZOMessageCacheRegistry::shared().remove(cache);
}

// --- Life

ZOMessageCache::ZOMessageCache(const QString &path) : _path(path), _index(path), _names(path) {}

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
    std::lock_guard<ZLock> guard(_lock);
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
    return _openCounter > 0 ? _elements.elements() : ZOCacheElements();
}

// --- Loading and repair

void ZOMessageCache::loadElements()
{
    if (_loaded) {
        ZLog("Cache already loaded");
        return;
    }
    ZOMessageCacheIndex::Contents contents = _index.read();
    _elements.reset(std::move(contents.elements));
    _loaded = true;
    _modified = contents.skippedEntries;
    if (contents.movedAside || _index.isOutOfDate())
        rebuildElements(contents.movedAside);
    calcStatus();
}

void ZOMessageCache::cleanUpElements()
{
    _elements.clear();
    _loaded = false;
}

void ZOMessageCache::rebuildElements(bool recovering)
{
    const bool changed = ZOMessageCacheRepair(_path, _elements, _names).run() || recovering;
    calcStatus();
    try {
        if (changed || _modified)
            writeIndexAndStatus();
        else
            syncModificationDate();
    } catch (const ZException &e) {
        // The folder still opens with what was found; the last close writes
        // again.
        ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _rebuildElements]"), e.description());
        _modified = true;
    }
}

// --- Writing

// The index, the counts, and the stamp that makes them current. While a
// message file is in flight (linked, its element not yet added) or the
// elements hold changes not written, the stamp lets the next load repair
// rather than miss that file.
void ZOMessageCache::writeIndexAndStatus()
{
    _index.writeElements(_elements.elements());
    knowStatus();
    _index.writeCounts(*_counts);
    _modified = false;
    stampDirectory();
}

void ZOMessageCache::stampDirectory()
{
    const bool current = !_names.hasNamesInFlight() && !_modified;
    _index.stamp(current ? ZOMessageCacheIndex::Stamp::Current : ZOMessageCacheIndex::Stamp::Pending);
}

// On a last close without changes: message files fetched into the directory
// during the session must not make the next open repair.
void ZOMessageCache::syncModificationDate()
{
    if (!QFileInfo::exists(_path))
        return;
    if (!_index.isOutOfDate())
        return;
    // Nothing here can change through this cache, and nothing can be written.
    if (isUnwritableCacheDirectory(_path))
        return;
    if (!QFileInfo::exists(_index.statusPath())) {
        try {
            knowStatus();
            _index.writeCounts(*_counts);
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("-[ZOMessageCache _syncModificationDate]"), e.description());
            return;
        }
    }
    stampDirectory();
}

// --- Counts

void ZOMessageCache::knowStatus()
{
    if (!_counts)
        _counts = _index.readCounts();
}

void ZOMessageCache::calcStatus()
{
    _counts = ZOMessageCounts::of(_elements.elements());
}

qint64 ZOMessageCache::count(qint64 ZOMessageCounts::*field)
{
    std::lock_guard<ZLock> guard(_lock);
    knowStatus();
    return (*_counts).*field;
}

qint64 ZOMessageCache::messages() { return count(&ZOMessageCounts::messages); }
qint64 ZOMessageCache::recent() { return count(&ZOMessageCounts::recent); }
qint64 ZOMessageCache::unseen() { return count(&ZOMessageCounts::unseen); }
qint64 ZOMessageCache::answered() { return count(&ZOMessageCounts::answered); }
qint64 ZOMessageCache::flagged() { return count(&ZOMessageCounts::flagged); }
qint64 ZOMessageCache::deleted() { return count(&ZOMessageCounts::deleted); }
qint64 ZOMessageCache::draft() { return count(&ZOMessageCounts::draft); }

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
