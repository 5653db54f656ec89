/*
 * Runs one mail check for an account: first the Inbox, then, if the settings ask for it, the other
 * mirrored folders. Each mirror folder is paired with its server folder, and a pair whose server
 * side is gone is cleaned up without ending the check. Errors of the walk are held back until a
 * changed account has been queued for saving. Only a check that succeeded and had a connection
 * dismisses the account's alert.
 */
#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"

#include <QCoreApplication>

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderTreeSync.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/app/ZNonModalAlertPanel.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZIMAPCheckMailCommand, ZIMAPAccountCommand, 0) {}

QString ZIMAPCheckMailCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while receiving messages.");
}

ZCommandScope ZIMAPCheckMailCommand::commandScope() const
{
    ZCommandScope scope = ZIMAPAccountCommand::commandScope();
    // Added to the inherited family bits, which stay set.
    scope.family |= ZCommandFamily::IMAPCheckMail;
    return scope;
}

void ZIMAPCheckMailCommand::doInvoke()
{
    const auto account = IMAPAccount();
    if (hasAborted() || !account)
        return;
    if (!account->isOnline())
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Performing offline operations..."));
    // Stands outside the try below: if going online fails, the exception leaves at once, with
    // nothing saved and no alert dismissed.
    ZIMAPRoad::takeAccountOnlineTemporarily(*this, account);

    ZIMAPCommandFrame frame(*this);
    std::exception_ptr failure;
    bool reached = false;
    try {
        reached = frame.run([this](ZIMAPCommandFrame &frame) {
            const auto account = frame.account();
            const auto settings = account->IMAPProperty();
            // An account without settings gets the Inbox check only.
            const bool checkAll = settings && settings->checksInAllFolders();
            ZStore &localStore = *account->localStore();
            ZIMAPStore &store = *frame.store();

            // Null when the result is not a ZOLocalFolder. The Inbox part is then skipped, but the
            // walk over the other folders still takes place.
            const auto inbox =
                std::dynamic_pointer_cast<ZOLocalFolder>(ZIMAPFolderTreeSync::createInbox(*this, localStore, store));
            if (inbox) {
                const auto server = std::dynamic_pointer_cast<ZIMAPFolder>(
                    ZIMAPFolderTreeSync::serverFolderForMirrorName(store, inbox->fullName()));
                try {
                    // The server folder's type is looked at only when shouldCheckExists says so.
                    // In that case a folder that cannot hold messages is left alone.
                    if (server && (!ZIMAPFolderSync::shouldCheckExists(*this, inbox)
                                   || (server->type() & ZFolder::HoldsMessages))) {
                        ZIMAPFolderSync::updateMessages(*this, inbox, server, true);
                        // The walk below reaches the folders the rules changed.
                        if (checkAll)
                            ZIMAPUpdateMessagesCommand::removeQueuedCommandsWithAccount(account);
                        // Runs in both modes. When all folders are checked, this account's queued
                        // updates were dropped just before, so they are not done twice.
                        ZIMAPUpdateMessagesCommand::flushQueuedCommands();
                    }
                } catch (const ZException &e) {
                    // Only a missing folder is handled here. Other errors end the whole check,
                    // because the next folder would be asked over the same store.
                    if (!zb::isName(e, ZFolderNotFoundException))
                        throw;
                    ZIMAPFolderSync::cleanUpGoneFolder(*this, e, inbox, server);
                }
            }
            if (!checkAll)
                return;

            // The settings are not null here, since checkAll is true only with them. With an empty
            // prefix the walk starts at the store's default folder, otherwise at the folder the
            // prefix names.
            const QString prefix = zb::ZB_stringByNormalizingPath(settings->serverPathPrefix());
            const auto root = prefix.isEmpty() ? localStore.defaultFolder() : localStore.folderForName(prefix);
            if (!root || !root->exists())
                return;
            for (const auto &folder : root->foldersWithPattern(QStringLiteral("*"))) {
                if (hasAborted())
                    return;
                const auto mirror = std::dynamic_pointer_cast<ZOLocalFolder>(folder);
                // The Inbox was dealt with above. Mirror entries that are not ZOLocalFolder
                // objects are skipped as well.
                if (!mirror || (inbox && mirror->fullName() == inbox->fullName()))
                    continue;
                const auto server = std::dynamic_pointer_cast<ZIMAPFolder>(
                    ZIMAPFolderTreeSync::serverFolderForMirrorName(store, mirror->fullName()));
                if (!server)
                    continue;
                try {
                    // The cheaper question comes first, so a folder without news is not updated.
                    // The last argument is false here and true for the Inbox.
                    if (ZIMAPFolderSync::hasNewMail(*this, mirror, server))
                        ZIMAPFolderSync::updateMessages(*this, mirror, server, false);
                } catch (const ZException &e) {
                    if (!zb::isName(e, ZFolderNotFoundException))
                        throw;
                    // After the cleanup the loop goes on with the next folder.
                    ZIMAPFolderSync::cleanUpGoneFolder(*this, e, mirror, server);
                }
            }
        });
    } catch (...) {
        failure = std::current_exception();
    }
    QCoreApplication *application = QCoreApplication::instance();
    // Done before the rethrow, so changes made to the account before an error are saved too.
    if (application && account->isModified())
        QMetaObject::invokeMethod(application, [] { ZAccountManager::sharedAccountManager()->saveChanges(); },
                                  Qt::QueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
    // A check that worked ends the alert kept for the account's last failure;
    // one that got no connection (cancelled while it waited for one) did not
    // learn that the server is back.
    if (application && reached)
        QMetaObject::invokeMethod(
            application, [account] { ZNonModalAlertPanel::dismissPanelForObject(account.get()); },
            Qt::QueuedConnection);
}
