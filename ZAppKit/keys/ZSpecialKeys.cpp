/*
 * Builds the table of special keys once, on first use, and searches it in order by name or by
 * code. The rows are not changed afterwards, so the pointers and the span handed out stay valid
 * until the process exits.
 */
#include "ZAppKit/keys/ZSpecialKeys.h"

#include "ZBasic/text/ZStringExtensions.h"

#include <vector>

namespace {

std::vector<ZSpecialKey> makeTable()
{
    std::vector<ZSpecialKey> rows;
    rows.reserve(80);
    // The codes are counted up from U+F700 through the three loops, so the order of names alone
    // sets them: F1 gets U+F704, F35 U+F726, Insert U+F727 and ModeSwitch U+F747. Adding or moving
    // a name shifts the later codes away from the constants in the header.
    char16_t code = ZUpArrowFunctionKey;
    for (const char *name : {"UpArrow", "DownArrow", "LeftArrow", "RightArrow"})
        rows.push_back({QString::fromLatin1(name), code++});
    for (int n = 1; n <= 35; ++n)
        rows.push_back({QStringLiteral("F%1").arg(n), code++});
    for (const char *name :
         {"Insert",    "Delete",     "Home",       "Begin",        "End",         "PageUp",
          "PageDown",  "PrintScreen", "ScrollLock", "Pause",       "SysReq",      "Break",
          "Reset",     "Stop",       "Menu",       "User",         "System",      "Print",
          "ClearLine", "ClearDisplay", "InsertLine", "DeleteLine", "InsertChar",  "DeleteChar",
          "Prev",      "Next",       "Select",     "Execute",      "Undo",        "Redo",
          "Find",      "Help",       "ModeSwitch"})
        rows.push_back({QString::fromLatin1(name), code++});
    // "Del" is the character the Backspace key sends in key events, unlike "Backspace" here;
    // "Delete" above is forward delete.
    const std::pair<const char *, char16_t> controls[] = {
        {"Backspace", 0x08}, {"Tab", 0x09},            {"BackTab", 0x19}, {"Enter", 0x03},
        {"FormFeed", 0x0C},  {"CarriageReturn", 0x0D}, {"Del", 0x7F},     {"Space", 0x20},
    };
    for (const auto &[name, c] : controls)
        rows.push_back({QString::fromLatin1(name), c});
    return rows;
}

const std::vector<ZSpecialKey> &table()
{
    static const std::vector<ZSpecialKey> rows = makeTable();
    return rows;
}

} // namespace

std::span<const ZSpecialKey> zSpecialKeys()
{
    return table();
}

const ZSpecialKey *zSpecialKeyNamed(const QString &name)
{
    for (const ZSpecialKey &row : table())
        if (zb::isEqualToStringCaseInsensitive(row.name, name))
            return &row;
    return nullptr;
}

const ZSpecialKey *zSpecialKeyWithCode(char16_t code)
{
    for (const ZSpecialKey &row : table())
        if (row.code == code)
            return &row;
    return nullptr;
}
