#include "ZAppKit/extensions/ZFontExtensions.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace zak {

bool fontWithFamily(const QString &family, quint64 traits)
{
    if (!QFontDatabase::families().contains(family))
        return false;
    for (const QString &style : QFontDatabase::styles(family)) {
        quint64 mask = 0;
        mask |= QFontDatabase::italic(family, style) ? ZItalicFontMask : ZUnitalicFontMask;
        mask |= QFontDatabase::weight(family, style) >= QFont::DemiBold ? ZBoldFontMask
                                                                         : ZUnboldFontMask;
        if (QFontDatabase::isFixedPitch(family, style))
            mask |= ZFixedPitchFontMask;
        if ((mask & traits) == traits)
            return true;
    }
    return false;
}

} // namespace zak
