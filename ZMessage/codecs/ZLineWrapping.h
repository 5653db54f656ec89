#pragma once
// Wrapping plain text for sending: where a line may break (after blanks, and
// before or after an East Asian character), under the kinsoku rules of the
// caller (a head set of characters that may not begin a line, an end set of
// characters that may not end one; a null set allows everything), and the
// two wrappers: to a column width (ZCharacterWidth) and to a limit on the
// encoded length of each line in a charset and transfer encoding.
//
// Indexes are UTF-16 units; a break index b splits the text before the unit
// at b, and never inside a composed character sequence. Blanks before a
// break stay at the end of the earlier line. Pure functions; any thread.

#include <QString>

#include "Platform/core/ZRange.h"
#include "ZMessage/codecs/ZCharacterWidth.h"

class ZCharacterSet;

namespace zm {

// The largest break index at or below index (after the last blank of a run,
// or beside an East Asian character) that the kinsoku sets allow, or
// ZNotFound.
qint64 lastIndexOfPreferredBreakPointFromIndex(const QString &string, qint64 index,
                                               ZWidthContext context,
                                               const ZCharacterSet *headKinsokuCharacterSet,
                                               const ZCharacterSet *endKinsokuCharacterSet);
// The smallest break index at or above index (the first character after
// blanks, or beside an East Asian character), or ZNotFound; ZNotFound for an
// index at or past the end.
qint64 indexOfPreferredBreakPointFromIndex(const QString &string, qint64 index,
                                           ZWidthContext context,
                                           const ZCharacterSet *headKinsokuCharacterSet,
                                           const ZCharacterSet *endKinsokuCharacterSet);

// The text with each line broken to at most width columns where a break is
// allowed; a word longer than the width overflows to the next break. Lines
// beginning with a character of the ignored-prefix set (quoted lines) are
// wrapped at ZLineMaxWidth when the width is smaller. The line break
// written is CR LF when the text holds one, else LF; a final line break is
// kept, never added. An empty text, a width of 0, and a width of 1 with
// wide characters give the text unchanged.
QString stringByWrappingWithLineWidth(const QString &string, qint64 width, ZWidthContext context,
                                      const ZCharacterSet *headKinsokuCharacterSet,
                                      const ZCharacterSet *endKinsokuCharacterSet,
                                      const ZCharacterSet *ignoredLinePrefixCharacterSet);

// The byte length of the text in the charset (converted without loss, "From
// " lines escaped for 7-bit stateful charsets) and then in the transfer
// encoding. Raises ZCharsetNotFoundException when the charset cannot hold
// the text, and ZUnsupportedEncodingException for a transfer encoding that
// cannot be written.
qint64 encodedLengthUsingMimeCharset(const QString &string, const QString &mimeCharset,
                                     const QString &encoding);
// (0, n): the longest start of the text, in whole composed character
// sequences, whose encoded length is at most maxLength; (0, 0) when not even
// the first sequence fits. Raises as encodedLengthUsingMimeCharset.
ZRange rangeForMaxEncodedLength(const QString &string, qint64 maxLength,
                                const QString &mimeCharset, const QString &encoding);
// The text with each line broken where its encoded length would pass
// maxLength: at the last allowed break that fits, else exactly at the
// limit. A null or empty charset is the first that holds the text
// (ZCharsetNotFoundException when none does). The transfer encoding is the
// charset's body encoding, or the one chosen for the text in it; with
// base64, and with quoted-printable when maxLength is not below
// "DefaultQPLineLength", the text is returned unchanged, as it is when a
// single character does not fit (logged as "Cannot wrap string: max encoded
// length = %lu, charset = %@"). Line breaks as stringByWrappingWithLineWidth.
QString stringByWrappingWithMaxEncodedLength(const QString &string, qint64 maxLength,
                                             const QString &mimeCharset, ZWidthContext context,
                                             const ZCharacterSet *headKinsokuCharacterSet,
                                             const ZCharacterSet *endKinsokuCharacterSet);

} // namespace zm
