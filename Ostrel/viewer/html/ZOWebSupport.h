#pragma once
// Whether HTML is shown by a web engine. This program has no web-engine
// plug-in: HTML is always imported into text views, which load nothing the
// message may not show. Any thread.

class ZClass;

namespace ostrel {

// Whether the web-engine plug-in is loaded: never here.
bool ZLoadWebKitPlugin();
// Whether HTML is rendered by a web engine: only with the plug-in.
bool ZShouldUseWebKit();
// The web view class; null without the plug-in.
ZClass *ZWebViewClass();

} // namespace ostrel
