#include "ZAppKit/extensions/ZColorExtensions.h"

#include "Platform/core/ZFormat.h"

#include <QApplication>
#include <QPalette>

namespace {

// The single-precision value of 255.99999: every component in [0, 1] maps
// to 0..255 with 1.0 still giving 255.
constexpr double componentScale = 255.99998474121094;

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

namespace zak {

QString ZAK_hexadecimalCode(const QColor &color)
{
    if (!color.isValid())
        return QString();
    const QColor rgb = color.toRgb();
    auto component = [](float value) { return unsigned(double(value) * componentScale); };
    return zFormat("#%02x%02x%02x", component(rgb.redF()), component(rgb.greenF()),
                   component(rgb.blueF()));
}

QColor ZAK_colorWithHexadecimalCode(const QString &code)
{
    if (code.size() != 7 || code.at(0) != QLatin1Char('#'))
        return QColor();
    float components[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hexDigit(code.at(1 + 2 * i)), low = hexDigit(code.at(2 + 2 * i));
        if (high < 0 || low < 0)
            return QColor();
        components[i] = float(high * 16 + low) / 255.0f;
    }
    return QColor::fromRgbF(components[0], components[1], components[2], 1.0f);
}

QList<QColor> ZAK_controlAlternatingRowBackgroundColors()
{
    const QPalette palette = QApplication::palette();
    return {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)};
}

} // namespace zak
