// The encoding table: one row per encoding the program can name. Rows with a
// null ICU name, or one this system's ICU lacks, are known but not available,
// except VISCII, which has a converter of our own (ZVISCII.cpp).
#include "Platform/text/ZStringEncoding.h"

#include <iterator>

namespace zplatform {

// Sets bit 31 on a CF number, so rows built from CF numbers stay apart from the platform's own
// small numbers at the head of the table. For example, 0x0A03 becomes 0x80000A03. Because this is
// an OR, a number that already has the bit comes back unchanged. The ULL suffix makes the
// operation unsigned and 64 bits wide, so the bit is plain magnitude and not a sign.
constexpr ZStringEncoding cfBased(ZCFStringEncoding cf) { return 0x80000000ULL | cf; }

// Each row gives the program's number, the CF number, the ICU converter name, the charset label
// and the name shown to the user. Row order matters where two rows share a converter:
// "windows-31j", "GBK", "macintosh", "windows-950" and "windows-949" each occur twice, so a search
// by converter name that stops at the first hit gets the earlier row. Labels do not repeat, and
// only the non-lossy ASCII row has none. Put a new row that reuses a converter after the existing
// one. The extern is needed because a const object at namespace scope is otherwise private to its
// source file.
extern const ZStringEncodingRow kStringEncodingRows[] = {
    // The platform's own small numbers and the Unicode forms.
    {NSASCIIStringEncoding, kCFStringEncodingASCII, "US-ASCII", "us-ascii", "Western (ASCII)"},
    {NSNEXTSTEPStringEncoding, kCFStringEncodingNextStepLatin, nullptr, "x-nextstep",
     "Western (NextStep)"},
    {NSJapaneseEUCStringEncoding, kCFStringEncodingEUC_JP, "EUC-JP", "euc-jp", "Japanese (EUC)"},
    {NSUTF8StringEncoding, kCFStringEncodingUTF8, "UTF-8", "utf-8", "Unicode (UTF-8)"},
    {NSISOLatin1StringEncoding, kCFStringEncodingISOLatin1, "ISO-8859-1", "iso-8859-1",
     "Western (ISO Latin 1)"},
    {NSSymbolStringEncoding, kCFStringEncodingMacSymbol, nullptr, "x-mac-symbol", "Symbol (Mac OS)"},
    {NSNonLossyASCIIStringEncoding, kCFStringEncodingNonLossyASCII, nullptr, nullptr,
     "Non-lossy ASCII"},
    {NSShiftJISStringEncoding, kCFStringEncodingDOSJapanese, "windows-31j", "cp932",
     "Japanese (Windows, DOS)"},
    {NSISOLatin2StringEncoding, kCFStringEncodingISOLatin2, "ISO-8859-2", "iso-8859-2",
     "Central European (ISO Latin 2)"},
    {NSUnicodeStringEncoding, kCFStringEncodingUnicode, "UTF-16", "utf-16", "Unicode (UTF-16)"},
    {NSWindowsCP1251StringEncoding, kCFStringEncodingWindowsCyrillic, "windows-1251",
     "windows-1251", "Cyrillic (Windows)"},
    {NSWindowsCP1252StringEncoding, kCFStringEncodingWindowsLatin1, "windows-1252",
     "windows-1252", "Western (Windows Latin 1)"},
    {NSWindowsCP1253StringEncoding, kCFStringEncodingWindowsGreek, "windows-1253", "windows-1253",
     "Greek (Windows)"},
    {NSWindowsCP1254StringEncoding, kCFStringEncodingWindowsLatin5, "windows-1254",
     "windows-1254", "Turkish (Windows Latin 5)"},
    {NSWindowsCP1250StringEncoding, kCFStringEncodingWindowsLatin2, "windows-1250",
     "windows-1250", "Central European (Windows Latin 2)"},
    {NSISO2022JPStringEncoding, kCFStringEncodingISO_2022_JP, "ISO-2022-JP", "iso-2022-jp",
     "Japanese (ISO 2022-JP)"},
    {NSMacOSRomanStringEncoding, kCFStringEncodingMacRoman, "macintosh", "macintosh",
     "Western (Mac OS Roman)"},
    {NSUTF16BigEndianStringEncoding, kCFStringEncodingUTF16BE, "UTF-16BE", "utf-16be",
     "Unicode (UTF-16BE)"},
    {NSUTF16LittleEndianStringEncoding, kCFStringEncodingUTF16LE, "UTF-16LE", "utf-16le",
     "Unicode (UTF-16LE)"},
    {NSUTF32StringEncoding, kCFStringEncodingUTF32, "UTF-32", "utf-32", "Unicode (UTF-32)"},
    {NSUTF32BigEndianStringEncoding, kCFStringEncodingUTF32BE, "UTF-32BE", "utf-32be",
     "Unicode (UTF-32BE)"},
    {NSUTF32LittleEndianStringEncoding, kCFStringEncodingUTF32LE, "UTF-32LE", "utf-32le",
     "Unicode (UTF-32LE)"},
    {cfBased(kCFStringEncodingUTF7), kCFStringEncodingUTF7, "UTF-7", "utf-7", "Unicode (UTF-7)"},

    // ISO 8859.
    {cfBased(kCFStringEncodingISOLatin3), kCFStringEncodingISOLatin3, "ISO-8859-3", "iso-8859-3",
     "Western (ISO Latin 3)"},
    {cfBased(kCFStringEncodingISOLatin4), kCFStringEncodingISOLatin4, "ISO-8859-4", "iso-8859-4",
     "Central European (ISO Latin 4)"},
    {cfBased(kCFStringEncodingISOLatinCyrillic), kCFStringEncodingISOLatinCyrillic, "ISO-8859-5",
     "iso-8859-5", "Cyrillic (ISO 8859-5)"},
    {cfBased(kCFStringEncodingISOLatinArabic), kCFStringEncodingISOLatinArabic, "ISO-8859-6",
     "iso-8859-6", "Arabic (ISO 8859-6)"},
    {cfBased(kCFStringEncodingISOLatinGreek), kCFStringEncodingISOLatinGreek, "ISO-8859-7",
     "iso-8859-7", "Greek (ISO 8859-7)"},
    {cfBased(kCFStringEncodingISOLatinHebrew), kCFStringEncodingISOLatinHebrew, "ISO-8859-8",
     "iso-8859-8", "Hebrew (ISO 8859-8)"},
    {cfBased(kCFStringEncodingISOLatin5), kCFStringEncodingISOLatin5, "ISO-8859-9", "iso-8859-9",
     "Turkish (ISO Latin 5)"},
    {cfBased(kCFStringEncodingISOLatin6), kCFStringEncodingISOLatin6, "ISO-8859-10",
     "iso-8859-10", "Nordic (ISO Latin 6)"},
    {cfBased(kCFStringEncodingISOLatinThai), kCFStringEncodingISOLatinThai, "ISO-8859-11",
     "iso-8859-11", "Thai (ISO 8859-11)"},
    {cfBased(kCFStringEncodingISOLatin7), kCFStringEncodingISOLatin7, "ISO-8859-13",
     "iso-8859-13", "Baltic (ISO Latin 7)"},
    {cfBased(kCFStringEncodingISOLatin8), kCFStringEncodingISOLatin8, "ISO-8859-14",
     "iso-8859-14", "Celtic (ISO Latin 8)"},
    {cfBased(kCFStringEncodingISOLatin9), kCFStringEncodingISOLatin9, "ISO-8859-15",
     "iso-8859-15", "Western (ISO Latin 9)"},
    {cfBased(kCFStringEncodingISOLatin10), kCFStringEncodingISOLatin10, "ISO-8859-16",
     "iso-8859-16", "Romanian (ISO Latin 10)"},

    // Windows code pages beyond the platform's own numbers.
    {cfBased(kCFStringEncodingWindowsHebrew), kCFStringEncodingWindowsHebrew, "windows-1255",
     "windows-1255", "Hebrew (Windows)"},
    {cfBased(kCFStringEncodingWindowsArabic), kCFStringEncodingWindowsArabic, "windows-1256",
     "windows-1256", "Arabic (Windows)"},
    {cfBased(kCFStringEncodingWindowsBalticRim), kCFStringEncodingWindowsBalticRim,
     "windows-1257", "windows-1257", "Baltic (Windows)"},
    {cfBased(kCFStringEncodingWindowsVietnamese), kCFStringEncodingWindowsVietnamese,
     "windows-1258", "windows-1258", "Vietnamese (Windows)"},

    // Cyrillic.
    {cfBased(kCFStringEncodingKOI8_R), kCFStringEncodingKOI8_R, "KOI8-R", "koi8-r",
     "Cyrillic (KOI8-R)"},
    {cfBased(kCFStringEncodingKOI8_U), kCFStringEncodingKOI8_U, "KOI8-U", "koi8-u",
     "Ukrainian (KOI8-U)"},
    {cfBased(kCFStringEncodingMacCyrillic), kCFStringEncodingMacCyrillic, "x-mac-cyrillic",
     "x-mac-cyrillic", "Cyrillic (Mac OS)"},

    // East Asian.
    {cfBased(kCFStringEncodingShiftJIS), kCFStringEncodingShiftJIS, "Shift_JIS", "shift_jis",
     "Japanese (Shift JIS)"},
    {cfBased(kCFStringEncodingISO_2022_JP_2), kCFStringEncodingISO_2022_JP_2, "ISO-2022-JP-2",
     "iso-2022-jp-2", "Japanese (ISO 2022-JP-2)"},
    {cfBased(kCFStringEncodingISO_2022_JP_1), kCFStringEncodingISO_2022_JP_1, "ISO-2022-JP-1",
     "iso-2022-jp-1", "Japanese (ISO 2022-JP-1)"},
    {cfBased(kCFStringEncodingISO_2022_JP_3), kCFStringEncodingISO_2022_JP_3, nullptr,
     "iso-2022-jp-3", "Japanese (ISO 2022-JP-3)"},
    // The Mac East Asian encodings have no converter of their own: each is read
    // with the Windows code page of the same script, which holds its standard
    // repertoire (the Mac vendor characters are the only loss).
    {cfBased(kCFStringEncodingMacJapanese), kCFStringEncodingMacJapanese, "windows-31j",
     "x-mac-japanese", "Japanese (Mac OS)"},
    {cfBased(kCFStringEncodingEUC_CN), kCFStringEncodingEUC_CN, "EUC-CN", "gb2312",
     "Simplified Chinese (GB 2312)"},
    {cfBased(kCFStringEncodingGBK_95), kCFStringEncodingGBK_95, "GBK", "gbk",
     "Simplified Chinese (GBK)"},
    {cfBased(kCFStringEncodingGB_18030_2000), kCFStringEncodingGB_18030_2000, "GB18030",
     "gb18030", "Chinese (GB 18030)"},
    {cfBased(kCFStringEncodingHZ_GB_2312), kCFStringEncodingHZ_GB_2312, "HZ-GB-2312",
     "hz-gb-2312", "Simplified Chinese (HZ GB 2312)"},
    {cfBased(kCFStringEncodingMacChineseSimp), kCFStringEncodingMacChineseSimp, "GBK",
     "x-mac-simp-chinese", "Simplified Chinese (Mac OS)"},
    {cfBased(kCFStringEncodingBig5), kCFStringEncodingBig5, "Big5", "big5",
     "Traditional Chinese (Big 5)"},
    {cfBased(kCFStringEncodingBig5_HKSCS_1999), kCFStringEncodingBig5_HKSCS_1999, "Big5-HKSCS",
     "big5-hkscs", "Traditional Chinese (Big 5 HKSCS)"},
    {cfBased(kCFStringEncodingMacChineseTrad), kCFStringEncodingMacChineseTrad, "windows-950",
     "x-mac-trad-chinese", "Traditional Chinese (Mac OS)"},
    {cfBased(kCFStringEncodingEUC_KR), kCFStringEncodingEUC_KR, "EUC-KR", "euc-kr",
     "Korean (EUC)"},
    {cfBased(kCFStringEncodingISO_2022_KR), kCFStringEncodingISO_2022_KR, "ISO-2022-KR",
     "iso-2022-kr", "Korean (ISO 2022-KR)"},
    {cfBased(kCFStringEncodingMacKorean), kCFStringEncodingMacKorean, "windows-949", "x-mac-korean",
     "Korean (Mac OS)"},

    // Mac OS.
    {cfBased(kCFStringEncodingMacCentralEurRoman), kCFStringEncodingMacCentralEurRoman,
     "x-mac-centraleurroman", "x-mac-ce", "Central European (Mac OS)"},
    // Mac Roman with the Latin-1 repertoire; ICU has only plain Mac Roman,
    // which agrees on every letter mail text uses.
    {cfBased(kCFStringEncodingMacRomanLatin1), kCFStringEncodingMacRomanLatin1, "macintosh",
     "x-mac-roman-latin1", "Western (Mac Mail)"},

    // Code pages as mailers label them. After the rows above, so that an alias
    // of a shared converter ("ms950", "ks_c_5601-1987") keeps naming the row
    // it named before. ICU's own "cp949", "cp950" and "cp874" are IBM's code
    // pages; mail means Microsoft's by these names.
    {cfBased(kCFStringEncodingDOSChineseTrad), kCFStringEncodingDOSChineseTrad, "windows-950",
     "cp950", "Traditional Chinese (Windows, DOS)"},
    {cfBased(kCFStringEncodingDOSKorean), kCFStringEncodingDOSKorean, "windows-949", "cp949",
     "Korean (Windows, DOS)"},
    {cfBased(kCFStringEncodingDOSThai), kCFStringEncodingDOSThai, "windows-874", "cp874",
     "Thai (Windows, DOS)"},
    // RFC 1456; ICU has no converter for it.
    {cfBased(kCFStringEncodingVISCII), kCFStringEncodingVISCII, nullptr, "viscii",
     "Vietnamese (VISCII)"},
};

// Taken from the array itself, so adding or removing a row needs no second edit. It has to be
// defined here, after the initializer: code that sees only a declaration without a bound has an
// incomplete array type, on which std::size does not compile. The value is a constant expression,
// so it is set before any dynamic initializer runs, and start-up code elsewhere can rely on it.
extern const size_t kStringEncodingRowCount = std::size(kStringEncodingRows);

} // namespace zplatform
