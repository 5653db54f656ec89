/*
 * Runs the IMAP operations of a calling command as subcommands made by a registered
 * ZIMAPRoadServices object. Operations on mirror messages first take a hold that stops the
 * account's online status from changing, then work on the server when online or hand over to the
 * offline cache. After a server step they bring the mirror into line; copies and appends also
 * store the flags the target may not keep and then queue an update of the target folder. The calls
 * for server messages go straight to the server, without hold or offline branch. Failures travel
 * as exceptions, so a step that throws stops the ones after it.
 */
#include "Ostrel/commands/imap/ZIMAPRoad.h"

#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPStoreClient.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Ostrel/commands/imap/ZIMAPRoadServices.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZThread.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

ZIMAPCopyResults::~ZIMAPCopyResults() = default;
ZIMAPAppendResults::~ZIMAPAppendResults() = default;
ZIMAPOfflineCache::~ZIMAPOfflineCache() = default;
ZIMAPRoadServices::~ZIMAPRoadServices() = default;

namespace {

std::mutex s_roadServicesMutex;
std::shared_ptr<ZIMAPRoadServices> s_roadServices; // guarded by s_roadServicesMutex

// Does not return null: without registered services it throws, so callers use the result untested.
std::shared_ptr<ZIMAPRoadServices> roadServices()
{
    std::shared_ptr<ZIMAPRoadServices> services = ZIMAPRoad::services();
    if (!services)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("No IMAP account commands registered"));
    return services;
}

// Only mirror messages yield a UID here; a server message gives -1, unlike in the flag caches' own
// lookup.
qint64 roadUIDOf(const std::shared_ptr<ZMessage> &message)
{
    const auto *mirrored = dynamic_cast<const ZOLocalMessage *>(message.get());
    return mirrored ? mirrored->UID() : -1;
}

void roadMergeFlagCaches(const ZIMAPRoad::Folder &target, const QVariantMap &byUID, const QVariantMap &byKey)
{
    // With no property file or nothing to add, the file is left untouched.
    const std::shared_ptr<ZFolderProperty> property = target ? target->property() : nullptr;
    if (!property || (byUID.isEmpty() && byKey.isEmpty()))
        return;
    if (!byUID.isEmpty())
        ostrel::addUIDFlagsCache(*property, byUID);
    if (!byKey.isEmpty())
        ostrel::addFlagsCache(*property, byKey);
    property->synchronize();
}

// The flags copied messages keep go into the target's flag caches: by the
// server's COPYUID answer when there is one, else by message keys.
void roadMergeCopiedFlags(const ZCommand &step, const ZIMAPRoad::Folder &to, const ZMessageList &messages)
{
    // The step's answer is read through an optional interface. A step without it counts as having
    // no known permanent flags and no COPYUID, so all flags but \Recent are remembered by message
    // key.
    const auto *results = dynamic_cast<const ZIMAPCopyResults *>(&step);
    const std::shared_ptr<ZFlags> permanent = results ? results->permanentFlags() : nullptr;
    const std::shared_ptr<ZIMAPCopyUID> copyUID = results ? results->copyUID() : nullptr;
    if (copyUID)
        roadMergeFlagCaches(to, ZIMAPUIDFlagsCacheWithCopyUID(messages, permanent, *copyUID), {});
    else
        roadMergeFlagCaches(to, {}, ZIMAPFlagsCacheWithMessages(messages, permanent));
}

// Stands in the calling command's subcommand slot while the command waits
// for the online-status hold, so that the command's abort (one that came
// before, too) reaches the wait and resumes it.
class ZOnlineHoldWaiter final : public ZCommand, public ZIMAPStoreClient {
public:
    QString folderNameToSelect() const override { return QString(); }
    void suspend() override
    {
        // The predicate lets a resume that came first end the wait at once and ignores wakeups
        // without one.
        std::unique_lock lock(m_mutex);
        m_resumedChanged.wait(lock, [this] { return m_resumed; });
        // Used up here, so the next suspend waits for a resume of its own.
        m_resumed = false;
    }
    void resume() override
    {
        {
            // Set under the mutex, so the change cannot fall between the waiter's test and its
            // sleep and be missed.
            std::lock_guard lock(m_mutex);
            m_resumed = true;
        }
        m_resumedChanged.notify_all();
    }
    bool hasAborted() const override { return ZCommand::hasAborted(); }
    void setCurrentService(const std::shared_ptr<ZService> &) override {}
    void abort() override
    {
        // The abort is recorded before the wait ends, so the woken thread already finds
        // hasAborted() true.
        ZCommand::abort();
        resume();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_resumedChanged;
    bool m_resumed = false; // guarded by m_mutex; a resume before the suspend is kept
};

// The common frame of the message operations: the hold, the online test,
// the hold given back whatever happens.
template <typename Step>
void roadWithHold(ZCommand &command, const ZIMAPRoad::Account &account, const Step &step)
{
    // Outside the try: if this throws, no hold was gained and none may be given back.
    ZIMAPRoad::disableOnlineStatusChange(command, account);
    try {
        // Asked under the hold, so the answer stays true for the whole step.
        step(account->isOnline());
    } catch (...) {
        ZIMAPRoad::enableOnlineStatusChange(account);
        throw;
    }
    ZIMAPRoad::enableOnlineStatusChange(account);
}

std::shared_ptr<ZFlags> roadDeletedFlag()
{
    return ZFlags::flagsWithSystemFlags(ZFlags::Deleted);
}

void roadDropFromMirror(const ZIMAPRoad::Folder &folder, const ZMessageList &messages)
{
    if (messages.isEmpty())
        return;
    // An IMAP expunge takes only messages marked \Deleted, so the mark comes first.
    folder->addFlags(roadDeletedFlag(), messages);
    folder->expungeMessages(messages);
}

// Copy and move share every step but the server command and the source's
// end: copies and moves made offline are not on the server, so the mirror
// copies them itself.
void roadTransfer(ZCommand &command, const ZMessageList &messages, const ZIMAPRoad::Folder &from,
                  const ZIMAPRoad::Folder &to, const ZIMAPRoad::Account &account, bool move)
{
    // A failure at any step leaves the source's messages in place, as a move drops them only at
    // the very end.
    roadWithHold(command, account, [&](bool online) {
        const std::shared_ptr<ZIMAPRoadServices> services = roadServices();
        if (!online) {
            const auto cache = services->offlineCache(account);
            if (move)
                cache->moveMessages(messages, from, to);
            else
                cache->copyMessages(messages, from, to);
            return;
        }
        // Stays unset unless some message has no UID.
        std::optional<ZMessageList> withoutUID;
        const auto UIDs = ZIMAPRoad::splitMessagesByUID(&messages, false, &withoutUID);
        // With no UIDs at all there is nothing to ask of the server and no update to queue; only
        // the mirror copy below runs.
        if (!UIDs->isEmpty()) {
            const std::shared_ptr<ZCommand> step =
                move ? services->moveUIDMessagesCommand(account, from->fullName(), UIDs, to->fullName())
                     : services->copyUIDMessagesCommand(account, from->fullName(), UIDs, to->fullName());
            command.invokeSubcommand(step);
            // Must come before the update is queued: the fetch that brings the copies reads the
            // flag caches once, and flags stored after that would miss them.
            roadMergeCopiedFlags(*step, to, messages);
            services->enqueueUpdateMessages(account, to->fullName());
        }
        if (withoutUID)
            from->copyMessages(*withoutUID, to);
        if (move)
            roadDropFromMirror(from, messages);
    });
}

} // namespace

// Every entry point but the hold's release runs a server step or waits for
// the online-status hold: never on the main thread, whose windows would
// freeze meanwhile (a debug build aborts there).

void ZIMAPRoad::setServices(std::shared_ptr<ZIMAPRoadServices> services)
{
    // Passing null unregisters the services; operations then throw, and a flush of queued updates
    // does nothing.
    std::lock_guard guard(s_roadServicesMutex);
    s_roadServices = std::move(services);
}

std::shared_ptr<ZIMAPRoadServices> ZIMAPRoad::services()
{
    // The copy is made under the lock and keeps the object alive for the caller, even if
    // setServices replaces it meanwhile.
    std::lock_guard guard(s_roadServicesMutex);
    return s_roadServices;
}

void ZIMAPRoad::createFolder(ZCommand &command, const Folder &parent, const QString &name, quint64 type,
                             const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::createFolder");
    command.invokeSubcommand(roadServices()->createFolderCommand(account, parent->fullName(), name, type));
}

// The new folder serves only to supply its full name; nothing is changed in the mirror here.
void ZIMAPRoad::renameFolder(ZCommand &command, const Folder &folder, const Folder &toFolder, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::renameFolder");
    command.invokeSubcommand(roadServices()->renameFolderCommand(account, folder->fullName(), toFolder->fullName()));
}

void ZIMAPRoad::deleteFolder(ZCommand &command, const Folder &folder, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::deleteFolder");
    command.invokeSubcommand(roadServices()->deleteFolderCommand(account, folder->fullName()));
}

void ZIMAPRoad::subscribeToFolder(ZCommand &command, const Folder &folder, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::subscribeToFolder");
    command.invokeSubcommand(roadServices()->subscribeCommand(account, folder->fullName(), true));
}

void ZIMAPRoad::unsubscribeFromFolder(ZCommand &command, const Folder &folder, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::unsubscribeFromFolder");
    command.invokeSubcommand(roadServices()->subscribeCommand(account, folder->fullName(), false));
}

void ZIMAPRoad::takeAccountOnlineTemporarily(ZCommand &command, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::takeAccountOnlineTemporarily");
    command.invokeSubcommand(roadServices()->changeOnlineStatusCommand(account, -1));
}

void ZIMAPRoad::disableOnlineStatusChange(ZCommand &command, const Account &account)
{
    // On return the caller owns one hold and must give it back with enableOnlineStatusChange; when
    // this throws, it owns none.
    zAssertNotMainThread("ZIMAPRoad::disableOnlineStatusChange");
    // The hold was free, so no waiter is needed.
    if (account->disableOnlineStatusChange())
        return;
    const auto waiter = std::make_shared<ZOnlineHoldWaiter>();
    // The command may already have a subcommand running; it is kept and put back once the wait is
    // over.
    const std::shared_ptr<ZCommand> running = command.subcommand();
    command.setSubcommand(waiter);
    // May block until the hold is free or the waiter is aborted.
    const bool held = account->disableOnlineStatusChangeForCommand(waiter);
    command.setSubcommand(running);
    // Raised only after the slot has been restored. The caller's step does not run, because the
    // exception leaves before it.
    if (!held)
        throw ZException(ZUserAbortException, ZLocalizedString("Command", "Aborted"));
}

void ZIMAPRoad::enableOnlineStatusChange(const Account &account)
{
    // Does not wait and has no thread check, so it can also run while an exception is being
    // handled.
    account->enableOnlineStatusChange();
}

void ZIMAPRoad::addFlags(ZCommand &command, const std::shared_ptr<ZFlags> &flagsToAdd,
                         const std::shared_ptr<ZFlags> &flagsToRemove, const ZMessageList &messages,
                         const Folder &folder, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::addFlags");
    roadWithHold(command, account, [&](bool online) {
        const std::shared_ptr<ZIMAPRoadServices> services = roadServices();
        if (!online) {
            services->offlineCache(account)->addFlags(flagsToAdd, flagsToRemove, messages, folder);
            return;
        }
        // Messages without a UID are left out of the server command, but get the flag changes in
        // the mirror below.
        const auto UIDs = splitMessagesByUID(&messages, true, nullptr);
        if (!UIDs->isEmpty())
            command.invokeSubcommand(
                services->UIDStoreCommand(account, folder->fullName(), UIDs, flagsToAdd, flagsToRemove));
        // The mirror follows only after the server step, so a failed store leaves it unchanged.
        // Removal comes first: a flag in both sets ends up set.
        if (flagsToRemove)
            folder->removeFlags(flagsToRemove, messages);
        if (flagsToAdd)
            folder->addFlags(flagsToAdd, messages);
    });
}

// Takes no hold and changes no mirror folder; the store command gets the messages themselves
// instead of UIDs.
void ZIMAPRoad::addFlagsToServerMessages(ZCommand &command, const std::shared_ptr<ZFlags> &flagsToAdd,
                                         const std::shared_ptr<ZFlags> &flagsToRemove, const ZMessageList &messages,
                                         const Folder &folder, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::addFlagsToServerMessages");
    command.invokeSubcommand(roadServices()->storeCommand(account, folder, messages, flagsToAdd, flagsToRemove));
}

void ZIMAPRoad::copyServerMessages(ZCommand &command, const ZMessageList &messages, const Folder &from,
                                   const Folder &to, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::copyServerMessages");
    const std::shared_ptr<ZIMAPRoadServices> services = roadServices();
    const std::shared_ptr<ZCommand> step = services->copyMessagesCommand(account, from, messages, to->fullName());
    command.invokeSubcommand(step);
    // As in roadTransfer, the flags must be in the target's property file before the update is
    // queued.
    roadMergeCopiedFlags(*step, to, messages);
    services->enqueueUpdateMessages(account, to->fullName());
}

void ZIMAPRoad::moveServerMessages(ZCommand &command, const ZMessageList &messages, const Folder &from,
                                   const Folder &to, const Account &account)
{
    // A copy that throws keeps the delete from running, so the originals stay on the server.
    copyServerMessages(command, messages, from, to, account);
    deleteServerMessages(command, messages, from, account);
}

void ZIMAPRoad::deleteServerMessages(ZCommand &command, const ZMessageList &messages, const Folder &from,
                                     const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::deleteServerMessages");
    command.invokeSubcommand(roadServices()->deleteMessagesCommand(account, from, messages));
}

void ZIMAPRoad::copyUIDMessages(ZCommand &command, const ZMessageList &messages, const Folder &from, const Folder &to,
                                const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::copyUIDMessages");
    roadTransfer(command, messages, from, to, account, false);
}

void ZIMAPRoad::moveUIDMessages(ZCommand &command, const ZMessageList &messages, const Folder &from, const Folder &to,
                                const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::moveUIDMessages");
    roadTransfer(command, messages, from, to, account, true);
}

void ZIMAPRoad::deleteUIDMessages(ZCommand &command, const ZMessageList &messages, const Folder &from,
                                  const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::deleteUIDMessages");
    roadWithHold(command, account, [&](bool online) {
        const std::shared_ptr<ZIMAPRoadServices> services = roadServices();
        if (!online) {
            services->offlineCache(account)->deleteMessages(messages, from);
            return;
        }
        // Messages without a UID have nothing to delete on the server; they are only dropped from
        // the mirror below.
        const auto UIDs = splitMessagesByUID(&messages, true, nullptr);
        if (!UIDs->isEmpty())
            command.invokeSubcommand(services->deleteUIDMessagesCommand(account, from->fullName(), UIDs));
        // Reached only when the server step did not throw, so after a failed delete the messages
        // stay in the mirror.
        roadDropFromMirror(from, messages);
    });
}

void ZIMAPRoad::appendMessages(ZCommand &command, const ZMessageList &messages, const Folder &to, bool create,
                               const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::appendMessages");
    roadWithHold(command, account, [&](bool online) {
        const std::shared_ptr<ZIMAPRoadServices> services = roadServices();
        if (!online) {
            services->offlineCache(account)->appendMessages(messages, to);
            return;
        }
        const std::shared_ptr<ZCommand> step =
            services->appendMessagesCommand(account, to->fullName(), create, messages);
        command.invokeSubcommand(step);
        // Without the interface, all messages count as appended and their flags are remembered by
        // message key.
        const auto *results = dynamic_cast<const ZIMAPAppendResults *>(step.get());
        const ZMessageList appended = results ? results->appendedMessages() : messages;
        const std::shared_ptr<ZIMAPAppendUID> appendUID = results ? results->appendUID() : nullptr;
        // The target's permanent flags are not known here: every flag but
        // \Recent is remembered, and the fetch that brings the copies
        // stores what the folder keeps and the message lacks.
        if (appendUID) {
            // With five messages appended and three UIDs in the answer, the last three get UID
            // entries, while the first two come back here and are remembered by message key.
            ZMessageList unpaired;
            const QVariantMap byUID = ZIMAPUIDFlagsCacheWithAppendUID(appended, nullptr, *appendUID, &unpaired);
            roadMergeFlagCaches(to, byUID, ZIMAPFlagsCacheWithMessages(unpaired, nullptr));
        } else {
            roadMergeFlagCaches(to, {}, ZIMAPFlagsCacheWithMessages(appended, nullptr));
        }
        // Queued last, so the fetch it leads to finds the flags just stored.
        services->enqueueUpdateMessages(account, to->fullName());
    });
}

void ZIMAPRoad::updateMessagesInFolder(ZCommand &command, const Folder &folder, const Account &account)
{
    zAssertNotMainThread("ZIMAPRoad::updateMessagesInFolder");
    // Offline this does nothing and raises no error.
    roadWithHold(command, account, [&](bool online) {
        if (online)
            command.invokeSubcommand(roadServices()->updateMessagesCommand(account, folder->fullName()));
    });
}

void ZIMAPRoad::flushQueuedUpdateMessagesCommands()
{
    // Uses the plain getter rather than roadServices(), so a flush without registered services is
    // no error.
    if (const std::shared_ptr<ZIMAPRoadServices> services = ZIMAPRoad::services())
        services->flushQueuedUpdateMessages();
}

// A null list gives null, an empty one an empty set. The list in withoutUID is made at the first
// message without a UID, so callers can test whether there were any.
std::shared_ptr<ZMutableSequenceSet> ZIMAPRoad::splitMessagesByUID(const ZMessageList *messages, bool coalesce,
                                                                   std::optional<ZMessageList> *withoutUID)
{
    if (!messages)
        return nullptr;
    auto UIDs = ZMutableSequenceSet::sequenceSet();
    for (const std::shared_ptr<ZMessage> &message : *messages) {
        const qint64 uid = roadUIDOf(message);
        // Zero counts as a UID here; only negative values mean there is none.
        if (uid >= 0) {
            UIDs->addNumber(quint64(uid));
        } else if (withoutUID) {
            if (!*withoutUID) {
                *withoutUID = ZMessageList();
                (*withoutUID)->reserve(1);
            }
            (*withoutUID)->append(message);
        }
    }
    // Asked for by flag changes and deletes; copies and moves pass the set on as it was filled.
    if (coalesce)
        UIDs->coalesce();
    return UIDs;
}
