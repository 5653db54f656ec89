#include "ZBasic/support/ZByteSearch.h"

#include <cstring>

qint64 ZIndexOfCharacter(const char *bytes, size_t length, char value, ZByteMatch match,
                         ZSearchDirection direction)
{
    if (!bytes || length == 0)
        return ZNotFound;
    const bool wantEqual = match == ZByteMatch::Matching;
    if (direction == ZSearchDirection::Forward) {
        if (wantEqual) {
            const void *hit = std::memchr(bytes, static_cast<unsigned char>(value), length);
            return hit ? qint64(static_cast<const char *>(hit) - bytes) : ZNotFound;
        }
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] != value)
                return qint64(i);
        }
        return ZNotFound;
    }
    for (size_t i = length; i-- > 0;) {
        if ((bytes[i] == value) == wantEqual)
            return qint64(i);
    }
    return ZNotFound;
}

qint64 ZIndexOfCharacterUsingFunction(const char *bytes, size_t length, int (*function)(int),
                                      ZByteMatch match, ZSearchDirection direction)
{
    if (!bytes || length == 0 || !function)
        return ZNotFound;
    const bool wanted = match == ZByteMatch::Matching;
    // The <cctype> functions take an unsigned char value; a plain char may be negative.
    auto test = [&](size_t i) {
        return (function(static_cast<unsigned char>(bytes[i])) != 0) == wanted;
    };
    if (direction == ZSearchDirection::Forward) {
        for (size_t i = 0; i < length; ++i) {
            if (test(i))
                return qint64(i);
        }
    } else {
        for (size_t i = length; i-- > 0;) {
            if (test(i))
                return qint64(i);
        }
    }
    return ZNotFound;
}

bool ZStartsWithBytes(const char *bytes, size_t length, const char *other, size_t otherLength,
                      ZBytePosition position)
{
    if (!bytes || !other || length == 0 || otherLength == 0 || otherLength > length)
        return false;
    const char *start = position == ZBytePosition::AtStart ? bytes : bytes + (length - otherLength);
    return std::memcmp(start, other, otherLength) == 0;
}

const void *z_memrchr(const void *buffer, int value, size_t length)
{
    if (!buffer || length == 0)
        return nullptr;
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    const auto wanted = static_cast<unsigned char>(value);
    for (size_t i = length; i-- > 0;) {
        if (bytes[i] == wanted)
            return bytes + i;
    }
    return nullptr;
}

const void *z_memmem(const void *haystack, size_t haystackLength, const void *needle,
                     size_t needleLength)
{
    if (!haystack || !needle || haystackLength == 0 || needleLength == 0
        || needleLength > haystackLength)
        return nullptr;
    // The C library's search is linear in the worst case (two-way for long
    // needles); trying the needle at every start was quadratic, which a
    // message built to defeat it (a long run of one byte) turns into a hang.
    return ::memmem(haystack, haystackLength, needle, needleLength);
}

const void *z_memrmem(const void *haystack, size_t haystackLength, const void *needle,
                      size_t needleLength)
{
    if (!haystack || !needle || haystackLength == 0 || needleLength == 0
        || needleLength > haystackLength)
        return nullptr;
    const auto *hay = static_cast<const unsigned char *>(haystack);
    const auto *pin = static_cast<const unsigned char *>(needle);
    // Starting at the last place the needle fits skips hits too close to the end.
    for (size_t i = haystackLength - needleLength + 1; i-- > 0;) {
        if (hay[i] == pin[0] && std::memcmp(hay + i + 1, pin + 1, needleLength - 1) == 0)
            return hay + i;
    }
    return nullptr;
}
