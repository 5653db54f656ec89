/*
 * Serves a tree of nodes to Qt views lazily, recording in m_shown how many of a node's children
 * the views have been told about. Row counts and index lookups take their bounds from that record,
 * so children a node holds but has not announced stay out of sight. Shown rows are the first
 * children in node order: row r is child r. fetchMore lets children in through announceChildren,
 * while insert, remove, reload and sort change node and record together between Qt's change
 * signals. m_rowCache speeds up the way from node to row and is dropped when rows move.
 */
#include "ZAppKit/views/ZTreeNodeModel.h"

#include "ZBasic/support/ZArrayExtensions.h"

#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace {

// The node must already be owned by a shared_ptr, otherwise shared_from_this throws. The cast
// brings the pointer back to ZTreeNode.
ZTreeNode::Ptr sharedNode(ZTreeNode *node)
{
    return std::static_pointer_cast<ZTreeNode>(node->shared_from_this());
}

// An invalid QVariant falls to the default branch too, so a node without an identifier has no
// persistent object.
bool isPersistentValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

ZTreeNodeModel::ZTreeNodeModel(ZTreeNode::Ptr root, QObject *parent)
    : QAbstractItemModel(parent), m_root(std::move(root))
{
}

ZTreeNodeModel::~ZTreeNodeModel() = default;

void ZTreeNodeModel::setRootNode(ZTreeNode::Ptr root)
{
    // Clearing the record inside the reset makes views find zero rows afterwards and fetch the new
    // root's children afresh.
    beginResetModel();
    m_root = std::move(root);
    m_shown.clear();
    m_rowCache.clear();
    endResetModel();
}

void ZTreeNodeModel::setColumnCount(int count)
{
    count = std::max(count, 1);
    if (count == m_columns)
        return;
    // The rows already announced stay valid, so m_shown is kept; only the width of each row
    // changes.
    beginResetModel();
    m_columns = count;
    endResetModel();
}

// An invalid index means the root, which may itself be null; an index of another model gives null,
// because its internal pointer need not be a node.
ZTreeNode *ZTreeNodeModel::nodeAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return m_root.get();
    return index.model() == this ? static_cast<ZTreeNode *>(index.internalPointer()) : nullptr;
}

ZTreeNode::Ptr ZTreeNodeModel::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return sharedNode(static_cast<ZTreeNode *>(index.internalPointer()));
}

const ZTreeNodeModel::Shown *ZTreeNodeModel::shown(const ZTreeNode *node) const
{
    const auto it = m_shown.find(node);
    // A node destroyed behind the model's back may have left its address to
    // a new one: the expired entry does not count.
    return it != m_shown.end() && !it->second.node.expired() ? &it->second : nullptr;
}

// Gives 0 for a null node, one never fetched and one whose entry has expired. Callers that must
// tell "never fetched" from "fetched, but empty" ask shown() instead.
qint64 ZTreeNodeModel::shownRows(const ZTreeNode *node) const
{
    const Shown *entry = node ? shown(node) : nullptr;
    return entry ? entry->rows : 0;
}

// Answers -1 when the parent is gone or has shown nothing, and also for a child beyond the shown
// rows: with 3 of 5 children shown, the fourth has no row yet.
qint64 ZTreeNodeModel::rowOf(const ZTreeNode *node) const
{
    const ZTreeNode::Ptr parent = node->parent();
    const qint64 rows = shownRows(parent.get());
    if (rows == 0)
        return -1;
    if (const auto it = m_rowCache.find(node); it != m_rowCache.end())
        return it->second;
    // One pass over the siblings answers for all of them: views ask for
    // the parents of many rows at a time.
    for (qint64 row = 0; row < rows; ++row)
        m_rowCache[parent->childAtIndex(row).get()] = row;
    const auto it = m_rowCache.find(node);
    return it != m_rowCache.end() ? it->second : -1;
}

QModelIndex ZTreeNodeModel::indexForNode(const ZTreeNode *node, int column) const
{
    if (!node || node == m_root.get() || column < 0 || column >= m_columns)
        return QModelIndex();
    const qint64 row = rowOf(node);
    if (row < 0)
        return QModelIndex();
    // A row under its own parent is not enough: each ancestor up to the root must have a row too.
    // Running out of parents before meeting the root means the node hangs in another tree or in a
    // detached branch.
    for (ZTreeNode::Ptr ancestor = node->parent(); ancestor.get() != m_root.get(); ancestor = ancestor->parent())
        if (!ancestor || rowOf(ancestor.get()) < 0)
            return QModelIndex();
    return createIndex(int(row), column, const_cast<ZTreeNode *>(node));
}

QModelIndex ZTreeNodeModel::index(int row, int column, const QModelIndex &parent) const
{
    ZTreeNode *node = nodeAt(parent);
    // Only column 0 carries children, as is usual for Qt tree models, so a parent index in a later
    // column has none.
    if (!node || parent.column() > 0 || column < 0 || column >= m_columns || row < 0 || row >= shownRows(node))
        return QModelIndex();
    return createIndex(row, column, node->childAtIndex(row).get());
}

QModelIndex ZTreeNodeModel::parent(const QModelIndex &child) const
{
    const ZTreeNode *node = child.isValid() ? nodeAt(child) : nullptr;
    const ZTreeNode::Ptr parent = node ? node->parent() : nullptr;
    if (!parent || parent == m_root)
        return QModelIndex();
    const qint64 row = rowOf(parent.get());
    // The parent index is given in column 0 whatever the child's column, matching the rule in
    // index() and rowCount().
    return row < 0 ? QModelIndex() : createIndex(int(row), 0, parent.get());
}

int ZTreeNodeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(shownRows(nodeAt(parent)));
}

int ZTreeNodeModel::columnCount(const QModelIndex &) const
{
    return m_columns;
}

// Asks the cheapest source first: rows already shown, then children already loaded, and only then
// the guess of mayHaveChildren. Nothing here calls for the children of a node that has not loaded
// them.
bool ZTreeNodeModel::hasChildren(const QModelIndex &parent) const
{
    ZTreeNode *node = parent.column() > 0 ? nullptr : nodeAt(parent);
    if (!node)
        return false;
    if (shownRows(node) > 0)
        return true;
    if (node->areChildrenLoaded())
        return node->numberOfChildren() > 0;
    return mayHaveChildren(*node);
}

bool ZTreeNodeModel::canFetchMore(const QModelIndex &parent) const
{
    const ZTreeNode *node = parent.column() > 0 ? nullptr : nodeAt(parent);
    // Stays true until the children have been both announced and loaded. A node whose load hook
    // wants to be asked again therefore remains fetchable even with rows on show.
    return node && (!shown(node) || !node->areChildrenLoaded());
}

void ZTreeNodeModel::fetchMore(const QModelIndex &parent)
{
    if (ZTreeNode *node = parent.column() > 0 ? nullptr : nodeAt(parent))
        announceChildren(node, parent);
}

void ZTreeNodeModel::announceChildren(ZTreeNode *node, const QModelIndex &index)
{
    const qint64 before = shownRows(node);
    // The node may now hold more children than the views know of, yet rowCount still gives the old
    // number. Qt needs that until beginInsertRows has run.
    const qint64 count = node->numberOfChildren(); // loads them
    if (count < before) {
        // A hook that takes back what was shown breaks the contract; the
        // views start over rather than point at the wrong nodes.
        beginResetModel();
        m_shown.clear();
        m_rowCache.clear();
        endResetModel();
        return;
    }
    if (count == before) {
        // The entry is written even for zero children; without it canFetchMore would go on
        // answering true for an empty node.
        m_shown[node] = {sharedNode(node), count};
        return;
    }
    // Only the tail is new: with 3 rows shown and 5 children, rows 3 to 4 are inserted.
    beginInsertRows(index, int(before), int(count - 1));
    m_shown[node] = {sharedNode(node), count};
    m_rowCache.clear();
    endInsertRows();
}

void ZTreeNodeModel::forget(ZTreeNode *node)
{
    // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack.
    std::vector<ZTreeNode *> pending{node};
    while (!pending.empty()) {
        ZTreeNode *current = pending.back();
        pending.pop_back();
        // Read before the erase, after which shownRows would answer 0 and the descendants would
        // keep their entries.
        const qint64 rows = shownRows(current);
        m_shown.erase(current);
        // The smaller number keeps the walk inside the children the node still has, should it hold
        // fewer than were shown.
        const qint64 children = std::min(rows, current->numberOfChildren());
        for (qint64 row = 0; row < children; ++row)
            pending.push_back(current->childAtIndex(row).get());
    }
}

void ZTreeNodeModel::insertNode(const ZTreeNode::Ptr &parent, const ZTreeNode::Ptr &node, qint64 index)
{
    insertNodes(parent, {node}, index);
}

void ZTreeNodeModel::insertNodes(const ZTreeNode::Ptr &parent, const QList<ZTreeNode::Ptr> &nodes, qint64 index)
{
    QList<ZTreeNode::Ptr> added;
    // Null nodes are dropped first, because the row range below is computed from the number of
    // nodes really added.
    for (const ZTreeNode::Ptr &node : nodes)
        if (node)
            added.append(node);
    if (!parent || added.isEmpty())
        return;
    // indexForNode answers an invalid index both for the root and for a node out of sight, so the
    // root is told apart by comparing pointers here and in the test below.
    const QModelIndex parentIndex = parent == m_root ? QModelIndex() : indexForNode(parent.get());
    if (!shown(parent.get()) || (parent != m_root && !parentIndex.isValid())) {
        // Not shown yet: the next fetch shows them with the rest.
        parent->insertChildren(added, index);
        return;
    }
    // Children that were loaded but not announced get their rows first, so that index counts the
    // same children in the node and in the views.
    announceChildren(parent.get(), parentIndex);
    const qint64 count = shownRows(parent.get());
    // Checked before beginInsertRows, so the exception leaves no change half open. An index equal
    // to count appends.
    if (index < 0 || index > count)
        zb::detail::raiseBeyondBounds("insertChildren:atIndex:", index, count);
    // Two nodes at index 3 of 5 take rows 3 to 4, and the record grows to 7.
    beginInsertRows(parentIndex, int(index), int(index + added.size() - 1));
    parent->insertChildren(added, index);
    m_shown[parent.get()].rows += added.size();
    m_rowCache.clear();
    endInsertRows();
}

void ZTreeNodeModel::removeNode(const ZTreeNode::Ptr &node)
{
    const ZTreeNode::Ptr parent = node ? node->parent() : nullptr;
    if (!parent)
        return;
    const qint64 rows = shownRows(parent.get());
    const QModelIndex parentIndex = parent == m_root ? QModelIndex() : indexForNode(parent.get());
    const qint64 row = rows > 0 ? rowOf(node.get()) : -1;
    // The views know nothing of this node, so it leaves without signals; its entries are still
    // dropped in case part of its subtree was shown earlier.
    if (row < 0 || (parent != m_root && !parentIndex.isValid())) {
        forget(node.get());
        node->removeFromParent();
        m_rowCache.clear();
        return;
    }
    beginRemoveRows(parentIndex, int(row), int(row));
    // Must follow beginRemoveRows: Qt and the views may still walk the subtree through parent()
    // while that signal is out, and parent() needs the entries.
    forget(node.get());
    parent->removeChildAtIndex(row);
    m_shown[parent.get()].rows -= 1;
    m_rowCache.clear();
    endRemoveRows();
}

void ZTreeNodeModel::reloadChildren(const ZTreeNode::Ptr &node)
{
    if (!node)
        return;
    const qint64 rows = shownRows(node.get());
    const QModelIndex index = node == m_root ? QModelIndex() : indexForNode(node.get());
    const bool visible = rows > 0 && (node == m_root || index.isValid());
    if (visible)
        beginRemoveRows(index, 0, int(rows - 1));
    // The walk goes through the node's children, so it comes before they are marked as not loaded.
    // With the entry gone, canFetchMore answers true and the next fetch announces the children
    // from row 0.
    forget(node.get());
    node->setChildrenLoaded(false);
    m_rowCache.clear();
    if (visible)
        endRemoveRows();
}

void ZTreeNodeModel::sortChildren(const ZTreeNode::Ptr &node, const ZTreeNode::Comparator &comparator)
{
    sortShown(node, false, comparator);
}

void ZTreeNodeModel::sortAllChildren(const ZTreeNode::Ptr &node, const ZTreeNode::Comparator &comparator)
{
    sortShown(node, true, comparator);
}

void ZTreeNodeModel::sortShown(const ZTreeNode::Ptr &node, bool subtree, const ZTreeNode::Comparator &comparator)
{
    if (!node)
        return;
    const auto sort = [&] {
        if (subtree)
            comparator ? node->sortAllChildrenUsingFunction(comparator) : node->sortAllChildren();
        else
            comparator ? node->sortChildrenUsingFunction(comparator) : node->sortChildren();
    };
    const QModelIndex index = node == m_root ? QModelIndex() : indexForNode(node.get());
    // No view holds indexes below this node, so the order can change without layout signals.
    if (!shown(node.get()) || (node != m_root && !index.isValid())) {
        sort();
        return;
    }
    // Children loaded but not shown yet would be sorted in among the shown
    // ones: show them first.
    std::vector<ZTreeNode *> pending{node.get()};
    while (!pending.empty()) {
        ZTreeNode *current = pending.back();
        pending.pop_back();
        // Branches never fetched have no rows to protect and are left as they are.
        if (!shown(current))
            continue;
        announceChildren(current, current == m_root.get() ? QModelIndex() : indexForNode(current));
        if (!subtree)
            break;
        for (qint64 row = 0, rows = shownRows(current); row < rows; ++row)
            pending.push_back(current->childAtIndex(row).get());
    }
    // An empty list tells Qt that the layout may change anywhere, which suits a whole subtree and
    // the root.
    QList<QPersistentModelIndex> parents;
    if (!subtree && index.isValid())
        parents.append(index);
    Q_EMIT layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal, since views create persistent indexes in answer to it, and those
    // must be moved as well.
    const QModelIndexList before = persistentIndexList();
    sort();
    // Has to come before the loop below, or indexForNode would hand back the rows from before the
    // sort.
    m_rowCache.clear();
    QModelIndexList after;
    after.reserve(before.size());
    // The internal pointer still names the node after sorting, so an index at row 0 whose node
    // moved to row 2 becomes row 2 in the same column. Sorting changes no row counts, so m_shown
    // stays right.
    for (const QModelIndex &old : before)
        after.append(indexForNode(static_cast<ZTreeNode *>(old.internalPointer()), old.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

QVariant ZTreeNodeModel::data(const QModelIndex &index, int role) const
{
    const ZTreeNode *node = index.isValid() ? nodeAt(index) : nullptr;
    if (!node)
        return QVariant();
    QVariant value = nodeData(*node, index.column(), role);
    // Qt shows a tool tip that looks like HTML as rich text; the text of a
    // row (a subject, a sender) is shown as written.
    if (role == Qt::ToolTipRole && value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // The conversion escapes the markup, so a subject such as "<b>Sale</b>" shows its tags as
        // characters; other texts pass unchanged.
        if (Qt::mightBeRichText(text))
            value = Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
    }
    return value;
}

QVariant ZTreeNodeModel::nodeData(const ZTreeNode &node, int column, int role) const
{
    if (column == 0 && role == Qt::DisplayRole)
        return node.identifier();
    return QVariant();
}

bool ZTreeNodeModel::mayHaveChildren(const ZTreeNode &) const
{
    return true;
}

QVariant ZTreeNodeModel::outlineViewPersistentObjectForItem(ZOutlineView *, const QModelIndex &item)
{
    const ZTreeNode::Ptr node = nodeForIndex(item);
    const QVariant identifier = node ? node->identifier() : QVariant();
    return isPersistentValue(identifier) ? identifier : QVariant();
}

// Searches depth first, each node before its children, and answers the first match when several
// nodes share an identifier.
QModelIndex ZTreeNodeModel::outlineViewItemForPersistentObject(ZOutlineView *, const QVariant &object)
{
    if (!isPersistentValue(object) || !m_root)
        return QModelIndex();
    // The nodes shown so far, in display order; nothing is loaded for this.
    std::vector<std::pair<ZTreeNode *, qint64>> stack{{m_root.get(), 0}};
    while (!stack.empty()) {
        // These are references into the stack, so next is advanced before the emplace_back below,
        // which may move the elements; neither is used after it.
        auto &[parent, next] = stack.back();
        if (next >= shownRows(parent)) {
            stack.pop_back();
            continue;
        }
        ZTreeNode *child = parent->childAtIndex(next++).get();
        if (child->identifier() == object)
            return indexForNode(child);
        stack.emplace_back(child, 0);
    }
    return QModelIndex();
}
