#pragma once
// The toolbar's pop-up buttons. ZPriorityButtonController: a pop-up of the
// five priority levels (tag 1 highest ... 5 lowest, 3 normal), each item
// sending "setPriority:" with its level as tag; the button shows the level
// chosen last, Normal at first. ZRemoteOptionsButtonController: a pull-down
// of the POP3 remote options (receive and delete, receive, delete, then
// update the remote folder) whose face stays the "RemoteOptions" image
// whatever was chosen. Both send their actions along the responder chain
// of the button's window; the text-only form of each is a menu item with a
// submenu of labels only. Labels come from the "Toolbar" strings table.
// Main thread only; what they make belongs to the parent given.

class QAction;
class QMenu;
class QObject;
class QToolButton;
class QWidget;

enum class ZToolbarMenuForm {
    WithImages, // the button's own menu
    LabelOnly,  // the text-only form's submenu
};

class ZPriorityButtonController {
public:
    static constexpr int normalPriority = 3;
    // Empties the menu, then adds the five levels: labels without images,
    // or images with empty titles.
    static void initMenu(QMenu *menu, ZToolbarMenuForm form);
    // A pop-up button (52 x 22, 11-point font) showing Normal.
    static QToolButton *view(QWidget *parent = nullptr);
    // "Priority" with the labels as its submenu.
    static QAction *menuFormRepresentation(QWidget *parent);
};

class ZRemoteOptionsButtonController {
public:
    // Empties the menu, then adds (with images only) the untitled face, and
    // the four commands with a separator before "Update".
    static void initMenu(QMenu *menu, ZToolbarMenuForm form);
    // A pull-down button (52 x 22, 11-point font) with the face's image.
    static QToolButton *view(QWidget *parent = nullptr);
    // "Remote Options" with the commands as its submenu.
    static QAction *menuFormRepresentation(QWidget *parent);
};
