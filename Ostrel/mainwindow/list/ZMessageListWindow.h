#pragma once
// ZMessageListWindow: a window that holds a message list (the main window).
// Windows of their own that step through a list (the viewer windows) reach
// the lists through here, without knowing the window's class: every such
// window registers while it exists, and openLists gives the lists of those
// not closed, the most recently registered last.
//
// Main thread only. Nothing is owned: a window registers itself when made
// and leaves when it goes.

#include <QList>

class ZMessageTableController;

class ZMessageListWindow {
public:
    ZMessageListWindow();
    virtual ~ZMessageListWindow();
    ZMessageListWindow(const ZMessageListWindow &) = delete;
    ZMessageListWindow &operator=(const ZMessageListWindow &) = delete;

    // The window's list; null once the window closed.
    virtual ZMessageTableController *messageListOfWindow() const = 0;

    // The lists of the open windows, oldest first.
    static QList<ZMessageTableController *> openLists();
};
