#pragma once
// Windows: the focus chain, showing and hiding a controller's window, the
// open panel's new-folder switch, and the main and key windows also while the
// application is in the background. "Window order" is the order in which
// windows were last activated (ZApplication keeps it), most recent first.
// A window can become main when it is an ordinary window (not a dialog,
// tool window or pop-up) that accepts focus; key when it is any window but a
// pop-up, tool tip or splash screen that accepts focus. Main thread only.

class QFileDialog;
class QObject;
class QWidget;

namespace zak {

// True when the responder is the window's focus widget or one of its
// parents up to the window; false for null or a window without focus widget.
bool containsResponderInChain(const QWidget *window, const QObject *responder);

bool isWindowVisible(const QWidget *window);
void hideWindow(QWidget *window);
// Hides a visible window; shows, raises and activates a hidden one.
void toggleWindowShown(QWidget *window);

void ZAK_setCanCreateDirectories(QFileDialog *panel, bool canCreate);

bool canBecomeMainWindow(const QWidget *window);
bool canBecomeKeyWindow(const QWidget *window);
// While the application is active its main window; otherwise the frontmost
// visible window that can become main. Null when there is none.
QWidget *mainWindowWhenActive();
// The same with the key window.
QWidget *keyWindowWhenActive();

} // namespace zak
