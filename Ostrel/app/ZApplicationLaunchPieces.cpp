#include "Ostrel/app/ZApplicationLaunchPieces.h"

#include "Ostrel/app/ZDefaultsBackup.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/app/ZQuitSequence.h"

ZApplicationLaunchPieces::ZApplicationLaunchPieces() : m_actions(std::make_unique<ZAccountActions>())
{
}

ZApplicationLaunchPieces::~ZApplicationLaunchPieces() = default;

void ZApplicationLaunchPieces::registerNoticeFolders()
{
    ZNotificationManager::sharedNotificationManager()->registerFolders();
}

void ZApplicationLaunchPieces::sendAndReceiveOnStartUp()
{
    m_actions->sendAndReceiveOnStartUp();
}

bool ZApplicationLaunchPieces::checkUserDefaults()
{
    if (ZDefaultsBackup::checkUserDefaults() != ZDefaultsBackup::Answer::Quit)
        return true;
    _backupsPreference = false;
    return false;
}

bool ZApplicationLaunchPieces::prepareToTerminate()
{
    ZAccountActions *actions = m_actions.get();
    return ZQuitSequence::prepareToTerminate(
        {[actions] { actions->invalidateAllTimers(); },
         [actions](const QList<std::shared_ptr<ZAccount>> &accounts) { actions->collapseTrashesInAccounts(accounts); }});
}

void ZApplicationLaunchPieces::applicationWillTerminate()
{
    ZQuitSequence::applicationWillTerminate(_backupsPreference);
}
