#pragma once
// ZDefaultFolderTreeNode: the row of one account in a folder tree, over the
// account's local store. Its folder is chosen each time its children load:
// the store's root folder, or for an IMAP account with a server path prefix
// the prefix folder (none when that folder does not exist), with the inbox
// shown first when it lies outside the prefix or is the prefix itself. Its
// name and identifier are the account's name; it shows no counts.
//
// Main thread only, like every node.

#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"

class ZDefaultFolderTreeNode : public ZFolderTreeNode {
    Z_OBJECT(ZDefaultFolderTreeNode)
public:
    ZDefaultFolderTreeNode() = default;
    explicit ZDefaultFolderTreeNode(std::shared_ptr<ZStore> store);

    static std::shared_ptr<ZDefaultFolderTreeNode> treeNodeWithStore(const std::shared_ptr<ZStore> &store);

    bool isDefaultFolderTreeNode() const override { return true; }
    std::shared_ptr<ZStore> store() const override { return _store; }
    // Before the first load, loads the children (which chooses the folder).
    std::shared_ptr<ZFolder> folder() override;

    // The account's name; "Untitled" for an account without one.
    QString name() const override;
    QString fullName() const override { return name(); }
    QString displayName() const override { return name(); }
    QString fullDisplayName() const override { return name(); }
    QVariant identifier() const override { return name(); }
    // "SmallAccount" for a mail account online, "SmallAccountOffline"
    // offline, "SmallLocalAccount" for a local account.
    QIcon image() override;

    bool isLeaf() override { return false; }
    bool isInbox() override { return false; }
    bool isOutbox() override { return false; }
    bool isDraft() override { return false; }
    bool isQueue() override { return false; }
    bool isTrash() override { return false; }
    bool isRemote() override { return false; }
    bool isReserved() override { return true; }
    bool holdsFolders() override { return true; }
    bool holdsMessages() override { return false; }
    qint64 messageCount() override { return 0; }
    qint64 newMessageCount() override { return 0; }
    qint64 unreadMessageCount() override { return 0; }
    qint64 draftMessageCount() override { return 0; }

    // A mail account: the last names of its inbox, outbox, draft, queue and
    // trash folders; a local account: its trash; others: none.
    QStringList defaultChildrenOrder() override;
    bool loadChildren() override;

private:
    bool loadAccountChildren();

    std::shared_ptr<ZStore> _store;
};
