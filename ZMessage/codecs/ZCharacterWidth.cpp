#include "ZMessage/codecs/ZCharacterWidth.h"

#include "Platform/core/ZLog.h"
#include "ZBasic/text/ZComposedCharacters.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <unicode/uchar.h>

const qint64 ZLineMaxWidth = 78;

namespace {

bool inRange(wchar_t ucs, wchar_t first, wchar_t last)
{
    return ucs >= first && ucs <= last;
}

bool isMarkOrFormat(wchar_t ucs)
{
    const int8_t type = u_charType(UChar32(ucs));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR;
}

// Zero-width characters of the Basic Multilingual Plane. Nothing below
// U+0300 is one: the soft hyphen, the only format character there, is
// printed by most terminals. The Hangul medial vowels and final consonants
// join the syllable before them, and so do the two Hangul tone marks
// U+302E and U+302F, which newer Unicode data calls spacing.
bool isNonSpacing(wchar_t ucs)
{
    if (ucs < 0x0300 || ucs > 0xFFFF)
        return false;
    return inRange(ucs, 0x1160, 0x11FF) || inRange(ucs, 0x302A, 0x302F) || isMarkOrFormat(ucs);
}

// The brackets that are narrow in the normal context, wide in the East
// Asian one.
bool isDualWidthBracket(wchar_t ucs)
{
    return ucs == 0x300A || ucs == 0x300B || ucs == 0x301A || ucs == 0x301B;
}

// Rows that are ambiguous whatever the Unicode data says: the whole Greek
// and Cyrillic alphabets and box-drawing runs of the East Asian character
// sets (the data leaves out the final sigma, for one), and the private-use
// area, where East Asian fonts put their own wide characters.
bool isAmbiguousRow(wchar_t ucs)
{
    return inRange(ucs, 0x0391, 0x03A9) || inRange(ucs, 0x03B1, 0x03C9) || ucs == 0x0401 ||
           inRange(ucs, 0x0410, 0x044F) || ucs == 0x0451 || inRange(ucs, 0x2460, 0x24BF) ||
           inRange(ucs, 0x24D0, 0x24E9) || inRange(ucs, 0x2500, 0x254B) ||
           inRange(ucs, 0x2550, 0x2574) || inRange(ucs, 0xE000, 0xF8FF) || isDualWidthBracket(ucs);
}

// East Asian Width class A of the Basic Multilingual Plane, less the marks
// and format characters, which stay zero-width.
bool isAmbiguous(wchar_t ucs)
{
    if (ucs < 0x00A1 || ucs > 0xFFFD)
        return false;
    if (isAmbiguousRow(ucs))
        return true;
    return u_getIntPropertyValue(UChar32(ucs), UCHAR_EAST_ASIAN_WIDTH) == U_EA_AMBIGUOUS &&
           !isMarkOrFormat(ucs);
}

bool isWide(wchar_t ucs)
{
    return inRange(ucs, 0x1100, 0x115F) ||
           (inRange(ucs, 0x2E80, 0xA4CF) && !isDualWidthBracket(ucs) && ucs != 0x303F) ||
           inRange(ucs, 0xAC00, 0xD7A3) || inRange(ucs, 0xF900, 0xFAFF) ||
           inRange(ucs, 0xFE30, 0xFE6F) || inRange(ucs, 0xFF00, 0xFF5F) ||
           inRange(ucs, 0xFFE0, 0xFFE6) || inRange(ucs, 0x20000, 0x2FFFF);
}

int width(wchar_t ucs, ZWidthContext context)
{
    return context == ZWidthContext::EastAsian ? zm::wcwidth_cjk(ucs) : zm::my_wcwidth(ucs);
}

// The columns a unit of text takes: a tab 1, CR and LF nothing, and a
// control character nothing, with a log line.
int columns(char16_t unit, ZWidthContext context)
{
    if (unit == u'\t')
        return 1;
    if (unit == u'\r' || unit == u'\n')
        return 0;
    const int w = width(unit, context);
    if (w < 0) {
        ZLog("discouraged character 0x%04x found", unit);
        return 0;
    }
    return w;
}

int stringWidth(const wchar_t *pwcs, size_t n, ZWidthContext context)
{
    int sum = 0;
    for (size_t i = 0; pwcs && i < n && pwcs[i] != 0; ++i) {
        const int w = width(pwcs[i], context);
        if (w < 0)
            return -1;
        sum += w;
    }
    return sum;
}

} // namespace

bool ZIsCJKCharacter(wchar_t ucs, ZWidthContext context)
{
    return width(ucs, context) == 2 || inRange(ucs, 0xFF61, 0xFFDC) || inRange(ucs, 0xFFE8, 0xFFEE);
}

namespace zm {

int my_wcwidth(wchar_t ucs)
{
    if (ucs == 0)
        return 0;
    if (ucs < 32 || inRange(ucs, 0x7F, 0x9F))
        return -1;
    if (isNonSpacing(ucs))
        return 0;
    if (ucs < 0x1100)
        return 1;
    return isWide(ucs) ? 2 : 1;
}

int wcwidth_cjk(wchar_t ucs)
{
    return isAmbiguous(ucs) ? 2 : my_wcwidth(ucs);
}

int wcswidth(const wchar_t *pwcs, size_t n)
{
    return stringWidth(pwcs, n, ZWidthContext::Normal);
}

int wcswidth_cjk(const wchar_t *pwcs, size_t n)
{
    return stringWidth(pwcs, n, ZWidthContext::EastAsian);
}

qint64 widthInEastAsianContext(const QString &string, ZWidthContext context)
{
    qint64 sum = 0;
    for (const QChar c : string)
        sum += columns(c.unicode(), context);
    return sum;
}

ZRange rangeForWidth(const QString &string, qint64 width, ZWidthContext context)
{
    ZComposedCharacters sequences(string);
    return rangeForWidthFromIndex(sequences, 0, width, context);
}

ZRange rangeForWidthFromIndex(ZComposedCharacters &sequences, qint64 start, qint64 width,
                              ZWidthContext context)
{
    const QString &text = sequences.text();
    qint64 sum = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        sum += columns(text.at(i).unicode(), context);
        if (sum > width) {
            const ZRange r =
                sequences.rangeOfComposedCharacterSequencesForRange(ZRange(start, i - start));
            return ZRange(start, qMax(r.maxRange(), start) - start);
        }
    }
    return ZRange(start, text.size() - start);
}

bool containsWideOrFullwidthInEastAsianContext(const QString &string, ZWidthContext context)
{
    for (const QChar c : string) {
        if (width(c.unicode(), context) == 2)
            return true;
    }
    return false;
}

bool isEastAsianStringEncoding(ZStringEncoding encoding)
{
    if (encoding == ZStringEncoding(ZNotFound))
        return false;
    const ZCFStringEncoding cf = zCFFromStringEncoding(encoding);
    switch (cf) {
    case kCFStringEncodingMacJapanese:
    case kCFStringEncodingMacChineseTrad:
    case kCFStringEncodingMacKorean:
    case kCFStringEncodingMacChineseSimp:
    case 0x0420: // DOS Japanese
    case 0x0421: // DOS simplified Chinese
    case 0x0422: // DOS Korean
    case 0x0423: // DOS traditional Chinese
    case 0x0510: // Windows Korean Johab
    case kCFStringEncodingShiftJIS:
    case kCFStringEncodingBig5:
    case kCFStringEncodingHZ_GB_2312:
    case kCFStringEncodingBig5_HKSCS_1999:
        return true;
    default:
        // The JIS, GB, KSC and CNS block; every ISO-2022 and EUC encoding.
        return (cf >= 0x0620 && cf <= 0x065F) || (cf >= 0x0800 && cf <= 0x09FF);
    }
}

bool isEastAsianMimeCharset(const QString &name)
{
    return isEastAsianStringEncoding(
        ZMimeCharsetManager::sharedMimeCharsetManager().stringEncodingForMimeCharsetName(name));
}

bool isEastAsianContext(const QString &string)
{
    const ZMimeCharsetManager &manager = ZMimeCharsetManager::sharedMimeCharsetManager();
    const QString charset = manager.mimeCharsetNameForEncodingString(string);
    if (charset.isNull())
        return false;
    if (isEastAsianMimeCharset(charset))
        return true;
    if (charset.compare(ZMimeCharsetUTF8, Qt::CaseInsensitive) != 0)
        return false;
    ZComposedCharacters sequences(string);
    if (sequences.count() < 2)
        return false;
    for (qint64 at = 0; at < string.size();) {
        const ZRange r = sequences.rangeOfComposedCharacterSequenceAtIndex(at);
        const QString one = string.mid(r.location, r.length);
        if (isEastAsianMimeCharset(manager.mimeCharsetNameForEncodingString(one)))
            return true;
        at = r.maxRange();
    }
    return false;
}

} // namespace zm
