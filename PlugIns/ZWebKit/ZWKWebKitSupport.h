#pragma once
// The plug-in's one instance of ZWebKitSupport, answered by the exported
// entry function. The first call registers the part scheme, so it must come
// before any other engine object is made (the program makes none itself).
// Main thread only, once a QApplication exists.

#include "ZAppKit/web/ZWebKitSupport.h"

namespace zwk {

class ZWKWebKitSupport : public ZWebKitSupport {
public:
    static ZWKWebKitSupport &shared();

    ZWebView *createWebView(QWidget *parent, ZWebViewHost *host) override;
    void setPreferences(const ZWebPreferences &preferences) override;
    void emptyCache() override;
    int engineVersion() const override;
};

} // namespace zwk

extern "C" ZWebKitSupport *ZWKWebKitSupport();
