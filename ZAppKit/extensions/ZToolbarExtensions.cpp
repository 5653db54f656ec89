/*
 * Finds toolbar actions by object name and maps a yes-or-no context-menu setting onto Qt's menu
 * policies.
 */
#include "ZAppKit/extensions/ZToolbarExtensions.h"

#include "Platform/core/ZException.h"

#include <QAction>
#include <QToolBar>

namespace zak {

QAction *ZAK_itemWithItemIdentifier(const QToolBar *toolbar, const QString &identifier)
{
    if (identifier.isNull())
        ZException::raise(NSInvalidArgumentException, "*** %@: itemIdentifier parameter is nil",
                          QStringLiteral("-[NSToolbar(ZAppKit) ZAK_itemWithItemIdentifier:]"));
    for (QAction *item : toolbar->actions())
        if (item->objectName() == identifier)
            return item;
    return nullptr;
}

QWidget *ZAK_toolbarView(QToolBar *toolbar)
{
    return toolbar;
}

bool ZAK_wantsToolbarContextMenu(const QToolBar *toolbar)
{
    // The other policies, custom and action menus included, count as wanting a menu.
    return toolbar->contextMenuPolicy() != Qt::PreventContextMenu &&
           toolbar->contextMenuPolicy() != Qt::NoContextMenu;
}

void ZAK_setWantsToolbarContextMenu(QToolBar *toolbar, bool wants)
{
    // PreventContextMenu keeps the event in the toolbar, where NoContextMenu would pass it to the
    // parent widget. Turning the menu on sets the default policy, whatever was set before.
    toolbar->setContextMenuPolicy(wants ? Qt::DefaultContextMenu : Qt::PreventContextMenu);
}

} // namespace zak
