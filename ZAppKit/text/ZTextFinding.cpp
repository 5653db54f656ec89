/*
 * Finds text in two stages: a candidate comes from a literal or regular-expression search of a
 * region, and the match option then accepts or rejects it. A rejected candidate shrinks the region
 * and the search runs again, so a later match can still be found. Searching from a selection
 * splits the text into the parts before and after it, while listing matches walks through one
 * range. The functions keep no state between calls.
 */
#include "ZAppKit/text/ZTextFinding.h"

#include "Platform/text/ZCharacterSet.h"
#include "ZBasic/support/ZCharacterSetExtensions.h"
#include "ZBasic/text/ZRegexExtensions.h"

#include <algorithm>

namespace {

// Tests one UTF-16 unit and doesn't check the index; callers test the bounds first.
bool isDelimiter(const QString &text, qint64 at)
{
    return zb::ZB_delimiterCharacterSet().characterIsMember(text[at].unicode());
}

// The first literal match within the region (the last with
// NSBackwardsSearch); with NSAnchoredSearch only one at the near end.
ZRange literalRange(const QString &text, const QString &find, ZStringCompareOptions options, ZRange region)
{
    // An empty find string matches nothing. The length test also keeps the last possible start,
    // computed below, from falling before the region.
    if (find.isEmpty() || find.size() > region.length)
        return ZRange::notFound();
    const Qt::CaseSensitivity cs = (options & NSCaseInsensitiveSearch) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QStringView view(text);
    // The last start at which a match still fits: in region (10, 5), a find string of 3 units can
    // start no later than 12.
    const qint64 last = region.maxRange() - find.size();
    qint64 at;
    if (options & NSAnchoredSearch) {
        at = (options & NSBackwardsSearch) ? last : region.location;
        if (view.sliced(at, find.size()).compare(find, cs) != 0)
            return ZRange::notFound();
    } else if (options & NSBackwardsSearch) {
        at = view.lastIndexOf(find, last, cs);
        // Covers both no match, which is -1, and a match that lies before the region.
        if (at < region.location)
            return ZRange::notFound();
    } else {
        at = view.indexOf(find, region.location, cs);
        // The search runs on to the end of the text, so a hit past the last fitting start is
        // refused: with region (0, 5) and 3 units, one at 3 would end at 6.
        if (at < 0 || at > last)
            return ZRange::notFound();
    }
    return ZRange(at, find.size());
}

bool isAccepted(const QString &text, ZRange candidate, qint64 matchOption, ZRange selectedRange)
{
    // Refuses only an empty match at an empty selection; otherwise a pattern that can match
    // nothing would find the caret's own place again and never move on.
    if (matchOption == zak::ZTextFinderRegularExpression)
        return candidate.length > 0 || selectedRange.length != 0 || candidate.location != selectedRange.location;
    if (matchOption < zak::ZTextFinderWordStart || matchOption > zak::ZTextFinderWordEnd)
        return true;
    // If the match doesn't grow on a side, it touches a word boundary there. In "foobar foo", the
    // first "foo" grows from (0, 3) to (0, 6) and passes only as a word start; the second stays at
    // (7, 3) and passes all three tests.
    const ZRange word = zak::delimitedRangeForRange(text, candidate);
    const bool starts = word.location == candidate.location;
    const bool ends = word.maxRange() == candidate.maxRange();
    switch (matchOption) {
    case zak::ZTextFinderWordStart: return starts;
    case zak::ZTextFinderWordEnd: return ends;
    default: return starts && ends;
    }
}

// The first accepted candidate of the region; a rejected one is passed over
// by searching the region again without it.
ZRange searchRegion(const QString &text, const QString &find, ZStringCompareOptions options, qint64 matchOption,
                    ZRange region, ZRange selectedRange)
{
    const bool backwards = options & NSBackwardsSearch;
    // A region of length 0 is still searched, because a regular expression can match the empty
    // string at the end of the text.
    while (region.length >= 0) {
        const ZRange candidate = matchOption == zak::ZTextFinderRegularExpression
                                     ? zb::rangeOfPatternString(text, find, options, region)
                                     : literalRange(text, find, options, region);
        if (candidate.isNotFound())
            return candidate;
        if (isAccepted(text, candidate, matchOption, selectedRange))
            return candidate;
        if (backwards) {
            // Backwards, the next match must end at least one unit earlier: after a rejected (4,
            // 3) the region ends at 6. The minimum makes the region shrink on each pass, so the
            // loop ends.
            const qint64 end = std::min(candidate.maxRange(), region.maxRange()) - 1;
            if (end < region.location)
                break;
            region.length = end - region.location;
        } else {
            // Moves on by one unit and not by the whole match, so that an overlapping candidate
            // isn't missed.
            const qint64 start = candidate.location + 1;
            if (start > region.maxRange())
                break;
            region = ZRange(start, region.maxRange() - start);
        }
    }
    return ZRange::notFound();
}

} // namespace

namespace zak {

// Clamps the range to the text and then grows it outwards; delimiters inside the range aren't
// looked at. In "one two", range (5, 1) grows to (4, 3).
ZRange delimitedRangeForRange(const QString &text, ZRange range)
{
    qint64 start = std::clamp<qint64>(range.location, 0, text.size());
    qint64 end = std::clamp<qint64>(range.maxRange(), start, text.size());
    while (start > 0 && !isDelimiter(text, start - 1))
        --start;
    while (end < text.size() && !isDelimiter(text, end))
        ++end;
    return ZRange(start, end - start);
}

// Searches the side that lies in the search direction, then the other side if wrapping is on. In
// "abcabc" with (3, 3) selected, a forward search for "abc" finds nothing in (6, 0) and wraps to
// (0, 3). A literal match reaching into the selection isn't found, as neither region contains it.
ZRange rangeOfStringSelectedRange(const QString &text, const QString &find, ZRange selectedRange,
                                  ZStringCompareOptions options, ZFindWrap wrap, qint64 matchOption)
{
    const qint64 length = text.size();
    const qint64 selStart = std::clamp<qint64>(selectedRange.location, 0, length);
    const qint64 selEnd = std::clamp<qint64>(selectedRange.maxRange(), selStart, length);
    const ZRange before(0, selStart);
    const ZRange after(selEnd, length - selEnd);
    const bool backwards = options & NSBackwardsSearch;
    const ZRange selection(selStart, selEnd - selStart);
    ZRange found = searchRegion(text, find, options, matchOption, backwards ? before : after, selection);
    if (found.isNotFound() && wrap == ZFindWrap::On)
        found = searchRegion(text, find, options, matchOption, backwards ? after : before, selection);
    return found;
}

QList<ZRange> rangeValuesOfString(const QString &text, const QString &find, ZRange range,
                                  ZStringCompareOptions options, qint64 matchOption)
{
    range = ZIntersectionRange(range, ZRange(0, text.size()));
    if (matchOption == ZTextFinderRegularExpression)
        return zb::rangeValuesOfPatternString(text, find, options, range);
    QList<ZRange> found;
    const bool backwards = options & NSBackwardsSearch;
    ZRange region = range;
    while (region.length > 0) {
        const ZRange candidate = literalRange(text, find, options, region);
        if (candidate.isNotFound())
            break;
        if (options & NSAnchoredSearch)
            return {candidate};
        const bool accepted = isAccepted(text, candidate, matchOption, ZRange::notFound());
        if (accepted)
            found.append(candidate);
        // An accepted match is left out whole, so results don't overlap, while a rejected one
        // costs a single unit. For "aa" in "aaaa", a substring search gives (0, 2) and (2, 2), in
        // reverse order when searching backwards.
        if (backwards)
            region.length = (accepted ? candidate.location : candidate.maxRange() - 1) - region.location;
        else {
            const qint64 start = accepted ? candidate.maxRange() : candidate.location + 1;
            region = ZRange(start, range.maxRange() - start);
        }
    }
    return found;
}

int compareRangeValues(ZRange a, ZRange b)
{
    if (a.location != b.location)
        return a.location < b.location ? -1 : 1;
    // With equal starts the shorter range comes first: (2, 3) ends at 5 and sorts before (2, 5),
    // which ends at 7.
    if (a.maxRange() != b.maxRange())
        return a.maxRange() < b.maxRange() ? -1 : 1;
    return 0;
}

} // namespace zak
