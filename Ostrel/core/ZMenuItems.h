#pragma once
// Menu items the settings hand out (label items, text-encoding items): a
// QAction whose trigger sends an action by name along the responder chain
// (zak::sendAction with no target, the item as sender), with a tag or a
// represented object the receiver reads back from its sender. The tag is the
// action's "tag" property; the represented object is its data(). Main
// thread only.

#include <QString>
#include <QVariant>

#include "Platform/runtime/ZSelector.h"

class QAction;
class QObject;

namespace ostrel {

// A new item owned by parent (may be null: the caller owns it), titled,
// without key equivalent; a null action sends nothing.
QAction *newMenuItem(const QString &title, ZSelector action, QObject *parent);
// The action the item sends; null when none.
ZSelector menuItemAction(const QAction *item);
// The tag (0 when none was set).
qint64 menuItemTag(const QAction *item);
void setMenuItemTag(QAction *item, qint64 tag);

} // namespace ostrel
