#pragma once
// The views a toolbar definition may name under "view creation class": a
// fixed list of makers, so that a file cannot make the program build
// anything else. Main thread only.

#include <QString>
#include <QStringList>
#include <optional>

class QAction;
class QWidget;

struct ZToolbarView {
    QWidget *view = nullptr;     // no parent: the caller owns it
    QAction *menuForm = nullptr; // owned by the view
};

namespace ostrel {

// "ZEncodingButtonController", "ZPriorityButtonController",
// "ZRemoteOptionsButtonController".
QStringList toolbarViewClassNames();
// A new view (and menu form) of the named maker; nothing for any other name.
std::optional<ZToolbarView> makeToolbarView(const QString &className);

} // namespace ostrel
