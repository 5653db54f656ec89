#pragma once
// What ZTableView and ZOutlineView share beyond the row operations: the
// row backgrounds painted behind the cells, the context-click rule, the text
// antialiasing switch and the drag-hover flag. Main thread only.

#include <QtGlobal>
#include <functional>

class QAbstractItemView;
class QDropEvent;
class QPainter;
class QPoint;
class QRect;
class QStyleOptionViewItem;

namespace zak {

// Paints the backgrounds of the rows from the one at the clip's top edge to
// the one at its bottom edge (the last row when the bottom lies below the
// rows; nothing when both edges do): first the alternating row colours when
// asked for, then drawRow for each of those rows, with the painter's state
// saved around each call.
void drawRowBackgrounds(QAbstractItemView *view, QPainter &painter, const QRect &clip, bool alternate,
                        const std::function<void(qint64 row)> &drawRow);

struct ZContextClick {
    qint64 row = -1;  // -1: below the rows
    int column = -1;  // -1: beside the columns
};
// The context-click rule: on empty space the selection is cleared; on a row
// that is not selected, editing is aborted and the row alone is selected
// unless maySelect says no (editing is aborted for any row).
ZContextClick contextClick(QAbstractItemView *view, QPoint point, const std::function<void()> &abortEditing,
                           const std::function<bool(qint64 row)> &maySelect);

// Turns text antialiasing off in the option's font when asked.
void applyTextAntialiasing(QStyleOptionViewItem *option, bool antialias);

// Whether a drag event that the view has just handled was accepted with an
// operation: the drag is then over a place that takes it.
bool isDragAccepted(const QDropEvent *event);

} // namespace zak
