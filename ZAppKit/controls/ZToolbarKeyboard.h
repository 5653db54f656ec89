#pragma once
// The keyboard's way into a toolbar, whose items Tab never visits (the panes
// of the window keep Tab to themselves): Control-F5 in the toolbar's window
// moves the focus to its first item; there the arrows along the toolbar, Tab
// and Shift-Tab go from item to item (round at the ends), Home and End to the
// first and last, Space or Return presses a button, and Escape gives the focus
// back to where it came from (else to the window's first stop, else the
// window itself). Hidden and disabled items are passed over; a
// text field item keeps its arrows. Main thread only.

#include <QKeySequence>

class QToolBar;

namespace zak {

// The key that moves the focus into a window's toolbar.
QKeySequence toolbarFocusKey();

// Gives the toolbar that key and the keys among its items; once per toolbar
// (again does nothing). Items added later are reached too.
void makeToolbarReachableByKeyboard(QToolBar *toolbar);

} // namespace zak
