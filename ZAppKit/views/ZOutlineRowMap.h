#pragma once
// ZOutlineRowMap: the rows of a tree view, numbered as the user sees them:
// the items shown (column 0 of each, children only under expanded parents,
// hidden rows left out) in display order from 0. Tree views keep no public
// numbering of their own, and the row-based operations of tables apply to
// outlines through it. The map is built on first use and kept until
// invalidate(); ZOutlineView invalidates its map on every change of the
// model or of what is expanded. Built by walking the shown items
// iteratively, so the depth of a tree never decides the depth of the stack.
// Main thread only.

#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPointer>

class QTreeView;

class ZOutlineRowMap {
public:
    explicit ZOutlineRowMap(const QTreeView *view);

    void invalidate();
    qint64 count();
    // The item (column 0) of the row; invalid outside the rows.
    QModelIndex itemAtRow(qint64 row);
    // The row of the item (any column of it); -1 when it is not shown.
    qint64 rowForItem(const QModelIndex &item);

private:
    void build();

    QPointer<const QTreeView> m_view;
    bool m_built = false;
    bool m_hashed = false;
    QList<QModelIndex> m_items;
    QHash<QModelIndex, qint64> m_rows; // filled on the first rowForItem
};
