#pragma once
// ZMainMenu: the program's menu bar, built from a description shipped among
// its resources ("MainMenu.plist": a list of menus, each a dictionary with
// "title" and "items"; an item is "-" for a separator or a dictionary with
// "title" and "action", "tag" and "key" (a key-equivalent text such as
// "@r") where it has them, "title" and "items" for a submenu, or "title"
// and "menu" for a placeholder of one of the application's submenus:
// "OutgoingMailServer", "TextEncoding", "Synchronize", "RemoteFolder",
// "SendAndReceive", "Label", "ApplyRules"; ZAppMenus' own models, shown as
// they change, keys and all, and left out while no ZAppMenus is set). The
// description is outside input: items whose action is not on the allow-list
// are left out, logged. Key equivalents then get the launch adjustments and
// the user's "CustomMenuKeyBinding.plist" (ZMenuKeyEquivalents).
//
// A window shows the menu in its QMenuBar; its items go along the window's
// responder chain, the item as sender (its tag and represented object
// readable there), and are enabled while somebody along the chain answers.
// ZAppMenus, when set, is asked first: it validates every item and carries
// out its own actions.
// Main thread only.

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QMainWindow;
class ZMenuKeyEquivalents;
class ZMenuModel;

class ZAppMenus;

class ZMainMenu {
public:
    // The application's menus (not owned; null to forget them). The shared
    // menu is built again for the next window.
    static void setAppMenus(ZAppMenus *menus);
    static ZAppMenus *appMenus();
    // The menu of a description; null when it is not a list.
    static std::shared_ptr<ZMenuModel> menuWithDescription(const QVariant &description);
    // The main bundle's "MainMenu.plist" read and built; an empty menu
    // (logged) when it does not read.
    static std::shared_ptr<ZMenuModel> loadMainMenu();
    // Gives the items their built-in and the user's key equivalents.
    static void applyKeyEquivalents(ZMenuModel &menu, const std::optional<QVariantMap> &userBindings,
                                    ZMenuKeyEquivalents &equivalents);
    // The program's menu: loaded, with the user's bindings from the data
    // folder, made once.
    static std::shared_ptr<ZMenuModel> sharedMainMenu();
    // The shared menu's key equivalents as launch gave them (the Keymap
    // pane compares with them and restores them).
    static ZMenuKeyEquivalents &sharedKeyEquivalents();
    // Shows the menu in the window's menu bar.
    static void installMenuBar(QMainWindow *window, const std::shared_ptr<ZMenuModel> &menu);
};
