/*
 * Adds row backgrounds, delegate hooks, a context-click rule, custom drag images and a saved
 * column layout to Qt's table. setDelegate() casts the delegate once to the hook interfaces; the
 * event handlers then fetch a hook through hook(), which yields null once the delegate is gone,
 * and fall back to Qt's or the view's own behaviour. A mouse press leaves its position for a later
 * startDrag(), which turns it into the image's hot spot. The autosave setters keep their values in
 * the view before passing them to a helper that lives on the header.
 */
#include "ZAppKit/views/ZTableView.h"

#include "ZAppKit/views/ZColumnAutosave.h"
#include "ZAppKit/views/ZRowViewSupport.h"
#include "ZAppKit/views/ZTableViewDelegate.h"
#include "ZAppKit/views/ZTableViewExtensions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <algorithm>

ZTableViewShouldSelectRow::~ZTableViewShouldSelectRow() = default;
ZTableViewContextMenu::~ZTableViewContextMenu() = default;
ZTableViewDragImage::~ZTableViewDragImage() = default;
ZTableViewHandleKeyDownEvent::~ZTableViewHandleKeyDownEvent() = default;
ZTableViewDrawBackgroundForRow::~ZTableViewDrawBackgroundForRow() = default;

ZTableView::ZTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
}

ZTableView::~ZTableView() = default;

void ZTableView::setUsesAntialiasText(bool antialias)
{
    // An unchanged value returns early and costs no repaint. The update goes to the viewport
    // because that is the widget the cells are painted on.
    if (antialias == _usesAntialiasText)
        return;
    _usesAntialiasText = antialias;
    viewport()->update();
}

void ZTableView::setUsesAlternatingRowBackgroundColors(bool alternate)
{
    if (alternate == _usesAlternatingRows)
        return;
    _usesAlternatingRows = alternate;
    viewport()->update();
}

void ZTableView::setMenu(QMenu *menu)
{
    m_menu = menu;
}

QMenu *ZTableView::menu() const
{
    return m_menu;
}

// The casts go from QObject sideways to interfaces that do not derive from it, so they need
// dynamic_cast. A hook the delegate does not implement becomes null, and a null delegate clears
// them all. The cached pointers do not notice the delegate's destruction; read them through
// hook(), which checks the QPointer first.
void ZTableView::setDelegate(QObject *delegate)
{
    m_delegate = delegate;
    _hooks.shouldSelectRow = dynamic_cast<ZTableViewShouldSelectRow *>(delegate);
    _hooks.dragImage = dynamic_cast<ZTableViewDragImage *>(delegate);
    _hooks.handleKeyDownEvent = dynamic_cast<ZTableViewHandleKeyDownEvent *>(delegate);
    _hooks.contextMenu = dynamic_cast<ZTableViewContextMenu *>(delegate);
    _hooks.drawBackgroundForRow = dynamic_cast<ZTableViewDrawBackgroundForRow *>(delegate);
    viewport()->update();
}

// The helper is looked up among the header's own children and not cached, so a header put in later
// gets a new one that starts with the name and switch kept in the view.
ZColumnAutosave *ZTableView::columnAutosave()
{
    QHeaderView *header = horizontalHeader();
    auto *autosave = header->findChild<ZColumnAutosave *>(QString(), Qt::FindDirectChildrenOnly);
    if (!autosave) {
        autosave = new ZColumnAutosave(header);
        autosave->setName(m_autosaveName);
        autosave->setEnabled(m_autosaveColumns);
    }
    return autosave;
}

QString ZTableView::autosaveName() const
{
    return m_autosaveName;
}

void ZTableView::setAutosaveName(const QString &name)
{
    // Set before columnAutosave() runs, because a helper made by that call takes its name from
    // this field.
    m_autosaveName = name;
    columnAutosave()->setName(name);
}

bool ZTableView::autosaveTableColumns() const
{
    return m_autosaveColumns;
}

void ZTableView::setAutosaveTableColumns(bool autosave)
{
    m_autosaveColumns = autosave;
    columnAutosave()->setEnabled(autosave);
}

void ZTableView::forceSaveTableColumns()
{
    columnAutosave()->save();
}

void ZTableView::initViewItemOption(QStyleOptionViewItem *option) const
{
    // The base class fills the whole option first, so the antialiasing choice must be applied
    // after it.
    QTableView::initViewItemOption(option);
    zak::applyTextAntialiasing(option, _usesAntialiasText);
}

void ZTableView::paintEvent(QPaintEvent *event)
{
    // The braces end this painter before QTableView::paintEvent() opens its own on the viewport,
    // since a widget takes one active painter at a time. Painting first also puts the backgrounds
    // beneath the cells.
    if (_usesAlternatingRows || hook(_hooks.drawBackgroundForRow)) {
        QPainter painter(viewport());
        drawBackgroundInClipRect(&painter, event->rect());
    }
    QTableView::paintEvent(event);
}

void ZTableView::drawBackgroundInClipRect(QPainter *painter, const QRect &clip)
{
    // Stays empty without the hook, in which case only the alternating colours are left to draw.
    std::function<void(qint64)> drawRow;
    if (auto *draw = hook(_hooks.drawBackgroundForRow))
        drawRow = [=, this](qint64 row) { draw->tableViewDrawBackgroundForRow(this, painter, row, clip); };
    zak::drawRowBackgrounds(this, *painter, clip, _usesAlternatingRows, drawRow);
}

void ZTableView::abortEditing()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // Only an editor that has the focus inside the viewport is closed. closeEditor() does not
    // commit by itself, so the text typed so far is dropped.
    QWidget *editor = QApplication::focusWidget();
    if (editor && viewport()->isAncestorOf(editor))
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QMenu *ZTableView::menuForEvent(QContextMenuEvent *event)
{
    // Without this hook every row may be selected by the click.
    auto *shouldSelect = hook(_hooks.shouldSelectRow);
    const zak::ZContextClick click = zak::contextClick(
        this, event->pos(), [this] { abortEditing(); },
        [=, this](qint64 row) { return !shouldSelect || shouldSelect->tableViewShouldSelectRow(this, row); });
    if (click.row < 0)
        return m_menu;
    // With the hook present its answer is final: a null menu means none is shown, and the view's
    // own menu is not used instead.
    if (auto *contextMenu = hook(_hooks.contextMenu))
        return contextMenu->tableViewContextMenuForTableColumn(this, click.column, click.row);
    return m_menu;
}

void ZTableView::contextMenuEvent(QContextMenuEvent *event)
{
    if (QMenu *menu = menuForEvent(event))
        menu->popup(event->globalPos());
    // Accepted even when there is no menu, so the event does not travel on to the parent widget.
    event->accept();
}

void ZTableView::keyPressEvent(QKeyEvent *event)
{
    if (auto *handler = hook(_hooks.handleKeyDownEvent); handler && handler->tableViewHandleKeyDownEvent(this, event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ZTableView::mousePressEvent(QMouseEvent *event)
{
    // Kept because the mouse has already moved some way from the pressed point by the time Qt
    // calls startDrag().
    m_pressPosition = event->position().toPoint();
    QTableView::mousePressEvent(event);
}

QPixmap ZTableView::dragImageForRows(const QList<qint64> &rows, const QList<int> &columns, QPoint *hotSpot)
{
    if (auto *image = hook(_hooks.dragImage))
        return image->tableViewDragImageForRows(this, rows, columns, m_pressPosition, hotSpot);
    // Without the hook the picture covers the rows at full width, whatever the columns, and only
    // the part inside the viewport. hotSpot is taken in viewport coordinates here: (50, 130) with
    // an area starting at (0, 100) becomes (50, 30). When no part of the rows shows, the pixmap is
    // null and hotSpot stays unchanged.
    QRect area;
    for (qint64 row : rows)
        area |= zak::rectOfRow(this, row);
    area &= viewport()->rect();
    if (area.isEmpty())
        return QPixmap();
    if (hotSpot)
        *hotSpot -= area.topLeft();
    return viewport()->grab(area);
}

void ZTableView::startDrag(Qt::DropActions supportedActions)
{
    if (!hook(_hooks.dragImage) || !model()) {
        QTableView::startDrag(supportedActions);
        return;
    }
    QModelIndexList indexes;
    QList<qint64> rows;
    QList<int> columns;
    for (const QModelIndex &index : selectedIndexes()) {
        if (!(model()->flags(index) & Qt::ItemIsDragEnabled))
            continue;
        indexes.append(index);
        rows.append(index.row());
        columns.append(index.column());
    }
    if (indexes.isEmpty())
        return;
    // Each selected cell added its row and column, so a row with three cells is listed three times
    // until the duplicates go. Sorting also makes rows.first() below the topmost row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    // The caller owns this data until setMimeData() hands it to the drag, so no return may come in
    // between.
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    // Measured from the top left of the first dragged row: a press at (40, 130) with that row at
    // (0, 100) gives (40, 30).
    QPoint hotSpot = m_pressPosition - zak::rectOfRow(this, rows.first()).topLeft();
    const QPixmap pixmap = dragImageForRows(rows, columns, &hotSpot);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->setHotSpot(hotSpot);
    Qt::DropAction action = Qt::IgnoreAction;
    if (defaultDropAction() != Qt::IgnoreAction && (supportedActions & defaultDropAction()))
        action = defaultDropAction();
    else if ((supportedActions & Qt::CopyAction) && dragDropMode() != QAbstractItemView::InternalMove)
        action = Qt::CopyAction;
    // The rows of a move are the model's to remove (the message list moves
    // messages with a command), so the outcome is not acted on here.
    drag->exec(supportedActions, action);
}

void ZTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // The base class decides whether to accept the event, so the flag can be read from it only
    // afterwards.
    QTableView::dragEnterEvent(event);
    _draggingEntered = zak::isDragAccepted(event);
}

void ZTableView::dragMoveEvent(QDragMoveEvent *event)
{
    QTableView::dragMoveEvent(event);
    _draggingEntered = zak::isDragAccepted(event);
}

void ZTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    _draggingEntered = false;
    QTableView::dragLeaveEvent(event);
}

void ZTableView::dropEvent(QDropEvent *event)
{
    // Cleared before the base class handles the drop, so code that runs during the drop no longer
    // sees a drag hovering.
    _draggingEntered = false;
    QTableView::dropEvent(event);
}
