#include "Ostrel/app/ZQuitSequence.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/app/ZDefaultsBackup.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/dock/ZDockStatusManager.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/store/ZFolder.h"

#include <QEventLoop>
#include <QTimer>

#include <exception>

namespace {

bool centerHasJobs()
{
    const std::shared_ptr<ZJobCenter> center = ZJobCenter::defaultCenter();
    return center->hasWaitingJobs() || center->hasRunningJobs();
}

} // namespace

bool ZQuitSequence::isOfflineIMAPAccount(const ZAccount &account)
{
    const auto *mail = dynamic_cast<const ZMailAccount *>(&account);
    return account.isIMAPAccount() && mail && !mail->isOnline();
}

bool ZQuitSequence::trashNeedsEmptying(const std::shared_ptr<ZAccount> &account)
{
    if (!account)
        return false;
    try {
        const std::shared_ptr<ZFolder> trash = account->localTrashFolder();
        if (!trash || !trash->exists())
            return false;
        return trash->messageCount() > 0 || !trash->folders().isEmpty();
    } catch (const ZException &e) {
        ZLog("%@", e.reason());
        return false;
    }
}

bool ZQuitSequence::postEmptyTrash(const std::shared_ptr<ZAccount> &account, bool abortable)
{
    const std::shared_ptr<ZAccountCommandFactory> factory = ZAccountCommandFactory::sharedFactory();
    ZAppController *controller = ostrel::appController();
    if (!factory || !controller)
        return false;
    const std::shared_ptr<ZCommand> command = factory->emptyTrashCommand(account);
    if (!command)
        return false;
    std::shared_ptr<ZJob> job = abortable ? ZCommand::jobWithCommand(command)
                                          : ZJob::jobWithTarget(command, zsel("invoke"));
    return controller->postJob(job, zFormat("[%@] %@", account->name(),
                                            ZLocalizedString("Command", "Emptying the Trash...")));
}

void ZQuitSequence::waitForJobs()
{
    if (!centerHasJobs())
        return;
    // Each pass returns after at most 0.1 s, so a job's end is seen soon.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    while (centerHasJobs())
        loop.exec();
    tick.stop();
}

bool ZQuitSequence::prepareToTerminate(const Hooks &hooks)
{
    if (centerHasJobs()) {
        const ZSystemAlert::Response response = ZSystemAlert::displayAlert(
            ZLocalizedString("AppController", "Are you sure you want to quit Ostrel?"),
            ZLocalizedString("AppController", "Ostrel is working now.  Click Quit to stop the work and quit "
                                              "immediately. (it may take some time because some cannot be stopped.)"),
            ZLocalizedString("AppController", "Quit"), QString(), ZLocalizedString("Common", "Cancel"));
        if (response != ZSystemAlert::Response::Default)
            return false;
    }

    if (hooks.stopTimers)
        hooks.stopTimers();
    const std::shared_ptr<ZJobCenter> center = ZJobCenter::defaultCenter();
    center->removeAllWaitingJobs();
    center->abortAllRunningJobs();
    waitForJobs();

    QList<std::shared_ptr<ZAccount>> emptying;
    if (const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager()) {
        for (const std::shared_ptr<ZAccount> &account : manager->accounts()) {
            if (account->emptyTrashOnQuit() && !isOfflineIMAPAccount(*account) && trashNeedsEmptying(account))
                emptying << account;
        }
    }
    if (!emptying.isEmpty()) {
        if (hooks.collapseTrashes)
            hooks.collapseTrashes(emptying);
        for (const std::shared_ptr<ZAccount> &account : std::as_const(emptying))
            postEmptyTrash(account, false);
        waitForJobs();
    }
    return true;
}

void ZQuitSequence::applicationWillTerminate(bool backsUpUserDefaults)
{
    try {
        const std::shared_ptr<ZJunkSortProperty> junk = ZJunkSortProperty::sharedProperty();
        if (junk->isJunkSortingEnabled() && junk->automaticallyQuits()) {
            const std::shared_ptr<ZJunkSortManager> manager = ZJunkSortManager::sharedJunkSortManager();
            if (manager->isAvailable())
                manager->quit();
        }
    } catch (const ZException &e) {
        ZLog("%@", e.reason());
    } catch (const std::exception &e) {
        ZLog("%@", e.what());
    }

    // The plain application icon, without the new-mail and unread badges.
    ZDockStatusManager *dock = ZDockStatusManager::sharedDockStatusManager();
    if (dock->topLeftItem() || dock->topRightItem() || dock->bottomLeftItem() || dock->bottomRightItem()) {
        dock->setTopLeftItem(nullptr);
        dock->setTopRightItem(nullptr);
        dock->setBottomLeftItem(nullptr);
        dock->setBottomRightItem(nullptr);
        dock->update();
    }

    if (backsUpUserDefaults)
        ZDefaultsBackup::backupUserDefaults();
}
