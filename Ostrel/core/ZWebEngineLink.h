#pragma once
// ZWebEngineLink: how the settings reach the web engine of the message
// viewer, which sits above them: whether HTML is shown by the web engine,
// and emptying its caches (so a changed style sheet or remote-content choice
// takes effect). The viewer registers its functions when it loads the
// engine; until then there is no engine in the process: HTML goes through
// the text import and there is no cache to empty. Any thread; the hooks are
// replaced whole under a lock of their own and called outside it.

#include <functional>

class ZWebEngineLink {
public:
    struct Hooks {
        std::function<bool()> shouldUseWebKit;
        std::function<void()> emptyWebKitCache;
        std::function<void()> emptyURLCache;
    };

    // Installs the viewer's functions; empty ones keep the answers above.
    static void setHooks(Hooks hooks);

    static bool shouldUseWebKit();
    static void emptyWebKitCache();
    static void emptyURLCache();
};
