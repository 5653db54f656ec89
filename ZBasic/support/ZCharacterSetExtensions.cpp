/*
 * Builds shared character sets on demand and answers them by reference. A set made here is
 * computed once, copied to the heap by keep and held through a static reference, so later calls
 * just return it. Inverses are derived from their base set, so the first call for an inverse may
 * build the base too. Such dependencies must never form a circle, because re-entering the
 * initialisation of a static is undefined.
 */
#include "ZBasic/support/ZCharacterSetExtensions.h"

#include "Platform/text/ZCharacterSet.h"

namespace {
// Never destroyed, so code running at exit may still use the set.
const ZCharacterSet &keep(const ZCharacterSet &set)
{
    return *new ZCharacterSet(set);
}

// Unites ranges given by their first and last code points, both included. ZRange takes a start and
// a length, hence the + 1: 0x3040 to 0x309F becomes length 0x60. Order and overlap do not matter,
// but last must not lie below first.
ZCharacterSet fromRanges(std::initializer_list<std::pair<char32_t, char32_t>> ranges)
{
    ZCharacterSet set;
    for (const auto &[first, last] : ranges)
        set = set.unitedWithCharacterSet(
            ZCharacterSet::characterSetWithRange(ZRange(first, qint64(last) - first + 1)));
    return set;
}
} // namespace

namespace zb {

// Function-local statics: the compiler guards their first construction, so
// two threads asking at once build a set only once.

const ZCharacterSet &ZB_ASCIICharacterSet()
{
    // A start and a length, not a start and an end: 0x80 code points, the last being U+007F.
    static const ZCharacterSet &set = keep(ZCharacterSet::characterSetWithRange(ZRange(0, 0x80)));
    return set;
}

const ZCharacterSet &ZB_nonASCIICharacterSet()
{
    static const ZCharacterSet &set = keep(ZB_ASCIICharacterSet().invertedSet());
    return set;
}

const ZCharacterSet &ZB_nonWhitespaceCharacterSet()
{
    static const ZCharacterSet &set = keep(ZCharacterSet::whitespaceCharacterSet().invertedSet());
    return set;
}

const ZCharacterSet &ZB_nonWhitespaceAndNewlineCharacterSet()
{
    static const ZCharacterSet &set =
        keep(ZCharacterSet::whitespaceAndNewlineCharacterSet().invertedSet());
    return set;
}

const ZCharacterSet &ZB_newlineCharacterSet()
{
    // The platform's set is passed on by reference, so no copy is kept here.
    return ZCharacterSet::newlineCharacterSet();
}

const ZCharacterSet &ZB_nonNewlineCharacterSet()
{
    static const ZCharacterSet &set = keep(ZB_newlineCharacterSet().invertedSet());
    return set;
}

const ZCharacterSet &ZB_hyphenCharacterSet()
{
    // Membership is exactly this list; the en dash U+2013, for instance, is not in it.
    static const ZCharacterSet &set = keep(ZCharacterSet::characterSetWithCharactersInString(
        QStringLiteral(u"\u002D\u00AD\u058A\u1806\u2010\u2011")));
    return set;
}

const ZCharacterSet &ZB_delimiterCharacterSet()
{
    static const ZCharacterSet &set =
        keep(ZCharacterSet::whitespaceAndNewlineCharacterSet().unitedWithCharacterSet(
            ZCharacterSet::punctuationCharacterSet()));
    return set;
}

const ZCharacterSet &zb_eastAsianCharacterSet()
{
    // The ranges take in more than letters: the ideographic space U+3000 and the full-width A,
    // U+FF21, are members too. A code point in a gap between ranges, such as U+2A6D7, falls into
    // the inverse set.
    static const ZCharacterSet &set = keep(fromRanges({
        {0x4E00, 0x9FFF},   {0x3400, 0x4DBF}, {0x20000, 0x2A6D6}, {0x2A700, 0x2B734},
        {0x2B740, 0x2B81F}, {0xF900, 0xFAD7}, {0x2F800, 0x2FA1D}, {0xE0100, 0xE01EF},
        {0x2F00, 0x2FD5},   {0x2E80, 0x2EF2}, {0x31C0, 0x31E3},   {0x2FF0, 0x2FFB},
        {0x1100, 0x11FF},   {0xA960, 0xA97F}, {0xD7B0, 0xD7FF},   {0x3130, 0x318F},
        {0xAC00, 0xD7AF},   {0x3040, 0x309F}, {0x30A0, 0x30FF},   {0x31F0, 0x31FF},
        {0x1B000, 0x1B0FF}, {0xFF00, 0xFFEF}, {0x3190, 0x319F},   {0x3100, 0x312F},
        {0x31A0, 0x31BF},   {0xA4D0, 0xA4FF}, {0x16F00, 0x16F9F}, {0xA000, 0xA48F},
        {0xA490, 0xA4CF},   {0x3000, 0x303F}, {0x3200, 0x32FD},   {0x3300, 0x337F},
        {0xFE30, 0xFE4F},
    }));
    return set;
}

const ZCharacterSet &zb_nonEastAsianCharacterSet()
{
    static const ZCharacterSet &set = keep(zb_eastAsianCharacterSet().invertedSet());
    return set;
}

} // namespace zb
