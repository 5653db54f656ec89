/*
 * Carries out folder changes on an IMAP server as commands. The service methods contact no server
 * themselves: they pack the names into a step and return a command holding it. When that command
 * is invoked, doInvoke borrows a store from the account, connects it if necessary, runs the step
 * and gives the store back, even when the step throws. A refusal by the server folder becomes an
 * exception and so reaches whoever invoked the command.
 */
#include "Ostrel/standins/ZStandInIMAPRoadServices.h"


#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZStandInIMAPServerCommand, ZIMAPAccountCommand, 0) {}

namespace {

using Account = ZIMAPRoadServices::Account;

std::shared_ptr<ZIMAPFolder> standInServerFolder(ZIMAPStore *store, const QString &name)
{
    return std::dynamic_pointer_cast<ZIMAPFolder>(store->folderForName(name));
}

// Turns the false result and error text of a folder call into an exception, the only way a step
// can report failure, as it returns nothing.
[[noreturn]] void standInRefused(const QString &reason)
{
    throw ZException(ZProtocolCommandFailedException, reason);
}

std::shared_ptr<ZCommand> standInCommand(const Account &account, const QString &select, bool needsStore,
                                         ZStandInIMAPServerCommand::Step step)
{
    return std::make_shared<ZStandInIMAPServerCommand>(account, select, needsStore, std::move(step));
}

// Parent "Work" and name "Bills" give "Work/Bills"; an empty parent gives plain "Bills", without a
// leading slash.
QString standInChildName(const QString &parent, const QString &name)
{
    return parent.isEmpty() ? name : parent + u'/' + name;
}

} // namespace

// --- The server command

ZStandInIMAPServerCommand::ZStandInIMAPServerCommand(std::shared_ptr<ZObject> account, QString folderNameToSelect,
                                                     bool needsStore, Step step)
    : ZIMAPAccountCommand(std::move(account)),
      _folderNameToSelect(std::move(folderNameToSelect)),
      _needsStore(needsStore),
      _step(std::move(step))
{
}

// Runs the step with a borrowed store. From the moment the store is lent, each way out must clear
// the current service and release the store, or the account would go on counting it as in use.
void ZStandInIMAPServerCommand::doInvoke()
{
    // Such a step gets a null store, and the account is not even looked at.
    if (!_needsStore) {
        _step(*this, nullptr);
        return;
    }
    const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(account());
    const auto client = std::dynamic_pointer_cast<ZIMAPStoreClient>(sharedSelf());
    // The store is lent to this command as a client, and the same client must be named again on
    // release.
    if (!imapAccount || !client)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Not an IMAP account's command"));
    const std::shared_ptr<ZIMAPStore> store = imapAccount->IMAPStoreForCommand(client);
    // Getting no store counts as an abort by the user. Throwing keeps the invoker from taking the
    // skipped step for a success.
    if (!store)
        throw ZException(ZUserAbortException, ZLocalizedString("Command", "Aborted"));
    // Set before connecting, so that the store is already the command's current service while
    // connect runs.
    setCurrentService(store);
    try {
        // A lent store may be connected already and is then used as it is. A failing connect takes
        // the same clean-up path as a failing step.
        if (!store->isConnected())
            store->connect();
        _step(*this, store.get());
    } catch (...) {
        // Cleared before the release, so the command does not keep naming a store it has given
        // back. The bare throw passes the original exception on unchanged.
        setCurrentService(nullptr);
        imapAccount->releaseIMAPStore(store, client);
        throw;
    }
    setCurrentService(nullptr);
    imapAccount->releaseIMAPStore(store, client);
}

// --- The services

ZStandInIMAPRoadServices::ZStandInIMAPRoadServices() = default;
ZStandInIMAPRoadServices::~ZStandInIMAPRoadServices() = default;

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::createFolderCommand(const Account &account,
                                                                        const QString &parentName,
                                                                        const QString &name, quint64 type)
{
    const QString fullName = standInChildName(parentName, name);
    // For "Work/Bills" the command's folder name is "Work/Bills/", with the slash added only
    // there; the step uses the plain name. The step copies what it needs because it runs after
    // this method has returned.
    return standInCommand(account, fullName + u'/', true, [fullName, type](auto &, ZIMAPStore *store) {
        QString error;
        if (!standInServerFolder(store, fullName)->createWithType(type, &error))
            standInRefused(error);
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::renameFolderCommand(const Account &account,
                                                                        const QString &folderName,
                                                                        const QString &newFolderName)
{
    // A rename involves two names, which may lie under different parents, so the command is made
    // for "/", the whole account, rather than for one folder.
    return standInCommand(account, QStringLiteral("/"), true, [folderName, newFolderName](auto &, ZIMAPStore *store) {
        QString error;
        if (!standInServerFolder(store, folderName)->renameTo(standInServerFolder(store, newFolderName), &error))
            standInRefused(error);
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::deleteFolderCommand(const Account &account,
                                                                        const QString &folderName)
{
    return standInCommand(account, folderName + u'/', true, [folderName](auto &, ZIMAPStore *store) {
        QString error;
        if (!standInServerFolder(store, folderName)->deleteFolder(false, &error))
            standInRefused(error);
    });
}

std::shared_ptr<ZCommand> ZStandInIMAPRoadServices::subscribeCommand(const Account &account,
                                                                     const QString &folderName, bool subscribed)
{
    return standInCommand(account, QString(), true, [folderName, subscribed](auto &, ZIMAPStore *store) {
        // No error text comes back from this call; a failure shows only as an exception, which
        // doInvoke lets through after releasing the store.
        standInServerFolder(store, folderName)->setSubscribed(subscribed);
    });
}
