/*
 * Builds charset menus lazily and translates between menu items and charset names through the tag
 * an item carries. view and menuFormRepresentation make a menu with a placeholder, which the first
 * aboutToShow replaces through initMenu; updateMenu sets the check marks and charsetOfMenuItem
 * reads a choice back. Filling checks no item, so updateMenu has to run after the fill for the
 * marks to show.
 */
#include "Ostrel/desktop/encodings/ZEncodingButtonController.h"

#include "Ostrel/core/ZMenuItems.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QToolButton>

namespace {

const ZSelector setCharacterEncodingAction{"setCharacterEncoding:"};

QString automaticTitle()
{
    return QCoreApplication::translate("Toolbar", "Automatic");
}

QAction *addEncodingItem(QMenu *menu, const QString &title, qint64 tag)
{
    QAction *item = ostrel::newMenuItem(title, setCharacterEncodingAction, menu);
    ostrel::setMenuItemTag(item, tag);
    item->setCheckable(true);
    menu->addAction(item);
    return item;
}

} // namespace

void ZEncodingButtonController::initMenu(QMenu *menu, ZEncodingMenuForm form)
{
    if (!menu) return;
    menu->clear();
    if (form == ZEncodingMenuForm::PullDown) {
        QAction *title = addEncodingItem(menu, QString(), 0);
        // Not checkable, so the setChecked calls in updateMenu have no effect on it.
        title->setCheckable(false);
        title->setIcon(zak::imageNamed(QStringLiteral("Encoding"), ZBundle::mainBundle()));
    }
    addEncodingItem(menu, automaticTitle(), tagOfAutomaticMenuItem());
    menu->addSeparator();
    const ZMimeCharsetManager &table = ZMimeCharsetManager::sharedMimeCharsetManager();
    for (const QString &name : table.defaultMimeCharsetNames()) {
        const ZStringEncoding encoding = table.stringEncodingForMimeCharsetName(name);
        // Without an encoding there is no tag that could lead back to the charset, so the name
        // gets no item.
        if (encoding == ZNotFoundStringEncoding) continue;
        const QString title = zLocalizedNameOfStringEncoding(encoding);
        if (title.isEmpty()) continue;
        addEncodingItem(menu, title, qint64(encoding));
    }
}

QToolButton *ZEncodingButtonController::view(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setFixedSize(64, 22);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(11);
    button->setFont(font);
    button->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    fillWhenShown(menu, ZEncodingMenuForm::PullDown);
    button->setMenu(menu);
    // The title item with this image exists only after the first fill, so the button carries the
    // image itself.
    button->setIcon(zak::imageNamed(QStringLiteral("Encoding"), ZBundle::mainBundle()));
    return button;
}

QAction *ZEncodingButtonController::menuFormRepresentation(QWidget *parent)
{
    auto *menu = new QMenu(QCoreApplication::translate("Toolbar", "Encoding"), parent);
    fillWhenShown(menu, ZEncodingMenuForm::LabelOnly);
    // The action belongs to the menu and the menu to the parent, so deleting the parent frees
    // both.
    return menu->menuAction();
}

void ZEncodingButtonController::fillWhenShown(QMenu *menu, ZEncodingMenuForm form)
{
    // The encodings are many and most windows never open the menu: it holds
    // one placeholder until it first opens (a menu without items opens not).
    menu->addAction(automaticTitle())->setObjectName(QStringLiteral("zUnfilled"));
    // With the menu as context object the connection ends when the menu is destroyed, so the
    // captured pointer is valid whenever the handler runs.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, form] {
        // initMenu clears the menu, which deletes the placeholder; later openings find none and
        // keep the items with their check marks.
        if (menu->findChild<QAction *>(QStringLiteral("zUnfilled"), Qt::FindDirectChildrenOnly))
            initMenu(menu, form);
    });
}

QString ZEncodingButtonController::charsetOfMenuItem(const QAction *item)
{
    if (!item) return QString();
    const qint64 tag = ostrel::menuItemTag(item);
    // Null stands for the automatic choice here, and updateMenu takes an empty charset in the same
    // sense.
    if (tag == tagOfAutomaticMenuItem()) return QString();
    return ZMimeCharsetManager::sharedMimeCharsetManager().mimeCharsetNameOfStringEncoding(
        ZStringEncoding(tag));
}

void ZEncodingButtonController::updateMenu(QMenu *menu, const QString &charset,
                                           const QString &currentCharset)
{
    if (!menu) return;
    QAction *automatic = nullptr;
    const ZMimeCharsetManager &table = ZMimeCharsetManager::sharedMimeCharsetManager();
    // An empty name and one the table does not know both give ZNotFoundStringEncoding, so both end
    // at the Automatic item below.
    const ZStringEncoding chosen =
        charset.isEmpty() ? ZNotFoundStringEncoding : table.stringEncodingForMimeCharsetName(charset);
    QAction *chosenItem = nullptr;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator()) continue;
        item->setChecked(false);
        const qint64 tag = ostrel::menuItemTag(item);
        // The first item with the chosen encoding wins, so no more than one is checked even if
        // several share a tag.
        if (tag == tagOfAutomaticMenuItem())
            automatic = item;
        else if (!chosenItem && chosen != ZNotFoundStringEncoding && tag == qint64(chosen))
            chosenItem = item;
    }
    if (automatic) {
        // With no charset chosen and "utf-8" current the title is "Automatic (utf-8)"; once a
        // charset is chosen it goes back to plain "Automatic".
        automatic->setText(charset.isEmpty() && !currentCharset.isEmpty()
                               ? zFormat("%@ (%@)", automaticTitle(), currentCharset)
                               : automaticTitle());
    }
    if (QAction *on = chosenItem ? chosenItem : automatic) on->setChecked(true);
}
