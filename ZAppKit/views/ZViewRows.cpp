/*
 * Numbers the rows of one item view in one of two ways, chosen in the constructor. For a tree view
 * m_map is set and translates between rows and items; for other views it stays null and the
 * model's own rows under the root index count. The lookups branch on that, and rect builds on
 * index to reject rows out of range.
 */
#include "ZAppKit/views/ZViewRows.h"

#include "ZAppKit/views/ZOutlineRowMap.h"
#include "ZAppKit/views/ZOutlineView.h"

#include <QTableView>
#include <QTreeView>

ZViewRows::ZViewRows(const QAbstractItemView *view) : m_view(view)
{
    m_tree = qobject_cast<const QTreeView *>(view);
    if (!m_tree)
        return;
    if (auto *outline = qobject_cast<const ZOutlineView *>(view)) {
        // Borrowed from the outline, so this object must not outlive the view; m_ownMap stays
        // empty.
        m_map = &outline->rowMap();
    } else {
        m_ownMap = std::make_unique<ZOutlineRowMap>(m_tree);
        m_map = m_ownMap.get();
    }
}

// Defined here, where ZOutlineRowMap is a complete type, as the unique_ptr needs to delete it.
ZViewRows::~ZViewRows() = default;

qint64 ZViewRows::count() const
{
    if (m_map)
        return m_map->count();
    const QAbstractItemModel *model = m_view->model();
    return model ? model->rowCount(m_view->rootIndex()) : 0;
}

QModelIndex ZViewRows::index(qint64 row) const
{
    if (m_map)
        return m_map->itemAtRow(row);
    const QAbstractItemModel *model = m_view->model();
    if (!model || row < 0 || row >= count())
        return QModelIndex();
    return model->index(int(row), 0, m_view->rootIndex());
}

qint64 ZViewRows::row(const QModelIndex &index) const
{
    if (m_map)
        return m_map->rowForItem(index);
    // The column plays no part: an index in any column gives its row, provided it lies directly
    // under the root index.
    if (!index.isValid() || index.model() != m_view->model() || index.parent() != m_view->rootIndex())
        return -1;
    return index.row();
}

qint64 ZViewRows::rowAt(QPoint point) const
{
    if (m_tree) {
        // Any column of the row will do; x = 0 lies in the first one shown.
        const QModelIndex index = m_tree->indexAt(QPoint(0, point.y()));
        return index.isValid() ? row(index) : -1;
    }
    if (auto *table = qobject_cast<const QTableView *>(m_view))
        return table->rowAt(point.y());
    return row(m_view->indexAt(QPoint(0, point.y())));
}

QRect ZViewRows::rect(qint64 row) const
{
    const QModelIndex item = index(row);
    if (!item.isValid())
        return QRect();
    const int width = m_view->viewport()->width();
    // A table's row geometry comes from the row itself, so it does not depend on where column 0 is
    // scrolled.
    if (auto *table = qobject_cast<const QTableView *>(m_view))
        return QRect(0, table->rowViewportPosition(int(row)), width, table->rowHeight(int(row)));
    // Only the cell's vertical extent is used: a cell at y 40, 20 high, in a viewport 300 wide
    // gives (0, 40, 300, 20).
    const QRect cell = m_view->visualRect(item);
    return cell.isValid() ? QRect(0, cell.y(), width, cell.height()) : QRect();
}
