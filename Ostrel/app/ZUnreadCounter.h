#pragma once
// ZUnreadCounter: the bookkeeping behind the unread count on the
// application icon. It keeps, per account whose setting shows unread counts,
// the folders that hold messages, and adds up the unread messages of those
// whose own setting shows their count. The lists follow the account manager
// (accounts added and removed), each account's setting, its store's folder
// creation, deletion and renaming (a renamed folder and its subfolders are
// counted anew) and the folders' message and flag changes; whenever the
// count may have changed it calls the handler given to start().
//
// It does not draw anything: the notification manager hands the total to
// the badges. Any thread may call it; the folder and store callbacks that
// arrive on other threads hop to the main thread first, and account notices
// are handled on the thread that posts them. _lock guards _folders and
// m_changed and is never held while a folder, a store, an account or the
// handler is called. Owned through std::shared_ptr (folders and stores hold
// it weakly as their observer).

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/runtime/ZObject.h"

class ZAccount;
class ZFolder;
class ZNotification;

class ZUnreadCounter : public ZObject {
    Z_OBJECT(ZUnreadCounter)
public:
    ZUnreadCounter();
    ~ZUnreadCounter() override;

    // Starts the bookkeeping once, with the handler called whenever the
    // count may have changed (once at the start too); later calls do
    // nothing. Nothing is counted before.
    void start(std::function<void()> countMayHaveChanged);
    // The unread messages of the counted folders whose setting shows their
    // count; a folder gone meanwhile counts nothing. Main thread.
    qint64 unreadTotal();
    // The folders counted, per account identifier.
    QHash<QString, QList<std::shared_ptr<ZFolder>>> countedFolders() const;

    // The observers' callbacks (store and folder notices).
    void storeFolderDidCreate(const ZNotification &notification);
    void storeFolderDidDelete(const ZNotification &notification);
    void storeFolderDidRename(const ZNotification &notification);
    void folderDidAddMessages(const ZNotification &notification);
    void folderDidRemoveMessages(const ZNotification &notification);
    void folderDidChangeFlags(const ZNotification &notification);

private:
    void countMayHaveChanged();
    void addFoldersInAccount(const std::shared_ptr<ZAccount> &account);
    void removeFoldersInAccount(const std::shared_ptr<ZAccount> &account);
    void observeAccount(const std::shared_ptr<ZAccount> &account);
    void stopObservingAccount(const std::shared_ptr<ZAccount> &account);
    void accountManagerDidChange(const ZNotification &notification);
    void accountDidChangeProperty(const ZNotification &notification);
    void folderContentsDidChange(const ZNotification &notification);
    void observeFolder(const std::shared_ptr<ZFolder> &folder);
    void stopObservingFolder(const std::shared_ptr<ZFolder> &folder);

    mutable std::mutex _lock;
    std::optional<QHash<QString, QList<std::shared_ptr<ZFolder>>>> _folders; // guarded by _lock
    std::function<void()> m_changed;                                         // guarded by _lock
};
