/*
 * Edits a menu through its action list, which is read again after an item is removed because
 * actions() returns a copy.
 */
#include "ZAppKit/extensions/ZMenuExtensions.h"

#include "ZBasic/support/ZArrayExtensions.h"

#include <QAction>
#include <QMenu>

namespace {

// Deletes the separator only when this menu is its parent and no other widget still shows it.
void removeSeparator(QMenu *menu, QAction *separator)
{
    menu->removeAction(separator);
    if (separator->parent() == menu && separator->associatedObjects().isEmpty())
        delete separator;
}

} // namespace

namespace zak {

void ZAK_smartRemoveItemAtIndex(QMenu *menu, int index)
{
    QList<QAction *> items = menu->actions();
    if (index < 0 || index >= items.size())
        zb::detail::raiseBeyondBounds("removeItemAtIndex:", index, items.size());
    QAction *removed = items.at(index);
    const bool wasSeparator = removed->isSeparator();
    menu->removeAction(removed);
    items = menu->actions();
    if (wasSeparator || items.isEmpty())
        return;
    // The index now names the item that followed the removed one. Removing item 2 from A,
    // separator, B, separator, C leaves separators at 1 and 2, and the one at 1 goes.
    if (index == 0 && items.first()->isSeparator())
        removeSeparator(menu, items.first());
    else if (index == items.size() && items.last()->isSeparator())
        removeSeparator(menu, items.last());
    else if (index > 0 && index < items.size() && items.at(index - 1)->isSeparator() &&
             items.at(index)->isSeparator())
        removeSeparator(menu, items.at(index - 1));
}

QAction *ZAK_itemWithSubmenu(const QMenu *menu, const QMenu *submenu)
{
    // Without this test a null submenu would match the first item that has no submenu.
    if (!submenu)
        return nullptr;
    for (QAction *item : menu->actions())
        if (item->menu() == submenu)
            return item;
    return nullptr;
}

void forceUpdate(QMenu *menu, QAction *item)
{
    const QList<QAction *> items = menu->actions();
    const qsizetype index = items.indexOf(item);
    if (index < 0)
        return;
    menu->removeAction(item);
    const QList<QAction *> rest = menu->actions();
    // The old index now names the item's former successor; a last item has none, and null appends
    // it.
    menu->insertAction(index < rest.size() ? rest.at(index) : nullptr, item);
}

} // namespace zak
