/*
 * Checks the recognition of Japanese encodings from raw bytes, on two levels: one guess for a
 * whole buffer, and separate Shift JIS and EUC-JP checks that report what kinds of codes they met.
 * Each row passes bytes with their length and compares a plain int. In both tables -1 means the
 * bytes do not fit, and 0 means nothing beyond ASCII was found.
 */
#include "ZMessage/codecs/ZJapaneseCodeGuess.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {
// The returned pointer is valid only as long as the byte array lives.
const unsigned char *u(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
int guess(const QByteArray &b) { return z_guess_japanese_kanji_code(u(b), b.size()); }
} // namespace

TEST(ZJapaneseCodeGuess, GuessTable)
{
    struct Case {
        const char *name;
        // Rows that contain a NUL give their length, since a QByteArray made from a bare literal
        // would end at that NUL.
        QByteArray data;
        int expected;
    } cases[] = {
        {"empty", QByteArray(), 0},
        {"ASCII", "Hello, world\r\n\t", 0},
        {"ASCII with NUL", QByteArray("ab\0c", 4), -1},
        {"FE FF", QByteArray("\xFE\xFF\x00\x41", 4), 6},
        {"FF FE is no mark", QByteArray("\xFF\xFE\x41\x00", 4), -1},
        {"UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC", 5},
        {"UTF-8 cut inside a character", "\xE6\x97\xA5\xE6\x9C", 2},
        {"ESC $ B", "\x1B$B0!\x1B(B", 1},
        {"ESC ( J", "\x1B(Jab", 1},
        {"ESC $ B after 8-bit bytes", "\xA4\xA2\x1B$B", 1},
        {"unknown escape, 7-bit", "\x1B$Zab", -1},
        {"Shift JIS lead below 0x8E", "\x82\xA0", 2},
        {"Shift JIS text", "\x93\xFA\x96\x7B", 2},
        {"FE is EUC-JP only", "\xA4\xFE", 3},
        {"EUC-JP hiragana", "\xA4\xA2", 3},
        {"EUC-JP kanji", "\xC6\xFC\xCB\xDC", 3},
        {"both fit with a Shift JIS double byte", "\xE0\xA1", 4},
        {"neither fits", "\xE0\xA1\xF0", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guess(c.data), c.expected);
    }
}

TEST(ZJapaneseCodeGuess, CheckFlags)
{
    struct Case {
        const char *name;
        QByteArray data;
        // Bits joined by OR, or -1. A double-byte code sets 1 and a half-width katakana 2, so 8F
        // A1 A1 gives 3: 8F A1 is a pair and the last A1 stands alone.
        int sjis;
        int euc;
    } cases[] = {
        {"empty", QByteArray(), 0, 0},
        {"plain", "abc\r\n", 0, 0},
        {"NEC special", "\x87\x40", 1 | 4, -1},
        {"NEC-selected IBM", "\xED\x40", 1 | 4, -1},
        {"vendor area", "\x85\x40", 1 | 8, -1},
        {"lead 0x88 below 0x9E", "\x88\x40", 1 | 8, -1},
        {"lead at the very end", "a\x82", 1, -1},
        {"bad trail", "\x82\x20", -1, -1},
        {"lead beyond 0xEF", "\xF0\x40", -1, -1},
        {"half-width katakana", "\xB1", 2, -1},
        {"EUC NEC row 13", "\xAD\xA1", 2, 1 | 4},
        {"EUC IBM extension", "\xF9\xA1", -1, 1 | 4},
        {"EUC vendor row", "\xA9\xA1", 2, 1 | 8},
        {"EUC high row", "\xF5\xA1", -1, 1 | 8},
        {"EUC single shift", "\x8E\xB1", 1, 2},
        {"EUC three-byte code refused", "\x8F\xA1\xA1", 1 | 2, -1},
        {"EUC lead at the end", "\xA4", 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::check_sjis(u(c.data), c.data.size()), c.sjis);
        EXPECT_EQ(zm::check_euc(u(c.data), c.data.size()), c.euc);
    }
}
