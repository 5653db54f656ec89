#pragma once
// Event types and masks in the numbering the application's notice mask uses
// (bit n of a mask stands for events of type n), and the mapping of Qt's
// window-system events onto them. Any thread.

#include <QtGlobal>

class QEvent;

enum ZEventType : int {
    ZNoEventType = 0, // not a window-system input event; never noticed
    ZLeftMouseDown = 1,
    ZLeftMouseUp = 2,
    ZRightMouseDown = 3,
    ZRightMouseUp = 4,
    ZMouseMoved = 5,
    ZLeftMouseDragged = 6,
    ZRightMouseDragged = 7,
    ZMouseEntered = 8,
    ZMouseExited = 9,
    ZKeyDown = 10,
    ZKeyUp = 11,
    ZFlagsChanged = 12,
    ZScrollWheel = 22,
    ZTabletPoint = 23,
    ZTabletProximity = 24,
    ZOtherMouseDown = 25,
    ZOtherMouseUp = 26,
    ZOtherMouseDragged = 27,
};

constexpr quint64 ZEventMaskFromType(int type)
{
    return quint64(1) << (type % 64);
}

namespace zak {

// The type of an input event: a mouse button press by button, key presses of
// modifier keys as flags-changed, and so on. A double-click event (which Qt
// sends after the second press) and non-input events are ZNoEventType.
ZEventType eventType(const QEvent *event);

} // namespace zak
