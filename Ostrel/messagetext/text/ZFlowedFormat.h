#pragma once
// Writing the composer's text as a format=flowed body (RFC 3676): lines
// under 80 columns go out whole, longer ones are wrapped at 72 columns with
// East Asian line breaking and the caller's kinsoku sets, each sub-line but
// the last ending in the one space of a soft break (none after a CJK
// character, where the reader joins without one). Lines are space-stuffed.
// A wrapped quoted line repeats its quote marks on every sub-line, so a
// reader keeps the depth of the whole paragraph. Pure functions; any
// thread.

#include <QString>

#include "ZMessage/codecs/ZCharacterWidth.h"

class ZCharacterSet;

namespace ostrel {

// The width at which a line stays whole, and the wrapping column.
inline constexpr qint64 flowedWholeLineLimitColumns = 80;
inline constexpr qint64 flowedWrappingColumns = 72;

// The flowed body with CR LF line ends and no final line end; an empty text
// gives an empty text. Unquoted lines lose their trailing spaces; quoted
// lines (beginning with ">") keep them, since reply quoting writes their
// soft breaks. Either kinsoku set may be null (no rule).
QString stringByEncodingFlowedFormatInEastAsianContext(const QString &text, ZWidthContext context,
                                                       const ZCharacterSet *headKinsokuCharacterSet,
                                                       const ZCharacterSet *endKinsokuCharacterSet);

// Whether a sub-line that a soft break ends needs the space of the break:
// an empty one always, else one that does not end in a space or a CJK
// character (after which readers join without a space).
bool needsSoftBreakSpace(QStringView subLine, ZWidthContext context);
// The line without its trailing spaces (U+0020).
QStringView withoutTrailingSpaces(QStringView line);

// The line with one space in front when it begins with " " or "From ";
// else the line itself.
QString stringBySpaceStuffing(const QString &line);

} // namespace ostrel
