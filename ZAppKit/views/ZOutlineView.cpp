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
#include <QPainter>

ZOutlineViewPersistentObjectForItem::~ZOutlineViewPersistentObjectForItem() = default;
ZOutlineViewItemForPersistentObject::~ZOutlineViewItemForPersistentObject() = default;
ZOutlineViewShouldSelectItem::~ZOutlineViewShouldSelectItem() = default;
ZOutlineViewContextMenu::~ZOutlineViewContextMenu() = default;
ZOutlineViewShouldCollapseAutoExpandedItems::~ZOutlineViewShouldCollapseAutoExpandedItems() = default;
ZOutlineViewDrawBackgroundForRow::~ZOutlineViewDrawBackgroundForRow() = default;

// Marks the mouse event being handled as the view's current click.
class ZOutlineView::ClickScope {
public:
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
    for (const QMetaObject::Connection &connection : std::exchange(m_modelConnections, {}))
        disconnect(connection);
    QTreeView::setModel(newModel);
    invalidateRows();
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
    _hooks.shouldSelectItem = dynamic_cast<ZOutlineViewShouldSelectItem *>(delegate);
    _hooks.shouldCollapse = dynamic_cast<ZOutlineViewShouldCollapseAutoExpandedItems *>(delegate);
    _hooks.contextMenu = dynamic_cast<ZOutlineViewContextMenu *>(delegate);
    _hooks.drawBackgroundForRow = dynamic_cast<ZOutlineViewDrawBackgroundForRow *>(delegate);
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
    invalidateRows();
    QTreeView::reset();
}

void ZOutlineView::setRootIndex(const QModelIndex &index)
{
    QTreeView::setRootIndex(index);
    invalidateRows();
}

ZColumnAutosave *ZOutlineView::columnAutosave()
{
    QHeaderView *columns = header();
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
    if (m_autosaveName.isEmpty())
        return QString();
    return zFormat("%@ SelectedItems %@", QString::fromLatin1(metaObject()->className()), m_autosaveName);
}

void ZOutlineView::setAutosaveSelectedItems(bool autosave)
{
    if (autosave == _autosaveSelectedItems)
        return;
    _autosaveSelectedItems = autosave;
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
    const zak::ZSelectionChange change = selectionMode() == QAbstractItemView::SingleSelection ||
                                                 selectionMode() == QAbstractItemView::NoSelection
                                             ? zak::ZSelectionChange::Replace
                                             : zak::ZSelectionChange::Extend;
    for (const QVariant &object : stored.toList()) {
        const QModelIndex item = itemFor->outlineViewItemForPersistentObject(this, object);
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
    if (_usesAlternatingRows || hook(_hooks.drawBackgroundForRow)) {
        QPainter painter(viewport());
        drawBackgroundInClipRect(&painter, event->rect());
    }
    QTreeView::paintEvent(event);
}

void ZOutlineView::drawBackgroundInClipRect(QPainter *painter, const QRect &clip)
{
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
    event->accept();
}

void ZOutlineView::mousePressEvent(QMouseEvent *event)
{
    m_lastClickCount = 1;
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
    const QList<QPersistentModelIndex> opened = std::exchange(m_autoExpanded, {});
    if (opened.isEmpty() || !shouldCollapseAutoExpandedItemsForDeposited(deposited))
        return;
    for (auto it = opened.crbegin(); it != opened.crend(); ++it)
        if (it->isValid())
            collapse(*it);
}

void ZOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    QTreeView::dragEnterEvent(event);
    _draggingEntered = zak::isDragAccepted(event);
    // Only an accepted drag goes on to move, leave or drop here.
    m_dragActive = _draggingEntered;
}

void ZOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeView::dragMoveEvent(event);
    _draggingEntered = zak::isDragAccepted(event);
}

void ZOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    _draggingEntered = false;
    QTreeView::dragLeaveEvent(event);
    endDrag(false);
}

void ZOutlineView::dropEvent(QDropEvent *event)
{
    _draggingEntered = false;
    QTreeView::dropEvent(event);
    endDrag(zak::isDragAccepted(event));
}

void ZOutlineView::expandAll(QObject *)
{
    zak::expandAll(this);
}

void ZOutlineView::collapseAll(QObject *)
{
    zak::collapseAll(this);
}
