#pragma once
// ZArchivedColor: a colour in the typedstream archive form the settings keep
// colours in: class "NSColor" (version 0), a "c" group with the colour's kind,
// then its components as floats in one group. Writing always gives kind 1,
// calibrated RGB with alpha ("ffff"). Reading also takes device RGB (2),
// calibrated and device white with alpha (3, 4, "ff"), device CMYK with alpha
// (5, "fffff") and a named colour (6, "@@@": catalog name, colour name and
// the colour itself, which is what is kept). Components outside 0..1 are
// clamped (not a number reads as 0); any other kind is not one of our
// archives and raises NSInvalidUnarchiveOperationException.
//
// Holders work with QColor: archivableValue and colorValue convert at the
// edge of the archive. Immutable once read; any thread.

#include <QByteArray>
#include <QColor>
#include <QVariant>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

class ZArchivedColor : public ZObject, public ZCoding {
    Z_OBJECT(ZArchivedColor)
public:
    // The kinds of the archived form.
    enum Kind : qint8 {
        CalibratedRGB = 1,
        DeviceRGB = 2,
        CalibratedWhite = 3,
        DeviceWhite = 4,
        DeviceCMYK = 5,
        Named = 6,
    };

    ZArchivedColor() = default;
    explicit ZArchivedColor(const QColor &color) : m_color(color) {}

    QColor color() const { return m_color; }

    // A QColor as the object the archiver writes; any other value unchanged.
    static QVariant archivableValue(const QVariant &value);
    // The QColor of an unarchived colour object; any other value unchanged.
    static QVariant colorValue(const QVariant &value);
    // The archive of the colour as its root object (class defaults hold
    // colours in this form); null for an invalid colour.
    static QByteArray archivedData(const QColor &color);

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QColor m_color;
};
