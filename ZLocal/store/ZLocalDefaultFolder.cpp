/*
 * Sets a local store's root folder directly on the store's own directory and loads its properties
 * from that directory's path.
 */
#include "ZLocal/store/ZLocalDefaultFolder.h"

#include "ZBasic/files/ZFile.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/store/ZFolderProperty.h"

Z_DEFINE_CLASS(ZLocalDefaultFolder, ZLocalFolder, 0) {}

ZLocalDefaultFolder::ZLocalDefaultFolder(const std::shared_ptr<ZLocalStore> &store) : ZLocalFolder(store)
{
    // Without a store or its directory, the folder keeps what the base constructor gave it.
    if (store && store->directoryFile()) {
        setDirectoryFile(store->directoryFile());
        setPropertyObject(ZFolderProperty::propertyWithDirectoryPath(store->directoryFile()->path()));
    }
}

std::shared_ptr<ZLocalDefaultFolder> ZLocalDefaultFolder::folderWithStore(const std::shared_ptr<ZLocalStore> &store)
{
    return std::make_shared<ZLocalDefaultFolder>(store);
}
