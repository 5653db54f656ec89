/*
 * Clears one account's Trash, subfolders before messages. doInvoke reads from the type bits what
 * the Trash can hold, gives each subfolder to deleteFolderRecursively and the Trash's own messages
 * to deleteMessagesInFolder; for POP3 accounts the recursion uses that second method too. IMAP
 * work goes through ZIMAPRoad with this command passed along, other accounts' work straight
 * through the ZFolder objects. Abort is polled between the steps and ends the work here without an
 * exception, so a caller has to test hasAborted() again after a call returns.
 */
#include "Ostrel/accountcommands/ZAEmptyTrashCommand.h"

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

Z_DEFINE_CLASS(ZAEmptyTrashCommand, ZAccountCommand, 0) {}

QString ZAEmptyTrashCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while emptying the Trash.");
}

void ZAEmptyTrashCommand::doInvoke()
{
    const auto account = std::dynamic_pointer_cast<ZAccount>(this->account());
    if (!account)
        return;
    try {
        const std::shared_ptr<ZFolder> trash = account->localTrashFolder();
        if (!trash)
            return;
        const quint64 type = trash->type();
        const auto imap = IMAPAccount();
        bool keptFolders = false;
        if (type & ZFolder::HoldsFolders) {
            const ZFolderList folders = trash->folders();
            // Deleting a folder needs the server; the offline log records
            // only messages.
            if (imap && !imap->isOnline()) {
                // The fact is merely noted here, so that the messages are still dealt with: an
                // offline IMAP Trash with 2 folders and 5 messages passes on its 5 messages first
                // and raises the failure after that.
                keptFolders = !folders.isEmpty();
            } else {
                for (const auto &folder : folders) {
                    if (hasAborted())
                        break;
                    deleteFolderRecursively(folder);
                }
            }
        }
        // Tested again because the break above leaves just the loop; without this an abort among
        // the subfolders would go on to delete the messages.
        if ((type & ZFolder::HoldsMessages) && !hasAborted()) {
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting messages in \"%@\"..."),
                                            ostrel::displayName(*trash));
            deleteMessagesInFolder(trash);
        }
        if (keptFolders && !hasAborted())
            throw ZException(NSGenericException,
                             zFormat(ZLocalizedString("Command", "The folders in the Trash of \"%@\" are deleted "
                                                                 "only while the account is online."),
                                     account->name()));
    } catch (const ZException &e) {
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
    }
}

void ZAEmptyTrashCommand::deleteMessagesInFolder(const std::shared_ptr<ZFolder> &folder)
{
    const bool wasOpen = folder->isOpened();
    if (!wasOpen)
        folder->openWithMode(ZFolder::ReadWrite);
    const ZMessageList messages = folder->messages();
    if (const auto imap = IMAPAccount()) {
        if (!messages.isEmpty())
            ZIMAPRoad::deleteUIDMessages(*this, messages, folder, imap);
    } else {
        const auto pop3 = POP3Account();
        QStringList uids;
        // UIDs are read while the messages are still in the folder, since the expunge below takes
        // them out. With 3 messages of which one has no UID, 3 are deleted and 2 UIDs are
        // recorded.
        if (pop3 && !ostrel::isRemote(*folder))
            for (const auto &message : messages) {
                const QString uid = ZPOP3Account::POP3UIDOfMessage(message);
                if (!uid.isEmpty())
                    uids << uid;
            }
        if (!messages.isEmpty()) {
            // expunge works from the Deleted flag, so the flag has to be set first.
            folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), messages);
            folder->expunge();
        }
        // A UID is collected for a POP3 account alone, so pop3 is not null here. Recording after
        // the expunge means that an expunge that throws leaves no UID marked.
        if (!uids.isEmpty()) {
            const auto list = pop3->UIDList();
            list->setDeletedFromTrash(true, uids);
            list->archive();
        }
    }
    if (!wasOpen)
        folder->close(false);
}

void ZAEmptyTrashCommand::deleteFolderRecursively(const std::shared_ptr<ZFolder> &folder)
{
    try {
        const quint64 type = folder->type();
        if (type & ZFolder::HoldsFolders) {
            for (const auto &child : folder->folders()) {
                if (hasAborted())
                    break;
                deleteFolderRecursively(child);
            }
        }
        // The break above lands here too, so a folder whose children were cut short by an abort is
        // kept.
        if (hasAborted())
            return;
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting \"%@\"..."),
                                        ostrel::fullDisplayName(*folder));
        // A POP3 folder's messages go one step ahead of the folder so that their UIDs get
        // recorded; a plain local account matches neither branch and goes on to deleteFolder
        // below.
        if (POP3Account()) {
            if ((type & ZFolder::HoldsMessages) && !ostrel::isRemote(*folder))
                deleteMessagesInFolder(folder);
        } else if (const auto imap = IMAPAccount()) {
            if (type & ZFolder::HoldsMessages) {
                try {
                    ZIMAPRoad::unsubscribeFromFolder(*this, folder, imap);
                } catch (const ZException &e) {
                    // The folder goes all the same.
                    if (!zb::isName(e, ZProtocolCommandFailedException)
                        && !zb::isName(e, ZProtocolBadCommandException))
                        throw;
                    ZLog("%@: %@", QStringLiteral("-[ZAEmptyTrashCommand _deleteFolderRecursively:]"), e);
                }
            }
            ZIMAPRoad::deleteFolder(*this, folder, imap);
        }
        if (hasAborted())
            return;
        if (folder->isOpened())
            folder->close(false);
        // A false result counts as a failure only when the folder still exists.
        if (!folder->deleteFolder(false) && folder->exists())
            throw ZException(NSGenericException,
                             zFormat(ZLocalizedString("Command", "Could not delete the folder \"%@\"."),
                                     ostrel::displayName(*folder)));
    } catch (const ZException &e) {
        // Gone already: what was asked for.
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
    }
}
