#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Ostrel/mainwindow/rows/ZMessageDragSource.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeDragTypes.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QApplication>
#include <QPalette>

namespace {

ZFolderTreeNode &folderNode(const ZTreeNode &node)
{
    // The nodes answer their counts and icons through calls that may load
    // or cache; the model's reads do not change what a row shows.
    return const_cast<ZFolderTreeNode &>(static_cast<const ZFolderTreeNode &>(node));
}

bool showsDraftCount(ZFolderTreeNode &node)
{
    const auto mail = std::dynamic_pointer_cast<ZMailAccount>(node.account());
    if (!mail)
        return false;
    const QString fullName = node.fullName();
    return fullName == mail->draftFolderName() || fullName == mail->queueFolderName();
}

bool isOfflineAccountRow(ZFolderTreeNode &node)
{
    return node.isDefaultFolderTreeNode() && !node.isOnline();
}

} // namespace

ZFolderTreeModel::ZFolderTreeModel(ZTreeNode::Ptr root, QObject *parent) : ZTreeNodeModel(std::move(root), parent) {}

void ZFolderTreeModel::setAppearance(std::shared_ptr<ZFolderTreeProperty> appearance)
{
    m_appearance = std::move(appearance);
    reloadAllRows();
}

void ZFolderTreeModel::reloadAllRows()
{
    // Through every shown row: a reset would close the open ones.
    const auto reloadBelow = [this](const ZTreeNode::Ptr &top, const auto &self) -> void {
        const QModelIndex parent = top == rootNode() ? QModelIndex() : indexForNode(top.get());
        const int rows = rowCount(parent);
        if (rows == 0)
            return;
        Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, columnCount() - 1, parent));
        for (int row = 0; row < rows; ++row)
            self(nodeForIndex(index(row, 0, parent)), self);
    };
    if (rootNode())
        reloadBelow(rootNode(), reloadBelow);
}

void ZFolderTreeModel::reloadRow(const ZTreeNode *node, bool withChildren)
{
    const QModelIndex at = indexForNode(node);
    if (at.isValid())
        Q_EMIT dataChanged(at, at.siblingAtColumn(columnCount() - 1));
    const QModelIndex parent = node == rootNode().get() ? QModelIndex() : at;
    if (!withChildren || (!parent.isValid() && node != rootNode().get()))
        return;
    if (const int rows = rowCount(parent); rows > 0)
        Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, columnCount() - 1, parent));
}

qint64 ZFolderTreeModel::shownCount(ZFolderTreeNode &node)
{
    if (node.isDefaultFolderTreeNode())
        return 0;
    return showsDraftCount(node) ? node.draftMessageCount() : node.unreadMessageCount();
}

QString ZFolderTreeModel::accessibleText(ZFolderTreeNode &node)
{
    const QString name = node.displayName();
    if (node.isDefaultFolderTreeNode()) {
        QString text = name;
        if (!node.isOnline())
            text = zFormat(ZLocalizedString("MainWindow", "%@, offline"), text);
        if (node.hasNodesContainsUnreadMessages())
            text = zFormat(ZLocalizedString("MainWindow", "%@, unread mail"), text);
        return text;
    }
    const qint64 count = shownCount(node);
    if (count <= 0)
        return name;
    return showsDraftCount(node) ? zFormat(ZLocalizedString("MainWindow", "%@, %ld drafts"), name, count)
                                 : zFormat(ZLocalizedString("MainWindow", "%@, %ld unread"), name, count);
}

bool ZFolderTreeModel::connectStore(const std::shared_ptr<ZStore> &store)
{
    if (!store)
        return false;
    try {
        store->connect();
        return true;
    } catch (const ZException &e) {
        if (e.name() == ZUserAbortException)
            return false;
        const std::shared_ptr<ZAccount> account = ZAccount::accountOfStore(*store);
        ZSystemAlert::displayNotice(
            zFormat(ZLocalizedString("MainWindow", "Could not open the account \"%@\"."),
                    account ? account->name() : QString()),
            e.reason());
        return false;
    }
}

void ZFolderTreeModel::insertFolderNodes(const ZTreeNode::Ptr &parent, const QList<ZTreeNode::Ptr> &nodes,
                                         qint64 index)
{
    ++m_changing;
    try {
        insertNodes(parent, nodes, index);
    } catch (...) {
        --m_changing;
        throw;
    }
    --m_changing;
}

bool ZFolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    return m_changing == 0 && ZTreeNodeModel::canFetchMore(parent);
}

void ZFolderTreeModel::fetchMore(const QModelIndex &parent)
{
    if (m_changing > 0)
        return;
    ++m_changing;
    try {
        ZTreeNodeModel::fetchMore(parent);
    } catch (...) {
        --m_changing;
        throw;
    }
    --m_changing;
}

Qt::ItemFlags ZFolderTreeModel::flags(const QModelIndex &index) const
{
    // Names are changed by the folder commands, never by editing a row.
    // Whether a drag starts or a drop lands is the outline's owner's call.
    const Qt::ItemFlags flags = (ZTreeNodeModel::flags(index) & ~Qt::ItemIsEditable) | Qt::ItemIsDropEnabled;
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

void ZFolderTreeModel::setShowsCounts(bool shows)
{
    m_showsCounts = shows;
    reloadAllRows();
}

void ZFolderTreeModel::setShowsPathsForIMAP(bool shows)
{
    m_showsPathsForIMAP = shows;
    reloadAllRows();
}

QStringList ZFolderTreeModel::mimeTypes() const
{
    return {ZFolderTreeNodePboardType, ZDefaultFolderTreeNodePboardType, ZMessageTreeNodePboardType,
            QStringLiteral("text/uri-list")};
}

QMimeData *ZFolderTreeModel::mimeData(const QModelIndexList &indexes) const
{
    return m_dragDataMaker ? m_dragDataMaker(indexes) : nullptr;
}

Qt::DropActions ZFolderTreeModel::supportedDragActions() const
{
    // Rows only ever move; a move never takes rows out of the model here
    // (the tree follows the store), as removeRows stays refused.
    return Qt::MoveAction;
}

Qt::DropActions ZFolderTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QVariant ZFolderTreeModel::nodeData(const ZTreeNode &treeNode, int column, int role) const
{
    if (column != 0 || !dynamic_cast<const ZFolderTreeNode *>(&treeNode))
        return QVariant();
    ZFolderTreeNode &node = folderNode(treeNode);
    switch (role) {
    case Qt::DisplayRole: {
        if (!m_showsCounts) {
            const bool path = m_showsPathsForIMAP && !node.isDefaultFolderTreeNode()
                              && std::dynamic_pointer_cast<ZIMAPAccount>(node.account());
            const QString name = path ? node.name() : node.displayName();
            return name.isNull() ? QStringLiteral("") : name;
        }
        const qint64 count = shownCount(node);
        const QString name = node.displayName();
        return count > 0 ? name + zFormat(" (%ld)", count) : name;
    }
    case Qt::AccessibleTextRole:
        return m_showsCounts ? accessibleText(node) : nodeData(treeNode, column, Qt::DisplayRole);
    case Qt::DecorationRole:
        return node.image();
    case Qt::FontRole: {
        QFont font = m_appearance ? m_appearance->font() : QApplication::font();
        if ((!m_appearance || m_appearance->usesBoldFontForUnread()) && node.hasNodesContainsUnreadMessages())
            font.setBold(true);
        return font;
    }
    case Qt::ForegroundRole: {
        if (isOfflineAccountRow(node))
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        if (m_appearance && m_appearance->usesColorFontForUnread() && node.hasNodesContainsUnreadMessages()) {
            const QColor unread = m_appearance->foregroundColorForUnread();
            if (unread.isValid())
                return unread;
        }
        if (m_appearance) {
            const QColor foreground = m_appearance->foregroundColor();
            if (foreground.isValid())
                return foreground;
        }
        return QVariant();
    }
    default:
        return QVariant();
    }
}

bool ZFolderTreeModel::mayHaveChildren(const ZTreeNode &node) const
{
    const auto *folder = dynamic_cast<const ZFolderTreeNode *>(&node);
    return folder && !folderNode(node).isLeaf();
}

QModelIndex ZFolderTreeModel::shownIndex(const ZTreeNode::Ptr &node)
{
    const QModelIndex at = node == rootNode() ? QModelIndex() : indexForNode(node.get());
    if (canFetchMore(at))
        fetchMore(at);
    return at;
}

QModelIndex ZFolderTreeModel::outlineViewItemForPersistentObject(ZOutlineView *, const QVariant &object)
{
    if (object.typeId() != QMetaType::QString || !rootNode())
        return QModelIndex();
    const QString wanted = object.toString();
    ZTreeNode::Ptr level = rootNode();
    while (level) {
        const QModelIndex parent = shownIndex(level);
        ZTreeNode::Ptr next;
        for (int row = 0, rows = rowCount(parent); row < rows && !next; ++row) {
            const auto child = std::dynamic_pointer_cast<ZFolderTreeNode>(nodeForIndex(index(row, 0, parent)));
            if (!child)
                continue;
            if (child->isDefaultFolderTreeNode()) {
                const std::shared_ptr<ZStore> store = child->store();
                if (store && !store->isConnected()) {
                    connectStore(store);
                    reloadRow(child.get());
                }
            }
            const QString identifier = child->identifier().toString();
            if (identifier == wanted)
                return indexForNode(child.get());
            if (wanted.startsWith(identifier + u'/'))
                next = child;
        }
        level = next;
    }
    return QModelIndex();
}
