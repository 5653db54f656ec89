#pragma once
// The address picker's two lists as models, and the delegate that draws
// the search text red in them. The group list shows the root's children
// (name and image); the address list shows the matched nodes at its top
// level and their children below ("Name" with the image, "Address"). A
// screen reader hears a row's name and address. Main thread only.

#include <QAbstractItemModel>
#include <QList>
#include <QPair>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>

class ZABRecordTreeNode;
class QAbstractItemView;

namespace zab {

// Where the search text occurs in the text, without regard to case, from
// left to right without overlap: (start, length) pairs. None for an empty
// search text.
QList<QPair<qsizetype, qsizetype>> searchMatchRanges(const QString &text, const QString &search);

} // namespace zab

class ZABGroupListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setNodes(const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes);
    const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes() const { return m_nodes; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<std::shared_ptr<ZABRecordTreeNode>> m_nodes;
};

class ZABAddressListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, AddressColumn = 1 };

    using QAbstractItemModel::QAbstractItemModel;

    // The top level; their children come from the nodes.
    void setNodes(const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes);
    // The top level and, for each, the children shown under it (a search
    // shows some lines of a card): the nodes themselves are not copied.
    void setRows(const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes,
                 const QList<QList<std::shared_ptr<ZABRecordTreeNode>>> &children);
    const QList<std::shared_ptr<ZABRecordTreeNode>> &nodes() const { return m_nodes; }
    std::shared_ptr<ZABRecordTreeNode> nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const ZABRecordTreeNode *node) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<std::shared_ptr<ZABRecordTreeNode>> m_nodes;
    QList<QList<std::shared_ptr<ZABRecordTreeNode>>> m_children; // one list per row of m_nodes
};

// Draws the cell's text with every occurrence of the search text red,
// except in rows drawn in the active selection colour.
class ZABSearchHighlightDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ZABSearchHighlightDelegate(QAbstractItemView *view, std::function<QString()> searchText);

    // The ranges drawn red in the cell now.
    QList<QPair<qsizetype, qsizetype>> highlightedRanges(const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QAbstractItemView *m_view;
    std::function<QString()> m_searchText;
};
