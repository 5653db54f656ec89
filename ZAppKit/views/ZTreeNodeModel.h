#pragma once
// ZTreeNodeModel: a tree of ZTreeNode as the data source of an outline. The
// root node stands for the invisible top of the tree; its children are the
// top-level rows. A node's children are loaded when a view first wants them
// (fetchMore), never before: until then the node has no rows and is shown
// as expandable when mayHaveChildren says so.
//
// Indexes point at the nodes. Once a node's children are shown, they change
// only through this model (insert, remove, reload, sort), which tells the
// views; a loadChildren hook that answers false (asked again later) may only
// append. The model keeps the root alive, the root its tree.
//
// Persistent objects (the stored selection of an outline) are the nodes'
// identifiers when those are texts or numbers; a stored one is found again
// among the nodes shown so far. Subclasses give the cells' data in nodeData.
// Main thread only.

#include <QAbstractItemModel>
#include <unordered_map>

#include "ZAppKit/tree/ZTreeNode.h"
#include "ZAppKit/views/ZOutlineViewDelegate.h"

class ZTreeNodeModel : public QAbstractItemModel,
                       public ZOutlineViewPersistentObjectForItem,
                       public ZOutlineViewItemForPersistentObject {
    Q_OBJECT
public:
    // A null root is an empty tree.
    explicit ZTreeNodeModel(ZTreeNode::Ptr root, QObject *parent = nullptr);
    ~ZTreeNodeModel() override;

    const ZTreeNode::Ptr &rootNode() const { return m_root; }
    // Replaces the whole tree (a model reset).
    void setRootNode(ZTreeNode::Ptr root);
    // The node of an index of this model; null for an invalid one (the root).
    ZTreeNode::Ptr nodeForIndex(const QModelIndex &index) const;
    // Invalid for the root and for a node not shown in this model.
    QModelIndex indexForNode(const ZTreeNode *node, int column = 0) const;
    void setColumnCount(int count);

    // Inserts nodes under a parent of this tree at the index (NSRangeException
    // for an index beyond its children); a parent whose children were not
    // shown yet simply gets them.
    void insertNodes(const ZTreeNode::Ptr &parent, const QList<ZTreeNode::Ptr> &nodes, qint64 index);
    void insertNode(const ZTreeNode::Ptr &parent, const ZTreeNode::Ptr &node, qint64 index);
    // Takes the node (with its subtree) out of its parent.
    void removeNode(const ZTreeNode::Ptr &node);
    // Forgets the node's children; they are loaded again when next wanted.
    void reloadChildren(const ZTreeNode::Ptr &node);
    // Sorts the node's children (with a null comparator by their compare),
    // or its whole subtree; indexes kept by views follow their nodes.
    void sortChildren(const ZTreeNode::Ptr &node, const ZTreeNode::Comparator &comparator = {});
    void sortAllChildren(const ZTreeNode::Ptr &node, const ZTreeNode::Comparator &comparator = {});

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QVariant outlineViewPersistentObjectForItem(ZOutlineView *view, const QModelIndex &item) override;
    QModelIndex outlineViewItemForPersistentObject(ZOutlineView *view, const QVariant &object) override;

protected:
    // The base shows the identifier as the text of column 0. A tool tip
    // given as a string is shown as plain text, even when it looks like
    // HTML.
    virtual QVariant nodeData(const ZTreeNode &node, int column, int role) const;
    // Whether a node whose children are not loaded shows as expandable; the
    // base says yes.
    virtual bool mayHaveChildren(const ZTreeNode &node) const;

private:
    struct Shown {
        std::weak_ptr<ZTreeNode> node; // tells a node from a later one at the same address
        qint64 rows = 0;
    };

    ZTreeNode *nodeAt(const QModelIndex &index) const;
    const Shown *shown(const ZTreeNode *node) const;
    qint64 shownRows(const ZTreeNode *node) const;
    qint64 rowOf(const ZTreeNode *node) const;
    // Shows the children the node has beyond those shown.
    void announceChildren(ZTreeNode *node, const QModelIndex &index);
    // Drops the node and its shown descendants from what is shown.
    void forget(ZTreeNode *node);
    void sortShown(const ZTreeNode::Ptr &node, bool subtree, const ZTreeNode::Comparator &comparator);

    ZTreeNode::Ptr m_root;
    int m_columns = 1;
    std::unordered_map<const ZTreeNode *, Shown> m_shown;
    mutable std::unordered_map<const ZTreeNode *, qint64> m_rowCache; // cleared on every change
};
