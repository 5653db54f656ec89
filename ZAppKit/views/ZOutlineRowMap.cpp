/*
 * Numbers the shown items of a tree view by a depth-first walk, kept as a list for row to item and
 * a hash for item to row. Each query calls build() first, which walks the tree once and then
 * returns at once until the map is invalidated. The indexes held are plain, not persistent, so a
 * change of the model makes them stale.
 */
#include "ZAppKit/views/ZOutlineRowMap.h"

#include <QTreeView>
#include <vector>

ZOutlineRowMap::ZOutlineRowMap(const QTreeView *view) : m_view(view) {}

void ZOutlineRowMap::invalidate()
{
    m_built = false;
    m_hashed = false;
    m_items.clear();
    m_rows.clear();
}

qint64 ZOutlineRowMap::count()
{
    build();
    return m_items.size();
}

QModelIndex ZOutlineRowMap::itemAtRow(qint64 row)
{
    build();
    return row >= 0 && row < m_items.size() ? m_items.at(row) : QModelIndex();
}

qint64 ZOutlineRowMap::rowForItem(const QModelIndex &item)
{
    build();
    if (!item.isValid() || !m_view || item.model() != m_view->model())
        return -1;
    if (!m_hashed) {
        m_rows.reserve(m_items.size());
        for (qint64 row = 0; row < m_items.size(); ++row)
            m_rows.insert(m_items.at(row), row);
        m_hashed = true;
    }
    return m_rows.value(item.siblingAtColumn(0), -1);
}

void ZOutlineRowMap::build()
{
    if (m_built)
        return;
    // Set before the model is looked up, so without a model the map counts as built and stays
    // empty until invalidate().
    m_built = true;
    const QAbstractItemModel *model = m_view ? m_view->model() : nullptr;
    if (!model)
        return;
    struct Level {
        QModelIndex parent;
        int next;
        int count;
    };
    const QModelIndex root = m_view->rootIndex();
    std::vector<Level> stack{{root, 0, model->rowCount(root)}};
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next >= level.count) {
            stack.pop_back();
            continue;
        }
        const int row = level.next++;
        const QModelIndex parent = level.parent;
        if (m_view->isRowHidden(row, parent))
            continue;
        const QModelIndex item = model->index(row, 0, parent);
        // With A open over A1 and A2, and B after it, the rows are A 0, A1 1, A2 2 and B 3.
        m_items.append(item);
        if (m_view->isExpanded(item)) {
            // May reallocate the stack: level is not used after this.
            const int children = model->rowCount(item);
            if (children > 0)
                stack.push_back({item, 0, children});
        }
    }
}
