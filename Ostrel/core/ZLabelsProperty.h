#pragma once
// ZLabelsProperty: the seven message labels ("LabelsProperty"): each label's
// colour and name, and how the message list shows them: filling the row's
// background or colouring its text, over the whole row or only the "Label"
// column. Without stored values a label has its default colour and the name
// the desktop gives the file label of the matching colour. It also makes the
// label menu items of the controller, main window and viewer menus.
//
// Values: any thread (a ZPropertyHolder); images and menu items: main thread
// only.

#include <QColor>
#include <QList>
#include <QPixmap>
#include <memory>

#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/runtime/ZSelector.h"

class QAction;
class QObject;

class ZLabelsProperty : public ZPropertyHolder {
    Z_OBJECT(ZLabelsProperty)
public:
    static std::shared_ptr<ZLabelsProperty> sharedProperty();

    // The values stored under "LabelsProperty".
    ZLabelsProperty();
    explicit ZLabelsProperty(const QVariantMap &properties);

    QString userDefaultsKey() const override;
    void getDefaultProperties(QVariantMap &defaults) const override;

    // Label 1 to 7's colour or name (stored, else the default); invalid or
    // null for any other number.
    QColor colorForNumber(qint16 number) const;
    QString nameForNumber(qint16 number) const;
    // Stored under "Color<n>" or "Name<n>" for any number; an equal value
    // changes nothing. An invalid colour or a null name removes the value.
    void setColor(const QColor &color, qint16 number);
    void setName(const QString &name, qint16 number);

    bool usesColorForEntireRow() const;
    void setUsesColorForEntireRow(bool uses);
    bool fillsBackground() const;
    void setFillsBackground(bool fills);

    // A new image 16 by 12 points filled with the label's colour inside a
    // black frame 1 point wide.
    QPixmap labelMenuItemImageForNumber(qint16 number) const;
    // Seven new items, labels 1 to 7 in order, titled with the label's name
    // (empty when it has none), sending the action, with the image above and
    // the label number as tag; owned by parent.
    QList<QAction *> labelMenuItemsWithAction(ZSelector action, QObject *parent = nullptr) const;
};
