#pragma once
// The equality that string comparison options (Platform/text/ZSearchOptions.h)
// define. Equality compares "comparison keys":
//
//   NSCaseInsensitiveSearch       full Unicode case folding ("Straße" = "STRASSE")
//   NSLiteralSearch               unit by unit; without it canonically equivalent
//                                 texts are equal (precomposed "é" = "e" + U+0301)
//   NSDiacriticInsensitiveSearch  combining marks are ignored ("é" = "e")
//   NSWidthInsensitiveSearch      full-width and half-width forms equal their
//                                 ordinary forms ("Ａ" = "A")
//
// The backwards, anchored, numeric, forced-ordering and regular-expression
// options steer searches and ordering, not equality, and leave the key alone.
// No locale takes part. Pure functions; any thread.

#include <QString>

#include "Platform/text/ZSearchOptions.h"

// The form of the text that equality under the options compares. Two texts
// are equal under the options exactly when their keys are equal, so a hash
// of the key agrees with the equality. ASCII text takes a fast path.
QString zComparisonKey(const QString &text, ZStringCompareOptions options);

// Equality under the options. A null text equals an empty one.
bool zStringsEqual(const QString &a, const QString &b, ZStringCompareOptions options);
