// The apply-rule menu items: a menu rule's name may end in a backslash and
// a key text, which gives the item's shortcut. The name is only data: the
// key text is split off and parsed, never used as a format.
#include <QAction>
#include <QKeySequence>

#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZAppKit/keys/ZKeyEvents.h"
#include "ZAppKit/keys/ZSpecialKeys.h"

namespace {

struct ZRuleMenuKey {
    QString title;
    QString key;        // the key equivalent's character; empty for none
    quint64 flags = 0;  // modifier flags of the key text
};

ZRuleMenuKey splitRuleName(const QString &name)
{
    ZRuleMenuKey split{name, QString(), 0};
    const qsizetype backslash = name.lastIndexOf(QLatin1Char('\\'));
    if (backslash <= 0 || backslash == name.size() - 1)
        return split;
    split.title = name.left(backslash);
    QString keyName;
    quint64 flags = 0;
    if (!ZKeyBindManager::getKeyName(&keyName, &flags, name.mid(backslash + 1)))
        return split;
    split.key = ZKeyBindManager::keyEquivalentForKeyName(keyName);
    split.flags = flags;
    return split;
}

// Key texts are read as the desktop's shortcuts are: command is Ctrl,
// option is Alt and control is Meta.
Qt::KeyboardModifiers qtModifiers(quint64 flags)
{
    Qt::KeyboardModifiers modifiers;
    if (flags & ZCommandKeyMask)
        modifiers |= Qt::ControlModifier;
    if (flags & ZAlternateKeyMask)
        modifiers |= Qt::AltModifier;
    if (flags & ZControlKeyMask)
        modifiers |= Qt::MetaModifier;
    if (flags & ZShiftKeyMask)
        modifiers |= Qt::ShiftModifier;
    return modifiers;
}

// The Qt key of a key equivalent's character; Qt::Key_unknown for a key
// that has no shortcut here.
int qtKey(char16_t character, Qt::KeyboardModifiers &modifiers)
{
    if (character >= ZF1FunctionKey && character < ZF1FunctionKey + 35)
        return Qt::Key_F1 + (character - ZF1FunctionKey);
    switch (character) {
    case ZUpArrowFunctionKey: return Qt::Key_Up;
    case ZDownArrowFunctionKey: return Qt::Key_Down;
    case ZLeftArrowFunctionKey: return Qt::Key_Left;
    case ZRightArrowFunctionKey: return Qt::Key_Right;
    case ZHomeFunctionKey: return Qt::Key_Home;
    case ZEndFunctionKey: return Qt::Key_End;
    case ZPageUpFunctionKey: return Qt::Key_PageUp;
    case ZPageDownFunctionKey: return Qt::Key_PageDown;
    case ZDeleteFunctionKey: return Qt::Key_Delete;
    case u'\r': return Qt::Key_Return;
    case u'\t': return Qt::Key_Tab;
    case u' ': return Qt::Key_Space;
    case 0x1b: return Qt::Key_Escape;
    case 0x7f: return Qt::Key_Backspace;
    default: break;
    }
    const QChar c(character);
    if (!c.isPrint() || c.isSurrogate() || (character >= 0xF700 && character <= 0xF8FF))
        return Qt::Key_unknown;
    // An upper-case key equivalent is typed with shift.
    if (c.isUpper())
        modifiers |= Qt::ShiftModifier;
    return c.toUpper().unicode();
}

} // namespace

QList<QAction *> ZRuleManager::manualRuleMenuItemsWithAction(ZSelector action, bool setKeyEquivalent) const
{
    const QList<std::shared_ptr<ZRule>> rules = this->rules();
    QList<QAction *> items;
    for (const auto &rule : rules) {
        if (!rule->isActive() || !rule->isTypeManualMenu())
            continue;
        const ZRuleMenuKey split = splitRuleName(rule->name());
        QAction *item = ostrel::newMenuItem(split.title, action, nullptr);
        item->setData(zVariant(rule));
        if (setKeyEquivalent && split.key.size() == 1) {
            Qt::KeyboardModifiers modifiers = qtModifiers(split.flags);
            const int key = qtKey(split.key.at(0).unicode(), modifiers);
            if (key != Qt::Key_unknown)
                item->setShortcut(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))));
        }
        items << item;
    }
    return items;
}
