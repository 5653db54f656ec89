/*
 * Works the shared preferences controller for the tests: opens a pane, waits for alerts in its
 * window and clicks their buttons. Alerts are recognised by the object name that beginAlertSheet
 * gives them.
 */
#include "PlugIns/PaneSupport/tests/ZPaneTestSupport.h"

#include "PlugIns/PaneSupport/ZPaneAlerts.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/preferences/ZPreferencesController.h"
#include "ZAppKit/preferences/ZPreferencesWindow.h"

#include <QAbstractButton>
#include <QPointer>

namespace zpanetest {

namespace {
QMessageBox *openAlert(QWidget *view)
{
    if (!view)
        return nullptr;
    // A closed box can remain a child of the window until its deferred deletion runs, so only a
    // visible one counts.
    for (QMessageBox *box : view->window()->findChildren<QMessageBox *>(QLatin1String(zpane::alertObjectName)))
        if (box->isVisible())
            return box;
    return nullptr;
}
} // namespace

QWidget *openPane(const QString &identifier)
{
    ZPreferencesController *controller = ZPreferencesController::sharedPreferencesController();
    // An error the controller would show to the user fails the running test instead.
    controller->setErrorPresenter([](const QString &, const QString &message) {
        ADD_FAILURE() << message.toStdString();
    });
    controller->reloadBundles();
    controller->showWindow();
    if (!controller->selectPaneWithIdentifier(identifier))
        return nullptr;
    return controller->contentView();
}

ZPreferencePane *shownPane()
{
    return ZPreferencesController::sharedPreferencesController()->selectedPane();
}

void closePanes()
{
    ZPreferencesController *controller = ZPreferencesController::sharedPreferencesController();
    controller->showAll();
    controller->reloadBundles();
    controller->window()->hide();
}

QMessageBox *waitForAlert(QWidget *view)
{
    QMessageBox *box = nullptr;
    // If the wait runs out, box still holds the null of the last attempt.
    zWaitUntil([&] { return (box = openAlert(view)) != nullptr; });
    return box;
}

void answerAlert(QMessageBox *box, bool ok)
{
    if (!box)
        return;
    // The box deletes itself on closing, so the wait below watches a guarded pointer. Asking for
    // Cancel on a box with only OK clicks nothing, and the wait then runs out.
    QPointer<QMessageBox> guard(box);
    for (QAbstractButton *button : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(button);
        if ((ok && role == QMessageBox::AcceptRole) || (!ok && role == QMessageBox::RejectRole)) {
            button->click();
            break;
        }
    }
    zWaitUntil([&] { return !guard || !guard->isVisible(); });
}

bool noAlertOpen(QWidget *view)
{
    return zWaitUntil([&] { return openAlert(view) == nullptr; });
}

} // namespace zpanetest
