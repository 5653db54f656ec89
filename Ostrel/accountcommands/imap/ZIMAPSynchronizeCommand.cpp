/*
 * Runs one pass over an account in a fixed order: the Inbox and the reserved folders are created
 * where needed, the folder tree is matched, the Inbox's messages are synchronized, and then those
 * of the other folders. The tree step fills two maps, mirror folders and server folders, and the
 * message step looks up both sides of a folder under the same name. While messages are
 * synchronized, a ZFolderNotFoundException costs only the folder that raised it. Any other
 * exception ends the pass, but is held until the synchronization date is set and the account's
 * changes are queued for saving.
 */
#include "Ostrel/accountcommands/imap/ZIMAPSynchronizeCommand.h"

#include <QCoreApplication>

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderTreeSync.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZIMAPSynchronizeCommand, ZIMAPAccountCommand, 0) {}

QString ZIMAPSynchronizeCommand::errorTitle() const
{
    // The account may be gone by the time the title is wanted; the name between the quotes is then
    // empty.
    const auto account = IMAPAccount();
    return zFormat(ZLocalizedString("Command", "Error occurred while synchronizing the account \"%@\"."),
                   account ? account->name() : QString());
}

ZCommandScope ZIMAPSynchronizeCommand::commandScope() const
{
    ZCommandScope scope = ZIMAPAccountCommand::commandScope();
    scope.family |= ZCommandFamily::IMAPSynchronize;
    return scope;
}

void ZIMAPSynchronizeCommand::doInvoke()
{
    // Taken before any work, so whatever changes on the server during the pass is later than the
    // date stored at the end.
    const ZDate startDate = ZDate::now();
    const auto account = IMAPAccount();
    // Leaving here keeps the last synchronization date as it was and never touches the account's
    // online state.
    if (hasAborted() || !account)
        return;
    if (!account->isOnline())
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Performing offline operations..."));
    ZIMAPRoad::takeAccountOnlineTemporarily(*this, account);

    using Folders = ZIMAPFolderTreeSync::Folders;
    using ZIMAPFolderSync::Mirror;
    using ZIMAPFolderSync::Server;
    ZIMAPCommandFrame frame(*this);
    // Stays false when the frame answers false without raising; the last synchronization date is
    // then not moved forward.
    bool borrowed = false;
    std::exception_ptr failure;
    try {
        borrowed = frame.run([this](ZIMAPCommandFrame &frame) {
            const auto account = frame.account();
            ZStore &localStore = *account->localStore();
            ZIMAPStore &store = *frame.store();
            // Full names of the Inbox and the reserved folders, handed to the tree step so that it
            // can tell them from ordinary folders.
            QStringList specials;
            Folders localFolders;
            Folders IMAPFolders;
            specials << ZIMAPFolderTreeSync::createInbox(*this, localStore, store)->fullName();
            ZIMAPFolderTreeSync::Folder defaultIMAPFolder;
            for (const auto &folder :
                 ZIMAPFolderTreeSync::createReservedFolders(*this, localStore, store, &defaultIMAPFolder))
                specials << folder->fullName();
            if (defaultIMAPFolder && !defaultIMAPFolder->fullName().isEmpty())
                IMAPFolders.insert(defaultIMAPFolder->fullName(), defaultIMAPFolder);

            const auto settings = account->IMAPProperty();
            // Missing settings and an empty path end the same way: both sides start from their
            // default folder. Otherwise both roots are looked up under the normalized prefix.
            const QString prefix = settings ? zb::ZB_stringByNormalizingPath(settings->serverPathPrefix()) : QString();
            const auto mirrorRoot = prefix.isEmpty() ? localStore.defaultFolder() : localStore.folderForName(prefix);
            const auto serverRoot = prefix.isEmpty() ? store.defaultFolder()
                                                     : ZIMAPFolderTreeSync::serverFolderForMirrorName(store, prefix);
            // Without both roots the tree step is skipped. As nothing else fills localFolders, the
            // loop further down then has no folders to visit and only the Inbox is synchronized.
            if (mirrorRoot && serverRoot)
                ZIMAPFolderTreeSync::updateSubfolders(*this, mirrorRoot, serverRoot, specials, localFolders,
                                                      IMAPFolders);

            // Prefers the folder objects the tree step gathered and looks a name up in the stores
            // only when a map lacks it. Either half of the pair is null when nothing is found or
            // the folder is of another class, so callers test both before use.
            const auto pairOf = [&](const QString &name) {
                auto mirror = localFolders.value(name);
                if (!mirror)
                    mirror = localStore.folderForName(name);
                auto server = IMAPFolders.value(name);
                if (!server)
                    server = ZIMAPFolderTreeSync::serverFolderForMirrorName(store, name);
                return std::pair<Mirror, Server>(std::dynamic_pointer_cast<ZOLocalFolder>(mirror),
                                                 std::dynamic_pointer_cast<ZIMAPFolder>(server));
            };
            // The server folder's type is read only when the mirror's existence has to be checked;
            // otherwise the folder passes at once. The server folder must not be null.
            const auto mayHoldMessages = [&](const Mirror &mirror, const Server &server) {
                return !ZIMAPFolderSync::shouldCheckExists(*this, mirror)
                       || (server->type() & ZFolder::HoldsMessages);
            };

            const QString inboxName = account->inboxFolderName();
            const auto [inbox, serverInbox] = pairOf(inboxName);
            if (inbox && serverInbox) {
                try {
                    if (mayHoldMessages(inbox, serverInbox)) {
                        ZIMAPFolderSync::synchronizeMessages(*this, inbox, serverInbox, true);
                        // The account's queued updates are taken out before the flush; in the
                        // other order the flush would take them along.
                        ZIMAPUpdateMessagesCommand::removeQueuedCommandsWithAccount(account);
                        ZIMAPUpdateMessagesCommand::flushQueuedCommands();
                    }
                } catch (const ZException &e) {
                    if (!zb::isName(e, ZFolderNotFoundException))
                        throw;
                    ZIMAPFolderSync::cleanUpGoneFolder(*this, e, inbox, serverInbox);
                }
            }
            // The Inbox has had its turn, so it leaves both maps; otherwise the loop would
            // synchronize it a second time.
            localFolders.remove(inboxName);
            IMAPFolders.remove(inboxName);
            // Only names in localFolders are visited. pairOf reads the maps with value(), which
            // inserts nothing, so the iterator stays valid.
            for (auto it = localFolders.cbegin(); it != localFolders.cend(); ++it) {
                const auto [mirror, server] = pairOf(it.key());
                if (!mirror || !server || !(mirror->type() & ZFolder::HoldsMessages))
                    continue;
                // The try sits inside the loop so that one missing folder does not keep the later
                // ones from their turn.
                try {
                    if (mayHoldMessages(mirror, server))
                        ZIMAPFolderSync::synchronizeMessages(*this, mirror, server, false);
                } catch (const ZException &e) {
                    if (!zb::isName(e, ZFolderNotFoundException))
                        throw;
                }
            }
        });
    } catch (...) {
        // The frame raises only after it got a store.
        borrowed = true;
        // Held rather than left to propagate, because the date and the saving below must still be
        // dealt with.
        failure = std::current_exception();
    }
    if (borrowed)
        account->setLastSyncDate(startDate);
    // Setting the date above may be what modified the account, so this test comes after it. The
    // save is queued to the application object's thread, not run on this one, and its lambda
    // captures nothing, so it may run after this command is gone. Without an application object no
    // save is queued here.
    if (account->isModified())
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] { ZAccountManager::sharedAccountManager()->saveChanges(); },
                                      Qt::QueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}
