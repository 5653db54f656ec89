/*
 * Presents the shown subviews of a line layout view to Qt's accessibility layer as the children of
 * a list. Counting, fetching and finding a child each filter the subviews afresh and cache
 * nothing, so indexes agree only while no subview is added, removed, shown or hidden between the
 * calls.
 */
#include "ZAppKit/views/ZLineLayoutViewAccessible.h"

#include "ZAppKit/views/ZLineLayoutView.h"

namespace zak {

QAccessibleInterface *lineLayoutViewAccessibleFactory(const QString &className, QObject *object)
{
    if (className == u"ZLineLayoutView")
        return new ZLineLayoutViewAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace zak

ZLineLayoutViewAccessible::ZLineLayoutViewAccessible(QWidget *view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

// Hidden subviews are not in the list, as Qt leaves hidden widgets out.
QList<QWidget *> ZLineLayoutViewAccessible::shownSubviews() const
{
    QList<QWidget *> views = static_cast<ZLineLayoutView *>(widget())->subviews();
    // With the middle one of three subviews hidden, the last one is child 1, not 2.
    views.removeIf([](const QWidget *view) { return view->isHidden(); });
    return views;
}

QString ZLineLayoutViewAccessible::text(QAccessible::Text t) const
{
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty())
        text = widget()->window()->windowTitle();
    return text;
}

int ZLineLayoutViewAccessible::childCount() const
{
    return int(shownSubviews().size());
}

QAccessibleInterface *ZLineLayoutViewAccessible::child(int index) const
{
    // value() yields null for an index out of range, where at() would assert.
    return QAccessible::queryAccessibleInterface(shownSubviews().value(index));
}

int ZLineLayoutViewAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child || !child->object())
        return -1;
    return int(shownSubviews().indexOf(qobject_cast<QWidget *>(child->object())));
}
