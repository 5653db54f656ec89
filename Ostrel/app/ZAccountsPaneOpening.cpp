/*
 * Shows the preferences window, has it select the Accounts pane, and only then tells the pane what
 * to do. showAccountsPane does so with a notification, editAccountInPane by calling the pane's
 * methods by name through its meta-object. When the selection is refused both return false and ask
 * nothing of the pane, but the window has already been shown.
 */
#include "Ostrel/app/ZAccountsPaneOpening.h"

#include <QMetaObject>
#include <QObject>

#include "Ostrel/accounts/ZAccount.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZAppKit/preferences/ZPreferencePane.h"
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
    // AddAccount wins over an identifier passed along with it. ShowList with an empty identifier
    // posts nothing.
    if (start == ZAccountsPaneStart::AddAccount)
        ZNotificationCenter::defaultCenter().postNotificationName(ZAccountsPaneShouldAddAccountNotification, nullptr);
    else if (!accountIdentifier.isEmpty())
        ZNotificationCenter::defaultCenter().postNotificationName(
            ZAccountsPaneShouldSelectAccountNotification, nullptr,
            {{ZAccountsPaneAccountIdentifierKey, accountIdentifier}});
    return true;
}

bool editAccountInPane(const std::shared_ptr<ZAccount> &account)
{
    ZPreferencesController *preferences = ZPreferencesController::sharedPreferencesController();
    preferences->showWindow();
    if (!preferences->selectPaneWithIdentifier(ZAccountsPaneIdentifier))
        return false;
    // The pane lives in a bundle the program never links: it is asked by name.
    auto *pane = dynamic_cast<QObject *>(preferences->selectedPane());
    // The order matters: editClicked is invoked only once selectAccount was, so the editor does
    // not open on some other account. The result stays true even when the pane does not answer.
    if (!pane || !QMetaObject::invokeMethod(pane, "selectAccount", Q_ARG(std::shared_ptr<ZAccount>, account))
        || !QMetaObject::invokeMethod(pane, "editClicked"))
        ZLog("The pane %@ does not answer selectAccount: and editClicked:", ZAccountsPaneIdentifier);
    return true;
}

} // namespace ostrel
