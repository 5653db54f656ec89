#pragma once
// What the IMAP road (ZIMAPRoad) needs of the account commands, which are
// built apart from it: the inline IMAP commands (each does one server step
// in its doInvoke and raises on failure), the per-thread queue of folder
// updates, and the account's offline command cache. The program registers
// one implementation at start (ZIMAPRoad::setServices): the account
// commands' own, which the wiring installs.
//
// The makers are called on the calling command's job thread; the commands
// they make run inline there (ZCommand::invokeSubcommand).

#include <QString>
#include <memory>

#include "ZMessage/store/ZFolder.h"

class ZCommand;
class ZFlags;
class ZIMAPAccount;
class ZIMAPAppendUID;
class ZIMAPCopyUID;
class ZMessage;
class ZSequenceSet;
class ZService;

// What the road reads of a copy or move after it ran: the target's
// permanent flags and the server's COPYUID answer (null when none).
class ZIMAPCopyResults {
public:
    virtual ~ZIMAPCopyResults();
    virtual std::shared_ptr<ZFlags> permanentFlags() const = 0;
    virtual std::shared_ptr<ZIMAPCopyUID> copyUID() const = 0;
};

// What the road reads of an append after it ran: the messages appended (in
// order) and the APPENDUID answer (null when none).
class ZIMAPAppendResults {
public:
    virtual ~ZIMAPAppendResults();
    virtual ZMessageList appendedMessages() const = 0;
    virtual std::shared_ptr<ZIMAPAppendUID> appendUID() const = 0;
};

// The account's offline command cache: each call applies the change to the
// mirror at once (copies and appends under temporary UIDs) and logs it for
// replay when the account goes online.
class ZIMAPOfflineCache {
public:
    virtual ~ZIMAPOfflineCache();
    virtual void addFlags(const std::shared_ptr<ZFlags> &flagsToAdd, const std::shared_ptr<ZFlags> &flagsToRemove,
                          const ZMessageList &messages, const std::shared_ptr<ZFolder> &folder) = 0;
    virtual void copyMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                              const std::shared_ptr<ZFolder> &to) = 0;
    virtual void moveMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from,
                              const std::shared_ptr<ZFolder> &to) = 0;
    virtual void deleteMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &from) = 0;
    virtual void appendMessages(const ZMessageList &messages, const std::shared_ptr<ZFolder> &to) = 0;
    // Replays the logged operations over the store (connected, lent to the
    // calling command), as the account goes online; raises when a step
    // fails and the user does not skip it.
    virtual void performPendingCommandsWithCurrentService(const std::shared_ptr<ZService> &store) = 0;
};

class ZIMAPRoadServices {
public:
    using Account = std::shared_ptr<ZIMAPAccount>;
    using UIDSet = std::shared_ptr<const ZSequenceSet>;
    virtual ~ZIMAPRoadServices();

    // The inline commands, by the full names of the server's folders.
    virtual std::shared_ptr<ZCommand> createFolderCommand(const Account &account, const QString &parentName,
                                                          const QString &name, quint64 type) = 0;
    virtual std::shared_ptr<ZCommand> renameFolderCommand(const Account &account, const QString &folderName,
                                                          const QString &newFolderName) = 0;
    virtual std::shared_ptr<ZCommand> deleteFolderCommand(const Account &account, const QString &folderName) = 0;
    virtual std::shared_ptr<ZCommand> subscribeCommand(const Account &account, const QString &folderName,
                                                       bool subscribed) = 0;
    virtual std::shared_ptr<ZCommand> UIDStoreCommand(const Account &account, const QString &folderName,
                                                      const UIDSet &UIDs, const std::shared_ptr<ZFlags> &flagsToAdd,
                                                      const std::shared_ptr<ZFlags> &flagsToRemove) = 0;
    // The command answers ZIMAPCopyResults.
    virtual std::shared_ptr<ZCommand> copyUIDMessagesCommand(const Account &account, const QString &folderName,
                                                             const UIDSet &UIDs, const QString &toFolderName) = 0;
    virtual std::shared_ptr<ZCommand> moveUIDMessagesCommand(const Account &account, const QString &folderName,
                                                             const UIDSet &UIDs, const QString &toFolderName) = 0;
    // Flags the messages deleted and expunges them.
    virtual std::shared_ptr<ZCommand> deleteUIDMessagesCommand(const Account &account, const QString &folderName,
                                                               const UIDSet &UIDs) = 0;
    // The plain forms, for server messages of a folder the calling command
    // holds open (a mail check's): they work over that folder's connection
    // and name no folder to the pool. The copy answers ZIMAPCopyResults
    // (the source folder's permanent flags); the delete flags the messages
    // deleted and expunges exactly them.
    virtual std::shared_ptr<ZCommand> storeCommand(const Account &account, const std::shared_ptr<ZFolder> &folder,
                                                   const ZMessageList &messages,
                                                   const std::shared_ptr<ZFlags> &flagsToAdd,
                                                   const std::shared_ptr<ZFlags> &flagsToRemove) = 0;
    virtual std::shared_ptr<ZCommand> copyMessagesCommand(const Account &account,
                                                          const std::shared_ptr<ZFolder> &folder,
                                                          const ZMessageList &messages,
                                                          const QString &toFolderName) = 0;
    virtual std::shared_ptr<ZCommand> deleteMessagesCommand(const Account &account,
                                                            const std::shared_ptr<ZFolder> &folder,
                                                            const ZMessageList &messages) = 0;
    // The command answers ZIMAPAppendResults.
    virtual std::shared_ptr<ZCommand> appendMessagesCommand(const Account &account, const QString &folderName,
                                                            bool create, const ZMessageList &messages) = 0;
    // -1: online for the calling thread only (replaying the offline cache
    // first when needed); 0 offline; 1 online.
    virtual std::shared_ptr<ZCommand> changeOnlineStatusCommand(const Account &account, qint64 status) = 0;
    // Brings one mirror folder up to date with the server.
    virtual std::shared_ptr<ZCommand> updateMessagesCommand(const Account &account, const QString &folderName) = 0;

    // The calling thread's queue of folder updates: at most one per account
    // and folder; a flush hands them to the main thread as posted jobs; the
    // thread's end flushes what is left.
    virtual void enqueueUpdateMessages(const Account &account, const QString &folderName) = 0;
    virtual void flushQueuedUpdateMessages() = 0;

    virtual std::shared_ptr<ZIMAPOfflineCache> offlineCache(const Account &account) = 0;
};
