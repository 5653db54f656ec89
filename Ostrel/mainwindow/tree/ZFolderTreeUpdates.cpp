// The folder tree following the stores: folders created, renamed (moved) and
// deleted, connections closed, and the Trash rows closed before the Trash is
// emptied. Each update keeps what the user sees: the selection, the open
// rows (also inside a renamed folder), and a folder the user just made.
// Every node change goes through the model; rows are opened and closed
// through the outline. Main thread only.
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZOutlineViewExtensions.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

namespace {

// Folders are compared by store and full name, not by address, because folderWithFolder makes
// separate objects for the same folder. A null pointer equals nothing, not even another null.
bool sameFolder(const ZFolder *one, const ZFolder *other)
{
    return one && other && one->store() == other->store() && one->fullName() == other->fullName();
}

// Null for a null node and for a node of another kind, so the callers need a single test.
std::shared_ptr<ZFolderTreeNode> folderNodeOf(const ZTreeNode::Ptr &node)
{
    return std::dynamic_pointer_cast<ZFolderTreeNode>(node);
}

// The sort by the node's stored order, read once for the whole sort.
ZTreeNode::Comparator orderOf(const ZFolderTreeNode &node)
{
    // A node without a property file has no stored order; its children then sort by name alone.
    return ZFolderTreeNode::comparatorWithOrder(node.property() ? ostrel::childrenOrder(*node.property())
                                                                : std::optional<QStringList>());
}

} // namespace

// Runs one change of the tree with the expansion notification switched off. The value found on
// entry is put back, not simply false, so an update running inside another leaves the flag set for
// the outer one; an exception puts it back as well.
void ZFolderTreeController::runUpdate(const std::function<void()> &update)
{
    // Rows opened while the tree follows a change are no user's expansion.
    const bool before = m_disableExpandNotification;
    m_disableExpandNotification = true;
    try {
        update();
    } catch (...) {
        m_disableExpandNotification = before;
        throw;
    }
    m_disableExpandNotification = before;
}

// A null node gives an invalid index, which lets the methods below accept null nodes and test the
// index only.
QModelIndex ZFolderTreeController::indexOf(const ZTreeNode *node) const
{
    return node ? m_model->indexForNode(node) : QModelIndex();
}

// A valid index is not enough: a folder inside a closed account row may be known to the model and
// still have no row on screen. An account row has no index above it, so it passes as soon as the
// model shows it.
bool ZFolderTreeController::hasRow(const ZTreeNode *node) const
{
    // A row of the outline: shown by the model, every row above it open.
    QModelIndex index = indexOf(node);
    if (!m_folderTree || !index.isValid())
        return false;
    for (index = index.parent(); index.isValid(); index = index.parent())
        if (!m_folderTree->isExpanded(index))
            return false;
    return true;
}

// Looks at this row's own state only; whether the rows above it are open is what hasRow answers.
bool ZFolderTreeController::isExpanded(const ZTreeNode *node) const
{
    const QModelIndex index = indexOf(node);
    return m_folderTree && index.isValid() && m_folderTree->isExpanded(index);
}

void ZFolderTreeController::expandNode(const std::shared_ptr<ZTreeNode> &node)
{
    const QModelIndex index = indexOf(node.get());
    if (!m_folderTree || !index.isValid())
        return;
    // Children load on first access, so the model must have fetched them before the row opens;
    // otherwise it would open with nothing below it.
    if (m_model->canFetchMore(index))
        m_model->fetchMore(index);
    m_folderTree->expand(index);
}

void ZFolderTreeController::collapseNode(const std::shared_ptr<ZTreeNode> &node, bool withChildren)
{
    const QModelIndex index = indexOf(node.get());
    if (!m_folderTree || !index.isValid())
        return;
    zak::collapseItem(m_folderTree, index,
                      withChildren ? zak::ZExpansion::WithDescendants : zak::ZExpansion::ItemOnly);
}

void ZFolderTreeController::reloadNode(const std::shared_ptr<ZTreeNode> &node, bool withChildren)
{
    if (!node)
        return;
    // The invisible root has no row that could be reloaded, so the whole model is reloaded in its
    // place.
    if (node == m_root) {
        m_model->reloadAllRows();
        return;
    }
    m_model->reloadRow(node.get(), withChildren);
}

// Finds the node that shows a folder, starting from the account row with the same store. The
// account row itself is never the answer, since only children are compared. The search may load
// the levels on the way to the folder, but no others. Null when no account row has the store or
// the folder is not in the tree.
std::shared_ptr<ZFolderTreeNode> ZFolderTreeController::nodeForFolder(const ZFolder &folder)
{
    const std::shared_ptr<ZStore> store = folder.store();
    std::shared_ptr<ZDefaultFolderTreeNode> account;
    if (const std::optional<QList<ZTreeNode::Ptr>> rows = m_root->children())
        for (const ZTreeNode::Ptr &row : *rows)
            if (const auto candidate = std::dynamic_pointer_cast<ZDefaultFolderTreeNode>(row);
                candidate && candidate->store() == store)
                account = candidate;
    if (!account)
        return nullptr;
    // Depth first, only into folders that contain the one looked for.
    QList<std::shared_ptr<ZFolderTreeNode>> pending{account};
    while (!pending.isEmpty()) {
        const std::shared_ptr<ZFolderTreeNode> node = pending.takeLast();
        const std::optional<QList<ZTreeNode::Ptr>> children = node->children();
        if (!children)
            continue;
        // Backwards, because the next node is taken from the end of the list: the first child that
        // qualifies is then searched first.
        for (qsizetype i = children->size() - 1; i >= 0; --i) {
            const auto child = folderNodeOf(children->at(i));
            const std::shared_ptr<ZFolder> childFolder = child ? child->folder() : nullptr;
            if (!childFolder)
                continue;
            if (sameFolder(childFolder.get(), &folder))
                return child;
            // Looking for "A/B/C", the search enters "A" and then "A/B" and leaves every other
            // folder closed and unloaded.
            if (folder.isDescendantOfFolder(*childFolder))
                pending.append(child);
        }
    }
    return nullptr;
}

// Returns the node showing the folder, and makes it when the tree lacks it, with missing parents
// made first by recursion. Null means that the folder has no place in the tree now, for example
// because its account row has not loaded its children.
std::shared_ptr<ZFolderTreeNode> ZFolderTreeController::findOrCreateNodeForFolder(
    const std::shared_ptr<ZFolder> &folder, std::shared_ptr<ZFolderTreeNode> *topmostMade)
{
    if (!folder)
        return nullptr;
    if (std::shared_ptr<ZFolderTreeNode> found = nodeForFolder(*folder))
        return found;
    std::shared_ptr<ZFolderTreeNode> parentNode;
    // A parent with an empty full name is the top of the store. It has no node of its own below
    // the account row, so the recursion stops there.
    if (const std::shared_ptr<ZFolder> parentFolder = folder->parentFolder();
        parentFolder && !parentFolder->fullName().isEmpty())
        parentNode = findOrCreateNodeForFolder(parentFolder, topmostMade);
    if (!parentNode) {
        // A folder at the top: its account row, once that row shows its
        // folders (until then the folder comes with them).
        const std::shared_ptr<ZStore> store = folder->store();
        const std::shared_ptr<ZAccount> account = store ? ZAccount::accountOfStore(*store) : nullptr;
        const std::shared_ptr<ZDefaultFolderTreeNode> row = accountNode(account.get());
        if (!row || !row->areChildrenLoaded())
            return nullptr;
        const std::shared_ptr<ZFolder> rowFolder = row->folder();
        // The folder belongs below the account row if the row's folder is the top of the store,
        // with an empty full name, or contains it. The inbox of a mail account is accepted even
        // when it lies outside the row's folder.
        const bool belowRow = rowFolder && (rowFolder->fullName().isEmpty() || folder->isDescendantOfFolder(*rowFolder));
        const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account);
        const bool inbox = mail && folder->fullName() == mail->inboxFolderName();
        if (!belowRow && !inbox)
            return nullptr;
        parentNode = row;
    }
    // Asking for the children loads them, which may bring the folder.
    if (const std::optional<QList<ZTreeNode::Ptr>> children = parentNode->children())
        for (const ZTreeNode::Ptr &child : *children)
            if (const auto node = folderNodeOf(child); node && sameFolder(node->folder().get(), folder.get()))
                return node;
    // Added at the end and then sorted by the parent's stored order, both through the model, so
    // that the views follow the move of the row.
    const auto made = ZFolderTreeNode::treeNodeWithFolder(folder);
    m_model->insertFolderNodes(parentNode, {made}, parentNode->numberOfChildren());
    m_model->sortChildren(parentNode, orderOf(*parentNode));
    if (topmostMade)
        *topmostMade = made;
    return made;
}

// Shows one new folder. With shouldExpand the rows above it open, so that the user sees the folder
// just made; without it, closed rows stay closed.
void ZFolderTreeController::storeFolderDidCreate(const std::shared_ptr<ZFolder> &folder, bool shouldExpand)
{
    if (!folder || !m_folderTree)
        return;
    runUpdate([&] {
        const std::shared_ptr<ZFolder> fresh = ZFolder::folderWithFolder(*folder);
        const std::shared_ptr<ZFolderTreeNode> node = findOrCreateNodeForFolder(fresh);
        // No place for it yet: once its account row loads, the folder comes along with the others.
        if (!node)
            return;
        if (const std::shared_ptr<ZFolder> shown = node->folder(); shown && shown->type() != fresh->type())
            shown->exists();
        // The node and its ancestors up to the first one with a row.
        QList<std::shared_ptr<ZTreeNode>> path;
        // Built from the bottom up but kept from the top down, because a row can open only after
        // those above it. With "A" closed and "A/B" new, the path is "A", "A/B" and ends at "A",
        // the first one that has a row.
        for (ZTreeNode::Ptr at = node; at && at != m_root; at = at->parent()) {
            path.prepend(at);
            if (hasRow(at.get()))
                break;
        }
        // The selection is put aside while rows are reloaded and comes back after the last one.
        const QList<std::shared_ptr<ZTreeNode>> selected = selectedNodes();
        deselectAll();
        for (const std::shared_ptr<ZTreeNode> &at : std::as_const(path)) {
            // Read before the reload, for it decides two things: an open row reloads with its
            // children, a closed one is opened afterwards if wanted. The new folder itself stays
            // closed.
            const bool expanded = isExpanded(at.get());
            reloadNode(at, expanded);
            if (!expanded && shouldExpand && at != node)
                expandNode(at);
        }
        selectNodes(selected, true);
    });
}

// Works in two passes. The first gathers the new folders by parent and inserts each group at once;
// the second gives single treatment to folders the user made and to those whose parent has no
// node.
void ZFolderTreeController::storeFoldersDidCreate(const QList<ZFolderTreeEvents::Event> &events)
{
    if (!m_folderTree)
        return;
    // A synchronization may report thousands of folders at once: the new
    // rows of each parent that shows its children go in as one insertion and
    // one sort, not one each.
    struct Batch {
        // The names start with the children already there and grow with each folder queued, so
        // neither a folder already shown nor one reported twice gets a second row.
        std::shared_ptr<ZFolderTreeNode> parent;
        QSet<QString> names;
        QList<ZTreeNode::Ptr> made;
    };
    QHash<const ZFolderTreeNode *, Batch> batches;
    // A hash has no dependable order, so the parents are handled in the order in which the events
    // first named them.
    QList<const ZFolderTreeNode *> order;
    // Remembers failed searches as null as well: a thousand folders below one parent cost one
    // search of the tree, whether it succeeds or not.
    QHash<QString, std::shared_ptr<ZFolderTreeNode>> parents; // by store and parent name
    QList<std::shared_ptr<ZFolderTreeNode>> touched;
    QList<std::shared_ptr<ZFolder>> revealed;
    runUpdate([&] {
        for (const ZFolderTreeEvents::Event &event : events) {
            if (!event.folder)
                continue;
            const std::shared_ptr<ZFolder> fresh = ZFolder::folderWithFolder(*event.folder);
            if (event.fromWorkingThread)
                revealed.append(fresh);
            const std::shared_ptr<ZFolder> parentFolder = fresh->parentFolder();
            if (!parentFolder || parentFolder->fullName().isEmpty())
                continue; // a top folder: the one-by-one path knows its account row
            // The store's address keeps two accounts apart whose parent folders have the same full
            // name; the line break separates the two parts.
            const QString key = QString::number(quintptr(fresh->store().get())) + u'\n' + parentFolder->fullName();
            auto found = parents.find(key);
            if (found == parents.end())
                found = parents.insert(key, nodeForFolder(*parentFolder));
            const std::shared_ptr<ZFolderTreeNode> &parent = *found;
            if (!parent || !parent->areChildrenLoaded())
                continue; // its children load with the folder among them
            Batch &batch = batches[parent.get()];
            if (!batch.parent) {
                batch.parent = parent;
                order.append(parent.get());
                // Done once for each parent, when its batch begins. The children are loaded at
                // this point, as tested above, so nothing is fetched from the store.
                for (const ZTreeNode::Ptr &child : parent->children().value_or(QList<ZTreeNode::Ptr>()))
                    if (const auto node = folderNodeOf(child))
                        batch.names.insert(node->name());
                touched.append(parent);
            }
            if (batch.names.contains(fresh->name()))
                continue;
            batch.names.insert(fresh->name());
            batch.made.append(ZFolderTreeNode::treeNodeWithFolder(fresh));
        }
        for (const ZFolderTreeNode *key : std::as_const(order)) {
            const Batch &batch = batches[key];
            if (batch.made.isEmpty())
                continue;
            m_model->insertFolderNodes(batch.parent, batch.made, batch.parent->numberOfChildren());
            m_model->sortChildren(batch.parent, orderOf(*batch.parent));
        }
        // Includes parents that got no new row because all the names were there already; only the
        // parent row is reloaded, not its children.
        for (const std::shared_ptr<ZFolderTreeNode> &parent : std::as_const(touched))
            reloadNode(parent, false);
    });
    // The rest one by one: the folders the user made (their path opens) and
    // those whose parent row was not found above.
    for (const ZFolderTreeEvents::Event &event : events) {
        if (!event.folder)
            continue;
        const std::shared_ptr<ZFolder> parentFolder = event.folder->parentFolder();
        // True only when the first pass found a node for the parent, since a missing entry and a
        // failed search both give null. A parent with unloaded children counts as handled: the
        // folder appears when they load.
        const bool batched = parentFolder && !parentFolder->fullName().isEmpty() &&
                             parents.value(QString::number(quintptr(event.folder->store().get())) + u'\n' +
                                           parentFolder->fullName());
        // A folder made by the user usually passes through both passes: the first inserts its row,
        // the second finds that row and opens the path to it.
        if (event.fromWorkingThread || !batched)
            storeFolderDidCreate(event.folder, event.fromWorkingThread);
    }
}

// Treats a rename or a move as taking the old node out and bringing the new one in, while the
// selection and the open rows below are carried over. What must survive is read before the old
// node goes.
void ZFolderTreeController::storeFolderDidRename(const std::shared_ptr<ZFolder> &folder,
                                                 const std::shared_ptr<ZFolder> &newFolder)
{
    if (!folder || !newFolder || !m_folderTree)
        return;
    runUpdate([&] {
        const std::shared_ptr<ZFolderTreeNode> oldNode = nodeForFolder(*folder);
        const QModelIndex oldIndex = indexOf(oldNode.get());
        // Read before deselectAll, so that the new node can take over the selection at the end.
        const bool wasSelected = oldIndex.isValid() && m_folderTree->selectionModel()->isSelected(oldIndex);
        QList<std::shared_ptr<ZTreeNode>> selected;
        // Nodes below the old one are left out, because they leave the tree together with it and
        // could not be selected again.
        for (const std::shared_ptr<ZTreeNode> &node : selectedNodes())
            if (!oldNode || !node->isDescendantOfNode(oldNode.get()))
                selected.append(node);
        deselectAll();
        std::optional<ExpansionState> state;
        std::shared_ptr<ZFolderTreeNode> oldParent;
        bool parentWasExpanded = false;
        if (oldNode) {
            // Must come before the removal, since it walks the live rows. It closes them on the
            // way back up, so the old node leaves the tree with nothing open below it.
            state = captureExpansion(oldNode, CaptureMode::CollapseAll, nullptr);
            oldParent = folderNodeOf(oldNode->parent());
            parentWasExpanded = isExpanded(oldParent.get());
            // The only child is about to go, and a row without children should not stay open.
            // Whether it was open has just been noted for later.
            if (oldParent && oldParent->numberOfChildren() == 1)
                collapseNode(oldParent);
            m_model->removeNode(oldNode);
        }
        std::shared_ptr<ZFolderTreeNode> topmostMade;
        const std::shared_ptr<ZFolderTreeNode> newNode =
            findOrCreateNodeForFolder(ZFolder::folderWithFolder(*newFolder), &topmostMade);
        // Comes after the new node is in place: for a folder renamed within its parent, the stored
        // order then holds the new name. Other nodes showing the parent are told to sort again.
        if (oldParent)
            oldParent->updateChildrenOrder();

        std::shared_ptr<ZTreeNode> reloadTop;
        bool parentDropped = false;
        if (topmostMade) {
            reloadTop = topmostMade->parent();
        } else if (newNode) {
            // The node was already in the tree or came with its parent's children, so its own
            // children may date from before the move and are read again.
            m_model->reloadChildren(newNode);
            if (newNode->numberOfChildren() == 0)
                collapseNode(newNode);
            // If the old parent lay below the new node, reloading that node's children has
            // replaced it. It is no longer part of the tree and must not be reloaded.
            parentDropped = oldParent && oldParent->isDescendantOfNode(newNode.get());
            reloadTop = newNode->parent();
        }
        if (parentDropped) {
            if (reloadTop)
                reloadNode(reloadTop, true);
        } else if (reloadTop && oldParent && reloadTop->isDescendantOfNode(oldParent.get())) {
            // The new place lies inside the old parent, as when "A/X" becomes "A/B/X": reloading
            // "A" with its children covers both.
            reloadNode(oldParent, true);
        } else {
            // Skipped when the new place contains the old parent: from "A/X" to "X" only the upper
            // row is reloaded. From "A/X" to "B/X" neither contains the other, and both "A" and
            // "B" are reloaded.
            if (oldParent && !(reloadTop && oldParent->isDescendantOfNode(reloadTop.get())))
                reloadNode(oldParent, true);
            if (reloadTop)
                reloadNode(reloadTop, true);
        }
        // Renamed in place, the only child comes back: its parent, closed
        // when the child left, opens again instead of hiding it.
        if (newNode && parentWasExpanded && newNode->parent() == oldParent)
            expandNode(oldParent);
        // Without a limit the saved states are matched to the children by position, so this waits
        // until the new node has its final children.
        if (newNode && state)
            restoreExpansion(*state, newNode, nullptr);
        selectNodes(selected, true);
        if (newNode && wasSelected)
            selectNodes({newNode}, true);
    });
}

// Removes the row of a deleted folder, also when it lies inside closed rows, and leaves those as
// open or closed as they were. The store is asked first whether the folder is really gone.
void ZFolderTreeController::storeFolderDidDelete(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder || !m_folderTree)
        return;
    runUpdate([&] {
        const std::shared_ptr<ZFolderTreeNode> node = nodeForFolder(*folder);
        if (!node)
            return;
        if (const std::shared_ptr<ZFolder> current = node->folder(); current && current->exists()) {
            // A delete that failed: only the row's look may have changed.
            reloadNode(node, false);
            return;
        }
        const std::shared_ptr<ZTreeNode> parent = node->parent();
        if (!parent)
            return;
        // The same rule as for a rename: what lies below the deleted node cannot be selected
        // again.
        QList<std::shared_ptr<ZTreeNode>> selected;
        for (const std::shared_ptr<ZTreeNode> &at : selectedNodes())
            if (!at->isDescendantOfNode(node.get()))
                selected.append(at);
        deselectAll();
        // Climbs to the nearest row on screen, starting with the node itself. When that is not the
        // node, the node is hidden, and the reload must start at the visible row.
        std::shared_ptr<ZTreeNode> visible = node;
        while (visible && visible != m_root && !hasRow(visible.get()))
            visible = visible->parent();
        const bool hidden = visible != node;
        std::optional<ExpansionState> state;
        // Only the path from the visible row down to the parent is captured. Keep leaves the rows
        // opened on the way as they are, so the node is removed from rows the outline knows;
        // restoreExpansion closes them again afterwards.
        if (hidden && visible && visible != m_root)
            state = captureExpansion(visible, CaptureMode::Keep, parent.get());
        // The last child is leaving, so the row closes before it has nothing left to show.
        if (parent->numberOfChildren() == 1)
            collapseNode(parent);
        m_model->removeNode(node);
        // Runs after the removal, so that the deleted name drops out of the stored order. Without
        // the notification, other nodes are not asked to sort again, since the remaining children
        // keep their order.
        if (const auto parentNode = folderNodeOf(parent))
            parentNode->updateChildrenOrderWithNotification(false);
        reloadNode(hidden && visible ? visible : parent, true);
        if (state)
            restoreExpansion(*state, visible, parent.get());
        selectNodes(selected, true);
    });
}

void ZFolderTreeController::serviceConnectionDidClose(const std::shared_ptr<ZStore> &store)
{
    if (!store || !m_folderTree)
        return;
    const std::shared_ptr<ZAccount> account = ZAccount::accountOfStore(*store);
    // An account without a row in this tree has nothing to close.
    const std::shared_ptr<ZDefaultFolderTreeNode> row = accountNode(account.get());
    if (!row)
        return;
    runUpdate([&] {
        // The rows below go through the model first; the folder then goes,
        // and the next look at the row loads it again from the store.
        collapseNode(row, true);
        m_model->reloadChildren(row);
        // A changed folder makes the node drop its children, which is why the rows below had to be
        // dealt with through the model beforehand.
        row->setFolder(nullptr);
        reloadNode(row, false);
    });
}

// Records which rows at and below a node are open, as a tree of states in the order of the
// children. Closed rows are opened to look below them: Keep leaves them open, CollapseAll closes
// every captured row once its subtree is done. With a limit, only rows that have the limit below
// them are followed. Empty when the starting node is not one of these.
std::optional<ZFolderTreeController::ExpansionState>
ZFolderTreeController::captureExpansion(const std::shared_ptr<ZTreeNode> &node, CaptureMode mode,
                                        const ZTreeNode *limit)
{
    // Iterative: the depth of a folder tree is the server's to choose.
    struct Frame {
        std::shared_ptr<ZTreeNode> node;
        ExpansionState state;
        QList<ZTreeNode::Ptr> children;
        // The place of the next child to visit; together with the list it replaces the local state
        // a recursive call would have.
        qsizetype next = 0;
    };
    const auto begin = [&](const std::shared_ptr<ZTreeNode> &at) -> std::optional<Frame> {
        // Off the path to the limit: the row is neither opened nor recorded.
        if (limit && !limit->isDescendantOfNode(at.get()))
            return std::nullopt;
        Frame frame{at, {}, {}, 0};
        if (isExpanded(at.get())) {
            frame.state.expanded = true;
        } else {
            const QModelIndex index = indexOf(at.get());
            if (!index.isValid() || !m_model->hasChildren(index))
                return frame; // (NO, empty): nothing below is captured
            expandNode(at);
            // Records the state from before the row was opened here, which is the one to restore.
            frame.state.expanded = false;
        }
        frame.children = at->children().value_or(QList<ZTreeNode::Ptr>());
        return frame;
    };
    std::optional<Frame> first = begin(node);
    if (!first)
        return std::nullopt;
    QList<Frame> stack{*first};
    std::optional<ExpansionState> result;
    while (!stack.isEmpty()) {
        Frame &top = stack.last();
        if (top.next < top.children.size()) {
            // Copied out before the append below, which may move the stack's storage and leave top
            // dangling; the loop then fetches the last frame again.
            const ZTreeNode::Ptr child = top.children.at(top.next++);
            if (std::optional<Frame> frame = begin(child))
                stack.append(std::move(*frame));
            continue;
        }
        // All children are done by now, so inner rows close before the rows that hold them.
        Frame done = stack.takeLast();
        if (mode == CaptureMode::CollapseAll && isExpanded(done.node.get()))
            collapseNode(done.node);
        // The starting node's state is the result. Every other state joins its parent's list, and
        // as children are visited in order, the list keeps that order.
        if (stack.isEmpty())
            result = done.state;
        else
            stack.last().state.children.append(done.state);
    }
    return result;
}

// Brings back the states taken by captureExpansion in two phases: first every recorded row opens,
// whatever its state, so that the rows below exist; then those that had been closed are closed
// again. The limit must be the one used for the capture.
void ZFolderTreeController::restoreExpansion(const ExpansionState &state, const std::shared_ptr<ZTreeNode> &node,
                                             const ZTreeNode *limit)
{
    struct Step {
        // Points into the caller's state, which has to stay unchanged until this call returns.
        const ExpansionState *state;
        std::shared_ptr<ZTreeNode> node;
    };
    QList<Step> pending{{&state, node}};
    QList<Step> toCollapse;
    while (!pending.isEmpty()) {
        const Step step = pending.takeLast();
        if (limit && !limit->isDescendantOfNode(step.node.get()))
            continue;
        const QModelIndex index = indexOf(step.node.get());
        // A row that has lost its children has nothing to open, and nothing below it is restored.
        if (!index.isValid() || !m_model->hasChildren(index))
            continue;
        expandNode(step.node);
        const QList<ZTreeNode::Ptr> children = step.node->children().value_or(QList<ZTreeNode::Ptr>());
        // A capture with a limit keeps one child state for each level, the one on the path,
        // without saying which child it was. It is therefore offered to all children, and the
        // limit test at the top of the loop drops those that do not lead there.
        if (limit && step.state->children.size() == 1) {
            for (const ZTreeNode::Ptr &child : children)
                pending.append({&step.state->children.first(), child});
        } else if (!limit && step.state->children.size() == children.size()) {
            // State and child are paired by position, which holds only while their numbers agree.
            // With three states saved and two children present, this row is still restored but
            // nothing below it.
            for (qsizetype i = 0; i < children.size(); ++i)
                pending.append({&step.state->children.at(i), children.at(i)});
        }
        // A row is listed before the rows below it, since those are taken up only later; the loop
        // at the end relies on this and runs backwards.
        if (!step.state->expanded)
            toCollapse.append(step);
    }
    // Inner rows first: a closed parent would hide the rows below it from
    // the view, which then drops their expansion.
    for (qsizetype i = toCollapse.size() - 1; i >= 0; --i)
        collapseNode(toCollapse.at(i).node);
}

// Closes the Trash row of each account in this tree and clears the selection if it is the Trash
// alone. True only if a row was closed or deselected, so the caller can tell whether the views
// have something to redraw.
bool ZFolderTreeController::collapseTrashesInAccounts(const QList<std::shared_ptr<ZAccount>> &accounts)
{
    if (!m_folderTree)
        return false;
    bool changed = false;
    for (const std::shared_ptr<ZAccount> &account : accounts) {
        const std::shared_ptr<ZDefaultFolderTreeNode> row = accountNode(account.get());
        // Without loaded children the account row cannot have an open Trash below it.
        if (!row || !row->areChildrenLoaded())
            continue;
        // Loaded rows only: closing the Trash loads nothing.
        std::shared_ptr<ZFolderTreeNode> trash;
        QList<std::shared_ptr<ZFolderTreeNode>> pending{row};
        while (!pending.isEmpty() && !trash) {
            const std::shared_ptr<ZFolderTreeNode> at = pending.takeFirst();
            // The search starts at the account row, which is not itself a candidate. It ends with
            // the first Trash found.
            if (at != row && at->isTrash()) {
                trash = at;
                break;
            }
            // Asking for the children would load them, so this test must come first.
            if (!at->areChildrenLoaded())
                continue;
            QList<std::shared_ptr<ZFolderTreeNode>> below;
            for (const ZTreeNode::Ptr &child : at->children().value_or(QList<ZTreeNode::Ptr>()))
                if (const auto node = folderNodeOf(child))
                    below.append(node);
            // Children go in front of what is waiting, which makes the search go down before it
            // goes on: from "A", "B", where "A" holds "A1" and "A2", the list becomes "A1", "A2",
            // "B".
            pending = below + pending;
        }
        if (!trash)
            continue;
        if (isExpanded(trash.get())) {
            runUpdate([&] { collapseNode(trash, true); });
            changed = true;
        }
        const QList<std::shared_ptr<ZTreeNode>> selected = selectedNodes();
        // A selection of several rows stays as it is, even with the Trash among them.
        if (selected.size() == 1 && selected.first() == trash) {
            deselectAll();
            changed = true;
        }
    }
    return changed;
}
