/*
 * Answers the program's requests to the web plug-in through one shared object. New views are built
 * directly, while preferences and cache clearing are passed on to the shared engine profile.
 */
#include "PlugIns/ZWebKit/ZWKWebKitSupport.h"

#include "PlugIns/ZWebKit/engine/ZWKProfile.h"
#include "PlugIns/ZWebKit/view/ZWKWebView.h"

#include <QWebEngineProfile>

namespace zwk {

ZWKWebKitSupport &ZWKWebKitSupport::shared()
{
    // The static's initializer runs once, so the scheme is registered a single time; the object is
    // never deleted.
    static ZWKWebKitSupport *const support = [] {
        registerPartScheme();
        return new ZWKWebKitSupport;
    }();
    return *support;
}

ZWebView *ZWKWebKitSupport::createWebView(QWidget *parent, ZWebViewHost *host)
{
    return new ZWKWebView(parent, host);
}

void ZWKWebKitSupport::setPreferences(const ZWebPreferences &preferences)
{
    ZWKProfile::shared().applyPreferences(preferences);
}

void ZWKWebKitSupport::emptyCache()
{
    ZWKProfile::shared().profile()->clearHttpCache();
    ZWKProfile::shared().profile()->clearAllVisitedLinks();
}

int ZWKWebKitSupport::engineVersion() const
{
    // The engine is released with the toolkit and numbered like it.
    return QT_VERSION;
}

} // namespace zwk

extern "C" __attribute__((visibility("default"))) ZWebKitSupport *ZWKWebKitSupport()
{
    return &zwk::ZWKWebKitSupport::shared();
}
