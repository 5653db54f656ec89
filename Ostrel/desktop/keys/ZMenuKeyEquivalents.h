#pragma once
// ZMenuKeyEquivalents: the launch adjustments of the main menu's key
// equivalents and the user's changes to them, over a plain description of
// the menu (ZMenuKeyItem), so the menu model applies the result to its
// actions.
//
// An item is known by its id: the name of its action, followed by ",<tag>"
// when its tag is not 0; items of one action and tag share an id, and an
// item without action has none and is left alone. The first pass
// (setupMainMenu) removes the items this system cannot serve, gives the
// built-in equivalents and records the default snapshot (id -> text); the
// second applies the user's dictionary ("CustomMenuKeyBinding.plist": id ->
// key-equivalent text, only the changed items). A built-in key that the
// user gave to another item, without naming this one, is taken away from
// this one ("@"), in memory only.
//
// Main thread only, like the menu it describes.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

struct ZMenuKeyItem {
    QString title;
    QString action; // the selector name; empty: no action, no id
    qint64 tag = 0;
    QString keyEquivalent;
    quint64 modifierMask = 0;
    bool isSeparator = false;
    bool isAlternate = false;
    bool isServicesMenu = false;
    bool hasSubmenu = false;
    QList<ZMenuKeyItem> submenu;
};
using ZMenuKeyMenu = QList<ZMenuKeyItem>;

// One item of the menu description the Keymap pane shows: separators left
// out, alternates kept, items whose submenu is empty left out.
struct ZMenuKeyDescription {
    QString title;
    QString identifier;
    QString keyEquivalentText;
    QList<ZMenuKeyDescription> submenu;
};

// What the system can serve, asked by the first pass.
struct ZMenuKeyAdjustments {
    // The remote-images item is removed when no web engine can be loaded.
    bool webEngineLoads = false;
};

class ZMenuKeyEquivalents {
public:
    // The item's id; null for an item without action.
    static QString menuItemIdentifier(const ZMenuKeyItem &item);
    // The item's current key-equivalent text.
    static QString keyEquivalentText(const ZMenuKeyItem &item);

    // "CustomMenuKeyBinding.plist": nothing when the path is not a regular
    // file or does not hold a dictionary; entries whose value is not text
    // are dropped (and logged).
    static std::optional<QVariantMap> readCustomMenuKeyBinding(const QString &path);

    // Both passes and the description; a second call starts a new snapshot.
    void setupMainMenu(ZMenuKeyMenu &menu, std::optional<QVariantMap> userBindings,
                       const ZMenuKeyAdjustments &adjustments);
    // Every item with a snapshot entry gets the snapshot's equivalent back.
    void restoreMainMenu(ZMenuKeyMenu &menu) const;
    // id -> current text of every item with a snapshot entry whose text
    // differs from the snapshot: what the Keymap pane writes.
    QVariantMap keyEquivalentRepresentation(const ZMenuKeyMenu &menu) const;

    QVariantMap defaultSnapshot() const { return m_snapshot; }
    QList<ZMenuKeyDescription> menuArray() const { return _menuArray; }

private:
    enum class Pass { Adjust, ApplyUser, Restore, Represent };
    // Adjust fills *out with the snapshot, Represent with the changes.
    void walk(ZMenuKeyMenu &menu, Pass pass, QVariantMap *user, QVariantMap *out,
              const ZMenuKeyAdjustments *adjustments) const;
    static QList<ZMenuKeyDescription> describe(const ZMenuKeyMenu &menu);

    QVariantMap m_snapshot;
    QList<ZMenuKeyDescription> _menuArray;
};

namespace ostrel {
// Removes the item and a separator it leaves at either end or doubled;
// answers the index the item that followed it now has.
qsizetype smartRemoveMenuItem(ZMenuKeyMenu &menu, qsizetype index);
} // namespace ostrel
