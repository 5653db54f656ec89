/*
 * Checks the detector that picks an encoding for raw bytes, the tables of assigned character
 * cells, and the repairs that replace what does not fit an encoding. The repairs are wrapped in
 * one function type and go through a common helper, which also checks their contract: false means
 * no change and untouched outputs, true means a new buffer that the caller frees. Tables of cases
 * fix the exact bytes for each encoding. Two broader tests then check that a repaired text needs
 * no second repair and that the replacing forms differ only in the byte they insert.
 */
#include "ZBasic/text/ZJapaneseCharsets.h"
#include "ZBasic/text/ZJapaneseKutenTables.h"

#include <QByteArray>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// A Japanese sentence in each encoding.
const QByteArray kShiftJISText("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x81\x81\x5B\x83\x8B\x81\x41"
                               "\x83\x65\x83\x58\x83\x67\x81\x42");
const QByteArray kEUCJPText("\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xE1\xA1\xBC\xA5\xEB\xA1\xA2\xA5"
                            "\xC6\xA5\xB9\xA5\xC8\xA1\xA3");
// The pairs are those of kEUCJPText with the high bits off, C6 FC becoming 46 7C, between ESC $ B
// and the ESC ( B that returns to ASCII.
const QByteArray kISO2022JPText("\x1B\x24\x42\x46\x7C\x4B\x5C\x38\x6C\x24\x4E\x25\x61\x21\x3C\x25"
                                "\x6B\x21\x22\x25\x46\x25\x39\x25\x48\x21\x23\x1B\x28\x42");
// Holds only the first eight characters of the sentence, three bytes each.
const QByteArray kUTF8Text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\xA1\xE3\x83"
                           "\xBC\xE3\x83\xAB\xE3\x80\x81");

// Copies exactly n bytes, NULs included, so n must not exceed the size of the literal.
QByteArray bytes(const char *s, qsizetype n) { return QByteArray(s, n); }

// Passes the two preferences on as integers. They settle data that fits more than one encoding: A4
// A2 is Shift JIS or EUC-JP depending on the first, 93 FA 87 40 is Windows or Mac Japanese
// depending on the second.
quint32 detect(const QByteArray &data, bool shiftJISFirst, bool macFirst)
{
    return ZBDetectJapaneseEncoding(data.constData(), data.size(), shiftJISFirst ? 1 : 0,
                                    macFirst ? 0x80 : 0);
}

using Repair = std::function<bool(const char *, quint64, char **, quint64 *)>;

// The repaired bytes, or nothing when the repair reported no change.
std::optional<QByteArray> repaired(const Repair &repair, const QByteArray &in)
{
    // Both start with marker values so that a write by a repair that reports no change is noticed.
    // The pointer is only compared, never read through, in that case.
    char *out = reinterpret_cast<char *>(0x1);
    quint64 length = 12345;
    if (!repair(in.constData(), quint64(in.size()), &out, &length)) {
        // EXPECT is needed here because a gtest ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(out, reinterpret_cast<char *>(0x1)) << "result touched without a repair";
        EXPECT_EQ(length, 12345u) << "length touched without a repair";
        return std::nullopt;
    }
    QByteArray result(out, qsizetype(length));
    // The buffer belongs to the caller and is released with free(), not delete; its bytes were
    // copied into result first.
    std::free(out);
    return result;
}

// The variant is captured by value because the returned function outlives this call. The cases
// below use 0 for plain Shift JIS, 1 for Mac and 2 for Windows.
Repair shiftJIS(int variant)
{
    return [variant](const char *b, quint64 n, char **r, quint64 *l) {
        return ZBFixShiftJISBytes(b, n, r, l, variant);
    };
}
const Repair kEUCJP = ZBFixEUCJPBytes;
const Repair kISO2022JP = ZBFixISO2022JPBytes;
const Repair kUTF8 = ZBFixUTF8Bytes;

struct RepairCase {
    const char *name;
    Repair repair;
    QByteArray input;
    std::optional<QByteArray> expected; // nothing: no repair needed
};

void runRepairTable(const std::vector<RepairCase> &cases)
{
    for (const RepairCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> got = repaired(c.repair, c.input);
        // A wrong answer to whether a repair was needed ends the table here, so later rows do not
        // run. Wrong bytes only mark a failure, and the loop goes on.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

} // namespace

TEST(ZJapaneseCharsets, DetectionTable)
{
    // The rows pin the order of the checks. FF FE wins over an escape sequence after it, and 7-bit
    // data with an unknown escape ends as ASCII. UTF-8 cut to E6 97 A5 E6 9C still reads as Shift
    // JIS: a pair, a half-width katakana and another pair. In 85 20 the second byte lies below 40,
    // the lowest Shift JIS trail byte, and no other encoding fits either.
    struct Case {
        const char *name;
        QByteArray data;
        bool shiftJISFirst;
        bool macFirst;
        quint32 expected;
    } cases[] = {
        {"empty", QByteArray(), true, false, ZBEncodingASCII},
        {"plain ASCII", "Subject: hello\r\n", true, false, ZBEncodingASCII},
        {"FF FE before anything", bytes("\xFF\xFE\x1B$B\x80", 5), true, false, ZBEncodingUTF16},
        {"FE FF is not a byte-order mark here", bytes("\xFE\xFF" "a", 3), true, true,
         ZBEncodingMacJapanese},
        {"UTF-8", kUTF8Text, true, false, ZBEncodingUTF8},
        {"UTF-8 cut inside a character is not UTF-8", kUTF8Text.left(5), false, false,
         ZBEncodingShiftJIS},
        {"ESC $ B", kISO2022JPText, true, false, ZBEncodingISO2022JP},
        {"ESC $ ( D asks for JIS X 0212", "a\x1B$(Dxx\x1B(B", true, false,
         ZBEncodingISO2022JP1},
        {"ESC $ A asks for GB 2312", "\x1B$Axx\x1B(B", true, false, ZBEncodingISO2022JP2},
        {"ESC $ ( O has no converter", "\x1B$(Oxx\x1B(B", true, false, ZBEncodingISO2022JP},
        {"JIS X 0212 then JIS X 0213 leaves the 7-bit pass", "\x1B$(Dxx\x1B$(Oxx", true, false,
         ZBEncodingASCII},
        {"unknown escape leaves the 7-bit pass", "\x1B$(Zxx", true, false, ZBEncodingASCII},
        {"Shift JIS, Shift JIS first", kShiftJISText, true, false, ZBEncodingShiftJIS},
        {"Shift JIS, EUC-JP first", kShiftJISText, false, false, ZBEncodingShiftJIS},
        {"EUC-JP, EUC-JP first", kEUCJPText, false, false, ZBEncodingEUC_JP},
        {"A4 A2, Shift JIS first: half-width katakana", "\xA4\xA2", true, false,
         ZBEncodingShiftJIS},
        {"A4 A2, EUC-JP first", "\xA4\xA2", false, false, ZBEncodingEUC_JP},
        {"NEC circled digit, Windows first", "\x93\xFA\x87\x40", true, false,
         ZBEncodingDOSJapanese},
        {"NEC circled digit, Mac first", "\x93\xFA\x87\x40", true, true, ZBEncodingMacJapanese},
        {"single FD fails the Windows code page", "\x93\xFA\xFD", true, false,
         ZBEncodingMacJapanese},
        {"IBM extension ED 40, Mac first", "\xED\x40", true, true, ZBEncodingMacJapanese},
        {"IBM extension EE 40 has no Mac code", "\xEE\x40", true, true, ZBEncodingDOSJapanese},
        {"JIS X 0213 only: EA A5", "\xEA\xA5", true, false, ZBEncodingShiftJIS_X0213},
        {"nothing fits", "\x85\x20", true, false, ZBEncodingInvalid},
        {"nothing fits, EUC-JP first", "\x85\x20", false, false, ZBEncodingInvalid},
        {"lead byte at the end", "abc\x93", true, false, ZBEncodingInvalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect(c.data, c.shiftJISFirst, c.macFirst), c.expected);
    }
    // A negative length is accepted and gives the same answer as empty data.
    EXPECT_EQ(ZBDetectJapaneseEncoding("abc", -1, 1, 0), ZBEncodingASCII);
}

TEST(ZJapaneseCharsets, KutenTablesAgreeOnTheCommonRows)
{
    using namespace zb;
    // A row takes 95 entries and its cell 0 is unused, so row and cell numbers index directly: row
    // 2, cell 14 is entry 2 * 95 + 14 = 204.
    auto at = [](const ZBKutenTable &t, int row, int cell) { return t[size_t(row * 95 + cell)]; };
    for (int row = 0; row < ZBKutenRows; ++row) {
        EXPECT_EQ(at(shift_jis_kuten, row, 0), 0);
        for (int cell = 1; cell < ZBKutenCells; ++cell) {
            // The tables may differ in these rows, so they are left out. A difference in another
            // row would make the variants disagree on a common character.
            const bool vendorRow = (row >= 9 && row <= 14) || (row >= 85 && row <= 92) || row >= 119;
            if (!vendorRow) {
                SCOPED_TRACE(testing::Message() << row << "-" << cell);
                ASSERT_EQ(at(mac_japanese_kuten, row, cell), at(shift_jis_kuten, row, cell));
                ASSERT_EQ(at(dos_japanese_kuten, row, cell), at(shift_jis_kuten, row, cell));
            }
        }
    }
    // Spot checks at the edges of the runs.
    EXPECT_EQ(at(shift_jis_kuten, 2, 14), 1);
    EXPECT_EQ(at(shift_jis_kuten, 2, 15), 0);
    EXPECT_EQ(at(shift_jis_kuten, 47, 51), 1);
    EXPECT_EQ(at(shift_jis_kuten, 47, 52), 0);
    EXPECT_EQ(at(mac_japanese_kuten, 9, 80), 0);
    EXPECT_EQ(at(mac_japanese_kuten, 9, 81), 2);
    EXPECT_EQ(at(mac_japanese_kuten, 89, 86), 2);
    EXPECT_EQ(at(dos_japanese_kuten, 9, 81), 0);
    // The Shift JIS pairs FC 4B and FC 4C fall on cells 12 and 13 of row 119. This edge is why the
    // Windows repair below replaces FC 4C.
    EXPECT_EQ(at(dos_japanese_kuten, 119, 12), 1);
    EXPECT_EQ(at(dos_japanese_kuten, 119, 13), 0);
    EXPECT_EQ(at(dos_japanese_kuten, 120, 1), 0);
    EXPECT_EQ(at(dos_japanese_kuten, 92, 79), 0);
}

TEST(ZJapaneseCharsets, ShiftJISRepair)
{
    std::vector<RepairCase> cases;
    for (int variant : {0, 1, 2}) {
        const Repair r = shiftJIS(variant);
        cases.push_back({"clean text", r, kShiftJISText, std::nullopt});
        // The byte after the lead goes with it, even a newline: two bytes in, one question mark
        // out.
        cases.push_back({"lead and newline", r, "\x82\x0A", QByteArray("?")});
        cases.push_back({"lead at the end", r, "ab\x82", QByteArray("ab?")});
        cases.push_back({"trail below 0x40", r, "\x81\x20x", QByteArray("?x")});
        cases.push_back({"A0 is a space", r, "a\xA0" "b", QByteArray("a b")});
        cases.push_back({"half-width katakana kept", r, "\xB1\xDF", std::nullopt});
        cases.push_back({"user-defined area kept", r, "\xF0\x40", std::nullopt});
        // For leads from E0 up, the row is (lead - C1) * 2 + 1, and one more when the trail is 9F
        // or above. EB 9F gives 42 * 2 + 2 = 86, cell 1.
        cases.push_back({"empty row 86 rejected", r, "\xEB\x9F" "z", QByteArray("?z")});
    }
    const QByteArray vendorSingles("\x80\xFD\xFE\xFF", 4);
    // The pair 87 40 is row (87 - 81) * 2 + 1 = 13, cell 1, which the Mac and Windows variants
    // accept and the plain one does not. Variant 3 lets 82 0A through, so its pairs go untested,
    // yet a lead at the end and A0 are still replaced.
    cases.insert(cases.end(), {
        {"plain: vendor singles", shiftJIS(0), vendorSingles, QByteArray("????")},
        {"Windows: vendor singles", shiftJIS(2), vendorSingles, QByteArray("????")},
        {"Mac: vendor singles are characters", shiftJIS(1), vendorSingles, std::nullopt},
        {"plain: NEC circled digit", shiftJIS(0), "\x87\x40", QByteArray("?")},
        {"Mac: NEC row 13", shiftJIS(1), "\x87\x40", std::nullopt},
        {"Windows: NEC row 13", shiftJIS(2), "\x87\x40", std::nullopt},
        {"plain: IBM extension", shiftJIS(0), "\xED\x40", QByteArray("?")},
        {"Windows: IBM extension", shiftJIS(2), "\xED\x40", std::nullopt},
        {"Mac: vertical form (entry above 1) accepted", shiftJIS(1), "\xEC\x9F", std::nullopt},
        {"Windows: FC 4C is past the code page", shiftJIS(2), "\xFC\x4C", QByteArray("?")},
        {"untested variant: lead and newline", shiftJIS(3), "\x82\x0A", std::nullopt},
        {"untested variant: lead at the end", shiftJIS(3), "ab\x82", QByteArray("ab?")},
        {"untested variant: A0", shiftJIS(3), "\xA0", QByteArray(" ")},
    });
    runRepairTable(cases);
}

TEST(ZJapaneseCharsets, EUCJPRepair)
{
    // Row and cell are the two bytes less A0, so AD A1 is 13-1, AA AD is 10-13 and F5 A1 is 85-1.
    // Only a cell with entry 1 passes; the Mac variant of Shift JIS also takes higher entries. A
    // control byte after a lead is swallowed with it, while a printable one such as 41 leaves the
    // text unchanged.
    runRepairTable({
        {"clean text", kEUCJP, kEUCJPText, std::nullopt},
        {"single shift katakana", kEUCJP, "\x8E\xB1", std::nullopt},
        {"single shift past katakana", kEUCJP, "a\x8E\xE0" "b", QByteArray("a?b")},
        {"single shift at the end", kEUCJP, "a\x8E", QByteArray("a?")},
        {"lead at the end", kEUCJP, "a\xB0", QByteArray("a?")},
        {"NEC row 13 (entry 1)", kEUCJP, "\xAD\xA1", std::nullopt},
        {"vendor cell with an entry above 1", kEUCJP, "\xAA\xAD", QByteArray("?")},
        {"empty row 85 cell", kEUCJP, "\xF5\xA1", QByteArray("?")},
        {"second byte without its high bit", kEUCJP, "\xB0\x41", std::nullopt},
        {"control second byte", kEUCJP, "\xB0\x0A" "x", QByteArray("?x")},
        {"other bytes pass", kEUCJP, bytes("\x80\x8F\xA0\xFF", 4), std::nullopt},
    });
}

TEST(ZJapaneseCharsets, ISO2022JPRepair)
{
    // A line must end in a single-byte Roman set, so ESC ( B goes in before a line end when a
    // two-byte set or katakana is active. A question mark also has to be written in ASCII, since
    // inside a two-byte set it would count as half a character. That is why each one stands
    // between ESC ( B and a repeat of the escape that was active, which keeps the following pairs
    // readable. An unknown escape loses only its ESC byte, replaced by ESC ( B, and the bytes
    // after it stay as ASCII text.
    runRepairTable({
        {"clean text", kISO2022JP, kISO2022JPText, std::nullopt},
        {"line end inside JIS X 0208", kISO2022JP, "\x1B$B0!\nabc",
         QByteArray("\x1B$B0!\x1B(B\nabc")},
        {"CR LF inside JIS C 6226", kISO2022JP, "\x1B$@0!\r\n", QByteArray("\x1B$@0!\x1B(B\r\n")},
        {"line end inside katakana", kISO2022JP, "\x1B(I1\n", QByteArray("\x1B(I1\x1B(B\n")},
        {"line end in JIS Roman needs nothing", kISO2022JP, "\x1B(Jab\n", std::nullopt},
        {"unknown escape", kISO2022JP, "a\x1Bxyz", QByteArray("a\x1B(Bxyz")},
        {"escape too near the end", kISO2022JP, "a\x1B$", QByteArray("a\x1B(B$")},
        {"unknown escape ends JIS X 0208", kISO2022JP, "\x1B$B0!\x1Bxy\n",
         QByteArray("\x1B$B0!\x1B(Bxy\n")},
        {"pair outside JIS X 0208", kISO2022JP, "\x1B$B/$\x1B(B",
         QByteArray("\x1B$B\x1B(B?\x1B$B\x1B(B")},
        {"pair outside JIS C 6226", kISO2022JP, "\x1B$@/$\x1B(B",
         QByteArray("\x1B$@\x1B(B?\x1B$@\x1B(B")},
        {"vendor cell is not JIS X 0208", kISO2022JP, "\x1B$B*-\x1B(B",
         QByteArray("\x1B$B\x1B(B?\x1B$B\x1B(B")},
        {"half a character at the end", kISO2022JP, "\x1B$B0!0", QByteArray("\x1B$B0!\x1B(B?\x1B$B")},
        {"half a character before the escape back", kISO2022JP, "\x1B$B0\x1B(Babc",
         QByteArray("\x1B$B\x1B(B?\x1B$B\x1B(Babc")},
        {"half a character before the line end", kISO2022JP, "\x1B$B0!0\nabc",
         QByteArray("\x1B$B0!\x1B(B?\x1B$B\x1B(B\nabc")},
        {"space in katakana", kISO2022JP, "\x1B(I1 2\x1B(B", QByteArray("\x1B(I1\x1B(B?\x1B(I2\x1B(B")},
        {"8-bit bytes in ASCII pass", kISO2022JP, "\x80\xFF", std::nullopt},
    });
}

TEST(ZJapaneseCharsets, ISO2022JPRepairDropsTheFinalEscapeOfLongTexts)
{
    // The size is extraASCII + 3 + 2 * pairs + 3, so 250 pairs give 506 bytes, or 507 with one
    // letter in front.
    auto text = [](int pairs, int extraASCII) {
        QByteArray t(extraASCII, 'a');
        t += "\x1B$B";
        for (int i = 0; i < pairs; ++i)
            t += "0!";
        t += "\x1B(B";
        return t;
    };
    const QByteArray long507 = text(250, 1);
    ASSERT_EQ(long507.size(), 507);
    const std::optional<QByteArray> trimmed = repaired(kISO2022JP, long507);
    ASSERT_TRUE(trimmed.has_value());
    // The three bytes that go are the closing ESC ( B. One byte less, as in short506, and the text
    // is left alone.
    EXPECT_EQ(*trimmed, long507.left(504));

    const QByteArray short506 = text(250, 0);
    ASSERT_EQ(short506.size(), 506);
    EXPECT_FALSE(repaired(kISO2022JP, short506).has_value());

    // The repaired text, not the input, is measured.
    const QByteArray grownTo507 = QByteArray(500, 'a') + "\x1B$B0!";
    // The input has 500 + 3 + 2 + 1 = 506 bytes, and the escape inserted before the newline makes
    // 509. That escape stays because the newline follows it, so it is not the end of the text.
    const std::optional<QByteArray> grown = repaired(kISO2022JP, grownTo507 + "\n");
    ASSERT_TRUE(grown.has_value());
    EXPECT_EQ(*grown, grownTo507 + "\x1B(B\n");
}

TEST(ZJapaneseCharsets, UTF8Repair)
{
    // A broken sequence becomes one question mark, and the ASCII byte that broke it is kept: E3 81
    // 41 gives ?A. A byte with its high bit set is swallowed instead, so C3 takes E3 with it and
    // leaves 81 and 82 to be replaced singly, three marks in all. C0 80 costs a mark for each
    // byte, but E0 80 80 one for the whole sequence.
    runRepairTable({
        {"clean text", kUTF8, kUTF8Text, std::nullopt},
        {"bad continuation", kUTF8, "\xE3\x81\x41", QByteArray("?A")},
        {"lead swallows the next high-bit bytes", kUTF8, "\xC3\xE3\x81\x82", QByteArray("???")},
        {"overlong two-byte form", kUTF8, "\xC0\x80", QByteArray("??")},
        {"overlong three-byte form", kUTF8, "\xE0\x80\x80z", QByteArray("?z")},
        {"above U+10FFFF", kUTF8, "\xF4\x90\x80\x80", QByteArray("?")},
        {"lone continuation", kUTF8, "a\x80" "b", QByteArray("a?b")},
        {"truncated at the end", kUTF8, "ab\xE6\x97", QByteArray("ab?")},
        {"FE and FF", kUTF8, "\xFE\xFF", QByteArray("??")},
        {"old six-byte form accepted", kUTF8, "\xFC\x80\x80\x80\x80\x80", std::nullopt},
    });
}

TEST(ZJapaneseCharsets, RepairWithoutResultAddressReportsOnlyTheLength)
{
    quint64 length = 0;
    // Without a result address there is no buffer to free. The length is still that of the
    // repaired text, ?A.
    EXPECT_TRUE(ZBFixUTF8Bytes("\xE3\x81\x41", 3, nullptr, &length));
    EXPECT_EQ(length, 2u);
    EXPECT_TRUE(ZBFixEUCJPBytes("\x8E", 1, nullptr, nullptr));
    for (const Repair &r : {shiftJIS(0), kEUCJP, kISO2022JP, kUTF8})
        EXPECT_FALSE(r("", 0, nullptr, nullptr));
}

// Random bytes through every function: no crash or sanitizer report, and a
// repaired buffer needs no second repair.
TEST(ZJapaneseCharsets, RandomBytesAreSafeAndRepairsAreFinal)
{
    // The fixed seed makes a failure repeatable, as the standard defines the output of mt19937
    // exactly.
    std::mt19937 rng(20240611);
    const std::vector<std::pair<const char *, Repair>> repairs = {
        {"Shift JIS", shiftJIS(0)}, {"Mac Japanese", shiftJIS(1)},
        {"Windows", shiftJIS(2)},   {"EUC-JP", kEUCJP},
        {"ISO-2022-JP", kISO2022JP}, {"UTF-8", kUTF8}};
    // Biased towards the bytes that matter: ESC, designations, line ends, leads.
    const unsigned char alphabet[] = {0x1B, '$', '(', 'B', '@', 'J', 'I', '\n', '\r', '!', '0',
                                      0x80, 0x81, 0x87, 0x8E, 0xA0, 0xA4, 0xC3, 0xE3, 0xED, 0xF0,
                                      0xFC, 0xFD, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        QByteArray data(qsizetype(rng() % 40), '\0');
        for (char &c : data)
            c = char(rng() % 2 ? alphabet[rng() % sizeof alphabet] : rng() % 256);
        // Goes through the four combinations of the two preferences. The answer is dropped because
        // random bytes have no expected encoding.
        for (quint8 flags = 0; flags < 4; ++flags)
            (void)ZBDetectJapaneseEncoding(data.constData(), data.size(), flags & 1, flags & 2);
        for (const auto &[name, repair] : repairs) {
            const std::optional<QByteArray> once = repaired(repair, data);
            if (once) {
                SCOPED_TRACE(testing::Message() << name << " " << data.toHex().constData());
                // What a repair inserts must itself be valid in that encoding, escapes included,
                // or this second pass would report another change.
                ASSERT_FALSE(repaired(repair, *once).has_value())
                    << "second repair of " << once->toHex().constData();
            }
        }
    }
}

TEST(ZJapaneseCharsets, ReplacingFormsPutTheirByteWhereTheOthersPutAQuestionMark)
{
    const std::vector<std::tuple<const char *, Repair, Repair>> pairs = {
        {"Shift JIS", shiftJIS(0),
         [](const char *b, quint64 n, char **r, quint64 *l) { return ZBFixShiftJISBytesReplacing(b, n, r, l, 0, '\x1A'); }},
        {"Mac Japanese", shiftJIS(1),
         [](const char *b, quint64 n, char **r, quint64 *l) { return ZBFixShiftJISBytesReplacing(b, n, r, l, 1, '\x1A'); }},
        {"EUC-JP", kEUCJP,
         [](const char *b, quint64 n, char **r, quint64 *l) { return ZBFixEUCJPBytesReplacing(b, n, r, l, '\x1A'); }},
        {"ISO-2022-JP", kISO2022JP,
         [](const char *b, quint64 n, char **r, quint64 *l) { return ZBFixISO2022JPBytesReplacing(b, n, r, l, '\x1A'); }},
        {"UTF-8", kUTF8,
         [](const char *b, quint64 n, char **r, quint64 *l) { return ZBFixUTF8BytesReplacing(b, n, r, l, '\x1A'); }},
    };
    // None of the inputs contains a question mark, so each one in the expected text was put there
    // by the repair. The literals are split before a and b because a hex escape would otherwise
    // take those letters as further digits.
    const QByteArray inputs[] = {
        "\x82\x0A\xFD" "a\x93",     "\x8E\x41\xAA\xAD\xC6\xFC\xFF",
        "\x1B$BF|\x2D\x21\n\x1B(I\x20", "a\xE3\x81" "b\xC3\xE3\x81\x82",
    };
    for (const auto &[name, plain, replacing] : pairs) {
        for (const QByteArray &input : inputs) {
            SCOPED_TRACE(testing::Message() << name << " " << input.toHex().constData());
            std::optional<QByteArray> expected = repaired(plain, input);
            const std::optional<QByteArray> got = repaired(replacing, input);
            ASSERT_EQ(got.has_value(), expected.has_value());
            if (got) {
                // Turns the plain result into what the replacing form must give, which also shows
                // that the other bytes and the length agree.
                expected->replace('?', '\x1A');
                EXPECT_EQ(*got, *expected);
            }
        }
    }
}
