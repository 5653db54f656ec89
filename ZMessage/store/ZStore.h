#pragma once
// ZStore: the service that holds folders. It names its root folder, makes
// folder objects for full names, reports the namespaces of its hierarchy,
// keeps a registry of the live folder objects that refer to it (not owning
// them), and announces server alerts and notices and, on behalf of its
// folders, folder creation, deletion and renaming.
//
// Used by one thread at a time, like every service, except the registry:
// folders may be made and freed on any thread, so it has a lock of its own.
// When the store goes, every folder still registered forgets it.

#include <QList>
#include <QString>
#include <memory>

#include "ZMessage/service/ZService.h"

class ZFolder;
class ZFolderRegistry;

extern const QString ZStoreAlertNotification;
extern const QString ZStoreNoticeNotification;
extern const QString ZStoreFolderDidCreateNotification;
extern const QString ZStoreFolderDidDeleteNotification;
extern const QString ZStoreFolderDidRenameNotification;
extern const QString ZStoreMessageKey; // "Message": the server's text of an alert or notice

class ZStore : public ZService {
    Z_OBJECT(ZStore)
public:
    ZStore();
    ~ZStore() override;

    // The root folder (the empty full name in the local stores). Abstract.
    virtual std::shared_ptr<ZFolder> defaultFolder();
    // A folder object for the full name, whether or not the folder exists.
    // Abstract.
    virtual std::shared_ptr<ZFolder> folderForName(const QString &fullName);

    // The root folder alone here; the server's namespaces in the IMAP store.
    virtual QList<std::shared_ptr<ZFolder>> personalNamespaceFolders();
    // Empty here (no such namespace).
    virtual QList<std::shared_ptr<ZFolder>> userNamespaceFolders(const QString &userName);
    virtual QList<std::shared_ptr<ZFolder>> sharedNamespaceFolders();

    // The registry of live folders, kept by ZFolder itself when a folder is
    // made and freed. False for a null folder or once the store is going.
    bool addFolder(ZFolder *folder);
    bool removeFolder(ZFolder *folder);
    // The folders registered now (for tests and diagnostics).
    qsizetype registeredFolderCount() const;

    // Registers the observer for the callbacks it implements: "storeAlert:"
    // and "storeNotice:".
    void addStoreObserver(const std::shared_ptr<ZObject> &observer);
    void removeStoreObserver(const ZObject *observer);
    // "storeFolderDidCreate:", "storeFolderDidDelete:", "storeFolderDidRename:".
    void addFolderObserver(const std::shared_ptr<ZObject> &observer);
    void removeFolderObserver(const ZObject *observer);

    // The registry a folder shares with its store (so that a folder freed
    // while its store goes waits for the store to let go of it).
    std::shared_ptr<ZFolderRegistry> folderRegistry() const { return _folders; }
    static bool removeFolderFromRegistry(ZFolderRegistry &registry, ZFolder *folder);

protected:
    // Posts the name with the store as object and, when the text is not
    // null, the user info "Message".
    void notifyStoreObserversOfName(const QString &name, const QString &message = QString());

private:
    std::shared_ptr<ZFolderRegistry> _folders;
};
