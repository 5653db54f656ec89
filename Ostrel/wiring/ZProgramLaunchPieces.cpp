/*
 * Fills the application layer's launch steps with the shared document controller, account manager
 * and rule manager, and with a main window from an installed maker. The one tie back from the
 * document controller is the account provider, set in makeDocumentController and cleared in the
 * destructor. Quitting passes the composers before the base class has its turn.
 */
#include "Ostrel/wiring/ZProgramLaunchPieces.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"

ZProgramLaunchPieces::~ZProgramLaunchPieces()
{
    // The controller outlives the launch pieces: it no longer asks them.
    ZODocumentController::sharedDocumentController()->setCurrentMailAccountProvider(nullptr);
}

void ZProgramLaunchPieces::makeDocumentController()
{
    // The lambda holds a bare this, so it must not outlive this object. It looks up the account at
    // each call and keeps none.
    ZODocumentController::sharedDocumentController()->setCurrentMailAccountProvider(
        [this] { return mainWindows().currentMailAccount(); });
}

bool ZProgramLaunchPieces::prepareToTerminate()
{
    // Edited composers first: Cancel in one keeps everything running.
    if (!ZODocumentController::sharedDocumentController()->reviewUnsavedDocuments())
        return false;
    return ZApplicationLaunchPieces::prepareToTerminate();
}

void ZProgramLaunchPieces::makeAccountManager()
{
    // The result is dropped: the call is here to have the shared manager made at this launch step.
    ZAccountManager::sharedAccountManager();
}

void ZProgramLaunchPieces::makeRuleManager()
{
    const QStringList problems = ZRuleManager::sharedRuleManager()->loadProblems();
    if (!problems.isEmpty())
        ZSystemAlert::displayNotice(ZLocalizedString("Rules", "Some of your rules or filters could not be read."),
                                    problems.join(QStringLiteral("\n\n")));
}

ZMainWindowHandle *ZProgramLaunchPieces::makeMainWindow()
{
    return m_mainWindowMaker ? m_mainWindowMaker() : nullptr;
}

void ZProgramLaunchPieces::editMessage(const std::shared_ptr<ZMessage> &message,
                                       const std::shared_ptr<ZMailAccount> &account)
{
    ZODocumentController::sharedDocumentController()->edit(message, account);
}
