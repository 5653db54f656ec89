/*
 * Builds the accessibility tree of the preferences overview: group view, icon views, icons. The
 * two views are widgets with interfaces of their own, while an icon is only a place in its view,
 * so its interface holds the view and an index and looks everything up when asked. The icon view
 * makes these item interfaces on demand, registers them with Qt and keeps their ids until it is
 * destroyed. Items may outlast the pane or the view they stood for, so they check isValid() before
 * using the index.
 */
#include "ZAppKit/preferences/ZPreferencesAccessible.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/preferences/ZPreferencePaneInfo.h"
#include "ZAppKit/preferences/ZPreferencesGroupView.h"
#include "ZAppKit/preferences/ZPreferencesIconView.h"

#include <QWindow>

namespace {

// The name of a view without a label of its own: its window's title (the
// preferences window's), else "Preferences".
QString overviewName(const QWidget *view)
{
    if (!view->accessibleName().isEmpty())
        return view->accessibleName();
    const QString title = view->window()->windowTitle();
    return title.isEmpty() ? ZLocalizedString("Preferences", "Preferences") : title;
}

} // namespace

namespace zak {

QAccessibleInterface *preferencesAccessibleFactory(const QString &className, QObject *object)
{
    // The casts rely on the class name alone; a null result leaves the object to Qt's other
    // factories.
    if (className == u"ZPreferencesIconView")
        return new ZPreferencesIconViewAccessible(static_cast<ZPreferencesIconView *>(object));
    if (className == u"ZPreferencesGroupView")
        return new ZPreferencesGroupViewAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace zak

ZPreferencesIconViewAccessible::ZPreferencesIconViewAccessible(ZPreferencesIconView *view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

ZPreferencesIconViewAccessible::~ZPreferencesIconViewAccessible()
{
    // The items have no QObject whose end would remove them from Qt's registry, so they are
    // dropped by id here.
    for (const QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
}

ZPreferencesIconView *ZPreferencesIconViewAccessible::view() const
{
    return static_cast<ZPreferencesIconView *>(widget());
}

QString ZPreferencesIconViewAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return overviewName(view());
    return QAccessibleWidget::text(t);
}

int ZPreferencesIconViewAccessible::childCount() const
{
    return int(view()->bundles().size());
}

QAccessibleInterface *ZPreferencesIconViewAccessible::child(int index) const
{
    // Negative indexes are refused here, so childAt() can pass on the result of indexAt()
    // unchecked.
    if (index < 0 || index >= childCount())
        return nullptr;
    // A repeated request returns the same interface, so a client keeps one identity for each place
    // even when another pane moves into it.
    if (const auto found = m_items.constFind(index); found != m_items.cend())
        return QAccessible::accessibleInterface(*found);
    auto *item = new ZPreferencesIconAccessible(view(), index);
    m_items.insert(index, QAccessible::registerAccessibleInterface(item));
    return item;
}

int ZPreferencesIconViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    // The id is looked up backwards in the hash, with -1 for an interface that is not one of the
    // items. An item left from a longer list is no child any more: with two panes shown, index 2
    // gives -1.
    const int index = m_items.key(QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child)), -1);
    return index < childCount() ? index : -1;
}

QAccessibleInterface *ZPreferencesIconViewAccessible::childAt(int x, int y) const
{
    // The point comes in screen coordinates, while indexAt() takes the view's own.
    return child(view()->indexAt(view()->mapFromGlobal(QPoint(x, y))));
}

QAccessibleInterface *ZPreferencesIconViewAccessible::focusChild() const
{
    if (view()->hasFocus() && view()->currentIndex() >= 0)
        return child(view()->currentIndex());
    return QAccessibleWidget::focusChild();
}

ZPreferencesIconAccessible::ZPreferencesIconAccessible(ZPreferencesIconView *view, int index)
    : m_view(view), m_index(index)
{
}

bool ZPreferencesIconAccessible::isValid() const
{
    // The view pointer clears itself when the view is destroyed, and the index may lie past the
    // end after the panes have changed.
    return m_view && m_index < int(m_view->bundles().size());
}

QWindow *ZPreferencesIconAccessible::window() const
{
    // windowHandle() is null until the top-level widget has its native window.
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface *ZPreferencesIconAccessible::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
}

QString ZPreferencesIconAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name || !isValid())
        return QString();
    return zak::preferencePaneLabel(*m_view->bundles()[size_t(m_index)]);
}

QRect ZPreferencesIconAccessible::rect() const
{
    if (!isValid())
        return QRect();
    const QRect cell = m_view->cellRect(m_index);
    // The cell is given in the view's coordinates, and accessibility clients expect the screen's.
    return QRect(m_view->mapToGlobal(cell.topLeft()), cell.size());
}

QAccessible::State ZPreferencesIconAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        // A client may still hold an item whose pane is gone; it learns so from this state and
        // gets no other flags.
        state.invalid = true;
        return state;
    }
    state.selectable = true;
    state.focusable = true;
    const bool current = m_view->currentIndex() == m_index;
    state.selected = current;
    state.focused = current && m_view->hasFocus();
    state.invisible = !m_view->isVisible();
    return state;
}

void *ZPreferencesIconAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the action base must come before the change to void *, because that base lies at
    // another address within the object than the first one.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

QStringList ZPreferencesIconAccessible::actionNames() const
{
    return {pressAction(), setFocusAction()};
}

void ZPreferencesIconAccessible::doAction(const QString &name)
{
    if (!isValid())
        return;
    // Setting the focus only makes the icon current; pressing also selects its bundle.
    if (name == setFocusAction()) {
        m_view->setCurrentIndex(m_index);
        m_view->setFocus(Qt::OtherFocusReason);
    } else if (name == pressAction()) {
        m_view->setCurrentIndex(m_index);
        m_view->setSelectedBundle(m_view->bundles()[size_t(m_index)]);
    }
}

QStringList ZPreferencesIconAccessible::keyBindingsForAction(const QString &name) const
{
    return name == pressAction() ? QStringList{QStringLiteral("Return"), QStringLiteral("Space")} : QStringList();
}

ZPreferencesGroupViewAccessible::ZPreferencesGroupViewAccessible(QWidget *view)
    : QAccessibleWidget(view, QAccessible::Grouping)
{
}

QList<QWidget *> ZPreferencesGroupViewAccessible::iconViews() const
{
    const auto *groups = static_cast<ZPreferencesGroupView *>(widget());
    QList<QWidget *> views;
    for (int i = 0; i < int(groups->groups().size()); ++i) {
        // Groups without an icon view are left out, so a child index is not always a group index:
        // if the second of three groups has none, child 1 is the third group.
        if (QWidget *icons = groups->groupIconView(i))
            views.append(icons);
    }
    return views;
}

QString ZPreferencesGroupViewAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return overviewName(widget());
    return QAccessibleWidget::text(t);
}

int ZPreferencesGroupViewAccessible::childCount() const
{
    return int(iconViews().size());
}

QAccessibleInterface *ZPreferencesGroupViewAccessible::child(int index) const
{
    // value() gives null for an index out of range, and the query then returns null as well.
    return QAccessible::queryAccessibleInterface(iconViews().value(index));
}

int ZPreferencesGroupViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Interfaces without an object, such as the single icons, cannot be one of the icon views.
    if (!child || !child->object())
        return -1;
    return int(iconViews().indexOf(qobject_cast<QWidget *>(child->object())));
}

QAccessibleInterface *ZPreferencesGroupViewAccessible::childAt(int x, int y) const
{
    for (QWidget *icons : iconViews()) {
        // The rectangle is built in screen coordinates to match the point; a point between the
        // lists belongs to no child.
        if (QRect(icons->mapToGlobal(QPoint(0, 0)), icons->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(icons);
    }
    return nullptr;
}
