/*
 * Exercises tree nodes: how they link to each other, load children on demand, order them and walk
 * whole subtrees. The tests build small trees from a helper node whose equality rests on its name,
 * so lookups by equality and by identity can be told apart. Its load hook adds the names a test
 * has listed and answers as the test wishes, which makes loads countable. Results are mostly
 * compared as lists of names, so a wrong order fails as plainly as a missing node.
 */
#include "ZAppKit/tree/ZTreeNode.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <gtest/gtest.h>

namespace {

using Ptr = ZTreeNode::Ptr;

// A node that names itself and can be told to fill its children lazily.
class Node : public ZTreeNode {
public:
    explicit Node(QString name = QString()) : name(std::move(name)) {}
    QVariant identifier() const override { return name; }
    // The list is not used up by a load: names left in toLoad are added again if the hook runs
    // once more.
    bool loadChildren() override
    {
        ++loads;
        for (const QString &child : toLoad)
            addChild(std::make_shared<Node>(child));
        return complete;
    }
    // Two nodes of the same name are equal.
    bool isEqual(const ZObject &other) const override
    {
        // An unnamed node equals nothing here, not even itself, and a plain ZTreeNode fails the
        // cast.
        const auto *node = dynamic_cast<const Node *>(&other);
        return node && !name.isEmpty() && node->name == name;
    }
    size_t hash() const override { return qHash(name); }

    QString name;
    QStringList toLoad;
    // The hook's answer. False keeps the node unloaded, so a later access calls the hook again.
    bool complete = true;
    int loads = 0;
};

std::shared_ptr<Node> node(const QString &name)
{
    return std::make_shared<Node>(name);
}

// Callers pass *children() or *allChildren(), so the optional must hold a list by then.
QStringList names(const QList<Ptr> &nodes)
{
    QStringList list;
    for (const Ptr &n : nodes)
        list << n->identifier().toString();
    return list;
}

} // namespace

TEST(ZTreeNode, LinksAndPositions)
{
    auto root = node("root"), a = node("a"), a1 = node("a1");
    root->addChild(a);
    a->addChild(a1);
    EXPECT_EQ(root->level(), 0);
    EXPECT_EQ(root->topParent(), root);
    EXPECT_EQ(a1->level(), 2);
    EXPECT_EQ(a1->topParent(), root);
    EXPECT_EQ(a1->parent(), a);
    EXPECT_TRUE(a1->isDescendantOfNode(a1.get())) << "a node is its own descendant";
    EXPECT_TRUE(a1->isDescendantOfNode(root.get()));
    EXPECT_FALSE(root->isDescendantOfNode(a1.get()));
    EXPECT_FALSE(a1->isDescendantOfNodeInArray({}));
    // The unrelated x comes first, so the match has to come from the second entry: one ancestor in
    // the list is enough.
    EXPECT_TRUE(a1->isDescendantOfNodeInArray({node("x"), a}));
}

TEST(ZTreeNode, LoadsLazilyAndAsksAgainAfterAnIncompleteLoad)
{
    auto root = node("root");
    root->toLoad = {"a", "b"};
    root->complete = false;
    // toLoad is already filled, so a removal that fetched the children first would show up in
    // loads.
    root->removeAllChildren();
    EXPECT_EQ(root->loads, 0) << "removal never loads";
    EXPECT_EQ(root->numberOfChildren(), 2);
    EXPECT_EQ(root->loads, 1) << "adding inside the hook does not re-enter it";
    EXPECT_FALSE(root->areChildrenLoaded());
    // Left in place, a and b would be added a second time by the repeated load.
    root->toLoad.clear();
    root->complete = true;
    EXPECT_EQ(root->numberOfChildren(), 2);
    EXPECT_EQ(root->loads, 2) << "a hook that answered false is asked again";
    EXPECT_TRUE(root->areChildrenLoaded());
    // After an answer of true the hook is left alone, so loads stays at 2.
    EXPECT_EQ(root->numberOfChildren(), 2);
    EXPECT_EQ(root->loads, 2);

    root->toLoad = {"c"};
    // The reset does not load by itself. The next access must give c alone, so a and b may not
    // survive it.
    root->setChildrenLoaded(false);
    EXPECT_EQ(root->loads, 2);
    EXPECT_EQ(names(*root->children()), QStringList{"c"}) << "loaded afresh after being reset";
    EXPECT_EQ(root->loads, 3);
}

TEST(ZTreeNode, NilAndEmptyChildrenDiffer)
{
    auto root = node("root");
    // A node that never had children gives no list, whereas one whose children were removed gives
    // an empty list.
    EXPECT_FALSE(root->children().has_value());
    EXPECT_FALSE(root->allChildren().has_value());
    EXPECT_EQ(root->numberOfChildren(), 0);
    EXPECT_EQ(root->firstChild(), nullptr);
    EXPECT_EQ(root->indexOfChild(node("a").get()), -1);
    EXPECT_EQ(root->indexOfChildIdenticalTo(root.get()), -1);
    try {
        root->childAtIndex(0);
        // Without this line a call that fails to throw would pass unnoticed.
        ADD_FAILURE() << "no range exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSRangeException);
    }
    root->addChild(node("a"));
    root->removeAllChildren();
    ASSERT_TRUE(root->allChildren().has_value());
    EXPECT_TRUE(root->allChildren()->isEmpty());
    EXPECT_TRUE(root->children()->isEmpty());
}

TEST(ZTreeNode, AddsInsertsAndRemoves)
{
    auto root = node("root"), a = node("a"), b = node("b"), c = node("c");
    root->addChildren({a, c});
    // Index 1 puts b between a and c; x and y then go in front as a block and keep their own
    // order.
    root->insertChild(b, 1);
    root->insertChildren({node("x"), node("y")}, 0);
    EXPECT_EQ(names(*root->children()), (QStringList{"x", "y", "a", "b", "c"}));
    EXPECT_EQ(root->lastChild(), c);
    // The argument is a new node with the same name as the child at index 3, so equality finds it
    // and identity does not.
    EXPECT_EQ(root->indexOfChild(node("b").get()), 3) << "by equality";
    EXPECT_EQ(root->indexOfChildIdenticalTo(node("b").get()), -1) << "by identity";
    try {
        root->insertChild(node("z"), 9);
        ADD_FAILURE() << "no range exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSRangeException);
    }
    EXPECT_EQ(root->numberOfChildren(), 5) << "a bad index leaves the tree unchanged";

    // Takes out x; b then leaves by its own call, which must update the list of root as well.
    root->removeChildAtIndex(0);
    root->removeFromParent(); // a root: nothing
    b->removeFromParent();
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(names(*root->children()), (QStringList{"y", "a", "c"}));

    // Two children equal to the argument both go, and both lose their parent.
    auto twin1 = node("t"), twin2 = node("t");
    root->addChildren({twin1, twin2});
    root->removeChild(node("t"));
    EXPECT_EQ(names(*root->children()), (QStringList{"y", "a", "c"}));
    EXPECT_EQ(twin1->parent(), nullptr);
    EXPECT_EQ(twin2->parent(), nullptr);

    // The same node listed twice is removed wholly by identity.
    root->addChild(a);
    // The list is y, a, c, a here. Stopping at the first match would leave a listed under a parent
    // it no longer names.
    root->removeChildIdenticalTo(a.get());
    EXPECT_EQ(names(*root->children()), (QStringList{"y", "c"}));
    EXPECT_EQ(a->parent(), nullptr);
}

TEST(ZTreeNode, DestroyingANodeClearsItsChildrensParent)
{
    auto child = node("child");
    auto grandchild = node("grandchild");
    {
        // Only this scope holds root, while the outer pointers keep the other two alive. The link
        // to root must go, but the one between child and grandchild must stay.
        auto root = node("root");
        root->addChild(child);
        child->addChild(grandchild);
    }
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(grandchild->parent(), child);
}

TEST(ZTreeNode, DeepTreesAreWalkedAndFreedWithoutRecursion)
{
    auto root = node("root");
    Ptr last = root;
    // Deep enough that a call per level would exhaust an ordinary stack.
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) {
        auto next = std::make_shared<ZTreeNode>();
        last->addChild(next);
        last = next;
    }
    EXPECT_EQ(root->numberOfAllChildren(), depth);
    EXPECT_EQ(last->level(), depth);
    root->sortAllChildren();
    // Dropping the leaf pointer leaves root as the only owner, so the next line frees the whole
    // chain.
    last.reset();
    root.reset(); // must not overflow the stack
}

TEST(ZTreeNode, SubtreesInPreOrder)
{
    auto root = node("root"), a = node("a"), b = node("b");
    root->addChildren({a, b});
    a->addChildren({node("a1"), node("a2")});
    b->toLoad = {"b1"};
    // Counts a, a1, a2, b and b1; root itself is left out.
    EXPECT_EQ(root->numberOfAllChildren(), 5) << "counting loads every node";
    EXPECT_EQ(names(*root->allChildren()), (QStringList{"a", "a1", "a2", "b", "b1"}));
    std::vector<Ptr> buffer(5);
    EXPECT_EQ(root->getAllChildren(buffer), 5);
    EXPECT_EQ(buffer[2]->identifier().toString(), QStringLiteral("a2"));
}

TEST(ZTreeNode, SortsByCompareOrByFunction)
{
    auto root = node("root");
    root->addChildren({node("b"), node("c"), node("a")});
    // The first child is b at this point. Sorting by name moves it to index 1, where the checks
    // below look for its children.
    root->firstChild()->addChildren({node("z"), node("y")});
    const ZTreeNode::Comparator byName = [](const ZTreeNode &x, const ZTreeNode &y) {
        return QString::compare(x.identifier().toString(), y.identifier().toString());
    };
    root->sortChildrenUsingFunction(byName);
    EXPECT_EQ(names(*root->children()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(names(*root->childAtIndex(1)->children()), (QStringList{"z", "y"}))
        << "only the first level";
    root->sortAllChildrenUsingFunction(byName);
    EXPECT_EQ(names(*root->childAtIndex(1)->children()), (QStringList{"y", "z"}));

    auto p = std::make_shared<ZTreeNode>(), q = std::make_shared<ZTreeNode>();
    EXPECT_EQ(p->compare(p.get()), 0);
    // Two distinct nodes without equality between them are ordered by address, so swapping the
    // operands flips the sign.
    EXPECT_EQ(p->compare(q.get()), p.get() < q.get() ? -1 : 1);
    EXPECT_EQ(q->compare(p.get()), -p->compare(q.get()));
    EXPECT_EQ(node("n")->compare(node("n").get()), 0) << "equal nodes are the same";
    try {
        p->compare(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("nil argument for compare:"));
    }
}

TEST(ZTreeNode, MinimumNodeCover)
{
    auto root = node("root"), a = node("a"), a1 = node("a1"), a11 = node("a11"), b = node("b");
    root->addChildren({a, b});
    a->addChild(a1);
    a1->addChild(a11);
    struct Case {
        const char *name;
        QList<Ptr> input;
        QStringList cover;
    };
    // A node is dropped when an ancestor of it is also listed. The ancestor takes the place of the
    // first node it covers: for a11, b, a1, a the result is a, b, although a was listed last.
    const Case cases[] = {
        {"parent then child", {a, a1}, {"a"}},
        {"child then parent", {a1, a}, {"a"}},
        {"unrelated nodes", {b, a1}, {"b", "a1"}},
        {"a node listed twice", {b, b, a1}, {"b", "a1"}},
        {"display order", {a, a1, a11, b}, {"a", "b"}},
        {"chain listed bottom up", {a11, b, a1, a}, {"a", "b"}},
        {"grandchild and grandparent", {a11, a}, {"a"}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Ptr> input = c.input;
        EXPECT_EQ(names(ZTreeNode::minimumNodeCoverFromNodes(input)), c.cover);
        EXPECT_EQ(input, c.input) << "the input is not changed";
    }
}
