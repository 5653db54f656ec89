#include "Ostrel/app/ZAccountsPaneOpening.h"

#include "Platform/core/ZNotificationCenter.h"
#include "ZAppKit/preferences/ZPreferencesController.h"

const QString ZAccountsPaneIdentifier = QStringLiteral("com.pellwick.Ostrel.Accounts");
const QString ZAccountsPaneShouldAddAccountNotification = QStringLiteral("ZAccountsPaneShouldAddAccountNotification");

namespace ostrel {

bool showAccountsPane(ZAccountsPaneStart start)
{
    ZPreferencesController *preferences = ZPreferencesController::sharedPreferencesController();
    preferences->showWindow();
    if (!preferences->selectPaneWithIdentifier(ZAccountsPaneIdentifier))
        return false;
    if (start == ZAccountsPaneStart::AddAccount)
        ZNotificationCenter::defaultCenter().postNotificationName(ZAccountsPaneShouldAddAccountNotification, nullptr);
    return true;
}

} // namespace ostrel
