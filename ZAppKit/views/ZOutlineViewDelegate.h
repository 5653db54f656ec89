#pragma once
// The optional hooks of a ZOutlineView: two on its model (the data source),
// six on its delegate (a QObject, not owned). Each is one interface; the
// view tests for them once, when the model or the delegate is set. Items are
// indexes of the view's model (column 0).

#include <QPersistentModelIndex>
#include <QVariant>

class QDropEvent;
class QMenu;
class QModelIndex;
class QPainter;
class QRect;
class ZOutlineView;

// Model: a property-list value that names the item across launches, or an
// empty QVariant for none.
class ZOutlineViewPersistentObjectForItem {
public:
    virtual ~ZOutlineViewPersistentObjectForItem();
    virtual QVariant outlineViewPersistentObjectForItem(ZOutlineView *view, const QModelIndex &item) = 0;
};

// Model: the item a stored value names now; invalid when there is none. The
// value was read from the settings file: it may be of any type.
class ZOutlineViewItemForPersistentObject {
public:
    virtual ~ZOutlineViewItemForPersistentObject();
    virtual QModelIndex outlineViewItemForPersistentObject(ZOutlineView *view, const QVariant &object) = 0;
};

// Asked before a context click selects the item under it; false keeps the
// selection as it is.
class ZOutlineViewShouldSelectItem {
public:
    virtual ~ZOutlineViewShouldSelectItem();
    virtual bool outlineViewShouldSelectItem(ZOutlineView *view, const QModelIndex &item) = 0;
};

// The menu of a context click on an item (column -1 when the click is beside
// the columns); null shows none. The menu stays the delegate's.
class ZOutlineViewContextMenu {
public:
    virtual ~ZOutlineViewContextMenu();
    virtual QMenu *outlineViewContextMenuForTableColumn(ZOutlineView *view, int column,
                                                        const QModelIndex &item) = 0;
};

// When a drag that opened items by hovering over them ends (deposited: it
// ended in a drop), true closes those items again.
class ZOutlineViewShouldCollapseAutoExpandedItems {
public:
    virtual ~ZOutlineViewShouldCollapseAutoExpandedItems();
    virtual bool outlineViewShouldCollapseAutoExpandedItemsForDeposited(ZOutlineView *view, bool deposited) = 0;
};

// Draws behind the cells of one row, after the view's own background; clip
// is the whole area being painted (viewport coordinates). The painter's
// state is restored afterwards.
class ZOutlineViewDrawBackgroundForRow {
public:
    virtual ~ZOutlineViewDrawBackgroundForRow();
    virtual void outlineViewDrawBackgroundForRow(ZOutlineView *view, QPainter *painter, qint64 row,
                                                 const QRect &clip) = 0;
};

// Where a drop lands: onto item (childIndex -1), or between the children of
// item at childIndex (0 .. its number of children); an invalid item is the
// top level of the tree.
struct ZOutlineDropTarget {
    QPersistentModelIndex item;
    int childIndex = -1;
    bool operator==(const ZOutlineDropTarget &other) const
    {
        return item == other.item && childIndex == other.childIndex;
    }
};

// Asked while a drag moves over the view and again when it is dropped, with
// the target under the pointer: answers the operation (Qt::IgnoreAction
// refuses), and may move the target (retargeting) to where the drop would
// really go; the view draws its indicator there. With this hook the view
// takes over the drop: the model is not asked, and a drop this hook refuses
// does nothing, however it arrives.
class ZOutlineViewValidateDrop {
public:
    virtual ~ZOutlineViewValidateDrop();
    virtual Qt::DropAction outlineViewValidateDrop(ZOutlineView *view, const QDropEvent *info,
                                                   ZOutlineDropTarget &target) = 0;
};

// Carries out a drop the validation allowed, at the target it answered,
// with the operation it answered; true when the drop was taken.
class ZOutlineViewAcceptDrop {
public:
    virtual ~ZOutlineViewAcceptDrop();
    virtual bool outlineViewAcceptDrop(ZOutlineView *view, const QDropEvent *info, const ZOutlineDropTarget &target,
                                       Qt::DropAction operation) = 0;
};
