/*
 * Draws and operates a grid of icons without child widgets: painting, hit testing and partial
 * repaints all take their geometry from cellRect. Three indices into the bundle list carry the
 * state: the cell a mouse press began on, the cell drawn as pressed, and the keyboard's current
 * cell, each -1 for none. Mouse and keyboard both end in setSelectedBundle, which stores the
 * choice and emits the signal. Replacing the list resets all three indices, so none outlives the
 * list it points into.
 */
#include "ZAppKit/preferences/ZPreferencesIconView.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/preferences/ZPreferencePaneInfo.h"
#include "ZAppKit/preferences/ZPreferencesAccessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <cmath>

namespace {

constexpr int iconSide = 32;
constexpr int labelTop = 40;
constexpr int labelPointSize = 11;
constexpr double pressedOpacity = 0.6666;
// How strongly the current icon's cell is tinted with the highlight colour.
constexpr int currentTintAlpha = 70;

} // namespace

ZPreferencesIconView::ZPreferencesIconView(QWidget *parent)
    : QWidget(parent)
{
    QAccessible::installFactory(zak::preferencesAccessibleFactory);
    setFocusPolicy(Qt::StrongFocus);
}

void ZPreferencesIconView::setMargins(QSize margins)
{
    if (margins == _margins)
        return;
    _margins = margins;
    sizeToFit();
    update();
}

// The selected bundle is left as it was; only the indices are reset. An empty list also leaves the
// height unchanged, because sizeToFit returns early.
void ZPreferencesIconView::setBundles(std::vector<std::shared_ptr<ZBundle>> bundles)
{
    _bundles = std::move(bundles);
    _pressedIndex = m_trackedIndex = m_currentIndex = -1;
    sizeToFit();
    update();
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
    // A view that already has the focus gets no new focusInEvent, so the first icon is made
    // current here.
    if (hasFocus() && !_bundles.empty())
        setCurrentIndex(0);
}

void ZPreferencesIconView::setSelectedBundle(const std::shared_ptr<ZBundle> &bundle)
{
    // Stored before the signal, because the argument may refer to an element of _bundles, which a
    // receiver could replace through setBundles. Only a weak reference is kept, so
    // selectedBundle() gives null once the bundle is gone.
    _selectedBundle = bundle;
    Q_EMIT selectionDidChange(this);
}

int ZPreferencesIconView::numberOfColumns() const
{
    // 300 pixels without margins give 300 / 81 = 3 columns. The minimum of 1 also keeps the
    // divisions by the column count valid in a very narrow view.
    return std::max(1, (width() - 2 * _margins.width()) / cellWidth);
}

// Cells fill row by row: with 3 columns and no margins, index 4 is column 1 of row 1, at x 81, y
// 69. The index is not checked, so callers test for -1 first.
QRect ZPreferencesIconView::cellRect(int index) const
{
    const int columns = numberOfColumns();
    return QRect(_margins.width() + cellWidth * (index % columns),
                 _margins.height() + cellHeight * (index / columns), cellWidth, cellHeight);
}

QRect ZPreferencesIconView::iconRect(int index) const
{
    // In a cell at 0,0 the icon lies at x 24 (24.5 rounded down) and y 69 - 62 = 7. It ends above
    // y 39, just clear of the label at 40.
    const QRect cell = cellRect(index);
    return QRect(int(std::floor(cell.x() + cell.width() / 2.0 - iconSide / 2.0)),
                 int(std::floor(cell.y() + cell.height() - 62.0)), iconSide, iconSide);
}

int ZPreferencesIconView::indexAt(QPoint point) const
{
    for (int i = 0; i < int(_bundles.size()); ++i) {
        if (cellRect(i).contains(point))
            return i;
    }
    return -1;
}

// Five icons in 3 columns without margins need two rows, 138 pixels. The resize leads back here
// through resizeEvent, but the width and so the rows are unchanged, and the height comparison ends
// the recursion.
void ZPreferencesIconView::sizeToFit()
{
    if (_bundles.empty())
        return;
    const int bottom = cellRect(int(_bundles.size()) - 1).bottom() + 1 + _margins.height();
    if (height() != bottom)
        resize(width(), bottom);
}

void ZPreferencesIconView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width may change the number of columns, and so the rows.
    sizeToFit();
}

void ZPreferencesIconView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QFont font = QToolTip::font();
    font.setPointSize(labelPointSize);
    painter.setFont(font);
    for (int i = 0; i < int(_bundles.size()); ++i) {
        const QRect cell = cellRect(i);
        if (!event->rect().intersects(cell))
            continue;
        // Depends on the focus as well as the index, which is why both focus handlers repaint the
        // current cell.
        if (i == m_currentIndex && hasFocus()) {
            QColor tint = palette().color(QPalette::Highlight);
            tint.setAlpha(currentTintAlpha);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawRoundedRect(QRectF(cell).adjusted(2, 2, -2, -2), 6, 6);
            painter.restore();
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = cell.adjusted(1, 1, -1, -1);
            focus.backgroundColor = palette().color(QPalette::Window);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
        const QRect icon = iconRect(i);
        // Made at the screen's density, so a 2x screen gets the icon's own
        // detail rather than a 1x image scaled up.
        const QPixmap image = zak::preferencePaneIcon(_bundles[size_t(i)]).pixmap(icon.size(), devicePixelRatioF());
        // The pressed look is a black copy of the icon's shape with the icon over it at two thirds
        // opacity, so it darkens while transparent parts stay clear. A null image cannot be
        // painted on and takes the plain branch.
        if (i == _pressedIndex && !image.isNull()) {
            QPixmap silhouette(image.size());
            silhouette.setDevicePixelRatio(image.devicePixelRatio());
            silhouette.fill(Qt::transparent);
            QPainter shape(&silhouette);
            shape.drawPixmap(0, 0, image);
            // SourceAtop keeps the alpha already drawn, so the black fill covers just the icon's
            // shape.
            shape.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            shape.fillRect(silhouette.rect(), Qt::black);
            shape.end();
            painter.drawPixmap(icon, silhouette);
            painter.setOpacity(pressedOpacity);
            painter.drawPixmap(icon, image);
            painter.setOpacity(1.0);
        } else {
            painter.drawPixmap(icon, image);
        }
        // The label is not clipped: a long one reaches into its neighbours.
        const QString label = zak::preferencePaneLabel(*_bundles[size_t(i)]);
        const QSize size = painter.fontMetrics().size(Qt::TextSingleLine, label);
        // A label wider than the cell gets a negative offset and stays centred: at 101 pixels it
        // starts (81 - 101) / 2 = 10 pixels left of the cell.
        const QRect labelRect(cell.x() + (cell.width() - size.width()) / 2, cell.y() + labelTop,
                              size.width(), size.height());
        painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label);
    }
}

void ZPreferencesIconView::setPressed(int index)
{
    if (index == _pressedIndex)
        return;
    if (_pressedIndex >= 0)
        update(cellRect(_pressedIndex));
    _pressedIndex = index;
    if (index >= 0)
        update(cellRect(index));
}

void ZPreferencesIconView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_trackedIndex = indexAt(event->position().toPoint());
    setPressed(m_trackedIndex);
    event->accept();
}

// The tracked index stays while the pointer is dragged outside, so coming back into the same cell
// shows it pressed again; other cells never react during the drag. The whole cell counts, not just
// the icon.
void ZPreferencesIconView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_trackedIndex < 0)
        return;
    const bool inside = cellRect(m_trackedIndex).contains(event->position().toPoint());
    setPressed(inside ? m_trackedIndex : -1);
}

void ZPreferencesIconView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_trackedIndex < 0 || event->button() != Qt::LeftButton)
        return;
    // Still a valid index, since setBundles clears the tracking. The press state is ended before
    // the selection is signalled, so receivers find the view at rest.
    const int index = m_trackedIndex;
    m_trackedIndex = -1;
    setPressed(-1);
    if (cellRect(index).contains(event->position().toPoint())) {
        setCurrentIndex(index);
        setSelectedBundle(_bundles[size_t(index)]);
    }
}

void ZPreferencesIconView::setCurrentIndex(int index)
{
    if (index < 0 || index >= int(_bundles.size()))
        index = -1;
    // An unchanged index is neither repainted nor announced; focusInEvent therefore does both
    // itself.
    if (index == m_currentIndex)
        return;
    if (m_currentIndex >= 0)
        update(cellRect(m_currentIndex));
    m_currentIndex = index;
    if (index >= 0)
        update(cellRect(index));
    announceCurrent();
}

// Screen readers follow the current icon as the list's selected item, and as
// the focused one while the view has the focus.
void ZPreferencesIconView::announceCurrent()
{
    if (m_currentIndex < 0)
        return;
    QAccessibleEvent selection(this, QAccessible::Selection);
    selection.setChild(m_currentIndex);
    QAccessible::updateAccessibility(&selection);
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(m_currentIndex);
        QAccessible::updateAccessibility(&focus);
    }
}

// Any negative result means the edge, not just -1: Up from index 1 with 3 columns gives -2. Left
// and Right run on across row ends, so Right from 2 gives 3. With no current icon the move counts
// from the first.
int ZPreferencesIconView::neighbour(int key) const
{
    const int count = int(_bundles.size());
    const int columns = numberOfColumns();
    const int current = std::max(m_currentIndex, 0);
    switch (key) {
    case Qt::Key_Left:
        return current - 1;
    case Qt::Key_Right:
        return current + 1 < count ? current + 1 : -1;
    case Qt::Key_Up:
        return current - columns;
    case Qt::Key_Down:
        if (current + columns < count)
            return current + columns;
        // Below is a shorter last row: its last icon.
        return current / columns < (count - 1) / columns ? count - 1 : -1;
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    default:
        return -1;
    }
}

void ZPreferencesIconView::keyPressEvent(QKeyEvent *event)
{
    // Arrows and Enter on the numeric keypad carry this modifier and should act like the main
    // keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (_bundles.empty() || modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_currentIndex < 0) {
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
        setSelectedBundle(_bundles[size_t(m_currentIndex)]);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End: {
        const int next = neighbour(event->key());
        if (next < 0) {
            // At the edge: the parent may move on (to the next group).
            event->ignore();
            return;
        }
        event->accept();
        setCurrentIndex(next);
        return;
    }
    default:
        QWidget::keyPressEvent(event);
    }
}

void ZPreferencesIconView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_currentIndex < 0 && !_bundles.empty()) {
        setCurrentIndex(0);
        return;
    }
    if (m_currentIndex >= 0) {
        update(cellRect(m_currentIndex));
        announceCurrent();
    }
}

// The current index is kept, so the focus later returns to the same icon; only its highlight has
// to go.
void ZPreferencesIconView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (m_currentIndex >= 0)
        update(cellRect(m_currentIndex));
}
