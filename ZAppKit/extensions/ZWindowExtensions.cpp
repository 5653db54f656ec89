/*
 * Looks up and shows or hides windows, tests focus chains and window roles, and switches folder
 * creation in a file dialog. The main and key window lookups share one search, which takes the
 * first visible candidate that passes the matching canBecome test. No result is kept between
 * calls.
 */
#include "ZAppKit/extensions/ZWindowExtensions.h"

#include "ZAppKit/application/ZApplication.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace {

QList<QWidget *> windowOrder()
{
    // Without a ZApplication the list comes in no particular order, so the search then returns
    // just some window that fits.
    if (ZApplication *app = ZApplication::sharedApplication())
        return app->windowsInActivationOrder();
    return QApplication::topLevelWidgets();
}

template <typename Test> QWidget *frontmost(Test canBecome)
{
    QList<QWidget *> candidates;
    // The active window goes first but must still pass the test: while a dialog is active, the
    // main window search moves on to the activation order.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && QApplication::activeWindow())
        candidates << QApplication::activeWindow();
    candidates << windowOrder();
    for (QWidget *window : std::as_const(candidates))
        if (window && window->isVisible() && canBecome(window))
            return window;
    return nullptr;
}

} // namespace

namespace zak {

bool containsResponderInChain(const QWidget *window, const QObject *responder)
{
    if (!window || !responder)
        return false;
    const QWidget *first = window->focusWidget();
    if (!first)
        return false;
    for (const QWidget *w = first; w; w = w->parentWidget()) {
        if (w == responder)
            return true;
        // A dialog's parentWidget() can be another window, so without this stop the walk would go
        // on into it.
        if (w == window)
            break;
    }
    return false;
}

bool isWindowVisible(const QWidget *window)
{
    return window && window->isVisible();
}

void hideWindow(QWidget *window)
{
    if (window)
        window->hide();
}

void toggleWindowShown(QWidget *window)
{
    if (!window)
        return;
    if (window->isVisible()) {
        window->hide();
    } else {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void ZAK_setCanCreateDirectories(QFileDialog *panel, bool canCreate)
{
    // ReadOnly has the opposite sense, hence the negation; panel must not be null.
    panel->setOption(QFileDialog::ReadOnly, !canCreate);
}

bool canBecomeMainWindow(const QWidget *window)
{
    // windowType() is compared as a whole because the dialog and tool types contain the Qt::Window
    // bit too.
    return window && window->isWindow() && window->windowType() == Qt::Window &&
           !window->testAttribute(Qt::WA_ShowWithoutActivating) &&
           !(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

bool canBecomeKeyWindow(const QWidget *window)
{
    if (!window || !window->isWindow() || (window->windowFlags() & Qt::WindowDoesNotAcceptFocus))
        return false;
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

QWidget *mainWindowWhenActive()
{
    return frontmost(canBecomeMainWindow);
}

QWidget *keyWindowWhenActive()
{
    return frontmost(canBecomeKeyWindow);
}

} // namespace zak
