/*
 * Builds the mirror's root folder on the store's own directory and leaves name lookups to the
 * store, without putting a parent's name in front.
 */
#include "Ostrel/mirror/store/ZOLocalDefaultFolder.h"

#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZOLocalDefaultFolder, ZOLocalFolder, 0) {}

ZOLocalDefaultFolder::ZOLocalDefaultFolder(const std::shared_ptr<ZOLocalStore> &store,
                                           const std::shared_ptr<ZFile> &root)
    : ZOLocalFolder(store, root)
{
}

std::shared_ptr<ZOLocalDefaultFolder> ZOLocalDefaultFolder::folderWithStore(const std::shared_ptr<ZOLocalStore> &store)
{
    auto folder = std::make_shared<ZOLocalDefaultFolder>(store, store ? store->directoryFile() : nullptr);
    folder->takeProperty();
    return folder;
}

std::shared_ptr<ZFolder> ZOLocalDefaultFolder::folderForName(const QString &name)
{
    // The folder may outlive its store; a lookup then answers null instead of failing.
    const auto store = localStore();
    return store ? store->folderForName(name) : nullptr;
}
