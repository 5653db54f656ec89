#pragma once
// The tree the subscription panel shows: ZIMAPSubscriptionNode is one
// server folder (its name with "/" as separator, its type bits as the
// server lists them, and its subscription: the server's state and whether
// the user toggled it away from that), and ZIMAPSubscriptionTree builds
// the tree from a ZIMAPGetSubscriptionsCommand's results and lists what
// the user changed.
//
// Building asks the folders only what their listing told (names,
// delimiters, types), so it runs on the listing's thread; the finished
// tree then belongs to the main thread. No locks: one thread at a time.

#include <QString>

#include "ZAppKit/tree/ZTreeNode.h"
#include "ZMessage/store/ZFolder.h"

class ZAccount;

class ZIMAPSubscriptionNode : public ZTreeNode {
    Z_OBJECT(ZIMAPSubscriptionNode)
public:
    // path: null for the root; type: ZFolder type bits, 0 for a subscribed
    // folder the server does not list.
    ZIMAPSubscriptionNode(const QString &path, quint64 folderType, bool subscribed);

    const QString &path() const { return _path; }
    QVariant identifier() const override { return _path; }
    quint64 folderType() const { return _folderType; }
    void setFolderType(quint64 type) { _folderType = type; }
    // What the user sees: the server's state, inverted when modified.
    bool isSubscribed() const { return _isSubscribed != _isModified; }
    // Modified when the value differs from the server's state.
    void setSubscribed(bool subscribed) { _isModified = subscribed != _isSubscribed; }
    // The server's state, and setting it (which clears modified).
    bool serverSubscribed() const { return _isSubscribed; }
    void setServerSubscribed(bool subscribed)
    {
        _isSubscribed = subscribed;
        _isModified = false;
    }
    bool isModified() const { return _isModified; }
    // Whether the check box may change: a folder that holds messages, or
    // one subscribed on the server (which can always be unsubscribed).
    bool isSubscriptionEditable() const { return (_folderType & ZFolder::HoldsMessages) || _isSubscribed; }

private:
    const QString _path;
    quint64 _folderType;
    bool _isSubscribed;
    bool _isModified = false;
};

namespace ZIMAPSubscriptionTree {

using Node = std::shared_ptr<ZIMAPSubscriptionNode>;

// The name of a server folder with "/" between levels.
QString pathOfFolder(ZFolder &folder);

// The tree under a root for the default folder (type 2, not subscribed):
// every listed folder with its type and state, missing levels added as
// folder-only entries; then subscribed folders the server did not list,
// as type 0. Folders outside the default folder are left out. Each level
// is sorted: the account's Inbox, then its own Outbox, Draft and Queue,
// then the Trash, then the rest by their last name part.
Node build(const std::shared_ptr<ZFolder> &defaultFolder, const ZFolderList &folders,
           const ZFolderList &subscribedFolders, const std::shared_ptr<ZAccount> &account);

struct Change {
    Node node;
    QString path;
    bool subscribed = false;
};
// The modified nodes of the tree, in pre-order, with the state the user
// chose.
QList<Change> changes(const Node &root);

} // namespace ZIMAPSubscriptionTree
