#pragma once
// Text helpers every library uses: case-insensitive literal comparison and
// search, index-returning searches, lines and line ends, prefixes, building
// strings, the UTF-8 length, encoding names and number reading. Searches
// answer ZNotFound when nothing is found. Any thread.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "Platform/core/ZRange.h"
#include "Platform/text/ZStringCompare.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZBasic/text/ZNewline.h"

namespace zb {

// The units of the range. Raises NSRangeException when the range does not lie
// within the source.
QString initWithString(const QString &source, ZRange range);

// The first or last UTF-16 unit; 0 for an empty text.
char16_t firstCharacter(const QString &string);
char16_t lastCharacter(const QString &string);

// Equal without regard to case (full case folding, no normalisation). False
// when either is null.
bool isEqualToStringCaseInsensitive(const QString &string, const QString &other);
// False for a null or empty prefix or suffix.
bool hasPrefixCaseInsensitive(const QString &string, const QString &prefix);
bool hasSuffixCaseInsensitive(const QString &string, const QString &suffix);

// The location of the first match within range (the last with Backwards;
// only at the range's start, or end when backwards, with Anchored;
// CaseInsensitive ignores case, unit by unit). ZNotFound when
// nothing matches or the searched text is empty. Raises NSRangeException when
// the range does not lie within the string.
qint64 indexOfString(const QString &string, const QString &search, ZStringCompareOptions options,
                     ZRange range);
qint64 indexOfString(const QString &string, const QString &search,
                     ZStringCompareOptions options = {});

// False for a null or empty argument.
bool pwl_containsString(const QString &string, const QString &search);

// The receiver followed by the strings. The receiver itself when nothing is
// added; the one string itself when the receiver is empty.
QString stringByAppendingStrings(const QString &string, const QStringList &strings);

// Inserts the prefix at the start of every line that starts inside the
// range; the line holding range.location only when it starts there.
QString stringByInsertingPrefix(const QString &string, const QString &prefix, ZRange range);

// The lines of the text (line ends CR, LF, CR LF, U+0085, U+2028, U+2029). A
// final line end gives no empty last line; an empty text gives no lines.
QStringList lines(const QString &string, ZLineEnds ends);

// The lines joined with the line end of the type (CR, LF, CR LF or nothing),
// plus one more when the text ends with a line end. Null for another type;
// an empty text is returned as it is.
QString stringByConvertingNewlineTo(const QString &string, qint64 type);

// The byte count of the UTF-8 form. Raises NSCharacterConversionException
// "Conversion to UTF8 failed" for an unpaired surrogate.
quint64 UTF8StringLength(const QString &string);

// True for a null or empty text.
bool isEmpty(const QString &string);

// The text the bytes stand for in the encoding; null when they are not valid
// in it or the encoding is not available.
QString stringWithData(QByteArrayView data, ZStringEncoding encoding);
bool isStringEncodingAvailable(ZStringEncoding encoding);
// Splits the encoding's display name "Language (Code)" into its two halves
// (also with full-width parentheses). Without parentheses the language is
// null and the code the whole name; an unknown encoding gives two nulls.
// Either pointer may be null.
void getLocalizedLanguageName(QString *languageName, QString *codeName, ZStringEncoding encoding);

// Upper case (Lu, Lt) and lower case (Ll) letters.
bool isUppercaseCharacter(char16_t unit);
bool isLowercaseCharacter(char16_t unit);

// What strtoll reads from the start of the UTF-8 form in the base (0 when
// nothing is read; saturated on overflow; 0 for a base strtoll refuses).
qint64 pwl_longLongValueWithBase(const QString &string, int base);

// "…" (U+2026).
QString ellipsisString();

// Appends the range's units of string; nothing for a null string. Raises
// NSRangeException when the range does not lie within it.
void appendString(QString &target, const QString &string, ZRange range);
void pwl_appendCharacters(QString &target, const char16_t *characters, qsizetype length);

// The line that the range touches, as the platform locates it: start, end
// (after the line end) and contents end (before it). Each pointer may be
// null. Raises NSRangeException when the range does not lie within the text.
void getLineStart(const QString &string, qint64 *start, qint64 *end, qint64 *contentsEnd,
                  ZRange range);

} // namespace zb
