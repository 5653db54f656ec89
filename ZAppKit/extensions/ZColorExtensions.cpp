/*
 * Turns colours into stored text and back, and reads two row colours from the palette; nothing
 * here keeps state.
 */
#include "ZAppKit/extensions/ZColorExtensions.h"

#include "Platform/core/ZFormat.h"

#include <QApplication>
#include <QPalette>
#include <cctype>

namespace {

// The single-precision value of 255.99999: every component in [0, 1] maps
// to 0..255 with 1.0 still giving 255.
constexpr double componentScale = 255.99998474121094;


} // namespace

namespace zak {

QString ZAK_hexadecimalCode(const QColor &color)
{
    if (!color.isValid())
        return QString();
    const QColor rgb = color.toRgb();
    // A colour read from text gives the same text back: byte 51 is 0.2, and 0.2 times the scale is
    // about 51.2, cut to 51, which is 33 in hexadecimal.
    auto component = [](float value) { return unsigned(double(value) * componentScale); };
    return zFormat("#%02x%02x%02x", component(rgb.redF()), component(rgb.greenF()),
                   component(rgb.blueF()));
}

QColor ZAK_colorWithHexadecimalCode(const QString &code)
{
    if (code.size() != 7 || code.at(0) != QLatin1Char('#'))
        return QColor();
    // QByteArray::fromHex skips characters that are not digits, so a bad one let through would
    // leave fewer than the three bytes indexed below.
    for (qsizetype i = 1; i < 7; ++i)
        if (code.at(i).unicode() >= 0x80 || !std::isxdigit(code.at(i).toLatin1()))
            return QColor();
    const QByteArray bytes = QByteArray::fromHex(code.mid(1).toLatin1());
    return QColor::fromRgbF(quint8(bytes[0]) / 255.0f, quint8(bytes[1]) / 255.0f,
                            quint8(bytes[2]) / 255.0f, 1.0f);
}

QList<QColor> ZAK_controlAlternatingRowBackgroundColors()
{
    const QPalette palette = QApplication::palette();
    return {palette.color(QPalette::Base), palette.color(QPalette::AlternateBase)};
}

} // namespace zak
