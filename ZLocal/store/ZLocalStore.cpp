#include "ZLocal/store/ZLocalStore.h"

#include <QUrl>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZLocal/store/ZLocalDefaultFolder.h"
#include "ZLocal/store/ZLocalDirectoryMap.h"
#include "ZLocal/store/ZLocalFolder.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderProperty.h"

Z_DEFINE_CLASS(ZLocalStore, ZStore, 0) {}

namespace {

const QString nameKeyInLocalStore = QStringLiteral("Name");

[[noreturn]] void raiseRootFailure(const char *text, const QString &path)
{
    throw ZException(ZMessagingException, zFormat(ZLocalizedString("LocalFolder", text), path));
}

// The folder name a directory's FolderInfo.plist holds; when it has none,
// the directory's own name, written back at once.
QString storedFolderName(const ZFile &directory)
{
    const auto property = ZFolderProperty::propertyWithDirectoryPath(directory.path());
    QString name = property->stringForKey(nameKeyInLocalStore);
    if (name.isEmpty()) {
        name = directory.name();
        property->setProperty(name, nameKeyInLocalStore);
        property->synchronize();
    }
    ZFolderProperty::removeProperty(property);
    return name;
}

} // namespace

ZLocalStore::ZLocalStore() : _map(std::make_unique<ZLocalDirectoryMap>(nullptr)) {}

ZLocalStore::~ZLocalStore() = default;

std::shared_ptr<ZLocalStore> ZLocalStore::storeWithSession(const std::shared_ptr<ZSession> &session,
                                                           const ZURL &url)
{
    auto store = serviceWithSession<ZLocalStore>(session, url);
    store->setStoreURL(url);
    return store;
}

void ZLocalStore::setStoreURL(const ZURL &url)
{
    const QString path = QUrl::fromPercentEncoding(url.path().toUtf8());
    _map = std::make_unique<ZLocalDirectoryMap>(ZFile::fileWithPath(path));
    setURL(url);
}

std::shared_ptr<ZFile> ZLocalStore::directoryFile() const { return _map->root(); }

ZURL ZLocalStore::directoryURL() const
{
    return _map->root() ? _map->root()->URL() : ZURL();
}

void ZLocalStore::protocolConnect() { initDirectories(); }

void ZLocalStore::initDirectories()
{
    const auto root = directoryFile();
    const QString path = root ? root->path() : QString();
    if (!root || path.isEmpty())
        raiseRootFailure("Failed to create the folder \"%@\".", QString(""));
    if (!root->exists()) {
        if (!root->createDirectories())
            raiseRootFailure("Failed to create the folder \"%@\".", path);
    } else if (!root->isDirectory()) {
        raiseRootFailure("The file with the name \"%@\" already exists.", path);
    } else {
        const bool r = root->isReadable(), w = root->isWritable();
        if (!root->isExecutable())
            raiseRootFailure("You do not have sufficient access privileges of the folder \"%@\".", path);
        if (!r && w)
            raiseRootFailure("You do not have read privileges of the folder \"%@\".", path);
        if (r && !w)
            raiseRootFailure("You do not have write privileges of the folder \"%@\".", path);
        if (!r && !w)
            raiseRootFailure("You do not have read and write privileges of the folder \"%@\".", path);
    }
    _map->scan(storedFolderName);
}

std::shared_ptr<ZFolder> ZLocalStore::defaultFolder() { return folderForName(QString("")); }

std::shared_ptr<ZFolder> ZLocalStore::folderForName(const QString &fullName)
{
    if (fullName.isNull())
        return nullptr;
    QString name = zb::ZB_stringByNormalizingPath(fullName);
    // "/Inbox" and "Inbox" are one folder; "/" alone is the root.
    if (name.startsWith(u'/'))
        name = name.mid(1);
    auto self = std::static_pointer_cast<ZLocalStore>(shared_from_this());
    if (name.isEmpty())
        return ZLocalDefaultFolder::folderWithStore(self);
    const auto directory = _map->reserve(name);
    if (!directory)
        return nullptr;
    return ZLocalFolder::folderWithStore(self, name, directory);
}

QString ZLocalStore::fullNameForDirectoryFile(const ZFile *directory) const
{
    return _map->fullNameForDirectoryFile(directory);
}

void ZLocalStore::removeFileCacheForFullName(const QString &fullName) { _map->release(fullName); }
