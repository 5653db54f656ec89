#pragma once
// ZABRecordTreeModel: the address picker's tree as the model of an outline:
// column 0 the node's name with its image, column 1 its value (a card's
// address). A screen reader hears a row as its name, its address and what
// it is ("Bob Smith, bob@example.org, card"); every row is reachable with
// the arrow keys of the view, which opens cards of several addresses with
// Right. Main thread only.

#include "ZAppKit/views/ZTreeNodeModel.h"

class ZABRecordTreeNode;

class ZABRecordTreeModel : public ZTreeNodeModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ValueColumn = 1 };

    explicit ZABRecordTreeModel(std::shared_ptr<ZABRecordTreeNode> root, QObject *parent = nullptr);

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    QVariant nodeData(const ZTreeNode &node, int column, int role) const override;
    bool mayHaveChildren(const ZTreeNode &node) const override;
};
