#pragma once
// The display width of text in columns, East Asian wide and fullwidth
// characters counting two, and whether a text or an encoding belongs to an
// East Asian context, where characters of ambiguous width (Greek and
// Cyrillic letters, box drawing, circled numbers...) count two as well.
//
// Widths are those of the classic wcwidth tables: 0 for NUL, the
// non-spacing marks and format characters (Unicode Mn, Me and Cf but the
// soft hyphen, from the ICU data) and the Hangul medial vowels and final
// consonants; -1 for the other control characters; 2 for the wide blocks;
// 1 otherwise. The corner brackets U+300A, U+300B, U+301A and U+301B and
// U+303F are narrow, but the brackets are wide in an East Asian context.
// Texts are measured unit by unit, so each half of a surrogate pair counts
// one. Pure functions; any thread.

#include <QString>

#include <cstddef>

#include "Platform/core/ZRange.h"
#include "Platform/text/ZStringEncoding.h"

class ZComposedCharacters;

// The standard width of a line of mail text, and the width of quoted lines
// when wrapping.
extern const qint64 ZLineMaxWidth; // 78

enum class ZWidthContext { Normal, EastAsian };

// True for a character two columns wide in the context and for the
// halfwidth forms U+FF61-U+FFDC and U+FFE8-U+FFEE.
bool ZIsCJKCharacter(wchar_t ucs, ZWidthContext context);

namespace zm {

// The width of one code value in the normal and the East Asian context.
int my_wcwidth(wchar_t ucs);
int wcwidth_cjk(wchar_t ucs);
// The sum of the widths of the first n values, stopping early at a zero
// value; -1 when any of them is -1. 0 for a null array.
int wcswidth(const wchar_t *pwcs, size_t n);
int wcswidth_cjk(const wchar_t *pwcs, size_t n);

// The column width of a text: a tab counts 1, CR and LF 0, and any other
// control character 0, logged as "discouraged character 0x%04x found".
qint64 widthInEastAsianContext(const QString &string, ZWidthContext context);
// The longest start of the text that fits in the width, counted as above,
// widened to whole composed character sequences (so it may reach a little
// past the width); (0, 0) for an empty text.
ZRange rangeForWidth(const QString &string, qint64 width, ZWidthContext context);
// The same for the part of the sequences' text from a sequence start on
// (the range starts there); for code that measures one text many times.
ZRange rangeForWidthFromIndex(ZComposedCharacters &sequences, qint64 start, qint64 width,
                              ZWidthContext context);
bool containsWideOrFullwidthInEastAsianContext(const QString &string, ZWidthContext context);

// True when the first charset that holds the whole text is East Asian. A
// text that only UTF-8 holds is East Asian when any one of its composed
// character sequences, taken alone, is.
bool isEastAsianContext(const QString &string);
// The Mac, DOS and Windows East Asian encodings, the JIS, GB, KSC and CNS
// encodings, every ISO-2022 and EUC encoding, Shift_JIS, Big5, HZ and
// Big5-HKSCS. False for ZNotFound and encodings without a number.
bool isEastAsianStringEncoding(ZStringEncoding encoding);
// The same for the encoding the charset name stands for.
bool isEastAsianMimeCharset(const QString &name);

} // namespace zm
