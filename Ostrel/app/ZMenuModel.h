#pragma once
// ZMenuModel: a menu as data, independent of the toolkit: items with a
// title, the action they send (by name), a tag (for account and server items
// the index in their manager's list), a represented object, a check state,
// an enabled state, a tool tip, an icon, and a submenu; or a separator. The
// application's menus are built and validated on models; ZMenuMirror shows a
// model as a QMenu of QActions and follows its changes. copy() gives a deep
// copy (the dock's send-and-receive submenu is one).
//
// Main thread only. Items and submenus are owned through std::shared_ptr;
// an item belongs to one menu at a time.

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QAction;
class ZMenuModel;

struct ZMenuItem {
    QString title;
    QString action; // empty: sends nothing
    qint64 tag = 0;
    QVariant representedObject;
    bool enabled = true;
    bool on = false;
    bool separator = false;
    QString toolTip;
    QIcon icon;
    QKeySequence shortcut; // empty: no key equivalent
    std::shared_ptr<ZMenuModel> submenu;

    static std::shared_ptr<ZMenuItem> item(const QString &title, const QString &action, qint64 tag = 0);
    static std::shared_ptr<ZMenuItem> separatorItem();
    // An item with what a settings holder's QAction carries: title, action,
    // tag, represented object, icon, check state.
    static std::shared_ptr<ZMenuItem> fromAction(const QAction &action);
};

class ZMenuModel {
public:
    explicit ZMenuModel(const QString &title = QString()) : m_title(title) {}

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    const QList<std::shared_ptr<ZMenuItem>> &items() const { return m_items; }
    qsizetype numberOfItems() const { return m_items.size(); }
    std::shared_ptr<ZMenuItem> itemAtIndex(qsizetype index) const { return m_items.value(index); }
    void addItem(const std::shared_ptr<ZMenuItem> &item);
    void insertItem(const std::shared_ptr<ZMenuItem> &item, qsizetype index);
    void removeItemAtIndex(qsizetype index);
    // Removes the items after the first kept ones, from the last backwards.
    void removeItemsAfter(qsizetype kept);
    // The first item with the tag at or after start; null when none.
    std::shared_ptr<ZMenuItem> itemWithTag(qint64 tag, qsizetype start = 0) const;
    // The first item whose submenu is that menu; null when none.
    std::shared_ptr<ZMenuItem> itemWithSubmenu(const ZMenuModel *submenu) const;

    std::shared_ptr<ZMenuModel> copy() const;

    // Tells the mirrors that items were added, removed or changed (a
    // change of an item's own fields is announced by whoever changed it).
    void changed();
    using Observer = std::function<void()>;
    // Answers a key for removeObserver.
    int addObserver(Observer observer);
    void removeObserver(int key);

private:
    QString m_title;
    QList<std::shared_ptr<ZMenuItem>> m_items;
    QList<std::pair<int, Observer>> m_observers;
    int m_nextKey = 0;
};
