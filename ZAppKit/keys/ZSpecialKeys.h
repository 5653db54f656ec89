#pragma once
// The special keys of key texts and key events: the function-key characters
// (U+F700 to U+F747) and the control characters that keys produce, each with
// the name key-binding files use. The table order is fixed: names are
// searched first to last. Immutable; any thread.

#include <QString>
#include <span>

// Function-key characters carried by key events for keys without a character.
enum : char16_t {
    ZUpArrowFunctionKey = 0xF700,
    ZDownArrowFunctionKey = 0xF701,
    ZLeftArrowFunctionKey = 0xF702,
    ZRightArrowFunctionKey = 0xF703,
    ZF1FunctionKey = 0xF704, // F2 to F35 follow one by one
    ZInsertFunctionKey = 0xF727,
    ZDeleteFunctionKey = 0xF728, // forward delete
    ZHomeFunctionKey = 0xF729,
    ZBeginFunctionKey = 0xF72A,
    ZEndFunctionKey = 0xF72B,
    ZPageUpFunctionKey = 0xF72C,
    ZPageDownFunctionKey = 0xF72D,
    ZPrintScreenFunctionKey = 0xF72E,
    ZScrollLockFunctionKey = 0xF72F,
    ZPauseFunctionKey = 0xF730,
    ZSysReqFunctionKey = 0xF731,
    ZBreakFunctionKey = 0xF732,
    ZResetFunctionKey = 0xF733,
    ZStopFunctionKey = 0xF734,
    ZMenuFunctionKey = 0xF735,
    ZClearLineFunctionKey = 0xF739,
    ZSelectFunctionKey = 0xF741,
    ZExecuteFunctionKey = 0xF742,
    ZUndoFunctionKey = 0xF743,
    ZRedoFunctionKey = 0xF744,
    ZFindFunctionKey = 0xF745,
    ZHelpFunctionKey = 0xF746,
    ZModeSwitchFunctionKey = 0xF747,
};

struct ZSpecialKey {
    QString name;
    char16_t code;
};

// The 80 rows in table order.
std::span<const ZSpecialKey> zSpecialKeys();
// The first row whose name equals the text ignoring case; null when none.
const ZSpecialKey *zSpecialKeyNamed(const QString &name);
// The first row with that code; null when none.
const ZSpecialKey *zSpecialKeyWithCode(char16_t code);
