/*
 * Hands a message to a preference pane: the preferences window is shown, the pane is selected by
 * its identifier, and a slot on it is called by name through Qt's meta-object system. The two
 * public functions differ only in the identifier and slot name they pass on.
 */
#include "Ostrel/mainwindow/rules/ZRulePaneOpening.h"

#include <QMetaObject>
#include <QObject>

#include "Platform/core/ZLog.h"
#include "ZAppKit/preferences/ZPreferencePane.h"
#include "ZAppKit/preferences/ZPreferencesController.h"

const QString ZRulesPaneIdentifier = QStringLiteral("com.pellwick.Ostrel.Rules");
const QString ZFiltersPaneIdentifier = QStringLiteral("com.pellwick.Ostrel.Filters");

namespace {

bool openPaneForMessage(const QString &identifier, const char *slot, const std::shared_ptr<ZMessage> &message)
{
    ZPreferencesController *preferences = ZPreferencesController::sharedPreferencesController();
    preferences->showWindow();
    if (!preferences->selectPaneWithIdentifier(identifier))
        return false;
    auto *pane = dynamic_cast<QObject *>(preferences->selectedPane());
    // The slot's name and argument type are matched at run time, so a change to either in a pane
    // still compiles here and ends in this branch.
    if (!pane || !QMetaObject::invokeMethod(pane, slot, Q_ARG(std::shared_ptr<ZMessage>, message))) {
        ZLog("The pane %@ does not answer %s", identifier, slot);
        return false;
    }
    return true;
}

} // namespace

namespace ostrel {

bool createNewRuleWithMessage(const std::shared_ptr<ZMessage> &message)
{
    return openPaneForMessage(ZRulesPaneIdentifier, "createNewRuleWithMessage", message);
}

bool createNewFilterWithMessage(const std::shared_ptr<ZMessage> &message)
{
    return openPaneForMessage(ZFiltersPaneIdentifier, "createNewFilterWithMessage", message);
}

} // namespace ostrel
