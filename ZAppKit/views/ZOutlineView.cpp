/*
 * Extends Qt's tree view with row numbering, a saved selection, row backgrounds, context menus,
 * click tracking and drops decided by a delegate. setModel and setDelegate find the optional hooks
 * by dynamic_cast, and the event handlers fall back to Qt's or a default behaviour where a hook is
 * missing. Row numbers come from one shared map, which is dropped whenever the model, the layout
 * or the expansion changes. A drag runs from enter through moves to a leave or a drop, and both of
 * these finish in endDrag, which can close the branches that opened on the way.
 */
#include "ZAppKit/views/ZOutlineView.h"

#include "Platform/core/ZFormat.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/views/ZColumnAutosave.h"
#include "ZAppKit/views/ZOutlineRowMap.h"
#include "ZAppKit/views/ZOutlineViewDelegate.h"
#include "ZAppKit/views/ZOutlineViewExtensions.h"
#include "ZAppKit/views/ZRowViewSupport.h"
#include "ZAppKit/views/ZTableViewExtensions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QDropEvent>
#include <QPainter>

ZOutlineViewPersistentObjectForItem::~ZOutlineViewPersistentObjectForItem() = default;
ZOutlineViewItemForPersistentObject::~ZOutlineViewItemForPersistentObject() = default;
ZOutlineViewShouldSelectItem::~ZOutlineViewShouldSelectItem() = default;
ZOutlineViewContextMenu::~ZOutlineViewContextMenu() = default;
ZOutlineViewShouldCollapseAutoExpandedItems::~ZOutlineViewShouldCollapseAutoExpandedItems() = default;
ZOutlineViewDrawBackgroundForRow::~ZOutlineViewDrawBackgroundForRow() = default;
ZOutlineViewValidateDrop::~ZOutlineViewValidateDrop() = default;
ZOutlineViewAcceptDrop::~ZOutlineViewAcceptDrop() = default;

// Marks the mouse event being handled as the view's current click.
class ZOutlineView::ClickScope {
public:
    // The earlier click is saved rather than cleared, so a mouse event handled inside another one
    // gives the outer click back when it ends.
    ClickScope(ZOutlineView *view, QPoint position, int count) : m_view(view), m_saved(view->m_click)
    {
        view->m_click = {position, count};
    }
    ~ClickScope() { m_view->m_click = m_saved; }
    ClickScope(const ClickScope &) = delete;
    ClickScope &operator=(const ClickScope &) = delete;

private:
    ZOutlineView *m_view;
    Click m_saved;
};

ZOutlineView::ZOutlineView(QWidget *parent)
    : QTreeView(parent), m_rowMap(std::make_unique<ZOutlineRowMap>(this))
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setAutoExpandDelay(autoExpandDelayMs);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &item) {
        invalidateRows();
        // Branches that open during a drag are remembered in the order they opened, so endDrag can
        // close them again.
        if (m_dragActive)
            m_autoExpanded.append(item);
    });
    connect(this, &QTreeView::collapsed, this, [this] { invalidateRows(); });
}

ZOutlineView::~ZOutlineView() = default;

void ZOutlineView::setUsesAntialiasText(bool antialias)
{
    if (antialias == _usesAntialiasText)
        return;
    _usesAntialiasText = antialias;
    viewport()->update();
}

void ZOutlineView::setUsesAlternatingRowBackgroundColors(bool alternate)
{
    if (alternate == _usesAlternatingRows)
        return;
    _usesAlternatingRows = alternate;
    viewport()->update();
}

void ZOutlineView::setModel(QAbstractItemModel *newModel)
{
    // Without this a model that was replaced but still lives would go on invalidating the rows of
    // this view.
    for (const QMetaObject::Connection &connection : std::exchange(m_modelConnections, {}))
        disconnect(connection);
    QTreeView::setModel(newModel);
    invalidateRows();
    // The hooks are bare pointers into this model. While the base call above runs they still
    // belong to the previous one, so their users first check that m_hookModel is the view's
    // current model.
    m_hookModel = newModel;
    _dataSourceHooks.persistentObjectForItem = dynamic_cast<ZOutlineViewPersistentObjectForItem *>(newModel);
    _dataSourceHooks.itemForPersistentObject = dynamic_cast<ZOutlineViewItemForPersistentObject *>(newModel);
    if (!newModel)
        return;
    // Any change of the rows renumbers them.
    const auto invalidate = [this] { invalidateRows(); };
    m_modelConnections = {
        connect(newModel, &QAbstractItemModel::rowsInserted, this, invalidate),
        connect(newModel, &QAbstractItemModel::rowsRemoved, this, invalidate),
        connect(newModel, &QAbstractItemModel::rowsMoved, this, invalidate),
        connect(newModel, &QAbstractItemModel::modelReset, this, invalidate),
        connect(newModel, &QAbstractItemModel::layoutChanged, this, invalidate),
        connect(newModel, &QAbstractItemModel::columnsInserted, this, invalidate),
        connect(newModel, &QAbstractItemModel::columnsRemoved, this, invalidate),
    };
}

void ZOutlineView::setMenu(QMenu *menu)
{
    m_menu = menu;
}

QMenu *ZOutlineView::menu() const
{
    return m_menu;
}

void ZOutlineView::setDelegate(QObject *delegate)
{
    m_delegate = delegate;
    // A delegate that does not implement an interface, or a null delegate, leaves that hook null.
    _hooks.shouldSelectItem = dynamic_cast<ZOutlineViewShouldSelectItem *>(delegate);
    _hooks.shouldCollapse = dynamic_cast<ZOutlineViewShouldCollapseAutoExpandedItems *>(delegate);
    _hooks.contextMenu = dynamic_cast<ZOutlineViewContextMenu *>(delegate);
    _hooks.drawBackgroundForRow = dynamic_cast<ZOutlineViewDrawBackgroundForRow *>(delegate);
    _hooks.validateDrop = dynamic_cast<ZOutlineViewValidateDrop *>(delegate);
    _hooks.acceptDrop = dynamic_cast<ZOutlineViewAcceptDrop *>(delegate);
    viewport()->update();
}

void ZOutlineView::invalidateRows()
{
    m_rowMap->invalidate();
}

void ZOutlineView::doItemsLayout()
{
    invalidateRows();
    QTreeView::doItemsLayout();
}

void ZOutlineView::updateGeometries()
{
    // Qt's expandAll and expandToDepth tell nobody what they opened; they
    // all end here.
    invalidateRows();
    QTreeView::updateGeometries();
}

void ZOutlineView::reset()
{
    // The base class connects to the model before setModel makes the connections here, so its
    // reset can run ahead of the invalidation tied to modelReset. The map must not offer indexes
    // from before the reset meanwhile.
    invalidateRows();
    QTreeView::reset();
}

void ZOutlineView::setRootIndex(const QModelIndex &index)
{
    QTreeView::setRootIndex(index);
    // Done after the base call because the map is built from rootIndex(), which must already be
    // the new one.
    invalidateRows();
}

ZColumnAutosave *ZOutlineView::columnAutosave()
{
    QHeaderView *columns = header();
    // The autosave object is looked up as a direct child of the current header instead of being
    // kept in a member. If the header is replaced, the next call makes a new object and gives it
    // the name and the switch stored in this view.
    auto *autosave = columns->findChild<ZColumnAutosave *>(QString(), Qt::FindDirectChildrenOnly);
    if (!autosave) {
        autosave = new ZColumnAutosave(columns);
        autosave->setName(m_autosaveName);
        autosave->setEnabled(m_autosaveColumns);
    }
    return autosave;
}

void ZOutlineView::setAutosaveName(const QString &name)
{
    // Flushed while the old name still stands, so a selection waiting to be saved is settled
    // before the key changes.
    m_selectionDefault.flush();
    m_autosaveName = name;
    columnAutosave()->setName(name);
}

void ZOutlineView::setAutosaveTableColumns(bool autosave)
{
    m_autosaveColumns = autosave;
    columnAutosave()->setEnabled(autosave);
}

void ZOutlineView::forceSaveTableColumns()
{
    columnAutosave()->save();
}

QString ZOutlineView::autosaveSelectedItemsKeyName() const
{
    // The null string tells callers that there is nothing to save under. Otherwise the key holds
    // the class name as well, so a ZOutlineView named Files uses "ZOutlineView SelectedItems
    // Files", and a subclass with its own meta-object uses a different key.
    if (m_autosaveName.isEmpty())
        return QString();
    return zFormat("%@ SelectedItems %@", QString::fromLatin1(metaObject()->className()), m_autosaveName);
}

void ZOutlineView::setAutosaveSelectedItems(bool autosave)
{
    if (autosave == _autosaveSelectedItems)
        return;
    _autosaveSelectedItems = autosave;
    // Only the change from off to on restores. The model and the autosave name must be set before
    // it, since restoreSelection quietly returns without them and neither setter calls it later.
    if (autosave)
        restoreSelection();
}

void ZOutlineView::restoreSelection()
{
    ZOutlineViewItemForPersistentObject *itemFor =
        m_hookModel && m_hookModel == model() ? _dataSourceHooks.itemForPersistentObject : nullptr;
    const QString key = autosaveSelectedItemsKeyName();
    if (!itemFor || key.isNull())
        return;
    m_selectionDefault.flush();
    // Read back defensively: the settings file may hold anything under the key.
    const QVariant stored = ZUserDefaults::standardUserDefaults().objectForKey(key);
    if (stored.typeId() != QMetaType::QVariantList)
        return;
    // In the modes that hold one item at most, each stored item replaces the one before, so the
    // last usable one wins. In the other modes the stored items are added to what is already
    // selected.
    const zak::ZSelectionChange change = selectionMode() == QAbstractItemView::SingleSelection ||
                                                 selectionMode() == QAbstractItemView::NoSelection
                                             ? zak::ZSelectionChange::Replace
                                             : zak::ZSelectionChange::Extend;
    // Selecting an item can lead back into selectionChanged, which saves the partial selection
    // under the same key. The loop is not disturbed, because it runs over the list read
    // beforehand.
    for (const QVariant &object : stored.toList()) {
        const QModelIndex item = itemFor->outlineViewItemForPersistentObject(this, object);
        // A stored object may stand for an item that is gone; an invalid index, or one of another
        // model, is skipped and the rest are still restored.
        if (item.isValid() && item.model() == model())
            zak::selectItem(this, item, change);
    }
}

void ZOutlineView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    ZOutlineViewPersistentObjectForItem *objectFor =
        m_hookModel && m_hookModel == model() ? _dataSourceHooks.persistentObjectForItem : nullptr;
    const QString key = autosaveSelectedItemsKeyName();
    if (!_autosaveSelectedItems || !objectFor || key.isNull())
        return;
    // The whole list is written anew on each change. An item without a valid persistent object is
    // left out, and an empty selection stores an empty list, so clearing the selection is
    // remembered too.
    QVariantList objects;
    for (const QModelIndex &item : zak::selectedItems(this)) {
        const QVariant object = objectFor->outlineViewPersistentObjectForItem(this, item);
        if (object.isValid())
            objects.append(object);
    }
    m_selectionDefault.set(key, objects);
}

void ZOutlineView::initViewItemOption(QStyleOptionViewItem *option) const
{
    QTreeView::initViewItemOption(option);
    zak::applyTextAntialiasing(option, _usesAntialiasText);
}

void ZOutlineView::paintEvent(QPaintEvent *event)
{
    // Backgrounds go first so that the base view paints the rows over them. The painter lives in
    // its own block because it must end before the base view opens another on the same viewport.
    if (_usesAlternatingRows || hook(_hooks.drawBackgroundForRow)) {
        QPainter painter(viewport());
        drawBackgroundInClipRect(&painter, event->rect());
    }
    QTreeView::paintEvent(event);
    if (m_hasDropTarget) {
        QPainter painter(viewport());
        drawDropIndicator(painter);
    }
}

void ZOutlineView::drawDropIndicator(QPainter &painter)
{
    // Drawn here, not by the base view: the delegate may have moved the
    // target away from the row under the pointer.
    const QColor colour = palette().color(QPalette::Highlight);
    const QModelIndex item = m_dropItem;
    if (m_dropChildIndex < 0) {
        if (!item.isValid())
            return;
        const QRect row = visualRect(item).adjusted(0, 0, -1, -1);
        // The frame spans the whole viewport width, not just the item's column. It is inset by one
        // so the two-wide pen stays inside the row: a row at y 40 and 20 high gives a rectangle
        // from y 41, 17 high, whose strokes cover 40 to 59.
        QRect whole(0, row.top(), viewport()->width() - 1, row.height());
        painter.setPen(QPen(colour, 2));
        painter.drawRect(whole.adjusted(1, 1, -1, -1));
        return;
    }
    QAbstractItemModel *model = this->model();
    if (!model)
        return;
    const int count = model->rowCount(item);
    int y = 0;
    if (m_dropChildIndex < count) {
        y = visualRect(model->index(m_dropChildIndex, 0, item)).top();
    } else if (count > 0) {
        // Below the last child and everything open beneath it.
        QModelIndex last = model->index(count - 1, 0, item);
        while (isExpanded(last) && model->rowCount(last) > 0)
            last = model->index(model->rowCount(last) - 1, 0, last);
        // bottom() is the last pixel inside the row, hence the + 1: a row at y 60 and 20 high has
        // its bottom at 79, and the line goes to y 80.
        y = visualRect(last).bottom() + 1;
    } else if (item.isValid()) {
        y = visualRect(item).bottom() + 1;
    }
    // Counts the item and its ancestors, so the line starts at the indentation of the item's
    // children. For a top-level item the level is 1; with a decorated root and an indentation of
    // 20 the line starts at x 40.
    int level = 0;
    for (QModelIndex at = item; at.isValid(); at = at.parent())
        ++level;
    const int x = (rootIsDecorated() ? level + 1 : level) * indentation();
    painter.setPen(QPen(colour, 2));
    painter.drawLine(x, y, viewport()->width() - 2, y);
    painter.setBrush(colour);
    painter.drawEllipse(QPoint(x, y), 3, 3);
}

ZOutlineDropTarget ZOutlineView::proposedDropTarget(const QPoint &position) const
{
    QAbstractItemModel *model = this->model();
    if (!model)
        return {};
    const QModelIndex at = indexAt(position);
    // Below the last row the proposal is to append at the top level.
    if (!at.isValid())
        return {QPersistentModelIndex(), model->rowCount(rootIndex())};
    const QModelIndex item = at.siblingAtColumn(0);
    const QRect row = visualRect(item);
    // A row has three zones: the top edge means before it, the bottom edge after it, the middle
    // onto it. A row at y 100 and 20 high has an edge of 5, so y 100 to 104 is before, 105 to 114
    // onto and 115 to 119 after. Low rows keep edges of at least 2.
    const int edge = std::max(2, row.height() / 4);
    if (position.y() < row.top() + edge)
        return {QPersistentModelIndex(item.parent()), item.row()};
    if (position.y() >= row.bottom() - edge + 1) {
        // Just below an open item comes its first child, so the drop goes in front of that child
        // and not after the item's whole subtree.
        if (isExpanded(item) && model->rowCount(item) > 0)
            return {QPersistentModelIndex(item), 0};
        return {QPersistentModelIndex(item.parent()), item.row() + 1};
    }
    // The index -1 means onto the item itself; drawDropIndicator then frames the row instead of
    // drawing a line.
    return {QPersistentModelIndex(item), -1};
}

ZOutlineDropTarget ZOutlineView::currentDropTarget() const
{
    if (!m_hasDropTarget)
        return {};
    return {m_dropItem, m_dropChildIndex};
}

Qt::DropAction ZOutlineView::validateDrop(const QDropEvent *event, ZOutlineDropTarget &target)
{
    // The delegate receives the proposal by reference and may retarget it. A refusal clears the
    // target, so callers never keep a place that was turned down.
    target = proposedDropTarget(event->position().toPoint());
    Qt::DropAction action = Qt::IgnoreAction;
    if (auto *validate = hook(_hooks.validateDrop))
        action = validate->outlineViewValidateDrop(this, event, target);
    if (action == Qt::IgnoreAction)
        target = {};
    return action;
}

void ZOutlineView::drawBackgroundInClipRect(QPainter *painter, const QRect &clip)
{
    // Stays empty without the hook, which leaves only the alternating colours to draw.
    std::function<void(qint64)> drawRow;
    if (auto *draw = hook(_hooks.drawBackgroundForRow))
        drawRow = [=, this](qint64 row) { draw->outlineViewDrawBackgroundForRow(this, painter, row, clip); };
    zak::drawRowBackgrounds(this, *painter, clip, _usesAlternatingRows, drawRow);
}

void ZOutlineView::abortEditing()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    QWidget *editor = QApplication::focusWidget();
    // Focus may be in another widget while an editor is open, so only a widget inside the viewport
    // is closed. Nothing is committed here, so the typed text is dropped.
    if (editor && viewport()->isAncestorOf(editor))
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QMenu *ZOutlineView::menuForEvent(QContextMenuEvent *event)
{
    auto *shouldSelect = hook(_hooks.shouldSelectItem);
    const zak::ZContextClick click = zak::contextClick(
        this, event->pos(), [this] { abortEditing(); },
        [=, this](qint64 row) {
            return !shouldSelect || shouldSelect->outlineViewShouldSelectItem(this, zak::itemAtRow(this, row));
        });
    // A click outside the rows gets the view's own menu. On a row the delegate's answer is final:
    // if it returns null, no menu appears, and m_menu does not step in.
    if (click.row < 0)
        return m_menu;
    if (auto *contextMenu = hook(_hooks.contextMenu))
        return contextMenu->outlineViewContextMenuForTableColumn(this, click.column, zak::itemAtRow(this, click.row));
    return m_menu;
}

void ZOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = menuForEvent(event))
        menu->popup(event->globalPos());
    // Accepted even when there is no menu, so the event does not travel on to the parent widget.
    event->accept();
}

void ZOutlineView::mousePressEvent(QMouseEvent *event)
{
    m_lastClickCount = 1;
    // The click is set before the base call because Qt emits its signals from inside it, and slots
    // connected to them may ask for justClickedItem. A double click arrives as press, release,
    // double click, release, which gives the counts 1, 1, 2, 2.
    ClickScope scope(this, event->position().toPoint(), 1);
    QTreeView::mousePressEvent(event);
}

void ZOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release of a double click belongs to it.
    ClickScope scope(this, event->position().toPoint(), m_lastClickCount);
    QTreeView::mouseReleaseEvent(event);
}

void ZOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_lastClickCount = 2;
    ClickScope scope(this, event->position().toPoint(), 2);
    QTreeView::mouseDoubleClickEvent(event);
}

QModelIndex ZOutlineView::justClickedItem() const
{
    // A count of 0 means that no mouse event is being handled, so the position says nothing.
    if (m_click.count == 0)
        return QModelIndex();
    return zak::itemAtRow(this, zak::rowAtPoint(this, m_click.position));
}

QModelIndex ZOutlineView::justClickedItemWithClickCount(int clickCount) const
{
    return m_click.count == clickCount ? justClickedItem() : QModelIndex();
}

bool ZOutlineView::shouldCollapseAutoExpandedItemsForDeposited(bool deposited)
{
    if (auto *shouldCollapse = hook(_hooks.shouldCollapse))
        return shouldCollapse->outlineViewShouldCollapseAutoExpandedItemsForDeposited(this, deposited);
    return true;
}

void ZOutlineView::endDrag(bool deposited)
{
    m_dragActive = false;
    // The list is emptied before the delegate is asked, so the next drag starts afresh even when
    // the branches stay open.
    const QList<QPersistentModelIndex> opened = std::exchange(m_autoExpanded, {});
    if (opened.isEmpty() || !shouldCollapseAutoExpandedItemsForDeposited(deposited))
        return;
    // Closed in reverse, inner branches before outer ones: if A opened and then A1 inside it, A1
    // closes first. The indexes are persistent because the drop may have moved or removed rows;
    // those that are gone are skipped.
    for (auto it = opened.crbegin(); it != opened.crend(); ++it)
        if (it->isValid())
            collapse(*it);
}

void ZOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    if (hook(_hooks.validateDrop)) {
        // Entered whatever the spot: the next move may reach a row that
        // takes the drag. Moves decide.
        QTreeView::dragEnterEvent(event);
        event->acceptProposedAction();
        // Set before the first move is handled, so a branch that opens from then on is recorded
        // for endDrag.
        m_dragActive = true;
        dragMoveEvent(event);
        return;
    }
    QTreeView::dragEnterEvent(event);
    _draggingEntered = zak::isDragAccepted(event);
    // Only an accepted drag goes on to move, leave or drop here.
    m_dragActive = _draggingEntered;
}

void ZOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeView::dragMoveEvent(event); // auto-scroll and auto-expand
    if (!hook(_hooks.validateDrop)) {
        _draggingEntered = zak::isDragAccepted(event);
        return;
    }
    ZOutlineDropTarget target;
    const Qt::DropAction action = validateDrop(event, target);
    // The comparison with the target drawn last keeps pointer moves within one zone from
    // repainting the viewport.
    const bool changed = m_hasDropTarget != (action != Qt::IgnoreAction) || m_dropItem != target.item
                         || m_dropChildIndex != target.childIndex;
    m_hasDropTarget = action != Qt::IgnoreAction;
    m_dropItem = target.item;
    m_dropChildIndex = target.childIndex;
    if (m_hasDropTarget) {
        // The base call above has already judged the event by Qt's own rules; the delegate's
        // verdict replaces that judgement in both directions.
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
    _draggingEntered = m_hasDropTarget;
    if (changed)
        viewport()->update();
}

void ZOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    _draggingEntered = false;
    // m_dropChildIndex may keep its old value, since painting and currentDropTarget look at this
    // flag first.
    m_hasDropTarget = false;
    m_dropItem = QPersistentModelIndex();
    QTreeView::dragLeaveEvent(event);
    viewport()->update();
    endDrag(false);
}

void ZOutlineView::dropEvent(QDropEvent *event)
{
    _draggingEntered = false;
    if (!hook(_hooks.validateDrop)) {
        QTreeView::dropEvent(event);
        endDrag(zak::isDragAccepted(event));
        return;
    }
    m_hasDropTarget = false;
    m_dropItem = QPersistentModelIndex();
    // Validated again at the spot of the drop: a drop the validation
    // refuses does nothing, even when the system delivers it anyway.
    ZOutlineDropTarget target;
    const Qt::DropAction action = validateDrop(event, target);
    bool taken = false;
    // A drop is taken only if validation allows an action, the accept hook exists and that hook
    // returns true; otherwise the event is ignored and endDrag hears that nothing was deposited.
    if (action != Qt::IgnoreAction)
        if (auto *accept = hook(_hooks.acceptDrop))
            taken = accept->outlineViewAcceptDrop(this, event, target, action);
    if (taken) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
    // The base dropEvent is not called on this path, so the scrolling timer and the dragging state
    // it would have ended are ended here.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    // Comes last, after the delegate has placed its rows, so the branches are closed on the
    // finished tree.
    endDrag(taken);
}

void ZOutlineView::expandAll(QObject *)
{
    zak::expandAll(this);
}

void ZOutlineView::collapseAll(QObject *)
{
    zak::collapseAll(this);
}
