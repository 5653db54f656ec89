/*
 * Builds the folder tree that the subscription panel shows and collects the nodes the user
 * changed. build turns folder names into "/" paths, places the listed folders first, then adds
 * subscribed folders that were not listed, and finally sorts. Paths are the key: a node is found
 * or made by walking them level by level from the root.
 */
#include "Ostrel/mainwindow/panels/ZIMAPSubscriptionTree.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <QStringList>

Z_DEFINE_CLASS(ZIMAPSubscriptionNode, ZTreeNode, 0) {}

ZIMAPSubscriptionNode::ZIMAPSubscriptionNode(const QString &path, quint64 folderType, bool subscribed)
    : _path(path), _folderType(folderType), _isSubscribed(subscribed)
{
}

namespace ZIMAPSubscriptionTree {

namespace {

// The two type bits kept on a node; typeOf masks off the others.
constexpr quint64 typeBits = ZFolder::HoldsMessages | ZFolder::HoldsFolders;

Node childWithPath(const Node &parent, const QString &path)
{
    for (const auto &child : parent->children().value_or(QList<ZTreeNode::Ptr>()))
        if (const auto node = std::static_pointer_cast<ZIMAPSubscriptionNode>(child); node->path() == path)
            return node;
    return nullptr;
}

// The node of a path below the root, made with its missing levels (those
// with ancestorType, not subscribed; the last with type and subscribed);
// *made tells whether the last was made. Null outside the root.
Node findOrCreate(const Node &root, const QString &path, quint64 type, bool subscribed, quint64 ancestorType,
                  bool *made)
{
    *made = false;
    const QString &rootPath = root->path();
    if (path == rootPath)
        return root;
    QString relative = path;
    if (!rootPath.isEmpty()) {
        // The slash keeps a mere prefix out: with root "Mail", "Mail/a" is inside but "Mailbox" is
        // not.
        if (!path.startsWith(rootPath + u'/'))
            return nullptr;
        relative = path.mid(rootPath.size() + 1);
    }
    const QStringList parts = relative.split(u'/');
    Node node = root;
    QString walked = rootPath;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Nodes carry their full path, so the search compares whole paths. With root "Mail" and
        // path "Mail/a/b" the steps are "Mail/a" and "Mail/a/b".
        walked = walked.isEmpty() ? parts.at(i) : walked + u'/' + parts.at(i);
        Node child = childWithPath(node, walked);
        if (!child) {
            // Just the last level gets the caller's type and subscription; a missing "Mail/a" on
            // the way is made with ancestorType and unsubscribed.
            const bool last = i + 1 == parts.size();
            child = std::make_shared<ZIMAPSubscriptionNode>(walked, last ? type : ancestorType, last && subscribed);
            node->addChild(child);
            *made = last;
        }
        node = child;
    }
    return node;
}

quint64 typeOf(ZFolder &folder)
{
    try {
        return folder.type() & typeBits;
    } catch (const ZException &) {
        // Listed but gone meanwhile: shown as not holding messages.
        return 0;
    }
}

bool containsFolder(const ZFolderList &folders, const ZFolder &folder)
{
    for (const auto &one : folders)
        if (one && one->isEqual(folder))
            return true;
    return false;
}

// The reserved names in the order they come first.
QStringList reservedOrder(const std::shared_ptr<ZAccount> &account)
{
    QStringList order;
    if (const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account)) {
        order << mail->inboxFolderName();
        // Outbox, drafts and queue names are added only when this very account serves that role
        // for the mail account.
        if (mail->outboxAccount() == account)
            order << mail->outboxFolderName();
        if (mail->draftAccount() == account)
            order << mail->draftFolderName();
        if (mail->queueAccount() == account)
            order << mail->queueFolderName();
    }
    if (account)
        order << account->trashFolderName();
    return order;
}

} // namespace

QString pathOfFolder(ZFolder &folder)
{
    QString name = folder.fullName();
    const QString delimiter = folder.separator();
    // With the separator ".", "a.b.c" becomes "a/b/c"; an empty separator or "/" leaves the name
    // as it is.
    if (!delimiter.isEmpty() && delimiter != QStringLiteral("/") && name.contains(delimiter))
        name.replace(delimiter, QStringLiteral("/"));
    return name;
}

Node build(const std::shared_ptr<ZFolder> &defaultFolder, const ZFolderList &folders,
           const ZFolderList &subscribedFolders, const std::shared_ptr<ZAccount> &account)
{
    const auto root =
        std::make_shared<ZIMAPSubscriptionNode>(defaultFolder ? pathOfFolder(*defaultFolder) : QString(),
                                                ZFolder::HoldsFolders, false);
    // Starts as all subscribed folders; those that the listing contains are removed below, which
    // leaves the unlisted ones.
    ZFolderList unlisted = subscribedFolders;
    for (const auto &folder : folders) {
        if (!folder)
            continue;
        const quint64 type = typeOf(*folder);
        const bool subscribed = containsFolder(subscribedFolders, *folder);
        bool made = false;
        const Node node = findOrCreate(root, pathOfFolder(*folder), type, subscribed, ZFolder::HoldsFolders, &made);
        if (node == root) {
            // A folder with the root's own path becomes a row below it, because the root row has
            // no check box.
            root->addChild(std::make_shared<ZIMAPSubscriptionNode>(root->path(), type, subscribed));
        } else if (node && !made) {
            // The node already existed, for instance because "a/b" was listed before "a" and made
            // "a" as an ancestor. Its provisional type and subscription are now replaced by the
            // real ones. A folder outside the root gave null and is left out.
            if (node->folderType() != type)
                node->setFolderType(type);
            if (node->serverSubscribed() != subscribed)
                node->setServerSubscribed(subscribed);
        }
        if (subscribed)
            unlisted.removeIf([&folder](const auto &one) { return one && one->isEqual(*folder); });
    }
    for (const auto &folder : unlisted) {
        if (!folder)
            continue;
        bool made = false;
        // Type 0 marks the folder as not listed, and missing levels above it get 0 as well.
        const Node node = findOrCreate(root, pathOfFolder(*folder), 0, true, 0, &made);
        if (node == root) {
            root->addChild(std::make_shared<ZIMAPSubscriptionNode>(root->path(), 0, true));
        } else if (node && !made) {
            node->setFolderType(0);
            node->setServerSubscribed(true);
        }
    }
    const QStringList order = reservedOrder(account);
    root->sortAllChildrenUsingFunction([&order](const ZTreeNode &a, const ZTreeNode &b) {
        const QString &pathA = static_cast<const ZIMAPSubscriptionNode &>(a).path();
        const QString &pathB = static_cast<const ZIMAPSubscriptionNode &>(b).path();
        // Reserved names rank by position and the rest share the rank after the last: with three
        // names in the order, the second has rank 1 and an ordinary folder 3.
        const qsizetype rankA = order.contains(pathA) ? order.indexOf(pathA) : order.size();
        const qsizetype rankB = order.contains(pathB) ? order.indexOf(pathB) : order.size();
        if (rankA != rankB)
            return rankA < rankB ? -1 : 1;
        // Equal ranks compare by the last path part, so "Work/Zoo" sorts as "Zoo".
        const int byName = QString::localeAwareCompare(pathA.section(u'/', -1), pathB.section(u'/', -1));
        return byName < 0 ? -1 : (byName > 0 ? 1 : 0);
    });
    return root;
}

QList<Change> changes(const Node &root)
{
    QList<Change> changed;
    for (const auto &one : root->allChildren().value_or(QList<ZTreeNode::Ptr>())) {
        const auto node = std::static_pointer_cast<ZIMAPSubscriptionNode>(one);
        // The node travels with the change, so that the panel can update it once the server has
        // accepted.
        if (node->isModified())
            changed << Change{node, node->path(), node->isSubscribed()};
    }
    return changed;
}

} // namespace ZIMAPSubscriptionTree
