/*
 * Sorts Qt events into the numbered types that the notice mask is built from. The Qt type picks
 * the branch; mouse events are then split by button and key events by whether the key is a
 * modifier. Whatever has no branch, a null event included, becomes ZNoEventType.
 */
#include "ZAppKit/application/ZEventTypes.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

ZEventType byButton(Qt::MouseButton button, ZEventType left, ZEventType right, ZEventType other)
{
    if (button == Qt::LeftButton)
        return left;
    if (button == Qt::RightButton)
        return right;
    return other;
}

// Caps Lock counts as a modifier here; Num Lock is not listed and so stays an ordinary key.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace zak {

ZEventType eventType(const QEvent *event)
{
    if (!event)
        return ZNoEventType;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        return byButton(mouse->button(), ZLeftMouseDown, ZRightMouseDown, ZOtherMouseDown);
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        return byButton(mouse->button(), ZLeftMouseUp, ZRightMouseUp, ZOtherMouseUp);
    }
    // A move is caused by no button, so the held buttons decide instead of button(). Left wins
    // over right, and right over the rest: with left and right both held the result is
    // ZLeftMouseDragged (6), with none held ZMouseMoved (5).
    case QEvent::MouseMove: {
        const Qt::MouseButtons buttons = static_cast<const QMouseEvent *>(event)->buttons();
        if (buttons & Qt::LeftButton)
            return ZLeftMouseDragged;
        if (buttons & Qt::RightButton)
            return ZRightMouseDragged;
        return buttons ? ZOtherMouseDragged : ZMouseMoved;
    }
    case QEvent::Enter:
        return ZMouseEntered;
    case QEvent::Leave:
        return ZMouseExited;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Press and release of a modifier both give ZFlagsChanged (12), so a mask with only the
        // ZKeyDown and ZKeyUp bits does not notice Shift.
        if (isModifierKey(static_cast<const QKeyEvent *>(event)->key()))
            return ZFlagsChanged;
        return event->type() == QEvent::KeyPress ? ZKeyDown : ZKeyUp;
    case QEvent::Wheel:
        return ZScrollWheel;
    case QEvent::TabletMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return ZTabletPoint;
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
        return ZTabletProximity;
    default:
        return ZNoEventType;
    }
}

} // namespace zak
