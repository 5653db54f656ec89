/*
 * Exercises the byte search helpers with tables of short inputs: single bytes by value or by a
 * character function, prefixes and suffixes, and byte sequences searched from either end. Lengths
 * are passed explicitly, so several cases place a match just outside the given length. Null
 * pointers, zero lengths and empty sequences must count as "not found" instead of matching or
 * crashing. One test guards the running time of the sequence search with an input that is very
 * slow for a simple comparison loop.
 */
#include "ZBasic/support/ZByteSearch.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cctype>
#include <cstring>

namespace {
// The offset of a found position, or -1 for null.
qint64 offsetIn(const char *base, const void *found)
{
    // found must point into the buffer that starts at base, as pointers into different arrays
    // cannot be subtracted.
    return found ? static_cast<const char *>(found) - base : -1;
}
} // namespace

TEST(ZByteSearch, IndexOfCharacter)
{
    using M = ZByteMatch;
    using D = ZSearchDirection;
    // The direction decides where the search begins, but the offset is counted from the start of
    // the bytes in both cases: the last ':' in "a:b:c" is 3. NotMatching looks for the first byte
    // that differs, as when trimming blanks: "   x  " gives 3 from either side.
    struct Row {
        const char *name;
        const char *bytes;
        size_t length;
        char value;
        M match;
        D direction;
        qint64 expected;
    };
    // '\xe9' is negative where char is signed, so both sides must be compared in the same form. In
    // "beyond the length", the 'c' at offset 2 lies just outside a length of 2.
    const Row rows[] = {
        {"first equal", "a:b:c", 5, ':', M::Matching, D::Forward, 1},
        {"last equal", "a:b:c", 5, ':', M::Matching, D::Backward, 3},
        {"first not equal", "   x  ", 6, ' ', M::NotMatching, D::Forward, 3},
        {"last not equal", "   x  ", 6, ' ', M::NotMatching, D::Backward, 3},
        {"high byte", "ab\xe9", 3, '\xe9', M::Matching, D::Forward, 2},
        {"at the very end", "abc", 3, 'c', M::Matching, D::Forward, 2},
        {"at the very start backwards", "abc", 3, 'a', M::Matching, D::Backward, 0},
        {"beyond the length", "abc", 2, 'c', M::Matching, D::Forward, ZNotFound},
        {"none equal", "abc", 3, 'x', M::Matching, D::Backward, ZNotFound},
        {"all equal", "xxx", 3, 'x', M::NotMatching, D::Forward, ZNotFound},
        {"all equal backwards", "xxx", 3, 'x', M::NotMatching, D::Backward, ZNotFound},
        {"length 0", "abc", 0, 'a', M::Matching, D::Forward, ZNotFound},
        {"null bytes", nullptr, 3, 'a', M::NotMatching, D::Forward, ZNotFound},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZIndexOfCharacter(row.bytes, row.length, row.value, row.match, row.direction),
                  row.expected);
    }
}

TEST(ZByteSearch, IndexOfCharacterUsingFunction)
{
    using M = ZByteMatch;
    using D = ZSearchDirection;
    // Bytes must reach the function as values from 0 to 255, because the C character functions are
    // undefined for negative arguments other than EOF. The literal in the digits row is split so
    // that the 7 does not become part of the hex escape before it.
    struct Row {
        const char *name;
        const char *bytes;
        int (*function)(int);
        M match;
        D direction;
        qint64 expected;
    };
    // The C library answers any non-zero value for true (isspace gives 8192
    // here), which counts as a match.
    const Row rows[] = {
        {"first space", "ab c d", isspace, M::Matching, D::Forward, 2},
        {"last space", "ab c d", isspace, M::Matching, D::Backward, 4},
        {"first non-space", " \t\r\nx", isspace, M::NotMatching, D::Forward, 4},
        {"last non-space", "x \t ", isspace, M::NotMatching, D::Backward, 0},
        {"first non-ASCII", "abc\xc3\xa9", isascii, M::NotMatching, D::Forward, 3},
        {"high bytes are not digits", "\xb2\xb3" "7", isdigit, M::Matching, D::Forward, 2},
        {"no space", "abc", isspace, M::Matching, D::Forward, ZNotFound},
        {"null function", "a b", nullptr, M::Matching, D::Forward, ZNotFound},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZIndexOfCharacterUsingFunction(row.bytes, std::strlen(row.bytes), row.function,
                                                 row.match, row.direction),
                  row.expected);
    }
    // Null bytes stay out of the table, since its loop calls strlen on them.
    EXPECT_EQ(ZIndexOfCharacterUsingFunction(nullptr, 4, isspace, M::Matching, D::Forward),
              ZNotFound);
    EXPECT_EQ(ZIndexOfCharacterUsingFunction("a b", 0, isspace, M::Matching, D::Backward),
              ZNotFound);
}

TEST(ZByteSearch, StartsWithBytes)
{
    using P = ZBytePosition;
    // An empty other is never a prefix or suffix here, not even of empty bytes.
    // QByteArray::startsWith answers true for that, so the two cannot be swapped freely.
    struct Row {
        const char *name;
        const char *bytes, *other;
        P position;
        bool expected;
    };
    const Row rows[] = {
        {"prefix", "Content-Type", "Content", P::AtStart, true},
        {"suffix", "Content-Type", "Type", P::AtEnd, true},
        {"prefix is not suffix", "Content-Type", "Content", P::AtEnd, false},
        {"equal bytes at the start", "abc", "abc", P::AtStart, true},
        {"equal bytes at the end", "abc", "abc", P::AtEnd, true},
        {"longer other", "ab", "abc", P::AtStart, false},
        {"empty other", "abc", "", P::AtStart, false},
        {"empty bytes", "", "", P::AtEnd, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZStartsWithBytes(row.bytes, std::strlen(row.bytes), row.other,
                                   std::strlen(row.other), row.position),
                  row.expected);
    }
    // The lengths are not zero here, so the null pointer itself has to be noticed.
    EXPECT_FALSE(ZStartsWithBytes(nullptr, 3, "a", 1, P::AtStart));
    EXPECT_FALSE(ZStartsWithBytes("abc", 3, nullptr, 1, P::AtEnd));
}

TEST(ZByteSearch, MemmemAndMemrmem)
{
    struct Row {
        const char *name;
        const char *haystack, *needle;
        qint64 first, last; // -1: not found
    };
    // An empty needle is not found, unlike with the C library's memmem, which returns the start of
    // the haystack. In "aaab" the needle "aab" fails at offset 0 on its third byte and matches at
    // 1, so the search must not skip past a partial match.
    const Row rows[] = {
        {"repeated", "abab", "ab", 0, 2},
        {"at the very end", "xxxab", "ab", 3, 3},
        {"at the very start", "abxxx", "ab", 0, 0},
        {"partial match first", "aaab", "aab", 1, 1},
        {"needle is the haystack", "abc", "abc", 0, 0},
        {"single byte", "a.b.c", ".", 1, 3},
        {"last byte of the haystack", "abc", "c", 2, 2},
        {"first byte only near the end", "xxa", "ab", -1, -1},
        {"longer needle", "ab", "abc", -1, -1},
        {"empty needle", "abc", "", -1, -1},
        {"empty haystack", "", "a", -1, -1},
        {"absent", "header: value", "\r\n", -1, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows contain no zero bytes, so strlen gives their full lengths.
        const size_t hl = std::strlen(row.haystack), nl = std::strlen(row.needle);
        EXPECT_EQ(offsetIn(row.haystack, z_memmem(row.haystack, hl, row.needle, nl)), row.first);
        EXPECT_EQ(offsetIn(row.haystack, z_memrmem(row.haystack, hl, row.needle, nl)), row.last);
    }
    EXPECT_EQ(z_memmem(nullptr, 4, "a", 1), nullptr);
    EXPECT_EQ(z_memmem("abcd", 4, nullptr, 1), nullptr);
    EXPECT_EQ(z_memrmem(nullptr, 4, "a", 1), nullptr);
    // Bytes past the given length are not searched.
    const char buffer[] = "abcab";
    // Four bytes are "abca". The second "ab" would need the byte at offset 4, so the last match is
    // the one at 0.
    EXPECT_EQ(offsetIn(buffer, z_memrmem(buffer, 4, "ab", 2)), 0);
    // The search sees "bcab" and matches at its offset 2, which is 3 when counted from buffer.
    EXPECT_EQ(offsetIn(buffer, z_memmem(buffer + 1, 4, "ab", 2)), 3);
    // With one byte less it sees "bca", and the match is cut off.
    EXPECT_EQ(z_memmem(buffer + 1, 3, "ab", 2), nullptr);
}

TEST(ZByteSearch, MemmemStaysLinearOnARunOfOneByte)
{
    // A needle that matches everywhere but in its last byte: comparing it at
    // every start of the haystack took hours here (runs into the time-out).
    const QByteArray haystack(16 * 1024 * 1024, 'a');
    // There are 15 * 1024 * 1024 + 1 possible starts, and at each the first 1048575 bytes agree
    // before the last one differs. That is about 16 million million comparisons for a simple loop.
    QByteArray needle(1024 * 1024, 'a');
    needle.back() = 'b';
    EXPECT_EQ(z_memmem(haystack.constData(), size_t(haystack.size()), needle.constData(),
                       size_t(needle.size())),
              nullptr);
    // The same input with a match at the very end, at offset 15728640, shows that the fast search
    // does not gain its speed by giving up early. Changing the last byte detaches the copy, so
    // haystack keeps its contents.
    QByteArray ending = haystack;
    ending.back() = 'b';
    EXPECT_EQ(offsetIn(ending.constData(), z_memmem(ending.constData(), size_t(ending.size()),
                                                    needle.constData(), size_t(needle.size()))),
              qint64(ending.size() - needle.size()));
}

TEST(ZByteSearch, Memrchr)
{
    const char bytes[] = "Received: a\nReceived: b\n";
    // Leaves out the terminating zero: 24 bytes, with line breaks at 11 and 23.
    const size_t length = sizeof bytes - 1;
    EXPECT_EQ(offsetIn(bytes, z_memrchr(bytes, '\n', length)), qint64(length - 1));
    // One byte less excludes the final line break, so the search falls back to the one at 11. This
    // is the way to step backwards through lines.
    EXPECT_EQ(offsetIn(bytes, z_memrchr(bytes, '\n', length - 1)), 11);
    EXPECT_EQ(offsetIn(bytes, z_memrchr(bytes, 'R', length)), 12);
    EXPECT_EQ(z_memrchr(bytes, '#', length), nullptr);
    EXPECT_EQ(z_memrchr(bytes, '\n', 0), nullptr);
    EXPECT_EQ(z_memrchr(nullptr, '\n', 4), nullptr);
    // The value arrives as the int 233. It must be compared as an unsigned char, because a signed
    // char would hold -23 and never be equal.
    const unsigned char high[] = {0x41, 0xE9, 0x42};
    EXPECT_EQ(z_memrchr(high, 0xE9, 3), high + 1);
}
