/*
 * Presents one directory of the mirror as a mail folder: its state on disk, opening and closing,
 * and its place in the tree. Opening loads the message cache and wraps its elements in numbered
 * messages; closing may expunge, closes the cache and drops the messages. _lock guards the open
 * state and the message lists and is not recursive, so observers are told after it is released.
 * Folders find each other through the store by full name, with "/" between the parts, and do not
 * hold their parent or children themselves.
 */
#include "Ostrel/mirror/store/ZOLocalFolder.h"

#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

Z_DEFINE_CLASS(ZOLocalFolder, ZFolder, 0) {}

// --- Life

ZOLocalFolder::ZOLocalFolder(const std::shared_ptr<ZOLocalStore> &store, const std::shared_ptr<ZFile> &root)
    : ZFolder(store), _fullName(QString("")), _directoryFile(root)
{
    if (store)
        _cacheEnabled.store(store->isCacheEnabled());
}

ZOLocalFolder::ZOLocalFolder(const std::shared_ptr<ZOLocalStore> &store, const QString &fullName,
                             const std::shared_ptr<ZFile> &directoryFile)
    : ZFolder(store), _fullName(fullName), _directoryFile(directoryFile)
{
    if (store)
        _cacheEnabled.store(store->isCacheEnabled());
}

// Not part of the constructors, so code that makes a folder without a factory must call this
// itself. Without a directory the property stays unset.
void ZOLocalFolder::takeProperty()
{
    if (_directoryFile)
        _property = ZFolderProperty::propertyWithDirectoryPath(_directoryFile->path());
}

std::shared_ptr<ZOLocalFolder> ZOLocalFolder::folderWithStore(const std::shared_ptr<ZOLocalStore> &store,
                                                              const QString &fullName,
                                                              const std::shared_ptr<ZFile> &directoryFile)
{
    auto folder = std::make_shared<ZOLocalFolder>(store, fullName, directoryFile);
    folder->takeProperty();
    // The root has an empty full name and so gets no cache. The folder registers as observer here
    // because its constructor has no shared pointer to itself yet.
    if (directoryFile && !fullName.isEmpty()) {
        folder->_cache = ZOMessageCache::messageCacheWithDirectoryPath(directoryFile->path());
        folder->_cache->addObserver(folder);
    }
    return folder;
}

ZOLocalFolder::~ZOLocalFolder()
{
    // An exception leaving a destructor would end the program, so failures are logged instead.
    try {
        if (auto store = localStore(); store && !_fullName.isEmpty())
            store->removeNameCacheForFullName(_fullName);
        ZFolderProperty::removeProperty(_property);
        if (_cache) {
            // The observer goes before the cache closes, so that closing does not report to a
            // folder that is being destroyed.
            _cache->removeObserver(this);
            if (_isOpened) {
                // Caught on its own, so that a failed close still lets the cache be removed and
                // the messages be detached below.
                try {
                    _cache->close();
                } catch (const ZException &e) {
                    ZLog("%@: %@", QStringLiteral("-[ZOLocalFolder dealloc]"), e.reason());
                }
            }
            ZOMessageCache::removeMessageCache(_cache);
        }
        // Messages handed out keep no folder that is gone.
        for (const auto &message : _messages)
            message->detachFromFolder();
    } catch (const std::exception &e) {
        ZLog("Exception raised while freeing the folder '%@': %@", _fullName, QString::fromUtf8(e.what()));
    }
}

std::shared_ptr<ZOLocalStore> ZOLocalFolder::localStore() const
{
    return std::dynamic_pointer_cast<ZOLocalStore>(store());
}

QString ZOLocalFolder::name() const
{
    const qsizetype slash = _fullName.lastIndexOf(u'/');
    return slash < 0 ? _fullName : _fullName.mid(slash + 1);
}

QString ZOLocalFolder::path() const { return _directoryFile ? _directoryFile->path() : QString(); }

std::shared_ptr<ZFlags> ZOLocalFolder::permanentFlags()
{
    // Built on the first call and shared by all folders, so a change to the answered object would
    // show in each of them.
    static const auto flags = ZFlags::flagsWithSystemFlags(0x8000002f);
    return flags;
}

bool ZOLocalFolder::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    const auto *folder = dynamic_cast<const ZOLocalFolder *>(&other);
    // Folders are equal by path, whatever their store object. One without a directory equals only
    // itself.
    return folder && _directoryFile && folder->_directoryFile
           && folder->_directoryFile->path() == _directoryFile->path();
}

// Uses the same path as isEqual, so equal folders have equal hashes.
size_t ZOLocalFolder::hash() const { return _directoryFile ? qHash(_directoryFile->path()) : 0; }

// --- State

bool ZOLocalFolder::exists()
{
    // Looks at the disk on each call and rebuilds _type from nothing, so that HoldsMessages goes
    // when the message directory has gone.
    _exists = _directoryFile && _directoryFile->isDirectory();
    _type = 0;
    if (_exists) {
        _type = HoldsFolders;
        if (_cache && _cache->exists())
            _type |= HoldsMessages;
    }
    return _exists;
}

void ZOLocalFolder::checkExists()
{
    // The disk is asked only while the folder is not known to exist; a folder once found counts as
    // existing until exists() is called again.
    if (!_exists && !exists())
        zm::raiseFolderNotFoundException(*this);
}

// Takes _lock itself, so a caller that already holds it would block forever.
void ZOLocalFolder::checkOpened()
{
    std::lock_guard<std::mutex> guard(_lock);
    if (!_isOpened)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("This operation not allowed on a closed folder"));
}

void ZOLocalFolder::checkClosed()
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_isOpened)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("This operation not allowed on an open folder"));
}

quint64 ZOLocalFolder::type()
{
    checkExists();
    return _type;
}

bool ZOLocalFolder::isOpened()
{
    std::lock_guard<std::mutex> guard(_lock);
    return _isOpened;
}

// --- Open and close

void ZOLocalFolder::openWithMode(qint64 mode)
{
    // The checks run from cheap to specific and before anything changes, so a refused open leaves
    // the folder closed. type() also raises when the directory does not exist.
    checkClosed();
    if (!(type() & HoldsMessages) || !_cache)
        throw ZException(NSInternalInconsistencyException, zFormat("Cannot open folder '%@'", _fullName));
    const char *problem = nullptr;
    if (!_directoryFile->isExecutable())
        problem = "You do not have sufficient access privileges of the folder \"%@\".";
    // A later problem replaces an earlier one: a directory that can be neither searched nor read
    // is reported as unreadable. Write access matters only for ReadWrite.
    if (!_directoryFile->isReadable())
        problem = "You do not have read privileges of the folder \"%@\".";
    else if (mode == ReadWrite && !_directoryFile->isWritable())
        problem = "You do not have write privileges of the folder \"%@\".";
    if (problem)
        throw ZException(NSGenericException, zFormat(ZLocalizedString("Local", problem), _directoryFile->path()));
    // Opened before the message lists are touched: when this raises, the folder is still closed
    // and its lists are as before.
    _cache->open();
    {
        std::lock_guard<std::mutex> guard(_lock);
        _messages.clear();
        _messageTable.clear();
        const auto self = std::static_pointer_cast<ZFolder>(shared_from_this());
        const ZOCacheElements elements = _cache->elements();
        _messages.reserve(elements.size());
        _messageTable.reserve(elements.size());
        // Numbers start at 1 and follow the cache's order, so three elements become messages 1, 2
        // and 3.
        qint64 number = 0;
        for (const auto &element : elements) {
            auto message = std::make_shared<ZOLocalMessage>(self, ++number, element);
            // The table holds plain pointers while _messages keeps the messages alive, so both
            // must be filled and cleared together.
            _messageTable.insert(element.get(), message.get());
            _messages.append(std::move(message));
        }
        _isOpened = true;
    }
    setMode(mode);
    // Sent without _lock, because an observer that asks isOpened() would otherwise block on it.
    notifyConnectionObserversOfName(ZFolderDidOpenNotification);
}

// Closing a closed folder does nothing. A failure to expunge or to close the cache does not stop
// the steps after it: it is held, the folder becomes closed, observers are told, and only then is
// it raised.
void ZOLocalFolder::close(bool expunge)
{
    if (!isOpened())
        return;
    std::exception_ptr held;
    // A folder opened read-only keeps its deleted messages and recent flags, even when expunge is
    // asked for.
    if (mode() == ReadWrite) {
        try {
            if (expunge)
                _cache->expunge();
            // Skipped when the expunge raised, so the recent flags then stay.
            _cache->removeAllRecentFlags();
        } catch (...) {
            held = std::current_exception();
        }
    }
    try {
        _cache->close();
    } catch (const ZException &e) {
        // Only one exception can be passed on; the first is kept and the cache's is logged.
        if (held)
            ZLog("%@: %@", QStringLiteral("-[ZOLocalFolder close:]"), e.reason());
        else
            held = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> guard(_lock);
        _messages.clear();
        _messageTable.clear();
        _isOpened = false;
    }
    notifyConnectionObserversOfName(ZFolderDidCloseNotification);
    // Whoever catches this finds the folder closed and must not close it again to clean up.
    if (held)
        std::rethrow_exception(held);
}

// --- Hierarchy

std::shared_ptr<ZFolder> ZOLocalFolder::parentFolder()
{
    const auto store = localStore();
    if (!store)
        return nullptr;
    // "a/b/c" has the parent "a/b", while "a" has no slash and gets the root, whose name is empty.
    const qsizetype slash = _fullName.lastIndexOf(u'/');
    return store->folderForName(slash < 0 ? QString("") : _fullName.left(slash));
}

std::shared_ptr<ZFolder> ZOLocalFolder::folderForName(const QString &name)
{
    const auto store = localStore();
    if (name.isNull() || !store)
        return nullptr;
    // A leading slash marks a name that is not relative to this folder; it is handed to the store
    // with the slash. Below the root a name is already full, and joining would put a slash in
    // front. In folder "a", "b" becomes "a/b".
    if (name.startsWith(u'/') || _fullName.isEmpty())
        return store->folderForName(name);
    return store->folderForName(_fullName + u'/' + name);
}

QList<std::shared_ptr<ZOLocalFolder>> ZOLocalFolder::childFolders()
{
    QList<std::shared_ptr<ZOLocalFolder>> children;
    const auto store = localStore();
    if (!store || !_directoryFile)
        return children;
    // No list means that reading failed. It is logged only while the directory exists, since one
    // that has vanished simply has no children.
    const auto entries = _directoryFile->directoryFiles();
    if (!entries) {
        if (_directoryFile->exists())
            ZLog("%@: %@", QStringLiteral("-[ZOLocalFolder foldersWithPattern:]"),
                 _directoryFile->error().description());
        return children;
    }
    for (const auto &entry : *entries) {
        const QString entryName = entry->name();
        // Hidden entries, the message directory and the property file belong to this folder itself
        // and are not child folders.
        if (entryName.startsWith(u'.') || entryName == ZOMessageCache::directoryName()
            || entryName == ZFolderProperty::filename() || !entry->isDirectory())
            continue;
        const QString fullName = store->fullNameForDirectoryFile(entry.get());
        if (fullName.isNull())
            continue; // not in the store's map
        if (auto folder = std::dynamic_pointer_cast<ZOLocalFolder>(store->folderForName(fullName)))
            children.append(folder);
    }
    return children;
}

// The pattern is split at its first slash: the head picks among the direct children and the tail
// is passed down to those picked. "Work/%" therefore asks the child "Work" for "%", which lists
// its direct children.
ZFolderList ZOLocalFolder::foldersWithPattern(const QString &pattern)
{
    checkExists();
    if (pattern.isNull())
        return {};
    ZFolderList found;
    const bool all = pattern == QLatin1String("*");
    const bool children = pattern == QLatin1String("%");
    const qsizetype slash = pattern.indexOf(u'/');
    const QString head = slash < 0 ? pattern : pattern.left(slash);
    const QString tail = slash < 0 ? QString() : pattern.mid(slash + 1);
    // A child that vanished meanwhile is left out with everything below it.
    const auto listingOf = [](ZOLocalFolder &child, const QString &p) {
        try {
            return child.foldersWithPattern(p);
        } catch (const ZException &e) {
            // Other failures pass, so a listing is not cut short without notice.
            if (e.name() != ZFolderNotFoundException)
                throw;
            return ZFolderList();
        }
    };
    for (const auto &child : childFolders()) {
        // Only a lone "*" goes down through all levels, with each folder listed before those below
        // it.
        if (all) {
            found.append(child);
            found.append(listingOf(*child, pattern));
            continue;
        }
        if (children) {
            found.append(child);
            continue;
        }
        if (head != QLatin1String("*") && head != QLatin1String("%") && head != child->name())
            continue;
        // Without a slash the head was the last part, so the child itself is the result; otherwise
        // only what the tail finds below it is added.
        if (slash < 0)
            found.append(child);
        else
            found.append(listingOf(*child, tail));
    }
    return found;
}
