/*
 * Builds the concrete IMAP commands for callers that know only the ZCommand interface, and keeps
 * one offline cache per account. The factory methods only construct; running a command is the
 * caller's business. Caches are made on first request by an installed maker and found again by
 * account. The update queue belongs to ZIMAPUpdateMessagesCommand, and this class passes requests
 * on to it and records the names of what was flushed.
 */
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"

#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUIDMessageCommands.h"
#include "Ostrel/accountcommands/imap/ZIMAPAppendMessagesCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderCommands.h"
#include "Ostrel/accountcommands/imap/ZIMAPMessageCommands.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Platform/core/ZException.h"
#include "ZIMAP/folder/ZIMAPFolder.h"

namespace {

// Separate from the _mutex of the instances, because the maker is shared by all of them. The two
// are not held at the same time, so there is no lock order to keep.
std::mutex s_offlineCacheMakerMutex;
ZIMAPCommandServices::OfflineCacheMaker s_offlineCacheMaker; // guarded by s_offlineCacheMakerMutex

QStringList namesOf(const ZIMAPUpdateMessagesCommand::Commands &commands)
{
    QStringList names;
    // Gives entries such as "Work: Lists" for the folder Lists of the account Work. A command
    // without an account is left out, so the list can be shorter than the commands.
    for (const auto &command : commands)
        if (const auto account = command->IMAPAccount())
            names << account->name() + QStringLiteral(": ") + command->folderName();
    return names;
}

std::shared_ptr<ZIMAPFolder> serverFolder(const std::shared_ptr<ZFolder> &folder, const char *selector)
{
    auto server = std::dynamic_pointer_cast<ZIMAPFolder>(folder);
    // A null folder ends up here as well, since casting it gives null. The error is raised while
    // the command is being made, not later when it runs, and the selector tells which factory was
    // called.
    if (!server)
        ZException::raise(NSInvalidArgumentException, "*** %s: not a server folder", selector);
    return server;
}

} // namespace

std::shared_ptr<ZCommand> ZIMAPCommandServices::storeCommand(const Account &account,
                                                             const std::shared_ptr<ZFolder> &folder,
                                                             const ZMessageList &messages,
                                                             const std::shared_ptr<ZFlags> &flagsToAdd,
                                                             const std::shared_ptr<ZFlags> &flagsToRemove)
{
    return std::make_shared<ZIMAPStoreCommand>(account, serverFolder(folder, "storeCommand"), messages, flagsToAdd,
                                               flagsToRemove);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::copyMessagesCommand(const Account &account,
                                                                    const std::shared_ptr<ZFolder> &folder,
                                                                    const ZMessageList &messages,
                                                                    const QString &toFolderName)
{
    // The source must be a server folder object, but the destination is only a name and is not
    // checked here.
    return std::make_shared<ZIMAPCopyMessagesCommand>(account, serverFolder(folder, "copyMessagesCommand"), messages,
                                                      toFolderName);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::deleteMessagesCommand(const Account &account,
                                                                      const std::shared_ptr<ZFolder> &folder,
                                                                      const ZMessageList &messages)
{
    return std::make_shared<ZIMAPDeleteMessagesCommand>(account, serverFolder(folder, "deleteMessagesCommand"),
                                                        messages);
}

ZIMAPCommandServices::ZIMAPCommandServices() = default;
ZIMAPCommandServices::~ZIMAPCommandServices() = default;

std::shared_ptr<ZCommand> ZIMAPCommandServices::createFolderCommand(const Account &account, const QString &parentName,
                                                                    const QString &name, quint64 type)
{
    return std::make_shared<ZIMAPCreateFolderCommand>(account, parentName, name, type);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::renameFolderCommand(const Account &account, const QString &folderName,
                                                                    const QString &newFolderName)
{
    return std::make_shared<ZIMAPRenameFolderCommand>(account, folderName, newFolderName);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::deleteFolderCommand(const Account &account, const QString &folderName)
{
    return std::make_shared<ZIMAPDeleteFolderCommand>(account, folderName);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::subscribeCommand(const Account &account, const QString &folderName,
                                                                 bool subscribed)
{
    return std::make_shared<ZIMAPSubscribeCommand>(account, folderName, subscribed);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::changeOnlineStatusCommand(const Account &account, qint64 status)
{
    // The status is passed on as it is: 0 for offline, 1 for online, -1 for temporarily online.
    return std::make_shared<ZIMAPChangeOnlineStatusCommand>(account, status);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::updateMessagesCommand(const Account &account,
                                                                      const QString &folderName)
{
    return std::make_shared<ZIMAPUpdateMessagesCommand>(account, folderName);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::UIDStoreCommand(const Account &account, const QString &folderName,
                                                                const UIDSet &UIDs,
                                                                const std::shared_ptr<ZFlags> &flagsToAdd,
                                                                const std::shared_ptr<ZFlags> &flagsToRemove)
{
    // The UID commands take the folder by name, so unlike the message commands above they need no
    // server folder object and raise no error for a wrong kind of folder.
    return std::make_shared<ZIMAPUIDStoreCommand>(account, folderName, UIDs, flagsToAdd, flagsToRemove);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::copyUIDMessagesCommand(const Account &account,
                                                                       const QString &folderName, const UIDSet &UIDs,
                                                                       const QString &toFolderName)
{
    return std::make_shared<ZIMAPCopyUIDMessagesCommand>(account, folderName, UIDs, toFolderName);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::moveUIDMessagesCommand(const Account &account,
                                                                       const QString &folderName, const UIDSet &UIDs,
                                                                       const QString &toFolderName)
{
    return std::make_shared<ZIMAPMoveUIDMessagesCommand>(account, folderName, UIDs, toFolderName);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::deleteUIDMessagesCommand(const Account &account,
                                                                         const QString &folderName,
                                                                         const UIDSet &UIDs)
{
    return std::make_shared<ZIMAPDeleteUIDMessagesCommand>(account, folderName, UIDs);
}

std::shared_ptr<ZCommand> ZIMAPCommandServices::appendMessagesCommand(const Account &account,
                                                                      const QString &folderName, bool create,
                                                                      const ZMessageList &messages)
{
    // Making this command opens the messages' folders that are closed, so this factory can raise
    // an error from the opening, and the folders stay open for as long as the command lives.
    return std::make_shared<ZIMAPAppendMessagesCommand>(account, folderName, create, messages);
}

// Replaces the maker for every instance. Caches already made stay in use. After an empty maker is
// set, a request that finds no cache raises an exception.
void ZIMAPCommandServices::setOfflineCacheMaker(OfflineCacheMaker maker)
{
    std::lock_guard guard(s_offlineCacheMakerMutex);
    s_offlineCacheMaker = std::move(maker);
}

std::shared_ptr<ZIMAPOfflineCache> ZIMAPCommandServices::offlineCache(const Account &account)
{
    // Must be called with _mutex held, because it changes _caches. On its way to the account it
    // drops the entries whose account no longer exists, up to the point where it finds a match.
    const auto find = [&]() -> std::shared_ptr<ZIMAPOfflineCache> {
        for (auto it = _caches.begin(); it != _caches.end();) {
            const auto owner = it->first.lock();
            if (!owner) {
                // erase returns the entry after the removed one, so this path must not advance the
                // iterator again.
                it = _caches.erase(it);
                continue;
            }
            // Accounts are matched by identity, not by name: another object for the same mailbox
            // gets a cache of its own.
            if (owner == account)
                return it->second;
            ++it;
        }
        return nullptr;
    };
    {
        // The usual case: a cache made earlier is returned without touching the maker.
        std::lock_guard guard(_mutex);
        if (auto cache = find())
            return cache;
    }
    OfflineCacheMaker maker;
    {
        std::lock_guard guard(s_offlineCacheMakerMutex);
        // Copied so that it can be called after the lock is gone. A maker that takes long, or that
        // calls setOfflineCacheMaker itself, then blocks nobody.
        maker = s_offlineCacheMaker;
    }
    if (!maker)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("No offline command cache maker installed"));
    // Made (its files read) without the lock; a cache another thread made
    // meanwhile wins.
    std::shared_ptr<ZIMAPOfflineCache> made = maker(account);
    std::lock_guard guard(_mutex);
    // Looked up a second time because the lock was free in between. If two threads both miss above
    // and both make a cache, the first to get here stores its own; the second returns that one and
    // drops what it made, so both work with the same log.
    if (auto cache = find())
        return cache;
    // Only a weak reference to the account is looked up later, so the entry does not keep the
    // account alive.
    _caches.append({account, made});
    return made;
}

void ZIMAPCommandServices::enqueueUpdateMessages(const Account &account, const QString &folderName)
{
    ZIMAPUpdateMessagesCommand::enqueueCommandWithAccount(account, folderName);
}

void ZIMAPCommandServices::flushQueuedUpdateMessages()
{
    ZIMAPUpdateMessagesCommand::flushQueuedCommands();
}

bool ZIMAPCommandServices::commandsWillFlush(const ZIMAPUpdateMessagesCommand::Commands &commands)
{
    // Collected before the lock, so the accounts and commands are not called under _mutex.
    const QStringList names = namesOf(commands);
    std::lock_guard guard(_mutex);
    _flushed << names;
    // The names are recorded whichever answer is given. The answer is the same for the whole
    // batch.
    return _postsFlushedUpdates;
}

QStringList ZIMAPCommandServices::queuedUpdates() const
{
    // The queue is static and shared, so this shows the updates of all instances, and it needs no
    // _mutex because no member is read.
    return namesOf(ZIMAPUpdateMessagesCommand::queuedCommands());
}

QStringList ZIMAPCommandServices::flushedUpdates() const
{
    std::lock_guard guard(_mutex);
    // The copy is made while the lock is held, so the caller's list does not change with later
    // flushes.
    return _flushed;
}
