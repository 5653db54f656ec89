/*
 * Carries a QColor through typedstream archives as an object of class "NSColor". On the way out
 * the colour is wrapped and encodeWithCoder writes it as RGB; on the way in initWithCoder turns
 * the kinds it knows into one QColor, which colorValue unwraps. The kind comes first and decides
 * which group of values is read next, so writer and reader must keep the same order and type
 * strings.
 */
#include "Ostrel/core/ZArchivedColor.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>

namespace {

void setUpArchivedColorClass(ZClass &) {}

// Stored components come from files: keep them inside the colour's range.
float clampedComponent(const QVariant &value)
{
    const float component = value.toFloat();
    // Comparisons with NaN are false, so std::clamp could not bring it into range; a stored 1.7
    // simply becomes 1.
    if (std::isnan(component)) return 0.0f;
    return std::clamp(component, 0.0f, 1.0f);
}

} // namespace

// Registered under the name the archives carry, not under the C++ name.
ZClass *ZArchivedColor::staticClass()
{
    static ZClass *const cls =
        ZClass::registerClass("NSColor", ZObject::staticClass(), 0, zFactoryFor<ZArchivedColor>(),
                              &setUpArchivedColorClass);
    return cls;
}

ZClass *ZArchivedColor::zclass() const
{
    return staticClass();
}

// Registers the class while the program loads, so that an archive naming "NSColor" can be read
// before other code has used this class.
[[maybe_unused]] static ZClass *const ZArchivedColor_zregistered = ZArchivedColor::staticClass();

QVariant ZArchivedColor::archivableValue(const QVariant &value)
{
    // Only an exact QColor is wrapped; a string such as "red", though convertible to one, passes
    // through unchanged.
    if (value.metaType() != QMetaType::fromType<QColor>()) return value;
    const QColor color = value.value<QColor>();
    if (!color.isValid()) return QVariant();
    return zVariant(std::make_shared<ZArchivedColor>(color));
}

QVariant ZArchivedColor::colorValue(const QVariant &value)
{
    if (const auto archived = zObject<ZArchivedColor>(value))
        return QVariant::fromValue(archived->color());
    return value;
}

QByteArray ZArchivedColor::archivedData(const QColor &color)
{
    if (!color.isValid()) return QByteArray();
    return ZArchiver::archivedDataWithRootObject(std::make_shared<ZArchivedColor>(color));
}

bool ZArchivedColor::isEqual(const ZObject &other) const
{
    const auto *color = dynamic_cast<const ZArchivedColor *>(&other);
    // QColor also compares the colour model, so the same red held as RGB and as HSV is not equal,
    // though both hash alike.
    return color && color->m_color == m_color;
}

size_t ZArchivedColor::hash() const
{
    return qHash(m_color.rgba64());
}

void ZArchivedColor::encodeWithCoder(ZArchiver &coder) const
{
    // A colour held as HSV or CMYK therefore comes back from the archive as RGB.
    const QColor rgb = m_color.toRgb();
    coder.encodeChar(CalibratedRGB);
    coder.encodeValuesOfObjCTypes("ffff", {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()});
}

void ZArchivedColor::initWithCoder(ZUnarchiver &coder)
{
    const qint8 kind = coder.decodeChar();
    switch (kind) {
    case CalibratedRGB:
    case DeviceRGB: {
        const QVariantList c = coder.decodeValuesOfObjCTypes("ffff");
        m_color = QColor::fromRgbF(clampedComponent(c[0]), clampedComponent(c[1]),
                                   clampedComponent(c[2]), clampedComponent(c[3]));
        return;
    }
    case CalibratedWhite:
    case DeviceWhite: {
        const QVariantList c = coder.decodeValuesOfObjCTypes("ff");
        // The one grey level fills red, green and blue, and the second float is alpha: 0.5 and 1
        // give an opaque mid grey.
        const float white = clampedComponent(c[0]);
        m_color = QColor::fromRgbF(white, white, white, clampedComponent(c[1]));
        return;
    }
    case DeviceCMYK: {
        const QVariantList c = coder.decodeValuesOfObjCTypes("fffff");
        m_color = QColor::fromCmykF(clampedComponent(c[0]), clampedComponent(c[1]),
                                    clampedComponent(c[2]), clampedComponent(c[3]),
                                    clampedComponent(c[4]))
                      .toRgb();
        return;
    }
    case Named: {
        const QVariantList c = coder.decodeValuesOfObjCTypes("@@@");
        // The two names are decoded only to get past them in the stream; a third object that is
        // null or of another class raises.
        const auto color = zObject<ZArchivedColor>(c[2]);
        if (!color)
            ZException::raise(NSInvalidUnarchiveOperationException,
                              "a named colour without a colour of its own");
        m_color = color->m_color;
        return;
    }
    // The layout after an unknown kind is not known either, so reading cannot go on past it.
    default:
        ZException::raise(NSInvalidUnarchiveOperationException, "colours of kind %d are not read",
                          int(kind));
    }
}
