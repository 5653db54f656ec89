/*
 * Makes a Qt cursor and converts the modifier state queried from the window system through
 * modifierFlags.
 */
#include "ZAppKit/extensions/ZInputExtensions.h"

#include "ZAppKit/keys/ZKeyEvents.h"

#include <QGuiApplication>

namespace zak {

QCursor ZAK_pointingHandCursor()
{
    return QCursor(Qt::PointingHandCursor);
}

quint64 currentModifierFlags()
{
    return modifierFlags(QGuiApplication::queryKeyboardModifiers());
}

} // namespace zak
