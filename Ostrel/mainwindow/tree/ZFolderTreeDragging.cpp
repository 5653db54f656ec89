// ZFolderTreeController: drags of rows out of the outline and drops onto
// it. Account rows reorder among themselves; folder rows reorder among
// their siblings (applied here at once, the stored order following) or move
// into another folder (a command; the tree follows the store); message rows
// of a list and local .eml files are copied or moved onto a folder by a
// command. The validation decides the target and the operation; a drop is
// validated again when it lands, and one it refuses does nothing.
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/folder/ZFolderManagementCommands.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/rows/ZMessageDragSource.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeDragTypes.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QUrl>
#include <unordered_map>

const QString ZFolderTreeNodePboardType = QStringLiteral("application/x-ostrel-folder-nodes");
const QString ZDefaultFolderTreeNodePboardType = QStringLiteral("application/x-ostrel-account-nodes");

namespace {

// A null account gives false here as in isOnlineIMAP, so accountsAllowMove refuses a move when
// either side has no account.
bool isPOP3OrLocal(const ZAccount *account)
{
    // Every account that is not IMAP keeps its folders in a local store.
    return account && !dynamic_cast<const ZIMAPAccount *>(account);
}

bool isOnlineIMAP(const ZAccount *account)
{
    const auto *imap = dynamic_cast<const ZIMAPAccount *>(account);
    return imap && imap->isOnline();
}

// Folders may go from the source's account into the target's: between
// local stores, or within one IMAP account while it is online (the server
// renames them).
bool accountsAllowMove(const ZAccount *from, const ZAccount *to)
{
    // The target's connection needs no test of its own, since the IMAP case demands the same
    // account object on both sides. A folder of a POP3 account may go to a local one, but one of
    // IMAP account A is refused by IMAP account B even while both are online, and IMAP to local is
    // refused as well.
    return (isPOP3OrLocal(from) && isPOP3OrLocal(to)) || (isOnlineIMAP(from) && from == to);
}

// Local files only, each a regular file ending in ".eml" in any case; empty
// when any dropped item is something else. Nothing is opened here.
QStringList messageFilesOf(const QMimeData *data)
{
    // The answer is all or nothing: two .eml files dropped together with one PDF give an empty
    // list, which refuses the whole drop instead of importing part of it. The suffix is what
    // follows the last dot, so "note.EML" passes and "note.eml.txt" does not.
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        const QFileInfo file(url.toLocalFile());
        if (file.suffix().compare(u"eml", Qt::CaseInsensitive) != 0 || !file.isFile())
            return {};
        paths << file.absoluteFilePath();
    }
    return paths;
}

bool sameFolder(const std::shared_ptr<ZFolder> &one, const std::shared_ptr<ZFolder> &other)
{
    // Two ZFolder objects can stand for one folder, so differing pointers are compared by store
    // and full name. Two null pointers count as the same folder; a null and a real one do not.
    return one == other || (one && other && one->store() == other->store() && one->fullName() == other->fullName());
}

// Copy when the user holds Ctrl (the desktop's copy modifier) or the
// source allows nothing else; else move. The proposed action is not asked:
// a drag that starts without a default proposes a copy.
Qt::DropAction messageOperation(const QDropEvent &info)
{
    // A source that offers a move but no copy gets a move even while Ctrl is held.
    const Qt::DropActions possible = info.possibleActions();
    if (!(possible & Qt::MoveAction))
        return Qt::CopyAction;
    if ((possible & Qt::CopyAction) && info.modifiers().testFlag(Qt::ControlModifier))
        return Qt::CopyAction;
    return Qt::MoveAction;
}

} // namespace

// The rows are held weakly, so those destroyed since the drag began are left out. The list may be
// shorter than the one writeItems stored, or empty, and callers must be ready for that.
QList<std::shared_ptr<ZFolderTreeNode>> ZFolderTreeController::draggedItems() const
{
    QList<std::shared_ptr<ZFolderTreeNode>> items;
    for (const std::weak_ptr<ZFolderTreeNode> &weak : m_draggedItems)
        if (const std::shared_ptr<ZFolderTreeNode> node = weak.lock())
            items.append(node);
    return items;
}

// Starts a drag: the rows are reduced to their minimum cover, checked, remembered in
// m_draggedItems and announced by a payload that names this controller, not the rows. Null means
// no drag, which is the answer for an empty list, for rows of different parents, for a row without
// a parent and for account rows mixed with folder rows.
QMimeData *ZFolderTreeController::writeItems(const QList<std::shared_ptr<ZFolderTreeNode>> &items)
{
    QList<ZTreeNode::Ptr> nodes;
    for (const std::shared_ptr<ZFolderTreeNode> &item : items)
        nodes.append(item);
    const QList<ZTreeNode::Ptr> cover = ZTreeNode::minimumNodeCoverFromNodes(nodes);
    if (cover.isEmpty())
        return nullptr;
    const ZTreeNode::Ptr parent = cover.first()->parent();
    // The first row decides the kind of the drag, and the loop below holds the others to it. A
    // single kind and a single parent let the drop code treat the rows as one block of siblings.
    const bool accounts = cover.first()->isKindOfClass(ZDefaultFolderTreeNode::staticClass());
    QList<std::weak_ptr<ZFolderTreeNode>> dragged;
    QStringList names;
    for (const ZTreeNode::Ptr &node : cover) {
        const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(node);
        if (!folderNode || !parent || node->parent() != parent
            || folderNode->isDefaultFolderTreeNode() != accounts)
            return nullptr;
        dragged.append(folderNode);
        names.append(folderNode->displayName());
    }
    // Stored after the loop has accepted every row, so a refused drag leaves the earlier list
    // untouched. A drop finds its rows through this member, hence the next accepted drag replaces
    // them for any payload of this controller still around.
    m_draggedItems = dragged;
    auto *data = new ZLocalMimeData;
    data->setObject(accounts ? ZDefaultFolderTreeNodePboardType : ZFolderTreeNodePboardType,
                    QVariant::fromValue(QPointer<QObject>(this)));
    data->setText(names.join(QStringLiteral(", ")));
    return data;
}

// Classifies a payload for both the validation and the drop, so the two agree on what is dragged.
// The source is set for Folders and Accounts and is then not null; for the other kinds it is null.
ZFolderTreeController::DragKind ZFolderTreeController::dragKindOf(const QMimeData *data,
                                                                  ZFolderTreeController **source) const
{
    *source = nullptr;
    if (const auto *local = qobject_cast<const ZLocalMimeData *>(data)) {
        for (const QString &type : {ZDefaultFolderTreeNodePboardType, ZFolderTreeNodePboardType})
            if (local->hasObject(type)) {
                *source = qobject_cast<ZFolderTreeController *>(local->object(type).value<QPointer<QObject>>().data());
                // The payload holds a QPointer, which turns null when the source controller is
                // destroyed. Such a drag ends here as None and is not tried as messages or files.
                if (!*source)
                    return DragKind::None;
                return type == ZFolderTreeNodePboardType ? DragKind::Folders : DragKind::Accounts;
            }
        if (ZMessageDragSource::dragSourceOf(data))
            return DragKind::Messages;
        // This has to come before the URL test: a message payload that has lost its list must not
        // be taken for a drop of files should it carry URLs too.
        if (local->hasObject(ZMessageTreeNodePboardType))
            return DragKind::None; // its list is gone
    }
    if (data && data->hasUrls())
        return DragKind::Files;
    return DragKind::None;
}

Qt::DropAction ZFolderTreeController::outlineViewValidateDrop(ZOutlineView *view, const QDropEvent *info,
                                                              ZOutlineDropTarget &target)
{
    if (!info || view != m_folderTree)
        return Qt::IgnoreAction;
    try {
        return validateDrop(*info, target);
    } catch (const ZException &e) {
        // A store that cannot answer takes no drop.
        ZLog("%@: %@", QStringLiteral("ZFolderTreeController"), e.reason());
        return Qt::IgnoreAction;
    }
}

// Decides whether a drop is taken and with which operation, and may redirect it by rewriting the
// target. The target is changed just before an action is returned, so a refusal leaves it as the
// view proposed it. A negative childIndex means the drop is on the row itself; zero or more is a
// place between its children.
Qt::DropAction ZFolderTreeController::validateDrop(const QDropEvent &info, ZOutlineDropTarget &target)
{
    const std::shared_ptr<ZFolderTreeNode> proposed =
        target.item.isValid() ? std::dynamic_pointer_cast<ZFolderTreeNode>(m_model->nodeForIndex(target.item))
                              : nullptr;
    const bool onItem = target.childIndex < 0;
    // Remote rows take no drop of any kind, so this stands ahead of the choice by kind.
    if (proposed && proposed->isRemote())
        return Qt::IgnoreAction;
    ZFolderTreeController *source = nullptr;
    switch (dragKindOf(info.mimeData(), &source)) {
    case DragKind::Accounts: {
        // Account rows are reordered within their own tree; a drag from another controller's
        // outline is refused.
        if (source != this)
            return Qt::IgnoreAction;
        if (proposed) {
            // Onto or into an account: the top level, just after that account.
            const std::shared_ptr<ZDefaultFolderTreeNode> row = proposed->defaultFolderTreeNode();
            // The proposed row may lie deep inside an account, so its account row is looked up
            // first and then found among the root's children. For the account at index 2 the
            // target becomes the top level with childIndex 3, the gap right after it.
            const qint64 index = row ? m_root->indexOfChildIdenticalTo(row.get()) : -1;
            if (index < 0)
                return Qt::IgnoreAction;
            target = {QPersistentModelIndex(), int(index + 1)};
            return Qt::MoveAction;
        }
        // Without a folder-tree row under the pointer, a gap between top-level rows is accepted
        // and a drop on the outline as a whole is refused.
        return onItem ? Qt::IgnoreAction : Qt::MoveAction;
    }
    case DragKind::Folders: {
        // Rows of another controller are replaced by an empty list, which the next test refuses.
        const QList<std::shared_ptr<ZFolderTreeNode>> dragged = source == this ? draggedItems() : decltype(dragged)();
        if (dragged.isEmpty() || !proposed || !proposed->holdsFolders())
            return Qt::IgnoreAction;
        const ZTreeNode::Ptr parent = dragged.first()->parent();
        // writeItems made sure of a common parent, but the tree can change while the drag is under
        // way, so it is tested again.
        for (const std::shared_ptr<ZFolderTreeNode> &node : dragged)
            if (node->parent() != parent)
                return Qt::IgnoreAction;
        // Dropping among the present siblings is a reordering and needs neither the account rule
        // nor the reserved test: a reserved folder may change its place but not its parent. A drop
        // on the parent row itself has childIndex -1, which becomes 0 and puts the rows first.
        if (proposed == parent) {
            target.childIndex = std::max(target.childIndex, 0);
            return Qt::MoveAction;
        }
        const auto parentNode = std::dynamic_pointer_cast<ZFolderTreeNode>(parent);
        const std::shared_ptr<ZAccount> from = parentNode ? parentNode->account() : nullptr;
        const std::shared_ptr<ZAccount> to = proposed->account();
        if (!accountsAllowMove(from.get(), to.get()))
            return Qt::IgnoreAction;
        // A folder cannot go into itself or into one of its own descendants, as that would cut the
        // branch off from the tree. One such row, or one reserved row, refuses the whole drag.
        for (const std::shared_ptr<ZFolderTreeNode> &node : dragged)
            if (node->isReserved() || proposed == node || proposed->isDescendantOfNode(node.get()))
                return Qt::IgnoreAction;
        target.childIndex = std::max(target.childIndex, 0);
        return Qt::MoveAction;
    }
    case DragKind::Messages: {
        if (!proposed || !onItem || !proposed->holdsMessages())
            return Qt::IgnoreAction;
        const std::shared_ptr<ZFolder> folder = proposed->folder();
        // The source is not null here, because dragKindOf makes the same call before it answers
        // Messages. A missing list of rows is treated like an empty one and refuses the drop.
        const std::optional<QList<ZMessageTreeNode::Ptr>> rows =
            ZMessageDragSource::dragSourceOf(info.mimeData())->draggedItems();
        bool elsewhere = false;
        // One message from another folder is enough. With three rows of which two already lie in
        // the target folder the drop is accepted, and performMessageDrop later skips those two.
        for (const ZMessageTreeNode::Ptr &row : rows.value_or(QList<ZMessageTreeNode::Ptr>()))
            if (row->message() && !sameFolder(row->folder(), folder))
                elsewhere = true;
        return elsewhere ? messageOperation(info) : Qt::IgnoreAction;
    }
    case DragKind::Files:
        if (!proposed || !onItem || !proposed->holdsMessages() || messageFilesOf(info.mimeData()).isEmpty())
            return Qt::IgnoreAction;
        // Files are copied whatever the modifiers say, so the originals on disk stay where they
        // are.
        return Qt::CopyAction;
    case DragKind::None:
        break;
    }
    return Qt::IgnoreAction;
}

bool ZFolderTreeController::outlineViewAcceptDrop(ZOutlineView *view, const QDropEvent *info,
                                                  const ZOutlineDropTarget &target, Qt::DropAction operation)
{
    if (!info || view != m_folderTree || operation == Qt::IgnoreAction)
        return false;
    // An invalid item stands for the root here, which the account case relies on: validateDrop
    // redirects those drops to an invalid index at the top level.
    const ZTreeNode::Ptr node = target.item.isValid() ? m_model->nodeForIndex(target.item) : m_root;
    if (!node)
        return false;
    ZFolderTreeController *source = nullptr;
    try {
        switch (dragKindOf(info->mimeData(), &source)) {
        case DragKind::Accounts:
        case DragKind::Folders: {
            // A negative childIndex would mean the end of the list, though validateDrop has
            // already turned it into 0 for folders and refused it for accounts.
            const qint64 index = target.childIndex < 0 ? node->numberOfChildren() : target.childIndex;
            // The source can be dereferenced because dragKindOf answers Accounts or Folders only
            // when it has found a live controller.
            performFolderDrop(*source, node, index);
            return true;
        }
        case DragKind::Messages:
            return performMessageDrop(info->mimeData(), std::dynamic_pointer_cast<ZFolderTreeNode>(node), operation);
        case DragKind::Files:
            return performMessageFileDrop(info->mimeData(), std::dynamic_pointer_cast<ZFolderTreeNode>(node));
        case DragKind::None:
            break;
        }
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("ZFolderTreeController"), e.reason());
    }
    return false;
}

// Either reorders siblings at once or posts a command that moves folders under another parent,
// depending on whether the rows already belong to the target. The index counts the target's
// children as they stand before the dragged rows are taken out.
void ZFolderTreeController::performFolderDrop(ZFolderTreeController &source, const ZTreeNode::Ptr &target,
                                              qint64 index)
{
    // The selection is remembered as nodes, not as row numbers, so it can be put back after rows
    // have changed places. Every return below restores it, and a new early return must do so too.
    const QList<std::shared_ptr<ZTreeNode>> selected = selectedNodes();
    deselectAll();
    QList<ZTreeNode::Ptr> nodes;
    for (const std::shared_ptr<ZFolderTreeNode> &node : source.draggedItems())
        nodes.append(node);
    nodes = ZTreeNode::minimumNodeCoverFromNodes(nodes);
    const ZTreeNode::Ptr parent = nodes.isEmpty() ? nullptr : nodes.first()->parent();
    // Starts as false when no row is left, so an empty drag leaves by the same path as rows with
    // different parents.
    bool sameParent = parent != nullptr;
    for (const ZTreeNode::Ptr &node : std::as_const(nodes))
        sameParent = sameParent && node->parent() == parent;
    if (!sameParent) {
        selectNodes(selected, true);
        return;
    }
    if (parent == target) {
        // A new order of the siblings, applied through the model (the
        // open rows stay open) and stored for every other window.
        QList<ZTreeNode::Ptr> order = target->children().value_or(QList<ZTreeNode::Ptr>());
        // Taking out a row that stands before the insertion point moves that point back by one.
        // With A B C D and A, B dropped at 3, before D, the index falls to 2 and then to 1 while
        // the list shrinks to C D; inserting at 1 gives C A B D.
        for (const ZTreeNode::Ptr &node : std::as_const(nodes)) {
            const qint64 at = order.indexOf(node);
            if (at >= 0 && at < index)
                --index;
            order.removeAll(node);
        }
        // Guards the insertions against an index that lies beyond the children there are now.
        index = std::clamp<qint64>(index, 0, order.size());
        for (qsizetype i = 0; i < nodes.size(); ++i)
            order.insert(index + i, nodes.at(i));
        // Maps each node to its new position, so that the model's sort can reproduce the order
        // just built. For C A B D the comparison sees C as 0 and A as 1, and puts C first.
        std::unordered_map<const ZTreeNode *, qsizetype> place;
        for (qsizetype i = 0; i < order.size(); ++i)
            place[order.at(i).get()] = i;
        runUpdate([&] {
            m_model->sortChildren(target, [&place](const ZTreeNode &one, const ZTreeNode &other) {
                const qsizetype a = place[&one];
                const qsizetype b = place[&other];
                return a < b ? -1 : (a > b ? 1 : 0);
            });
            // The stored order belongs to folder-tree nodes; for a target of another class the
            // sort and the reload are all that happens.
            if (const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(target))
                folderNode->updateChildrenOrder();
            reloadNode(target, true);
        });
        if (m_autosaveExpandedItems)
            saveExpandedItems();
        if (autosaveSelectedItems())
            saveSelectedItems();
        selectNodes(selected, true);
        return;
    }
    const auto targetNode = std::dynamic_pointer_cast<ZFolderTreeNode>(target);
    const auto parentNode = std::dynamic_pointer_cast<ZFolderTreeNode>(parent);
    const std::shared_ptr<ZFolder> targetFolder = targetNode ? targetNode->folder() : nullptr;
    const std::shared_ptr<ZAccount> from = parentNode ? parentNode->account() : nullptr;
    const std::shared_ptr<ZAccount> to = targetNode ? targetNode->account() : nullptr;
    // The same refusals as the validation: the rows may have changed since
    // it ran.
    bool allowed = targetFolder && accountsAllowMove(from.get(), to.get());
    ZFolderList folders;
    for (const ZTreeNode::Ptr &node : std::as_const(nodes)) {
        const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(node);
        const std::shared_ptr<ZFolder> folder = folderNode ? folderNode->folder() : nullptr;
        // The order of these tests matters: targetNode may be null, and the leading test of
        // allowed keeps the later ones from dereferencing it.
        if (!allowed || !folder || folderNode->isDefaultFolderTreeNode() || folderNode->isReserved()
            || targetNode == folderNode || targetNode->isDescendantOfNode(folderNode.get())) {
            allowed = false;
            break;
        }
        folders << ZFolder::folderWithFolder(*folder);
    }
    // A single refused row cancels the whole move, so no command is posted for just some of the
    // dragged folders.
    if (!allowed) {
        selectNodes(selected, true);
        return;
    }
    // The command receives a bare position, which means little if the stored order is shorter than
    // that. With index 3 and nothing stored, 0 is less than 3 and the order is written first,
    // without a notification; index 0 needs no stored order.
    if (index > 0 && targetNode->property()
        && ostrel::childrenOrder(*targetNode->property()).value_or(QStringList()).size() < index)
        targetNode->updateChildrenOrderWithNotification(false);
    postCommand(std::make_shared<ZFolderMoveCommand>(folders, ZFolder::folderWithFolder(*targetFolder), quint64(index)),
                to ? to->name() : QString(), ZLocalizedString("Command", "Moving folders..."), true);
    selectNodes(selected, true);
}

// Gathers the messages that really have to travel and the folders they come from, then posts one
// copy or move command. False means that nothing was posted because no row qualified, or that
// postCommand itself answered false.
bool ZFolderTreeController::performMessageDrop(const QMimeData *data, const std::shared_ptr<ZFolderTreeNode> &target,
                                               Qt::DropAction operation)
{
    ZMessageDragSource *source = ZMessageDragSource::dragSourceOf(data);
    const std::shared_ptr<ZFolder> folder = target ? target->folder() : nullptr;
    if (!source || !folder)
        return false;
    ZMessageList messages;
    ZFolderList folders;
    QList<const ZFolder *> seen;
    for (const ZMessageTreeNode::Ptr &row : source->draggedItems().value_or(QList<ZMessageTreeNode::Ptr>())) {
        const std::shared_ptr<ZMessage> message = row->message();
        const std::shared_ptr<ZFolder> from = row->folder();
        // The rows are judged afresh, since a message may have been expunged after the validation.
        // Messages already in the target are passed over, so they are neither duplicated nor moved
        // onto themselves.
        if (!message || message->isExpunged() || !from || sameFolder(from, folder))
            continue;
        messages << message;
        // Each source folder object is listed once, however many messages come from it: ten
        // messages from two folder objects give ten messages and two folders.
        if (!seen.contains(from.get())) {
            seen << from.get();
            // The command opens and closes folders of its own.
            folders << ZFolder::folderWithFolder(*from);
        }
    }
    if (messages.isEmpty())
        return false;
    const bool copies = operation == Qt::CopyAction;
    const QString status = ZLocalizedString("Command", copies ? "Copying messages..." : "Moving messages...");
    std::shared_ptr<ZCommand> command;
    if (copies)
        command = std::make_shared<ZMessageCopyCommand>(messages, folders, folder);
    else
        command = std::make_shared<ZMessageMoveCommand>(messages, folders, folder);
    const std::shared_ptr<ZAccount> account = target->account();
    return postCommand(command, account ? account->name() : QString(), status, false);
}

// Imports dropped files as messages by posting a copy command. The paths are collected and checked
// again here, so if one of the files has vanished since the validation the list is empty and the
// drop answers false.
bool ZFolderTreeController::performMessageFileDrop(const QMimeData *data,
                                                   const std::shared_ptr<ZFolderTreeNode> &target)
{
    const std::shared_ptr<ZFolder> folder = target ? target->folder() : nullptr;
    if (!folder)
        return false;
    ZMessageList messages;
    for (const QString &path : messageFilesOf(data)) {
        // Read as a message; never opened with another program or run.
        try {
            // Each file has its own try block, so a failure is logged and the rest go on: of three
            // files with one unreadable, two messages are copied.
            const std::shared_ptr<ZFileWrapper> wrapper = ZFileWrapper::fileWrapperWithPath(path);
            if (wrapper && ostrel::isMessageFile(*wrapper))
                if (const std::shared_ptr<ZMessage> message = ostrel::message(*wrapper))
                    messages << message;
        } catch (const ZException &e) {
            ZLog("%@: %@", path, e.reason());
        }
    }
    if (messages.isEmpty())
        return false;
    const std::shared_ptr<ZAccount> account = target->account();
    // The list of source folders is empty because these messages come from disk and there is no
    // folder to open for them.
    return postCommand(std::make_shared<ZMessageCopyCommand>(messages, ZFolderList(), folder),
                       account ? account->name() : QString(), ZLocalizedString("Command", "Copying messages..."),
                       false);
}
