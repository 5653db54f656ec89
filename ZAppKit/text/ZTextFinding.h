#pragma once
// Searching text as the Find panel does: literal or regular-expression
// matches, accepted by a match option (substring, word start, whole word,
// word end), from a selection with wrap-around, or all matches of a range.
// Words are delimited by white space, line ends and punctuation. Positions
// are UTF-16 units; any thread.

#include "Platform/core/ZRange.h"
#include "Platform/text/ZSearchOptions.h"

#include <QList>
#include <QString>

namespace zak {

// The match options of the Find panel (the values its match pop-up carries).
enum ZTextFinderMatchOption : qint64 {
    ZTextFinderSubstring = 0,
    ZTextFinderWordStart = 1,
    ZTextFinderWholeWord = 2,
    ZTextFinderWordEnd = 3,
    ZTextFinderRegularExpression = 99,
};

enum class ZFindWrap { Off, On };

// The range grown to the delimiters around it: back to just after the nearest
// delimiter before it (or the start), forward to the nearest delimiter at or
// after its end (or the end).
ZRange delimitedRangeForRange(const QString &text, ZRange range);

// The next accepted match after the selection (before it with
// NSBackwardsSearch), then, with wrap, on the other side of it; the selection
// itself is never searched. NSCaseInsensitiveSearch ignores case. An empty
// regular-expression match at an empty selection is passed over.
// ZRange::notFound() when nothing is accepted. A faulty pattern raises
// ZBRegexException.
ZRange rangeOfStringSelectedRange(const QString &text, const QString &find, ZRange selectedRange,
                                  ZStringCompareOptions options, ZFindWrap wrap, qint64 matchOption);

// Every accepted match in the range, in search order; with NSAnchoredSearch
// only the match at the range's near end.
QList<ZRange> rangeValuesOfString(const QString &text, const QString &find, ZRange range,
                                  ZStringCompareOptions options, qint64 matchOption);

// Orders ranges by location, then by end: negative, 0 or positive.
int compareRangeValues(ZRange a, ZRange b);

} // namespace zak
