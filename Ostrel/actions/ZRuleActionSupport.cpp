#include "Ostrel/actions/ZRuleActionSupport.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QHash>
#include <QPair>

namespace ostrel::actions {

namespace {
// Stands for the applying command when rules run outside a command's job:
// the road only asks it to run its server steps inline.
class ZRuleActionCommand final : public ZCommand {
protected:
    void doInvoke() override {}
};

// The target folders a job's rules looked up, by account identifier and
// full name. A folder object holds its folder's index, and making one reads
// that index whole: a new one for every moved message made a run grow with
// the square of the target's size. Kept while the job runs on this thread
// and given up when it ends (the job thread's exit hooks run then); the
// main thread keeps none. A plain pointer, so that the exit hook never
// meets a thread_local already destroyed.
using TargetFolders = QHash<QPair<QString, QString>, std::shared_ptr<ZFolder>>;
thread_local TargetFolders *t_targetFolders = nullptr;

TargetFolders *jobTargetFolders()
{
    if (t_targetFolders)
        return t_targetFolders;
    if (zIsMainThread() || !ZJob::currentJob())
        return nullptr;
    t_targetFolders = new TargetFolders;
    zAddThreadExitHook([] {
        // The folders go after the pointer is cleared: letting one go writes
        // its index, which must not find a half-emptied cache.
        std::unique_ptr<TargetFolders> folders(std::exchange(t_targetFolders, nullptr));
    });
    return t_targetFolders;
}

} // namespace

bool passesMessageGuard(const std::shared_ptr<ZMessage> &message)
{
    return message && !message->isExpunged() && !message->containsSystemFlags(ZFlags::Deleted);
}

std::shared_ptr<ZCommand> applyingCommand()
{
    if (const std::shared_ptr<ZJob> job = ZJob::currentJob())
        if (auto command = std::dynamic_pointer_cast<ZCommand>(job->target()))
            return command;
    auto command = std::make_shared<ZRuleActionCommand>();
    command->setPostsStatusChangedNotifications(false);
    return command;
}

void runInline(ZCommand &command, const std::shared_ptr<ZCommand> &step)
{
    const std::shared_ptr<ZCommand> running = command.subcommand();
    try {
        command.invokeSubcommand(step);
    } catch (...) {
        command.setSubcommand(running);
        throw;
    }
    command.setSubcommand(running);
}

std::shared_ptr<ZAccount> accountOfFolder(const std::shared_ptr<ZFolder> &folder)
{
    const std::shared_ptr<ZStore> store = folder ? folder->store() : nullptr;
    return store ? ZAccount::accountOfStore(*store) : nullptr;
}

std::shared_ptr<ZAccount> accountOfMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return nullptr;
    if (auto account = accountOfFolder(message->folder()))
        return account;
    return std::dynamic_pointer_cast<ZAccount>(message->session());
}

bool sameAccount(const std::shared_ptr<ZAccount> &a, const std::shared_ptr<ZAccount> &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

void loadMessage(const std::shared_ptr<ZMessage> &message)
{
    const std::shared_ptr<ZMessageLoading> loader = ZMessageLoading::sharedLoader();
    bool online = false;
    if (!loader || !loader->shouldLoadMessage(message, &online))
        return;
    if (!online)
        throw ZException(NSGenericException,
                         ZLocalizedString("Command", "Some messages have not been downloaded from the server. You "
                                                     "need to take accounts online in order to download them."));
    loader->loadMessage(message);
}

void changeFlags(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZFlags> &flagsToAdd,
                 const std::shared_ptr<ZFlags> &flagsToRemove)
{
    const std::shared_ptr<ZFolder> folder = message->folder();
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(accountOfMessage(message));
    if (imap && folder) {
        const std::shared_ptr<ZCommand> command = applyingCommand();
        if (std::dynamic_pointer_cast<ZIMAPMessage>(message))
            ZIMAPRoad::addFlagsToServerMessages(*command, flagsToAdd, flagsToRemove, {message}, folder, imap);
        else
            ZIMAPRoad::addFlags(*command, flagsToAdd, flagsToRemove, {message}, folder, imap);
        return;
    }
    if (flagsToRemove)
        message->removeFlags(flagsToRemove);
    if (flagsToAdd)
        message->addFlags(flagsToAdd);
}

std::shared_ptr<ZFolder> targetFolder(const ZMessageAction &action)
{
    const QString identifier = action.accountIdentifier();
    const QString fullName = action.folderFullName();
    std::shared_ptr<ZFolder> folder;
    if (!identifier.isNull() && !fullName.isNull()) {
        const auto manager = ZAccountManager::sharedAccountManager();
        const auto account = manager ? manager->accountWithIdentifier(identifier) : nullptr;
        const auto store = account ? account->localStore() : nullptr;
        TargetFolders *const cache = store ? jobTargetFolders() : nullptr;
        const QPair<QString, QString> key(identifier, fullName);
        if (cache)
            folder = cache->value(key);
        if (folder && folder->store() != store)
            folder = nullptr; // the account's store was replaced
        if (!folder) {
            folder = store ? store->folderForName(fullName) : nullptr;
            if (cache && folder)
                cache->insert(key, folder);
        }
    } else {
        // A folder of a store that belongs to no account (made by hand).
        folder = action.folder();
    }
    if (folder && folder->exists() && ostrel::holdsMessages(*folder))
        return folder;
    // Gone: a folder made under the name later in the run is looked up anew.
    if (t_targetFolders)
        t_targetFolders->remove(QPair<QString, QString>(identifier, fullName));
    if (!fullName.isNull() && action.noteTargetMissing())
        ZLog("*** %@: the folder '%@' is gone; the action does nothing", logName(action, "performAction"),
             fullName);
    return nullptr;
}

QString logName(const ZRuleAction &action, const char *operation)
{
    return QStringLiteral("-[%1 %2:]").arg(action.className(), QLatin1String(operation));
}

} // namespace ostrel::actions
