/*
 * A main window that lets its delegate consume key presses before QMainWindow handles them.
 * setDelegate records whether the hook exists, and keyPressEvent relies on that record.
 */
#include "ZAppKit/application/ZWindow.h"

#include <QKeyEvent>

ZWindowHandleKeyDownEvent::~ZWindowHandleKeyDownEvent() = default;

ZWindow::ZWindow(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags) {}

ZWindow::~ZWindow() = default;

void ZWindow::setDelegate(QObject *delegate)
{
    m_delegate = delegate;
    _flags.delRespondsToHandleKeyDownEvent =
        dynamic_cast<ZWindowHandleKeyDownEvent *>(delegate) != nullptr;
}

void ZWindow::performClose(QObject *)
{
    close();
}

void ZWindow::keyPressEvent(QKeyEvent *event)
{
    // The flag stays true after the delegate is deleted; the guarded pointer, null by then, is
    // what stops the call.
    if (_flags.delRespondsToHandleKeyDownEvent && m_delegate &&
        dynamic_cast<ZWindowHandleKeyDownEvent *>(m_delegate.data())
            ->windowHandleKeyDownEvent(this, event)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
