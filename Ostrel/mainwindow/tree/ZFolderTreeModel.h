#pragma once
// ZFolderTreeModel: the folder tree as the model of its outline. A row shows
// the node's display name with, for a folder, its count in parentheses (the
// draft count for the account's drafts and queue folders, the unread count
// for the others), the node's icon, and stands out while the node or a node
// below it holds unread mail (bold, and in the unread colour when the
// settings ask for them); an offline account's row is greyed. A screen
// reader hears the name and the count in words ("INBOX, 2 unread").
//
// Persistent objects are the nodes' identifiers; finding one descends from
// the root by identifier prefixes, showing the rows on the way and
// connecting the store of each account row it passes that is not connected
// ("Could not open the account ..." when that fails; a cancelled password
// prompt says nothing). Main thread only.

#include <QFont>
#include <functional>

#include "ZAppKit/views/ZTreeNodeModel.h"

class ZFolderTreeNode;
class ZFolderTreeProperty;
class ZStore;

class ZFolderTreeModel : public ZTreeNodeModel {
    Q_OBJECT
public:
    explicit ZFolderTreeModel(ZTreeNode::Ptr root, QObject *parent = nullptr);

    // The appearance settings the rows follow (null: the desktop's).
    void setAppearance(std::shared_ptr<ZFolderTreeProperty> appearance);
    // The folder chooser's rows: no counts, and with showsPathsForIMAP the
    // stored name of an IMAP account's folders in place of the display name.
    void setShowsCounts(bool shows);
    void setShowsPathsForIMAP(bool shows);
    bool showsPathsForIMAP() const { return m_showsPathsForIMAP; }
    // Makes the data of a drag of rows; null (or no maker) refuses the drag.
    using DragDataMaker = std::function<QMimeData *(const QModelIndexList &indexes)>;
    void setDragDataMaker(DragDataMaker maker) { m_dragDataMaker = std::move(maker); }
    // Every row's data is read again (the settings or an account changed).
    void reloadAllRows();
    // The row's data is read again; with children, also its shown children's.
    void reloadRow(const ZTreeNode *node, bool withChildren = false);

    // The count a folder row shows; 0 for an account row.
    static qint64 shownCount(ZFolderTreeNode &node);
    // What a screen reader hears for the row.
    static QString accessibleText(ZFolderTreeNode &node);
    // Connects the store; false (after an alert naming the account, or
    // silently for a cancelled prompt) when that failed.
    static bool connectStore(const std::shared_ptr<ZStore> &store);

    // Inserts through the base, as one change of rows.
    void insertFolderNodes(const ZTreeNode::Ptr &parent, const QList<ZTreeNode::Ptr> &nodes, qint64 index);

    // No fetch inside another change of rows: a view or checker that asks
    // from that change's signals would nest a second change in it. The
    // children are fetched at the next ask.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QModelIndex outlineViewItemForPersistentObject(ZOutlineView *view, const QVariant &object) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

protected:
    QVariant nodeData(const ZTreeNode &node, int column, int role) const override;
    bool mayHaveChildren(const ZTreeNode &node) const override;

private:
    QModelIndex shownIndex(const ZTreeNode::Ptr &node);

    std::shared_ptr<ZFolderTreeProperty> m_appearance;
    DragDataMaker m_dragDataMaker;
    bool m_showsCounts = true;
    bool m_showsPathsForIMAP = false;
    int m_changing = 0; // changes of rows under way
};
