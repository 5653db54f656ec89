#include "ZAppKit/preferences/ZPreferencesWindow.h"

#include "ZAppKit/preferences/ZPreferencesController.h"

#include <QCloseEvent>

ZPreferencesWindow::ZPreferencesWindow(ZPreferencesController *controller)
    : m_controller(controller)
{
    setObjectName(QStringLiteral("Preferences"));
    setContextMenuPolicy(Qt::NoContextMenu);
}

void ZPreferencesWindow::closeEvent(QCloseEvent *event)
{
    if (m_controller->windowShouldClose())
        event->accept();
    else
        event->ignore();
}
