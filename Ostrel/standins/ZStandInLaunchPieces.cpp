#include "Ostrel/standins/ZStandInLaunchPieces.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/standins/ZStandInAccountCommands.h"
#include "Ostrel/standins/ZStandInMainWindow.h"
#include "Platform/bundle/ZBundle.h"

ZStandInLaunchPieces::ZStandInLaunchPieces()
{
    ZAccountCommandFactory::setSharedFactory(std::make_shared<ZStandInAccountCommandFactory>());
}

void ZStandInLaunchPieces::makeAccountManager()
{
    ZAccountManager::sharedAccountManager();
}

void ZStandInLaunchPieces::makeRuleManager()
{
    const QStringList problems = ZRuleManager::sharedRuleManager()->loadProblems();
    if (!problems.isEmpty())
        ZSystemAlert::displayNotice(ZLocalizedString("Rules", "Some of your rules or filters could not be read."),
                                    problems.join(QStringLiteral("\n\n")));
}

QWidget *ZStandInLaunchPieces::showNewMainWindow()
{
    auto *window = new ZStandInMainWindow;
    window->show();
    return window;
}
