/*
 * Updates the mirror's folder list below one folder, or below the default folder when the name is
 * empty. doInvoke first makes the Inbox and the reserved folders, collecting their names as
 * specials, then hands these with the mirror and server folders to
 * ZIMAPFolderTreeSync::updateSubfolders. A failure is held back until the save of a modified
 * account has been queued, and then rethrown. For comparing commands, isEqual looks at the exact
 * name and coversWorkScopeOf at the scopes that commandScope builds.
 */
#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"

#include <QCoreApplication>

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderTreeSync.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZIMAPUpdateSubfoldersCommand, ZIMAPAccountCommand, 0) {}

ZIMAPUpdateSubfoldersCommand::ZIMAPUpdateSubfoldersCommand(std::shared_ptr<ZObject> account,
                                                           const QString &folderName)
    : ZIMAPAccountCommand(std::move(account)), _fullName(folderName)
{
}

QString ZIMAPUpdateSubfoldersCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while updating folders.");
}

bool ZIMAPUpdateSubfoldersCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *update = dynamic_cast<const ZIMAPUpdateSubfoldersCommand *>(&other);
    // QString's == holds a null and an empty string equal, so nullness is compared as well:
    // QString() and "" both mean the whole account in doInvoke, yet make unequal commands.
    return update && update->_fullName == _fullName && update->_fullName.isNull() == _fullName.isNull();
}

ZCommandScope ZIMAPUpdateSubfoldersCommand::commandScope() const
{
    ZCommandScope scope = ZIMAPAccountCommand::commandScope();
    scope.family |= ZCommandFamily::IMAPUpdateSubfolders;
    scope.folderName = _fullName;
    return scope;
}

bool ZIMAPUpdateSubfoldersCommand::coversWorkScopeOf(const ZObject &other) const
{
    // Asked of the other, as the account commands' equality is.
    const auto *update = dynamic_cast<const ZIMAPUpdateSubfoldersCommand *>(&other);
    return update && other.isKindOfClass(zclass()) && ostrel::coversFolderList(commandScope(), update->commandScope());
}

void ZIMAPUpdateSubfoldersCommand::doInvoke()
{
    std::shared_ptr<ZIMAPAccount> account;
    ZIMAPCommandFrame frame(*this);
    // Holds the failure so that changes made to the account before it are still saved. The account
    // is set inside the run and stays null if the frame fails earlier, in which case nothing is
    // saved.
    std::exception_ptr failure;
    try {
        frame.run([&](ZIMAPCommandFrame &frame) {
            account = frame.account();
            ZStore &localStore = *account->localStore();
            ZIMAPStore &store = *frame.store();
            QStringList specials;
            ZIMAPFolderTreeSync::Folders localFolders;
            ZIMAPFolderTreeSync::Folders IMAPFolders;
            specials << ZIMAPFolderTreeSync::createInbox(*this, localStore, store)->fullName();
            ZIMAPFolderTreeSync::Folder defaultIMAPFolder;
            for (const auto &folder :
                 ZIMAPFolderTreeSync::createReservedFolders(*this, localStore, store, &defaultIMAPFolder))
                specials << folder->fullName();
            // The map is keyed by full name, so a default folder with an empty name is left out.
            if (defaultIMAPFolder && !defaultIMAPFolder->fullName().isEmpty())
                IMAPFolders.insert(defaultIMAPFolder->fullName(), defaultIMAPFolder);
            const auto mirror = _fullName.isEmpty() ? localStore.defaultFolder() : localStore.folderForName(_fullName);
            const auto server = ZIMAPFolderTreeSync::serverFolderForMirrorName(store, _fullName);
            // Without a server folder there is nothing to compare with; the Inbox and reserved
            // folders made above remain.
            if (!server)
                return;
            ZIMAPFolderTreeSync::updateSubfolders(*this, mirror, server, specials, localFolders, IMAPFolders);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike. The save is queued to the application's thread, so
    // this command does not wait for it.
    if (account && account->isModified())
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] { ZAccountManager::sharedAccountManager()->saveChanges(); },
                                      Qt::QueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}
