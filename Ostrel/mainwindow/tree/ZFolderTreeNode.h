#pragma once
// ZFolderTreeNode: one row of a folder tree (the folder pane of a main
// window, the folder chooser) over one folder: its name, icon, role and
// counts, its subfolders as children loaded on first access and kept in the
// order stored under "ChildrenOrder" in the folder's property file, and the
// folder's own notifications turned into node notifications. The account
// rows are ZDefaultFolderTreeNode; the invisible root has no folder and
// orders the accounts by the application data folder's property file.
//
// Node notifications (user info "node": the node concerned) are posted with
// the node itself as object, on the thread that posted the folder's
// notification; an owner observes them for every object and keeps those of
// nodes below its root once it is on the main thread. (Walking up to the
// root on a job thread would read parent links the main thread changes.)
// A change of a stored order by another writer (another window, a command)
// reaches a node on the main thread, and the node only announces it: its
// owner sorts the children through its model, so that no view is left
// pointing at rows that moved behind its back.
//
// Ownership as ZTreeNode: a node owns its folder and its children; made
// with the factories. Main thread only, except the folder callbacks.

#include <QIcon>
#include <QStringList>
#include <memory>
#include <optional>

#include "ZAppKit/tree/ZTreeNode.h"

class ZAccount;
class ZDefaultFolderTreeNode;
class ZFolder;
class ZFolderProperty;
class ZStore;

extern const QString ZFolderTreeNodeFolderConnectionDidChangeNotification;
extern const QString ZFolderTreeNodeMessageCountDidChangeNotification;
extern const QString ZFolderTreeNodeMessageDidChangeNotification;
extern const QString ZFolderTreeNodeChildrenOrderDidChangeNotification;
extern const QString ZFolderTreeNodeKey; // "node"

// The account rows' image resources.
extern const QString ZImageSmallAccount;        // "SmallAccount"
extern const QString ZImageSmallAccountOffline; // "SmallAccountOffline"
extern const QString ZImageSmallLocalAccount;   // "SmallLocalAccount"

class ZFolderTreeNode : public ZTreeNode {
    Z_OBJECT(ZFolderTreeNode)
public:
    using Ptr = std::shared_ptr<ZFolderTreeNode>;

    ZFolderTreeNode();
    ~ZFolderTreeNode() override;

    // A root without folder whose children order is the application data
    // folder's: the accounts, by name. Its children are marked loaded: the
    // owner adds them.
    static Ptr rootNode();
    static Ptr treeNodeWithFolder(const std::shared_ptr<ZFolder> &folder);
    // The account rows of the nodes, each once, in the order first met;
    // nodes outside an account are skipped.
    static QList<std::shared_ptr<ZDefaultFolderTreeNode>> defaultFolderTreeNodeCoverFromNodes(
        const QList<ZTreeNode::Ptr> &nodes);
    // The order of siblings by a stored order: listed names first, by their
    // place; the rest after them by locale-aware comparison of the names.
    static ZTreeNode::Comparator comparatorWithOrder(const std::optional<QStringList> &order);

    virtual bool isDefaultFolderTreeNode() const { return false; }
    // The node itself or its nearest ancestor that is an account row.
    std::shared_ptr<ZDefaultFolderTreeNode> defaultFolderTreeNode();
    virtual std::shared_ptr<ZStore> store() const;
    std::shared_ptr<ZAccount> account() const;
    // False only for a mail account that is offline.
    bool isOnline() const;

    virtual std::shared_ptr<ZFolder> folder();
    // Replaces the folder; a real change drops the children, which load
    // again from the new folder on the next access.
    void setFolder(const std::shared_ptr<ZFolder> &folder);

    virtual QString name() const;
    virtual QString fullName() const;
    virtual QString displayName() const;
    virtual QString fullDisplayName() const;
    virtual QIcon image();

    // Holds messages and has no children.
    virtual bool isLeaf();
    virtual bool isInbox();
    virtual bool isOutbox();
    virtual bool isDraft();
    virtual bool isQueue();
    virtual bool isTrash();
    virtual bool isRemote();
    virtual bool isReserved();
    virtual bool holdsFolders();
    virtual bool holdsMessages();

    bool hasNewMessages() { return newMessageCount() > 0; }
    bool hasUnreadMessages() { return unreadMessageCount() > 0; }
    bool hasDraftMessages() { return draftMessageCount() > 0; }
    // The node or any node below it (loading children on the way).
    bool hasNodesContainsNewMessages();
    bool hasNodesContainsUnreadMessages();
    // The folder's counts; a folder that vanished counts 0, any other
    // failure passes.
    virtual qint64 messageCount();
    virtual qint64 newMessageCount();
    virtual qint64 unreadMessageCount();
    virtual qint64 draftMessageCount();

    // By the parent's stored order (comparatorWithOrder); identity order
    // against other kinds of node.
    int compare(const ZTreeNode *other) const override;
    // The persistent path: "root", the account's name, or the parent's
    // identifier and the name joined by "/".
    QVariant identifier() const override;
    QString description() const override { return name(); }

    std::shared_ptr<ZFolderProperty> property() const { return _property; }
    // The order stored when a folder without one is first shown.
    virtual QStringList defaultChildrenOrder();
    // Stores the names of the children in their present order and writes
    // the file; with notify, the other nodes of the folder re-sort.
    void updateChildrenOrder() { updateChildrenOrderWithNotification(true); }
    void updateChildrenOrderWithNotification(bool notify);
    // The parent's updateChildrenOrderWithNotification.
    void updateOrder() { updateOrderWithNotification(true); }
    void updateOrderWithNotification(bool notify);

    bool loadChildren() override;

protected:
    // Fills the children from the folder's subfolders (the account's own
    // folder skipped), sorted and with the order stored.
    bool loadFolderChildren();
    void postNodeNotification(const QString &name);
    // The folder field, without the account row's loading.
    const std::shared_ptr<ZFolder> &folderField() const { return _folder; }

private:
    void folderDidChange(const QString &notificationName);
    void childrenOrderDidChange();
    void observeProperty();
    void releaseProperty();

    std::shared_ptr<ZFolder> _folder;
    std::shared_ptr<ZFolderProperty> _property;
    bool _beingUpdated = false;
};
