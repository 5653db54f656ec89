/*
 * Ties the account actions, the main windows and the opened files to the steps of a launch, a
 * second start and a quit. The constructor wires the three together; windows come from
 * makeMainWindow and new messages go to editMessage, both of which a derived class can override.
 * One flag links the two ends of a run: checkUserDefaults clears it when the user quits at the
 * backup question, and applicationWillTerminate hands it to the quit sequence.
 */
#include "Ostrel/app/ZApplicationLaunchPieces.h"

#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/app/ZDefaultsBackup.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/app/ZQuitSequence.h"
#include "Ostrel/core/ZAppController.h"

#include <QWidget>

// makeMainWindow is wrapped in a lambda to be called later: a virtual call made during
// construction would reach this class's version, which returns null.
ZApplicationLaunchPieces::ZApplicationLaunchPieces()
    : m_actions(std::make_unique<ZAccountActions>()),
      m_windows(std::make_unique<ZMainWindows>([this] { return makeMainWindow(); }))
{
    // The raw pointer stays good for the lambda's lifetime because m_openedFiles is declared after
    // m_windows and so is destroyed before it.
    ZMainWindows *windows = m_windows.get();
    m_openedFiles = std::make_unique<ZOpenedFiles>(
        [windows] { return windows->currentMailAccount(); },
        [this](const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account) {
            editMessage(message, account);
        });
}

QWidget *ZApplicationLaunchPieces::showNewMainWindow()
{
    ZMainWindowHandle *handle = m_windows->showNewMainWindow();
    return handle ? handle->window() : nullptr;
}

void ZApplicationLaunchPieces::reopen(const QStringList &files)
{
    for (const QString &file : files)
        m_openedFiles->openFile(file);
    // A null controller counts as a launch that has not finished.
    const ZAppController *controller = ostrel::appController();
    // No document windows exist yet.
    m_windows->handleReopen(controller && controller->finishedLaunching(), false);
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
    const bool quits = ZQuitSequence::prepareToTerminate(
        {[actions] { actions->invalidateAllTimers(); },
         [actions](const QList<std::shared_ptr<ZAccount>> &accounts) { actions->collapseTrashesInAccounts(accounts); }});
    // Past this point a closing main window keeps its positions to itself.
    if (quits)
        m_windows->setBeingTerminated(true);
    return quits;
}

void ZApplicationLaunchPieces::applicationWillTerminate()
{
    ZQuitSequence::applicationWillTerminate(_backupsPreference);
}
