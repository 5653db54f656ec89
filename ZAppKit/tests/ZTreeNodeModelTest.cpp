/*
 * Checks a model that shows a tree of nodes and fetches their children step by step. The nodes
 * count how often they are loaded, so the tests can tell loading a node from showing its rows:
 * rows appear when a view, a model tester or the test itself calls for a fetch. Changes made
 * through the model are then followed in rows, signals and persistent indexes. Small subclasses of
 * the model replace one decision each, about leaves or about tool tips.
 */
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZTreeNodeModel.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZViewTestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTextDocument>

namespace {

// Finds a direct child by its identifier and gives null if there is none. A parent without a list
// of children counts as an empty one. The cast relies on the trees here being built of test nodes.
std::shared_ptr<ZTestNode> child(const ZTreeNode::Ptr &parent, const QString &name)
{
    for (const ZTreeNode::Ptr &node : parent->children().value_or(QList<ZTreeNode::Ptr>()))
        if (node->identifier().toString() == name)
            return std::static_pointer_cast<ZTestNode>(node);
    return nullptr;
}

// Reads column 0 of the rows the model reports now and fetches nothing, so an unfetched parent
// gives an empty list. Without a parent it lists the top level.
QStringList rowsUnder(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data().toString();
    return names;
}

// A tree whose leaves say so before they are loaded.
class LeafAwareModel : public ZTreeNodeModel {
public:
    using ZTreeNodeModel::ZTreeNodeModel;

protected:
    bool mayHaveChildren(const ZTreeNode &node) const override
    {
        // A name that begins with x marks a leaf. Deciding by the identifier lets the model answer
        // without loading the node.
        return !node.identifier().toString().startsWith(QLatin1Char('x'));
    }
};

// Tool tips that show a row's own text.
class ToolTipModel : public ZTreeNodeModel {
public:
    using ZTreeNodeModel::ZTreeNodeModel;

protected:
    QVariant nodeData(const ZTreeNode &node, int column, int role) const override
    {
        // Only tool tips are replaced; all other roles go to the base class, which still supplies
        // the names that rowsUnder reads.
        if (role == Qt::ToolTipRole)
            return node.identifier().toString() == QLatin1String("a") ? QVariant(QStringLiteral("<b>x</b> & y"))
                                                                      : QVariant(QStringLiteral("plain"));
        return ZTreeNodeModel::nodeData(node, column, role);
    }
};

} // namespace

// Each test gets a fresh tree, so the load counts start at 0. The children are listed out of
// order, c, a, b and a2, a1, to make sorting visible.
class ZTreeNodeModelTest : public ZViewTest {
protected:
    std::shared_ptr<ZTestNode> root =
        zTestTree({{"root", {"c", "a", "b"}}, {"a", {"a2", "a1"}}, {"a1", {"a11"}}, {"b", {"xb1"}}});
};

TEST_F(ZTreeNodeModelTest, LoadsChildrenOnlyWhenAViewWantsThem)
{
    LeafAwareModel model(root);
    EXPECT_EQ(root->loads, 0);
    EXPECT_EQ(model.rowCount(), 0) << "nothing is shown before it is fetched";
    // A model that fetches on demand must say it has children while it still reports no rows;
    // otherwise a view would never ask for them.
    EXPECT_TRUE(model.hasChildren());
    EXPECT_EQ(root->loads, 0);

    ZOutlineView view;
    view.setModel(&model);
    view.show();
    // Showing the view is what makes it fetch the top level, which loads the root once.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(root->loads, 1);
    EXPECT_EQ(rowsUnder(model), (QStringList{"c", "a", "b"}));
    const auto a = child(root, QStringLiteral("a"));
    const QModelIndex aIndex = model.indexForNode(a.get());
    EXPECT_EQ(a->loads, 0) << "a shown node is not loaded for its arrow";
    // The arrow of a node that has not been loaded rests on the assumption that it may have
    // children; the expansion that follows is what loads it.
    EXPECT_TRUE(model.hasChildren(aIndex));
    view.expand(aIndex);
    EXPECT_EQ(a->loads, 1);
    EXPECT_EQ(rowsUnder(model, aIndex), (QStringList{"a2", "a1"}));

    const auto b = child(root, QStringLiteral("b"));
    view.expand(model.indexForNode(b.get()));
    const auto xb1 = child(b, QStringLiteral("xb1"));
    ASSERT_TRUE(xb1);
    EXPECT_FALSE(model.hasChildren(model.indexForNode(xb1.get()))) << "the model's subclass knows the leaves";
    EXPECT_EQ(xb1->loads, 0);
}

TEST_F(ZTreeNodeModelTest, NodesAndIndexesMatch)
{
    ZTreeNodeModel model(root);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // No fetch is needed in this test, since the tester has already made one while checking the
    // model. Row 1 of c, a, b is a, and row 1 of a2, a1 is a1.
    const QModelIndex a = model.index(1, 0);
    const QModelIndex a1 = model.index(1, 0, a);
    EXPECT_EQ(a1.data().toString(), QStringLiteral("a1"));
    EXPECT_EQ(model.parent(a1), a);
    EXPECT_EQ(model.indexForNode(model.nodeForIndex(a1).get()), a1);
    EXPECT_EQ(model.indexForNode(model.nodeForIndex(a1).get(), 1), QModelIndex()) << "one column";
    EXPECT_EQ(model.nodeForIndex(QModelIndex()), nullptr);
    // The root itself is not shown, so it has the same invalid index that stands for the top
    // level.
    EXPECT_EQ(model.indexForNode(root.get()), QModelIndex());
    // Two kinds of foreigners are refused: a node outside the tree and an index of another model.
    // Neither may be taken for one of the model's own.
    const auto stranger = std::make_shared<ZTestNode>(QStringLiteral("x"), root->plan);
    EXPECT_EQ(model.indexForNode(stranger.get()), QModelIndex());
    ZTestTableModel other(2, 2);
    EXPECT_EQ(model.nodeForIndex(other.index(0, 0)), nullptr);
    model.setColumnCount(3);
    EXPECT_EQ(model.index(1, 2).siblingAtColumn(0), model.index(1, 0));
    EXPECT_EQ(model.data(model.index(1, 2)), QVariant()) << "the base shows the identifier in column 0 only";
}

TEST_F(ZTreeNodeModelTest, ChangesThroughTheModelReachTheViews)
{
    ZTreeNodeModel model(root);
    // The tester fetches every node it can reach, so every node here is shown.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ZOutlineView view;
    view.setModel(&model);
    const auto a = child(root, QStringLiteral("a"));
    const QModelIndex aIndex = model.indexForNode(a.get());
    view.expand(aIndex);
    // Kept as a persistent index, so that the model has to move it along with its node on each
    // sort.
    const QPersistentModelIndex a1(model.index(1, 0, aIndex));
    ASSERT_EQ(a1.data().toString(), QStringLiteral("a1"));

    // Sorting turns a2, a1 into a1, a2, so a1 goes from row 1 to row 0. Sorting from the root then
    // moves its parent from row 1 to row 0 as well.
    model.sortChildren(a);
    EXPECT_EQ(rowsUnder(model, aIndex), (QStringList{"a1", "a2"}));
    EXPECT_EQ(a1.row(), 0) << "kept indexes follow their nodes";
    model.sortAllChildren(root);
    EXPECT_EQ(rowsUnder(model), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(a1.parent().row(), 0);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Index 3 equals the number of children, which is allowed and appends. With four children,
    // index 9 is out of range and raises before anything is changed or announced.
    model.insertNode(root, std::make_shared<ZTestNode>(QStringLiteral("d"), root->plan), 3);
    EXPECT_EQ(rowsUnder(model), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(zRaisedName([&] { model.insertNode(root, std::make_shared<ZTestNode>("e", root->plan), 9); }),
              NSRangeException);
    EXPECT_EQ(root->numberOfChildren(), 4) << "a bad index changes nothing";

    const QPersistentModelIndex a11(model.index(0, 0, a1));
    ASSERT_EQ(a11.data().toString(), QStringLiteral("a11"));
    model.removeNode(child(a, QStringLiteral("a1")));
    EXPECT_FALSE(a11.isValid()) << "indexes below a removed node go with it";
    EXPECT_EQ(rowsUnder(model, aIndex), QStringList{"a2"});

}

TEST_F(ZTreeNodeModelTest, NodesAddedBelowAnUnshownParentAppearWithItsFetch)
{
    ZTreeNodeModel model(root);
    model.fetchMore(QModelIndex());
    const auto a = child(root, QStringLiteral("a"));
    const QModelIndex aIndex = model.indexForNode(a.get());
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The node a has no rows in the model yet, so the insertion is not announced; its fetch later
    // brings the new node in at its place, before a2 and a1.
    model.insertNode(a, std::make_shared<ZTestNode>(QStringLiteral("new"), root->plan), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(a->loads, 1) << "inserting loads the parent first";
    model.fetchMore(aIndex);
    EXPECT_EQ(rowsUnder(model, aIndex), (QStringList{"new", "a2", "a1"}));

    // A node taken out and put back elsewhere shows its children anew.
    const auto a1 = child(a, QStringLiteral("a1"));
    model.fetchMore(model.indexForNode(a1.get()));
    model.removeNode(a1);
    const auto b = child(root, QStringLiteral("b"));
    // The new parent is fetched first, so this insertion does show at once.
    model.fetchMore(model.indexForNode(b.get()));
    model.insertNode(b, a1, 0);
    const QPersistentModelIndex moved = model.indexForNode(a1.get());
    EXPECT_EQ(moved.parent(), model.indexForNode(b.get()));
    // The model forgot on removal that the node's children had been shown, so it reports no rows
    // here although a11 is still below the node. Another fetch is needed to show it.
    EXPECT_EQ(model.rowCount(moved), 0);
    model.fetchMore(moved);
    EXPECT_EQ(rowsUnder(model, moved), QStringList{"a11"});

    // (Qt's model tester fetches again while the removal is still being
    // reported, so these run without it.)
    model.reloadChildren(root);
    // Reloading takes all rows away, and with them the persistent index, and leaves the model
    // ready to fetch as at the start.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(moved.isValid());
    EXPECT_TRUE(model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    EXPECT_EQ(rowsUnder(model), (QStringList{"c", "a", "b"})) << "loaded afresh";

    // Without a root the model is empty and, unlike before a first fetch, does not claim to have
    // children.
    model.setRootNode(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.hasChildren());
}

// A view can store an item as its identifier and find it again later. The search covers shown
// nodes only, so a1 is found once a has been fetched, and not before.
TEST_F(ZTreeNodeModelTest, PersistentObjectsAreIdentifiersOfShownNodes)
{
    ZTreeNodeModel model(root);
    ZOutlineView view;
    view.setModel(&model);
    model.fetchMore(QModelIndex());
    const QModelIndex a = model.index(1, 0);
    EXPECT_EQ(model.outlineViewPersistentObjectForItem(&view, a), QVariant(QStringLiteral("a")));
    EXPECT_EQ(model.outlineViewItemForPersistentObject(&view, QStringLiteral("a")), a);
    EXPECT_FALSE(model.outlineViewItemForPersistentObject(&view, QStringLiteral("a1")).isValid())
        << "not shown yet";
    model.fetchMore(a);
    EXPECT_EQ(model.outlineViewItemForPersistentObject(&view, QStringLiteral("a1")), model.index(1, 0, a));
    // Stored values may be of any type. The byte array holds the same letter as a real identifier
    // but is not a string, so it must find nothing, like the others.
    const QVariant garbled[] = {QVariant(), QVariantMap{{"a", 1}}, QVariantList{"a"}, QByteArray("a"), 1};
    for (const QVariant &object : garbled)
        EXPECT_FALSE(model.outlineViewItemForPersistentObject(&view, object).isValid()) << object.typeName();
}

TEST_F(ZTreeNodeModelTest, ToolTipsThatLookLikeHTMLShowTheirCharacters)
{
    ToolTipModel model(root);
    model.fetchMore(QModelIndex());
    ASSERT_EQ(rowsUnder(model), (QStringList{"c", "a", "b"}));
    const QString markup = model.index(1, 0).data(Qt::ToolTipRole).toString();
    // Qt decides by this test whether a tool tip is drawn as rich text. The escaped text has to
    // pass it, or the user would see the entities instead of the characters they stand for.
    ASSERT_TRUE(Qt::mightBeRichText(markup));
    QTextDocument shown;
    // Rendering the tool tip as HTML and reading the plain text back must give the node's original
    // characters, tags included. Text that does not look like markup passes through unchanged.
    shown.setHtml(markup);
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("<b>x</b> & y"));
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("plain"));
}
