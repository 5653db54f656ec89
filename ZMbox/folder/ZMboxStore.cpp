/*
 * Turns folder names into paths under the root directory and makes a new ZMboxFolder for each
 * call, without looking here whether the path exists; the store must be owned by a shared_ptr, as
 * storeWithRootPath arranges.
 */
#include "ZMbox/folder/ZMboxStore.h"

#include "Platform/runtime/ZClass.h"
#include "ZMbox/folder/ZMboxFolder.h"

Z_DEFINE_CLASS(ZMboxStore, ZStore, 0) {}

ZMboxStore::ZMboxStore(const QString &rootPath) : _rootPath(rootPath) {}

std::shared_ptr<ZMboxStore> ZMboxStore::storeWithRootPath(const QString &rootPath)
{
    return std::make_shared<ZMboxStore>(rootPath);
}

std::shared_ptr<ZFolder> ZMboxStore::defaultFolder()
{
    return folderForName(QString(""));
}

std::shared_ptr<ZFolder> ZMboxStore::folderForName(const QString &fullName)
{
    const auto self = std::static_pointer_cast<ZStore>(shared_from_this());
    const QString path = fullName.isEmpty() ? _rootPath : _rootPath + QLatin1Char('/') + fullName;
    return std::make_shared<ZMboxFolder>(self, path);
}
