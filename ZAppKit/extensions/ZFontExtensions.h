#pragma once
// Whether an installed font family has a member with chosen traits. Main
// thread only.

#include <QString>

class QFont;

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

// Whether the font gives every printable ASCII character and the space one
// advance, as a font that lines up text in columns does. Judged by the
// glyphs: fontconfig's spacing, which QFontInfo::fixedPitch() and
// QFontDatabase::isFixedPitch() report, calls a monospace family with a few
// double-width glyphs (Noto Sans Mono, the monospace default of many
// desktops) dual-spaced, and refusing it refuses the system's own font.
// The font as it resolves (a missing family is judged by its stand-in).
bool isFixedPitch(const QFont &font);

} // namespace zak
