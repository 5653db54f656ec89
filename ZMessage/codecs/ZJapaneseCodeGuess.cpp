/*
 * Classifies a run of bytes through a cascade of tests. The byte-order mark and multi-byte UTF-8
 * are settled first, then a pass over single bytes returns as soon as one byte or escape sequence
 * decides. What that pass leaves open goes through the Shift_JIS and EUC-JP checks, and their
 * flags or -1 are weighed against each other. No state outlives a call.
 */
#include "ZMessage/codecs/ZJapaneseCodeGuess.h"

namespace {

// ESC, NUL and DEL are not plain, so both checks below refuse text that holds them.
bool plainByte(unsigned char c) { return (c >= 0x07 && c <= 0x0D) || (c >= 0x20 && c <= 0x7E); }

bool isUTF8WithMultiByte(const unsigned char *in, unsigned long length)
{
    // Stays false for pure 7-bit text, which must go on to the escape scan: ISO-2022-JP is 7-bit
    // too and would otherwise pass as UTF-8.
    bool multiByte = false;
    unsigned long i = 0;
    while (i < length) {
        const unsigned char c = in[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        unsigned long follow;
        if (c >= 0xC0 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            follow = 2;
        else if (c >= 0xF0 && c <= 0xF7)
            follow = 3;
        else if (c >= 0xF8 && c <= 0xFB)
            follow = 4;
        else if (c >= 0xFC && c <= 0xFD)
            follow = 5;
        else
            return false;
        // Written as a subtraction because i < length holds here, so it cannot wrap; a sequence
        // cut off by the end of the input is refused.
        if (length - i - 1 < follow)
            return false;
        for (unsigned long k = 1; k <= follow; ++k) {
            if (in[i + k] < 0x80 || in[i + k] > 0xBF)
                return false;
        }
        multiByte = true;
        i += follow + 1;
    }
    return multiByte;
}

} // namespace

int z_guess_japanese_kanji_code(const unsigned char *bytes, unsigned long length)
{
    if (length == 0 || !bytes)
        return ZJapaneseGuessASCII;
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return ZJapaneseGuessUTF16BE;
    if (isUTF8WithMultiByte(bytes, length))
        return ZJapaneseGuessUTF8;

    // The pass looks at single bytes without pairing leads and trails, so a trail byte can decide
    // as well as a lead.
    enum { Normal, AfterEsc, AfterEscDollar, AfterEscParen } state = Normal;
    int pending = ZJapaneseGuessASCII;
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        switch (state) {
        case Normal:
            if (plainByte(c))
                break;
            if (c == 0x1B) {
                state = AfterEsc;
                pending = ZJapaneseGuessAmbiguous;
            } else if (c <= 0x1F || c == 0x7F || c == 0xFF) {
                return ZJapaneseGuessNotJapanese;
            } else if ((c >= 0x80 && c <= 0x8D) || (c >= 0x90 && c <= 0xA0)) {
                // EUC-JP has no place for these bytes, so the answer comes without running
                // check_sjis: 82 A0 returns at its first byte.
                return ZJapaneseGuessShiftJIS;
            } else if (c == 0xFE) {
                return ZJapaneseGuessEUCJP;
            } else {
                pending = ZJapaneseGuessAmbiguous; // 0x8E, 0x8F, 0xA1-0xFD
            }
            break;
        case AfterEsc:
            state = c == '$' ? AfterEscDollar : c == '(' ? AfterEscParen : Normal;
            break;
        case AfterEscDollar:
            if (c == '@' || c == 'B')
                return ZJapaneseGuessJIS;
            state = Normal;
            break;
        case AfterEscParen:
            if (c == 'B' || c == 'I' || c == 'J')
                return ZJapaneseGuessJIS;
            state = Normal;
            break;
        }
    }
    // Still ASCII means that each byte was plain; an ESC or an undecided high byte would have
    // changed it.
    if (pending == ZJapaneseGuessASCII)
        return ZJapaneseGuessASCII;
    const int sjis = zm::check_sjis(bytes, length);
    const int euc = zm::check_euc(bytes, length);
    if (sjis < 0)
        return euc < 0 ? ZJapaneseGuessNotJapanese : ZJapaneseGuessEUCJP;
    if (euc < 0)
        return ZJapaneseGuessShiftJIS;
    // Both fit. B1 B2 is two half-width katakana in Shift_JIS but one EUC-JP character, so EUC-JP
    // wins; E0 A1 is a double-byte character in both and stays ambiguous.
    return (sjis & zm::ZSJISDoubleByte) ? ZJapaneseGuessAmbiguous : ZJapaneseGuessEUCJP;
}

namespace zm {

int check_sjis(const unsigned char *bytes, unsigned long length)
{
    int flags = 0;
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        if (plainByte(c))
            continue;
        if (c >= 0xA1 && c <= 0xDF) {
            flags |= ZSJISHalfWidthKatakana;
            continue;
        }
        if (!((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)))
            return -1;
        // Set before the trail is looked at, so a lone final lead still reports a double-byte
        // character.
        flags |= ZSJISDoubleByte;
        if (i + 1 >= length)
            break; // a lead at the very end is accepted
        const unsigned char t = bytes[++i];
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)))
            return -1;
        // This test must come before the vendor ranges, which also take in 0x87: 87 40 is NEC
        // special, while 87 9E falls through to the vendor area.
        if ((c == 0x87 && t <= 0x9D) || c == 0xED || c == 0xEE)
            flags |= ZSJISNECSpecial;
        else if ((c >= 0x85 && c <= 0x87) || (c == 0x88 && t < 0x9E) || c == 0xEB || c == 0xEC ||
                 c == 0xEF)
            flags |= ZSJISVendorArea;
    }
    return flags;
}

int check_euc(const unsigned char *bytes, unsigned long length)
{
    int flags = 0;
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        if (plainByte(c))
            continue;
        const bool singleShift = c == 0x8E;
        if (!singleShift && (c < 0xA1 || c > 0xFE))
            return -1;
        // Unlike check_sjis, a lead without its second byte fails the whole text; a lone B1 is
        // therefore guessed as Shift_JIS.
        if (i + 1 >= length)
            return -1;
        const unsigned char next = bytes[++i];
        if (next < 0xA1 || next > 0xFE)
            return -1;
        if (singleShift) {
            flags |= ZEUCHalfWidthKatakana;
            continue;
        }
        flags |= ZEUCDoubleByte;
        // Row 0xAD lies inside the 0xA9-0xAF range below, so it has to be picked out first.
        if (c == 0xAD || (c >= 0xF9 && c <= 0xFC))
            flags |= ZEUCNECArea;
        else if ((c >= 0xA9 && c <= 0xAF) || c > 0xF4)
            flags |= ZEUCVendorArea;
    }
    return flags;
}

} // namespace zm
