#pragma once
// Pop-up buttons (combo boxes) filled and read by tag and by represented
// object. An item's tag is its data under ZTagRole; its represented object
// its data under Qt::UserRole (QComboBox's own item data), compared with
// zIsEqual. Items are named by index; -1 is "none". Main thread only.

#include <QSize>
#include <QVariant>

class QComboBox;

namespace zak {

constexpr int ZTagRole = Qt::UserRole + 1;

void ZAK_removeLastItem(QComboBox *popUp);
void ZAK_removeAllItems(QComboBox *popUp);
int ZAK_itemWithTag(const QComboBox *popUp, qint64 tag);
// 0 without a selected item.
qint64 ZAK_tagOfSelectedItem(const QComboBox *popUp);
bool ZAK_selectItemWithTag(QComboBox *popUp, qint64 tag);
int ZAK_itemWithRepresentedObject(const QComboBox *popUp, const QVariant &object);
QVariant ZAK_representedObjectOfSelectedItem(const QComboBox *popUp);
// False (and the selection kept) when no item carries the object.
bool ZAK_selectItemWithRepresentedObject(QComboBox *popUp, const QVariant &object);
// Sizes the pop-up to its widest and tallest item; the selection stays.
void ZAK_sizeAllItemsToFit(QComboBox *popUp);
// The same, then bounded; a bound of 0 or less is none.
void ZAK_sizeAllItemsToFitWithMinSize(QComboBox *popUp, QSize minimum, QSize maximum);

} // namespace zak
