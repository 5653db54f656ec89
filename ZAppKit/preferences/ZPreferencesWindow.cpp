#include "ZAppKit/preferences/ZPreferencesWindow.h"

#include "ZAppKit/preferences/ZPreferencesController.h"

#include <QCloseEvent>
#include <QShortcut>

ZPreferencesWindow::ZPreferencesWindow(ZPreferencesController *controller)
    : m_controller(controller)
{
    setObjectName(QStringLiteral("Preferences"));
    setContextMenuPolicy(Qt::NoContextMenu);
    // The window has no menu bar: the desktop's close key is its only
    // Close Window item. Closing still asks the pane.
    auto *closeKey = new QShortcut(QKeySequence::Close, this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
}

void ZPreferencesWindow::closeEvent(QCloseEvent *event)
{
    if (m_controller->windowShouldClose())
        event->accept();
    else
        event->ignore();
}
