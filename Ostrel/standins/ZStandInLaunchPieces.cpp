#include "Ostrel/standins/ZStandInLaunchPieces.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/standins/ZStandInAccountCommands.h"
#include "Ostrel/standins/ZStandInMainWindow.h"

ZStandInLaunchPieces::ZStandInLaunchPieces()
{
    ZAccountCommandFactory::setSharedFactory(std::make_shared<ZStandInAccountCommandFactory>());
}

void ZStandInLaunchPieces::makeAccountManager()
{
    ZAccountManager::sharedAccountManager();
}

QWidget *ZStandInLaunchPieces::showNewMainWindow()
{
    auto *window = new ZStandInMainWindow;
    window->show();
    return window;
}
