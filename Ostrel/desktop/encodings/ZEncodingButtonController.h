#pragma once
// ZEncodingButtonController: the charset menus of the composer's encoding
// toolbar item, and the way back from a chosen item to its charset. Every
// item sends setCharacterEncoding: along the responder chain (the composer
// document answers it) with no key equivalent; its tag is the charset's
// string encoding, and the Automatic item's tag is -999. Main thread only;
// the menus and widgets it makes belong to the caller (or the parent given).

#include <QString>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

enum class ZEncodingMenuForm {
    PullDown,  // the pull-down button's menu: a first, untitled item with the image
    LabelOnly, // the text-only toolbar's submenu
};

class ZEncodingButtonController {
public:
    static constexpr qint64 tagOfAutomaticMenuItem() { return -999; }

    // Empties the menu and fills it: (pull-down only) the untitled title
    // item with the image "Encoding" and tag 0; "Automatic"; a separator;
    // then one item per charset of the table, in table order, that has a
    // known string encoding and a localized name, titled with that name.
    static void initMenu(QMenu *menu, ZEncodingMenuForm form);
    // A new pull-down button (64 by 22, the desktop's general font at 11
    // points, the image "Encoding") with the pull-down menu, filled when it
    // first opens.
    static QToolButton *view(QWidget *parent = nullptr);
    // A new item "Encoding" whose submenu has the label-only menu, filled
    // when it first opens; owned by the parent given.
    static QAction *menuFormRepresentation(QWidget *parent);

    // Null for the Automatic item (and a null item); otherwise the table's
    // MIME name of the string encoding in the tag.
    static QString charsetOfMenuItem(const QAction *item);
    // Turns every item off, titles the Automatic item "Automatic", or
    // "Automatic (<current>)" when no charset is chosen and the current one
    // is not empty, and turns on the item of the chosen charset, or the
    // Automatic item when none is chosen or no item has its encoding.
    static void updateMenu(QMenu *menu, const QString &charset, const QString &currentCharset);

private:
    static void fillWhenShown(QMenu *menu, ZEncodingMenuForm form);
};
