/*
 * Sets an IMAP account's stored online switch, or takes the account online temporarily. A change
 * needs two things in order: the online-status lock, then a store lent for the whole account. Both
 * are given back before the accounts are saved.
 */
#include "Ostrel/standins/ZStandInChangeOnlineStatusCommand.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/store/ZIMAPStore.h"

#include <QCoreApplication>
#include <QMetaObject>

Z_DEFINE_CLASS(ZStandInChangeOnlineStatusCommand, ZIMAPAccountCommand, 0) {}

ZStandInChangeOnlineStatusCommand::ZStandInChangeOnlineStatusCommand(std::shared_ptr<ZObject> account,
                                                                     qint64 status)
    : ZIMAPAccountCommand(std::move(account)), _status(status)
{
}

std::shared_ptr<ZObject> ZStandInChangeOnlineStatusCommand::commandWithAccount(
    const std::shared_ptr<ZIMAPAccount> &account, qint64 status)
{
    return std::make_shared<ZStandInChangeOnlineStatusCommand>(account, status);
}

QString ZStandInChangeOnlineStatusCommand::folderNameToSelect() const
{
    return QStringLiteral("/");
}

void ZStandInChangeOnlineStatusCommand::doInvoke()
{
    const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(account());
    if (!imapAccount)
        return;
    // Handled before the lock, since this case leaves the steps below untouched. Any negative
    // status counts, not only -1.
    if (_status < 0) {
        imapAccount->takeOnlineTemporarily();
        return;
    }
    const bool online = _status > 0;
    // The qualified call asks ZMailAccount itself, bypassing any override in ZIMAPAccount.
    if (imapAccount->ZMailAccount::isOnline() == online)
        return;
    const auto self = std::static_pointer_cast<ZStandInChangeOnlineStatusCommand>(sharedSelf());
    if (!imapAccount->lockOnlineStatusForCommand(self))
        return;
    // The whole account's name: lent only once no other command holds a
    // store of the account. Never connected here.
    const std::shared_ptr<ZIMAPStore> store = imapAccount->IMAPStoreForCommand(self);
    // Without a store the switch stays as it was, but the lock below must still be released.
    if (store) {
        imapAccount->setOnline(online);
        if (!online)
            imapAccount->removeAllCachedStores();
        imapAccount->releaseIMAPStore(store, self);
    }
    imapAccount->unlockOnlineStatus();
    // Queued to the application's thread, so this command does not wait for the save.
    if (store && imapAccount->isModified())
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [] { ZAccountManager::sharedAccountManager()->saveChanges(); },
                                      Qt::QueuedConnection);
}
