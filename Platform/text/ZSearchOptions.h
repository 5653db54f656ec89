#pragma once
// The platform's string search and comparison options, by their stored
// values (search terms archive them).

#include <QtGlobal>

using ZStringCompareOptions = quint64;
inline constexpr ZStringCompareOptions NSCaseInsensitiveSearch = 1;
inline constexpr ZStringCompareOptions NSLiteralSearch = 2;
inline constexpr ZStringCompareOptions NSBackwardsSearch = 4;
inline constexpr ZStringCompareOptions NSAnchoredSearch = 8;
inline constexpr ZStringCompareOptions NSNumericSearch = 64;
inline constexpr ZStringCompareOptions NSDiacriticInsensitiveSearch = 128;
inline constexpr ZStringCompareOptions NSWidthInsensitiveSearch = 256;
inline constexpr ZStringCompareOptions NSForcedOrderingSearch = 512;
inline constexpr ZStringCompareOptions NSRegularExpressionSearch = 1024;
