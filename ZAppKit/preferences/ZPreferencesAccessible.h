#pragma once
// What screen readers see of the preferences overview, through Qt's
// accessibility bridge: an icon view is a list with one item per pane (named
// by the pane's label, pressed to open the pane, selected and focused as the
// current icon is); a group view is a group of those lists, one per group of
// panes, named by the group's title. The views install the factory
// themselves. Main thread only.

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class ZPreferencesIconView;

namespace zak {
// Makes the interfaces of the icon and group views; null for other objects.
QAccessibleInterface *preferencesAccessibleFactory(const QString &className, QObject *object);
} // namespace zak

class ZPreferencesIconViewAccessible : public QAccessibleWidget {
public:
    explicit ZPreferencesIconViewAccessible(ZPreferencesIconView *view);
    // Drops the item interfaces made so far.
    ~ZPreferencesIconViewAccessible() override;

    // The view's accessible name, else the window's title.
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    // The current icon while the view has the focus.
    QAccessibleInterface *focusChild() const override;

private:
    ZPreferencesIconView *view() const;

    // Item interfaces by index, made on first request; an item stands for
    // whatever pane is shown at its place.
    mutable QHash<int, QAccessible::Id> m_items;
};

// One pane's icon in an icon view.
class ZPreferencesIconAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ZPreferencesIconAccessible(ZPreferencesIconView *view, int index);

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // Press opens the pane, as a click does; set focus makes it current.
    QStringList actionNames() const override;
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &name) const override;

private:
    QPointer<ZPreferencesIconView> m_view;
    int m_index;
};

class ZPreferencesGroupViewAccessible : public QAccessibleWidget {
public:
    explicit ZPreferencesGroupViewAccessible(QWidget *view);

    QString text(QAccessible::Text t) const override;
    // The icon views of the groups that show panes, in order.
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    QList<QWidget *> iconViews() const;
};
