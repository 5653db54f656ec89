/*
 * Decides whether an installed family has a style with the wanted traits by building a trait mask
 * for each style; the fixed-pitch bit is measured from glyphs by isFixedPitch.
 */
#include "ZAppKit/extensions/ZFontExtensions.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <cmath>

namespace {

// Large enough that hinting cannot round two different advances alike.
constexpr int fixedPitchProbePointSize = 48;

} // namespace

namespace zak {

bool isFixedPitch(const QFont &font)
{
    QFont probe = font;
    probe.setPointSize(fixedPitchProbePointSize);
    const QFontMetricsF metrics(probe);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char(' '));
    if (advance <= 0)
        return false;
    // A glyph may differ from the space by one percent: with a space of 40, an advance of 40.3
    // passes and one of 41 does not.
    for (char16_t c = 0x21; c < 0x7F; ++c)
        if (std::abs(metrics.horizontalAdvance(QChar(c)) - advance) > advance / 100)
            return false;
    return true;
}

bool fontWithFamily(const QString &family, quint64 traits)
{
    if (!QFontDatabase::families().contains(family))
        return false;
    for (const QString &style : QFontDatabase::styles(family)) {
        quint64 mask = 0;
        mask |= QFontDatabase::italic(family, style) ? ZItalicFontMask : ZUnitalicFontMask;
        mask |= QFontDatabase::weight(family, style) >= QFont::DemiBold ? ZBoldFontMask
                                                                         : ZUnboldFontMask;
        if (isFixedPitch(QFontDatabase::font(family, style, fixedPitchProbePointSize)))
            mask |= ZFixedPitchFontMask;
        // All requested bits must come from one style: 0x3 needs a style that is both italic and
        // bold, while 0 accepts the first style.
        if ((mask & traits) == traits)
            return true;
    }
    return false;
}

} // namespace zak
