/*
 * Keeps a table from key characters to actions and converts key texts to and from names, flags and
 * readable glyphs. Each table entry holds one character with eight selectors, one per combination
 * of shift, control and option. Binding parses a key text into character and flags and fills
 * slots; a key press is reduced to the same pair and read from the same slot, so both sides must
 * agree on case and on the shift flag. The name utilities are static, leave the table alone and
 * also accept the command prefix.
 */
#include "ZAppKit/keys/ZKeyBindManager.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/keys/ZKeyEvents.h"
#include "ZAppKit/keys/ZSpecialKeys.h"
#include "ZBasic/text/ZStringExtensions.h"

#include <QKeyEvent>
#include <QObject>

// The strings are the selectors used for lookup at run time, with one colon per argument, so they
// must stay in step with the signatures but not with the C++ names.
Z_DEFINE_CLASS(ZKeyBindManager, ZObject, 0)
{
    cls.addClassMethod("defaultManager", &ZKeyBindManager::defaultManager);
    cls.addClassMethod("allSpecialKeyNames", &ZKeyBindManager::allSpecialKeyNames);
    cls.addClassMethod("keyWithKeyName:modifierFlags:", &ZKeyBindManager::keyWithKeyName);
    cls.addClassMethod("humanReadableStringWithKey:", &ZKeyBindManager::humanReadableStringWithKey);
    cls.addClassMethod("keyNameForKeyEquivalent:", &ZKeyBindManager::keyNameForKeyEquivalent);
    cls.addClassMethod("keyEquivalentForKeyName:", &ZKeyBindManager::keyEquivalentForKeyName);
    cls.addClassMethod("humanReadableStringWithKeyEquivalent:modifierFlags:",
                       &ZKeyBindManager::humanReadableStringWithKeyEquivalent);
    cls.addMethod("addKeyBindingFromFile:", &ZKeyBindManager::addKeyBindingFromFile);
    cls.addMethod("bindKey:toAction:", &ZKeyBindManager::bindKey);
    cls.addMethod("removeAllKeymap", &ZKeyBindManager::removeAllKeymap);
}

namespace {

// Reads the modifier prefixes from the front while at least one character
// remains after the one being read; answers the index of the key.
qsizetype readPrefixes(const QString &key, bool allowCommand, quint64 *flags)
{
    // Stopping one short of the end leaves a key even when the text is all prefixes: "$$" gives
    // shift and index 1. For "^$UpArrow" the result is control, shift and index 2.
    qsizetype i = 0;
    for (; i + 1 < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c == QLatin1Char('$'))
            *flags |= ZShiftKeyMask;
        else if (c == QLatin1Char('^'))
            *flags |= ZControlKeyMask;
        else if (c == QLatin1Char('~'))
            *flags |= ZAlternateKeyMask;
        else if (allowCommand && c == QLatin1Char('@'))
            *flags |= ZCommandKeyMask;
        else
            break;
    }
    return i;
}

// The upper-case form of one character, itself one character ("ß" stays
// "ß"; the string conversion would make it "SS", which is no key).
QString upperCase(char16_t c)
{
    return QString(QChar(c).toUpper());
}

void logUnknownCharacter(const QString &rest)
{
    ZLog("ZKeyBindManager - unknown character '%@' ignored.", rest);
}

// Steps shared by the two readable forms: a one-character name shows as an
// upper-case letter (with shift when it was one), then the glyphs.
QString readableForm(QString name, quint64 flags)
{
    // The case is tested before the letter is changed, since it tells whether shift belongs to the
    // key: "A" without flags shows the shift glyph and "A", while "a" shows a plain "A". That
    // restores the shift flag getKeyName() removes from letters.
    if (name.size() == 1) {
        const char16_t c = name.at(0).unicode();
        if (zb::isUppercaseCharacter(c))
            flags |= ZShiftKeyMask;
        else if (zb::isLowercaseCharacter(c))
            name = upperCase(c);
    }
    QString glyphs;
    if (flags & ZControlKeyMask) glyphs += QChar(0x2303);
    if (flags & ZAlternateKeyMask) glyphs += QChar(0x2325);
    if (flags & ZShiftKeyMask) glyphs += QChar(0x21E7);
    if (flags & ZCommandKeyMask) glyphs += QChar(0x2318);
    return glyphs + name;
}

} // namespace

std::shared_ptr<ZKeyBindManager> ZKeyBindManager::defaultManager()
{
    static const std::shared_ptr<ZKeyBindManager> manager = std::make_shared<ZKeyBindManager>();
    return manager;
}

void ZKeyBindManager::addKeyBindingFromFile(const QString &path)
{
    // A failed read leaves plist invalid, so the type check below handles it together with files
    // whose root is not a dictionary.
    QVariant plist;
    try {
        plist = ZPropertyList::readFile(path);
    } catch (const ZException &) {
    }
    if (plist.typeId() != QMetaType::QVariantMap) {
        ZLog("Could not load Keymap from file '%@'", path);
        return;
    }
    const QVariantMap entries = plist.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) {
            ZLog("ZKeyBindManager: unknown selector '%@' ignored.", it.value().toString());
            continue;
        }
        bindKey(it.key(), it.value().toString());
    }
}

bool ZKeyBindManager::bindKey(const QString &key, const QString &action)
{
    if (key.isEmpty())
        return false;
    quint64 flags = 0;
    // "@" is not read as a prefix here, so "@x" stays whole, matches no special key name and is
    // refused.
    const QString rest = key.mid(readPrefixes(key, false, &flags));
    char16_t character = 0;
    const bool single = rest.size() == 1;
    if (single) {
        character = rest.at(0).unicode();
    } else if (const ZSpecialKey *special = zSpecialKeyNamed(rest)) {
        character = special->code;
    } else {
        logUnknownCharacter(rest);
        return false;
    }
    ZSelector selector;
    // The action is checked before the table is touched, so a refused name leaves an earlier
    // binding in place. An empty action keeps selector null, and storing that clears the slot.
    if (!zb::isEmpty(action)) {
        if (!ZActionRegistry::isRegistered(action)) {
            ZLog("ZKeyBindManager: unknown selector '%@' ignored.", action);
            return false;
        }
        selector = ZSelector(action);
    }
    // push_back() may move the entries, so the pointer is taken again from back() and must not be
    // kept beyond this call.
    _ZKeyBinding *binding = bindingFor(character);
    if (!binding) {
        _bindings.push_back(_ZKeyBinding{character, {}});
        binding = &_bindings.back();
    }
    // A typed "?" usually arrives with the shift flag, and "A" arrives with it or, under caps
    // lock, without. Binding "A" therefore fills slots 0 and 1, and "^A" slots 2 and 3. Special
    // key names fill just the slot of their own prefixes. Binding "?" also replaces an earlier
    // "$?".
    binding->selectors[size_t(_indexOfSelectorWithModifierFlags(flags))] = selector;
    // A character that shift cannot change further is bound with shift too.
    if (single && !zb::isLowercaseCharacter(character))
        binding->selectors[size_t(_indexOfSelectorWithModifierFlags(flags | ZShiftKeyMask))] =
            selector;
    return true;
}

bool ZKeyBindManager::handleKeyboardEvents(const QList<const QKeyEvent *> &events, QObject *target)
{
    if (!target || events.isEmpty())
        return false;
    bool handled = false;
    for (const QKeyEvent *event : events) {
        if (!event)
            continue;
        // Only the first character counts; a lone modifier yields no text and is looked up as
        // U+0000.
        const QString characters = zak::charactersIgnoringModifiers(*event);
        const ZSelector action = actionForCharacter(
            characters.isEmpty() ? char16_t(0) : characters.at(0).unicode(),
            zak::modifierFlags(*event));
        if (action.isNull())
            continue;
        // Such a target counts as having handled the action whatever it does with it, while
        // performAction() reports whether it succeeded.
        if (auto *commandTarget = dynamic_cast<ZCommandBySelectorTarget *>(target)) {
            commandTarget->doCommandBySelector(action);
            handled = true;
        } else if (zak::performAction(target, action, nullptr)) {
            handled = true;
        }
    }
    return handled;
}

void ZKeyBindManager::removeAllKeymap()
{
    _bindings.clear();
    _bindings.shrink_to_fit();
}

int ZKeyBindManager::_indexOfSelectorWithModifierFlags(quint64 flags)
{
    // Shift is bit 17, control 18 and option 19, so they add 1, 2 and 4: control with option is
    // 0xC0000, slot 6. Command and the keypad flag lie above the mask and caps lock below it, so
    // they do not change the slot.
    return int((flags >> 17) & 7);
}

ZSelector ZKeyBindManager::actionForCharacter(char16_t character, quint64 flags) const
{
    const _ZKeyBinding *binding = bindingFor(character);
    return binding ? binding->selectors[size_t(_indexOfSelectorWithModifierFlags(flags))]
                   : ZSelector();
}

ZKeyBindManager::_ZKeyBinding *ZKeyBindManager::bindingFor(char16_t character)
{
    for (_ZKeyBinding &binding : _bindings)
        if (binding.character == character)
            return &binding;
    return nullptr;
}

const ZKeyBindManager::_ZKeyBinding *ZKeyBindManager::bindingFor(char16_t character) const
{
    // The cast lets both overloads share one search; the other overload modifies nothing, and the
    // result is const again here.
    return const_cast<ZKeyBindManager *>(this)->bindingFor(character);
}

QStringList ZKeyBindManager::allSpecialKeyNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const ZSpecialKey &row : zSpecialKeys())
            list.append(row.name);
        return list;
    }();
    return names;
}

bool ZKeyBindManager::getKeyName(QString *name, quint64 *flags, const QString &key)
{
    if (!name || !flags)
        return false;
    *name = QString();
    *flags = 0;
    if (key.isEmpty())
        return false;
    // "$a", "A" and "$A" all give "A" without shift, while "$1" gives "1" with shift. A special
    // name comes back in the table's spelling, so "~uparrow" gives "UpArrow" with option. For an
    // unknown name, flags still holds the prefixes that were read.
    const QString rest = key.mid(readPrefixes(key, true, flags));
    if (rest.size() == 1) {
        const char16_t c = rest.at(0).unicode();
        if (zb::isUppercaseCharacter(c)) {
            *flags &= ~quint64(ZShiftKeyMask);
            *name = rest;
        } else if (zb::isLowercaseCharacter(c) && (*flags & ZShiftKeyMask)) {
            *flags &= ~quint64(ZShiftKeyMask);
            *name = upperCase(c);
        } else {
            *name = rest;
        }
        return true;
    }
    if (const ZSpecialKey *special = zSpecialKeyNamed(rest)) {
        *name = special->name;
        return true;
    }
    logUnknownCharacter(rest);
    return false;
}

QString ZKeyBindManager::keyWithKeyName(const QString &name, quint64 flags)
{
    if (name.isEmpty())
        return QString();
    QString keyName = name;
    QString prefixes;
    if (flags & ZControlKeyMask) prefixes += QLatin1Char('^');
    if (flags & ZAlternateKeyMask) prefixes += QLatin1Char('~');
    // Shift goes into the letter where it can: "a" becomes "A" with no "$", but "1" becomes "$1"
    // and "F1" becomes "$F1". A space is still one character here and turns into "$Space" below.
    if (flags & ZShiftKeyMask) {
        if (keyName.size() == 1) {
            const char16_t c = keyName.at(0).unicode();
            if (zb::isLowercaseCharacter(c))
                keyName = upperCase(c);
            else if (!zb::isUppercaseCharacter(c))
                prefixes += QLatin1Char('$');
        } else {
            prefixes += QLatin1Char('$');
        }
    }
    if (flags & ZCommandKeyMask) prefixes += QLatin1Char('@');
    if (keyName == QLatin1String(" "))
        keyName = QStringLiteral("Space");
    return prefixes + keyName;
}

QString ZKeyBindManager::humanReadableStringWithKey(const QString &key)
{
    QString name;
    quint64 flags = 0;
    if (!getKeyName(&name, &flags, key))
        return QString();
    return readableForm(name, flags);
}

QString ZKeyBindManager::keyNameForKeyEquivalent(const QString &keyEquivalent)
{
    if (keyEquivalent.isEmpty())
        return keyEquivalent;
    // Only the first character is looked up: U+F700 gives "UpArrow", and text without a row, such
    // as "x", comes back unchanged.
    const ZSpecialKey *special = zSpecialKeyWithCode(keyEquivalent.at(0).unicode());
    return special ? special->name : keyEquivalent;
}

QString ZKeyBindManager::keyEquivalentForKeyName(const QString &name)
{
    if (name.isEmpty())
        return name;
    const ZSpecialKey *special = zSpecialKeyNamed(name);
    return special ? QString(QChar(special->code)) : name;
}

QString ZKeyBindManager::humanReadableStringWithKeyEquivalent(const QString &keyEquivalent,
                                                              quint64 flags)
{
    const QString name = keyNameForKeyEquivalent(keyEquivalent);
    // Only a null key equivalent gives a null name; an empty one passes and shows the glyphs
    // alone.
    if (name.isNull())
        return QString();
    return readableForm(name, flags);
}
