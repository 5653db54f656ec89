#pragma once
// ZCharacterSet: an immutable set of Unicode code points, for the character
// classes text code tests against (white space, line ends, punctuation, a set
// made from a string or a range). The named sets follow the classic desktop
// definitions, built from the Unicode general categories of the ICU data:
//
//   whitespace              tab and the space separators (Zs)
//   whitespaceAndNewline    whitespace, newline and the other separators (Z*)
//   newline                 U+000A-U+000D, U+0085, U+2028, U+2029
//   punctuation             P*
//   control                 Cc and Cf
//   uppercaseLetter         Lu and Lt
//   lowercaseLetter         Ll
//   letter                  L* and M*
//   alphanumeric            L*, M* and N*
//   decimalDigit            Nd
//
// Value type: copies share one frozen set, so any thread may read a set, and
// the named sets are built once per process, on first use, and never freed.

#include <QMetaType>
#include <QString>
#include <memory>

#include "Platform/core/ZRange.h"

class ZCharacterSet {
public:
    // The empty set.
    ZCharacterSet();
    ~ZCharacterSet();
    ZCharacterSet(const ZCharacterSet &);
    ZCharacterSet &operator=(const ZCharacterSet &);

    static const ZCharacterSet &whitespaceCharacterSet();
    static const ZCharacterSet &whitespaceAndNewlineCharacterSet();
    static const ZCharacterSet &newlineCharacterSet();
    static const ZCharacterSet &punctuationCharacterSet();
    static const ZCharacterSet &controlCharacterSet();
    static const ZCharacterSet &uppercaseLetterCharacterSet();
    static const ZCharacterSet &lowercaseLetterCharacterSet();
    static const ZCharacterSet &letterCharacterSet();
    static const ZCharacterSet &alphanumericCharacterSet();
    static const ZCharacterSet &decimalDigitCharacterSet();

    // The characters of the text; a surrogate pair counts as its code point, a
    // lone surrogate as itself. A null or empty text gives the empty set.
    static ZCharacterSet characterSetWithCharactersInString(const QString &characters);
    // The code points location ... location + length - 1. Parts outside
    // U+0000-U+10FFFF hold no character and are left out; an empty (or
    // negative) range gives the empty set.
    static ZCharacterSet characterSetWithRange(ZRange range);

    // Membership of one UTF-16 unit (a surrogate unit is tested as itself).
    bool characterIsMember(char16_t unit) const;
    // Membership of a code point; values beyond U+10FFFF are never members.
    bool longCharacterIsMember(char32_t codePoint) const;
    bool isEmpty() const;

    // Every code point of U+0000-U+10FFFF that is not in this set.
    ZCharacterSet invertedSet() const;
    // The code points of this set and of the other.
    ZCharacterSet unitedWithCharacterSet(const ZCharacterSet &other) const;

    friend bool operator==(const ZCharacterSet &a, const ZCharacterSet &b);

    // The set as a pattern of ranges ("[a-z\u00E9]"), for logs and test output.
    QString description() const;

    struct Impl;

private:
    explicit ZCharacterSet(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> d;
};
Q_DECLARE_METATYPE(ZCharacterSet)
