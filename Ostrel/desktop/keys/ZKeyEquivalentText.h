#pragma once
// The text form of a menu key equivalent: modifier characters, then the key.
// "^" control, "~" option, "$" shift, "@" command, written in that order;
// shift is left out when the key is a single upper-case letter (the capital
// says it). "@" alone is command with no key: an item without a key
// equivalent. The Scripts menu and the manual-rule items use the same form
// after a backslash in a name, and "CustomMenuKeyBinding.plist" holds it.
//
// The flags are ZAppKit's (ZKeyEvents.h), read as everywhere in the program:
// command is Ctrl, option Alt, control the logo key (Meta). Stateless; any
// thread.

#include <QKeySequence>
#include <QString>

namespace ostrel {

// The text of a key and modifier flags. A null key without modifiers gives
// a null text, a null key with modifiers the modifier characters alone.
QString stringWithKeyEquivalent(const QString &key, quint64 modifierMask);

// Reads a text; either pointer may be null. A null or empty text gives the
// empty key and no flags; "@" the empty key with command; otherwise every
// leading modifier character adds its flag, except that the last character
// is always the key ("@@" is command with the key "@", "^" the key "^").
void getKeyEquivalent(QString *key, quint64 *modifierMask, const QString &text);

// The Qt shortcut of a key equivalent: command as Ctrl, option as Alt,
// control as Meta, shift as Shift; an upper-case letter adds Shift. Empty
// for an empty key or one Qt cannot name.
QKeySequence keySequenceForKeyEquivalent(const QString &key, quint64 modifierMask);

} // namespace ostrel
