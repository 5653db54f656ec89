#include "ZAppKit/preferences/ZPreferencesIconView.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/preferences/ZPreferencePaneInfo.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QToolTip>
#include <cmath>

namespace {

constexpr int iconSide = 32;
constexpr int labelTop = 40;
constexpr int labelPointSize = 11;
constexpr double pressedOpacity = 0.6666;

} // namespace

ZPreferencesIconView::ZPreferencesIconView(QWidget *parent)
    : QWidget(parent)
{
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

void ZPreferencesIconView::setBundles(std::vector<std::shared_ptr<ZBundle>> bundles)
{
    _bundles = std::move(bundles);
    _pressedIndex = m_trackedIndex = -1;
    sizeToFit();
    update();
}

void ZPreferencesIconView::setSelectedBundle(const std::shared_ptr<ZBundle> &bundle)
{
    _selectedBundle = bundle;
    Q_EMIT selectionDidChange(this);
}

int ZPreferencesIconView::numberOfColumns() const
{
    return std::max(1, (width() - 2 * _margins.width()) / cellWidth);
}

QRect ZPreferencesIconView::cellRect(int index) const
{
    const int columns = numberOfColumns();
    return QRect(_margins.width() + cellWidth * (index % columns),
                 _margins.height() + cellHeight * (index / columns), cellWidth, cellHeight);
}

QRect ZPreferencesIconView::iconRect(int index) const
{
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
        const QRect icon = iconRect(i);
        const QPixmap image = zak::preferencePaneIcon(_bundles[size_t(i)]).pixmap(icon.size());
        if (i == _pressedIndex && !image.isNull()) {
            QPixmap silhouette(image.size());
            silhouette.fill(Qt::transparent);
            QPainter shape(&silhouette);
            shape.drawPixmap(0, 0, image);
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
    const int index = m_trackedIndex;
    m_trackedIndex = -1;
    setPressed(-1);
    if (cellRect(index).contains(event->position().toPoint()))
        setSelectedBundle(_bundles[size_t(index)]);
}
