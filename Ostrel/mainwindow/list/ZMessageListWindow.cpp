/*
 * Keeps a registry of existing windows in order of construction and filters it for lists that
 * still have a view.
 */
#include "Ostrel/mainwindow/list/ZMessageListWindow.h"

#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Platform/core/ZThread.h"

namespace {

QList<ZMessageListWindow *> &registry()
{
    // Created on first use, so it exists however early a window is made.
    static QList<ZMessageListWindow *> windows;
    return windows;
}

} // namespace

ZMessageListWindow::ZMessageListWindow()
{
    // Runs before the subclass is constructed, while messageListOfWindow is still pure.
    registry() << this;
}

ZMessageListWindow::~ZMessageListWindow()
{
    registry().removeAll(this);
}

QList<ZMessageTableController *> ZMessageListWindow::openLists()
{
    zAssertMainThread("ZMessageListWindow::openLists");
    QList<ZMessageTableController *> lists;
    for (const ZMessageListWindow *window : std::as_const(registry()))
        // A list whose window closed has let go of its view.
        if (ZMessageTableController *list = window->messageListOfWindow(); list && list->view())
            lists << list;
    return lists;
}
