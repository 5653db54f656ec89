/*
 * Builds the priority and remote options buttons from two constant tables, one row per menu entry.
 * For each button, initMenu turns the table into actions, and both the button's own menu and the
 * text-only submenu are filled through it, so the two forms offer the same commands. The priority
 * button also listens to its menu to keep its face in step with the choice, while the remote
 * options button keeps a fixed icon.
 */
#include "Ostrel/mainwindow/toolbar/ZToolbarPopUps.h"

#include "Ostrel/core/ZMenuItems.h"
#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/extensions/ZImageExtensions.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QToolButton>

namespace {

constexpr int buttonWidth = 52;
constexpr int buttonHeight = 22;
constexpr double buttonFontPoints = 11;

struct ZPriorityLevel {
    int tag;
    const char *label;
    const char *image;
};
// Table order is menu order. QT_TRANSLATE_NOOP only marks the labels for translation and leaves
// plain literals, which a constexpr table needs; toolbarText looks them up when a menu is built.
constexpr ZPriorityLevel priorityLevels[] = {
    {1, QT_TRANSLATE_NOOP("Toolbar", "Highest"), "HighestPriority"},
    {2, QT_TRANSLATE_NOOP("Toolbar", "High"), "HighPriority"},
    {3, QT_TRANSLATE_NOOP("Toolbar", "Normal"), "Priority"},
    {4, QT_TRANSLATE_NOOP("Toolbar", "Low"), "LowPriority"},
    {5, QT_TRANSLATE_NOOP("Toolbar", "Lowest"), "LowestPriority"},
};

struct ZRemoteOption {
    const char *label; // null: a separator
    const char *action;
    const char *image;
};
// The row of nulls becomes the separator, so code walking the table must test label before using
// the other fields.
constexpr ZRemoteOption remoteOptions[] = {
    {QT_TRANSLATE_NOOP("Toolbar", "Receive & Delete"), "toggleReceptionAndDeletionReservation:",
     "ROReceptionAndDeletionReservation"},
    {QT_TRANSLATE_NOOP("Toolbar", "Receive"), "toggleReceptionReservation:", "ROReceptionReservation"},
    {QT_TRANSLATE_NOOP("Toolbar", "Delete"), "toggleDeletionReservation:", "RODeletionReservation"},
    {nullptr, nullptr, nullptr},
    {QT_TRANSLATE_NOOP("Toolbar", "Update"), "updateRemoteFolder:", "UpdateRemoteFolder"},
};

QString toolbarText(const char *english)
{
    return QCoreApplication::translate("Toolbar", english);
}

QIcon image(const char *name)
{
    return zak::imageNamed(QString::fromLatin1(name), ZBundle::mainBundle());
}

// The fixed size keeps a button from growing or shrinking as its icon changes. Both callers pass
// InstantPopup, so a press opens the menu at once and the button triggers no action of its own.
QToolButton *newButton(QWidget *parent, QToolButton::ToolButtonPopupMode mode)
{
    auto *button = new QToolButton(parent);
    button->setFixedSize(buttonWidth, buttonHeight);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(buttonFontPoints);
    button->setFont(font);
    button->setPopupMode(mode);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

void ZPriorityButtonController::initMenu(QMenu *menu, ZToolbarMenuForm form)
{
    if (!menu) return;
    // Clearing first lets the same menu be filled again without doubling its entries.
    menu->clear();
    for (const ZPriorityLevel &level : priorityLevels) {
        const bool labelOnly = form == ZToolbarMenuForm::LabelOnly;
        QAction *item = ostrel::newMenuItem(labelOnly ? toolbarText(level.label) : QString(),
                                            ZSelector("setPriority:"), menu);
        // All five items share one selector, so the tag is what tells the levels apart.
        ostrel::setMenuItemTag(item, level.tag);
        if (!labelOnly) {
            item->setIcon(image(level.image));
            // Without a title the item still needs a name for a screen reader.
            item->setToolTip(toolbarText(level.label));
        }
        menu->addAction(item);
    }
}

QToolButton *ZPriorityButtonController::view(QWidget *parent)
{
    QToolButton *button = newButton(parent, QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    initMenu(menu, ZToolbarMenuForm::WithImages);
    button->setMenu(menu);
    button->setAccessibleName(toolbarText("Priority"));
    // A pop-up: the face shows the level chosen last.
    const auto show = [button](QAction *item) {
        // An item without an icon falls back to the button's "zFaceImage" property, which yields
        // an empty icon when it is not set.
        button->setIcon(item->icon().isNull() ? button->property("zFaceImage").value<QIcon>() : item->icon());
        button->setToolTip(item->toolTip());
        // Mirrors the chosen level on the button: choosing "High" sets its "tag" property to 2.
        button->setProperty("tag", ostrel::menuItemTag(item));
    };
    // Setting the icon does not trigger the action, so the button starts on Normal (tag 3) without
    // sending setPriority:.
    for (QAction *item : menu->actions())
        if (ostrel::menuItemTag(item) == normalPriority) show(item);
    // The button is the context object, so the connection ends with it and the captured pointer is
    // not used after its destruction.
    QObject::connect(menu, &QMenu::triggered, button, show);
    return button;
}

// The returned action belongs to its menu, and the menu to the parent, so it must not be deleted
// separately or used after the parent is gone.
QAction *ZPriorityButtonController::menuFormRepresentation(QWidget *parent)
{
    auto *menu = new QMenu(toolbarText("Priority"), parent);
    initMenu(menu, ZToolbarMenuForm::LabelOnly);
    QAction *item = menu->menuAction();
    item->setProperty("zAction", QStringLiteral("setPriority:"));
    return item;
}

void ZRemoteOptionsButtonController::initMenu(QMenu *menu, ZToolbarMenuForm form)
{
    if (!menu) return;
    menu->clear();
    const bool labelOnly = form == ZToolbarMenuForm::LabelOnly;
    // The face takes the first place in the image form and is hidden, so that form holds six
    // actions and the label form five, separator included. Code that addresses entries by index
    // must allow for this shift.
    if (!labelOnly) {
        // The pull-down's face: no title, no action.
        QAction *face = menu->addAction(image("RemoteOptions"), QString());
        face->setEnabled(false);
        face->setVisible(false);
    }
    for (const ZRemoteOption &option : remoteOptions) {
        if (!option.label) {
            menu->addSeparator();
            continue;
        }
        QAction *item = ostrel::newMenuItem(toolbarText(option.label), ZSelector(option.action), menu);
        if (!labelOnly) item->setIcon(image(option.image));
        menu->addAction(item);
    }
}

QToolButton *ZRemoteOptionsButtonController::view(QWidget *parent)
{
    QToolButton *button = newButton(parent, QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    initMenu(menu, ZToolbarMenuForm::WithImages);
    button->setMenu(menu);
    // The visible face comes from this icon, not from the hidden menu entry. As nothing is
    // connected to the menu's triggered signal here, a choice leaves it unchanged.
    button->setIcon(image("RemoteOptions"));
    button->setAccessibleName(toolbarText("Remote Options"));
    button->setToolTip(toolbarText("Remote Options"));
    return button;
}

// Ownership runs as for the priority form: parent, then menu, then the returned action.
QAction *ZRemoteOptionsButtonController::menuFormRepresentation(QWidget *parent)
{
    auto *menu = new QMenu(toolbarText("Remote Options"), parent);
    initMenu(menu, ZToolbarMenuForm::LabelOnly);
    return menu->menuAction();
}
