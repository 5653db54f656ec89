#pragma once
// What the toolkit's test main sets up for every test.

#include <QString>

// The private folder under which XDG_DATA_HOME ("data"), XDG_CONFIG_HOME
// ("config"), XDG_DATA_DIRS ("system-data") and XDG_CONFIG_DIRS
// ("system-config") point.
QString zAppKitTestXDGRoot();
