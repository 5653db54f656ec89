#pragma once
// Item-level operations on every outline (tree) view: its items are indexes
// of its model, column 0, and its rows the items it shows (ZOutlineRowMap).
// Items that are not shown (inside a closed parent) have no row: they are
// left out of what rows are asked for, and selecting one changes nothing.
// Main thread only.

#include <QList>
#include <QModelIndex>
#include <span>

#include "ZAppKit/views/ZTableViewExtensions.h"

class QTreeView;

namespace zak {

// Whether expanding or collapsing reaches the item's descendants too.
enum class ZExpansion { ItemOnly, WithDescendants };

QModelIndex itemAtRow(const QTreeView *view, qint64 row);
// -1 for an item that is not shown.
qint64 rowForItem(const QTreeView *view, const QModelIndex &item);
// The items of the rows in order, rows without an item left out.
QModelIndexList itemsAtRows(const QTreeView *view, std::span<const qint64> rows);
// The rows of the items in order, items that are not shown left out.
QList<qint64> rowsForItems(const QTreeView *view, const QModelIndexList &items);

bool isItemSelected(const QTreeView *view, const QModelIndex &item);
// The item of selectedRow; invalid without a selection.
QModelIndex selectedItem(const QTreeView *view);
// In row order.
QModelIndexList selectedItems(const QTreeView *view);
void selectItem(QTreeView *view, const QModelIndex &item, ZSelectionChange change);
// In one selection change; replacing with no shown item clears the selection.
void selectItems(QTreeView *view, const QModelIndexList &items, ZSelectionChange change);
void deselectItem(QTreeView *view, const QModelIndex &item);
void deselectItems(QTreeView *view, const QModelIndexList &items);

// The shown items that are expanded and have children, in row order (Qt
// also keeps leaves it was asked to expand as expanded).
QModelIndexList expandedItems(const QTreeView *view);
// Expanding with descendants loads every item below (the model's fetchMore).
void expandItem(QTreeView *view, const QModelIndex &item, ZExpansion expansion);
void collapseItem(QTreeView *view, const QModelIndex &item, ZExpansion expansion);
void expandItems(QTreeView *view, const QModelIndexList &items, ZExpansion expansion = ZExpansion::ItemOnly);
void collapseItems(QTreeView *view, const QModelIndexList &items, ZExpansion expansion = ZExpansion::ItemOnly);
// Expands every item of the tree: a closed item with all its descendants,
// an open one by going on with its children.
void expandAll(QTreeView *view);
// Collapses every top-level item with its descendants, the last first.
void collapseAll(QTreeView *view);

// The row test of shouldUseAlternateSelectedColorForRow for the item's row.
bool shouldUseAlternateSelectedColorForItem(const QTreeView *view, const QModelIndex &item);
// For an invalid item (the root): whether anything is selected. For a
// closed item: false. Otherwise whether a child is selected, or an open
// child has a selected descendant by the same test.
bool areChildrenSelected(const QTreeView *view, const QModelIndex &item);

} // namespace zak
