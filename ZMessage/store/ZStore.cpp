/*
 * Gives stores their common base: a locked registry of live folders, observer registration by
 * callback tables, and the posting of notifications. Folders share ownership of the registry, not
 * of the store, so they can still sign off after the store has gone. The namespace lists build on
 * defaultFolder(), which concrete stores supply together with folderForName().
 */
#include "ZMessage/store/ZStore.h"

#include <mutex>
#include <unordered_set>

#include "Platform/core/ZLock.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/service/ZObserverTable.h"
#include "ZMessage/store/ZFolder.h"

const QString ZStoreAlertNotification = QStringLiteral("ZStoreAlertNotification");
const QString ZStoreNoticeNotification = QStringLiteral("ZStoreNoticeNotification");
const QString ZStoreFolderDidCreateNotification =
    QStringLiteral("ZStoreFolderDidCreateNotification");
const QString ZStoreFolderDidDeleteNotification =
    QStringLiteral("ZStoreFolderDidDeleteNotification");
const QString ZStoreFolderDidRenameNotification =
    QStringLiteral("ZStoreFolderDidRenameNotification");
const QString ZStoreMessageKey = QStringLiteral("Message");

Z_DEFINE_CLASS(ZStore, ZService, 0) {}

namespace {
// Adding and removing observers both go through these tables, so a new row is covered by both. The
// name constants must stay above, as statics in one file are initialised from top to bottom.
const zm::ZObserverCallback storeCallbacks[] = {
    {"storeAlert:", ZStoreAlertNotification},
    {"storeNotice:", ZStoreNoticeNotification},
};
const zm::ZObserverCallback folderCallbacksInStore[] = {
    {"storeFolderDidCreate:", ZStoreFolderDidCreateNotification},
    {"storeFolderDidDelete:", ZStoreFolderDidDeleteNotification},
    {"storeFolderDidRename:", ZStoreFolderDidRenameNotification},
};
} // namespace

// Shared by the store and its folders: a folder that is freed while the store
// goes takes the lock and so waits until the store has let go of it, and
// afterwards finds the registry closed.
class ZFolderRegistry {
public:
    ZLock lock{"ZStore folder registry"};
    std::unordered_set<ZFolder *> folders; // guarded by lock; not owned
    bool open = true;                      // guarded by lock
};

ZStore::ZStore() : _folders(std::make_shared<ZFolderRegistry>()) {}

ZStore::~ZStore()
{
    // Held for the whole loop, so a folder signing off on another thread waits and its pointer
    // stays usable here. clearStore() must not add or remove folders, which would change the set
    // during the loop.
    std::lock_guard<ZLock> guard(_folders->lock);
    for (ZFolder *folder : _folders->folders)
        folder->clearStore();
    _folders->folders.clear();
    // Folders may hold the registry longer than the store lives; from now on their calls get false
    // and leave the set alone. The lock is released at the end of this body, before the _folders
    // member goes.
    _folders->open = false;
}

std::shared_ptr<ZFolder> ZStore::defaultFolder()
{
    zb::subclassResponsibility(this, zsel("defaultFolder"));
}

std::shared_ptr<ZFolder> ZStore::folderForName(const QString &)
{
    zb::subclassResponsibility(this, zsel("folderForName:"));
}

QList<std::shared_ptr<ZFolder>> ZStore::personalNamespaceFolders()
{
    // Calls the virtual defaultFolder(), so a store that overrides just that one gets a fitting
    // list here.
    return {defaultFolder()};
}

QList<std::shared_ptr<ZFolder>> ZStore::userNamespaceFolders(const QString &)
{
    return {};
}

QList<std::shared_ptr<ZFolder>> ZStore::sharedNamespaceFolders()
{
    return {};
}

bool ZStore::addFolder(ZFolder *folder)
{
    if (!folder) return false;
    std::lock_guard<ZLock> guard(_folders->lock);
    // A refused folder is not in the set, so no clearStore() will reach it. Adding a folder twice
    // keeps one entry and still returns true.
    if (!_folders->open) return false;
    _folders->folders.insert(folder);
    return true;
}

bool ZStore::removeFolder(ZFolder *folder)
{
    return folder && removeFolderFromRegistry(*_folders, folder);
}

bool ZStore::removeFolderFromRegistry(ZFolderRegistry &registry, ZFolder *folder)
{
    // Takes the registry instead of a store, because the store may already be gone when a folder
    // is freed. While the registry is open the result is true even for a folder that was not in
    // it.
    std::lock_guard<ZLock> guard(registry.lock);
    if (!registry.open) return false;
    registry.folders.erase(folder);
    return true;
}

qsizetype ZStore::registeredFolderCount() const
{
    std::lock_guard<ZLock> guard(_folders->lock);
    // A snapshot: other threads may add or free folders as soon as the lock is released.
    return qsizetype(_folders->folders.size());
}

void ZStore::addStoreObserver(const std::shared_ptr<ZObject> &observer)
{
    zm::addObserverForImplementedCallbacks(observer, storeCallbacks, this);
}

void ZStore::removeStoreObserver(const ZObject *observer)
{
    zm::removeObserverForCallbacks(observer, storeCallbacks, this);
}

void ZStore::addFolderObserver(const std::shared_ptr<ZObject> &observer)
{
    zm::addObserverForImplementedCallbacks(observer, folderCallbacksInStore, this);
}

void ZStore::removeFolderObserver(const ZObject *observer)
{
    zm::removeObserverForCallbacks(observer, folderCallbacksInStore, this);
}

void ZStore::notifyStoreObserversOfName(const QString &name, const QString &message)
{
    QVariantMap info;
    // An empty text that is not null still goes in, so observers can tell it from no text at all.
    if (!message.isNull()) info.insert(ZStoreMessageKey, message);
    ZNotificationCenter::defaultCenter().postNotificationName(name, sharedSelf(), info);
}
