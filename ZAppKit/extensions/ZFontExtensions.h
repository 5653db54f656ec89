#pragma once
// Whether an installed font family has a member with chosen traits. Main
// thread only.

#include <QString>

enum ZFontTraitMask : quint64 {
    ZItalicFontMask = 0x1,
    ZBoldFontMask = 0x2,
    ZUnboldFontMask = 0x4,
    ZFixedPitchFontMask = 0x400,
    ZUnitalicFontMask = 0x1000000,
};

namespace zak {

// True when some style of the family has every trait of the mask. False for
// a family that is not installed and for traits other than the ones above,
// which the font database does not tell.
bool fontWithFamily(const QString &family, quint64 traits);

} // namespace zak
