#pragma once
// A small stand-alone classifier of Japanese byte encodings. The rest of the
// system uses the foundation library's detector (ZBDetectJapaneseEncoding);
// this one is exported for callers that want its coarser answer and the
// vendor-area flags of its two checks. Pure functions; any thread.

#include <cstddef>

// Result codes of z_guess_japanese_kanji_code.
inline constexpr int ZJapaneseGuessNotJapanese = -1; // control bytes, or neither Shift_JIS nor EUC-JP fits
inline constexpr int ZJapaneseGuessASCII = 0;        // empty, or 7-bit text without escapes
inline constexpr int ZJapaneseGuessJIS = 1;          // ISO-2022-JP designations seen
inline constexpr int ZJapaneseGuessShiftJIS = 2;
inline constexpr int ZJapaneseGuessEUCJP = 3;
inline constexpr int ZJapaneseGuessAmbiguous = 4; // both fit, with double-byte Shift_JIS characters
inline constexpr int ZJapaneseGuessUTF8 = 5;      // valid UTF-8 with a multi-byte sequence
inline constexpr int ZJapaneseGuessUTF16BE = 6;   // FE FF byte-order mark

// Which Japanese encoding the bytes most likely use: one of the codes above.
int z_guess_japanese_kanji_code(const unsigned char *bytes, unsigned long length);

namespace zm {

// Flags of check_sjis (or -1 when the bytes are not Shift_JIS; 0 for empty input).
inline constexpr int ZSJISDoubleByte = 1;
inline constexpr int ZSJISHalfWidthKatakana = 2;
inline constexpr int ZSJISNECSpecial = 4; // NEC special characters, NEC-selected IBM extensions
inline constexpr int ZSJISVendorArea = 8; // vendor or undefined areas

// Flags of check_euc (or -1 when the bytes are not EUC-JP; 0 for empty input).
inline constexpr int ZEUCDoubleByte = 1;
inline constexpr int ZEUCHalfWidthKatakana = 2;
inline constexpr int ZEUCNECArea = 4;    // NEC row 13, IBM extensions (with ZEUCDoubleByte)
inline constexpr int ZEUCVendorArea = 8; // other vendor or undefined rows (with ZEUCDoubleByte)

// A lead byte at the very end is accepted.
int check_sjis(const unsigned char *bytes, unsigned long length);
int check_euc(const unsigned char *bytes, unsigned long length);

} // namespace zm
