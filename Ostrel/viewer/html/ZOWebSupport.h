#pragma once
// Whether HTML is shown by the web engine, and the program's way to it: the
// plug-in "ZWebKit" in the program's PlugIns folder, loaded at most once per
// process and never linked. Without it (missing, refused by the loading
// rule, broken), in a process without a widget application, or as root
// with the engine's sandbox on (the engine refuses to start so), HTML is
// imported into text views; the reason is logged once.
//
// ZLoadWebKitPlugin and ZShouldUseWebKit: any thread (the first call loads
// the module, others wait for it). ZWebKit and the rest: main thread only.

#include <QString>

class QFont;

class ZWebKitSupport;
struct ZWebPreferences;

namespace ostrel {

// Whether the plug-in's module is loaded and answers its entry.
bool ZLoadWebKitPlugin();
// Whether HTML is rendered by the web engine: only with the plug-in.
bool ZShouldUseWebKit();
// The plug-in's services; null without the plug-in. The first call starts
// the engine's side of it.
ZWebKitSupport *ZWebKit();
// The engine's version (major * 65536 + minor * 256 + patch); -1 without it.
int ZWebKitVersion();

// The pages' fonts, sizes, default charset and style sheet from the viewer
// settings as they are now; empty preferences without the plug-in.
ZWebPreferences ZViewerWebPreferences();
// The viewer's preferences set for print in the printer font: its family
// and size, the fixed-pitch size grown or shrunk alike.
ZWebPreferences ZPrinterWebPreferences(const ZWebPreferences &viewer, const QFont &printerFont);
// The engine keeps no registration of preferences: nothing to drop. Kept so
// that a settings change reads as it does on the text path.
void ZReleaseWebPreferences(const ZWebPreferences &preferences);
// Empties the engine's memory cache; nothing without the plug-in.
void ZEmptyWebKitCache();
// The program keeps no shared URL cache (remote content is fetched per
// rendering): nothing to empty.
void ZEmptyURLCache();

// For tests: the folder the plug-in is looked for in, before the first
// load (empty: the program's own PlugIns folder).
void setWebKitPlugInsFolder(const QString &folder);

} // namespace ostrel
