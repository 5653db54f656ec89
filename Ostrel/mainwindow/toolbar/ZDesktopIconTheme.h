#pragma once
// The icon theme the windows' pictures come from. A desktop session names
// its theme and Qt's platform theme reads it; a bare X session or the
// offscreen platform names none and searches no system folder, so every
// themed picture would be missing. There the program looks in the
// freedesktop icon folders and takes the first installed of Adwaita and
// hicolor. A theme the desktop or the user chose is left alone.
//
// Main thread only; once per process (later calls do nothing).

namespace ostrel {

void useDesktopIconTheme();

} // namespace ostrel
