#pragma once
// ZSystemAlertBox: how the program answers ZSystemAlert: a parentless
// message box with the application's name as its title and its icon,
// plain text only (the texts may quote file names or exception reasons),
// blocking until the user answers. The program's wiring installs ask as
// ZSystemAlert's responder.
//
// Main thread only.

#include <QPixmap>

#include "Ostrel/core/ZSystemAlert.h"

class ZSystemAlertBox {
public:
    // Shows the box for the request and answers the button used (Escape
    // takes the alternate one), Cancel when none was.
    static ZSystemAlert::Response ask(const ZSystemAlert::Request &request);

    // The program's icon as alerts show it (64 points); null when the
    // bundle has none.
    static QPixmap applicationIcon();
};
