/*
 * Turns items into rows through ZViewRows and hands selection work to the row operations shared
 * with tables, then turns rows back into items where items are the answer. Opening and closing do
 * not go through rows: they walk the model from parent to child with their own stack, so they also
 * reach items that are not shown, and a deep tree needs no deep call stack. Lazily filled models
 * are asked for more children before those children are counted.
 */
#include "ZAppKit/views/ZOutlineViewExtensions.h"

#include "ZAppKit/views/ZViewRows.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>
#include <vector>

namespace {

// Loads the children of an item that the model fills on demand. A model
// that still has more after one round is asked again the next time.
void fetchChildren(QAbstractItemModel *model, const QModelIndex &item)
{
    if (model->canFetchMore(item))
        model->fetchMore(item);
}

// Keeps the order of the items and any duplicates, and drops those whose row is negative. The
// caller passes the ZViewRows in, so one such object answers for the whole list.
QList<qint64> rowList(const ZViewRows &rows, const QModelIndexList &items)
{
    QList<qint64> result;
    result.reserve(items.size());
    for (const QModelIndex &item : items)
        if (const qint64 row = rows.row(item); row >= 0)
            result.append(row);
    return result;
}

} // namespace

namespace zak {

QModelIndex itemAtRow(const QTreeView *view, qint64 row)
{
    return indexOfRow(view, row);
}

qint64 rowForItem(const QTreeView *view, const QModelIndex &item)
{
    return rowOfIndex(view, item);
}

QModelIndexList itemsAtRows(const QTreeView *view, std::span<const qint64> rows)
{
    const ZViewRows viewRows(view);
    QModelIndexList items;
    items.reserve(qsizetype(rows.size()));
    // Rows without an item are skipped, so the result can be shorter than the input and its
    // positions need not match: rows 2, 99, 0 in a tree of five rows give the items of rows 2 and
    // 0.
    for (qint64 row : rows)
        if (const QModelIndex item = viewRows.index(row); item.isValid())
            items.append(item);
    return items;
}

QList<qint64> rowsForItems(const QTreeView *view, const QModelIndexList &items)
{
    return rowList(ZViewRows(view), items);
}

bool isItemSelected(const QTreeView *view, const QModelIndex &item)
{
    return isRowSelected(view, rowForItem(view, item));
}

QModelIndex selectedItem(const QTreeView *view)
{
    return itemAtRow(view, selectedRow(view));
}

QModelIndexList selectedItems(const QTreeView *view)
{
    const QList<qint64> rows = selectedRows(view);
    return itemsAtRows(view, rows);
}

void selectItem(QTreeView *view, const QModelIndex &item, ZSelectionChange change)
{
    const qint64 row = rowForItem(view, item);
    // An item without a row leaves the selection alone even for Replace. selectItems differs: it
    // passes the empty row list on, and replacing with that clears the selection.
    if (row >= 0)
        selectRows(view, {&row, 1}, change);
}

void selectItems(QTreeView *view, const QModelIndexList &items, ZSelectionChange change)
{
    const QList<qint64> rows = rowsForItems(view, items);
    selectRows(view, rows, change);
}

void deselectItem(QTreeView *view, const QModelIndex &item)
{
    const qint64 row = rowForItem(view, item);
    if (row >= 0)
        deselectRows(view, {&row, 1});
}

void deselectItems(QTreeView *view, const QModelIndexList &items)
{
    const QList<qint64> rows = rowsForItems(view, items);
    deselectRows(view, rows);
}

QModelIndexList expandedItems(const QTreeView *view)
{
    const ZViewRows rows(view);
    QModelIndexList items;
    for (qint64 row = 0, count = rows.count(); row < count; ++row)
        if (const QModelIndex item = rows.index(row); view->isExpanded(item) && view->model()->hasChildren(item))
            items.append(item);
    return items;
}

void expandItem(QTreeView *view, const QModelIndex &item, ZExpansion expansion)
{
    QAbstractItemModel *model = view->model();
    // Any cell of the row may be passed in; children and the expanded state belong to the index in
    // column 0. An index of another model, such as the source of a proxy, is turned away below
    // because this model cannot interpret it.
    const QModelIndex first = item.siblingAtColumn(0);
    if (!model || !first.isValid() || first.model() != model || !model->hasChildren(first))
        return;
    fetchChildren(model, first);
    if (expansion == ZExpansion::ItemOnly) {
        // Works for an item inside a closed parent too: Qt remembers it as expanded and shows it
        // open once the parent opens.
        view->expand(first);
        return;
    }
    // Load the whole subtree first, then open it in one layout pass.
    std::vector<QModelIndex> pending{first};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        fetchChildren(model, parent);
        // The count is taken after the fetch, so it includes rows just loaded. Pushing from the
        // last child to the first makes the first come off the stack next: children 0, 1, 2 are
        // pushed as 2, 1, 0, and the subtree of 0 is loaded before 1 is looked at.
        for (int row = model->rowCount(parent) - 1; row >= 0; --row) {
            const QModelIndex child = model->index(row, 0, parent);
            if (model->hasChildren(child))
                pending.push_back(child);
        }
    }
    view->expandRecursively(first);
}

void collapseItem(QTreeView *view, const QModelIndex &item, ZExpansion expansion)
{
    const QAbstractItemModel *model = view->model();
    const QModelIndex first = item.siblingAtColumn(0);
    if (!model || !first.isValid() || first.model() != model)
        return;
    // With ItemOnly the open items below keep their expanded state in Qt and show open again when
    // this item is reopened.
    if (expansion == ZExpansion::WithDescendants) {
        std::vector<QModelIndex> pending{first};
        std::vector<QModelIndex> open;
        // An item enters the open list after its parent, so reading the list backwards closes
        // children before parents. If the item has open children B and C, and B has an open child
        // D, the list becomes B, C, D and the order of closing is D, C, B, then the item itself.
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0, count = model->rowCount(parent); row < count; ++row) {
                const QModelIndex child = model->index(row, 0, parent);
                if (view->isExpanded(child)) {
                    open.push_back(child);
                    pending.push_back(child);
                }
            }
        }
        // The deepest last found first, so no collapse lays out what the
        // next one closes.
        for (auto it = open.crbegin(); it != open.crend(); ++it)
            view->collapse(*it);
    }
    view->collapse(first);
}

void expandItems(QTreeView *view, const QModelIndexList &items, ZExpansion expansion)
{
    for (const QModelIndex &item : items)
        expandItem(view, item, expansion);
}

void collapseItems(QTreeView *view, const QModelIndexList &items, ZExpansion expansion)
{
    for (const QModelIndex &item : items)
        collapseItem(view, item, expansion);
}

void expandAll(QTreeView *view)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    // Starts at the view's root index, so only the part of the model under that root is opened,
    // and a root that is filled on demand gets its first rows loaded as well.
    std::vector<QModelIndex> pending{view->rootIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        fetchChildren(model, parent);
        for (int row = model->rowCount(parent) - 1; row >= 0; --row) {
            const QModelIndex child = model->index(row, 0, parent);
            if (!child.isValid())
                continue;
            // An open child only needs its own children looked at, while a closed one is handed
            // over with its whole subtree. A leaf usually takes the second way, where expandItem
            // returns at once because it has no children.
            if (view->isExpanded(child))
                pending.push_back(child);
            else
                expandItem(view, child, ZExpansion::WithDescendants);
        }
    }
}

void collapseAll(QTreeView *view)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    const QModelIndex root = view->rootIndex();
    // Closing an item shifts the rows beneath it. From the bottom up, those belong to items
    // already dealt with.
    for (int row = model->rowCount(root) - 1; row >= 0; --row)
        collapseItem(view, model->index(row, 0, root), ZExpansion::WithDescendants);
}

bool shouldUseAlternateSelectedColorForItem(const QTreeView *view, const QModelIndex &item)
{
    return shouldUseAlternateSelectedColorForRow(view, rowForItem(view, item));
}

bool areChildrenSelected(const QTreeView *view, const QModelIndex &item)
{
    const QItemSelectionModel *selection = view->selectionModel();
    const QAbstractItemModel *model = view->model();
    if (!selection || !model)
        return false;
    if (!item.isValid())
        return selection->hasSelection();
    const QModelIndex first = item.siblingAtColumn(0);
    if (!view->isExpanded(first))
        return false;
    const QItemSelection selected = selection->selection();
    // A range counts by parent and rows alone, so one selected cell marks its whole row. A range
    // of rows 2 to 4 under one parent covers row 3 there, but not row 3 under another parent.
    const auto isSelected = [&](const QModelIndex &index) {
        return std::any_of(selected.cbegin(), selected.cend(), [&](const QItemSelectionRange &range) {
            return range.parent() == index.parent() && range.top() <= index.row() && range.bottom() >= index.row();
        });
    };
    // The item is only the starting point and is not tested itself: being selected does not make
    // the answer true.
    std::vector<QModelIndex> pending{first};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int row = 0, count = model->rowCount(parent); row < count; ++row) {
            const QModelIndex child = model->index(row, 0, parent);
            if (isSelected(child))
                return true;
            if (view->isExpanded(child))
                pending.push_back(child);
        }
    }
    return false;
}

} // namespace zak
