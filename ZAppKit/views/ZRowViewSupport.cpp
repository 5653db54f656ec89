/*
 * Gives the table and outline views one implementation of row painting and context clicks, working
 * on row numbers from ZViewRows so that it need not know which kind of view it serves. The views
 * supply their own parts as callbacks.
 */
#include "ZAppKit/views/ZRowViewSupport.h"

#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZAppKit/views/ZViewRows.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace zak {

void drawRowBackgrounds(QAbstractItemView *view, QPainter &painter, const QRect &clip, bool alternate,
                        const std::function<void(qint64 row)> &drawRow)
{
    const ZViewRows rows(view);
    const qint64 count = rows.count();
    if (count == 0)
        return;
    const qint64 first = rows.rowAt(QPoint(0, clip.top()));
    // This point is one pixel below the clip, so a clip ending exactly on a row border takes in
    // the next row as well; its colour fill is then cut to nothing, but drawRow is still called
    // for it.
    const qint64 last = rows.rowAt(QPoint(0, clip.top() + clip.height()));
    if (first < 0 && last < 0)
        return;
    const qint64 start = first < 0 ? 0 : first;
    // With ten rows of 20 pixels, unscrolled, a clip from 150 to 250 starts at row 7, finds no row
    // at 250 and so ends at row 9.
    const qint64 end = last < 0 ? count - 1 : last;
    if (alternate) {
        const QPalette &palette = view->palette();
        const QColor colors[] = {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)};
        for (qint64 row = start; row <= end; ++row)
            painter.fillRect(rows.rect(row).intersected(clip), colors[row % 2]);
    }
    if (!drawRow)
        return;
    for (qint64 row = start; row <= end; ++row) {
        painter.save();
        drawRow(row);
        painter.restore();
    }
}

ZContextClick contextClick(QAbstractItemView *view, QPoint point, const std::function<void()> &abortEditing,
                           const std::function<bool(qint64 row)> &maySelect)
{
    ZContextClick click;
    click.row = rowAtPoint(view, point);
    const QModelIndex cell = view->indexAt(point);
    click.column = cell.isValid() ? cell.column() : -1;
    if (click.row < 0) {
        view->clearSelection();
        return click;
    }
    abortEditing();
    // A click on a selected row keeps a multiple selection whole, and maySelect is not asked.
    if (!isRowSelected(view, click.row) && maySelect(click.row)) {
        const qint64 row = click.row;
        selectRows(view, {&row, 1}, ZSelectionChange::Replace);
    }
    return click;
}

void applyTextAntialiasing(QStyleOptionViewItem *option, bool antialias)
{
    if (!antialias)
        option->font.setStyleStrategy(QFont::StyleStrategy(option->font.styleStrategy() | QFont::NoAntialias));
}

bool isDragAccepted(const QDropEvent *event)
{
    return event->isAccepted() && event->dropAction() != Qt::IgnoreAction;
}

} // namespace zak
