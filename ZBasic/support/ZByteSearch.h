#pragma once
// Searches over raw byte buffers given as a pointer and a length: the header
// tokenizer, the charset code and the data extensions build on them. Each
// function accepts a null pointer or a zero length and then finds nothing
// (ZNotFound, a null pointer, or false). Pure functions; any thread.

#include <QtGlobal>
#include <cstddef>

#include "Platform/core/ZRange.h"

enum class ZSearchDirection { Forward, Backward };
// Which bytes a search stops at: those that match (equal the value, or make
// the class function answer true) or those that do not.
enum class ZByteMatch { Matching, NotMatching };
enum class ZBytePosition { AtStart, AtEnd };

// The first (Forward) or last (Backward) index whose byte is, or is not, the
// value; ZNotFound when there is none.
qint64 ZIndexOfCharacter(const char *bytes, size_t length, char value, ZByteMatch match,
                         ZSearchDirection direction);

// The first or last index whose byte gives the wanted answer from a
// character-class function of the <cctype> kind (isspace, isascii, ...); the
// function's answer counts as true when it is not 0. ZNotFound when there is
// none or the function is null.
qint64 ZIndexOfCharacterUsingFunction(const char *bytes, size_t length, int (*function)(int),
                                      ZByteMatch match, ZSearchDirection direction);

// Whether the bytes begin (AtStart) or end (AtEnd) with the other bytes.
// False when the other bytes are empty or longer than the bytes.
bool ZStartsWithBytes(const char *bytes, size_t length, const char *other, size_t otherLength,
                      ZBytePosition position);

// The last position of the byte value, or null.
const void *z_memrchr(const void *buffer, int value, size_t length);
// The first position of the needle in the haystack, or null; null also for an
// empty needle or one longer than the haystack. Linear in the worst case.
const void *z_memmem(const void *haystack, size_t haystackLength, const void *needle,
                     size_t needleLength);
// The last position at which the whole needle lies in the haystack, or null,
// with the same null cases as z_memmem.
const void *z_memrmem(const void *haystack, size_t haystackLength, const void *needle,
                      size_t needleLength);
