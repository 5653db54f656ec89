/*
 * Builds the main menu from a bundled property list, settles its key equivalents and shows it in a
 * window's menu bar. The description becomes a tree of ZMenuModel, which passes through a parallel
 * key-only tree so that the user's bindings can be applied and the results written back to the
 * items. One finished menu is kept for all callers and dropped whenever the application's menus
 * are set. Call setAppMenus before sharedMainMenu, because placeholders are resolved only while
 * the menu is being built. In the menu bar, both choosing and enabling an item ask the
 * application's menus first and the window's responder chain second.
 */
#include "Ostrel/mainwindow/window/ZMainMenu.h"

#include "Ostrel/app/ZAppMenus.h"
#include "Ostrel/app/ZMenuItemValidator.h"
#include "Ostrel/app/ZMenuMirror.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/desktop/keys/ZKeyEquivalentText.h"
#include "Ostrel/desktop/keys/ZKeymapFiles.h"
#include "Ostrel/desktop/keys/ZMenuKeyEquivalents.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/application/ZActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QHash>
#include <QMainWindow>
#include <QMenuBar>

namespace {

// Menus nested deeper than this in a description are left out.
constexpr int maxMenuDepth = 8;

// Not owned. Menu bar callbacks read it on each use, so the object must stay alive until
// setAppMenus replaces it.
ZAppMenus *s_appMenus = nullptr;

// The application's submenu a placeholder names; null when there is none.
std::shared_ptr<ZMenuModel> appSubmenuNamed(const QString &name)
{
    if (!s_appMenus) return nullptr;
    // Made anew on each call, so the pointers are the ones the application's menus hold now. A
    // submenu added here must also be added to isAppSubmenu, or the key pass would walk into it
    // and rewrite its items.
    const QHash<QString, std::shared_ptr<ZMenuModel>> submenus{
        {QStringLiteral("OutgoingMailServer"), s_appMenus->outgoingMailServerSubmenu()},
        {QStringLiteral("TextEncoding"), s_appMenus->textEncodingsSubmenu()},
        {QStringLiteral("Synchronize"), s_appMenus->synchronizeSubmenu()},
        {QStringLiteral("RemoteFolder"), s_appMenus->remoteFolderSubmenu()},
        {QStringLiteral("SendAndReceive"), s_appMenus->sendAndReceiveSubmenu()},
        {QStringLiteral("Label"), s_appMenus->labelSubmenu()},
        {QStringLiteral("ApplyRules"), s_appMenus->applyRuleSubmenu()},
    };
    // An unknown name yields a default-constructed pointer, that is, null.
    return submenus.value(name);
}

// The application's submenus keep their own items and keys: they are
// rebuilt while the program runs.
bool isAppSubmenu(const ZMenuModel *submenu)
{
    // Compared by identity, not by content: only the very objects the getters return at this
    // moment count.
    return s_appMenus && submenu
        && (submenu == s_appMenus->outgoingMailServerSubmenu().get() || submenu == s_appMenus->textEncodingsSubmenu().get()
            || submenu == s_appMenus->synchronizeSubmenu().get() || submenu == s_appMenus->remoteFolderSubmenu().get()
            || submenu == s_appMenus->sendAndReceiveSubmenu().get() || submenu == s_appMenus->labelSubmenu().get()
            || submenu == s_appMenus->applyRuleSubmenu().get());
}

// Titles come from data, so they are looked up at run time in the "MainMenu" context; a title
// without a translation comes back unchanged.
QString menuText(const QString &english)
{
    return QCoreApplication::translate("MainMenu", english.toUtf8().constData());
}

// A left-out item leaves no separator at either end or doubled.
void tidySeparators(ZMenuModel &menu)
{
    // Going backwards keeps the indexes still to be visited valid after a removal and clears a
    // whole trailing run: with A, -, - the last goes first, which puts the other at the end, so it
    // goes too.
    for (qsizetype i = menu.numberOfItems() - 1; i >= 0; --i) {
        if (!menu.itemAtIndex(i)->separator) continue;
        const bool atEnd = i == 0 || i == menu.numberOfItems() - 1;
        // atEnd is tested first, which keeps i + 1 within the menu.
        if (atEnd || menu.itemAtIndex(i + 1)->separator) menu.removeItemAtIndex(i);
    }
}

// Turns description entries into items, calling itself for nested lists. An entry's kind is
// decided in order: "menu" wins over "items", and both win over "action". Entries that are neither
// "-" nor a map are skipped.
void addItems(ZMenuModel &menu, const QVariantList &items, int depth)
{
    for (const QVariant &entry : items) {
        if (entry.typeId() == QMetaType::QString && entry.toString() == QLatin1String("-")) {
            menu.addItem(ZMenuItem::separatorItem());
            continue;
        }
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap description = entry.toMap();
        const QString title = menuText(description.value(QStringLiteral("title")).toString());
        if (description.contains(QStringLiteral("menu"))) {
            // A placeholder for one of the application's submenus; without
            // them (no application menus made) it is left out.
            const QString name = description.value(QStringLiteral("menu")).toString();
            if (std::shared_ptr<ZMenuModel> submenu = appSubmenuNamed(name)) {
                auto item = ZMenuItem::item(title, QString());
                item->submenu = submenu;
                menu.addItem(item);
            } else if (s_appMenus) {
                ZLog("Menu item '%@' is left out: there is no menu '%@'", title, name);
            }
            continue;
        }
        if (description.contains(QStringLiteral("items"))) {
            // The top level has depth 0, so entries at depth 7 may still open a submenu, while at
            // depth 8 only those with nested items are dropped.
            if (depth >= maxMenuDepth) continue;
            auto submenu = std::make_shared<ZMenuModel>(title);
            addItems(*submenu, description.value(QStringLiteral("items")).toList(), depth + 1);
            auto item = ZMenuItem::item(title, QString());
            item->submenu = submenu;
            menu.addItem(item);
            continue;
        }
        const QString action = description.value(QStringLiteral("action")).toString();
        // The action is later performed by its name, so a name from the file must be registered.
        // An item with no action at all is kept.
        if (!action.isEmpty() && !ZActionRegistry::isRegistered(action)) {
            ZLog("Menu item '%@' is left out: its action '%@' is not allowed", title, action);
            continue;
        }
        auto item = ZMenuItem::item(title, action, description.value(QStringLiteral("tag")).toLongLong());
        QString key;
        quint64 modifiers = 0;
        ostrel::getKeyEquivalent(&key, &modifiers, description.value(QStringLiteral("key")).toString());
        item->shortcut = ostrel::keySequenceForKeyEquivalent(key, modifiers);
        // Carried to the key equivalents' pass, which clears it.
        item->toolTip = description.value(QStringLiteral("key")).toString();
        menu.addItem(item);
    }
    // Runs once per menu level, after all its entries, since only then is it known which
    // neighbours were left out.
    tidySeparators(menu);
}

// The key-equivalent view of the menu; each item's title is replaced by its
// place so the result finds its item again.
ZMenuKeyMenu keyMenuOf(const ZMenuModel &menu, QHash<QString, std::shared_ptr<ZMenuItem>> &byPlace)
{
    ZMenuKeyMenu keys;
    for (const auto &item : menu.items()) {
        ZMenuKeyItem key;
        // The map is shared by the whole recursion, so its size is a unique number: File gets 0,
        // its items New and Open 1 and 2, and the next menu, Edit, 3.
        key.title = QString::number(byPlace.size());
        byPlace.insert(key.title, item);
        key.isSeparator = item->separator;
        key.action = item->action;
        key.tag = item->tag;
        // Parsed from the raw text in toolTip, not from the shortcut. applyKeys clears that text,
        // so a menu must go through this pass only once after being built.
        ostrel::getKeyEquivalent(&key.keyEquivalent, &key.modifierMask, item->toolTip);
        // An application submenu is presented as a plain item, and its contents never enter
        // byPlace.
        if (item->submenu && !isAppSubmenu(item->submenu.get())) {
            key.hasSubmenu = true;
            key.submenu = keyMenuOf(*item->submenu, byPlace);
        }
        keys << key;
    }
    return keys;
}

// Writes the adjusted keys back, level by level. Items keep the model's order, whatever order the
// key view has.
void applyKeys(ZMenuModel &menu, const ZMenuKeyMenu &keys, const QHash<QString, std::shared_ptr<ZMenuItem>> &byPlace)
{
    // Items the adjustments removed leave the model too.
    QList<std::shared_ptr<ZMenuItem>> kept;
    for (const ZMenuKeyItem &key : keys) {
        const std::shared_ptr<ZMenuItem> item = byPlace.value(key.title);
        // An entry whose title is not a known place has no item to update.
        if (!item) continue;
        item->shortcut = ostrel::keySequenceForKeyEquivalent(key.keyEquivalent, key.modifierMask);
        item->toolTip.clear();
        if (item->submenu && !isAppSubmenu(item->submenu.get())) applyKeys(*item->submenu, key.submenu, byPlace);
        kept << item;
    }
    // Backwards again, because each removal shifts the items after it.
    for (qsizetype i = menu.numberOfItems() - 1; i >= 0; --i)
        if (!kept.contains(menu.itemAtIndex(i))) menu.removeItemAtIndex(i);
    menu.changed();
}

} // namespace

// Returns null for anything but a list, whereas an empty list gives an empty menu; loadMainMenu
// relies on the difference.
std::shared_ptr<ZMenuModel> ZMainMenu::menuWithDescription(const QVariant &description)
{
    if (description.typeId() != QMetaType::QVariantList) return nullptr;
    auto menu = std::make_shared<ZMenuModel>();
    addItems(*menu, description.toList(), 0);
    return menu;
}

// Never returns null: a missing file, a ZException while reading or a wrong top-level type all end
// in an empty menu.
std::shared_ptr<ZMenuModel> ZMainMenu::loadMainMenu()
{
    const QString path = ZBundle::mainBundle()->pathForResource(QStringLiteral("MainMenu"), QStringLiteral("plist"));
    QVariant description;
    try {
        if (!path.isNull()) description = ZPropertyList::readFile(path);
    } catch (const ZException &) {
        description = QVariant();
    }
    std::shared_ptr<ZMenuModel> menu = menuWithDescription(description);
    if (!menu) {
        ZLog("The main menu could not be read from '%@'", path);
        menu = std::make_shared<ZMenuModel>();
    }
    return menu;
}

void ZMainMenu::applyKeyEquivalents(ZMenuModel &menu, const std::optional<QVariantMap> &userBindings,
                                    ZMenuKeyEquivalents &equivalents)
{
    QHash<QString, std::shared_ptr<ZMenuItem>> byPlace;
    ZMenuKeyMenu keys = keyMenuOf(menu, byPlace);
    // The remote-images switch stays: the text path honours it too.
    equivalents.setupMainMenu(keys, userBindings, ZMenuKeyAdjustments{true});
    applyKeys(menu, keys, byPlace);
}

namespace {
std::shared_ptr<ZMenuModel> s_sharedMainMenu;
} // namespace

// Menu bars already installed keep their items, but their callbacks use the new pointer at once.
void ZMainMenu::setAppMenus(ZAppMenus *menus)
{
    s_appMenus = menus;
    // Built again, with or without their submenus, by the next window.
    s_sharedMainMenu.reset();
}

ZAppMenus *ZMainMenu::appMenus()
{
    return s_appMenus;
}

std::shared_ptr<ZMenuModel> ZMainMenu::sharedMainMenu()
{
    std::shared_ptr<ZMenuModel> &shared = s_sharedMainMenu;
    ZMenuKeyEquivalents &equivalents = sharedKeyEquivalents();
    if (!shared) {
        shared = loadMainMenu();
        // The user's bindings are read at each build, not at each call.
        applyKeyEquivalents(*shared,
                            ZMenuKeyEquivalents::readCustomMenuKeyBinding(
                                ostrel::customMenuKeyBindingPath(ZApplicationSupportFolderPath())),
                            equivalents);
    }
    return shared;
}

// The same object serves every rebuild of the shared menu and outside callers alike.
ZMenuKeyEquivalents &ZMainMenu::sharedKeyEquivalents()
{
    static ZMenuKeyEquivalents equivalents;
    return equivalents;
}

void ZMainMenu::installMenuBar(QMainWindow *window, const std::shared_ptr<ZMenuModel> &menu)
{
    if (!window || !menu) return;
    QMenuBar *bar = window->menuBar();
    // Installing again would otherwise append a second set of menus.
    bar->clear();
    // Becomes null when the window is destroyed, so the callbacks below can tell.
    const QPointer<QMainWindow> owner(window);
    // The application's menus are asked first; what they do not carry out
    // goes along the window's responder chain.
    const auto handler = [owner](ZMenuItem &item) {
        if (!owner || item.action.isEmpty()) return;
        if (s_appMenus && s_appMenus->performAction(item)) return;
        // The receiver reads the tag and represented object off its sender.
        QAction sender(item.title);
        ostrel::setMenuItemTag(&sender, item.tag);
        sender.setData(item.representedObject);
        if (QObject *receiver = zak::targetForAction(ZSelector(item.action), nullptr, owner))
            zak::performAction(receiver, ZSelector(item.action), &sender);
    };
    const auto validator = [owner](ZMenuItem &item) {
        if (item.submenu || item.action.isEmpty()) return true;
        if (s_appMenus) {
            if (!s_appMenus->validateMenuItem(item)) return false;
            // Such an action needs no receiver in the window, matching the handler's order.
            if (ZAppMenus::performsAction(item.action)) return true;
        }
        QObject *receiver = owner ? zak::targetForAction(ZSelector(item.action), nullptr, owner) : nullptr;
        // With no receiver the cast gives null as well and the item ends up disabled. A receiver
        // that is not a validator enables it just by being found.
        if (auto *validator = dynamic_cast<ZMenuItemValidator *>(receiver))
            return validator->validateMenuItem(item);
        return receiver != nullptr;
    };
    for (const auto &item : menu->items()) {
        // The bar takes only menus; a top-level item without a submenu is not shown.
        if (!item->submenu) continue;
        QMenu *top = bar->addMenu(item->title);
        auto *mirror = new ZMenuMirror(top, item->submenu, handler, validator);
        QObject::connect(top, &QMenu::aboutToShow, mirror, &ZMenuMirror::validate);
        // Gives the items their state before the menu is first opened; later openings refresh it.
        mirror->validate();
    }
}
