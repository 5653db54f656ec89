#pragma once
// Views: finding a subview by class and tag, the scroll position of a view as
// fractions (0 is the top or left, 1 the bottom or right), scrolling by pages
// and lines, and the scrolling actions. A view scrolls through its enclosing
// scroll area: the view itself when it is one (a text edit, a list), else the
// area whose viewport holds it; a view outside any scroll area answers 0 and
// does not scroll. Main thread only.

#include <QPointF>

class QAbstractScrollArea;
class QWidget;
struct QMetaObject;

namespace zak {

// A view's tag (the property "ZAKTag"); -1 when none was set.
qint64 tag(const QWidget *view);
void setTag(QWidget *view, qint64 tag);
// The view itself when it is of the class (or a subclass) with the tag, else
// the first such view in a depth-first walk of its subviews in order.
QWidget *viewOfClass(QWidget *view, const QMetaObject &cls, qint64 tag);
template <typename T> T *viewOfClass(QWidget *view, qint64 tag)
{
    return static_cast<T *>(viewOfClass(view, T::staticMetaObject, tag));
}

QAbstractScrollArea *enclosingScrollArea(QWidget *view);
QPointF fraction(QWidget *view);
// A negative fraction leaves that axis where it is; others are capped at 1.
void setFraction(QWidget *view, QPointF fraction);
// Negative counts scroll up or left; each page keeps the scroll area's overlap.
void scrollDownByPages(QWidget *view, int count);
void scrollDownByLines(QWidget *view, int count);
void scrollRightByPages(QWidget *view, int count);
void scrollRightByLines(QWidget *view, int count);

// The scrolling actions. A Qt scroll area is its own document, so the
// document forms act like the plain ones.
void scrollToTop(QWidget *view);
void scrollToBottom(QWidget *view);
void scrollToLeft(QWidget *view);
void scrollToRight(QWidget *view);
void scrollToTopOfDocument(QWidget *view);
void scrollToBottomOfDocument(QWidget *view);
void scrollToLeftOfDocument(QWidget *view);
void scrollToRightOfDocument(QWidget *view);
void scrollPageLeft(QWidget *view);
void scrollPageRight(QWidget *view);
void scrollLineLeft(QWidget *view);
void scrollLineRight(QWidget *view);

} // namespace zak
