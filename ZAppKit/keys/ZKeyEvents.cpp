#include "ZAppKit/keys/ZKeyEvents.h"

#include "ZAppKit/keys/ZSpecialKeys.h"

#include <QKeyEvent>

namespace {

// Keys that carry a function-key or control character rather than their text.
char16_t specialCharacter(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return char16_t(ZF1FunctionKey + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Up: return ZUpArrowFunctionKey;
    case Qt::Key_Down: return ZDownArrowFunctionKey;
    case Qt::Key_Left: return ZLeftArrowFunctionKey;
    case Qt::Key_Right: return ZRightArrowFunctionKey;
    case Qt::Key_Insert: return ZInsertFunctionKey;
    case Qt::Key_Delete: return ZDeleteFunctionKey;
    case Qt::Key_Home: return ZHomeFunctionKey;
    case Qt::Key_End: return ZEndFunctionKey;
    case Qt::Key_PageUp: return ZPageUpFunctionKey;
    case Qt::Key_PageDown: return ZPageDownFunctionKey;
    case Qt::Key_Print: return ZPrintScreenFunctionKey;
    case Qt::Key_ScrollLock: return ZScrollLockFunctionKey;
    case Qt::Key_Pause: return ZPauseFunctionKey;
    case Qt::Key_SysReq: return ZSysReqFunctionKey;
    case Qt::Key_Stop: return ZStopFunctionKey;
    case Qt::Key_Menu: return ZMenuFunctionKey;
    case Qt::Key_Clear: return ZClearLineFunctionKey;
    case Qt::Key_Select: return ZSelectFunctionKey;
    case Qt::Key_Execute: return ZExecuteFunctionKey;
    case Qt::Key_Undo: return ZUndoFunctionKey;
    case Qt::Key_Redo: return ZRedoFunctionKey;
    case Qt::Key_Find: return ZFindFunctionKey;
    case Qt::Key_Help: return ZHelpFunctionKey;
    case Qt::Key_Mode_switch: return ZModeSwitchFunctionKey;
    // The backspace key produces DEL, as on the keyboards the files were written for.
    case Qt::Key_Backspace: return 0x7F;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Backtab: return 0x19;
    case Qt::Key_Return: return 0x0D;
    case Qt::Key_Enter: return 0x03;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    default: return 0;
    }
}

bool isPrintable(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() != 0x7F && !c.isNonCharacter();
}

} // namespace

namespace zak {

quint64 modifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= ZShiftKeyMask;
    // Qt's own reading where the keyboard has a command key: Ctrl is the
    // command flag, so menu shortcuts are Ctrl keys; the logo key (Meta) is
    // left for the control flag.
    if (modifiers & Qt::ControlModifier) flags |= ZCommandKeyMask;
    if (modifiers & Qt::AltModifier) flags |= ZAlternateKeyMask;
    if (modifiers & Qt::MetaModifier) flags |= ZControlKeyMask;
    if (modifiers & Qt::KeypadModifier) flags |= ZNumericPadKeyMask;
    return flags;
}

quint64 modifierFlags(const QKeyEvent &event)
{
    return modifierFlags(event.modifiers());
}

QString charactersIgnoringModifiers(const QKeyEvent &event)
{
    const int key = event.key();
    if (const char16_t special = specialCharacter(key))
        return QString(QChar(special));
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const char16_t lower = char16_t('a' + (key - Qt::Key_A));
        const bool upper = (modifiers & Qt::ShiftModifier) ||
                           (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
                            event.text() == QString(QChar(lower)).toUpper());
        return QString(QChar(upper ? char16_t(lower - 0x20) : lower));
    }
    // Without control or command the text is what the key typed (shift and
    // the keyboard layout applied); with them it holds control codes.
    const QString text = event.text();
    if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && !text.isEmpty() &&
        isPrintable(text.at(0)))
        return text;
    if (key > 0 && key < 0x10000 && isPrintable(QChar(char16_t(key))))
        return QString(QChar(char16_t(key)));
    return QString();
}

} // namespace zak
