#pragma once
// Row-level operations on every table and outline view: rows by number,
// selection by lists of rows, visible rows and scrolling, one font for all
// columns, the sort indicator images. A table's rows are its model's rows
// under the root index; an outline's rows are the items it shows, in display
// order (ZOutlineRowMap). Points and rectangles are in viewport coordinates,
// where Qt draws the rows. Main thread only.

#include <QFont>
#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QRect>
#include <optional>
#include <span>

#include "Platform/core/ZRange.h"

class QAbstractItemView;
class QTableView;

namespace zak {

// Replace the selection, or add to it.
enum class ZSelectionChange { Replace, Extend };
// Where scrollRowIfInvisible puts a row that is out of sight.
enum class ZRowPosition { Top = 0, Middle = 1, Bottom = 2 };

// The ascending and descending indicators of a sorted column, drawn by the
// current style.
QIcon defaultTableHeaderSortImage();
QIcon defaultTableHeaderReverseSortImage();

qint64 numberOfRows(const QAbstractItemView *view);
// The index (column 0) of a row; invalid outside the rows.
QModelIndex indexOfRow(const QAbstractItemView *view, qint64 row);
// The row of an index of the view's model; -1 when it has none (not shown).
qint64 rowOfIndex(const QAbstractItemView *view, const QModelIndex &index);
// The row under the point (only its height counts); -1 when there is none.
qint64 rowAtPoint(const QAbstractItemView *view, QPoint point);
// The row across the viewport's width; empty outside the rows.
QRect rectOfRow(const QAbstractItemView *view, qint64 row);

// Selected rows are rows with any selected cell, in ascending order.
qint64 numberOfSelectedRows(const QAbstractItemView *view);
QList<qint64> selectedRows(const QAbstractItemView *view);
// Writes the selected rows into the buffer (at most its size); answers the
// number written.
qint64 getSelectedRows(const QAbstractItemView *view, std::span<qint64> buffer);
// The lowest and highest selected row, -1 for both without a selection;
// either pointer may be null.
void getSelectedMinRow(const QAbstractItemView *view, qint64 *minRow, qint64 *maxRow);
// The current row when it is selected (the row last clicked or added), else
// the highest selected row; -1 without a selection.
qint64 selectedRow(const QAbstractItemView *view);
bool isRowSelected(const QAbstractItemView *view, qint64 row);

// Selects the rows in one selection change; rows outside the view are left
// out, so replacing with none clears the selection. The highest row becomes
// the current one, without scrolling.
void selectRows(QAbstractItemView *view, std::span<const qint64> rows, ZSelectionChange change);
// Removes the rows from the selection; nothing when none of them is selected.
void deselectRows(QAbstractItemView *view, std::span<const qint64> rows);

// The rows that intersect the viewport, partly shown ones included; empty
// without rows.
ZRange visibleRows(const QAbstractItemView *view);
bool isRowVisible(const QAbstractItemView *view, qint64 row);
// Scrolls vertically so the rows are shown, or as many as fit from the
// first; nothing for an empty range.
void scrollRowsToVisible(QAbstractItemView *view, ZRange rows);
void scrollRowToVisible(QAbstractItemView *view, qint64 row);
// The union of the selected rows' rectangles; empty without a selection.
QRect rectOfSelectedRows(const QAbstractItemView *view);
void scrollSelectedRowsToVisible(QAbstractItemView *view);
// Brings a row that is out of sight into view at the position: the top, the
// middle or the bottom, as far as the rows allow. A shown row is only made
// wholly visible; nothing for a negative row or when all rows fit.
void scrollRowIfInvisible(QAbstractItemView *view, qint64 row, ZRowPosition position);

// The font the cells are drawn in; nothing for a view without columns.
std::optional<QFont> font(const QAbstractItemView *view);
void setFont(QAbstractItemView *view, const QFont &font);
// Makes every row as high as a one-line text cell in the font.
void setRowHeightWithFont(QTableView *view, const QFont &font);

// True when the view's window is the active window, the view has its focus
// and the row is selected: the row is drawn in the active selection colour.
bool shouldUseAlternateSelectedColorForRow(const QAbstractItemView *view, qint64 row);

} // namespace zak
