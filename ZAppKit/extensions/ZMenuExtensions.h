#pragma once
// Menus that drop items without leaving stray separators, submenu look-up,
// and re-inserting an item so the menu shows it anew. Removed actions are
// not deleted (their owner decides), except separators the menu itself owns.
// Main thread only.

class QAction;
class QMenu;

namespace zak {

// Removes the item at the index (NSRangeException for a bad one). When the
// item was not a separator and items remain, also removes at most one
// separator the removal left out of place: one now first, one now last, or
// the first of two now adjacent.
void ZAK_smartRemoveItemAtIndex(QMenu *menu, int index);
// The item that carries the submenu; null when none.
QAction *ZAK_itemWithSubmenu(const QMenu *menu, const QMenu *submenu);
// Removes the item from its menu and inserts it again at the same place.
void forceUpdate(QMenu *menu, QAction *item);

} // namespace zak
