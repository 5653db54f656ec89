#pragma once
// Where an action goes when a control sends it: to its target when the
// target answers it, else (no target) along the responder chain: the focus
// widget of the sender's window and its parents, the window, the window's
// delegate (a ZWindow's), then the application and its delegate (a
// ZApplication's). Main thread only.

#include "Platform/runtime/ZSelector.h"

class QObject;

namespace zak {

// The object that would perform the action, or null.
QObject *targetForAction(ZSelector action, QObject *target, QObject *sender);
// Performs the action on targetForAction's answer; false when nobody took it.
bool sendAction(ZSelector action, QObject *target, QObject *sender);

} // namespace zak
