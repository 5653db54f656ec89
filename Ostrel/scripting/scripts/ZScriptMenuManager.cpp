/*
 * Turns a folder of scripts into a menu and runs the command behind a chosen item. An update
 * strips the manager's earlier items from the menu, puts two fixed items at the top and appends a
 * tree read from the folder, with subfolders as submenus. File names carry the order, title and
 * shortcut of the items. The action strings link the parts: they mark which items may be stripped
 * and tell performAction what to do. The menu object is made once and then refilled, so its
 * holders see each update.
 */
#include "Ostrel/scripting/scripts/ZScriptMenuManager.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/desktop/keys/ZKeyEquivalentText.h"
#include "Ostrel/scripting/scripts/ZScriptMenuCommand.h"
#include "Platform/core/ZLog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

const QString openScriptDirectoryAction = QStringLiteral("openScriptDirectory:");
const QString updateScriptMenuAction = QStringLiteral("updateScriptMenu:");
const QString executeCommandAction = QStringLiteral("executeCommand:");

QString scriptMenuText(const char *text)
{
    return QCoreApplication::translate("ScriptMenu", text);
}

bool isScriptMenuOwnItem(const ZMenuItem &item)
{
    return item.action == openScriptDirectoryAction || item.action == updateScriptMenuAction ||
           item.action == executeCommandAction;
}

// Removes the manager's items, separators and emptied submenus from the
// front and then from the back, stopping at the first other item.
void clearScriptItems(ZMenuModel &menu)
{
    // The test has a side effect: it clears a submenu before judging it. A submenu that still
    // holds a foreign item stays, and stops the loop at that end.
    auto removable = [](const std::shared_ptr<ZMenuItem> &item) {
        if (item->separator || isScriptMenuOwnItem(*item))
            return true;
        if (!item->submenu)
            return false;
        clearScriptItems(*item->submenu);
        return item->submenu->numberOfItems() == 0;
    };
    while (menu.numberOfItems() > 0 && removable(menu.itemAtIndex(0)))
        menu.removeItemAtIndex(0);
    while (menu.numberOfItems() > 0 && removable(menu.itemAtIndex(menu.numberOfItems() - 1)))
        menu.removeItemAtIndex(menu.numberOfItems() - 1);
}

// Drops separators at the ends and keeps one of a run.
QList<std::shared_ptr<ZMenuItem>> withSeparatorsBetween(const QList<std::shared_ptr<ZMenuItem>> &items)
{
    QList<std::shared_ptr<ZMenuItem>> kept;
    bool separatorWaiting = false;
    for (const std::shared_ptr<ZMenuItem> &item : items) {
        if (item->separator) {
            // A separator is only noted here and is added when a real item follows. So separator,
            // A, separator, separator, B, separator becomes A, separator, B.
            separatorWaiting = !kept.isEmpty();
            continue;
        }
        if (separatorWaiting)
            kept << ZMenuItem::separatorItem();
        separatorWaiting = false;
        kept << item;
    }
    return kept;
}

} // namespace

// Allocated and never deleted, so it outlives the delayed calls that hold a pointer to it.
ZScriptMenuManager &ZScriptMenuManager::shared()
{
    static auto *manager = new ZScriptMenuManager;
    return *manager;
}

// Works on the name alone. For "10)Reply\x.sh" the extension goes first, then "x" after the last
// backslash is parsed as the shortcut, then "10)" is dropped, leaving "Reply".
ZScriptMenuTitle ZScriptMenuManager::titleForName(const QString &name)
{
    const QFileInfo info(name);
    QString title = info.suffix().isEmpty() || info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    ZScriptMenuTitle result;
    const qsizetype backslash = title.lastIndexOf(QLatin1Char('\\'));
    // A backslash at the very start or end stays part of the title, so neither title nor shortcut
    // text can come out empty here.
    if (backslash > 0 && backslash < title.size() - 1) {
        QString key;
        quint64 mask = 0;
        ostrel::getKeyEquivalent(&key, &mask, title.mid(backslash + 1));
        result.shortcut = ostrel::keySequenceForKeyEquivalent(key, mask);
        title.truncate(backslash);
    }
    // Four characters are required so that something is left: "01)" alone stays as it is. isDigit
    // also accepts digits of other scripts, hence the limit to ASCII.
    if (title.size() >= 4 && title.at(0).isDigit() && title.at(1).isDigit() && title.at(2) == QLatin1Char(')') &&
        title.at(0).unicode() < 128 && title.at(1).unicode() < 128)
        title.remove(0, 3);
    result.title = title;
    return result;
}

// A folder set on the manager wins over the default one; null means there is no data folder to
// look in.
QString ZScriptMenuManager::scriptDirectory() const
{
    if (!m_scriptDirectory.isNull())
        return m_scriptDirectory;
    const QString dataFolder = ZApplicationSupportFolderPath();
    return dataFolder.isNull() ? QString() : dataFolder + QStringLiteral("/Scripts");
}

// Calls itself for subfolders. A missing folder, an unreadable one and one without usable entries
// all give an empty list.
QList<std::shared_ptr<ZMenuItem>> ZScriptMenuManager::itemsOfFolder(const QString &path) const
{
    QDir folder(path);
    if (!folder.exists())
        return {};
    if (!folder.isReadable()) {
        ZLog("%@: %@", QStringLiteral("ZScriptMenuManager"), QStringLiteral("Cannot read the folder '%1'").arg(path));
        return {};
    }
    QList<std::shared_ptr<ZMenuItem>> items;
    // Sorting uses the full names, so a prefix such as "01)" sets the position even though
    // titleForName removes it from the title.
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QFileInfo entry(folder.filePath(name));
        if (!entry.exists())
            continue; // a broken link
        const ZScriptMenuTitle title = titleForName(name);
        if (entry.isDir()) {
            // A folder's key equivalent is not used.
            const QList<std::shared_ptr<ZMenuItem>> subitems = itemsOfFolder(entry.filePath());
            // A folder without commands shows up only as a separator, if its name asks for one;
            // with commands in it, it becomes a submenu whatever its name.
            if (subitems.isEmpty()) {
                if (title.isSeparator())
                    items << ZMenuItem::separatorItem();
                continue;
            }
            auto item = ZMenuItem::item(title.title, QString());
            item->submenu = std::make_shared<ZMenuModel>(title.title);
            for (const std::shared_ptr<ZMenuItem> &subitem : subitems)
                item->submenu->addItem(subitem);
            items << item;
            continue;
        }
        const std::shared_ptr<ZScriptMenuCommand> command = ZScriptMenuCommand::commandWithPath(entry.filePath());
        // A file that no kind takes can still act as a separator by its name.
        if (!command) {
            if (title.isSeparator())
                items << ZMenuItem::separatorItem();
            continue;
        }
        command->setName(title.title);
        auto item = ZMenuItem::item(title.title, executeCommandAction);
        item->shortcut = title.shortcut;
        // The item shares ownership of the command, and executeCommand gets it back from here.
        item->representedObject = QVariant::fromValue(command);
        items << item;
    }
    // Applied at each level, so a subfolder holding nothing but separators comes back empty and is
    // dropped by its parent.
    return withSeparatorsBetween(items);
}

void ZScriptMenuManager::updateScriptMenu()
{
    // Clearing comes before the folder test, so when the folder has gone the old script items go
    // too.
    if (m_scriptMenu)
        clearScriptItems(*m_scriptMenu);
    const QString directory = scriptDirectory();
    if (directory.isNull() || !QFileInfo(directory).isDir())
        return;
    // The installer is called only when the menu is first made, which waits until the folder
    // exists.
    if (!m_scriptMenu) {
        m_scriptMenu = std::make_shared<ZMenuModel>(scriptMenuText("Scripts"));
        if (m_installer)
            m_installer(m_scriptMenu);
    }
    ZMenuModel &menu = *m_scriptMenu;
    menu.insertItem(ZMenuItem::item(scriptMenuText("Open Scripts Folder"), openScriptDirectoryAction), 0);
    menu.insertItem(ZMenuItem::item(scriptMenuText("Update Scripts Menu"), updateScriptMenuAction), 1);
    // Anything at index 2 by now is a foreign item that survived the clearing. With X left over
    // and one script A, the result is Open, Update, separator, X, separator, A.
    if (menu.numberOfItems() >= 3 && !menu.itemAtIndex(2)->separator)
        menu.insertItem(ZMenuItem::separatorItem(), 2);
    const QList<std::shared_ptr<ZMenuItem>> items = itemsOfFolder(directory);
    if (items.isEmpty())
        return;
    if (!menu.itemAtIndex(menu.numberOfItems() - 1)->separator)
        menu.addItem(ZMenuItem::separatorItem());
    for (const std::shared_ptr<ZMenuItem> &item : items)
        menu.addItem(item);
}

void ZScriptMenuManager::performAction(const ZMenuItem &item)
{
    if (item.action == updateScriptMenuAction) {
        // Delayed to the event loop because the update removes the very item whose action is being
        // handled.
        QTimer::singleShot(0, [this] { updateScriptMenu(); });
    } else if (item.action == openScriptDirectoryAction) {
        QTimer::singleShot(0, [directory = scriptDirectory()] {
            if (!directory.isNull())
                QDesktopServices::openUrl(QUrl::fromLocalFile(directory));
        });
    } else if (item.action == executeCommandAction) {
        // An item without a command gives a null pointer here, which executeCommand ignores.
        executeCommand(item.representedObject.value<std::shared_ptr<ZScriptMenuCommand>>());
    }
}

void ZScriptMenuManager::executeCommand(const std::shared_ptr<ZScriptMenuCommand> &command)
{
    if (!command)
        return;
    command->execute([](const QString &errorText) {
        // Success is a null string, not merely an empty one: a command that passed "" would bring
        // up an empty notice.
        if (errorText.isNull())
            return;
        ZSystemAlert::displayNotice(scriptMenuText("Script Error"), errorText);
        ZLog("%@", errorText);
    });
}
