#pragma once
// Where a message's usenet signature (the "-- " block) lies in its text, so
// that quoting the whole message can leave it out. Any thread; no state.

#include "Platform/core/ZRange.h"

#include <QString>

namespace ostrel {

// The range from the line end before the last "-- " line to the end of the
// text, with a blank line before the marker (and its line end) included;
// a block holding an attachment character (U+FFFC) ends before it. The
// empty range at the end means none: no marker, or a marker with 20 or more
// lines after it. An empty text gives the empty range at 0. "--" and "-- x"
// are no markers. Lines end with CR LF, LF, CR, U+0085, U+2028 or U+2029.
ZRange usenetSignatureRange(const QString &text);

} // namespace ostrel
