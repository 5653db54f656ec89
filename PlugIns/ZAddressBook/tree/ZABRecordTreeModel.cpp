/*
 * Presents the tree of address book nodes as an outline of two columns, with texts for a screen
 * reader. The base model walks the tree and nodeData() answers for one node, asking it afresh for
 * name, value and image, so nothing is cached here. What a node is gets put into words by
 * kindOf(), which serves both accessible roles.
 */
#include "PlugIns/ZAddressBook/tree/ZABRecordTreeModel.h"

#include "PlugIns/ZAddressBook/book/ZABImages.h"
#include "PlugIns/ZAddressBook/tree/ZABRecordTreeNode.h"

namespace {

QString kindOf(const ZABRecordTreeNode &node)
{
    if (node.isAll())
        return zab::localizedString("every card");
    // Asked before isGroup(), because a smart group is a group too and would be announced as a
    // plain one.
    if (node.isSmartGroup())
        return zab::localizedString("smart group");
    if (node.isGroup())
        return zab::localizedString("group");
    if (node.isPerson())
        return zab::localizedString("card");
    return zab::localizedString("e-mail address");
}

} // namespace

ZABRecordTreeModel::ZABRecordTreeModel(std::shared_ptr<ZABRecordTreeNode> root, QObject *parent)
    : ZTreeNodeModel(std::move(root), parent)
{
    setColumnCount(2);
}

QVariant ZABRecordTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section == NameColumn ? zab::localizedString("Name") : zab::localizedString("Address");
}

QVariant ZABRecordTreeModel::nodeData(const ZTreeNode &treeNode, int column, int role) const
{
    const auto *node = dynamic_cast<const ZABRecordTreeNode *>(&treeNode);
    // A node of another class has nothing to show, so the view gets empty data.
    if (!node)
        return QVariant();
    const QString name = node->name();
    const QString value = node->value();
    switch (role) {
    case Qt::DisplayRole:
        return column == NameColumn ? name : value;
    case Qt::DecorationRole:
        return column == NameColumn ? QVariant(node->image()) : QVariant();
    case Qt::ToolTipRole:
        return value.isEmpty() ? QVariant() : QVariant(value);
    case Qt::AccessibleTextRole: {
        if (column == ValueColumn)
            return value;
        QStringList parts{name};
        // An empty value is left out, or All would be read as "All, , every card".
        if (!value.isEmpty())
            parts << value;
        parts << kindOf(*node);
        return parts.join(QLatin1String(", "));
    }
    case Qt::AccessibleDescriptionRole:
        return kindOf(*node);
    default:
        return QVariant();
    }
}

bool ZABRecordTreeModel::mayHaveChildren(const ZTreeNode &) const
{
    // Trees are built whole: a node that never got children has none.
    return false;
}
