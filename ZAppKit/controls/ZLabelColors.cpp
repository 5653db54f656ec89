/*
 * Finds a label's colour and translated name in a constant table indexed by the label number, so
 * the order of the rows is part of the contract.
 */
#include "ZAppKit/controls/ZLabelColors.h"

#include <QCoreApplication>
#include <array>

namespace {

struct Label {
    const char *name;
    QRgb rgb;
};

// "None" has no colour of its own: it is shown as white.
constexpr std::array<Label, 8> labels{{
    {QT_TRANSLATE_NOOP("Labels", "None"), 0xffffff},
    {QT_TRANSLATE_NOOP("Labels", "Gray"), 0xa8a8a8},
    {QT_TRANSLATE_NOOP("Labels", "Green"), 0xb3e35b},
    {QT_TRANSLATE_NOOP("Labels", "Purple"), 0xc88cdf},
    {QT_TRANSLATE_NOOP("Labels", "Blue"), 0x5eb5ff},
    {QT_TRANSLATE_NOOP("Labels", "Yellow"), 0xf5e359},
    {QT_TRANSLATE_NOOP("Labels", "Red"), 0xfc615d},
    {QT_TRANSLATE_NOOP("Labels", "Orange"), 0xfca95a},
}};

} // namespace

bool PWLGetLabel(qint16 label, QColor *colour, QString *name)
{
    // Checked while still signed: -1 turned into size_t would be a huge index.
    if (label < 0 || label >= qint16(labels.size()))
        return false;
    const Label &entry = labels[size_t(label)];
    // fromRgb ignores the alpha byte, so 0xa8a8a8, which has none, comes out opaque.
    if (colour)
        *colour = QColor::fromRgb(entry.rgb);
    if (name)
        *name = QCoreApplication::translate("Labels", entry.name);
    return true;
}
