#pragma once
// The optional hooks of a ZOutlineView: two on its model (the data source),
// four on its delegate (a QObject, not owned). Each is one interface; the
// view tests for them once, when the model or the delegate is set. Items are
// indexes of the view's model (column 0).

#include <QVariant>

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
