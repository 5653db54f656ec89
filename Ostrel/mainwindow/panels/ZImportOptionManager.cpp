/*
 * Builds the label-and-pop-up row for choosing how imported messages are flagged, and turns the
 * selected item back into a flag change. The two halves meet only in the item tags: building
 * stores a tag on each item, and reading looks at the tag alone, so a caller may remove items
 * without upsetting the answer. No pop-up is remembered between calls.
 */
#include "Ostrel/mainwindow/panels/ZImportOptionManager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/mime/ZFlags.h"

ZImportOptionManager &ZImportOptionManager::sharedInstance()
{
    static ZImportOptionManager manager;
    return manager;
}

bool ZImportOptionManager::getAccessoryView(QWidget **accessoryView, QComboBox **popUp) const
{
    auto *view = new QWidget;
    auto *layout = new QHBoxLayout(view);
    auto *label = new QLabel(ZLocalizedString("ImportOption", "Imported messages:"), view);
    label->setTextFormat(Qt::PlainText);
    auto *options = new QComboBox(view);
    const struct {
        const char *title;
        int tag;
    } items[] = {{"Mark as read", markReadTag}, {"Mark as unread", markUnreadTag}, {"Leave as they are", leaveFlagsTag}};
    for (const auto &item : items) {
        options->addItem(ZLocalizedString("ImportOption", item.title));
        options->setItemData(options->count() - 1, item.tag, zak::ZTagRole);
    }
    options->setCurrentIndex(0);
    label->setBuddy(options);
    layout->addWidget(label);
    layout->addWidget(options);
    layout->addStretch();
    // The pop-up lives in the view: without the view it has no owner.
    if (!accessoryView) {
        // Deleting the view takes its child pop-up along, so options is cleared too: a caller that
        // asked only for the pop-up gets null, not a dangling pointer.
        delete view;
        view = nullptr;
        options = nullptr;
    } else {
        *accessoryView = view;
    }
    if (popUp)
        *popUp = options;
    return true;
}

bool ZImportOptionManager::getFlags(std::shared_ptr<ZFlags> *flags, bool *add, const QComboBox *popUp) const
{
    std::shared_ptr<ZFlags> chosenFlags;
    bool chosenAdd = false;
    if (popUp) {
        switch (zak::ZAK_tagOfSelectedItem(popUp)) {
        case markUnreadTag:
            chosenFlags = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
            break;
        case leaveFlagsTag:
            break;
        default:
            chosenFlags = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
            chosenAdd = true;
            break;
        }
    }
    // Both outputs are optional and are written even without a pop-up, so a caller's variables
    // never keep an earlier value.
    if (flags)
        *flags = chosenFlags;
    if (add)
        *add = chosenAdd;
    return popUp != nullptr;
}
