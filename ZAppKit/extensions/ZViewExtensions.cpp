/*
 * Gives widgets tags, a search by class and tag, and scrolling. The scroll functions find the
 * scroll area through enclosingScrollArea and move its bars, either to a fraction of their range
 * or by a number of steps; without a scroll area they do nothing. A negative fraction leaves its
 * axis alone, which lets the scrollTo functions move one axis.
 */
#include "ZAppKit/extensions/ZViewExtensions.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QVariant>
#include <vector>

namespace {

const char tagProperty[] = "ZAKTag";

qreal axisFraction(const QScrollBar *bar)
{
    // A bar without a range counts as being at its start, which also avoids a division by zero.
    if (!bar || bar->maximum() <= bar->minimum())
        return 0;
    return qBound(0.0, qreal(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()), 1.0);
}

void setAxisFraction(QScrollBar *bar, qreal fraction)
{
    if (!bar || fraction < 0 || bar->maximum() <= bar->minimum())
        return;
    // The inverse of axisFraction: 0.25 of a range from 100 to 300 gives 150, and 150 reads back
    // as 0.25. Fractions above 1 count as 1.
    bar->setValue(bar->minimum() +
                  qRound((bar->maximum() - bar->minimum()) * std::min(fraction, qreal(1))));
}

void scrollBy(QScrollBar *bar, int steps)
{
    if (bar && steps != 0)
        bar->setValue(bar->value() + steps);
}

} // namespace

namespace zak {

qint64 tag(const QWidget *view)
{
    const QVariant value = view ? view->property(tagProperty) : QVariant();
    // -1 stands for no tag, so viewOfClass asked for -1 also finds untagged views.
    return value.isValid() ? value.toLongLong() : -1;
}

void setTag(QWidget *view, qint64 tag)
{
    view->setProperty(tagProperty, tag);
}

QWidget *viewOfClass(QWidget *view, const QMetaObject &cls, qint64 wanted)
{
    // Depth-first, subviews in order, without recursion.
    std::vector<QWidget *> stack{view};
    while (!stack.empty()) {
        QWidget *current = stack.back();
        stack.pop_back();
        if (!current)
            continue;
        if (tag(current) == wanted && current->metaObject()->inherits(&cls))
            return current;
        const QObjectList &children = current->children();
        // Pushed last to first, so the first child is popped and searched with its whole subtree
        // before the second. Children that are not widgets, such as layouts, are left out, which
        // the static_cast depends on.
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            if ((*it)->isWidgetType())
                stack.push_back(static_cast<QWidget *>(*it));
    }
    return nullptr;
}

QAbstractScrollArea *enclosingScrollArea(QWidget *view)
{
    if (auto *area = qobject_cast<QAbstractScrollArea *>(view))
        return area;
    // Climbs until a widget is the viewport of its parent area, so an area's scroll bar is not
    // taken for its content.
    for (QWidget *w = view; w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
            area && area->viewport() == w)
            return area;
    return nullptr;
}

QPointF fraction(QWidget *view)
{
    const QAbstractScrollArea *area = enclosingScrollArea(view);
    if (!area)
        return QPointF(0, 0);
    return QPointF(axisFraction(area->horizontalScrollBar()), axisFraction(area->verticalScrollBar()));
}

void setFraction(QWidget *view, QPointF fraction)
{
    if (QAbstractScrollArea *area = enclosingScrollArea(view)) {
        setAxisFraction(area->horizontalScrollBar(), fraction.x());
        setAxisFraction(area->verticalScrollBar(), fraction.y());
    }
}

void scrollDownByPages(QWidget *view, int count)
{
    // A negative count moves up: -2 with a page step of 300 takes 600 off the value.
    if (QAbstractScrollArea *area = enclosingScrollArea(view))
        scrollBy(area->verticalScrollBar(), area->verticalScrollBar()->pageStep() * count);
}

void scrollDownByLines(QWidget *view, int count)
{
    if (QAbstractScrollArea *area = enclosingScrollArea(view))
        scrollBy(area->verticalScrollBar(), area->verticalScrollBar()->singleStep() * count);
}

void scrollRightByPages(QWidget *view, int count)
{
    if (QAbstractScrollArea *area = enclosingScrollArea(view))
        scrollBy(area->horizontalScrollBar(), area->horizontalScrollBar()->pageStep() * count);
}

void scrollRightByLines(QWidget *view, int count)
{
    if (QAbstractScrollArea *area = enclosingScrollArea(view))
        scrollBy(area->horizontalScrollBar(), area->horizontalScrollBar()->singleStep() * count);
}

// The -1 keeps the horizontal position, so only the vertical bar moves.
void scrollToTop(QWidget *view) { setFraction(view, QPointF(-1, 0)); }
void scrollToBottom(QWidget *view) { setFraction(view, QPointF(-1, 1)); }
void scrollToLeft(QWidget *view) { setFraction(view, QPointF(0, -1)); }
void scrollToRight(QWidget *view) { setFraction(view, QPointF(1, -1)); }
void scrollToTopOfDocument(QWidget *view) { scrollToTop(view); }
void scrollToBottomOfDocument(QWidget *view) { scrollToBottom(view); }
void scrollToLeftOfDocument(QWidget *view) { scrollToLeft(view); }
void scrollToRightOfDocument(QWidget *view) { scrollToRight(view); }
void scrollPageLeft(QWidget *view) { scrollRightByPages(view, -1); }
void scrollPageRight(QWidget *view) { scrollRightByPages(view, 1); }
void scrollLineLeft(QWidget *view) { scrollRightByLines(view, -1); }
void scrollLineRight(QWidget *view) { scrollRightByLines(view, 1); }

} // namespace zak
