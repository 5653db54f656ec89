/*
 * Checks an outline view over a small tree of named nodes: how rows are numbered, what can be
 * selected, what opening and closing does to descendants, and how selections are saved, menus
 * chosen and drags ended. The fixture builds the tree, then a model over it, then a shown view on
 * that model. Tests look items up by name through the model and compare lists of names, so a
 * failure reads as text. Stored selections travel through the defaults, which are written after a
 * delay; the tests therefore wait for them instead of reading at once.
 */
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZOutlineViewDelegate.h"
#include "ZAppKit/views/ZOutlineViewExtensions.h"
#include "ZAppKit/views/ZTreeNodeModel.h"
#include "ZViewTestSupport.h"

#include "TestSupport/ZTestWait.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QSet>

using namespace zak;

namespace {

constexpr int rowHeight = 20;

// Stands in for a program's delegate. The public flags set the answers it gives, and what it was
// asked or told is kept for the test to compare, so one object can change its mind in the middle
// of a test.
class OutlineDelegate : public QObject,
                        public ZOutlineViewShouldSelectItem,
                        public ZOutlineViewContextMenu,
                        public ZOutlineViewShouldCollapseAutoExpandedItems,
                        public ZOutlineViewDrawBackgroundForRow {
public:
    bool outlineViewShouldSelectItem(ZOutlineView *, const QModelIndex &) override { return allowSelection; }
    QMenu *outlineViewContextMenuForTableColumn(ZOutlineView *, int, const QModelIndex &item) override
    {
        menuItem = item.data().toString();
        return &menu;
    }
    bool outlineViewShouldCollapseAutoExpandedItemsForDeposited(ZOutlineView *, bool deposited) override
    {
        askedDeposited.append(deposited);
        return collapse;
    }
    void outlineViewDrawBackgroundForRow(ZOutlineView *, QPainter *, qint64 row, const QRect &) override
    {
        // A set, because one row may be painted more than once and the order of painting doesn't
        // matter here.
        drawnRows.insert(row);
    }

    bool allowSelection = true;
    bool collapse = true;
    QString menuItem;
    QMenu menu;
    QList<bool> askedDeposited;
    QSet<qint64> drawnRows;
};

} // namespace

class ZOutlineViewTest : public ZViewTest {
protected:
    void SetUp() override
    {
        ZViewTest::SetUp();
        // Each entry names a node and its children: a holds a1 and a2, a1 holds a11, b holds b1,
        // while c and d are leaves. Fully open, that makes eight rows.
        root = zTestTree({{"root", {"a", "b", "c", "d"}}, {"a", {"a1", "a2"}}, {"a1", {"a11"}}, {"b", {"b1"}}});
        model = std::make_unique<ZTreeNodeModel>(root);
        view = makeView();
    }
    std::unique_ptr<ZOutlineView> makeView()
    {
        auto outline = std::make_unique<ZOutlineView>();
        outline->setModel(model.get());
        outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Room for ten rows is more than the eight the tree can show, so there is empty space
        // below the last row to click on.
        zShowWithVisibleRows(outline.get(), 10, rowHeight);
        return outline;
    }
    // The item named so among the items shown.
    QModelIndex item(const QString &name) const
    {
        return model->outlineViewItemForPersistentObject(view.get(), name);
    }
    QStringList names(const QModelIndexList &items) const
    {
        QStringList list;
        for (const QModelIndex &index : items)
            list << index.data().toString();
        return list;
    }
    QStringList shownRows() const
    {
        QStringList list;
        for (qint64 row = 0; row < numberOfRows(view.get()); ++row)
            list << itemAtRow(view.get(), row).data().toString();
        return list;
    }
    QMenu *contextClick(QPoint point)
    {
        // The event goes straight to menuForEvent, so the chosen menu comes back as a pointer to
        // compare. The point is in viewport coordinates, where row n begins at n * rowHeight.
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
        return view->menuForEvent(&event);
    }

    std::shared_ptr<ZTestNode> root;
    // Members are destroyed in reverse order: the view goes before the model it shows, and the
    // model before the tree.
    std::unique_ptr<ZTreeNodeModel> model;
    std::unique_ptr<ZOutlineView> view;
    const QString key = QStringLiteral("ZOutlineView SelectedItems Folders");
};

TEST_F(ZOutlineViewTest, RowsAreNumberedAsShown)
{
    EXPECT_EQ(shownRows(), (QStringList{"a", "b", "c", "d"}));
    view->expand(item("a"));
    EXPECT_EQ(shownRows(), (QStringList{"a", "a1", "a2", "b", "c", "d"}));
    view->expand(item("a1"));
    EXPECT_EQ(shownRows(), (QStringList{"a", "a1", "a11", "a2", "b", "c", "d"}));
    // Rows count through all open levels: a is 0, a1 is 1, a11 is 2, so a2 is 3.
    EXPECT_EQ(rowForItem(view.get(), item("a2")), 3);
    EXPECT_EQ(rowForItem(view.get(), item("a2").siblingAtColumn(0)), 3);
    view->collapse(item("a"));
    EXPECT_EQ(shownRows(), (QStringList{"a", "b", "c", "d"}));
    // item() finds only shown items, and a11 has just been closed away, so it is reached through
    // the model: first child of the first child of a.
    const QModelIndex a11 = model->index(0, 0, model->index(0, 0, item("a")));
    EXPECT_EQ(a11.data().toString(), QStringLiteral("a11"));
    EXPECT_EQ(rowForItem(view.get(), a11), -1) << "inside a closed parent";

    // Calling the base class bypasses the view's own expandAll. Row numbers must still be right,
    // so they can't rest on having been told of each opening.
    view->QTreeView::expandAll(); // tells nobody what it opens
    EXPECT_EQ(shownRows(), (QStringList{"a", "a1", "a11", "a2", "b", "b1", "c", "d"}));
    // Top-level row 1 is b. Hiding it takes b1 out of the rows as well, although b is open.
    view->setRowHidden(1, QModelIndex(), true);
    // Qt may put off the layout after a row is hidden; running it now makes the rows below
    // current.
    view->doItemsLayout();
    EXPECT_EQ(shownRows(), (QStringList{"a", "a1", "a11", "a2", "c", "d"}));

    // Six rows are left, 0 to 5. Row 5 is d and row 0 is a, in the order asked for; row 17 is past
    // the end and is dropped.
    const qint64 rows[] = {5, 0, 17};
    EXPECT_EQ(names(itemsAtRows(view.get(), rows)), (QStringList{"d", "a"}));
    // The invalid index is skipped rather than answered with -1, so three items give two rows.
    EXPECT_EQ(rowsForItems(view.get(), {item("c"), QModelIndex(), item("a11")}), (QList<qint64>{4, 2}));
    // b is open too, but hidden, and so isn't listed.
    EXPECT_EQ(names(expandedItems(view.get())), (QStringList{"a", "a1"}));
}

TEST_F(ZOutlineViewTest, SelectsOnlyItemsThatAreShown)
{
    view->expand(item("a"));
    // Fetched while a is open, because the lookup by name would not find a1 after the collapse.
    const QModelIndex a1 = item("a1");
    view->collapse(item("a"));
    selectItems(view.get(), {a1, item("b"), item("d")}, ZSelectionChange::Replace);
    EXPECT_EQ(names(selectedItems(view.get())), (QStringList{"b", "d"}));
    // With b and d both selected, the single-item question is answered with d, the later one.
    EXPECT_EQ(selectedItem(view.get()).data().toString(), QStringLiteral("d"));
    EXPECT_TRUE(isItemSelected(view.get(), item("b")));
    selectItem(view.get(), a1, ZSelectionChange::Replace);
    EXPECT_EQ(names(selectedItems(view.get())), (QStringList{"b", "d"})) << "a hidden item changes nothing";
    // A hidden item in the list is passed over and doesn't keep d from being deselected.
    deselectItems(view.get(), {item("d"), a1});
    EXPECT_EQ(names(selectedItems(view.get())), QStringList{"b"});
    deselectItem(view.get(), item("b"));
    EXPECT_TRUE(selectedItems(view.get()).isEmpty());
}

TEST_F(ZOutlineViewTest, ChildSelectionIsFoundThroughOpenItemsOnly)
{
    view->expand(item("a"));
    view->expand(item("a1"));
    // An invalid index stands for the root, so this asks about the whole tree.
    EXPECT_FALSE(areChildrenSelected(view.get(), QModelIndex()));
    selectItem(view.get(), item("a11"), ZSelectionChange::Replace);
    EXPECT_TRUE(areChildrenSelected(view.get(), QModelIndex()));
    EXPECT_TRUE(areChildrenSelected(view.get(), item("a")));
    // An item's own selection doesn't count as a selection among its children.
    EXPECT_FALSE(areChildrenSelected(view.get(), item("a11")));
    EXPECT_FALSE(areChildrenSelected(view.get(), item("b")));
    const QModelIndex a = item("a");
    view->collapse(item("a1"));
    EXPECT_FALSE(areChildrenSelected(view.get(), a)) << "a closed child hides its selection";
    view->collapse(a);
    EXPECT_FALSE(areChildrenSelected(view.get(), a));
}

TEST_F(ZOutlineViewTest, ExpandAllOpensAndLoadsDeeperItems)
{
    view->expand(item("a")); // a open, a1 not
    ASSERT_FALSE(view->isExpanded(item("a1")));
    // a is already open while a1 below it is not. Stopping at items that are open already would
    // leave a1 closed.
    view->expandAll(nullptr);
    EXPECT_TRUE(view->isExpanded(item("a1")));
    EXPECT_TRUE(view->isExpanded(item("b")));
    EXPECT_EQ(shownRows(), (QStringList{"a", "a1", "a11", "a2", "b", "b1", "c", "d"}));
    view->collapseAll(nullptr);
    EXPECT_EQ(shownRows(), (QStringList{"a", "b", "c", "d"}));
    EXPECT_TRUE(expandedItems(view.get()).isEmpty());
    // A plain collapse in QTreeView keeps the open state of deeper items. Reopening a shows
    // whether collapseAll also closed a1.
    view->expand(item("a"));
    EXPECT_FALSE(view->isExpanded(item("a1"))) << "collapsing reached the descendants";

    collapseAll(view.get());
    expandItem(view.get(), item("a"), ZExpansion::WithDescendants);
    EXPECT_EQ(names(expandedItems(view.get())), (QStringList{"a", "a1"}));
    collapseItems(view.get(), {item("a")}, ZExpansion::WithDescendants);
    // Without WithDescendants only the named item opens. a1 stays closed because the line before
    // closed it along with a.
    expandItems(view.get(), {item("a")});
    EXPECT_EQ(names(expandedItems(view.get())), QStringList{"a"});
}

TEST_F(ZOutlineViewTest, SelectionIsStoredAndRestoredUnderTheAutosaveName)
{
    view->setAutosaveName(QStringLiteral("Folders"));
    EXPECT_EQ(view->autosaveSelectedItemsKeyName(), key);
    view->setAutosaveSelectedItems(true);
    selectItems(view.get(), {item("b"), item("d")}, ZSelectionChange::Replace);
    // The write to the defaults is delayed, so the value is waited for.
    EXPECT_TRUE(zWaitUntil([&] { return defaults().objectForKey(key) == QVariantList{"b", "d"}; }));
    view->clearSelection();
    EXPECT_TRUE(zWaitUntil([&] { return defaults().objectForKey(key) == QVariantList(); }))
        << "an empty selection stores an empty list";

    // "gone" matches no node. It must be skipped without losing the names after it: a, c and d are
    // still selected.
    defaults().setObject(QVariantList{"a", "gone", "c", "d"}, key);
    auto restored = makeView();
    restored->setAutosaveName(QStringLiteral("Folders"));
    EXPECT_TRUE(selectedItems(restored.get()).isEmpty()) << "naming the view restores nothing yet";
    restored->setAutosaveSelectedItems(true);
    EXPECT_EQ(names(selectedItems(restored.get())), (QStringList{"a", "c", "d"}));

    auto single = makeView();
    // Set before restoring, because the mode decides the result: each restored item replaces the
    // one before, which leaves d.
    single->setSelectionMode(QAbstractItemView::SingleSelection);
    single->setAutosaveName(QStringLiteral("Folders"));
    single->setAutosaveSelectedItems(true);
    EXPECT_EQ(names(selectedItems(single.get())), QStringList{"d"}) << "with single selection the last wins";
    single->clearSelection();
    // The setting is already on, so this is no change. Reading the stored list again would undo
    // what the user has selected since.
    single->setAutosaveSelectedItems(true);
    EXPECT_TRUE(selectedItems(single.get()).isEmpty()) << "turning it on again restores nothing";
}

TEST_F(ZOutlineViewTest, GarbledStoredSelectionsAreIgnored)
{
    // The wrong shapes mostly carry the name of a real node, a. A loose conversion to string or
    // list would therefore select a and be noticed.
    const QVariant cases[] = {
        QStringLiteral("a"),
        QVariantMap{{"a", 1}},
        QVariantList{QVariantMap{{"x", "a"}}, QVariantList{"a"}, 7, QByteArray("a"), true},
    };
    for (const QVariant &stored : cases) {
        SCOPED_TRACE(stored.typeName());
        defaults().setObject(stored, key);
        auto restored = makeView();
        restored->setAutosaveName(QStringLiteral("Folders"));
        restored->setAutosaveSelectedItems(true);
        EXPECT_TRUE(selectedItems(restored.get()).isEmpty());
    }
}

TEST_F(ZOutlineViewTest, ViewWithoutAutosaveNameLeavesTheDefaultsAlone)
{
    view->setAutosaveSelectedItems(true);
    EXPECT_TRUE(view->autosaveSelectedItemsKeyName().isNull());
    selectItem(view.get(), item("c"), ZSelectionChange::Replace);
    // That nothing is written can only be seen after the time a write would have taken; twice the
    // delay leaves a margin.
    zSpinFor(2 * ZPendingDefault::writeDelayMs);
    EXPECT_TRUE(defaults().persistentDomain().isEmpty());
}

TEST_F(ZOutlineViewTest, ContextClickAsksForTheMenuOfARefusedItem)
{
    QMenu own;
    view->setMenu(&own);
    OutlineDelegate delegate;
    view->setDelegate(&delegate);
    selectItem(view.get(), item("a"), ZSelectionChange::Replace);
    delegate.allowSelection = false;
    // The point lies in row 2, which is c. Refusing the selection leaves a selected, yet the menu
    // is still asked for with the clicked item.
    EXPECT_EQ(contextClick(QPoint(5, 2 * rowHeight + 5)), &delegate.menu);
    EXPECT_EQ(delegate.menuItem, QStringLiteral("c"));
    EXPECT_EQ(names(selectedItems(view.get())), QStringList{"a"});
    delegate.allowSelection = true;
    contextClick(QPoint(5, 2 * rowHeight + 5));
    EXPECT_EQ(names(selectedItems(view.get())), QStringList{"c"});
    // Only four rows are shown, so row 8 is empty space, and there the view's own menu is given.
    EXPECT_EQ(contextClick(QPoint(5, 8 * rowHeight)), &own);
    EXPECT_TRUE(selectedItems(view.get()).isEmpty()) << "empty space clears the selection";

    view->expand(item("a"));
    // Earlier painting has already filled the set. After a is opened there are rows 0 to 5, and
    // repaint() paints them before it returns.
    delegate.drawnRows.clear();
    view->viewport()->repaint();
    EXPECT_EQ(delegate.drawnRows, (QSet<qint64>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ZOutlineViewTest, JustClickedItemIsTheOneUnderTheClickBeingHandled)
{
    QStringList seen;
    // The question is asked inside the signal handler, since the clicked item is known only while
    // the click is being handled. A single click gives nothing for a count of two, hence the empty
    // part after the slash.
    QObject::connect(view.get(), &QAbstractItemView::pressed, [&] {
        seen << "press:" + view->justClickedItem().data().toString() + "/" +
                    view->justClickedItemWithClickCount(2).data().toString();
    });
    QObject::connect(view.get(), &QAbstractItemView::doubleClicked, [&] {
        seen << "double:" + view->justClickedItemWithClickCount(2).data().toString();
    });
    // Row 1 is b; the clicks at 3 * rowHeight + 5 hit row 3, which is d.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, rowHeight + 5));
    // A double click is a click followed by the double-click event.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 3 * rowHeight + 5));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 3 * rowHeight + 5));
    EXPECT_EQ(seen, (QStringList{"press:b/", "press:d/", "double:d"}));
    EXPECT_FALSE(view->justClickedItem().isValid()) << "outside a click";
}

TEST_F(ZOutlineViewTest, ItemsOpenedDuringADragCloseWhenItEnds)
{
    view->setDragDropMode(QAbstractItemView::DropOnly);
    const auto drag = [&](const QString &open) {
        QMimeData data;
        // The data carries a type the model itself names, though with no content, so that the view
        // has a reason to accept the drag.
        data.setData(model->mimeTypes().first(), QByteArray());
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        view->expand(item(open)); // as hovering does
        // The drag leaves without a drop, so the delegate is later asked with deposited false.
        QDragLeaveEvent leave;
        QApplication::sendEvent(view->viewport(), &leave);
    };
    drag(QStringLiteral("a"));
    EXPECT_FALSE(view->isExpanded(item("a"))) << "the tree goes back by default";

    OutlineDelegate delegate;
    delegate.collapse = false;
    view->setDelegate(&delegate);
    drag(QStringLiteral("b"));
    EXPECT_TRUE(view->isExpanded(item("b")));
    EXPECT_EQ(delegate.askedDeposited, QList<bool>{false});
    view->expand(item("a"));
    drag(QStringLiteral("c"));
    EXPECT_TRUE(view->isExpanded(item("a"))) << "an item opened before the drag is not the drag's";
}
