// ZOMessageView on the keyboard: its views in Qt's focus chain.
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOTextView.h"

#include <QScrollArea>

QList<QWidget *> ZOMessageView::keyViews() const
{
    QList<QWidget *> views;
    if (showsHeader())
        views.append(m_headerView);
    for (QWidget *view : m_stack) {
        // A web view takes the focus through its page's widget.
        QWidget *target = view->focusProxy() ? view->focusProxy() : view;
        if (target->focusPolicy() & Qt::TabFocus)
            views.append(view);
    }
    return views;
}

void ZOMessageView::rebuildKeyViewChain()
{
    // Right after the scroll area holding the message view (or the message
    // view itself), in stack order: what followed it in the window (the
    // next view outside) follows the last of them, wherever Qt put the
    // message view when it was made.
    QWidget *previous = enclosingScrollArea();
    if (!previous)
        previous = this;
    for (QWidget *view : keyViews()) {
        QWidget::setTabOrder(previous, view);
        previous = view;
    }
}

QWidget *ZOMessageView::firstKeyView() const
{
    const QList<QWidget *> views = keyViews();
    return views.isEmpty() ? const_cast<ZOMessageView *>(this) : views.constFirst();
}

QWidget *ZOMessageView::lastKeyView() const
{
    const QList<QWidget *> views = keyViews();
    return views.isEmpty() ? const_cast<ZOMessageView *>(this) : views.constLast();
}

QWidget *ZOMessageView::keyViewOutside(bool next) const
{
    const QWidget *container = enclosingScrollArea();
    if (!container)
        container = this;
    QWidget *start = next ? lastKeyView() : firstKeyView();
    if (start->focusProxy())
        start = start->focusProxy();
    QWidget *top = window();
    for (QWidget *view = next ? start->nextInFocusChain() : start->previousInFocusChain(); view && view != start;
         view = next ? view->nextInFocusChain() : view->previousInFocusChain()) {
        if (view == top)
            return nullptr;
        if (container->isAncestorOf(view) || view == container)
            continue;
        if ((view->focusPolicy() & Qt::TabFocus) && view->isVisibleTo(top) && view->isEnabled())
            return view;
    }
    return nullptr;
}

QWidget *ZOMessageView::nextKeyViewOutside() const
{
    return keyViewOutside(true);
}

QWidget *ZOMessageView::previousKeyViewOutside() const
{
    return keyViewOutside(false);
}
