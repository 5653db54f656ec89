#pragma once
// The colour and name of a file label number (0 none, 1 grey, 2 green,
// 3 purple, 4 blue, 5 yellow, 6 red, 7 orange); the program's default
// message label names come from here. The desktop keeps no label numbers on
// files, so the table is our own. Any thread.

#include <QColor>
#include <QString>

// False, storing nothing, for a number outside 0..7; else stores the colour
// and the localized name in the places given (either may be null).
bool PWLGetLabel(qint16 label, QColor *colour, QString *name);
