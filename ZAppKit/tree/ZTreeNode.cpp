/*
 * Keeps an ordered tree whose children are fetched on first use. Reading, adding and sorting go
 * through loadIfNeeded, which runs loadChildren until it reports success, while the removing
 * methods work on what is already there. A parent holds its children through shared pointers and
 * each child gets a link back when it is adopted, so list and back link are changed together.
 * Nodes that are given children must themselves be held by a shared pointer. Walks over the
 * subtree use explicit stacks, so a deep tree does not exhaust the call stack.
 */
#include "ZAppKit/tree/ZTreeNode.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZArrayExtensions.h"

#include <algorithm>
#include <vector>

Z_DEFINE_CLASS(ZTreeNode, ZObject, 0) {}

namespace {

// Takes out repeated entries of the node too; equality by isEqual plays no part.
void removeAllIdentical(QList<ZTreeNode::Ptr> &list, const ZTreeNode *node)
{
    list.removeIf([node](const ZTreeNode::Ptr &entry) { return entry.get() == node; });
}

bool containsIdentical(const QList<ZTreeNode::Ptr> &list, const ZTreeNode *node)
{
    return std::any_of(list.cbegin(), list.cend(),
                       [node](const ZTreeNode::Ptr &entry) { return entry.get() == node; });
}

} // namespace

ZTreeNode::~ZTreeNode()
{
    _parent.reset();
    if (!_children)
        return;
    // Release the subtree without recursing once per level: a child that only
    // this node keeps alive hands its own children to the work list first.
    std::vector<Ptr> pending(_children->cbegin(), _children->cend());
    _children.reset();
    while (!pending.empty()) {
        Ptr node = std::move(pending.back());
        pending.pop_back();
        node->_parent.reset();
        // A count of one means that the work list holds the last reference, so the node dies at
        // the end of this round, with its children already moved out. A node still held elsewhere
        // keeps its subtree.
        if (node.use_count() == 1 && node->_children) {
            pending.insert(pending.end(), node->_children->cbegin(), node->_children->cend());
            node->_children.reset();
        }
    }
}

// With nothing to fetch, the default reports that loading is complete. An override that returns
// false is called again at the next access.
bool ZTreeNode::loadChildren()
{
    return true;
}

QVariant ZTreeNode::identifier() const
{
    return QVariant();
}

// Equal nodes compare as 0 and others by address, an order that stays the same while they live but
// says nothing about their content.
int ZTreeNode::compare(const ZTreeNode *other) const
{
    if (!other)
        throw ZException(NSInvalidArgumentException, QStringLiteral("nil argument for compare:"));
    if (other == this || other->isEqual(*this))
        return 0;
    return quintptr(this) < quintptr(other) ? -1 : 1;
}

qint64 ZTreeNode::level() const
{
    qint64 level = 0;
    for (Ptr p = parent(); p; p = p->parent())
        ++level;
    return level;
}

ZTreeNode::Ptr ZTreeNode::topParent()
{
    Ptr top = sharedNode();
    while (Ptr p = top->parent())
        top = p;
    return top;
}

// Passing true marks the children as loaded without fetching them. Passing false drops the present
// ones, so that the next access loads afresh.
void ZTreeNode::setChildrenLoaded(bool loaded)
{
    _ztnf.hasLoaded = loaded;
    if (!loaded)
        removeAllChildren();
}

// A node counts as its own descendant, which minimumNodeCoverFromNodes relies on.
bool ZTreeNode::isDescendantOfNode(const ZTreeNode *node) const
{
    if (!node)
        return false;
    if (node == this)
        return true;
    for (Ptr p = parent(); p; p = p->parent())
        if (p.get() == node)
            return true;
    return false;
}

bool ZTreeNode::isDescendantOfNodeInArray(const QList<Ptr> &nodes) const
{
    return std::any_of(nodes.cbegin(), nodes.cend(),
                       [this](const Ptr &node) { return isDescendantOfNode(node.get()); });
}

qint64 ZTreeNode::numberOfChildren()
{
    loadIfNeeded();
    return _children ? _children->size() : 0;
}

ZTreeNode::Ptr ZTreeNode::childAtIndex(qint64 index)
{
    loadIfNeeded();
    const qint64 count = _children ? _children->size() : 0;
    if (index < 0 || index >= count)
        zb::detail::raiseBeyondBounds("objectAtIndex:", index, count);
    return _children->at(index);
}

ZTreeNode::Ptr ZTreeNode::firstChild()
{
    loadIfNeeded();
    return _children && !_children->isEmpty() ? _children->first() : nullptr;
}

ZTreeNode::Ptr ZTreeNode::lastChild()
{
    loadIfNeeded();
    return _children && !_children->isEmpty() ? _children->last() : nullptr;
}

// No value means that no list was ever made; a node whose children were removed gives an empty
// list instead.
std::optional<QList<ZTreeNode::Ptr>> ZTreeNode::children()
{
    loadIfNeeded();
    return _children;
}

// Finds the first child that isEqual accepts, which may be a different object;
// indexOfChildIdenticalTo looks for the object itself.
qint64 ZTreeNode::indexOfChild(const ZTreeNode *node)
{
    loadIfNeeded();
    if (!node || !_children)
        return -1;
    for (qint64 i = 0; i < _children->size(); ++i)
        if (_children->at(i)->isEqual(*node))
            return i;
    return -1;
}

qint64 ZTreeNode::indexOfChildIdenticalTo(const ZTreeNode *node)
{
    loadIfNeeded();
    if (!node || !_children)
        return -1;
    for (qint64 i = 0; i < _children->size(); ++i)
        if (_children->at(i).get() == node)
            return i;
    return -1;
}

// Visits the nodes below this one, loading as it goes: for children B and D, with C under B, the
// order is B, C, D. The starting node is not visited.
template <typename Visit> void ZTreeNode::walkSubtree(Visit visit)
{
    // Pre-order with an explicit stack of (node, next child index).
    loadIfNeeded();
    std::vector<std::pair<ZTreeNode *, qint64>> stack{{this, 0}};
    // Grows and shrinks in step with the stack, whose bare pointers would dangle if a visitor
    // removed a node being walked.
    std::vector<Ptr> keepAlive{sharedNode()};
    while (!stack.empty()) {
        auto &[node, next] = stack.back();
        if (!node->_children || next >= node->_children->size()) {
            stack.pop_back();
            keepAlive.pop_back();
            continue;
        }
        // The index moves on before the stack grows, because emplace_back may invalidate the
        // references node and next.
        Ptr child = node->_children->at(next++);
        visit(child);
        child->loadIfNeeded();
        stack.emplace_back(child.get(), 0);
        keepAlive.push_back(std::move(child));
    }
}

qint64 ZTreeNode::numberOfAllChildren()
{
    qint64 count = 0;
    walkSubtree([&count](const Ptr &) { ++count; });
    return count;
}

std::optional<QList<ZTreeNode::Ptr>> ZTreeNode::allChildren()
{
    QList<Ptr> all;
    walkSubtree([&all](const Ptr &node) { all.append(node); });
    if (!_children)
        return std::nullopt;
    return all;
}

// Stops writing when the buffer is full but still walks, and loads, the whole subtree. The result
// is the number of entries written.
qint64 ZTreeNode::getAllChildren(std::span<Ptr> buffer)
{
    qint64 written = 0;
    walkSubtree([&](const Ptr &node) {
        if (written < qint64(buffer.size()))
            buffer[size_t(written++)] = node;
    });
    return written;
}

ZTreeNode::Ptr ZTreeNode::sharedNode()
{
    Ptr self = std::static_pointer_cast<ZTreeNode>(sharedSelf());
    if (!self)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("ZTreeNode used without shared ownership"));
    return self;
}

QList<ZTreeNode::Ptr> &ZTreeNode::childrenList(qint64 capacity)
{
    if (!_children) {
        _children.emplace();
        _children->reserve(capacity);
    }
    return *_children;
}

void ZTreeNode::adopt(const Ptr &node)
{
    node->_parent = sharedNode();
}

void ZTreeNode::addChild(const Ptr &node)
{
    if (node)
        addChildren(&node, 1);
}

void ZTreeNode::addChildren(const QList<Ptr> &nodes)
{
    addChildren(nodes.constData(), nodes.size());
}

void ZTreeNode::addChildren(const Ptr *nodes, qint64 count)
{
    if (!nodes || count <= 0)
        return;
    loadIfNeeded();
    // Called for its exception: a node without shared ownership fails here, before the list is
    // changed.
    sharedNode();
    QList<Ptr> &list = childrenList(count);
    for (qint64 i = 0; i < count; ++i) {
        if (!nodes[i])
            continue;
        list.append(nodes[i]);
        adopt(nodes[i]);
    }
}

void ZTreeNode::insertChild(const Ptr &node, qint64 index)
{
    if (node)
        insertChildren(QList<Ptr>{node}, index);
}

// Null entries are skipped without leaving a gap: A, null and B inserted at 1 end up at 1 and 2.
// An index equal to the count appends, and a wrong one is reported before anything changes.
void ZTreeNode::insertChildren(const QList<Ptr> &nodes, qint64 index)
{
    if (nodes.isEmpty())
        return;
    loadIfNeeded();
    const qint64 count = _children ? _children->size() : 0;
    if (index < 0 || index > count)
        zb::detail::raiseBeyondBounds("insertObject:atIndex:", index, count);
    sharedNode();
    QList<Ptr> &list = childrenList(nodes.size());
    qint64 at = index;
    for (const Ptr &node : nodes) {
        if (!node)
            continue;
        list.insert(at++, node);
        adopt(node);
    }
}

void ZTreeNode::removeChildAtIndex(qint64 index)
{
    if (!_children)
        return;
    if (index < 0 || index >= _children->size())
        zb::detail::raiseBeyondBounds("removeObjectAtIndex:", index, _children->size());
    const Ptr child = _children->takeAt(index);
    child->_parent.reset();
}

void ZTreeNode::removeChild(const Ptr &node)
{
    if (!node || !_children)
        return;
    // The caller's reference may be an entry of this very list, which erase would destroy or
    // overwrite; the copy keeps the node comparable until the last match is gone.
    const Ptr keep = node;
    for (;;) {
        const auto it = std::find_if(_children->begin(), _children->end(),
                                     [&keep](const Ptr &child) { return child->isEqual(*keep); });
        if (it == _children->end())
            return;
        const Ptr child = *it;
        child->_parent.reset();
        _children->erase(it);
    }
}

void ZTreeNode::removeChildIdenticalTo(const ZTreeNode *node)
{
    if (!node || !_children || !containsIdentical(*_children, node))
        return;
    // Holds the node until the method ends, since the list may have its last reference and
    // removeFromParent passes the very object it is running in.
    const Ptr keep = _children->at(indexOfChildIdenticalTo(node));
    keep->_parent.reset();
    removeAllIdentical(*_children, node);
}

void ZTreeNode::removeAllChildren()
{
    if (!_children || _children->isEmpty())
        return;
    for (const Ptr &child : std::as_const(*_children))
        child->_parent.reset();
    _children->clear();
}

void ZTreeNode::removeFromParent()
{
    if (const Ptr p = parent())
        p->removeChildIdenticalTo(this);
}

// The comparator answers like compare: negative, zero or positive. Children that compare as 0 keep
// their order.
void ZTreeNode::sortBy(const Comparator &comparator)
{
    loadIfNeeded();
    if (!_children)
        return;
    std::stable_sort(_children->begin(), _children->end(), [&comparator](const Ptr &a, const Ptr &b) {
        return comparator(*a, *b) < 0;
    });
}

void ZTreeNode::sortChildren()
{
    sortBy([](const ZTreeNode &a, const ZTreeNode &b) { return a.compare(&b); });
}

void ZTreeNode::sortChildrenUsingFunction(const Comparator &comparator)
{
    sortBy(comparator);
}

void ZTreeNode::sortAllChildren()
{
    sortAllChildrenUsingFunction(
        [](const ZTreeNode &a, const ZTreeNode &b) { return a.compare(&b); });
}

void ZTreeNode::sortAllChildrenUsingFunction(const Comparator &comparator)
{
    // Each node's children are sorted before they are visited, in their new order.
    std::vector<Ptr> stack{sharedNode()};
    while (!stack.empty()) {
        const Ptr node = std::move(stack.back());
        stack.pop_back();
        node->sortBy(comparator);
        // Pushed in reverse, so that the first child is on top of the stack and is handled next.
        if (node->_children)
            stack.insert(stack.end(), node->_children->crbegin(), node->_children->crend());
    }
}

// Reduces the nodes to the topmost ones, which together still cover the rest. With B under A and C
// under B, the input C, A first chooses C, as its parent B is not in the input; A then displaces
// C, and the result is A alone.
QList<ZTreeNode::Ptr> ZTreeNode::minimumNodeCoverFromNodes(const QList<Ptr> &nodes)
{
    QList<Ptr> work = nodes;
    work.removeAll(nullptr);
    QList<Ptr> cover;
    while (!work.isEmpty()) {
        Ptr current = work.takeFirst();
        // Climbs while the direct parent is also in the input, removing the lower node and its
        // repeats on the way.
        for (Ptr p = current->parent(); p && containsIdentical(work, p.get()); p = current->parent()) {
            removeAllIdentical(work, current.get());
            current = p;
        }
        if (!current->isDescendantOfNodeInArray(cover)) {
            // A node chosen earlier may lie below this one when the input was
            // not in display order (a grandchild before its grandparent).
            cover.removeIf([&current](const Ptr &chosen) {
                return chosen->isDescendantOfNode(current.get());
            });
            cover.append(current);
        }
        removeAllIdentical(work, current.get());
    }
    return cover;
}

// While beingLoaded is set, calls made from loadChildren, such as addChild, return here at once
// instead of starting another load. An exception clears the flag again, so a later access can
// retry.
void ZTreeNode::loadIfNeeded()
{
    if (_ztnf.hasLoaded || _ztnf.beingLoaded)
        return;
    _ztnf.beingLoaded = true;
    bool complete = false;
    try {
        complete = loadChildren();
    } catch (...) {
        _ztnf.beingLoaded = false;
        throw;
    }
    _ztnf.beingLoaded = false;
    if (complete)
        _ztnf.hasLoaded = true;
}
