#pragma once
// ZOLocalStore: the offline mirror of an IMAP account: a directory tree in
// the account's folder whose root is the default folder and whose every
// other folder is a "Folder N" directory, named by the "Name" of its
// FolderInfo.plist (the layout of the local directory store, kept in ZLocal's
// ZLocalDirectoryMap). Folder names from the server never become paths.
// Connecting checks the root (made when missing) and scans it; every lookup
// makes a new folder object, and the objects of one directory share its
// property file and message cache. Decisions: docs/mirror.md.
//
// Any thread: the map has its own lock; the cache switch is atomic. The
// rest is used by one thread at a time, like every service.

#include <QString>
#include <atomic>
#include <memory>

#include "ZMessage/store/ZStore.h"

class ZFile;
class ZLocalDirectoryMap;
class ZSession;
class ZURL;

class ZOLocalStore : public ZStore {
    Z_OBJECT(ZOLocalStore)
public:
    ZOLocalStore();
    ~ZOLocalStore() override;

    // A store for the account and the file: URL of its directory.
    static std::shared_ptr<ZOLocalStore> storeWithSession(const std::shared_ptr<ZSession> &session,
                                                          const ZURL &url);
    // Takes the root from the URL's path and records the URL.
    void setStoreURL(const ZURL &url);
    // The root directory; null before a URL is set.
    std::shared_ptr<ZFile> directoryFile() const;
    QString path() const;
    ZURL directoryURL() const;

    // Whether folders made from now on keep the bodies of appended messages
    // known by their UID; true at first.
    bool isCacheEnabled() const { return _cacheEnabled.load(); }
    void setCacheEnabled(bool enabled) { _cacheEnabled.store(enabled); }

    std::shared_ptr<ZFolder> defaultFolder() override;
    // A new folder object for the full name (runs of "/" collapsed, a
    // leading and a trailing "/" ignored; empty: the root); null for null.
    // Nothing is made on disk. Raises NSInternalInconsistencyException "Not
    // connected" before a successful connect.
    std::shared_ptr<ZFolder> folderForName(const QString &fullName) override;
    // Scans the subtree of a folder directory (null: the root) into the map,
    // the folder's full name given (null or empty for the root), as connect
    // scans the whole tree but leaving the entries elsewhere as they are: a
    // directory made or renamed on disk since connect is found without a
    // reconnect.
    void createNameCachesWithPath(const QString &path, const QString &fullName);
    // The full name the map holds for a directory; null when none.
    QString fullNameForDirectoryFile(const ZFile *directory) const;
    // A folder object of the name is gone.
    void removeNameCacheForFullName(const QString &fullName);
    ZLocalDirectoryMap &directoryMap() const { return *_map; }

    QString classDefaultScheme() const override { return QStringLiteral("file"); }
    QString classDefaultSSLScheme() const override { return QStringLiteral("file"); }
    quint16 classDefaultPort() const override { return 0; }
    quint16 classDefaultSSLPort() const override { return 0; }

protected:
    void protocolConnect() override;
    void protocolAuthenticate() override {}
    void protocolClose() override {}

private:
    std::unique_ptr<ZLocalDirectoryMap> _map;
    std::atomic<bool> _cacheEnabled{true};
};
