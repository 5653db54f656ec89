#pragma once
// Regular-expression search over a text's UTF-16 units. Positions and lengths
// are UTF-16 units from the start of the text. The syntax is chosen at every
// compile by the user default "ZBRegexPatternSyntax": 1 POSIX basic, 2 POSIX
// extended, 3 Emacs, 4 grep, 5 GNU regex, 6 Java, 7 Perl, 8 Ruby; 0, a missing
// key and any other value give the Ruby syntax.
//
// Options: NSCaseInsensitiveSearch ignores case; NSBackwardsSearch searches
// from the end of the range towards its start; other bits are ignored.
//
// The whole text is the subject: anchors and look-behind see the text before
// the range, and a match that begins in the range may run on past its end. A
// match is reported only when it begins inside the range (or is empty at its
// end). Backtracking is bounded: a pattern that would backtrack without end
// raises ZBRegexException ("retry-limit-in-match over" or
// "retry-limit-in-search over") instead of hanging. An unpaired surrogate in
// the text is searched as U+FFFD (positions are unchanged); one in the pattern
// is an invalid pattern.
//
// Failures: a null pattern raises NSInvalidArgumentException "*** -[NSString
// <selector>]: nil string (or other) argument"; a range outside the text
// raises NSRangeException "*** -[NSString <selector>]: Range or index out of
// bounds"; an invalid pattern or a failed search raises ZBRegexException with
// the regular-expression library's message as the reason.
//
// Any thread, at the same time: compiling and freeing expressions take one
// process-wide lock, searching runs without it.

#include <QList>
#include <QString>

#include "Platform/core/ZRange.h"
#include "Platform/text/ZSearchOptions.h"

// Invalid patterns and failed searches.
extern const QString ZBRegexException;
// The user default that chooses the syntax.
extern const QString ZBRegexPatternSyntaxKey; // "ZBRegexPatternSyntax"

namespace zb {

// The first match in the range (the last one with NSBackwardsSearch):
// ZRange::notFound() when nothing matches or the pattern is empty.
ZRange rangeOfPatternString(const QString &string, const QString &pattern,
                            ZStringCompareOptions options, ZRange range);

// Every successive match in the range, in search order; after an empty match
// the next search starts one character further. Empty when nothing matches
// or the pattern is empty. A search failure raises and drops what was found.
QList<ZRange> rangeValuesOfPatternString(const QString &string, const QString &pattern,
                                         ZStringCompareOptions options, ZRange range);

} // namespace zb
