#pragma once
// Japanese charset detection and byte repair on raw buffers.
//
// ZBDetectJapaneseEncoding guesses which encoding a buffer of unlabelled bytes
// uses (UTF-16 by byte-order mark, UTF-8, the ISO-2022-JP family, the Shift JIS
// variants, EUC-JP). The four repair functions copy a buffer while replacing
// every sequence that is invalid in one encoding, so that a strict decoder
// accepts the rest instead of refusing the whole text.
//
// Encodings are named by 32-bit identifiers in the platform's numbering of
// string encodings (the constants below). Pure functions; any thread.

#include <QtGlobal>

inline constexpr quint32 ZBEncodingASCII = 0x0600;
inline constexpr quint32 ZBEncodingUTF16 = 0x0100;
inline constexpr quint32 ZBEncodingUTF8 = 0x08000100;
inline constexpr quint32 ZBEncodingISO2022JP = 0x0820;
inline constexpr quint32 ZBEncodingISO2022JP2 = 0x0821;
inline constexpr quint32 ZBEncodingISO2022JP1 = 0x0822;
inline constexpr quint32 ZBEncodingISO2022JP3 = 0x0823;
inline constexpr quint32 ZBEncodingMacJapanese = 0x0001;
inline constexpr quint32 ZBEncodingDOSJapanese = 0x0420; // Windows code page 932
inline constexpr quint32 ZBEncodingShiftJIS = 0x0A01;
inline constexpr quint32 ZBEncodingShiftJIS_X0213 = 0x0628;
inline constexpr quint32 ZBEncodingEUC_JP = 0x0920;
inline constexpr quint32 ZBEncodingInvalid = 0xFFFFFFFF;

// The variants of ZBFixShiftJISBytes.
inline constexpr int ZBShiftJISVariantPlain = 0;
inline constexpr int ZBShiftJISVariantMac = 1;
inline constexpr int ZBShiftJISVariantDOS = 2;

// The encoding of bytes[0..length), or ZBEncodingInvalid when no Japanese
// encoding fits. A length of 0 or less gives ASCII; a buffer that starts FF FE
// gives UTF-16 at once. Valid UTF-8 with at least one multi-byte sequence gives
// UTF-8. 7-bit text gives the ISO-2022-JP flavour its escape sequences call for
// (falling back to plain ISO-2022-JP for a flavour no converter handles), or
// ASCII. Other text is judged by the Shift JIS and EUC-JP detectors:
// shiftJISFirst (any non-zero value is on) tries the Shift JIS variants before
// EUC-JP, which decides buffers both would accept; macFirst tries Mac Japanese
// before the Windows code page.
quint32 ZBDetectJapaneseEncoding(const char *bytes, qint64 length, quint8 shiftJISFirst,
                                 quint8 macFirst);

// The repairs share one contract:
// - A length of 0 answers false. The input is never changed.
// - When nothing had to be replaced, the answer is false and *result and
//   *resultLength are left alone: decode the original bytes.
// - Otherwise the answer is true, *result (when result is not null) receives a
//   new buffer from malloc, without a terminating NUL, that the caller frees
//   with free, and *resultLength (when not null) its length. Without a result
//   address the buffer is freed at once and only the length is reported.
// Rejected bytes become "?" (or, inside ISO-2022-JP's two-byte sets, an escape
// to ASCII, "?" and an escape back). The ...Replacing forms put another byte
// in place of "?": a decoder that wants U+FFFD there passes a byte the text
// does not hold (a control byte) and maps it after decoding.

// Shift JIS. variant: ZBShiftJISVariantPlain, ...Mac or ...DOS tests each pair
// against that variant's ku-ten table; any other value accepts every pair.
// 0xA0 becomes a space; 0x80 and 0xFD-0xFF become "?" except in Mac Japanese,
// where they are characters.
bool ZBFixShiftJISBytes(const char *bytes, quint64 length, char **result, quint64 *resultLength,
                        int variant);
// ISO-2022-JP: an unknown or truncated escape becomes ESC ( B; a two-byte set
// left open at a line end is closed before the line end; characters outside
// JIS X 0208 become "?". A long text (507 bytes or more) that ends in an
// escape sequence loses that sequence.
bool ZBFixISO2022JPBytes(const char *bytes, quint64 length, char **result,
                         quint64 *resultLength);
// EUC-JP: pairs outside JIS X 0208 and single shifts not followed by a
// half-width katakana become "?".
bool ZBFixEUCJPBytes(const char *bytes, quint64 length, char **result, quint64 *resultLength);
// UTF-8: each invalid sequence (with the high-bit bytes its lead announced)
// becomes one "?".
bool ZBFixUTF8Bytes(const char *bytes, quint64 length, char **result, quint64 *resultLength);

// The same four repairs with another replacement byte in place of "?".
bool ZBFixShiftJISBytesReplacing(const char *bytes, quint64 length, char **result,
                                 quint64 *resultLength, int variant, char replacement);
bool ZBFixISO2022JPBytesReplacing(const char *bytes, quint64 length, char **result,
                                  quint64 *resultLength, char replacement);
bool ZBFixEUCJPBytesReplacing(const char *bytes, quint64 length, char **result,
                              quint64 *resultLength, char replacement);
bool ZBFixUTF8BytesReplacing(const char *bytes, quint64 length, char **result,
                             quint64 *resultLength, char replacement);
