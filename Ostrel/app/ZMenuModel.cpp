/*
 * Holds the items and tells observers, at once and in the same call, when the list or the title
 * was set anew. Additions and removals go through insertItem and the remove methods, which end in
 * changed(); a null item or an index out of range returns earlier and announces nothing. The
 * static makers return items that belong to no menu until they are inserted.
 */
#include "Ostrel/app/ZMenuModel.h"

#include "Ostrel/core/ZMenuItems.h"

#include <QAction>

#include <algorithm>

std::shared_ptr<ZMenuItem> ZMenuItem::item(const QString &title, const QString &action, qint64 tag)
{
    auto item = std::make_shared<ZMenuItem>();
    item->title = title;
    item->action = action;
    item->tag = tag;
    return item;
}

std::shared_ptr<ZMenuItem> ZMenuItem::separatorItem()
{
    auto item = std::make_shared<ZMenuItem>();
    item->separator = true;
    return item;
}

std::shared_ptr<ZMenuItem> ZMenuItem::fromAction(const QAction &action)
{
    if (action.isSeparator())
        return separatorItem();
    const ZSelector selector = ostrel::menuItemAction(&action);
    // An action without a selector gets an empty name, which stands for an item that sends
    // nothing.
    auto item = ZMenuItem::item(action.text(), selector.isNull() ? QString() : QString::fromLatin1(selector.name()),
                                ostrel::menuItemTag(&action));
    item->representedObject = action.data();
    item->icon = action.icon();
    item->on = action.isChecked();
    item->enabled = action.isEnabled();
    return item;
}

void ZMenuModel::setTitle(const QString &title)
{
    m_title = title;
    changed();
}

void ZMenuModel::addItem(const std::shared_ptr<ZMenuItem> &item)
{
    insertItem(item, m_items.size());
}

void ZMenuModel::insertItem(const std::shared_ptr<ZMenuItem> &item, qsizetype index)
{
    if (!item)
        return;
    // An index out of range is pulled to the nearest end: with 3 items, -2 inserts at 0 and 10
    // appends at 3.
    m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), item);
    changed();
}

void ZMenuModel::removeItemAtIndex(qsizetype index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items.removeAt(index);
    changed();
}

void ZMenuModel::removeItemsAfter(qsizetype kept)
{
    if (m_items.size() <= kept)
        return;
    // With 5 items and 2 kept, indexes 4, 3 and 2 go; a negative count keeps none. Observers hear
    // of it once, after the last removal.
    for (qsizetype i = m_items.size() - 1; i >= std::max<qsizetype>(kept, 0); --i)
        m_items.removeAt(i);
    changed();
}

std::shared_ptr<ZMenuItem> ZMenuModel::itemWithTag(qint64 tag, qsizetype start) const
{
    for (qsizetype i = std::max<qsizetype>(start, 0); i < m_items.size(); ++i) {
        // Separators carry the default tag 0 and would otherwise answer a search for tag 0.
        if (!m_items.at(i)->separator && m_items.at(i)->tag == tag)
            return m_items.at(i);
    }
    return nullptr;
}

std::shared_ptr<ZMenuItem> ZMenuModel::itemWithSubmenu(const ZMenuModel *submenu) const
{
    for (const std::shared_ptr<ZMenuItem> &item : m_items) {
        if (item->submenu.get() == submenu)
            return item;
    }
    return nullptr;
}

std::shared_ptr<ZMenuModel> ZMenuModel::copy() const
{
    auto menu = std::make_shared<ZMenuModel>(m_title);
    for (const std::shared_ptr<ZMenuItem> &item : m_items) {
        // Copying the struct shares the submenu pointer, so the submenu is then copied in turn;
        // otherwise both menus would edit the same one.
        auto copied = std::make_shared<ZMenuItem>(*item);
        if (item->submenu)
            copied->submenu = item->submenu->copy();
        // Appended directly: the new menu has no observers yet to tell. Those of the source are
        // not carried over.
        menu->m_items << copied;
    }
    return menu;
}

void ZMenuModel::changed()
{
    // A mirror may go away while it is told.
    const auto observers = m_observers;
    // An observer added during this round is first told at the next change.
    for (const auto &[key, observer] : observers)
        observer();
}

int ZMenuModel::addObserver(Observer observer)
{
    // Keys count up from 0 and are not given out again, so an old key cannot remove a later
    // observer.
    m_observers.append({m_nextKey, std::move(observer)});
    return m_nextKey++;
}

void ZMenuModel::removeObserver(int key)
{
    m_observers.removeIf([key](const auto &entry) { return entry.first == key; });
}
