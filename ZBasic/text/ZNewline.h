#pragma once
// Line-end conventions shared by the byte and text line helpers.

#include <QtGlobal>

namespace zb {

// Newline types as stored values: what newlineType answers and what the
// conversions accept (all but Mixed).
enum ZNewlineType : qint64 {
    ZNewlineTypeCR = 0,
    ZNewlineTypeLF = 1,
    ZNewlineTypeCRLF = 2,
    ZNewlineTypeNone = 3,
    ZNewlineTypeMixed = 4,
};

// Whether split lines keep their line ends.
enum class ZLineEnds { Keep, Drop };

} // namespace zb
