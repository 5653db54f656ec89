#pragma once
// The shared character sets that text code tests against: ASCII, line ends,
// hyphens, delimiters, the East Asian scripts and their inverses. Each is
// built once per process on first use (safe when several threads ask at
// once), never freed, and read from any thread without a lock.

class ZCharacterSet;

namespace zb {

// U+0000-U+007F, and its inverse.
const ZCharacterSet &ZB_ASCIICharacterSet();
const ZCharacterSet &ZB_nonASCIICharacterSet();
// Inverses of the whitespace and whitespace-and-newline sets.
const ZCharacterSet &ZB_nonWhitespaceCharacterSet();
const ZCharacterSet &ZB_nonWhitespaceAndNewlineCharacterSet();
// U+000A-U+000D, U+0085, U+2028, U+2029, and its inverse.
const ZCharacterSet &ZB_newlineCharacterSet();
const ZCharacterSet &ZB_nonNewlineCharacterSet();
// U+002D, U+00AD, U+058A, U+1806, U+2010, U+2011.
const ZCharacterSet &ZB_hyphenCharacterSet();
// White space, line ends and punctuation: what separates words.
const ZCharacterSet &ZB_delimiterCharacterSet();
// The CJK ideographs, radicals and strokes, Hangul, kana, Bopomofo, Yi,
// Lisu, Miao, the CJK symbols and compatibility forms, the half- and
// full-width forms and the variation selectors of ideographs; and its inverse.
const ZCharacterSet &zb_eastAsianCharacterSet();
const ZCharacterSet &zb_nonEastAsianCharacterSet();

} // namespace zb
