/*
 * Gives a local folder object its life, its state and its view of the tree below it.
 * folderWithStore builds the object and joins it to the index and properties of its directory, and
 * the destructor hands both back. exists() reads existence and type from disk into _exists and
 * _type, which the check methods, open and the listings go by. openWithMode turns the index's
 * elements into a numbered message list that close drops again. Movement through the tree goes by
 * full name through the store, so folders hold no links to one another.
 */
#include "ZLocal/store/ZLocalFolder.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZFileFilter.h"
#include "ZLocal/index/ZBulkArena.h"
#include "ZLocal/store/ZLocalDirectoryMap.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

Z_DEFINE_CLASS(ZLocalFolder, ZFolder, 0) {}

namespace {

const QString nameKey = QStringLiteral("Name");
const QString childrenOrderKey = QStringLiteral("ChildrenOrder");

[[noreturn]] void raiseInconsistency(const char *format, const QString &name)
{
    throw ZException(NSInternalInconsistencyException, zFormat(format, name));
}

// A listing that fails comes back as an empty list, the same answer as for a directory without
// subdirectories.
QList<std::shared_ptr<ZFile>> subdirectoriesInLocalFolder(ZFile &directory, const QString &pattern)
{
    const ZFileFilter filter(ZFileFilter::Directory, pattern, true, QStringList(), true);
    return directory.directoryFilesWithFileFilter(&filter).value_or(QList<std::shared_ptr<ZFile>>());
}

} // namespace

// --- Life

ZLocalFolder::ZLocalFolder(const std::shared_ptr<ZLocalStore> &store) : ZFolder(store) {}

ZLocalFolder::ZLocalFolder(const std::shared_ptr<ZLocalStore> &store, const QString &fullName,
                           const std::shared_ptr<ZFile> &directoryFile)
    : ZFolder(store), _fullName(fullName), _directoryFile(directoryFile)
{
}

std::shared_ptr<ZLocalFolder> ZLocalFolder::folderWithStore(const std::shared_ptr<ZLocalStore> &store,
                                                            const QString &fullName,
                                                            const std::shared_ptr<ZFile> &directoryFile)
{
    // The object needs an owning shared_ptr before the index is asked for, because that pointer is
    // handed to the index. Without a directory, property and index stay null and exists() answers
    // false.
    auto folder = std::make_shared<ZLocalFolder>(store, fullName, directoryFile);
    if (directoryFile) {
        folder->_property = ZFolderProperty::propertyWithDirectoryPath(directoryFile->path());
        folder->_messageIndex = ZMessageIndex::indexWithFolderDirectory(*directoryFile, folder);
    }
    return folder;
}

ZLocalFolder::~ZLocalFolder()
{
    // An exception leaving a destructor would end the process, so it is logged instead. The index
    // gets the raw this because no shared_ptr owns the object any more; the root, having no name,
    // skips the store step.
    try {
        if (auto store = localStore(); store && !_fullName.isEmpty())
            store->removeFileCacheForFullName(_fullName);
        if (_messageIndex)
            ZMessageIndex::removeIndexWithFolderDirectory(*_directoryFile, this);
        ZFolderProperty::removeProperty(_property);
    } catch (const std::exception &e) {
        ZLog("Exception raised while freeing the folder '%@': %@", _fullName, QString::fromUtf8(e.what()));
    }
}

std::shared_ptr<ZLocalStore> ZLocalFolder::localStore() const
{
    return std::dynamic_pointer_cast<ZLocalStore>(store());
}

QString ZLocalFolder::name() const
{
    // "Work/Old/2019" gives "2019"; a name without a slash is returned whole.
    const qsizetype slash = _fullName.lastIndexOf(u'/');
    return slash < 0 ? _fullName : _fullName.mid(slash + 1);
}

std::shared_ptr<ZFlags> ZLocalFolder::permanentFlags()
{
    // One flags object, made on the first call, is shared by all local folders.
    static const auto flags = ZFlags::flagsWithSystemFlags(0x8000002f);
    return flags;
}

bool ZLocalFolder::isEqual(const ZObject &other) const
{
    if (this == &other)
        return true;
    // Folders are equal when their directory paths are, whatever their full names. A folder
    // without a directory equals only itself.
    const auto *folder = dynamic_cast<const ZLocalFolder *>(&other);
    return folder && _directoryFile && folder->_directoryFile
           && folder->_directoryFile->path() == _directoryFile->path();
}

size_t ZLocalFolder::hash() const
{
    // Built from the same path isEqual compares, so equal folders hash alike.
    return _directoryFile ? qHash(_directoryFile->path()) : 0;
}

// --- State

bool ZLocalFolder::exists()
{
    // Always looks at the disk and rebuilds _type from nothing, so a message index that has gone
    // also takes the HoldsMessages bit away.
    _exists = _directoryFile && _directoryFile->isDirectory();
    _type = 0;
    if (_exists) {
        _type = HoldsFolders;
        if (_messageIndex && _messageIndex->exists())
            _type |= HoldsMessages;
    }
    return _exists;
}

void ZLocalFolder::checkExists()
{
    // The disk is asked only while _exists is false. Once it is true it stays so until exists() is
    // called directly or a delete or rename resets it.
    if (!_exists && !exists())
        zm::raiseFolderNotFoundException(*this);
}

void ZLocalFolder::checkOpened()
{
    // Takes _lock, which is not recursive: calling this, checkClosed or isOpened with the lock
    // held would deadlock.
    std::lock_guard<std::mutex> guard(_lock);
    if (!_isOpened)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("This operation not allowed on a closed folder"));
}

void ZLocalFolder::checkClosed()
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_isOpened)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("This operation not allowed on an open folder"));
}

quint64 ZLocalFolder::type()
{
    checkExists();
    return _type;
}

bool ZLocalFolder::isOpened()
{
    std::lock_guard<std::mutex> guard(_lock);
    return _isOpened;
}

// --- Open and close

void ZLocalFolder::openWithMode(qint64 mode)
{
    checkClosed();
    if (!(type() & HoldsMessages))
        raiseInconsistency("Cannot open folder '%@'", _fullName);
    const char *problem = nullptr;
    if (!_directoryFile->isExecutable())
        problem = "You do not have sufficient access privileges of the folder \"%@\".";
    // Replaces the search problem found above, so a directory that can be neither searched nor
    // read is reported as unreadable. Write access matters only for ReadWrite, and is looked at
    // only once reading is allowed.
    if (!_directoryFile->isReadable())
        problem = "You do not have read privileges of the folder \"%@\".";
    else if (mode == ReadWrite && !_directoryFile->isWritable())
        problem = "You do not have write privileges of the folder \"%@\".";
    if (problem)
        throw ZException(ZMessagingException,
                         zFormat(ZLocalizedString("LocalFolder", problem), _directoryFile->path()));
    {
        // The lock spans reading the elements and setting _isOpened. An add callback arriving
        // meanwhile waits, then finds the elements already listed in _messageMap and skips them.
        std::lock_guard<std::mutex> guard(_lock);
        _messages.clear();
        _messageMap.clear();
        const auto self = std::static_pointer_cast<ZFolder>(shared_from_this());
        qint64 number = 0;
        const ZIndexElements elements = _messageIndex->elements();
        _messages.reserve(elements.size());
        _messageMap.reserve(elements.size());
        std::shared_ptr<ZBulkArena> arena;
        // From bulkObjectCount elements on, the message objects share one arena sized for all of
        // them instead of one allocation each.
        if (elements.size() >= zlocal::bulkObjectCount)
            arena = std::make_shared<ZBulkArena>(size_t(elements.size()) * zlocal::bulkFootprint<ZLocalMessage>());
        for (const auto &element : elements) {
            auto message = arena ? std::allocate_shared<ZLocalMessage>(ZBulkAllocator<ZLocalMessage>(arena), self,
                                                                       ++number, element)
                                 : std::make_shared<ZLocalMessage>(self, ++number, element);
            // The map holds plain pointers to objects that _messages owns, so an entry must go
            // whenever its message leaves the list. It is filled before the move below, which
            // empties message.
            _messageMap.insert(element.get(), message.get());
            _messages.append(std::move(message));
        }
        _isOpened = true;
    }
    // Outside the lock, so that an observer may call messages() or isOpened() from the
    // notification.
    setMode(mode);
    notifyConnectionObserversOfName(ZFolderDidOpenNotification);
}

void ZLocalFolder::close(bool expunge)
{
    if (!isOpened())
        return;
    // A failure of the index is kept until the end: the folder still closes and its observers
    // still hear of it before the caller gets the exception.
    std::exception_ptr held;
    if (mode() == ReadWrite) {
        try {
            if (expunge)
                _messageIndex->expunge();
            _messageIndex->clearAllRecentFlag();
        } catch (...) {
            held = std::current_exception();
        }
    }
    {
        // List and map are emptied together, since the map's pointers would otherwise outlive
        // their objects.
        std::lock_guard<std::mutex> guard(_lock);
        _messages.clear();
        _messageMap.clear();
        _isOpened = false;
    }
    setMode(Closed);
    notifyConnectionObserversOfName(ZFolderDidCloseNotification);
    if (held)
        std::rethrow_exception(held);
}

// --- Hierarchy

std::shared_ptr<ZFolder> ZLocalFolder::parentFolder()
{
    const auto store = localStore();
    if (!store)
        return nullptr;
    // "Work/Old" gives "Work", and "Work" gives the empty name of the root. QString("") is empty
    // but not null, a difference the directory map relies on: a null name has no directory.
    const qsizetype slash = _fullName.lastIndexOf(u'/');
    return store->folderForName(slash < 0 ? QString("") : _fullName.left(slash));
}

std::shared_ptr<ZFolder> ZLocalFolder::folderForName(const QString &name)
{
    const auto store = localStore();
    if (name.isNull() || !store)
        return nullptr;
    // A leading slash means a name from the root, and below the root a name is already full.
    // Otherwise "Old" asked of "Work" becomes "Work/Old".
    if (name.startsWith(u'/') || _fullName.isEmpty())
        return store->folderForName(name);
    return store->folderForName(_fullName + u'/' + name);
}

QList<std::shared_ptr<ZLocalFolder>> ZLocalFolder::childFolders(const QString &pattern)
{
    QList<std::shared_ptr<ZLocalFolder>> children;
    const auto store = localStore();
    if (!store || !_directoryFile)
        return children;
    for (const auto &directory : subdirectoriesInLocalFolder(*_directoryFile, pattern)) {
        if (directory->name().startsWith(u'.') || directory->name() == ZMessageIndex::directoryName())
            continue;
        // Directories are called "Folder N", so the full name comes from the store's map and not
        // from the directory's own name.
        const QString fullName = store->fullNameForDirectoryFile(directory.get());
        if (fullName.isNull())
            continue; // not in the store's map
        const auto folder = std::dynamic_pointer_cast<ZLocalFolder>(store->folderForName(fullName));
        // The exists() call also fills _exists and _type of the object just looked up, which the
        // callers then use.
        if (folder && folder->exists())
            children.append(folder);
    }
    return children;
}

ZFolderList ZLocalFolder::foldersWithPattern(const QString &pattern)
{
    checkExists();
    // An empty pattern means "%". Only "*" reaches below the direct children; any other pattern is
    // matched against those alone.
    const QString p = pattern.isEmpty() ? QStringLiteral("%") : pattern;
    ZFolderList found;
    const auto children = childFolders(p == QLatin1String("*") ? QStringLiteral("%") : p);
    if (p != QLatin1String("*")) {
        for (const auto &child : children)
            found.append(child);
        return found;
    }
    // Every descendant, parents before children, depth first, without
    // recursion (a deep tree on disk cannot exhaust the stack).
    QList<std::shared_ptr<ZLocalFolder>> stack(children.rbegin(), children.rend());
    // Children are pushed in reverse so that the first is taken first. With children A and B, and
    // x below A, the result is A, A/x, B. deleteFolder walks this order backwards.
    while (!stack.isEmpty()) {
        const auto folder = stack.takeLast();
        found.append(folder);
        const auto below = folder->childFolders(QStringLiteral("%"));
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            stack.append(*it);
    }
    return found;
}
