#pragma once
// ZOutlineView: the outline of the application's trees (the folder tree,
// the threaded message list, the address picker). Over Qt's tree view it
// adds what ZTableView adds to tables (text antialiasing switch, alternating
// row colours beneath a per-row background hook, the drag-hover flag, the
// context-click rule, the column layout under the autosave name), keeps its
// selection in the user defaults under "<class name> SelectedItems <autosave
// name>" as the model's persistent objects, closes the items a drag opened
// when the delegate says so, tells the item under the click being handled,
// and numbers its rows as shown (ZOutlineRowMap, kept up to date here).
//
// Items are indexes of the model (column 0). The model is the data source
// and may implement the persistent-object hooks; the delegate, a QObject the
// view does not own, the hooks of ZOutlineViewDelegate.h. Both are tested
// once, when set. Main thread only.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>
#include <memory>

#include "ZAppKit/views/ZPendingDefault.h"

class QMenu;
class ZColumnAutosave;
class ZOutlineRowMap;
class ZOutlineViewContextMenu;
class ZOutlineViewDrawBackgroundForRow;
class ZOutlineViewItemForPersistentObject;
class ZOutlineViewPersistentObjectForItem;
class ZOutlineViewShouldCollapseAutoExpandedItems;
class ZOutlineViewShouldSelectItem;
class ZOutlineViewValidateDrop;
class ZOutlineViewAcceptDrop;
struct ZOutlineDropTarget;

class ZOutlineView : public QTreeView {
    Q_OBJECT
public:
    // How long a drag must hover over a closed item to open it.
    static constexpr int autoExpandDelayMs = 750;

    explicit ZOutlineView(QWidget *parent = nullptr);
    ~ZOutlineView() override;

    bool usesAntialiasText() const { return _usesAntialiasText; }
    void setUsesAntialiasText(bool antialias);
    bool usesAlternatingRowBackgroundColors() const { return _usesAlternatingRows; }
    void setUsesAlternatingRowBackgroundColors(bool alternate);
    bool isDraggingEntered() const { return _draggingEntered; }

    // Turning it on restores the stored selection; from then on every
    // selection change is stored.
    bool autosaveSelectedItems() const { return _autosaveSelectedItems; }
    void setAutosaveSelectedItems(bool autosave);
    // Null without an autosave name.
    QString autosaveSelectedItemsKeyName() const;

    void setModel(QAbstractItemModel *model) override;
    void setRootIndex(const QModelIndex &index) override;
    void doItemsLayout() override;
    void reset() override;
    void setDelegate(QObject *delegate);
    QObject *delegate() const { return m_delegate; }
    void setMenu(QMenu *menu);
    QMenu *menu() const;

    // The name of the stored selection and column layout.
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString &name);
    bool autosaveTableColumns() const { return m_autosaveColumns; }
    void setAutosaveTableColumns(bool autosave);
    void forceSaveTableColumns();

    // The delegate's answer, else true: the tree goes back to how the user
    // left it.
    virtual bool shouldCollapseAutoExpandedItemsForDeposited(bool deposited);
    virtual QMenu *menuForEvent(QContextMenuEvent *event);
    // The item under the mouse click the view is handling now; invalid
    // outside a click, or when its click count is not the one asked for.
    QModelIndex justClickedItem() const;
    QModelIndex justClickedItemWithClickCount(int clickCount) const;

    ZOutlineRowMap &rowMap() const { return *m_rowMap; }

    // The target the pointer proposes at a point of the viewport: onto the
    // item in the middle half of its row, between rows near their edges
    // (below an open item: its first child), after the last top-level row
    // below every row.
    ZOutlineDropTarget proposedDropTarget(const QPoint &position) const;
    // The target the delegate's validation chose for the drag now over the
    // view; an invalid item with index -1 when none (no drag, or refused).
    ZOutlineDropTarget currentDropTarget() const;

public Q_SLOTS:
    // The actions "expandAll:" and "collapseAll:": every item of the tree,
    // loading what was not loaded yet when expanding.
    void expandAll(QObject *sender);
    void collapseAll(QObject *sender);

protected:
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    void paintEvent(QPaintEvent *event) override;
    virtual void drawBackgroundInClipRect(QPainter *painter, const QRect &clip);
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void updateGeometries() override;

private:
    struct Click {
        QPoint position;
        int count = 0;
    };
    class ClickScope;

    void abortEditing();
    void invalidateRows();
    void restoreSelection();
    void endDrag(bool deposited);
    // The delegate's answer for the drag at its position; sets the target.
    Qt::DropAction validateDrop(const QDropEvent *event, ZOutlineDropTarget &target);
    void drawDropIndicator(QPainter &painter);
    ZColumnAutosave *columnAutosave();
    template <typename Hook> Hook *hook(Hook *cached) const { return m_delegate ? cached : nullptr; }

    bool _usesAntialiasText = true;
    bool _usesAlternatingRows = false;
    bool _autosaveSelectedItems = false;
    bool _draggingEntered = false;
    struct {
        ZOutlineViewPersistentObjectForItem *persistentObjectForItem = nullptr;
        ZOutlineViewItemForPersistentObject *itemForPersistentObject = nullptr;
    } _dataSourceHooks;
    struct {
        ZOutlineViewShouldSelectItem *shouldSelectItem = nullptr;
        ZOutlineViewShouldCollapseAutoExpandedItems *shouldCollapse = nullptr;
        ZOutlineViewContextMenu *contextMenu = nullptr;
        ZOutlineViewDrawBackgroundForRow *drawBackgroundForRow = nullptr;
        ZOutlineViewValidateDrop *validateDrop = nullptr;
        ZOutlineViewAcceptDrop *acceptDrop = nullptr;
    } _hooks;
    QPointer<QObject> m_delegate;
    QPointer<QAbstractItemModel> m_hookModel; // the model the data-source hooks belong to
    QPointer<QMenu> m_menu;
    QString m_autosaveName;
    bool m_autosaveColumns = false;
    std::unique_ptr<ZOutlineRowMap> m_rowMap;
    ZPendingDefault m_selectionDefault;
    Click m_click;             // the click being handled; count 0 outside one
    int m_lastClickCount = 1;  // of the last press, for its release
    QList<QMetaObject::Connection> m_modelConnections;
    bool m_dragActive = false; // a drag is over the view
    QList<QPersistentModelIndex> m_autoExpanded;
    QPersistentModelIndex m_dropItem; // the validated target while a drag is over the view
    int m_dropChildIndex = -1;
    bool m_hasDropTarget = false;
};
