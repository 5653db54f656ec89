/*
 * Keeps an item's action name and tag as dynamic properties of a plain QAction, so the readers
 * work without a subclass.
 */
#include "Ostrel/core/ZMenuItems.h"

#include "ZAppKit/application/ZActionTargets.h"

#include <QAction>

namespace {
constexpr char menuItemTagProperty[] = "tag";
constexpr char menuItemActionProperty[] = "zAction";
} // namespace

namespace ostrel {

QAction *newMenuItem(const QString &title, ZSelector action, QObject *parent)
{
    auto *item = new QAction(title, parent);
    if (!action) return item;
    item->setProperty(menuItemActionProperty, action.toString());
    // The item is also the connection's context, so the connection ends with it and the captured
    // pointer is not used after its deletion.
    QObject::connect(item, &QAction::triggered, item,
                     [item, action] { zak::sendAction(action, nullptr, item); });
    return item;
}

ZSelector menuItemAction(const QAction *item)
{
    return item ? ZSelector(item->property(menuItemActionProperty).toString()) : ZSelector();
}

qint64 menuItemTag(const QAction *item)
{
    return item ? item->property(menuItemTagProperty).toLongLong() : 0;
}

void setMenuItemTag(QAction *item, qint64 tag)
{
    if (item) item->setProperty(menuItemTagProperty, tag);
}

} // namespace ostrel
