#pragma once
// ZViewRows: the row numbering of one table or outline for the duration of
// one operation. A table's rows are its model's rows under the root index;
// an outline's rows come from its row map (ZOutlineView keeps one up to date;
// for another tree view one is built for this object). Main thread only.

#include <QModelIndex>
#include <memory>

class QAbstractItemView;
class QTreeView;
class ZOutlineRowMap;

class ZViewRows {
public:
    explicit ZViewRows(const QAbstractItemView *view);
    ~ZViewRows();
    ZViewRows(const ZViewRows &) = delete;
    ZViewRows &operator=(const ZViewRows &) = delete;

    qint64 count() const;
    // Column 0 of the row; invalid outside the rows.
    QModelIndex index(qint64 row) const;
    // -1 for an index of another model or one that is not shown.
    qint64 row(const QModelIndex &index) const;
    // The row under the viewport point (its height only); -1 when none.
    qint64 rowAt(QPoint point) const;
    // The row across the viewport; empty outside the rows.
    QRect rect(qint64 row) const;

private:
    const QAbstractItemView *m_view;
    const QTreeView *m_tree = nullptr;
    ZOutlineRowMap *m_map = nullptr;
    std::unique_ptr<ZOutlineRowMap> m_ownMap;
};
