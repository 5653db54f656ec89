#pragma once
// Geometry of the characters of any QTextEdit, in viewport coordinates.
// Main thread only.

#include "Platform/core/ZRange.h"

#include <QPoint>
#include <QRect>

class QTextEdit;

namespace zak {

// The characters whose glyphs lie in the rectangle; {0, 0} without a document.
ZRange characterRangeForBoundingRect(const QTextEdit *view, const QRect &rect);
// The rectangle around the glyphs of the range; the null rectangle without a
// document or for a range outside the text.
QRect boundingRectForCharacterRange(const QTextEdit *view, ZRange range);
// The insertion point for a click: the index of the character under the
// point, or the one after it when the point lies in its right half; at a line
// end the index of the line end itself, except below the top of the empty
// last line after a final line end.
qint64 characterIndexForPoint(const QTextEdit *view, QPoint point);

} // namespace zak
