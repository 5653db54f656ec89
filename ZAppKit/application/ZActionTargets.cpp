#include "ZAppKit/application/ZActionTargets.h"

#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/application/ZWindow.h"

#include <QApplication>
#include <QWidget>

namespace zak {

QObject *targetForAction(ZSelector action, QObject *target, QObject *sender)
{
    if (!action)
        return nullptr;
    if (target)
        return respondsToAction(target, action) ? target : nullptr;
    auto *widget = qobject_cast<QWidget *>(sender);
    QWidget *window = widget ? widget->window() : QApplication::activeWindow();
    // The chain is walked by parent links, which are finite and acyclic.
    for (QWidget *w = window ? window->focusWidget() : nullptr; w; w = w->parentWidget()) {
        if (respondsToAction(w, action))
            return w;
        if (w == window)
            break;
    }
    if (window && respondsToAction(window, action))
        return window;
    // Then the window's delegate (a document or controller beside the
    // window), as the platform's chain has it.
    if (auto *zwindow = qobject_cast<ZWindow *>(window))
        if (QObject *delegate = zwindow->delegate(); delegate && respondsToAction(delegate, action))
            return delegate;
    if (respondsToAction(qApp, action))
        return qApp;
    // Last the application's delegate, as the platform's chain ends.
    if (auto *application = qobject_cast<ZApplication *>(qApp))
        if (QObject *delegate = application->delegate(); delegate && respondsToAction(delegate, action))
            return delegate;
    return nullptr;
}

bool sendAction(ZSelector action, QObject *target, QObject *sender)
{
    QObject *receiver = targetForAction(action, target, sender);
    return receiver && performAction(receiver, action, sender);
}

} // namespace zak
