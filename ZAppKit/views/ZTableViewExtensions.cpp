/*
 * Lets callers work with Qt's item views by shown row number instead of by model index. ZViewRows
 * translates between the two, and the functions keep no state of their own. Questions about the
 * selection go through selectedRowList(), which yields sorted, unique rows; changes go through
 * selectRows(), which turns row numbers back into selection ranges. Scrolling builds on
 * visibleRows() and a helper that leaves the horizontal position alone. A missing row is reported
 * as -1, and rows out of range are dropped when selecting.
 */
#include "ZAppKit/views/ZTableViewExtensions.h"

#include "ZAppKit/views/ZViewRows.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeView>
#include <algorithm>
#include <vector>

namespace {

// In device-independent pixels; the pixmap itself grows with the screen's ratio.
constexpr int sortImageSize = 12;

QIcon sortIndicator(QStyleOptionHeader::SortIndicator indicator)
{
    // Drawn at the screen's density, so a 2x screen shows a sharp arrow.
    const qreal ratio = qApp->devicePixelRatio();
    // At a ratio of 2 this is 24 by 24 real pixels, while the painter below still works in
    // coordinates from 0 to 12 because the ratio is set on the pixmap before it opens.
    QPixmap pixmap(QSize(sortImageSize, sortImageSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionHeader option;
    option.rect = QRect(0, 0, sortImageSize, sortImageSize);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    option.sortIndicator = indicator;
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, &painter);
    // The painter must let go of the pixmap before the icon takes a copy of it.
    painter.end();
    return QIcon(pixmap);
}

// The selected rows in ascending order, each once.
std::vector<qint64> selectedRowList(const QAbstractItemView *view, const ZViewRows &rows)
{
    std::vector<qint64> result;
    const QItemSelectionModel *selection = view->selectionModel();
    if (!selection || !view->model())
        return result;
    // Outside a tree the range's row is already the shown row. In a tree it counts only among the
    // siblings and has to be translated.
    const bool table = !qobject_cast<const QTreeView *>(view);
    for (const QItemSelectionRange &range : selection->selection()) {
        if (table) {
            // Whole spans at once: a table may have every one of 100,000 rows selected.
            if (range.parent() != view->rootIndex())
                continue;
            for (qint64 row = range.top(); row <= range.bottom(); ++row)
                result.push_back(row);
            continue;
        }
        for (int row = range.top(); row <= range.bottom(); ++row) {
            // A tree can hold selected rows that are not shown at the moment; those translate to a
            // negative number and are left out.
            const qint64 shown = rows.row(view->model()->index(row, 0, range.parent()));
            if (shown >= 0)
                result.push_back(shown);
        }
    }
    // Ranges come in no set order and may cover the same row in different columns: 4 to 5 and 1 to
    // 4 end as 1, 2, 3, 4, 5. Callers rely on the order for front(), back() and binary search.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// Scrolls up or down only: a table would also bring the index's column into
// view, which a row-wise scroll must not do.
void scrollVerticallyTo(QAbstractItemView *view, const QModelIndex &index)
{
    if (!index.isValid())
        return;
    QScrollBar *horizontal = view->horizontalScrollBar();
    // scrollTo() may move both bars, so the horizontal value is noted before and put back after.
    const int x = horizontal->value();
    view->scrollTo(index, QAbstractItemView::EnsureVisible);
    horizontal->setValue(x);
}

} // namespace

namespace zak {

// Drawn anew on each call from the current style and palette, so an image kept by the caller does
// not follow a later change of either.
QIcon defaultTableHeaderSortImage()
{
    return sortIndicator(QStyleOptionHeader::SortUp);
}

QIcon defaultTableHeaderReverseSortImage()
{
    return sortIndicator(QStyleOptionHeader::SortDown);
}

qint64 numberOfRows(const QAbstractItemView *view)
{
    return ZViewRows(view).count();
}

QModelIndex indexOfRow(const QAbstractItemView *view, qint64 row)
{
    return ZViewRows(view).index(row);
}

qint64 rowOfIndex(const QAbstractItemView *view, const QModelIndex &index)
{
    return ZViewRows(view).row(index);
}

qint64 rowAtPoint(const QAbstractItemView *view, QPoint point)
{
    return ZViewRows(view).rowAt(point);
}

QRect rectOfRow(const QAbstractItemView *view, qint64 row)
{
    return ZViewRows(view).rect(row);
}

qint64 numberOfSelectedRows(const QAbstractItemView *view)
{
    return qint64(selectedRowList(view, ZViewRows(view)).size());
}

QList<qint64> selectedRows(const QAbstractItemView *view)
{
    const std::vector<qint64> rows = selectedRowList(view, ZViewRows(view));
    return QList<qint64>(rows.cbegin(), rows.cend());
}

qint64 getSelectedRows(const QAbstractItemView *view, std::span<qint64> buffer)
{
    const std::vector<qint64> rows = selectedRowList(view, ZViewRows(view));
    // A short buffer receives the lowest rows: with five selected and room for three, the first
    // three are written and 3 is returned.
    const size_t count = std::min(rows.size(), buffer.size());
    std::copy_n(rows.cbegin(), count, buffer.begin());
    return qint64(count);
}

// Either pointer may be null when the caller needs only the other end; both ends are -1 when
// nothing is selected.
void getSelectedMinRow(const QAbstractItemView *view, qint64 *minRow, qint64 *maxRow)
{
    if (!minRow && !maxRow)
        return;
    const std::vector<qint64> rows = selectedRowList(view, ZViewRows(view));
    if (minRow)
        *minRow = rows.empty() ? -1 : rows.front();
    if (maxRow)
        *maxRow = rows.empty() ? -1 : rows.back();
}

// The current row wins if it is selected, otherwise the last selected one. With 2, 5 and 9
// selected, a current row 5 gives 5, while a current but unselected row 7 gives 9.
qint64 selectedRow(const QAbstractItemView *view)
{
    const QItemSelectionModel *selection = view->selectionModel();
    if (!selection)
        return -1;
    const ZViewRows rows(view);
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isSelected(current)) {
        const qint64 row = rows.row(current);
        if (row >= 0)
            return row;
    }
    const std::vector<qint64> selected = selectedRowList(view, rows);
    return selected.empty() ? -1 : selected.back();
}

bool isRowSelected(const QAbstractItemView *view, qint64 row)
{
    const QItemSelectionModel *selectionModel = view->selectionModel();
    const QModelIndex index = indexOfRow(view, row);
    if (!selectionModel || !index.isValid())
        return false;
    const QItemSelection selection = selectionModel->selection();
    // One selected cell is enough for the row to count. The parents are compared because in a tree
    // the same row number occurs under different parents.
    return std::any_of(selection.cbegin(), selection.cend(), [&](const QItemSelectionRange &range) {
        return range.parent() == index.parent() && range.top() <= index.row() &&
               range.bottom() >= index.row();
    });
}

void selectRows(QAbstractItemView *view, std::span<const qint64> rows, ZSelectionChange change)
{
    QItemSelectionModel *selectionModel = view->selectionModel();
    const QAbstractItemModel *model = view->model();
    if (!selectionModel || !model)
        return;
    const ZViewRows viewRows(view);
    const qint64 count = viewRows.count();
    std::vector<qint64> wanted;
    wanted.reserve(rows.size());
    // Rows outside the view are dropped here; the search for runs below needs the rest sorted and
    // without duplicates. With ten rows, {7, 3, 4, 4, 99} becomes 3, 4, 7, and so the ranges 3 to
    // 4 and 7.
    for (qint64 row : rows)
        if (row >= 0 && row < count)
            wanted.push_back(row);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    // Runs of neighbouring rows with one parent become one range.
    QItemSelection selection;
    for (size_t i = 0; i < wanted.size();) {
        const QModelIndex first = viewRows.index(wanted[i]);
        QModelIndex last = first;
        size_t j = i + 1;
        for (; j < wanted.size() && wanted[j] == wanted[j - 1] + 1; ++j) {
            const QModelIndex next = viewRows.index(wanted[j]);
            // Neighbours on screen need not be siblings in a tree. If row 0 is a parent, 1 and 2
            // its children and 3 the next parent, the ranges are 0, 1 to 2, and 3.
            if (next.parent() != first.parent() || next.row() != last.row() + 1)
                break;
            last = next;
        }
        // The lower bound of 0 keeps the column valid when the model reports no columns.
        const int lastColumn = std::max(0, model->columnCount(first.parent()) - 1);
        selection.append(QItemSelectionRange(first, last.siblingAtColumn(lastColumn)));
        i = j;
    }
    const QItemSelectionModel::SelectionFlags flags =
        (change == ZSelectionChange::Extend ? QItemSelectionModel::Select
                                            : QItemSelectionModel::ClearAndSelect) |
        QItemSelectionModel::Rows;
    // Extending by nothing changes nothing, whereas replacing with nothing must go on to clear the
    // selection.
    if (change == ZSelectionChange::Extend && selection.isEmpty())
        return;
    selectionModel->select(selection, flags);
    if (wanted.empty())
        return;
    // A current index keeps keyboard moves going from the new selection; the
    // view would scroll to it, which a selection made by the program must not do.
    const bool autoScroll = view->hasAutoScroll();
    view->setAutoScroll(false);
    // NoUpdate keeps the selection just made. The highest of the given rows becomes current, which
    // is also the row selectedRow() looks at first.
    selectionModel->setCurrentIndex(viewRows.index(wanted.back()), QItemSelectionModel::NoUpdate);
    view->setAutoScroll(autoScroll);
}

void deselectRows(QAbstractItemView *view, std::span<const qint64> rows)
{
    const ZViewRows viewRows(view);
    std::vector<qint64> remaining = selectedRowList(view, viewRows);
    const size_t before = remaining.size();
    for (qint64 row : rows) {
        // Rows that are not selected, or are given twice, are simply not found.
        const auto it = std::lower_bound(remaining.begin(), remaining.end(), row);
        if (it != remaining.end() && *it == row)
            remaining.erase(it);
    }
    // Nothing was removed, so the selection and the current index are left untouched.
    if (remaining.size() == before)
        return;
    if (remaining.empty())
        view->clearSelection();
    else
        selectRows(view, remaining, ZSelectionChange::Replace);
}

// Rows cut off at the edges count as visible. With row 10 at the top and row 24 at the bottom the
// range starts at 10 and has length 15.
ZRange visibleRows(const QAbstractItemView *view)
{
    const ZViewRows rows(view);
    const qint64 count = rows.count();
    if (count == 0)
        return ZRange();
    const QRect area = view->viewport()->rect();
    const qint64 first = rows.rowAt(area.topLeft());
    if (first < 0)
        return ZRange();
    qint64 last = rows.rowAt(QPoint(0, area.bottom()));
    // No row at the bottom edge means the rows end above it, so the last row of the view is the
    // last visible one.
    if (last < 0)
        last = count - 1;
    return ZRange(first, last - first + 1);
}

bool isRowVisible(const QAbstractItemView *view, qint64 row)
{
    return visibleRows(view).contains(row);
}

void scrollRowsToVisible(QAbstractItemView *view, ZRange range)
{
    if (range.length <= 0)
        return;
    const ZViewRows rows(view);
    // The last row first, then the first: when the rows do not fit, the
    // first one wins.
    scrollVerticallyTo(view, rows.index(range.maxRange() - 1));
    scrollVerticallyTo(view, rows.index(range.location));
}

void scrollRowToVisible(QAbstractItemView *view, qint64 row)
{
    scrollVerticallyTo(view, indexOfRow(view, row));
}

QRect rectOfSelectedRows(const QAbstractItemView *view)
{
    const ZViewRows rows(view);
    const std::vector<qint64> selected = selectedRowList(view, rows);
    if (selected.empty())
        return QRect();
    // Rows lie one below the other, so the first and the last bound the rest.
    return rows.rect(selected.front()).united(rows.rect(selected.back()));
}

void scrollSelectedRowsToVisible(QAbstractItemView *view)
{
    qint64 first = -1;
    qint64 last = -1;
    getSelectedMinRow(view, &first, &last);
    // The range includes unselected rows in between: 3 and 50 selected give 48 rows from row 3,
    // and row 3 wins if they do not fit.
    if (first >= 0)
        scrollRowsToVisible(view, ZRange(first, last - first + 1));
}

// Builds a block as long as the visible range around the row, placed by position, and scrolls that
// block into view. A row that already shows, even partly, is only brought fully into view and the
// position is ignored.
void scrollRowIfInvisible(QAbstractItemView *view, qint64 row, ZRowPosition position)
{
    if (row < 0)
        return;
    const ZRange visible = visibleRows(view);
    const qint64 count = numberOfRows(view);
    const qint64 length = visible.length;
    if (length > count)
        return;
    if (visible.contains(row)) {
        scrollRowToVisible(view, row);
        return;
    }
    qint64 start = 0;
    qint64 blockLength = length;
    switch (position) {
    case ZRowPosition::Top:
        start = row;
        // Cut at the end of the rows: row 95 of 100 with 20 visible leaves a block of 5.
        if (row + length > count)
            blockLength = count - row;
        break;
    case ZRowPosition::Middle:
        // Row 50 with 20 visible starts the block at 41. Near the top, row 5 would give -4 and is
        // held at 0; near the end, row 95 of 100 starts at 86 and the block shrinks to 14.
        start = row - (length - 1) / 2;
        if (start < 0)
            start = 0;
        else if (start + length > count)
            blockLength = count - start;
        break;
    case ZRowPosition::Bottom:
        // The row ends the block: row 50 with 20 visible gives 31 to 50, and row 5 gives a block
        // from 0.
        start = std::max<qint64>(0, row + 1 - length);
        break;
    }
    scrollRowsToVisible(view, ZRange(start, blockLength));
    // The visible length counts rows that are partly cut off, so the block can be taller than the
    // viewport and its last row may stay hidden; this call still shows the wanted row. It also
    // does all the work when the length is 0.
    scrollRowToVisible(view, row);
}

std::optional<QFont> font(const QAbstractItemView *view)
{
    const QAbstractItemModel *model = view->model();
    if (!model || model->columnCount(view->rootIndex()) == 0)
        return std::nullopt;
    return view->font();
}

void setFont(QAbstractItemView *view, const QFont &font)
{
    view->setFont(font);
}

// Asks the style how tall an item with this font would be and makes that the default row height.
// The font itself is not set on the view.
void setRowHeightWithFont(QTableView *view, const QFont &font)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = font;
    option.fontMetrics = QFontMetrics(font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    const int height =
        view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).height();
    QHeaderView *rows = view->verticalHeader();
    // The header does not take a default below its minimum, so the minimum is lowered first. It is
    // never raised: 25 drops to a height of 18, but 10 stays 10.
    rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), height));
    rows->setDefaultSectionSize(height);
}

bool shouldUseAlternateSelectedColorForRow(const QAbstractItemView *view, qint64 row)
{
    const QWidget *window = view->window();
    // A window remembers its focus widget while inactive, so both tests are needed. An open cell
    // editor holds the focus itself, which makes this false.
    return QApplication::activeWindow() == window && window->focusWidget() == view &&
           isRowSelected(view, row);
}

} // namespace zak
