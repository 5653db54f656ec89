/*
 * Guesses the encoding of Japanese text in raw bytes, and rewrites such bytes so that sequences
 * invalid in a chosen encoding become a replacement mark. Detection stops at the first match:
 * byte-order mark, UTF-8 over the whole buffer, the 7-bit escape scan, then Shift JIS and EUC-JP
 * in the caller's order. Each repair reports bad ranges from left to right to a Repair object,
 * which builds the output and hands it over in finish(). Repairs look pairs up in the ku-ten
 * tables, while the detectors use byte ranges alone. Detection and repair share one UTF-8 check,
 * so a buffer detected as UTF-8 comes back unchanged.
 */
#include "ZBasic/text/ZJapaneseCharsets.h"

#include "ZBasic/text/ZJapaneseKutenTables.h"

#include "Platform/text/ZStringEncoding.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using uchar = unsigned char;

// ---------------------------------------------------------------------------
// Detection

// The length of the valid UTF-8 sequence at in[i], or 0 when the lead byte or
// one of its followers is wrong or the sequence runs past the end. Sequences
// of up to six bytes are accepted, as older mailers wrote them.
qint64 utf8SequenceLength(const uchar *in, qint64 i, qint64 length)
{
    // Reads past the end yield 0, which lies below each follower range, so a truncated sequence
    // cannot pass as a complete one.
    auto at = [&](qint64 k) -> uchar { return k < length ? in[k] : 0; };
    auto cont = [](uchar b) { return b >= 0x80 && b <= 0xBF; };
    const uchar c = in[i];
    qint64 need;   // continuation bytes after the first follower
    uchar lo, hi;  // range of the first follower
    // Leads 0xC0 and 0xC1 fall through to 0, because they could only begin overlong forms of 7-bit
    // characters.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 0, lo = 0x80, hi = 0xBF;
    } else if (c == 0xE0) {
        // After 0xE0 a first follower below 0xA0 would encode a value that fits in two bytes, so
        // the lower bound rejects overlong forms. The 0x90 bound after 0xF0 does the same for
        // values that fit in three.
        need = 1, lo = 0xA0, hi = 0xBF;
    } else if (c >= 0xE1 && c <= 0xEF) {
        need = 1, lo = 0x80, hi = 0xBF;
    } else if (c == 0xF0) {
        need = 2, lo = 0x90, hi = 0xBF;
    } else if ((c >= 0xF1 && c <= 0xF3) || (c >= 0xF5 && c <= 0xF7)) {
        need = 2, lo = 0x80, hi = 0xBF;
    } else if (c == 0xF4) {
        // The bound 0x8F keeps sequences led by 0xF4 at or below U+10FFFF.
        need = 2, lo = 0x80, hi = 0x8F;
    } else if (c >= 0xF8 && c <= 0xFB) {
        need = 3, lo = 0x80, hi = 0xBF;
    } else if (c == 0xFC || c == 0xFD) {
        need = 4, lo = 0x80, hi = 0xBF;
    } else {
        return 0;
    }
    const uchar first = at(i + 1);
    if (i + 1 >= length || first < lo || first > hi)
        return 0;
    for (qint64 k = 0; k < need; ++k) {
        if (i + 2 + k >= length || !cont(at(i + 2 + k)))
            return 0;
    }
    // The lead and its first follower are the two bytes that need does not count: E3 81 82 has
    // need 1 and gives 3.
    return need + 2;
}

// The ISO-2022-JP extensions the string encodings of this system convert.
bool canConvertISO2022JP1()
{
    return zIsStringEncodingAvailable(zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_1));
}
bool canConvertISO2022JP2()
{
    return zIsStringEncodingAvailable(zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_2));
}
bool canConvertISO2022JP3()
{
    return zIsStringEncodingAvailable(zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_3));
}

// MultiByte does not prove that a high byte was seen: a 7-bit buffer with an unrecognised,
// truncated or conflicting escape gets it too. Such a buffer then passes the later detectors as
// ASCII, since they skip bytes below 0x80.
enum class Iso2022Outcome { Decided, MultiByte };

// The 7-bit pass. Sets *result and answers Decided, or answers MultiByte when
// the buffer must go to the multi-byte detectors.
Iso2022Outcome detectISO2022(const uchar *in, qint64 length, quint32 *result)
{
    // The guess starts at ASCII and is raised by escapes; text bytes between escapes are skipped
    // without checking them against the set in use.
    quint32 guess = ZBEncodingASCII;
    qint64 i = 0;
    while (i < length) {
        const uchar c = in[i];
        if (c >= 0x80)
            return Iso2022Outcome::MultiByte;
        if (c != 0x1B) {
            ++i;
            continue;
        }
        // Missing bytes read as 0, which matches no escape, so a truncated escape falls through to
        // the length test below.
        const uchar b1 = i + 1 < length ? in[i + 1] : 0;
        const uchar b2 = i + 2 < length ? in[i + 2] : 0;
        if ((b1 == '$' && (b2 == '@' || b2 == 'B')) || (b1 == '(' && (b2 == 'B' || b2 == 'I' || b2 == 'J'))) {
            // These escapes are common to the whole family, so they raise ASCII but must not lower
            // a flavour that an earlier escape already established.
            if (guess == ZBEncodingASCII)
                guess = ZBEncodingISO2022JP;
            i += 3;
            continue;
        }
        if ((b1 == '$' && b2 == 'A') || (b1 == '.' && (b2 == 'A' || b2 == 'F'))) {
            // The sets designated here belong to ISO-2022-JP-2, which cannot be mixed with those
            // of ISO-2022-JP-3; a buffer using both fits neither. A guess of ISO-2022-JP-1 is
            // simply raised, since ISO-2022-JP-2 includes its sets.
            if (guess == ZBEncodingISO2022JP3)
                return Iso2022Outcome::MultiByte;
            guess = ZBEncodingISO2022JP2;
            i += 3;
            continue;
        }
        // The remaining known escapes are four bytes long, so one that stops short of its fourth
        // byte cannot be classified.
        if (i + 3 >= length)
            return Iso2022Outcome::MultiByte;
        const uchar b3 = in[i + 3];
        const bool dollarParen = b1 == '$' && b2 == '(';
        if (dollarParen && b3 == 'D') {
            if (guess == ZBEncodingISO2022JP3)
                return Iso2022Outcome::MultiByte;
            // ISO-2022-JP-2 also has the set that ESC $ ( D selects, so that guess stays and is
            // not lowered to ISO-2022-JP-1.
            if (guess != ZBEncodingISO2022JP2)
                guess = ZBEncodingISO2022JP1;
        } else if (dollarParen && b3 == 'C') {
            if (guess == ZBEncodingISO2022JP3)
                return Iso2022Outcome::MultiByte;
            guess = ZBEncodingISO2022JP2;
        } else if (guess == ZBEncodingISO2022JP2 || guess == ZBEncodingISO2022JP1) {
            // Once the guess is flavour 1 or 2, the other four-byte escapes conflict with it. This
            // test has to precede the one for O and P, which would otherwise overwrite the guess
            // with flavour 3.
            return Iso2022Outcome::MultiByte;
        } else if (dollarParen && (b3 == 'O' || b3 == 'P')) {
            guess = ZBEncodingISO2022JP3;
        } else {
            return Iso2022Outcome::MultiByte;
        }
        i += 4;
    }
    // The guess says what the escapes call for; the answer also depends on which converters are
    // available. ISO-2022-JP-2 steps down through ISO-2022-JP-1 before settling on the plain form.
    switch (guess) {
    case ZBEncodingISO2022JP3:
        *result = canConvertISO2022JP3() ? ZBEncodingISO2022JP3 : ZBEncodingISO2022JP;
        break;
    case ZBEncodingISO2022JP2:
        *result = canConvertISO2022JP2()   ? ZBEncodingISO2022JP2
                  : canConvertISO2022JP1() ? ZBEncodingISO2022JP1
                                           : ZBEncodingISO2022JP;
        break;
    case ZBEncodingISO2022JP1:
        *result = canConvertISO2022JP1() ? ZBEncodingISO2022JP1 : ZBEncodingISO2022JP;
        break;
    default:
        *result = guess;
        break;
    }
    return Iso2022Outcome::Decided;
}

// 0x7F is left out of the trail range, and 0xFC is its upper end.
bool validTrail(uchar t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC); }

// A pair every Shift JIS variant has.
bool commonShiftJISPair(uchar lead, uchar t)
{
    // The limits on t below assume that validTrail has already accepted it; a test such as t <=
    // 0x7E relies on t being at least 0x40.
    if (lead >= 0x81 && lead <= 0x83)
        return true;
    if (lead == 0x84)
        return t <= 0x7E || (t >= 0x80 && t <= 0xBE);
    if ((lead >= 0x89 && lead <= 0x97) || (lead >= 0x99 && lead <= 0x9F))
        return true;
    // One lead covers two rows, with trails from 0x9F up belonging to the second. Lead 0x88 spans
    // rows 15 and 16, so this accepts row 16 only.
    if (lead == 0x88)
        return t >= 0x9F;
    if (lead == 0x98)
        return t <= 0x72 || t >= 0x9F;
    if (lead >= 0xE0 && lead <= 0xE9)
        return true;
    // Lead 0xEA covers row 83 and then row 84, where the common cells end at 6: trail 0xA4 is row
    // 84, cell 6.
    if (lead == 0xEA)
        return t <= 0x7E || (t >= 0x80 && t <= 0xA4);
    return false;
}

enum class ShiftJISFlavour { Mac, DOS, X0213 };

bool variantSingle(ShiftJISFlavour flavour, uchar c)
{
    // The detector asks this only for bytes that are neither 7-bit, nor half-width katakana, nor
    // leads. That leaves 0x80, 0xA0 and 0xFD to 0xFF, so Mac accepts what arrives here and the
    // other flavours reject it.
    return flavour == ShiftJISFlavour::Mac && (c == 0x80 || c == 0xA0 || c >= 0xFD);
}

// A pair only this variant has (t is a valid trail).
bool variantPair(ShiftJISFlavour flavour, uchar lead, uchar t)
{
    // The ranges of the flavours overlap: lead 0xFA passes for all three. The order in which the
    // flavours are tried therefore decides the answer for such text.
    switch (flavour) {
    case ShiftJISFlavour::Mac:
        return (lead >= 0x85 && lead <= 0x87) || (lead == 0x88 && t <= 0x6D) || lead == 0xEB ||
               lead == 0xEC || (lead == 0xED && t < 0x97) || lead >= 0xF0;
    case ShiftJISFlavour::DOS:
        return (lead == 0x87 && t <= 0x9C) || lead == 0xED || lead == 0xEE || lead == 0xFA ||
               lead == 0xFB || (lead == 0xFC && t <= 0x4B);
    case ShiftJISFlavour::X0213:
        return (lead == 0x88 && t <= 0x9E) || (lead == 0x98 && t >= 0x73 && t <= 0x9E) ||
               (lead == 0xEA && t >= 0xA5) || lead >= 0xF0;
    }
    return false;
}

quint32 variantEncoding(ShiftJISFlavour flavour)
{
    switch (flavour) {
    case ShiftJISFlavour::Mac:
        return ZBEncodingMacJapanese;
    case ShiftJISFlavour::DOS:
        return ZBEncodingDOSJapanese;
    case ShiftJISFlavour::X0213:
        return ZBEncodingShiftJIS_X0213;
    }
    return ZBEncodingInvalid;
}

quint32 detectShiftJIS(ShiftJISFlavour flavour, const uchar *in, qint64 length)
{
    const quint32 variant = variantEncoding(flavour);
    quint32 result = ZBEncodingASCII;
    // The result climbs from ASCII to plain Shift JIS to the variant, and this keeps a later
    // common character from pulling it back down. Text made only of common characters is thus
    // reported as plain Shift JIS whichever flavour was tried.
    auto raise = [&](quint32 to) {
        if (result != variant)
            result = to;
    };
    qint64 i = 0;
    while (i < length) {
        const uchar c = in[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Half-width katakana occupy a single byte, so they must be taken before the lead test and
        // must not consume the byte that follows.
        if (c >= 0xA1 && c <= 0xDF) {
            raise(ZBEncodingShiftJIS);
            ++i;
            continue;
        }
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (!lead) {
            if (!variantSingle(flavour, c))
                return ZBEncodingInvalid;
            result = variant;
            ++i;
            continue;
        }
        // A lead without a valid trail rejects the whole buffer, even when it is merely cut off at
        // the end.
        if (i + 1 >= length || !validTrail(in[i + 1]))
            return ZBEncodingInvalid;
        const uchar t = in[i + 1];
        // The common test goes first: a pair that passes it says nothing about the variant, so
        // only the pairs it refuses may set the variant.
        if (commonShiftJISPair(c, t))
            raise(ZBEncodingShiftJIS);
        else if (variantPair(flavour, c, t))
            result = variant;
        else
            return ZBEncodingInvalid;
        i += 2;
    }
    return result;
}

quint32 detectEUCJP(const uchar *in, qint64 length)
{
    quint32 result = ZBEncodingASCII;
    qint64 i = 0;
    while (i < length) {
        const uchar c = in[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Besides 0x8E, which introduces a half-width katakana, a lead has to lie in 0xA1 to 0xFE.
        if (c != 0x8E && (c < 0xA1 || c == 0xFF))
            return ZBEncodingInvalid;
        if (i + 1 >= length || in[i + 1] < 0xA1 || in[i + 1] == 0xFF)
            return ZBEncodingInvalid;
        result = ZBEncodingEUC_JP;
        i += 2;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Repair

// The output of a repair: nothing is allocated until the first replacement;
// good bytes are then copied in runs.
class Repair {
public:
    // The input is borrowed, not copied, so it must outlive the object.
    Repair(const uchar *in, quint64 length) : m_in(in), m_length(length) {}
    ~Repair() { std::free(m_out); }
    // The object owns the malloc buffer and frees it on destruction; a copy would free the same
    // buffer twice.
    Repair(const Repair &) = delete;
    Repair &operator=(const Repair &) = delete;

    // Replaces in[from, to) by text: the bytes since the last replacement are
    // copied first.
    void replace(quint64 from, quint64 to, const char *text, quint64 textLength)
    {
        // Calls must move forward through the input: a from below m_runStart would make the
        // unsigned difference wrap. With from equal to to, nothing is dropped and the text is
        // inserted. For the input "ab", 0xA0, "c", replace(2, 3, " ") writes "ab" and the space,
        // and finish() later adds "c".
        append(m_in + m_runStart, from - m_runStart);
        append(reinterpret_cast<const uchar *>(text), textLength);
        m_runStart = to;
        m_changed = true;
    }
    void replace(quint64 from, quint64 to, const char *text)
    {
        // The length comes from strlen, so a zero replacement byte shortens the text. A plain mark
        // becomes empty and the bytes are deleted; the ISO-2022-JP marks end after ESC ( B and
        // lose the escape back, so that repair needs a non-zero byte.
        replace(from, to, text, std::strlen(text));
    }
    bool changed() const { return m_changed; }

    // Copies the tail, drops the last trimLength bytes of the result, and hands
    // the buffer over as the contract of the repairs says.
    bool finish(char **result, quint64 *resultLength, quint64 trimLength = 0)
    {
        // A trim alone counts as a change: the input is then copied whole before its end is cut
        // off.
        if (!m_changed && trimLength == 0)
            return false;
        append(m_in + m_runStart, m_length - m_runStart);
        m_runStart = m_length;
        // trimLength must not exceed the length of the result, because the subtraction is
        // unsigned.
        const quint64 length = m_outLength - trimLength;
        if (resultLength)
            *resultLength = length;
        if (result) {
            *result = reinterpret_cast<char *>(m_out);
            // Giving up the pointer passes ownership to the caller. Without a result address the
            // member keeps the buffer and the destructor frees it.
            m_out = nullptr;
        }
        return true;
    }
    // The length of the repaired text so far plus the untouched tail.
    quint64 finalLength() const { return m_outLength + (m_length - m_runStart); }
    // The byte at an offset of the final text.
    uchar finalByteAt(quint64 offset) const
    {
        // The final text is the built buffer followed by the input from m_runStart on, so an
        // offset beyond the buffer is moved into the input. The offset must be below
        // finalLength(); it is not checked.
        if (offset < m_outLength)
            return m_out[offset];
        return m_in[m_runStart + (offset - m_outLength)];
    }

private:
    void append(const uchar *bytes, quint64 count)
    {
        // Always allocate, even for nothing, so that a changed result is never
        // a null buffer.
        uchar *grown = static_cast<uchar *>(std::realloc(m_out, m_outLength + count + 1));
        // When realloc fails the old block is still valid and still held in m_out, so the
        // destructor frees it as the exception unwinds.
        if (!grown)
            throw std::bad_alloc();
        m_out = grown;
        if (count)
            std::memcpy(m_out + m_outLength, bytes, count);
        m_outLength += count;
    }

    const uchar *m_in;
    quint64 m_length;
    // Index of the first input byte not yet copied or replaced; everything before it is already
    // accounted for in m_out.
    quint64 m_runStart = 0;
    uchar *m_out = nullptr;
    quint64 m_outLength = 0;
    bool m_changed = false;
};

int kutenEntry(const zb::ZBKutenTable &table, int row, int cell)
{
    // Rows and cells count from 1, and no range is checked here, so callers must do it first. An
    // entry of 0 means an undefined cell; 1 and 2 are both defined, with 2 marking characters that
    // the EUC-JP and ISO-2022-JP repairs refuse.
    return table[std::size_t(row * zb::ZBKutenCells + cell)];
}

// The ku-ten entry of a Shift JIS pair in the variant's table, 0 when the pair
// maps outside the table.
int shiftJISEntry(const zb::ZBKutenTable &table, uchar lead, uchar trail)
{
    if (trail < 0x40)
        return 0;
    int t = trail;
    // The trail range has a gap at 0x7F, and stepping down past it makes the cells contiguous.
    if (t >= 0x80)
        --t;
    // Each lead stands for two rows. The second constant is larger by 0x80, two rows for each of
    // the 64 values from 0xA0 to 0xDF that are not leads, so lead 0xE0 continues at row 63 right
    // after 0x9F ends at row 62.
    int first = lead <= 0x9F ? 2 * lead - 0xE1 : 2 * lead - 0x161;
    int second;
    // Adjusted trails above 0x9D belong to the second row of the lead. For 88 9F, t is 0x9E and
    // first goes from 0x2F to 0x30, while second is 0x21: row 16, cell 1.
    if (t > 0x9D) {
        ++first;
        second = t - 0x7D;
    } else {
        second = t - 0x1F;
    }
    if (first <= 0x20 || second < 0x21 || second > 0x7E)
        return 0;
    const int row = first - 0x20;
    const int cell = second - 0x20;
    if (row >= zb::ZBKutenRows)
        return 0;
    return kutenEntry(table, row, cell);
}

} // namespace

quint32 ZBDetectJapaneseEncoding(const char *bytes, qint64 length, quint8 shiftJISFirst,
                                 quint8 macFirst)
{
    if (length <= 0 || !bytes)
        return ZBEncodingASCII;
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    // Tested before UTF-8 because neither FF nor FE can occur in the sequences that check accepts,
    // so the mark would only make it fail.
    if (length >= 2 && in[0] == 0xFF && in[1] == 0xFE)
        return ZBEncodingUTF16;

    bool multiByteSeen = false;
    bool utf8 = true;
    // The whole buffer has to be valid, so a prefix cut in the middle of a character is not
    // recognised as UTF-8.
    for (qint64 i = 0; i < length;) {
        if (in[i] < 0x80) {
            ++i;
            continue;
        }
        const qint64 n = utf8SequenceLength(in, i, length);
        if (n == 0) {
            utf8 = false;
            break;
        }
        multiByteSeen = true;
        i += n;
    }
    // Purely 7-bit text also passes the loop, but it may be ISO-2022-JP, so it goes on to the
    // escape scan.
    if (utf8 && multiByteSeen)
        return ZBEncodingUTF8;

    quint32 result = ZBEncodingInvalid;
    if (detectISO2022(in, length, &result) == Iso2022Outcome::Decided)
        return result;

    // macFirst affects only text with variant characters that both flavours accept; the remaining
    // flavour is still tried second.
    const ShiftJISFlavour pair[2] = {macFirst ? ShiftJISFlavour::Mac : ShiftJISFlavour::DOS,
                                     macFirst ? ShiftJISFlavour::DOS : ShiftJISFlavour::Mac};
    auto shiftJISFamily = [&]() {
        for (ShiftJISFlavour flavour : pair) {
            const quint32 r = detectShiftJIS(flavour, in, length);
            if (r != ZBEncodingInvalid)
                return r;
        }
        // The X0213 flavour is the last resort, so its answer, ZBEncodingInvalid included, stands
        // for the whole family.
        return detectShiftJIS(ShiftJISFlavour::X0213, in, length);
    };
    // Many buffers fit both encodings. A4 A2 is one character in EUC-JP but two half-width
    // katakana in Shift JIS, so it is reported as Shift JIS when this is set and as EUC-JP
    // otherwise.
    if (shiftJISFirst) {
        result = shiftJISFamily();
        return result != ZBEncodingInvalid ? result : detectEUCJP(in, length);
    }
    result = detectEUCJP(in, length);
    return result != ZBEncodingInvalid ? result : shiftJISFamily();
}

bool ZBFixShiftJISBytesReplacing(const char *bytes, quint64 length, char **result,
                                 quint64 *resultLength, int variant, char replacement)
{
    const char mark[2] = {replacement, '\0'};
    if (length == 0 || !bytes)
        return false;
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    // An unlisted variant leaves the pointer null, which switches off the pair lookup below.
    const zb::ZBKutenTable *table = variant == ZBShiftJISVariantPlain ? &zb::shift_jis_kuten
                                    : variant == ZBShiftJISVariantMac ? &zb::mac_japanese_kuten
                                    : variant == ZBShiftJISVariantDOS ? &zb::dos_japanese_kuten
                                                                      : nullptr;
    Repair repair(in, length);
    for (quint64 i = 0; i < length;) {
        const uchar c = in[i];
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
            ++i;
        } else if (c == 0xA0) {
            repair.replace(i, i + 1, " ");
            ++i;
        } else if (c == 0x80 || c >= 0xFD) {
            // Characters in Mac Japanese (and kept for an untested variant).
            if (variant == ZBShiftJISVariantPlain || variant == ZBShiftJISVariantDOS)
                repair.replace(i, i + 1, mark);
            ++i;
        } else if (i + 1 >= length) {
            repair.replace(i, i + 1, mark);
            ++i;
        } else {
            // Any non-zero entry passes here, including the vendor characters marked 2. A rejected
            // pair gives one mark for its two bytes.
            if (table && shiftJISEntry(*table, c, in[i + 1]) == 0)
                repair.replace(i, i + 2, mark);
            i += 2;
        }
    }
    return repair.finish(result, resultLength);
}

bool ZBFixEUCJPBytesReplacing(const char *bytes, quint64 length, char **result,
                              quint64 *resultLength, char replacement)
{
    const char mark[2] = {replacement, '\0'};
    if (length == 0 || !bytes)
        return false;
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    Repair repair(in, length);
    for (quint64 i = 0; i < length;) {
        const uchar c = in[i];
        if (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) {
            if (i + 1 >= length) {
                repair.replace(i, i + 1, mark);
                ++i;
                continue;
            }
            const uchar next = in[i + 1];
            bool good;
            if (c == 0x8E) {
                // After 0x8E the following byte is a half-width katakana code, not a cell number,
                // so it is checked by range without the table.
                good = next >= 0xA1 && next <= 0xDF;
            } else {
                // The second byte's high bit is not tested: some encoders
                // dropped it, and the decoder is lenient about it too.
                const int low = next & 0x7F;
                // The range test keeps the cell within 1 to 94 before the lookup, and the lead
                // already limits the row to 1 to 94. A4 A2 and A4 22 both give low 0x22, that is
                // row 4, cell 2. The comparison with 1 shuts out the cells marked 2.
                good = low >= 0x21 && low <= 0x7E &&
                       kutenEntry(zb::mac_japanese_kuten, c - 0xA0, low - 0x20) == 1;
            }
            if (!good)
                repair.replace(i, i + 2, mark);
            i += 2;
        } else {
            ++i;
        }
    }
    return repair.finish(result, resultLength);
}

bool ZBFixISO2022JPBytesReplacing(const char *bytes, quint64 length, char **result,
                                  quint64 *resultLength, char replacement)
{
    if (length == 0 || !bytes)
        return false;
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    // The order matters: the line-end test uses state >= JIS1978 to mean a set that must be
    // closed, so JISRoman has to stay below it.
    enum State { Ascii, JISRoman, JIS1978, JIS1983, Katakana };
    static const char kToASCII[] = "\x1B(B";
    // Back to ASCII, the replacement, and back to the set that was in use.
    const char kBad1978[] = {'\x1B', '(', 'B', replacement, '\x1B', '$', '@', '\0'};
    const char kBad1983[] = {'\x1B', '(', 'B', replacement, '\x1B', '$', 'B', '\0'};
    const char kBadKatakana[] = {'\x1B', '(', 'B', replacement, '\x1B', '(', 'I', '\0'};
    auto isBreakOrEscape = [](uchar b) { return b == '\n' || b == '\r' || b == 0x1B; };

    State state = Ascii;
    Repair repair(in, length);
    for (quint64 i = 0; i < length;) {
        const uchar c = in[i];
        if (c == '\n' || c == '\r') {
            if (state >= JIS1978) {
                // An empty range inserts the escape in front of the line end, which is itself
                // kept.
                repair.replace(i, i, kToASCII);
                state = Ascii;
            }
            ++i;
        } else if (c == 0x1B) {
            // Ascii has the value 0, so -1 is needed to mean that no known escape was found.
            int designated = -1;
            if (i + 2 < length) {
                const uchar b1 = in[i + 1], b2 = in[i + 2];
                if (b1 == '$' && b2 == '@')
                    designated = JIS1978;
                else if (b1 == '$' && b2 == 'B')
                    designated = JIS1983;
                else if (b1 == '(' && b2 == 'B')
                    designated = Ascii;
                else if (b1 == '(' && b2 == 'J')
                    designated = JISRoman;
                else if (b1 == '(' && b2 == 'I')
                    designated = Katakana;
            }
            if (designated >= 0) {
                state = State(designated);
                i += 3;
            } else {
                // Only the ESC byte is replaced. The bytes after it stay and are read as ASCII, in
                // step with the escape just written.
                repair.replace(i, i + 1, kToASCII);
                state = Ascii;
                ++i;
            }
        } else if (state == JIS1978 || state == JIS1983) {
            const char *bad = state == JIS1978 ? kBad1978 : kBad1983;
            // A character cut short by a line end or an escape loses only its
            // first byte; taking the line end or escape into the pair would
            // lose it and leave the text after it read as two-byte codes.
            if (i + 1 >= length || isBreakOrEscape(in[i + 1])) {
                repair.replace(i, i + 1, bad);
                ++i;
                continue;
            }
            const int row = c - 0x20;
            const int cell = in[i + 1] - 0x20;
            // The range tests come before the lookup in the condition, so the table is never
            // indexed with a row or cell outside 1 to 94. For the bytes 24 22 the row is 4 and the
            // cell 2.
            const bool good = c > 0x20 && row <= 94 && in[i + 1] >= 0x21 && in[i + 1] <= 0x7E &&
                              kutenEntry(zb::mac_japanese_kuten, row, cell) == 1;
            // The state stays as it is, because the replacement text ends by designating the same
            // set again.
            if (!good)
                repair.replace(i, i + 2, bad);
            i += 2;
        } else if (state == Katakana) {
            // In this set a character is one 7-bit byte from 0x21 to 0x5F.
            if (c < 0x21 || c > 0x5F)
                repair.replace(i, i + 1, kBadKatakana);
            ++i;
        } else {
            ++i;
        }
    }
    // A long text that ends in an escape sequence loses it; nothing follows it,
    // so no character is lost.
    const quint64 finalLength = repair.finalLength();
    // The length test also keeps the subtraction of 3 from wrapping. After the loop each ESC in
    // the result starts a three-byte escape, provided the replacement byte is not ESC itself, so
    // an ESC third from the end means that the text ends in one.
    const quint64 trim =
        finalLength >= 507 && repair.finalByteAt(finalLength - 3) == 0x1B ? 3 : 0;
    return repair.finish(result, resultLength, trim);
}

bool ZBFixUTF8BytesReplacing(const char *bytes, quint64 length, char **result,
                             quint64 *resultLength, char replacement)
{
    const char mark[2] = {replacement, '\0'};
    if (length == 0 || !bytes)
        return false;
    const uchar *in = reinterpret_cast<const uchar *>(bytes);
    Repair repair(in, length);
    const qint64 n = qint64(length);
    for (qint64 i = 0; i < n;) {
        const uchar c = in[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const qint64 valid = utf8SequenceLength(in, i, n);
        if (valid > 0) {
            i += valid;
            continue;
        }
        // The length the lead announces limits how much one mark may cover. Stray continuation
        // bytes and leads such as 0xC0 or 0xFF announce nothing and are replaced singly.
        const qint64 expected = c >= 0xC2 && c <= 0xDF   ? 2
                                : c >= 0xE0 && c <= 0xEF ? 3
                                : c >= 0xF0 && c <= 0xF7 ? 4
                                : c >= 0xF8 && c <= 0xFB ? 5
                                : c >= 0xFC && c <= 0xFD ? 6
                                                         : 1;
        qint64 end = i + 1;
        // A 7-bit byte ends the bad range so that it survives: for E3 81 41, two of the three
        // announced bytes are replaced by one mark and the "A" is kept.
        while (end < n && end - i < expected && in[end] >= 0x80)
            ++end;
        repair.replace(quint64(i), quint64(end), mark);
        i = end;
    }
    return repair.finish(result, resultLength);
}

bool ZBFixShiftJISBytes(const char *bytes, quint64 length, char **result, quint64 *resultLength,
                        int variant)
{
    return ZBFixShiftJISBytesReplacing(bytes, length, result, resultLength, variant, '?');
}

bool ZBFixISO2022JPBytes(const char *bytes, quint64 length, char **result,
                         quint64 *resultLength)
{
    return ZBFixISO2022JPBytesReplacing(bytes, length, result, resultLength, '?');
}

bool ZBFixEUCJPBytes(const char *bytes, quint64 length, char **result, quint64 *resultLength)
{
    return ZBFixEUCJPBytesReplacing(bytes, length, result, resultLength, '?');
}

bool ZBFixUTF8Bytes(const char *bytes, quint64 length, char **result, quint64 *resultLength)
{
    // The mark is 7-bit and the sequences left in place are valid, so repairing the result a
    // second time changes nothing and answers false.
    return ZBFixUTF8BytesReplacing(bytes, length, result, resultLength, '?');
}
