/*
 * Lays child widgets end to end along one axis, stretches them across the other, and sizes itself
 * to their sum. m_subviews holds the order; addSubview() and childEvent() change it, and
 * layoutSubviews() turns it into geometry. Painting relies on that geometry: findSubview() does a
 * binary search in it for the first child touching the clip, and the grid and row colours are
 * drawn from there until a child starts past the clip. Whatever changes a child's extent along the
 * line has to be followed by noteSubviewSizeChanged(), so that the other children move and the
 * hint is refreshed.
 */
#include "ZAppKit/views/ZLineLayoutView.h"

#include "Platform/core/ZRange.h"
#include "ZAppKit/extensions/ZColorExtensions.h"
#include "ZAppKit/views/ZLineLayoutViewAccessible.h"
#include "ZBasic/support/ZArrayExtensions.h"

#include <QAccessible>
#include <QChildEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>
#include <algorithm>

ZLineLayoutViewBackgroundColor::~ZLineLayoutViewBackgroundColor() = default;

ZLineLayoutView::ZLineLayoutView(QWidget *parent) : QWidget(parent)
{
    // Qt ignores a factory that is already installed, so repeating this for each view does no
    // harm.
    QAccessible::installFactory(zak::lineLayoutViewAccessibleFactory);
    _backgroundColor = palette().color(QPalette::Base);
    // Qt no longer clears the background before painting, so paintEvent() must cover the whole
    // clip itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ZLineLayoutView::~ZLineLayoutView() = default;

void ZLineLayoutView::setDelegate(QObject *delegate)
{
    if (delegate == m_delegate)
        return;
    m_delegate = delegate;
    // The delegate need not implement the hook; the cast then gives null and painting goes without
    // it. The result is kept so that the cast is not repeated on every paint.
    m_backgroundColorHook = dynamic_cast<ZLineLayoutViewBackgroundColor *>(delegate);
    update();
}

void ZLineLayoutView::setBackgroundColor(const QColor &color)
{
    if (color == _backgroundColor)
        return;
    _backgroundColor = color;
    update();
}

void ZLineLayoutView::setVertical(bool vertical)
{
    if (vertical == _llvf.isVertical)
        return;
    _llvf.isVertical = vertical;
    // The line's own length is its subviews'; across it, it takes what it gets.
    if (vertical)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layoutSubviews();
}

void ZLineLayoutView::setDrawsGrid(bool drawsGrid)
{
    if (drawsGrid == _llvf.drawsGrid)
        return;
    _llvf.drawsGrid = drawsGrid;
    layoutSubviews();
    update();
}

void ZLineLayoutView::setUsesAlternatingRowBackgroundColors(bool alternate)
{
    if (alternate == _llvf.usesAlternatingRowBackgroundColors)
        return;
    _llvf.usesAlternatingRowBackgroundColors = alternate;
    update();
}

// Entries whose widget is gone or now has another parent are skipped, so an index into this list
// can differ from one into m_subviews. The indexes taken and returned by the other methods refer
// to this list. Hidden children stay in it and keep their space on the line.
QList<QWidget *> ZLineLayoutView::subviews() const
{
    QList<QWidget *> views;
    views.reserve(m_subviews.size());
    for (const QPointer<QWidget> &view : m_subviews)
        if (view && view->parentWidget() == this)
            views.append(view);
    return views;
}

void ZLineLayoutView::addSubview(QWidget *view)
{
    addSubview(view, Position::Above, nullptr);
}

void ZLineLayoutView::addSubview(QWidget *view, Position position, QWidget *relativeTo)
{
    if (!view || view == this)
        return;
    // Removed before the neighbour is looked up, so that its index is right for the insertion.
    // With A, B, C, putting A above C leaves B, C, finds C at 1 and inserts at 2, giving B, C, A.
    // A neighbour that is null, unknown or the view itself means the end for Above and the front
    // otherwise.
    m_subviews.removeAll(view);
    const qsizetype other = relativeTo ? m_subviews.indexOf(relativeTo) : -1;
    qsizetype at = position == Position::Above ? m_subviews.size() : 0;
    if (other >= 0)
        at = position == Position::Above ? other + 1 : other;
    // Must come before setParent(): that call triggers childEvent(), which would append a view it
    // does not find in the list and so lose the chosen position.
    m_subviews.insert(at, view);
    if (view->parentWidget() != this) {
        // A reparented widget is hidden; one that was not hidden on purpose
        // shows in its new place, as a subview does.
        const bool hiddenOnPurpose = view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
        view->setParent(this);
        if (!hiddenOnPurpose)
            view->show();
    }
    layoutSubviews();
    updateGeometry();
    // The line's order is the list's order for screen readers.
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

qint64 ZLineLayoutView::indexOfSubviewAtPoint(QPoint point) const
{
    if (!rect().contains(point))
        return ZNotFound;
    // childAt() answers the innermost widget, so the loop climbs to the direct child of this view.
    // A point on a grid line hits no child and gives ZNotFound.
    QWidget *hit = childAt(point);
    while (hit && hit->parentWidget() != this)
        hit = hit->parentWidget();
    const qsizetype index = hit ? subviews().indexOf(hit) : -1;
    return index < 0 ? ZNotFound : index;
}

QRect ZLineLayoutView::rectOfSubviewAtIndex(qint64 index) const
{
    const QList<QWidget *> views = subviews();
    if (index < 0 || index >= views.size())
        zb::detail::raiseBeyondBounds("objectAtIndex:", index, views.size());
    return views.at(index)->geometry();
}

void ZLineLayoutView::noteSubviewSizeChanged()
{
    layoutSubviews();
    updateGeometry();
}

QSize ZLineLayoutView::sizeHint() const
{
    // The rows' own extent along the line, counted afresh: the size may
    // still be the one a layout gave before rows came or went.
    const QList<QWidget *> views = subviews();
    // Without rows the present size is the hint, matching layoutSubviews(), which leaves the size
    // alone in that case.
    if (views.isEmpty())
        return size();
    const bool vertical = _llvf.isVertical;
    const int gap = _llvf.drawsGrid ? gridWidth() : 0;
    int total = 0;
    for (const QWidget *view : views)
        total += (vertical ? view->height() : view->width()) + gap;
    return vertical ? QSize(width(), total) : QSize(total, height());
}

void ZLineLayoutView::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // Qt sends this event while the child may still be under construction, when its size is not
    // final. That is why the layout is posted to the event loop and not run here.
    if (event->added() && event->child()->isWidgetType()) {
        auto *view = static_cast<QWidget *>(event->child());
        if (!m_subviews.contains(view)) {
            m_subviews.append(view);
            // The hint (the rows' extent) changed now, before the layout.
            updateGeometry();
            postLayout();
        }
    } else if (event->removed()) {
        // The departing subview is gone from the children already (a widget
        // being destroyed no longer even says it is one): the others move up
        // at once.
        QObject *child = event->child();
        const qsizetype before = m_subviews.size();
        m_subviews.removeIf([child](const QPointer<QWidget> &view) { return !view || view == child; });
        // layoutSubviews() returns at once for an empty list, so collapsing the line after the
        // last child has left is done here.
        if (m_subviews.size() != before && m_subviews.isEmpty()) {
            update();
            resize(_llvf.isVertical ? QSize(width(), 0) : QSize(0, height()));
            updateGeometry();
        } else if (m_subviews.size() != before) {
            layoutSubviews();
            updateGeometry();
        }
    }
}

void ZLineLayoutView::postLayout()
{
    // Several children added in one go share a single posted layout.
    if (m_layoutPosted)
        return;
    m_layoutPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the layout runs, so that a child added during it can post another
            // one.
            m_layoutPosted = false;
            layoutSubviews();
        },
        Qt::QueuedConnection);
}

// Each child keeps its own extent along the line and takes this view's extent across it. Rows of
// height 20 and 30 with a grid width of 1 are placed at 0 and 21, and the view becomes 52 high, as
// the last row also has a line after it.
void ZLineLayoutView::layoutSubviews()
{
    const QList<QWidget *> views = subviews();
    if (views.isEmpty())
        return;
    const bool vertical = _llvf.isVertical;
    const int gap = _llvf.drawsGrid ? gridWidth() : 0;
    int total = 0;
    for (const QWidget *view : views)
        total += (vertical ? view->height() : view->width()) + gap;
    // Children that have no extent yet do not shrink the view to nothing.
    if (total > 0) {
        const QSize newSize = vertical ? QSize(width(), total) : QSize(total, height());
        // This test and the one on the frames below let a repeated layout end without new resize
        // events, also when a child's resize leads back here.
        if (newSize != size()) {
            resize(newSize);
            updateGeometry();
        }
    }
    int offset = 0;
    for (QWidget *view : views) {
        const QRect frame = vertical ? QRect(0, offset, width(), view->height())
                                     : QRect(offset, 0, view->width(), height());
        if (view->geometry() != frame)
            view->setGeometry(frame);
        offset += (vertical ? frame.height() : frame.width()) + gap;
    }
}

// Answers the index of the first view that ends at or after the offset, or the number of views if
// there is none. The search needs views in ascending position, as layoutSubviews() leaves them.
// The gap counts as part of the view before it: a row covering 0 to 19 with a gap of 1 is still
// found for offset 20, so its grid line gets repainted, while 21 finds the next row.
qint64 ZLineLayoutView::findSubview(const QList<QWidget *> &views, int offset) const
{
    const int gap = _llvf.drawsGrid ? gridWidth() : 0;
    const bool vertical = _llvf.isVertical;
    const auto end = std::partition_point(views.cbegin(), views.cend(), [&](const QWidget *view) {
        const QRect frame = view->geometry();
        return (vertical ? frame.bottom() : frame.right()) + gap < offset;
    });
    return end - views.cbegin();
}

void ZLineLayoutView::drawGridInClipRect(QPainter &painter, const QRect &clip)
{
    const QList<QWidget *> views = subviews();
    const bool vertical = _llvf.isVertical;
    QStyleOption option;
    option.initFrom(this);
    const QColor grid = QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    for (qint64 i = findSubview(views, vertical ? clip.top() : clip.left()); i < views.size(); ++i) {
        const QRect frame = views.at(i)->geometry();
        // Positions ascend, so no later view can touch the clip either.
        if ((vertical ? frame.top() : frame.left()) > (vertical ? clip.bottom() : clip.right()))
            break;
        const QRect line = vertical ? QRect(clip.left(), frame.bottom() + 1, clip.width(), gridWidth())
                                    : QRect(frame.right() + 1, clip.top(), gridWidth(), clip.height());
        painter.fillRect(line.intersected(clip), grid);
    }
}

void ZLineLayoutView::paintEvent(QPaintEvent *event)
{
    const QRect clip = event->rect();
    QPainter painter(this);
    painter.fillRect(clip, _backgroundColor);
    // The row colours drawn later fill just the children's frames, so they leave these lines
    // between the frames visible.
    if (_llvf.drawsGrid)
        drawGridInClipRect(painter, clip);
    const QList<QWidget *> views = subviews();
    const bool vertical = _llvf.isVertical;
    const bool alternate = vertical && _llvf.usesAlternatingRowBackgroundColors;
    // The stored hook pointer is used only while m_delegate is still set.
    ZLineLayoutViewBackgroundColor *hook = m_delegate ? m_backgroundColorHook : nullptr;
    if (!alternate && !hook)
        return;
    const QList<QColor> alternating = zak::ZAK_controlAlternatingRowBackgroundColors();
    for (qint64 i = findSubview(views, vertical ? clip.top() : clip.left()); i < views.size(); ++i) {
        const QRect frame = views.at(i)->geometry();
        if ((vertical ? frame.top() : frame.left()) > (vertical ? clip.bottom() : clip.right()))
            break;
        // The stripe follows the index in the whole line, not the first row in the clip, so a
        // partial repaint gives each row the same colour as a full one.
        QColor color = alternate ? alternating.at(i % alternating.size()) : QColor();
        if (hook) {
            const QColor chosen = hook->lineLayoutViewBackgroundColorForSubviewAtIndex(this, i);
            // An invalid colour from the hook keeps the stripe; if there is no stripe either, the
            // plain background filled above stays.
            if (chosen.isValid())
                color = chosen;
        }
        if (color.isValid())
            painter.fillRect(frame.intersected(clip), color);
    }
}

namespace zak {

// The search starts at the parent, so for a line view nested in another one the outer view is
// found, not the view itself. A null view gives null.
ZLineLayoutView *enclosingLineLayoutView(const QWidget *view)
{
    for (QWidget *ancestor = view ? view->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget())
        if (auto *line = qobject_cast<ZLineLayoutView *>(ancestor))
            return line;
    return nullptr;
}

} // namespace zak
