/*
 * Reads and changes the key equivalents of the main menu. Items hold Qt shortcuts while bindings
 * use a key text and a modifier mask, so getKeyEquivalent translates one way and
 * ostrel::keySequenceForKeyEquivalent the other. Lookups walk a tree of entries; the
 * representation and the restore work on a ZMenuKeyMenu copy built by keyMenuOf, and a restore
 * writes the differences back through applyKeys. The contents of submenus that the application
 * rebuilds itself are skipped throughout, and a menu is told of a change only after its shortcuts
 * are set.
 */
#include "PlugIns/Keymap/ZKeymapMenuKeys.h"

#include "Ostrel/app/ZAppMenus.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/desktop/keys/ZKeyEquivalentText.h"
#include "Ostrel/desktop/keys/ZMenuKeyEquivalents.h"
#include "Ostrel/mainwindow/window/ZMainMenu.h"
#include "ZAppKit/keys/ZKeyEvents.h"

#include <QHash>
#include <QKeySequence>

namespace {

// The application's submenus are rebuilt as the program runs; their keys
// are their own.
bool isAppSubmenu(const ZMenuModel *submenu)
{
    // Submenus are recognised by identity, not by title. While there are no application menus,
    // none is recognised and each submenu is walked like any other.
    ZAppMenus *menus = ZMainMenu::appMenus();
    return menus && submenu
        && (submenu == menus->outgoingMailServerSubmenu().get() || submenu == menus->textEncodingsSubmenu().get()
            || submenu == menus->synchronizeSubmenu().get() || submenu == menus->remoteFolderSubmenu().get()
            || submenu == menus->sendAndReceiveSubmenu().get() || submenu == menus->labelSubmenu().get()
            || submenu == menus->applyRuleSubmenu().get());
}

// Copies the menu in order, without separators. The item that opens an application submenu is
// listed, but with no entries below it. Entries do not keep their items alive, so users must lock
// them and expect null.
QList<ZKeymapMenuKeys::Entry> treeOf(const std::shared_ptr<ZMenuModel> &menu)
{
    QList<ZKeymapMenuKeys::Entry> entries;
    for (const auto &item : menu->items()) {
        if (item->separator)
            continue;
        ZKeymapMenuKeys::Entry entry{item, menu, {}};
        if (item->submenu && !isAppSubmenu(item->submenu.get()))
            entry.submenu = treeOf(item->submenu);
        entries << entry;
    }
    return entries;
}

// The key view of the menu for ZMenuKeyEquivalents; titles are places in
// byPlace, so results find their items again.
ZMenuKeyMenu keyMenuOf(const ZMenuModel &menu, QHash<QString, std::shared_ptr<ZMenuItem>> &byPlace)
{
    ZMenuKeyMenu keys;
    for (const auto &item : menu.items()) {
        ZMenuKeyItem key;
        // The count so far is the next free number, and the recursion shares the map, so a place
        // is unique in the whole tree: an item numbered 4 gives the first item of its submenu 5.
        key.title = QString::number(byPlace.size());
        byPlace.insert(key.title, item);
        key.isSeparator = item->separator;
        key.action = item->action;
        key.tag = item->tag;
        ZKeymapMenuKeys::getKeyEquivalent(*item, &key.keyEquivalent, &key.modifierMask);
        // A key read back from its shortcut may be spelled otherwise than at
        // launch ("@F" for "$@f"); the launch text is kept while the shortcut
        // is the same, so only real changes differ from the snapshot.
        const QString id = ZMenuKeyEquivalents::menuItemIdentifier(key);
        const QVariantMap snapshot = ZMainMenu::sharedKeyEquivalents().defaultSnapshot();
        if (!id.isNull() && snapshot.contains(id)) {
            QString launchKey;
            quint64 launchMask = 0;
            ostrel::getKeyEquivalent(&launchKey, &launchMask, snapshot.value(id).toString());
            // A shortcut changed since launch fails this test and keeps the text just read from
            // the item.
            if (ostrel::keySequenceForKeyEquivalent(launchKey, launchMask) == item->shortcut) {
                key.keyEquivalent = launchKey;
                key.modifierMask = launchMask;
            }
        }
        if (item->submenu && !isAppSubmenu(item->submenu.get())) {
            key.hasSubmenu = true;
            key.submenu = keyMenuOf(*item->submenu, byPlace);
        }
        keys << key;
    }
    return keys;
}

// Appends matches in menu order, a parent before the items of its submenu. Items without a
// shortcut are passed over, so a key that converts to an empty sequence cannot match them.
void collect(const QList<ZKeymapMenuKeys::Entry> &entries, const QString &key, quint64 mask,
             QList<ZKeymapMenuKeys::Entry> &found)
{
    for (const auto &entry : entries) {
        // Compared as shortcuts: one key has several spellings ("A", "$a").
        if (const auto item = entry.item.lock(); item && !item->shortcut.isEmpty()
            && item->shortcut == ostrel::keySequenceForKeyEquivalent(key, mask))
            found << entry;
        collect(entry.submenu, key, mask, found);
    }
}

// Finds each item again by its place number and sets only shortcuts that differ. The keys must
// come from the keyMenuOf call that filled byPlace, with their titles unchanged.
void applyKeys(const ZMenuKeyMenu &keys, const QHash<QString, std::shared_ptr<ZMenuItem>> &byPlace,
               QList<ZMenuModel *> &changed, ZMenuModel *menu)
{
    bool any = false;
    for (const ZMenuKeyItem &key : keys) {
        if (const auto item = byPlace.value(key.title)) {
            const QKeySequence shortcut = ostrel::keySequenceForKeyEquivalent(key.keyEquivalent, key.modifierMask);
            if (shortcut != item->shortcut) {
                item->shortcut = shortcut;
                any = true;
            }
            // An application submenu was given no keys by keyMenuOf, so this call finds an empty
            // list there and changes nothing.
            if (item->submenu)
                applyKeys(key.submenu, byPlace, changed, item->submenu.get());
        }
    }
    // A menu is added once, however many of its items changed, and after its submenus.
    if (any)
        changed << menu;
}

} // namespace

QList<ZKeymapMenuKeys::Entry> ZKeymapMenuKeys::menuTree()
{
    return treeOf(ZMainMenu::sharedMainMenu());
}

void ZKeymapMenuKeys::getKeyEquivalent(const ZMenuItem &item, QString *key, quint64 *mask)
{
    // No key reads as the empty text, as the launch snapshot has it.
    *key = QStringLiteral("");
    *mask = 0;
    if (item.shortcut.isEmpty())
        return;
    // Only the first combination of a shortcut counts; a key equivalent is a single key press.
    const QKeyCombination combination = item.shortcut[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    quint64 flags = 0;
    // Names shift between the two sides: Qt's Control is the command flag and Qt's Meta is the
    // control flag, so Ctrl+S reads as "s" with ZCommandKeyMask.
    if (modifiers & Qt::ControlModifier) flags |= ZCommandKeyMask;
    if (modifiers & Qt::AltModifier) flags |= ZAlternateKeyMask;
    if (modifiers & Qt::MetaModifier) flags |= ZControlKeyMask;
    if (modifiers & Qt::ShiftModifier) flags |= ZShiftKeyMask;
    const int qtKey = combination.key();
    QString text;
    switch (qtKey) {
    case Qt::Key_Backspace: text = QChar(0x08); break;
    case Qt::Key_Delete: text = QChar(0x7F); break;
    case Qt::Key_Tab: text = QChar(0x09); break;
    case Qt::Key_Return: text = QChar(0x0D); break;
    case Qt::Key_Enter: text = QChar(0x03); break;
    case Qt::Key_Escape: text = QChar(0x1B); break;
    case Qt::Key_Space: text = QStringLiteral(" "); break;
    default:
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
            // The capital says shift, as in the menu's own key texts.
            const bool shifted = flags & ZShiftKeyMask;
            // Qt gives letters their capital codes. Ctrl+F becomes "f" (0x46 - 0x41 + 0x61 =
            // 0x66); Ctrl+Shift+F stays "F", and the shift flag is dropped because the capital
            // already says it.
            text = QChar(shifted ? char16_t(qtKey) : char16_t(qtKey - Qt::Key_A + 'a'));
            flags &= ~quint64(ZShiftKeyMask);
        } else if (qtKey > 0x20 && qtKey < 0xFFFF) {
            text = QChar(char16_t(qtKey));
        }
    }
    // Qt's special keys have codes from 0x01000000 up, above the range taken here. One without its
    // own case has no text and reads as no key, with the mask left at 0.
    if (text.isEmpty())
        return;
    *key = text;
    *mask = flags;
}

// Does nothing when the item is gone. If only its menu is gone, the shortcut is still set but
// nobody is told.
void ZKeymapMenuKeys::setKeyEquivalent(const Entry &entry, const QString &key, quint64 mask)
{
    const auto item = entry.item.lock();
    if (!item)
        return;
    item->shortcut = ostrel::keySequenceForKeyEquivalent(key, mask);
    if (const auto menu = entry.menu.lock())
        menu->changed();
}

QList<ZKeymapMenuKeys::Entry> ZKeymapMenuKeys::entriesWithKeyEquivalent(const QString &key, quint64 mask)
{
    QList<Entry> found;
    // The tree is built anew for each search, so it reflects the menu as it is now. An empty key
    // finds nothing.
    if (!key.isEmpty())
        collect(menuTree(), key, mask, found);
    return found;
}

// Keys that still match their launch shortcut go in with their launch spelling. The place map is
// needed only to build the copy and is dropped afterwards.
QVariantMap ZKeymapMenuKeys::keyEquivalentRepresentation()
{
    QHash<QString, std::shared_ptr<ZMenuItem>> byPlace;
    return ZMainMenu::sharedKeyEquivalents().keyEquivalentRepresentation(
        keyMenuOf(*ZMainMenu::sharedMainMenu(), byPlace));
}

void ZKeymapMenuKeys::restoreMainMenu()
{
    const std::shared_ptr<ZMenuModel> menu = ZMainMenu::sharedMainMenu();
    QHash<QString, std::shared_ptr<ZMenuItem>> byPlace;
    ZMenuKeyMenu keys = keyMenuOf(*menu, byPlace);
    // This call gets the copy, not the menu; the items change only in applyKeys below.
    ZMainMenu::sharedKeyEquivalents().restoreMainMenu(keys);
    QList<ZMenuModel *> changed;
    applyKeys(keys, byPlace, changed, menu.get());
    // All shortcuts are in place before the first menu is told, so no listener sees a
    // half-restored menu. The plain pointers rely on menu and byPlace, which hold the root and the
    // items until the end.
    for (ZMenuModel *m : changed)
        m->changed();
}
