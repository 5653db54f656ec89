#pragma once
// ZScriptMenuManager: the Scripts menu, a ZMenuModel mirroring the folder
// "Scripts" in the data folder: every script file an item, every subfolder a
// submenu, after the fixed items "Open Scripts Folder" and "Update Scripts
// Menu". File names carry the title, an optional two-digit position
// ("05)") and an optional key equivalent after a backslash
// ("Archive Selected\@~a": Ctrl+Alt+A). Files or empty folders titled "-"
// are separators; separators at the ends or doubled collapse.
//
// The folder is listed in name order, so the position numbers order the
// items. The menu is made the first time the folder exists; the installer
// set by the main menu is then called once with it. Changes in the folder
// are not watched: the user chooses "Update Scripts Menu". A failing script
// shows one "Script Error" notice with its error text, which is also logged.
// The program uses the shared instance, never freed (tests make their own);
// main thread only.

#include "Ostrel/app/ZMenuModel.h"

#include <QKeySequence>
#include <QString>
#include <functional>
#include <memory>

class ZScriptMenuCommand;

struct ZScriptMenuTitle {
    QString title;
    QKeySequence shortcut;
    bool isSeparator() const { return title == QLatin1String("-"); }
};

class ZScriptMenuManager {
public:
    ZScriptMenuManager() = default;
    static ZScriptMenuManager &shared();
    // Title and key equivalent from a file or folder name (extension
    // included; it is dropped here).
    static ZScriptMenuTitle titleForName(const QString &name);

    // The set folder, else the data folder's "Scripts"; null without a data
    // folder.
    QString scriptDirectory() const;
    void setScriptDirectory(const QString &path) { m_scriptDirectory = path; }

    // Null until the folder has existed at an update.
    std::shared_ptr<ZMenuModel> scriptMenu() const { return m_scriptMenu; }
    using Installer = std::function<void(const std::shared_ptr<ZMenuModel> &menu)>;
    void setInstaller(Installer installer) { m_installer = std::move(installer); }

    void updateScriptMenu();
    // A triggered item of the menu: "openScriptDirectory:" and
    // "updateScriptMenu:" act on the next turn of the loop (the menu has
    // closed by then), "executeCommand:" runs the item's command.
    void performAction(const ZMenuItem &item);
    void executeCommand(const std::shared_ptr<ZScriptMenuCommand> &command);

private:
    QList<std::shared_ptr<ZMenuItem>> itemsOfFolder(const QString &path) const;

    QString m_scriptDirectory;
    std::shared_ptr<ZMenuModel> m_scriptMenu;
    Installer m_installer;
};
