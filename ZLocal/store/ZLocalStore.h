#pragma once
// ZLocalStore: the store whose folders are directories on the local disk
// below one root directory named by a file: URL: the local store of POP3
// and local-only accounts. Connecting checks the root and scans it into the
// folder map (ZLocalDirectoryMap); folder objects are made anew on every
// lookup and share their directory's message index. No password, no
// network. Layout and crash safety: docs/local-store.md.
//
// Folder lookups may come from any thread (the map has its own lock); the
// rest of the store is used by one thread at a time, like every service.

#include <QString>
#include <memory>

#include "ZMessage/store/ZStore.h"

class ZFile;
class ZLocalDirectoryMap;
class ZSession;

class ZLocalStore : public ZStore {
    Z_OBJECT(ZLocalStore)
public:
    ZLocalStore();
    ~ZLocalStore() override;

    // A store for the account and the URL of its directory.
    static std::shared_ptr<ZLocalStore> storeWithSession(const std::shared_ptr<ZSession> &session,
                                                         const ZURL &url);

    // The root directory (the URL's path); null before a URL is set.
    std::shared_ptr<ZFile> directoryFile() const;
    // Takes the root from the URL's path and records the URL.
    void setStoreURL(const ZURL &url);
    // The file: URL of the root.
    ZURL directoryURL() const;

    std::shared_ptr<ZFolder> defaultFolder() override;
    // A new folder object for the full name (runs of "/" collapsed, a
    // leading and a trailing "/" ignored; empty: the root); null for null.
    std::shared_ptr<ZFolder> folderForName(const QString &fullName) override;
    // The full name whose directory this is; null when none.
    QString fullNameForDirectoryFile(const ZFile *directory) const;
    // A folder object lets go of its name.
    void removeFileCacheForFullName(const QString &fullName);
    // The map (for the folders and tests).
    ZLocalDirectoryMap &directoryMap() const { return *_map; }

    QString classDefaultScheme() const override { return QStringLiteral("file"); }
    QString classDefaultSSLScheme() const override { return QStringLiteral("file"); }
    quint16 classDefaultPort() const override { return 0; }
    quint16 classDefaultSSLPort() const override { return 0; }

protected:
    // Checks the root (creating it when missing) and scans it.
    void protocolConnect() override;
    void protocolAuthenticate() override {}
    void protocolClose() override {}

private:
    void initDirectories();

    std::unique_ptr<ZLocalDirectoryMap> _map;
};
