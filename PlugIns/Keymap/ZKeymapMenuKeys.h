#pragma once
// The main menu as the Keymap pane edits it: the program's shared menu
// (ZMainMenu), its items' key equivalents read from and written to their
// shortcuts, what differs from launch ("CustomMenuKeyBinding.plist") and
// the launch keys put back. Items of the application's own submenus (rebuilt
// while the program runs) keep their keys and are not offered. Main thread
// only.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

class ZMenuModel;
struct ZMenuItem;

class ZKeymapMenuKeys {
public:
    // One entry of the tree the pane lists; separators are left out.
    struct Entry {
        std::weak_ptr<ZMenuItem> item;
        std::weak_ptr<ZMenuModel> menu; // the menu holding the item
        QList<Entry> submenu;
    };

    // The shared main menu's tree.
    static QList<Entry> menuTree();

    // The item's key equivalent and its modifier mask (command included);
    // the empty key and no flags for an item without.
    static void getKeyEquivalent(const ZMenuItem &item, QString *key, quint64 *mask);
    // Gives the item the key (empty: none) and tells its menu.
    static void setKeyEquivalent(const Entry &entry, const QString &key, quint64 mask);
    // Every item of the main menu whose shortcut that key equivalent and
    // mask make, in menu order; none for an empty key.
    static QList<Entry> entriesWithKeyEquivalent(const QString &key, quint64 mask);

    // Item id -> key-equivalent text of the items whose key differs from launch.
    static QVariantMap keyEquivalentRepresentation();
    // Puts back every key the menu had at launch.
    static void restoreMainMenu();
};
