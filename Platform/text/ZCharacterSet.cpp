/*
 * Wraps ICU code point sets as immutable values. Each factory fills a local set, passes it to
 * frozen() and keeps the result behind a shared pointer to const, so copying an object copies only
 * the pointer. Queries read through that pointer without a null check, and set operations build a
 * new set instead of changing one.
 */
#include "Platform/text/ZCharacterSet.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <cstdlib>

struct ZCharacterSet::Impl {
    icu::UnicodeSet set;
};

namespace {
constexpr qint64 maxCodePoint = 0x10FFFF;

// Frozen sets are safe to read from many threads at once.
std::shared_ptr<const ZCharacterSet::Impl> frozen(icu::UnicodeSet &&set)
{
    // Filled through a non-const pointer and frozen before it is returned as const; a frozen set
    // ignores later changes, so the assignment has to come first.
    auto impl = std::make_shared<ZCharacterSet::Impl>();
    impl->set = std::move(set);
    impl->set.freeze();
    return impl;
}

// Our own literal patterns: a failure is a broken build, not bad input.
icu::UnicodeSet fromPattern(const char16_t *pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern), status);
    if (U_FAILURE(status))
        std::abort();
    return set;
}

const std::shared_ptr<const ZCharacterSet::Impl> &emptyImpl()
{
    // Default-constructed sets share this one heap object, which the static reference keeps alive
    // to the end of the process.
    static const std::shared_ptr<const ZCharacterSet::Impl> &impl =
        *new std::shared_ptr<const ZCharacterSet::Impl>(frozen(icu::UnicodeSet()));
    return impl;
}
} // namespace

ZCharacterSet::ZCharacterSet() : d(emptyImpl()) {}
ZCharacterSet::ZCharacterSet(std::shared_ptr<const Impl> impl) : d(std::move(impl)) {}
ZCharacterSet::~ZCharacterSet() = default;
// Declaring the copy operations leaves the class without move operations, so std::move on a set
// copies it and the source keeps a usable d.
ZCharacterSet::ZCharacterSet(const ZCharacterSet &) = default;
ZCharacterSet &ZCharacterSet::operator=(const ZCharacterSet &) = default;

// Never destroyed: code running at exit may still test characters.
#define Z_NAMED_SET(function, pattern)                                                             \
    const ZCharacterSet &ZCharacterSet::function()                                                 \
    {                                                                                              \
        static const ZCharacterSet &set = *new ZCharacterSet(frozen(fromPattern(pattern)));        \
        return set;                                                                                \
    }

// The doubled backslashes leave the escapes for ICU's pattern parser to read, not the compiler.
Z_NAMED_SET(whitespaceCharacterSet, u"[\\u0009\\p{Zs}]")
Z_NAMED_SET(whitespaceAndNewlineCharacterSet, u"[\\u0009-\\u000D\\u0085\\p{Z}]")
Z_NAMED_SET(newlineCharacterSet, u"[\\u000A-\\u000D\\u0085\\u2028\\u2029]")
Z_NAMED_SET(punctuationCharacterSet, u"[\\p{P}]")
Z_NAMED_SET(controlCharacterSet, u"[\\p{Cc}\\p{Cf}]")
Z_NAMED_SET(uppercaseLetterCharacterSet, u"[\\p{Lu}\\p{Lt}]")
Z_NAMED_SET(lowercaseLetterCharacterSet, u"[\\p{Ll}]")
Z_NAMED_SET(letterCharacterSet, u"[\\p{L}\\p{M}]")
Z_NAMED_SET(alphanumericCharacterSet, u"[\\p{L}\\p{M}\\p{N}]")
Z_NAMED_SET(decimalDigitCharacterSet, u"[\\p{Nd}]")

#undef Z_NAMED_SET

ZCharacterSet ZCharacterSet::characterSetWithCharactersInString(const QString &characters)
{
    if (characters.isEmpty())
        return ZCharacterSet();
    icu::UnicodeSet set;
    const qsizetype n = characters.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = characters.at(i).unicode();
        // The bound is tested before the next unit is read, so a high surrogate at the end of the
        // text is added alone. D83D DE00 becomes the single member U+1F600.
        if (QChar::isHighSurrogate(unit) && i + 1 < n
            && QChar::isLowSurrogate(characters.at(i + 1).unicode())) {
            set.add(UChar32(QChar::surrogateToUcs4(unit, characters.at(i + 1).unicode())));
            ++i;
        } else {
            set.add(UChar32(unit));
        }
    }
    return ZCharacterSet(frozen(std::move(set)));
}

ZCharacterSet ZCharacterSet::characterSetWithRange(ZRange range)
{
    // Returning early for a location past the last code point keeps the subtraction below from
    // going negative.
    if (range.length <= 0 || range.location > maxCodePoint)
        return ZCharacterSet();
    // A negative start is clipped while the end still counts from the original location: location
    // -3 with length 5 gives last = 1, so the set is U+0000-U+0001.
    const qint64 first = range.location < 0 ? 0 : range.location;
    // location + length may overflow for huge ranges: compare against what is left.
    const qint64 last = range.length - 1 > maxCodePoint - range.location
                            ? maxCodePoint
                            : range.location + range.length - 1;
    // Reached when the whole range lies below zero: location -10 with length 5 ends at -6.
    if (last < first)
        return ZCharacterSet();
    // Both bounds are inclusive.
    icu::UnicodeSet set{UChar32(first), UChar32(last)};
    return ZCharacterSet(frozen(std::move(set)));
}

bool ZCharacterSet::characterIsMember(char16_t unit) const
{
    return d->set.contains(UChar32(unit));
}

bool ZCharacterSet::longCharacterIsMember(char32_t codePoint) const
{
    // The limit is checked before the cast, since a large char32_t would turn negative as the
    // signed UChar32.
    return codePoint <= char32_t(maxCodePoint) && d->set.contains(UChar32(codePoint));
}

bool ZCharacterSet::isEmpty() const
{
    return d->set.isEmpty();
}

ZCharacterSet ZCharacterSet::invertedSet() const
{
    // A copy of a frozen set stays frozen; build a thawed one to change it.
    icu::UnicodeSet set;
    set.addAll(d->set);
    // Surrogate code points take part too, so inverting the empty set gives all of
    // U+0000-U+10FFFF.
    set.complement();
    return ZCharacterSet(frozen(std::move(set)));
}

ZCharacterSet ZCharacterSet::unitedWithCharacterSet(const ZCharacterSet &other) const
{
    icu::UnicodeSet set;
    set.addAll(d->set);
    set.addAll(other.d->set);
    return ZCharacterSet(frozen(std::move(set)));
}

bool operator==(const ZCharacterSet &a, const ZCharacterSet &b)
{
    // Copies match by pointer at once; sets built separately are still equal when their contents
    // are.
    return a.d == b.d || a.d->set == b.d->set;
}

QString ZCharacterSet::description() const
{
    icu::UnicodeString pattern;
    // The true argument escapes unprintable characters, which keeps control characters out of the
    // output.
    d->set.toPattern(pattern, true);
    return QString(reinterpret_cast<const QChar *>(pattern.getBuffer()), pattern.length());
}
