// The picker's tree: what it holds, how it sorts and compares, and that a
// keyboard and a screen reader reach every row.
#include "PlugIns/ZAddressBook/book/ZABImages.h"
#include "PlugIns/ZAddressBook/tree/ZABRecordTreeModel.h"
#include "PlugIns/ZAddressBook/tree/ZABRecordTreeNode.h"
#include "ZABTestSupport.h"

#include <QAccessible>
#include <QTest>
#include <QTreeView>

namespace {

using NodePtr = std::shared_ptr<ZABRecordTreeNode>;

// The cast gives null for a child of another class. Callers here use the result at once, so they
// ask just for rows the fixture is known to have.
NodePtr child(const ZTreeNode::Ptr &node, qint64 index)
{
    return std::dynamic_pointer_cast<ZABRecordTreeNode>(node->childAtIndex(index));
}

QStringList childNames(const ZTreeNode::Ptr &node)
{
    QStringList names;
    for (qint64 i = 0; i < node->numberOfChildren(); ++i)
        names << child(node, i)->name();
    return names;
}

QStringList addressTexts(const ZInetAddressList &addresses)
{
    QStringList texts;
    for (const auto &address : addresses)
        texts << address->string();
    return texts;
}

// Every name a screen reader finds below the interface.
void collectNames(QAccessibleInterface *iface, QStringList &names, int depth = 0)
{
    // The depth bound keeps the walk finite however the interfaces nest: levels 0 to 4 are listed,
    // and a call at depth 5 returns at once.
    if (!iface || depth > 4)
        return;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *item = iface->child(i);
        // An interface may give null for a child it cannot describe; its siblings are still
        // wanted.
        if (!item)
            continue;
        names << item->text(QAccessible::Name);
        collectNames(item, names, depth + 1);
    }
}

class ZABRecordTreeTest : public ZABTest {
protected:
    // The base class goes first: it installs empty settings and English as the language, and the
    // names expected below, such as "All", are localized. The book then reads a private copy of
    // the fixture, so nothing a test does reaches the original.
    void SetUp() override
    {
        ZABTest::SetUp();
        book = ABAddressBook::addressBookWithFolder(zabCopyFixture("people", dir));
        root = ZABRecordTreeNode::rootNode(book);
    }
    // Relies on rootNode() adding All before the groups.
    NodePtr all() const { return child(root, 0); }
    // Gives the first row under All with that name, or null. Tests look rows up by name here
    // because their place changes when All is sorted.
    NodePtr inAll(const char *name) const
    {
        for (qint64 i = 0; i < all()->numberOfChildren(); ++i)
            if (child(all(), i)->name() == QLatin1String(name))
                return child(all(), i);
        return nullptr;
    }

    // Declared before the book and the root, so it is destroyed after them and the folder is still
    // there while they let go.
    ZTempDir dir;
    std::shared_ptr<ABAddressBook> book;
    NodePtr root;
};

} // namespace

TEST_F(ZABRecordTreeTest, RootHoldsAllThenGroupsAndCardsWithoutAddressesNowhere)
{
    EXPECT_EQ(childNames(root), QStringList({"All", "Family", "Friends", "Quiet"}));
    EXPECT_TRUE(all()->isAll());
    // Carl has no address: not under All, not under Quiet.
    EXPECT_EQ(childNames(all()),
              QStringList({"Acme Inc.", "Ann Lee", "Bob Smith", QString::fromUtf8("\xe5\xb1\xb1\xe7\x94\xb0 \xe5\xa4\xaa\xe9\x83\x8e")}));
    const NodePtr quiet = child(root, 3);
    EXPECT_EQ(quiet->numberOfChildren(), 0);
    // A group node asks its group for one address of its own; the empty list here means that Quiet
    // has none to give.
    EXPECT_TRUE(quiet->addresses().isEmpty());
    // A group's subgroup is a leaf there; members follow.
    const NodePtr friends = child(root, 2);
    EXPECT_EQ(childNames(friends), QStringList({"Family", "Bob Smith", "Ann Lee"}));
    // Family has no children here but one under the root: rootNode() builds its groups with
    // children, while a subgroup inside a group is built without.
    EXPECT_EQ(child(friends, 0)->numberOfChildren(), 0);
    EXPECT_EQ(child(root, 1)->numberOfChildren(), 1);
    EXPECT_EQ(friends->uniqueId(), "friends");
    // A group counts as one address, not one per member: Bob and Ann together have three.
    EXPECT_EQ(addressTexts(friends->addresses()).size(), 1);
}

TEST_F(ZABRecordTreeTest, ACardOfSeveralAddressesOpensIntoOneLinePerAddress)
{
    const NodePtr bob = inAll("Bob Smith");
    EXPECT_EQ(bob->numberOfChildren(), 0);
    EXPECT_EQ(bob->value(), "bob@example.org");
    const NodePtr ann = inAll("Ann Lee");
    ASSERT_EQ(ann->numberOfChildren(), 2);
    // A card that opens shows no address of its own, since its lines carry them; Bob, with one
    // address, shows it in his own row.
    EXPECT_TRUE(ann->value().isNull());
    EXPECT_EQ(addressTexts(ann->addresses()), QStringList({"Ann Lee <ann@work.example>", "Ann Lee <ann@home.example>"}));
    EXPECT_EQ(childNames(ann), QStringList({"work", "Summer house"}));
    EXPECT_EQ(child(ann, 1)->value(), "ann@home.example");
    EXPECT_EQ(addressTexts(child(ann, 1)->addresses()), QStringList({"Ann Lee <ann@home.example>"}));
    // A line answers with the id of its card, found through its parent node.
    EXPECT_EQ(child(ann, 1)->uniqueId(), "ann");
    // Bob gives one address and Ann two, which leaves two for the other two cards.
    EXPECT_EQ(addressTexts(all()->addresses()).size(), 5);
}

TEST_F(ZABRecordTreeTest, SortingPutsAllFirstThenGroupsThenCardsEachByName)
{
    root->sortChildren();
    EXPECT_EQ(childNames(root), QStringList({"All", "Family", "Friends", "Quiet"}));
    const NodePtr friends = child(root, 2);
    // Cards sort by the sorting name the picker chose: last name first here.
    for (qint64 i = 0; i < friends->numberOfChildren(); ++i)
        child(friends, i)->createLastFirstSortingName();
    // The members stood as Bob, Ann before; Lee sorts before Smith. Family stays in front by the
    // rule that groups precede cards, not by a sorting name.
    friends->sortChildren();
    EXPECT_EQ(childNames(friends), QStringList({"Family", "Ann Lee", "Bob Smith"}));
    for (qint64 i = 0; i < all()->numberOfChildren(); ++i)
        child(all(), i)->createFirstLastSortingName();
    all()->sortChildren();
    // Taro sorts by his phonetic name, "Taro Yamada": last.
    EXPECT_EQ(childNames(all()).mid(0, 3), QStringList({"Acme Inc.", "Ann Lee", "Bob Smith"}));
    // All answers -1 before it looks at the other node, so even another All comes after it. A root
    // holds just one, so sorting never meets that case.
    EXPECT_EQ(ZABAllTreeNode().compare(all().get()), -1);
    EXPECT_EQ(child(root, 1)->compare(all().get()), 1);
    EXPECT_EQ(child(root, 1)->compare(inAll("Bob Smith").get()), -1);
    EXPECT_EQ(inAll("Bob Smith")->compare(child(root, 1).get()), 1);
}

TEST_F(ZABRecordTreeTest, CopiesAndEquality)
{
    // The left node has no book and no children: All nodes are equal whatever they hold.
    EXPECT_TRUE(ZABAllTreeNode().isEqual(*all()));
    const NodePtr ann = inAll("Ann Lee");
    const NodePtr bare = ZABRecordTreeNode::nodeWithNode(*ann, false);
    EXPECT_TRUE(bare->isEqual(*ann));
    EXPECT_EQ(bare->numberOfChildren(), 0);
    // The copy has no lines below it, so it shows the first address where the original shows null.
    // Equality looks at the card alone and is not touched by that.
    EXPECT_EQ(bare->value(), "ann@work.example");
    const NodePtr full = ZABRecordTreeNode::nodeWithNode(*ann, true);
    EXPECT_TRUE(child(full, 0)->isEqual(*child(ann, 0)));
    // Both lines hang below equal cards; the identifiers of the two addresses tell them apart.
    EXPECT_FALSE(child(full, 0)->isEqual(*child(ann, 1)));
    // A copied label finds its card only under a copy of the card.
    const NodePtr label = ZABRecordTreeNode::nodeWithNode(*child(ann, 1), true);
    EXPECT_TRUE(label->name().isNull());
    // The identifiers match, but a node without a parent does not equal one below a card.
    EXPECT_FALSE(label->isEqual(*child(ann, 1)));
    bare->addChild(label);
    EXPECT_EQ(label->name(), "Summer house");
    EXPECT_TRUE(label->isEqual(*child(ann, 1)));
    const NodePtr family = child(root, 1);
    EXPECT_TRUE(ZABRecordTreeNode::nodeWithNode(*family, false)->isEqual(*family));
    EXPECT_FALSE(family->isEqual(*child(root, 2)));
}

TEST_F(ZABRecordTreeTest, ImagesTellTheKindAndTheUsersOwnCard)
{
    // Set after the tree was built and still in time, because image() asks the book for the user's
    // card at each call.
    defaults().setObject(QStringLiteral("bob"), QStringLiteral("ZABMeCard"));
    // Two null icons have the same cache key, so the comparison for Bob would prove nothing if
    // this image had failed to load.
    EXPECT_FALSE(zab::me16Image().isNull());
    EXPECT_EQ(all()->image().cacheKey(), zab::all16Image().cacheKey());
    EXPECT_EQ(child(root, 1)->image().cacheKey(), zab::group16Image().cacheKey());
    EXPECT_EQ(inAll("Bob Smith")->image().cacheKey(), zab::me16Image().cacheKey());
    EXPECT_EQ(inAll("Ann Lee")->image().cacheKey(), zab::person16Image().cacheKey());
    EXPECT_EQ(inAll("Acme Inc.")->image().cacheKey(), zab::company16Image().cacheKey());
    EXPECT_TRUE(child(inAll("Ann Lee"), 0)->image().isNull());
}

TEST_F(ZABRecordTreeTest, KeyboardAndScreenReaderReachEveryRow)
{
    // The model comes before the view so that it outlives it: locals are destroyed in reverse
    // order.
    ZABRecordTreeModel model(root);
    QTreeView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    // The arrow keys need a current row to start from.
    view.setCurrentIndex(model.index(0, 0));

    // Right opens All, Down walks into it, Right opens a card of two
    // addresses, Down reaches its first address.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_TRUE(view.isExpanded(model.index(0, 0)));
    // The first Down goes from All to Acme Inc., the second to Ann Lee.
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    const QModelIndex ann = view.currentIndex();
    EXPECT_EQ(ann.data().toString(), "Ann Lee");
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex().data().toString(), "work");
    EXPECT_EQ(view.currentIndex().parent(), ann);

    // Row 2 below All is Bob, after Acme Inc. and Ann Lee: this tree was not sorted.
    const QModelIndex bob = model.index(2, 0, model.index(0, 0));
    EXPECT_EQ(bob.data(Qt::AccessibleTextRole).toString(), "Bob Smith, bob@example.org, card");
    EXPECT_EQ(model.index(1, 0).data(Qt::AccessibleTextRole).toString(), "Family, group");
    EXPECT_EQ(model.index(0, 0, ann).data(Qt::AccessibleTextRole).toString(), "work, ann@work.example, e-mail address");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Address");

    QStringList names;
    // All is still expanded from the key presses above, which is what puts Bob's row among those
    // the view shows.
    collectNames(QAccessible::queryAccessibleInterface(&view), names);
    EXPECT_TRUE(names.contains("Bob Smith, bob@example.org, card")) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("All, every card")) << names.join(" | ").toStdString();
}
