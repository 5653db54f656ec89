/*
 * Finds, selects, removes and sizes combo box items. The find functions scan from the top and
 * return the first match, and the select functions build on them, leaving the selection alone on a
 * miss. The sizing functions resize the widget itself from its size hint.
 */
#include "ZAppKit/extensions/ZPopUpExtensions.h"

#include "Platform/runtime/ZObject.h"

#include <QComboBox>

namespace zak {

void ZAK_removeLastItem(QComboBox *popUp)
{
    if (popUp->count() > 0)
        popUp->removeItem(popUp->count() - 1);
}

void ZAK_removeAllItems(QComboBox *popUp)
{
    // Going from the end keeps the indexes still to be visited valid.
    for (int i = popUp->count() - 1; i >= 0; --i)
        popUp->removeItem(i);
}

int ZAK_itemWithTag(const QComboBox *popUp, qint64 tag)
{
    for (int i = 0; i < popUp->count(); ++i) {
        const QVariant value = popUp->itemData(i, ZTagRole);
        // A missing tag would convert to 0, so the validity test keeps untagged items from
        // matching tag 0.
        if (value.isValid() && value.toLongLong() == tag)
            return i;
    }
    return -1;
}

qint64 ZAK_tagOfSelectedItem(const QComboBox *popUp)
{
    const int index = popUp->currentIndex();
    // 0 also comes back for a selected item that has no tag, so it does not prove that the tag is
    // 0.
    return index < 0 ? 0 : popUp->itemData(index, ZTagRole).toLongLong();
}

bool ZAK_selectItemWithTag(QComboBox *popUp, qint64 tag)
{
    const int index = ZAK_itemWithTag(popUp, tag);
    if (index < 0)
        return false;
    popUp->setCurrentIndex(index);
    return true;
}

int ZAK_itemWithRepresentedObject(const QComboBox *popUp, const QVariant &object)
{
    for (int i = 0; i < popUp->count(); ++i)
        if (zIsEqual(popUp->itemData(i), object))
            return i;
    return -1;
}

QVariant ZAK_representedObjectOfSelectedItem(const QComboBox *popUp)
{
    const int index = popUp->currentIndex();
    return index < 0 ? QVariant() : popUp->itemData(index);
}

bool ZAK_selectItemWithRepresentedObject(QComboBox *popUp, const QVariant &object)
{
    const int index = ZAK_itemWithRepresentedObject(popUp, object);
    if (index < 0)
        return false;
    popUp->setCurrentIndex(index);
    return true;
}

void ZAK_sizeAllItemsToFit(QComboBox *popUp)
{
    if (popUp->count() == 0)
        return;
    // The size hint of a combo box that adjusts to its contents covers every item.
    const QComboBox::SizeAdjustPolicy policy = popUp->sizeAdjustPolicy();
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    popUp->resize(popUp->sizeHint());
    // Restored only after the resize, since the size hint depends on the policy.
    popUp->setSizeAdjustPolicy(policy);
}

// The maximum is applied after the minimum and wins when they conflict: width 80 with minimum 120
// and maximum 100 ends at 100. An empty pop-up skips the fitting but is still bounded.
void ZAK_sizeAllItemsToFitWithMinSize(QComboBox *popUp, QSize minimum, QSize maximum)
{
    ZAK_sizeAllItemsToFit(popUp);
    QSize size = popUp->size();
    if (minimum.width() > 0)
        size.setWidth(std::max(size.width(), minimum.width()));
    if (maximum.width() > 0)
        size.setWidth(std::min(size.width(), maximum.width()));
    if (minimum.height() > 0)
        size.setHeight(std::max(size.height(), minimum.height()));
    if (maximum.height() > 0)
        size.setHeight(std::min(size.height(), maximum.height()));
    if (size != popUp->size())
        popUp->resize(size);
}

} // namespace zak
