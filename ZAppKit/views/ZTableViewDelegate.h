#pragma once
// The optional hooks of a ZTableView's delegate, one interface each. A
// delegate (a QObject, not owned) implements the ones it wants; the view
// tests for them once, when the delegate is set.

#include <QList>
#include <QPixmap>

class QKeyEvent;
class QMenu;
class QPainter;
class QPoint;
class QRect;
class ZTableView;

// Asked before a context click selects the row under it; false keeps the
// selection as it is.
class ZTableViewShouldSelectRow {
public:
    virtual ~ZTableViewShouldSelectRow();
    virtual bool tableViewShouldSelectRow(ZTableView *view, qint64 row) = 0;
};

// The menu of a context click on a row (column -1 when the click is beside
// the columns); null shows none. The menu stays the delegate's.
class ZTableViewContextMenu {
public:
    virtual ~ZTableViewContextMenu();
    virtual QMenu *tableViewContextMenuForTableColumn(ZTableView *view, int column, qint64 row) = 0;
};

// The image that follows the mouse when rows are dragged. pressPosition is
// where the drag began (viewport coordinates); hotSpot, the point of the
// image under the mouse, comes in as the view's own choice and may be changed.
class ZTableViewDragImage {
public:
    virtual ~ZTableViewDragImage();
    virtual QPixmap tableViewDragImageForRows(ZTableView *view, const QList<qint64> &rows,
                                              const QList<int> &columns, QPoint pressPosition,
                                              QPoint *hotSpot) = 0;
};

// Sees key presses first; true when it handled the key.
class ZTableViewHandleKeyDownEvent {
public:
    virtual ~ZTableViewHandleKeyDownEvent();
    virtual bool tableViewHandleKeyDownEvent(ZTableView *view, QKeyEvent *event) = 0;
};

// Draws behind the cells of one row, after the view's own background; clip
// is the whole area being painted (viewport coordinates). The painter's
// state is restored afterwards.
class ZTableViewDrawBackgroundForRow {
public:
    virtual ~ZTableViewDrawBackgroundForRow();
    virtual void tableViewDrawBackgroundForRow(ZTableView *view, QPainter *painter, qint64 row,
                                               const QRect &clip) = 0;
};
