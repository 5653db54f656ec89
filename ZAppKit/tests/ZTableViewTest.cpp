/*
 * Checks the row operations that tables and outlines share, then the behaviour of ZTableView
 * alone: row height, context clicks, keys, painting, drops and drag images. The parameterised
 * tests run once per kind of view over the same 100-row model, and the views that are shown get
 * rows of a fixed height, so expected ranges and rectangles are plain multiples of it. Tests with
 * a delegate set its answers, make the view act, then read what the delegate recorded. Rows count
 * from 0, and -1 stands for no row or no column.
 */
#include "Platform/core/ZException.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZAppKit/views/ZColumnAutosave.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewDelegate.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZViewTestSupport.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStandardItemModel>

using namespace zak;

namespace {

// Height in pixels that the shown views give each row. Row n covers y from n * 20 up to, but not
// including, (n + 1) * 20, so y = 65 lies in row 3. The click points and sampled pixels below rely
// on this.
constexpr int tableRowHeight = 20;

// Records what the view asks and answers as told.
class TableDelegate : public QObject,
                      public ZTableViewShouldSelectRow,
                      public ZTableViewContextMenu,
                      public ZTableViewHandleKeyDownEvent,
                      public ZTableViewDrawBackgroundForRow,
                      public ZTableViewDragImage {
public:
    bool tableViewShouldSelectRow(ZTableView *, qint64 row) override
    {
        askedToSelect.append(row);
        return allowSelection;
    }
    QMenu *tableViewContextMenuForTableColumn(ZTableView *, int column, qint64 row) override
    {
        menuAsked = {column, row};
        // The menu belongs to the delegate and keeps one address, so a test can tell it from the
        // view's own menu by comparing pointers.
        return &menu;
    }
    bool tableViewHandleKeyDownEvent(ZTableView *, QKeyEvent *event) override
    {
        // True means the key is used up and the view must not act on it. Keys other than Down go
        // on to the view whatever consumeDown says.
        return event->key() == Qt::Key_Down && consumeDown;
    }
    void tableViewDrawBackgroundForRow(ZTableView *, QPainter *painter, qint64 row, const QRect &) override
    {
        drawnRows.insert(row);
        painter->setPen(Qt::red); // must not leak into the next row
    }
    QPixmap tableViewDragImageForRows(ZTableView *, const QList<qint64> &rows, const QList<int> &columns, QPoint,
                                      QPoint *hotSpot) override
    {
        draggedRows = rows;
        draggedColumns = columns;
        *hotSpot = QPoint(1, 2);
        QPixmap pixmap(7, 5);
        pixmap.fill(Qt::blue);
        return pixmap;
    }

    bool allowSelection = true;
    bool consumeDown = false;
    QList<qint64> askedToSelect;
    // Starts at -2 because -1 is a real answer for a click beside the columns; a delegate that was
    // never asked stays distinguishable.
    std::pair<int, qint64> menuAsked{-2, -2};
    QMenu menu;
    // A set, because a row may be painted more than once and in any order; the test compares which
    // rows were drawn, not how often.
    QSet<qint64> drawnRows;
    QList<qint64> draggedRows;
    QList<int> draggedColumns;
};

// Sends a click at a viewport point straight to menuForEvent and returns the menu it chose. The
// event carries the matching global position as well, so both coordinates name the same spot.
QMenu *contextClick(ZTableView &view, QPoint point)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, view.viewport()->mapToGlobal(point));
    return view.menuForEvent(&event);
}

} // namespace

// The row operations are the same for tables and outlines.
class ZRowOperationsTest : public ZViewTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ZViewTest::SetUp();
        if (GetParam())
            view = std::make_unique<ZOutlineView>();
        else
            view = std::make_unique<ZTableView>();
        view->setModel(&model);
        // Several tests select more than one row at once, which a single-selection mode would not
        // hold.
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        zShowWithVisibleRows(view.get(), 10, tableRowHeight);
    }
    void scrollToTop(qint64 row) { view->scrollTo(indexOfRow(view.get(), row), QAbstractItemView::PositionAtTop); }

    // Declared before the view so that it is destroyed after it: members go in reverse order, and
    // the view keeps a pointer to its model.
    ZTestTableModel model{100, 3};
    std::unique_ptr<QAbstractItemView> view;
};

// Each test runs twice, with false building a ZTableView and true a ZOutlineView; the lambda turns
// the flag into a readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(Views, ZRowOperationsTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Outline" : "Table"; });

TEST_P(ZRowOperationsTest, ScrollsAnInvisibleRowToThePositionAsked)
{
    struct Case {
        const char *name;
        qint64 topBefore;
        qint64 row;
        ZRowPosition position;
        ZRange visible;
    };
    // With ten rows visible, Top puts the row first, Bottom puts it last (50 - 9 = 41) and Middle
    // leaves four rows above it (50 - 4 = 46). Results are clamped to the model: Middle for row 2
    // would start at -2 and becomes 0, and Top for row 95 cannot start later than 100 - 10 = 90.
    const Case cases[] = {
        {"middle near the top clamps to the first rows", 50, 2, ZRowPosition::Middle, {0, 10}},
        {"top near the end shows the last rows", 0, 95, ZRowPosition::Top, {90, 10}},
        {"middle", 0, 50, ZRowPosition::Middle, {46, 10}},
        {"top", 0, 50, ZRowPosition::Top, {50, 10}},
        {"bottom", 0, 50, ZRowPosition::Bottom, {41, 10}},
        {"bottom from below", 80, 50, ZRowPosition::Bottom, {41, 10}},
        {"a visible row stays", 20, 25, ZRowPosition::Top, {20, 10}},
        {"a negative row changes nothing", 20, -1, ZRowPosition::Top, {20, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scrollToTop(c.topBefore);
        // A wrong starting position would make the case meaningless, so the test stops here
        // instead of reporting a misleading result.
        ASSERT_EQ(visibleRows(view.get()), ZRange(c.topBefore, 10));
        scrollRowIfInvisible(view.get(), c.row, c.position);
        EXPECT_EQ(visibleRows(view.get()), c.visible);
    }
    scrollToTop(0);
    scrollRowIfInvisible(view.get(), 95, ZRowPosition::Top);
    for (qint64 row = 95; row < 100; ++row)
        EXPECT_TRUE(isRowVisible(view.get(), row)) << row;
}

TEST_P(ZRowOperationsTest, VisibleRowsCountPartlyShownRows)
{
    view->verticalScrollBar()->setValue(0);
    // Ten full rows plus five pixels leave a strip of row 10 showing. A row counts as visible
    // however little of it shows, hence a length of 11.
    view->resize(300, 10 * tableRowHeight + 5);
    EXPECT_EQ(visibleRows(view.get()), ZRange(0, 11));
    EXPECT_EQ(rectOfRow(view.get(), 3), QRect(0, 3 * tableRowHeight, view->viewport()->width(), tableRowHeight));
    EXPECT_EQ(rowAtPoint(view.get(), QPoint(0, 3 * tableRowHeight + 1)), 3);
    // Row 100 is one past the last row, so it has no rectangle, not one worked out from the row
    // height.
    EXPECT_TRUE(rectOfRow(view.get(), 100).isEmpty());
}

TEST_P(ZRowOperationsTest, SelectsAndDeselectsListsOfRows)
{
    qint64 minRow = 0, maxRow = 0;
    getSelectedMinRow(view.get(), &minRow, &maxRow);
    EXPECT_EQ(minRow, -1);
    EXPECT_EQ(maxRow, -1);
    EXPECT_TRUE(selectedRows(view.get()).isEmpty());
    EXPECT_EQ(selectedRow(view.get()), -1);
    EXPECT_TRUE(rectOfSelectedRows(view.get()).isNull());

    // Unsorted on purpose of the check: the selection must come back in ascending order, and 200
    // and -5 lie outside rows 0 to 99.
    const qint64 rows[] = {7, 3, 4, 200, -5};
    selectRows(view.get(), rows, ZSelectionChange::Replace);
    EXPECT_EQ(selectedRows(view.get()), (QList<qint64>{3, 4, 7})) << "rows outside the view are left out";
    EXPECT_EQ(selectedRow(view.get()), 7);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "selecting does not scroll";
    // Either end may be of no interest to the caller; a null pointer for the maximum is accepted
    // and the minimum is still filled in.
    getSelectedMinRow(view.get(), &minRow, nullptr);
    EXPECT_EQ(minRow, 3);
    // The rectangle encloses the selection from row 3 to row 7, five rows high, although rows 5
    // and 6 between them are not selected.
    EXPECT_EQ(rectOfSelectedRows(view.get()), QRect(0, 3 * tableRowHeight, view->viewport()->width(), 5 * tableRowHeight));

    const qint64 more[] = {50};
    selectRows(view.get(), more, ZSelectionChange::Extend);
    EXPECT_EQ(selectedRows(view.get()), (QList<qint64>{3, 4, 7, 50}));
    // Four rows are selected but the buffer holds two. The return value is the number written, not
    // the number selected, and the lowest rows come first: 3, then 4.
    qint64 buffer[2] = {};
    EXPECT_EQ(getSelectedRows(view.get(), buffer), 2);
    EXPECT_EQ(buffer[1], 4);

    // Rows 3 to 50 span 48 rows and ten fit, so not every selected row can be shown.
    scrollSelectedRowsToVisible(view.get());
    EXPECT_EQ(visibleRows(view.get()), ZRange(3, 10)) << "the first selected row wins when they do not fit";

    // Counts the signal itself, since comparing the selection before and after would miss a
    // needless notification.
    int changes = 0;
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, [&] { ++changes; });
    const qint64 notSelected[] = {5, 6};
    deselectRows(view.get(), notSelected);
    EXPECT_EQ(changes, 0) << "naming rows that are not selected changes nothing";
    // A mixed list: 4 and 50 are selected and get removed, while 99 is not selected and must not
    // disturb the rest.
    const qint64 some[] = {4, 50, 99};
    deselectRows(view.get(), some);
    EXPECT_EQ(selectedRows(view.get()), (QList<qint64>{3, 7}));
    const qint64 all[] = {3, 7};
    deselectRows(view.get(), all);
    EXPECT_EQ(numberOfSelectedRows(view.get()), 0);

    selectRows(view.get(), rows, ZSelectionChange::Replace);
    selectRows(view.get(), {}, ZSelectionChange::Extend);
    EXPECT_EQ(numberOfSelectedRows(view.get()), 3) << "extending by nothing keeps the selection";
    selectRows(view.get(), {}, ZSelectionChange::Replace);
    EXPECT_EQ(numberOfSelectedRows(view.get()), 0) << "replacing by nothing clears it";
}

TEST_P(ZRowOperationsTest, FontsApplyToEveryColumn)
{
    QFont font(QStringLiteral("DejaVu Sans"), 17);
    setFont(view.get(), font);
    // The zak:: prefix is needed because the local variable font hides the function of the same
    // name.
    ASSERT_TRUE(zak::font(view.get()).has_value());
    EXPECT_EQ(zak::font(view.get())->pointSize(), 17);
    // Three rows but no columns: having rows is not enough for the view to report a font.
    ZTestTableModel empty(3, 0);
    view->setModel(&empty);
    EXPECT_FALSE(zak::font(view.get()).has_value()) << "a view without columns has no font";
}

TEST_F(ZViewTest, RowHeightFollowsTheFont)
{
    ZTableView view;
    ZTestTableModel model(3, 1);
    view.setModel(&model);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    QFont large = small;
    large.setPixelSize(30);
    setRowHeightWithFont(&view, small);
    const int smallHeight = view.rowHeight(0);
    setRowHeightWithFont(&view, large);
    // The exact height depends on the installed font and the style, so the test checks lower
    // bounds. Looking at row 0 once and row 2 afterwards also shows that the height is not set for
    // a single row.
    EXPECT_GE(smallHeight, QFontMetrics(small).height());
    EXPECT_GE(view.rowHeight(2), QFontMetrics(large).height());
    EXPECT_GT(view.rowHeight(2), smallHeight + 15);
}

TEST_F(ZViewTest, ContextClickFollowsTheSelectionRule)
{
    // Five rows in a view with room for ten leave empty space from y = 100 down, which the clicks
    // below the last row need.
    ZTestTableModel model(5, 2);
    ZTableView view;
    view.setModel(&model);
    zShowWithVisibleRows(&view, 10, tableRowHeight);
    view.setColumnWidth(0, 100);
    view.setColumnWidth(1, 100);
    // Without this the last column would stretch to the edge of the view. Now the columns end at x
    // = 200, so x = 150 is in column 1 and x = 250 is beside the columns.
    view.horizontalHeader()->setStretchLastSection(false);
    QMenu own;
    view.setMenu(&own);

    const qint64 two[] = {2};
    selectRows(&view, two, ZSelectionChange::Replace);
    EXPECT_EQ(contextClick(view, QPoint(10, 8 * tableRowHeight)), &own) << "below the last row: the view's own menu";
    EXPECT_EQ(numberOfSelectedRows(&view), 0) << "and no selection";

    EXPECT_EQ(contextClick(view, QPoint(10, 3 * tableRowHeight + 5)), &own) << "without a delegate: the view's menu";
    EXPECT_EQ(selectedRows(&view), QList<qint64>{3}) << "an unselected row is selected alone";

    TableDelegate delegate;
    view.setDelegate(&delegate);
    const qint64 several[] = {1, 3};
    selectRows(&view, several, ZSelectionChange::Replace);
    EXPECT_EQ(contextClick(view, QPoint(150, 3 * tableRowHeight + 5)), &delegate.menu);
    EXPECT_EQ(delegate.menuAsked, (std::pair<int, qint64>(1, 3)));
    EXPECT_EQ(selectedRows(&view), (QList<qint64>{1, 3})) << "a row of a multiple selection keeps it";
    EXPECT_TRUE(delegate.askedToSelect.isEmpty()) << "a selected row is not selected again";

    // Row 4 is not selected, so the delegate is asked and refuses. The refusal protects the
    // selection of rows 1 and 3 but does not suppress the menu, which is still requested for row
    // 4.
    delegate.allowSelection = false;
    EXPECT_EQ(contextClick(view, QPoint(250, 4 * tableRowHeight + 5)), &delegate.menu);
    EXPECT_EQ(delegate.askedToSelect, QList<qint64>{4});
    EXPECT_EQ(delegate.menuAsked, (std::pair<int, qint64>(-1, 4))) << "refused, and beside the columns";
    EXPECT_EQ(selectedRows(&view), (QList<qint64>{1, 3}));

    delegate.allowSelection = true;
    contextClick(view, QPoint(10, tableRowHeight * 9));
    EXPECT_EQ(numberOfSelectedRows(&view), 0);
}

TEST_F(ZViewTest, DelegateSeesKeysFirstAndPaintsRowBackgrounds)
{
    ZTestTableModel model(100, 2);
    ZTableView view;
    view.setModel(&model);
    zShowWithVisibleRows(&view, 10, tableRowHeight);
    view.setFocus();
    // The Down key needs a known start: staying on row 0 shows that the key was taken, and moving
    // to row 1 that it was passed on.
    view.setCurrentIndex(model.index(0, 0));
    TableDelegate delegate;
    view.setDelegate(&delegate);

    delegate.consumeDown = true;
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex().row(), 0) << "the delegate took the key";
    delegate.consumeDown = false;
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex().row(), 1);

    view.scrollTo(model.index(30, 0), QAbstractItemView::PositionAtTop);
    // Cleared after scrolling, so rows painted earlier do not count. The repaint() that follows
    // paints before it returns, where update() would only schedule it.
    delegate.drawnRows.clear();
    view.viewport()->repaint();
    QSet<qint64> expected;
    for (qint64 row = 30; row <= 40; ++row) // the row at the bottom edge too
        expected.insert(row);
    EXPECT_EQ(delegate.drawnRows, expected);

    // Painting and key handling both consult the delegate, so both are tried after the deletion.
    // There is no expectation to read; using the dangling pointer would be the failure.
    QObject *gone = new TableDelegate;
    view.setDelegate(gone);
    delete gone;
    view.viewport()->repaint(); // a deleted delegate is no longer asked
    QTest::keyClick(&view, Qt::Key_Down);
}

TEST_F(ZViewTest, AlternatingRowsAreDrawnBeneathTheCells)
{
    ZTestTableModel model(4, 1);
    ZTableView view;
    view.setModel(&model);
    // Grid lines could otherwise colour the sampled pixels.
    view.setShowGrid(false);
    zShowWithVisibleRows(&view, 10, tableRowHeight);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0, 200, 0));
    view.setPalette(palette);
    view.setUsesAlternatingRowBackgroundColors(true);
    const QImage image = view.viewport()->grab().toImage();
    const int x = view.viewport()->width() - 3; // clear of the text
    EXPECT_EQ(image.pixelColor(x, tableRowHeight / 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(x, tableRowHeight + tableRowHeight / 2), QColor(0, 200, 0));
    EXPECT_EQ(image.pixelColor(x, 3 * tableRowHeight + tableRowHeight / 2), QColor(0, 200, 0));
    // The four rows end at y = 80. The sample at y = 100 is where row 5 would begin, an odd row
    // that would be striped if the pattern went on past the data.
    EXPECT_EQ(image.pixelColor(x, 5 * tableRowHeight), QColor(Qt::white)) << "no stripes below the rows";
}

TEST_F(ZViewTest, TextAntialiasingCanBeTurnedOffForTheRowsOnly)
{
    QStandardItemModel model(1, 1);
    // The model takes ownership of the item, so nothing here deletes it.
    model.setItem(0, 0, new QStandardItem(QStringLiteral("Wag Quo")));
    ZTableView view;
    view.setModel(&model);
    view.setShowGrid(false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    view.setFont(font);
    zShowWithVisibleRows(&view, 2, 40);
    view.setColumnWidth(0, 280);
    view.selectionModel()->clearCurrentIndex(); // no focus panel behind the text
    // Counts the distinct pixel values in the first 200 by 40 pixels. The column is 280 wide, so
    // its right edge stays out of the picture and adds no colours.
    const auto colours = [&] {
        const QImage image = view.viewport()->grab(QRect(0, 0, 200, 40)).toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y));
        return seen.size();
    };
    EXPECT_TRUE(view.usesAntialiasText());
    EXPECT_GT(colours(), 2) << "antialiased text has shades between ink and paper";
    view.setUsesAntialiasText(false);
    EXPECT_EQ(colours(), 2) << "plain text has ink and paper only";
    EXPECT_EQ(view.font().styleStrategy() & QFont::NoAntialias, 0) << "the view's own font keeps its setting";
}

TEST_F(ZViewTest, DragHoverFlagFollowsWhatTheViewAccepts)
{
    QStandardItemModel model(3, 1);
    ZTableView view;
    view.setModel(&model);
    view.setDragDropMode(QAbstractItemView::DropOnly);
    zShowWithVisibleRows(&view, 5, tableRowHeight);

    // Delivers a drag of the given type to the viewport, where Qt sends drag events for a scroll
    // area. The data is empty, so the format name alone decides. sendEvent returns after delivery,
    // so the local data and event live long enough.
    const auto enter = [&](const QString &type) {
        QMimeData data;
        data.setData(type, QByteArray());
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
        return view.isDraggingEntered();
    };
    EXPECT_FALSE(enter(QStringLiteral("text/x-unknown")));
    EXPECT_TRUE(enter(model.mimeTypes().first()));
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.viewport(), &leave);
    EXPECT_FALSE(view.isDraggingEntered());
}

TEST_F(ZViewTest, DragImageIsTheDelegatesOrAPictureOfTheRows)
{
    ZTestTableModel model(10, 2);
    ZTableView view;
    view.setModel(&model);
    zShowWithVisibleRows(&view, 5, tableRowHeight);
    // The hot spot goes in as viewport coordinates and comes out relative to the picture. Row 3
    // starts at y = 60, so y = 64 becomes 4; x stays 10 because the picture spans the full width.
    QPoint hotSpot(10, 3 * tableRowHeight + 4);
    const QPixmap picture = view.dragImageForRows({3, 4}, {0, 1}, &hotSpot);
    // Compared in device-independent pixels, since on a scaled display the pixmap holds more real
    // pixels than this.
    EXPECT_EQ(picture.deviceIndependentSize().toSize(), QSize(view.viewport()->width(), 2 * tableRowHeight));
    EXPECT_EQ(hotSpot, QPoint(10, 4)) << "the hot spot moves into the picture";

    TableDelegate delegate;
    view.setDelegate(&delegate);
    const QPixmap image = view.dragImageForRows({3, 4}, {1}, &hotSpot);
    EXPECT_EQ(image.size(), QSize(7, 5));
    EXPECT_EQ(hotSpot, QPoint(1, 2));
    EXPECT_EQ(delegate.draggedRows, (QList<qint64>{3, 4}));
    EXPECT_EQ(delegate.draggedColumns, QList<int>{1});
}

TEST_F(ZViewTest, SortIndicatorsAreImages)
{
    EXPECT_FALSE(defaultTableHeaderSortImage().isNull());
    EXPECT_FALSE(defaultTableHeaderReverseSortImage().isNull());
    // QIcon has no equality operator, so the two are rendered at the same size and compared as
    // images.
    EXPECT_NE(defaultTableHeaderSortImage().pixmap(12).toImage(),
              defaultTableHeaderReverseSortImage().pixmap(12).toImage());
}
