#include "Ostrel/app/ZAccountsPaneOpening.h"

#include "Platform/core/ZNotificationCenter.h"
#include "ZAppKit/preferences/ZPreferencesController.h"

const QString ZAccountsPaneIdentifier = QStringLiteral("com.pellwick.Ostrel.Accounts");
const QString ZAccountsPaneShouldAddAccountNotification = QStringLiteral("ZAccountsPaneShouldAddAccountNotification");
const QString ZAccountsPaneShouldSelectAccountNotification =
    QStringLiteral("ZAccountsPaneShouldSelectAccountNotification");
const QString ZAccountsPaneAccountIdentifierKey = QStringLiteral("ZAccountIdentifier");

namespace ostrel {

bool showAccountsPane(ZAccountsPaneStart start, const QString &accountIdentifier)
{
    ZPreferencesController *preferences = ZPreferencesController::sharedPreferencesController();
    preferences->showWindow();
    if (!preferences->selectPaneWithIdentifier(ZAccountsPaneIdentifier))
        return false;
    if (start == ZAccountsPaneStart::AddAccount)
        ZNotificationCenter::defaultCenter().postNotificationName(ZAccountsPaneShouldAddAccountNotification, nullptr);
    else if (!accountIdentifier.isEmpty())
        ZNotificationCenter::defaultCenter().postNotificationName(
            ZAccountsPaneShouldSelectAccountNotification, nullptr,
            {{ZAccountsPaneAccountIdentifierKey, accountIdentifier}});
    return true;
}

} // namespace ostrel
