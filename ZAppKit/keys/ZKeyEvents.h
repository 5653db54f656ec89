#pragma once
// Key events in the terms key bindings and menus use: the device-independent
// modifier flags and the "characters ignoring modifiers" of a key press. Qt's
// Control is the command flag (@), Alt the option flag (~), Shift the shift
// flag ($) and Meta (the logo key) the control flag (^): one reading for
// menus, key-binding files and the names of scripts and rules, so menu
// shortcuts are Ctrl keys. Any thread.

#include <QString>
#include <Qt>

class QKeyEvent;

enum ZEventModifierFlag : quint64 {
    ZAlphaShiftKeyMask = 0x10000, // caps lock
    ZShiftKeyMask = 0x20000,
    ZControlKeyMask = 0x40000,
    ZAlternateKeyMask = 0x80000, // option
    ZCommandKeyMask = 0x100000,
    ZNumericPadKeyMask = 0x200000,
};

namespace zak {

quint64 modifierFlags(Qt::KeyboardModifiers modifiers);
quint64 modifierFlags(const QKeyEvent &event);

// The key's character as if no modifier but shift applied: "x" for Ctrl+X,
// "X" for Shift+X, the function-key character for arrows, F-keys, Home and
// the like, U+007F for Backspace, U+0003 for the keypad's Enter. Empty for a
// key without character (a lone modifier).
QString charactersIgnoringModifiers(const QKeyEvent &event);

} // namespace zak
