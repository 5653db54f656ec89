/*
 * Turns full folder names into folder objects over a directory tree, with a ZLocalDirectoryMap
 * linking names to directories. setStoreURL() makes a new map for the URL's directory, connecting
 * fills it by a scan, and folderForName() then reserves a directory in it. The URL must be set
 * before connecting, because setting it later discards what the scan found.
 */
#include "Ostrel/mirror/store/ZOLocalStore.h"

#include <QUrl>

#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/mirror/store/ZOLocalDefaultFolder.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZLocal/store/ZLocalDirectoryMap.h"

Z_DEFINE_CLASS(ZOLocalStore, ZStore, 0) {}

// A map without a root stands in until a URL is set, so _map is never null and the accessors need
// to test only its root.
ZOLocalStore::ZOLocalStore() : _map(std::make_unique<ZLocalDirectoryMap>(nullptr)) {}

ZOLocalStore::~ZOLocalStore() = default;

std::shared_ptr<ZOLocalStore> ZOLocalStore::storeWithSession(const std::shared_ptr<ZSession> &session,
                                                             const ZURL &url)
{
    auto store = serviceWithSession<ZOLocalStore>(session, url);
    store->setStoreURL(url);
    return store;
}

void ZOLocalStore::setStoreURL(const ZURL &url)
{
    // The map needs a plain file path: "My%20Mail" in the URL's path becomes the directory "My
    // Mail".
    const QString path = QUrl::fromPercentEncoding(url.path().toUtf8());
    _map = std::make_unique<ZLocalDirectoryMap>(ZFile::fileWithPath(path));
    setURL(url);
}

std::shared_ptr<ZFile> ZOLocalStore::directoryFile() const { return _map->root(); }

QString ZOLocalStore::path() const { return _map->root() ? _map->root()->path() : QString(); }

ZURL ZOLocalStore::directoryURL() const { return _map->root() ? _map->root()->URL() : ZURL(); }

void ZOLocalStore::protocolConnect()
{
    ZLocalDirectoryMap::checkRootDirectory(directoryFile(), "Local");
    _map->scan(&ZLocalDirectoryMap::storedFolderName);
}

// Passes an empty string that is not null, as folderForName() answers a null name with no folder.
std::shared_ptr<ZFolder> ZOLocalStore::defaultFolder() { return folderForName(QString("")); }

std::shared_ptr<ZFolder> ZOLocalStore::folderForName(const QString &fullName)
{
    if (!isConnected())
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Not connected"));
    if (fullName.isNull())
        return nullptr;
    QString name = zb::ZB_stringByNormalizingPath(fullName);
    // A full name is always relative to the root: "/X" is "X", "/" the root.
    while (name.startsWith(u'/'))
        name = name.mid(1);
    auto self = std::static_pointer_cast<ZOLocalStore>(shared_from_this());
    if (name.isEmpty())
        return ZOLocalDefaultFolder::folderWithStore(self);
    // A name the map cannot reserve reaches the caller as a null folder, not as an exception.
    const auto directory = _map->reserve(name);
    if (!directory)
        return nullptr;
    return ZOLocalFolder::folderWithStore(self, name, directory);
}

void ZOLocalStore::createNameCachesWithPath(const QString &path, const QString &fullName)
{
    const auto directory = path.isNull() ? directoryFile() : ZFile::fileWithPath(path);
    _map->scanDirectory(directory, fullName.isNull() ? QString("") : fullName, &ZLocalDirectoryMap::storedFolderName);
}

QString ZOLocalStore::fullNameForDirectoryFile(const ZFile *directory) const
{
    return _map->fullNameForDirectoryFile(directory);
}

void ZOLocalStore::removeNameCacheForFullName(const QString &fullName) { _map->release(fullName); }
