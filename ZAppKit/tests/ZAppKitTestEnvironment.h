#pragma once
// What the toolkit's test main sets up for every test.

#include <QString>

// The private folder under which XDG_DATA_HOME ("data"), XDG_CONFIG_HOME
// ("config"), XDG_DATA_DIRS ("system-data") and XDG_CONFIG_DIRS
// ("system-config") point.
QString zAppKitTestXDGRoot();

// Draws the high-density test's scenes into the folder (one PNG per scene)
// and prints each image's device pixel ratio; the test runs the test program
// with "--draw-scenes <folder>" under another screen scale. 0 on success.
int zDrawHighDensityScenes(const QString &folder);
