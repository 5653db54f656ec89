// Colours in the archive form the settings keep them in: the exact bytes
// written, the other kinds older files hold, and what a damaged or foreign
// colour gives.
#include "Ostrel/core/ZArchivedColor.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {

// Every archive that colorArchive() builds opens with these bytes; the root group follows directly
// after them.
const QByteArray colorArchiveHeader = QByteArray::fromHex("040b73747265616d747970656481e803");

// A root "@" group holding an NSColor (class chain NSColor 0, NSObject 0)
// with the given kind and component group.
QByteArray colorArchive(char kind, const QByteArray &types, const QByteArray &values)
{
    // The length byte is taken from the types, 4 for "ffff", while the values are added unchecked.
    // The caller has to supply values that fit the types. The kind is not compared with them
    // either, which lets a test pair a kind with the wrong number of components.
    return colorArchiveHeader + QByteArray::fromHex("840140") + QByteArray::fromHex("8484") +
           QByteArray::fromHex("84074e53436f6c6f72") + QByteArray::fromHex("00") +
           QByteArray::fromHex("8484084e534f626a656374") + QByteArray::fromHex("0085") +
           QByteArray::fromHex("840163") + QByteArray(1, kind) + "\x84" + char(types.size()) +
           types + values + QByteArray::fromHex("86");
}

// Writes the named form (catalog, name, colour) as older settings hold it.
class ZNamedColorWriter : public ZArchivedColor {
    Z_OBJECT(ZNamedColorWriter)
public:
    // The archive has to name the base class, so that reading it back takes the ordinary path of
    // ZArchivedColor and not this test class.
    ZClass *classForCoder() const override { return ZArchivedColor::staticClass(); }
    void encodeWithCoder(ZArchiver &coder) const override
    {
        // The kind is written ahead of the group, because it tells the reader what the group
        // holds.
        coder.encodeChar(ZArchivedColor::Named);
        coder.encodeValuesOfObjCTypes(
            "@@@", {QStringLiteral("System"), QStringLiteral("textColor"),
                    zVariant(std::make_shared<ZArchivedColor>(QColor(Qt::magenta)))});
    }
};

// Takes the same way as a stored setting: unarchive, then turn the object into a colour. A value
// that holds no colour gives an invalid QColor, while a ZException passes through to the caller.
QColor readArchivedColor(const QByteArray &archive)
{
    return ZArchivedColor::colorValue(ZUnarchiver::unarchiveObjectWithData(archive))
        .value<QColor>();
}

} // namespace

// The definition stands outside the unnamed namespace, which is closed before it and opened again
// after it.
Z_DEFINE_CLASS(ZNamedColorWriter, ZArchivedColor, 0) {}

namespace {

TEST(ZArchivedColorTest, WritesCalibratedRGBWithTheFloatsOfItsComponents)
{
    // 1 and 0 take the integer form; the half (32768 of 65535, as a colour
    // keeps it) the real one.
    const QColor color = QColor::fromRgba64(65535, 0, 32768, 65535);
    const QByteArray expected = colorArchive(1, "ffff",
                                             QByteArray::fromHex("0100"
                                                                 "838000003f"
                                                                 "01"));
    // Both sides are compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(ZArchivedColor::archivedData(color).toHex(), expected.toHex());
    EXPECT_EQ(readArchivedColor(expected), color);
    // An invalid colour gives null data, so it cannot come back as black.
    EXPECT_TRUE(ZArchivedColor::archivedData(QColor()).isNull());
}

TEST(ZArchivedColorTest, ReadsTheKindsOlderSettingsHold)
{
    const QByteArray half = QByteArray::fromHex("830000003f");
    // The white kinds have a grey and an alpha, and the grey goes to all three channels. CMYK has
    // four inks and an alpha; toRgb() is needed because QColor also compares the colour model.
    // Values are held to 0 through 1, so 5 reads as 1.
    const struct {
        const char *name;
        QByteArray archive;
        QColor expected;
    } cases[] = {
        {"device RGB", colorArchive(2, "ffff", QByteArray::fromHex("000100") + half),
         QColor::fromRgbF(0, 1, 0, 0.5f)},
        {"calibrated white", colorArchive(3, "ff", half + QByteArray::fromHex("01")),
         QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1)},
        {"device white", colorArchive(4, "ff", QByteArray::fromHex("0000")),
         QColor::fromRgbF(0, 0, 0, 0)},
        {"device CMYK", colorArchive(5, "fffff", QByteArray::fromHex("0001000001")),
         QColor::fromCmykF(0, 1, 0, 0, 1).toRgb()},
        {"out of range is clamped", colorArchive(1, "ffff", QByteArray::fromHex("05ff0001")),
         QColor::fromRgbF(1, 0, 0, 1)},
        {"not a number reads 0", colorArchive(1, "ffff", QByteArray::fromHex("830000c07f010101")),
         QColor::fromRgbF(0, 1, 1, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readArchivedColor(c.archive), c.expected);
    }
}

TEST(ZArchivedColorTest, ReadsANamedColourAsTheColourItCarries)
{
    const QByteArray archive =
        ZArchiver::archivedDataWithRootObject(std::make_shared<ZNamedColorWriter>());
    // Makes sure that the named form was really written, since the colour check alone would also
    // pass for a plain RGB archive.
    EXPECT_TRUE(archive.contains("textColor"));
    // Magenta is the colour nested in the group, so the result comes from there and not from
    // looking up the name.
    EXPECT_EQ(readArchivedColor(archive), QColor(Qt::magenta));
}

TEST(ZArchivedColorTest, RefusesKindsItDoesNotKnow)
{
    // The group is well formed here, so the unknown kind 9 alone is the reason for the refusal.
    EXPECT_THROW(readArchivedColor(colorArchive(9, "ffff", QByteArray::fromHex("01010101"))),
                 ZException);
    // Kind 1 is known but needs four components; two are refused and not filled up with defaults.
    EXPECT_THROW(readArchivedColor(colorArchive(1, "ff", QByteArray::fromHex("0101"))), ZException);
}

} // namespace
