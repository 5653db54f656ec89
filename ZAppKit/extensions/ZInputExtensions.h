#pragma once
// The pointing-hand cursor and the modifier keys held right now (not those
// of an event), as event modifier flags (ZKeyEvents.h). Main thread only.

#include <QCursor>

namespace zak {

QCursor ZAK_pointingHandCursor();
// Caps lock is not reported by the window systems Qt runs on.
quint64 currentModifierFlags();

} // namespace zak
