/*
 * Keeps each label's colour and name in the property holder under keys numbered by label, so that
 * a user's value and its default meet under the same key. Defaults come from a fixed table, with
 * the names asked of the desktop. The getters check the label number before they look anything up,
 * and the menu items and their images are built from those getters, so they show whatever the
 * holder answers at that moment.
 */
#include "Ostrel/core/ZLabelsProperty.h"

#include "Ostrel/core/ZArchivedColor.h"
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZSharedProperty.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/controls/ZLabelColors.h"

#include <QAction>
#include <QIcon>
#include <QPainter>

namespace {

const QString labelsHolderKey = QStringLiteral("LabelsProperty");
const QString entireRowKey = QStringLiteral("UseColorForEntireRow");
const QString fillBackgroundKey = QStringLiteral("FillBackground");

// Colour components run from 0 to 1, as QColor::fromRgbF takes them. The order of the entries is
// the label order, while systemLabel follows the desktop's own numbering: label 2 is the second
// entry and asks for file label 3.
struct DefaultLabel {
    float red;
    float green;
    float blue;
    qint16 systemLabel; // the desktop's file label whose name the label takes
};

// Labels 1 to 7.
constexpr DefaultLabel defaultLabels[] = {
    {0.78f, 0.816f, 0.859f, 1},  {0.843f, 0.706f, 0.898f, 3}, {0.608f, 0.788f, 1.0f, 4},
    {0.788f, 0.957f, 0.663f, 2}, {1.0f, 0.945f, 0.608f, 5},   {1.0f, 0.792f, 0.545f, 7},
    {1.0f, 0.596f, 0.573f, 6},
};

constexpr int labelImageWidth = 16;
constexpr int labelImageHeight = 12;

QString labelColorKey(qint64 number)
{
    return QStringLiteral("Color%1").arg(number);
}

QString labelNameKey(qint64 number)
{
    return QStringLiteral("Name%1").arg(number);
}

bool isLabelNumber(qint64 number)
{
    return number >= 1 && number <= ostrel::maxLabelNumber;
}

} // namespace

Z_DEFINE_CLASS(ZLabelsProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZLabelsProperty::sharedProperty);
}

std::shared_ptr<ZLabelsProperty> ZLabelsProperty::sharedProperty()
{
    return zSharedProperty<ZLabelsProperty>();
}

ZLabelsProperty::ZLabelsProperty() : ZLabelsProperty(storedProperties(labelsHolderKey)) {}

ZLabelsProperty::ZLabelsProperty(const QVariantMap &properties) : ZPropertyHolder(properties) {}

QString ZLabelsProperty::userDefaultsKey() const
{
    return labelsHolderKey;
}

void ZLabelsProperty::getDefaultProperties(QVariantMap &defaults) const
{
    // The base class goes first, so an entry inserted below replaces one it made under the same
    // key.
    ZPropertyHolder::getDefaultProperties(defaults);
    for (qint64 number = 1; number <= ostrel::maxLabelNumber; ++number) {
        // Label n reads entry n - 1, so the table needs at least maxLabelNumber entries; raising
        // that limit means extending the table too.
        const DefaultLabel &label = defaultLabels[number - 1];
        defaults.insert(labelColorKey(number), ZArchivedColor::archivedData(QColor::fromRgbF(
                                                   label.red, label.green, label.blue)));
        QString name = QStringLiteral("");
        PWLGetLabel(label.systemLabel, nullptr, &name);
        defaults.insert(labelNameKey(number), name);
    }
    defaults.insert(entireRowKey, true);
    defaults.insert(fillBackgroundKey, true);
}

QColor ZLabelsProperty::colorForNumber(qint16 number) const
{
    if (!isLabelNumber(number)) return QColor();
    return codingObjectForKey(labelColorKey(number)).value<QColor>();
}

QString ZLabelsProperty::nameForNumber(qint16 number) const
{
    if (!isLabelNumber(number)) return QString();
    return stringForKey(labelNameKey(number));
}

void ZLabelsProperty::setColor(const QColor &color, qint16 number)
{
    setCodingObject(QVariant::fromValue(color), labelColorKey(number));
}

void ZLabelsProperty::setName(const QString &name, qint16 number)
{
    // A null name is passed on as an invalid QVariant, which removes the value; an empty name that
    // is not null is kept as a value.
    setObject(name.isNull() ? QVariant() : QVariant(name), labelNameKey(number));
}

bool ZLabelsProperty::usesColorForEntireRow() const
{
    return boolForKey(entireRowKey);
}

void ZLabelsProperty::setUsesColorForEntireRow(bool uses)
{
    setBool(uses, entireRowKey);
}

bool ZLabelsProperty::fillsBackground() const
{
    return boolForKey(fillBackgroundKey);
}

void ZLabelsProperty::setFillsBackground(bool fills)
{
    setBool(fills, fillBackgroundKey);
}

QPixmap ZLabelsProperty::labelMenuItemImageForNumber(qint16 number) const
{
    QPixmap image(labelImageWidth, labelImageHeight);
    const QColor color = colorForNumber(number);
    // A new pixmap has undefined content, so it is filled even when the number has no colour; such
    // an image is a frame around nothing.
    image.fill(color.isValid() ? color : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-wide outline drawn by drawRect reaches one pixel past the given size. With 15 by 11 it
    // covers columns 0 to 15 and rows 0 to 11, exactly the image.
    painter.drawRect(0, 0, labelImageWidth - 1, labelImageHeight - 1);
    return image;
}

QList<QAction *> ZLabelsProperty::labelMenuItemsWithAction(ZSelector action, QObject *parent) const
{
    QList<QAction *> items;
    for (qint16 number = 1; number <= ostrel::maxLabelNumber; ++number) {
        QAction *item = ostrel::newMenuItem(nameForNumber(number), action, parent);
        item->setIcon(QIcon(labelMenuItemImageForNumber(number)));
        // The tag tells the receiver which label was picked; titles can't, since the user may name
        // two labels alike.
        ostrel::setMenuItemTag(item, number);
        items.append(item);
    }
    return items;
}
