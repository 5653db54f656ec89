#pragma once
// Shortening a styled text to one line of a given width with an ellipsis, as
// the message list does for its cells. Main thread only.

#include <QtGlobal>

class QTextDocument;

namespace zak {

// Cuts the document to its first line (lines break only at line and block
// separators) and then to what fits the width in points, ending it with "…"
// in the attributes of the last kept character when the ellipsis fits too.
// A width narrower than the first character empties the text. True when the
// document changed; false for an empty text or one that already fits.
bool truncateToWidth(QTextDocument *document, qreal width);

} // namespace zak
