/*
 * Turns the path of a URL into a directory map and serves folders from it. Setting the URL builds
 * the map, connecting checks the root and then scans it, and each lookup cleans the name, reserves
 * it in the map and wraps the directory it gets in a folder object. The URL has to be set before
 * connecting, since the scan runs on the map's root.
 */
#include "ZLocal/store/ZLocalStore.h"

#include <QUrl>

#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZLocal/store/ZLocalDefaultFolder.h"
#include "ZLocal/store/ZLocalDirectoryMap.h"
#include "ZLocal/store/ZLocalFolder.h"

Z_DEFINE_CLASS(ZLocalStore, ZStore, 0) {}

// A map without a root stands in until a URL is set, so the other methods can use _map without a
// null test.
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
    // Replaces the map, so a reference taken earlier from directoryMap() is no longer valid.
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
    ZLocalDirectoryMap::checkRootDirectory(directoryFile(), "LocalFolder");
    _map->scan(&ZLocalDirectoryMap::storedFolderName);
}

std::shared_ptr<ZFolder> ZLocalStore::defaultFolder() { return folderForName(QString("")); }

std::shared_ptr<ZFolder> ZLocalStore::folderForName(const QString &fullName)
{
    // Null and empty differ: null finds no folder, while the empty string passed by
    // defaultFolder() leads to the root.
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
