/*
 * Translates between viewport coordinates and character positions by asking the document layout or
 * the view's cursor rectangles. The layout knows nothing of scrolling, so rectangles and points
 * are shifted by the scroll bar values before they are compared with it.
 */
#include "ZAppKit/text/ZTextViewExtensions.h"

#include "ZAppKit/text/ZAttributedStringExtensions.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>

namespace {

QPointF documentOffset(const QTextEdit *view)
{
    return QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
}

} // namespace

namespace zak {

// Works by whole lines: a rectangle touching one word takes in its entire line, and the result
// runs from the first touched line to the end of the last one.
ZRange characterRangeForBoundingRect(const QTextEdit *view, const QRect &rect)
{
    if (!view || !view->document() || rect.isEmpty())
        return ZRange(0, 0);
    const QAbstractTextDocumentLayout *layout = view->document()->documentLayout();
    const QRectF area = QRectF(rect).translated(documentOffset(view));
    qint64 first = -1;
    qint64 last = -1;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        if (!blockRect.intersects(area))
            continue;
        const QTextLayout *text = block.layout();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            const QRectF lineRect = line.rect().translated(blockRect.topLeft());
            if (!lineRect.intersects(area))
                continue;
            // Line offsets count from their block, so in a block at 20 a line starting at 8 with
            // 10 characters covers 28 to 38.
            const qint64 start = block.position() + line.textStart();
            const qint64 end = start + line.textLength();
            first = first < 0 ? start : std::min(first, start);
            last = std::max(last, end);
        }
    }
    if (first < 0)
        return ZRange(0, 0);
    return ZRange(first, last - first);
}

QRect boundingRectForCharacterRange(const QTextEdit *view, ZRange range)
{
    if (!view || !view->document() || range.location < 0 || range.length < 0 ||
        range.maxRange() > documentLength(view->document()))
        return QRect();
    QTextCursor cursor(view->document());
    cursor.setPosition(int(range.location));
    QRect united = view->cursorRect(cursor);
    // The end position is included, since its cursor marks the right edge of the last character: a
    // range at 3 of length 2 joins the cursors at 3, 4 and 5. An empty range gives a single cursor
    // rectangle.
    for (qint64 at = range.location + 1; at <= range.maxRange(); ++at) {
        cursor.setPosition(int(at));
        united = united.united(view->cursorRect(cursor));
    }
    return united;
}

qint64 characterIndexForPoint(const QTextEdit *view, QPoint point)
{
    if (!view || !view->document())
        return 0;
    // A fuzzy hit is the nearest cursor position: after a character for its
    // right half, never after a line end (which ends its block), and in the
    // empty last block only below that block's top.
    const int index = view->document()->documentLayout()->hitTest(QPointF(point) + documentOffset(view), Qt::FuzzyHit);
    return index < 0 ? documentLength(view->document()) : index;
}

} // namespace zak
