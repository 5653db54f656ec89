#pragma once
// Toolbars: the item with an identifier (an action's object name), the
// toolbar's own view, and its context-menu switch. Main thread only.

#include <QString>

class QAction;
class QToolBar;
class QWidget;

namespace zak {

// NSInvalidArgumentException for a null identifier; null when no item has it.
QAction *ZAK_itemWithItemIdentifier(const QToolBar *toolbar, const QString &identifier);
QWidget *ZAK_toolbarView(QToolBar *toolbar);
bool ZAK_wantsToolbarContextMenu(const QToolBar *toolbar);
void ZAK_setWantsToolbarContextMenu(QToolBar *toolbar, bool wants);

} // namespace zak
