#pragma once
// ZTreeNode: a node of a tree whose children are loaded lazily, on the first
// request for them. It is the base of every tree an outline shows (folders,
// message threads, subscriptions, address-book groups): subclasses fill their
// children in loadChildren() and order siblings in compare(); the base keeps
// parent and child links consistent, loads on demand, sorts, counts and walks
// subtrees, and reduces a set of nodes to the nodes that cover it.
//
// Ownership: a node owns its children; the parent link is weak. Nodes must be
// made with std::make_shared (adding children to a node that is not owned by
// a shared_ptr raises NSInternalInconsistencyException). Adding a node does
// not take it out of a previous parent: a caller that moves a node removes it
// from the old parent first.
//
// Loading: the operations marked "loads" first call loadChildren() unless the
// children are loaded or being loaded; a hook that answers false is asked
// again on the next access. Removal and the link queries never load.
// Walking a whole subtree is iterative, so the depth of a tree (which a server
// decides for folders) never decides the depth of the call stack.
//
// No locks: a tree is used by one thread at a time.

#include <QList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "Platform/runtime/ZObject.h"

class ZTreeNode : public ZObject {
    Z_OBJECT(ZTreeNode)
public:
    using Ptr = std::shared_ptr<ZTreeNode>;
    // An ordering of two siblings: negative, 0 or positive.
    using Comparator = std::function<int(const ZTreeNode &, const ZTreeNode &)>;

    ZTreeNode() = default;
    // Clears the parent link of every child.
    ~ZTreeNode() override;

    // Hooks for subclasses.
    // Fills the children (add and insert do not re-enter it while it runs) and
    // answers whether they are now complete. The base answers true.
    virtual bool loadChildren();
    // A name of the node for the subclass's use; the base answers nothing.
    virtual QVariant identifier() const;
    // The order of siblings for the sorts: -1, 0 or 1. The base answers 0 for
    // this node and for an equal node, else orders by address. A null node
    // raises NSInvalidArgumentException "nil argument for compare:".
    virtual int compare(const ZTreeNode *other) const;

    // Links and position; none of these loads.
    Ptr parent() const { return _parent.lock(); }
    // Sets the link only; no children list changes.
    void setParent(const Ptr &parent) { _parent = parent; }
    qint64 level() const;
    // The root of the node's tree (the node itself without a parent).
    Ptr topParent();
    bool areChildrenLoaded() const { return _ztnf.hasLoaded; }
    // true marks the children loaded without asking the hook; false also
    // removes every child, so that the next access loads afresh.
    void setChildrenLoaded(bool loaded);
    // True for the node itself and for its ancestors (by identity).
    bool isDescendantOfNode(const ZTreeNode *node) const;
    bool isDescendantOfNodeInArray(const QList<Ptr> &nodes) const;

    // Children; each loads. Index errors raise NSRangeException and change nothing.
    qint64 numberOfChildren();
    Ptr childAtIndex(qint64 index);
    Ptr firstChild();
    Ptr lastChild();
    // A copy of the children, so callers may change the tree while walking it;
    // nothing (not an empty list) while no child was ever added.
    std::optional<QList<Ptr>> children();
    // The first child equal (isEqual) or identical to the node; -1 when none.
    qint64 indexOfChild(const ZTreeNode *node);
    qint64 indexOfChildIdenticalTo(const ZTreeNode *node);

    // The whole subtree in depth-first pre-order; each loads every descendant.
    qint64 numberOfAllChildren();
    // Nothing while no child was ever added; empty once all were removed.
    std::optional<QList<Ptr>> allChildren();
    // Writes the pre-order sequence into the buffer (at most its size) and
    // answers the number written.
    qint64 getAllChildren(std::span<Ptr> buffer);

    // Adding; each loads, ignores null nodes and empty lists, and sets the
    // parent of every node added.
    void addChild(const Ptr &node);
    void addChildren(const QList<Ptr> &nodes);
    void addChildren(const Ptr *nodes, qint64 count);
    void insertChild(const Ptr &node, qint64 index);
    void insertChildren(const QList<Ptr> &nodes, qint64 index);

    // Removing; none loads and each clears the parent of what it removes.
    void removeChildAtIndex(qint64 index);
    // Every child equal (isEqual) to the node.
    void removeChild(const Ptr &node);
    // Every occurrence of that very node.
    void removeChildIdenticalTo(const ZTreeNode *node);
    // Empties the children list (the list itself stays).
    void removeAllChildren();
    void removeFromParent();

    // Sorting; each loads (the whole subtree for the sortAll forms).
    void sortChildren();
    void sortChildrenUsingFunction(const Comparator &comparator);
    void sortAllChildren();
    void sortAllChildrenUsingFunction(const Comparator &comparator);

    // The nodes reduced so that none lies below another one chosen. For nodes
    // in the display order of an outline (ancestors first) that is the nodes
    // without an ancestor among them, in their order, each once. The input is
    // not changed.
    static QList<Ptr> minimumNodeCoverFromNodes(const QList<Ptr> &nodes);

protected:
    // Subclasses read and set the loaded flag directly.
    struct Flags {
        bool hasLoaded = false;
        bool beingLoaded = false;
    };

    std::weak_ptr<ZTreeNode> _parent;
    std::optional<QList<Ptr>> _children; // nothing until the first child is added
    Flags _ztnf;

private:
    void loadIfNeeded();
    Ptr sharedNode();
    QList<Ptr> &childrenList(qint64 capacity);
    void adopt(const Ptr &node);
    void sortBy(const Comparator &comparator);
    template <typename Visit> void walkSubtree(Visit visit);
};
