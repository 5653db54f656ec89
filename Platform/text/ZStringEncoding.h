#pragma once
// ZStringEncoding: string encodings numbered as the original platform numbered
// them, so values stored in archives, defaults and property lists keep their
// meaning. Small values are the platform's own constants; every other encoding
// is 0x80000000 plus its CoreFoundation code (Shift_JIS 0x0A01 is 0x80000A01).
// ICU converters do the work (VISCII, which ICU lacks, has a table of its
// own). Every encoding known here is a row of one table
// (ZStringEncodingTable.cpp); an encoding without a converter on this system
// is listed but not available. All functions may be called from any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

using ZStringEncoding = quint64;

// No encoding: what the look-ups answer for an unknown name or code.
inline constexpr ZStringEncoding ZNoStringEncoding = 0;

inline constexpr ZStringEncoding NSASCIIStringEncoding = 1;
inline constexpr ZStringEncoding NSNEXTSTEPStringEncoding = 2;
inline constexpr ZStringEncoding NSJapaneseEUCStringEncoding = 3;
inline constexpr ZStringEncoding NSUTF8StringEncoding = 4;
inline constexpr ZStringEncoding NSISOLatin1StringEncoding = 5;
inline constexpr ZStringEncoding NSSymbolStringEncoding = 6;
inline constexpr ZStringEncoding NSNonLossyASCIIStringEncoding = 7;
inline constexpr ZStringEncoding NSShiftJISStringEncoding = 8; // the Windows variant (cp932)
inline constexpr ZStringEncoding NSISOLatin2StringEncoding = 9;
inline constexpr ZStringEncoding NSUnicodeStringEncoding = 10;
inline constexpr ZStringEncoding NSWindowsCP1251StringEncoding = 11;
inline constexpr ZStringEncoding NSWindowsCP1252StringEncoding = 12;
inline constexpr ZStringEncoding NSWindowsCP1253StringEncoding = 13;
inline constexpr ZStringEncoding NSWindowsCP1254StringEncoding = 14;
inline constexpr ZStringEncoding NSWindowsCP1250StringEncoding = 15;
inline constexpr ZStringEncoding NSISO2022JPStringEncoding = 21;
inline constexpr ZStringEncoding NSMacOSRomanStringEncoding = 30;
inline constexpr ZStringEncoding NSUTF16StringEncoding = NSUnicodeStringEncoding;
inline constexpr ZStringEncoding NSUTF16BigEndianStringEncoding = 0x90000100;
inline constexpr ZStringEncoding NSUTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr ZStringEncoding NSUTF32StringEncoding = 0x8c000100;
inline constexpr ZStringEncoding NSUTF32BigEndianStringEncoding = 0x98000100;
inline constexpr ZStringEncoding NSUTF32LittleEndianStringEncoding = 0x9c000100;

// CoreFoundation encoding codes, as far as the program names them.
using ZCFStringEncoding = quint32;
inline constexpr ZCFStringEncoding kCFStringEncodingInvalidId = 0xffffffffU;
inline constexpr ZCFStringEncoding kCFStringEncodingMacRoman = 0;
inline constexpr ZCFStringEncoding kCFStringEncodingMacJapanese = 1;
inline constexpr ZCFStringEncoding kCFStringEncodingMacChineseTrad = 2;
inline constexpr ZCFStringEncoding kCFStringEncodingMacKorean = 3;
inline constexpr ZCFStringEncoding kCFStringEncodingMacCyrillic = 7;
inline constexpr ZCFStringEncoding kCFStringEncodingMacChineseSimp = 25;
inline constexpr ZCFStringEncoding kCFStringEncodingMacCentralEurRoman = 29;
inline constexpr ZCFStringEncoding kCFStringEncodingMacSymbol = 33;
inline constexpr ZCFStringEncoding kCFStringEncodingUnicode = 0x0100;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin1 = 0x0201;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin2 = 0x0202;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin3 = 0x0203;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin4 = 0x0204;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatinCyrillic = 0x0205;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatinArabic = 0x0206;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatinGreek = 0x0207;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatinHebrew = 0x0208;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin5 = 0x0209;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin6 = 0x020A;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatinThai = 0x020B;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin7 = 0x020D;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin8 = 0x020E;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin9 = 0x020F;
inline constexpr ZCFStringEncoding kCFStringEncodingISOLatin10 = 0x0210;
inline constexpr ZCFStringEncoding kCFStringEncodingDOSThai = 0x041D;
inline constexpr ZCFStringEncoding kCFStringEncodingDOSJapanese = 0x0420;
inline constexpr ZCFStringEncoding kCFStringEncodingDOSKorean = 0x0422;
inline constexpr ZCFStringEncoding kCFStringEncodingDOSChineseTrad = 0x0423;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsLatin1 = 0x0500;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsLatin2 = 0x0501;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsCyrillic = 0x0502;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsGreek = 0x0503;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsLatin5 = 0x0504;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsHebrew = 0x0505;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsArabic = 0x0506;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsBalticRim = 0x0507;
inline constexpr ZCFStringEncoding kCFStringEncodingWindowsVietnamese = 0x0508;
inline constexpr ZCFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr ZCFStringEncoding kCFStringEncodingGBK_95 = 0x0631;
inline constexpr ZCFStringEncoding kCFStringEncodingGB_18030_2000 = 0x0632;
inline constexpr ZCFStringEncoding kCFStringEncodingISO_2022_JP = 0x0820;
inline constexpr ZCFStringEncoding kCFStringEncodingISO_2022_JP_2 = 0x0821;
inline constexpr ZCFStringEncoding kCFStringEncodingISO_2022_JP_1 = 0x0822;
inline constexpr ZCFStringEncoding kCFStringEncodingISO_2022_JP_3 = 0x0823;
inline constexpr ZCFStringEncoding kCFStringEncodingISO_2022_KR = 0x0840;
inline constexpr ZCFStringEncoding kCFStringEncodingEUC_JP = 0x0920;
inline constexpr ZCFStringEncoding kCFStringEncodingEUC_CN = 0x0930;
inline constexpr ZCFStringEncoding kCFStringEncodingEUC_KR = 0x0940;
inline constexpr ZCFStringEncoding kCFStringEncodingShiftJIS = 0x0A01;
inline constexpr ZCFStringEncoding kCFStringEncodingKOI8_R = 0x0A02;
inline constexpr ZCFStringEncoding kCFStringEncodingBig5 = 0x0A03;
inline constexpr ZCFStringEncoding kCFStringEncodingMacRomanLatin1 = 0x0A04;
inline constexpr ZCFStringEncoding kCFStringEncodingHZ_GB_2312 = 0x0A05;
inline constexpr ZCFStringEncoding kCFStringEncodingBig5_HKSCS_1999 = 0x0A06;
inline constexpr ZCFStringEncoding kCFStringEncodingVISCII = 0x0A07;
inline constexpr ZCFStringEncoding kCFStringEncodingKOI8_U = 0x0A08;
inline constexpr ZCFStringEncoding kCFStringEncodingNextStepLatin = 0x0B01;
inline constexpr ZCFStringEncoding kCFStringEncodingNonLossyASCII = 0x0BFF;
inline constexpr ZCFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr ZCFStringEncoding kCFStringEncodingUTF7 = 0x04000100;
inline constexpr ZCFStringEncoding kCFStringEncodingUTF16 = kCFStringEncodingUnicode;
inline constexpr ZCFStringEncoding kCFStringEncodingUTF16BE = 0x10000100;
inline constexpr ZCFStringEncoding kCFStringEncodingUTF16LE = 0x14000100;
inline constexpr ZCFStringEncoding kCFStringEncodingUTF32 = 0x0c000100;
inline constexpr ZCFStringEncoding kCFStringEncodingUTF32BE = 0x18000100;
inline constexpr ZCFStringEncoding kCFStringEncodingUTF32LE = 0x1c000100;

// One row of the encoding table. Adding an encoding is adding a row.
struct ZStringEncodingRow {
    ZStringEncoding encoding;  // the platform's number
    ZCFStringEncoding cf;      // the CoreFoundation code
    const char *icuName;       // ICU converter name; null when there is none
    const char *ianaName;      // the charset name written for it, lower case; may be null
    const char *localizedName; // the English display name, e.g. "Japanese (ISO 2022-JP)"
};

// The table rows, in table order (for look-ups and listings).
QList<const ZStringEncodingRow *> zStringEncodingRows();
// The row of an encoding, or null.
const ZStringEncodingRow *zStringEncodingRow(ZStringEncoding encoding);

// The platform's conversions between the two numberings: a code without a
// row of its own maps to 0x80000000 | cf; kCFStringEncodingInvalidId gives
// ZNoStringEncoding and back.
ZStringEncoding zStringEncodingFromCF(ZCFStringEncoding cf);
ZCFStringEncoding zCFFromStringEncoding(ZStringEncoding encoding);

// True when the encoding has a row and a working converter on this system.
bool zIsStringEncodingAvailable(ZStringEncoding encoding);
// Every available encoding, in table order.
QList<ZStringEncoding> zAvailableStringEncodings();
// The display name; a null text for an encoding without a row.
QString zLocalizedNameOfStringEncoding(ZStringEncoding encoding);
// The charset name of the row (lower case); a null text when it has none.
QString zIANACharsetNameOfStringEncoding(ZStringEncoding encoding);
// The available encoding whose row's charset name or ICU converter is the
// one the name (any case, any ICU alias) stands for; ZNoStringEncoding when
// none. The row's own charset name wins over an alias match.
ZStringEncoding zStringEncodingForIANACharsetName(QStringView name);

// Decodes bytes. A null text when the encoding is not available or the bytes
// are not valid in it (no replacement characters are ever made up); empty
// bytes give an empty, non-null text.
QString zStringFromBytes(QByteArrayView bytes, ZStringEncoding encoding);

enum class ZEncodingLoss { Refuse, Allow };
// Encodes text. With ZEncodingLoss::Refuse, nothing when a character cannot
// be written in the encoding (or the text holds an unpaired surrogate); with
// Allow such characters become the encoding's substitute ("?" mostly).
// Nothing when the encoding is not available. Empty text gives empty bytes.
std::optional<QByteArray> zBytesFromString(QStringView text, ZStringEncoding encoding,
                                           ZEncodingLoss loss = ZEncodingLoss::Refuse);
// True when the text converts without loss.
bool zCanConvertString(QStringView text, ZStringEncoding encoding);
