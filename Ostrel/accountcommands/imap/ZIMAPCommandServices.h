#pragma once
// ZIMAPCommandServices: the account commands' side of the IMAP road
// (ZIMAPRoadServices): the folder update command (ZIMAPUpdateMessagesCommand)
// and the per-thread queue of updates kept on its class side, and the
// change of online status (ZIMAPChangeOnlineStatusCommand). A flush (or
// a thread's end) hands the queue over here first: the names are recorded
// and, unless posting is switched off (tests), the updates go to the main
// thread to become jobs. The message commands by UID (flags, copy, move,
// delete: ZIMAPUIDMessageCommands), their plain forms on an open server
// folder (ZIMAPMessageCommands; a folder that is no server folder raises
// NSInvalidArgumentException), the append and the folder commands
// (create, rename, delete, subscribe: ZIMAPFolderCommands) are made here
// too. The offline command cache of an
// account is made on first use by the maker the wiring installs (the cache
// lives a floor above) and kept, one per account, for this object's life.
//
// Any thread: the record and the caches have their own lock, never held
// while calling out.

#include <QStringList>
#include <QList>
#include <atomic>
#include <functional>
#include <mutex>

#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoadServices.h"

class ZIMAPCommandServices : public ZIMAPRoadServices {
public:
    ZIMAPCommandServices();
    ~ZIMAPCommandServices() override;

    std::shared_ptr<ZCommand> createFolderCommand(const Account &account, const QString &parentName,
                                                  const QString &name, quint64 type) override;
    std::shared_ptr<ZCommand> renameFolderCommand(const Account &account, const QString &folderName,
                                                  const QString &newFolderName) override;
    std::shared_ptr<ZCommand> deleteFolderCommand(const Account &account, const QString &folderName) override;
    std::shared_ptr<ZCommand> subscribeCommand(const Account &account, const QString &folderName,
                                               bool subscribed) override;
    std::shared_ptr<ZCommand> changeOnlineStatusCommand(const Account &account, qint64 status) override;
    std::shared_ptr<ZCommand> updateMessagesCommand(const Account &account, const QString &folderName) override;
    std::shared_ptr<ZCommand> UIDStoreCommand(const Account &account, const QString &folderName, const UIDSet &UIDs,
                                              const std::shared_ptr<ZFlags> &flagsToAdd,
                                              const std::shared_ptr<ZFlags> &flagsToRemove) override;
    std::shared_ptr<ZCommand> copyUIDMessagesCommand(const Account &account, const QString &folderName,
                                                     const UIDSet &UIDs, const QString &toFolderName) override;
    std::shared_ptr<ZCommand> moveUIDMessagesCommand(const Account &account, const QString &folderName,
                                                     const UIDSet &UIDs, const QString &toFolderName) override;
    std::shared_ptr<ZCommand> deleteUIDMessagesCommand(const Account &account, const QString &folderName,
                                                       const UIDSet &UIDs) override;
    std::shared_ptr<ZCommand> storeCommand(const Account &account, const std::shared_ptr<ZFolder> &folder,
                                           const ZMessageList &messages, const std::shared_ptr<ZFlags> &flagsToAdd,
                                           const std::shared_ptr<ZFlags> &flagsToRemove) override;
    std::shared_ptr<ZCommand> copyMessagesCommand(const Account &account, const std::shared_ptr<ZFolder> &folder,
                                                  const ZMessageList &messages, const QString &toFolderName) override;
    std::shared_ptr<ZCommand> deleteMessagesCommand(const Account &account, const std::shared_ptr<ZFolder> &folder,
                                                    const ZMessageList &messages) override;
    std::shared_ptr<ZCommand> appendMessagesCommand(const Account &account, const QString &folderName, bool create,
                                                    const ZMessageList &messages) override;
    // The account's cache, made on first use; raises
    // NSInternalInconsistencyException when no maker is installed.
    std::shared_ptr<ZIMAPOfflineCache> offlineCache(const Account &account) override;
    using OfflineCacheMaker = std::function<std::shared_ptr<ZIMAPOfflineCache>(const Account &account)>;
    static void setOfflineCacheMaker(OfflineCacheMaker maker);
    void enqueueUpdateMessages(const Account &account, const QString &folderName) override;
    void flushQueuedUpdateMessages() override;

    // Called by the flushing thread with what it flushes: records them and
    // answers whether they go on to the main thread.
    bool commandsWillFlush(const ZIMAPUpdateMessagesCommand::Commands &commands);

    // Test views, each "<account name>: <folder name>": what the calling
    // thread has queued, and what was flushed so far (from any thread).
    QStringList queuedUpdates() const;
    QStringList flushedUpdates() const;
    // Whether flushed updates become jobs (true at first).
    void setPostsFlushedUpdates(bool posts) { _postsFlushedUpdates = posts; }

private:
    mutable std::mutex _mutex;
    QStringList _flushed; // guarded by _mutex
    QList<std::pair<std::weak_ptr<ZIMAPAccount>, std::shared_ptr<ZIMAPOfflineCache>>> _caches; // guarded by _mutex
    std::atomic<bool> _postsFlushedUpdates{true};
};
