#pragma once
// ZKeyBindManager: turns key presses into actions for the views that do not
// edit text (the main window and the message viewer pass their unhandled key
// presses to it). Bindings come from property-list files whose keys are key
// texts and whose values are action names; only actions on the allow-list of
// ZActionRegistry can be bound, any other name is logged and skipped.
//
// A key text is zero or more modifier prefixes ("$" shift, "^" control, "~"
// option; "@" command in the name utilities only) followed by the key: one
// character, taken literally with its case, or a special key name (ZSpecialKeys,
// any case). The last character always belongs to the key: "$" is the dollar
// key, "$$" shift with the dollar key.
//
// The class is registered with the run time under its name, with its name
// utilities as class methods, so preference panes can find it by name.
// Main thread only; the shared manager lives as long as the process.

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "Platform/runtime/ZObject.h"
#include "Platform/runtime/ZSelector.h"

class QKeyEvent;
class QObject;

class ZKeyBindManager : public ZObject {
    Z_OBJECT(ZKeyBindManager)
public:
    ZKeyBindManager() = default;

    static std::shared_ptr<ZKeyBindManager> defaultManager();

    // Binds every entry of the file's dictionary, in key order; entries
    // already bound stay unless replaced. A file that is not a readable
    // dictionary changes nothing and logs "Could not load Keymap from file '%@'".
    void addKeyBindingFromFile(const QString &path);
    // Binds one key; an empty action empties the slot. False (and logged) for
    // an empty key text, an unknown key name or an action not on the allow-list.
    bool bindKey(const QString &key, const QString &action);
    // Performs the bound actions of the key presses on the target; true when
    // at least one was performed. A target that is a ZCommandBySelectorTarget
    // receives every bound action through doCommandBySelector; otherwise the
    // action's slot is called. The command flag plays no part in the lookup.
    bool handleKeyboardEvents(const QList<const QKeyEvent *> &events, QObject *target);
    void removeAllKeymap();
    // (flags >> 17) & 7: the slot of the shift, control and option combination.
    static int _indexOfSelectorWithModifierFlags(quint64 flags);
    // The action bound to a key character and modifier flags; null when none.
    ZSelector actionForCharacter(char16_t character, quint64 flags) const;

    // Key-name utilities; they change no state.
    static QStringList allSpecialKeyNames();
    // Splits a key text into its key name and modifier flags; a shifted letter
    // has one form, the upper-case letter without the shift flag. False (name
    // null) for an empty text and for an unknown key name (logged).
    static bool getKeyName(QString *name, quint64 *flags, const QString &key);
    // The inverse: prefixes in the order ^ ~ $ @, "Space" for " ". Null for an empty name.
    static QString keyWithKeyName(const QString &name, quint64 flags);
    // The key with modifier glyphs (control, option, shift, command); null when
    // the key text does not split.
    static QString humanReadableStringWithKey(const QString &key);
    static QString keyNameForKeyEquivalent(const QString &keyEquivalent);
    static QString keyEquivalentForKeyName(const QString &name);
    static QString humanReadableStringWithKeyEquivalent(const QString &keyEquivalent,
                                                        quint64 flags);

private:
    struct _ZKeyBinding {
        char16_t character = 0;
        std::array<ZSelector, 8> selectors{};
    };
    _ZKeyBinding *bindingFor(char16_t character);
    const _ZKeyBinding *bindingFor(char16_t character) const;

    std::vector<_ZKeyBinding> _bindings; // in the order the characters were first bound
};
