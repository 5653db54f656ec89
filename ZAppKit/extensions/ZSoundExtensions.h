#pragma once
// The alert sounds the user can choose from. Main thread only.

#include <QStringList>

namespace zak {

// Names without extension, each once, in the order found: the main bundle's
// resources, then the "sounds" folder of each XDG data folder (the user's
// first) and the "stereo" folders of the sound themes in it. Only files whose
// type is audio count; missing folders are skipped.
QStringList ZAK_availableSoundNames();

} // namespace zak
