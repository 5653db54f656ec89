#pragma once
// String comparison options, numbered as the stored settings and callers
// expect, and the equality they define. Equality compares "comparison keys":
//
//   CaseInsensitive       full Unicode case folding ("Straße" = "STRASSE")
//   Literal               unit by unit; without it canonically equivalent
//                         texts are equal (precomposed "é" = "e" + U+0301)
//   DiacriticInsensitive  combining marks are ignored ("é" = "e")
//   WidthInsensitive      full-width and half-width forms equal their
//                         ordinary forms ("Ａ" = "A")
//
// Backwards, Anchored, Numeric, ForcedOrdering and RegularExpression steer
// searches and ordering, not equality, and leave the key alone. No locale
// takes part. Pure functions; any thread.

#include <QFlags>
#include <QString>

enum class ZStringCompareOption : quint32 {
    CaseInsensitive = 1,
    Literal = 2,
    Backwards = 4,
    Anchored = 8,
    Numeric = 64,
    DiacriticInsensitive = 128,
    WidthInsensitive = 256,
    ForcedOrdering = 512,
    RegularExpression = 1024,
};
Q_DECLARE_FLAGS(ZStringCompareOptions, ZStringCompareOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(ZStringCompareOptions)

// The form of the text that equality under the options compares. Two texts
// are equal under the options exactly when their keys are equal, so a hash
// of the key agrees with the equality. ASCII text takes a fast path.
QString zComparisonKey(const QString &text, ZStringCompareOptions options);

// Equality under the options. A null text equals an empty one.
bool zStringsEqual(const QString &a, const QString &b, ZStringCompareOptions options);
