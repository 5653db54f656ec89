/*
 * Builds a folder's finished row tree on the job's thread and hands it over once. The inherited
 * load gathers the messages; addMessages, sort and flatten must then run in that order, as the
 * flat row list mirrors the tree as it stands. takeRows moves the result out under the lock.
 */
#include "Ostrel/mainwindow/list/ZMessageListLoadCommand.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZMessageListLoadCommand, ZMessageLoadCommand, 0) {}

void ZMessageListRows::addMessages(const ZMessageList &messages, bool threaded)
{
    const QList<ZMessageTreeNode::Ptr> nodes = threaded ? ZMessageTreeNode::threadNodesWithMessages(messages)
                                                        : ZMessageTreeNode::flatNodesWithMessages(messages);
    // Copied over one by one because a list of derived pointers does not convert to a list of base
    // pointers.
    QList<ZTreeNode::Ptr> children;
    children.reserve(nodes.size());
    for (const ZMessageTreeNode::Ptr &node : nodes)
        children.append(node);
    root->addChildren(children);
}

void ZMessageListRows::sort(const ZMessageListOrder &order)
{
    const ZTreeNode::Comparator comparator =
        ZMessageTreeNode::comparatorWithTag(order.sortKey, !order.descending, order.threaded && order.latestDate);
    if (order.threaded)
        root->sortAllChildrenUsingFunction(comparator);
    else
        root->sortChildrenUsingFunction(comparator);
}

void ZMessageListRows::flatten()
{
    rows.clear();
    const std::optional<QList<ZTreeNode::Ptr>> all = root->allChildren();
    if (!all)
        return;
    rows.reserve(all->size());
    // The cast is unchecked, so only ZMessageTreeNode objects may be put under the root.
    for (const ZTreeNode::Ptr &node : *all)
        rows.append(std::static_pointer_cast<ZMessageTreeNode>(node));
}

ZMessageListLoadCommand::ZMessageListLoadCommand(const std::shared_ptr<ZFolder> &folder,
                                                 const ZMessageListOrder &order,
                                                 const std::shared_ptr<ZSearchTerm> &searchTerm)
    : ZMessageLoadCommand(folder, searchTerm, 0), m_order(order)
{
}

std::optional<ZMessageListRows> ZMessageListLoadCommand::takeRows()
{
    std::lock_guard guard(m_rowsLock);
    // Leaves nothing behind, so a second call returns nothing.
    return std::exchange(m_rows, std::nullopt);
}

size_t ZMessageListLoadCommand::hash() const
{
    // Hashes the address, in keeping with isEqual, which compares identity.
    return std::hash<const void *>()(this);
}

void ZMessageListLoadCommand::doInvoke()
{
    std::exception_ptr failure;
    try {
        ZMessageLoadCommand::doInvoke();
    } catch (...) {
        // Held back so that the rows of a partial load are still built before the failure is
        // passed on.
        failure = std::current_exception();
    }
    if (!hasAborted()) {
        ZMessageListRows rows;
        if (const std::optional<ZMessageList> messages = this->messages())
            rows.addMessages(*messages, m_order.threaded);
        rows.sort(m_order);
        rows.flatten();
        // Locked only for the handover; the slow building works on a local object.
        std::lock_guard guard(m_rowsLock);
        m_rows = std::move(rows);
    }
    if (failure)
        std::rethrow_exception(failure);
}
