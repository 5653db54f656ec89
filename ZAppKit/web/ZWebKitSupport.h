#pragma once
// The web-view plug-in's services, as the program reaches them: the plug-in
// exports one C function, named by ZWebKitSupport::entryName, that answers
// its one instance. Made on first use, on the main thread, once a
// QApplication exists; it lives for the rest of the process (the engine's
// profile with it).

#include <QFont>
#include <QString>
#include <QUrl>

class QWidget;
class ZWebView;
class ZWebViewHost;

// Fonts, sizes and the user's style sheet of the message views' pages.
struct ZWebPreferences {
    QString standardFontFamily;
    int defaultFontSize = 16;
    QString fixedFontFamily;
    int defaultFixedFontSize = 13;
    // For parts that name no charset.
    QString defaultTextEncoding;
    // A local style sheet applied to every page; empty: none.
    QString userStyleSheetPath;
};

class ZWebKitSupport {
public:
    // The name of the exported function: ZWebKitSupport *(*)().
    static constexpr const char *entryName = "ZWKWebKitSupport";

    virtual ~ZWebKitSupport() = default;

    // A new web view, a child of the parent; the host must outlive it.
    virtual ZWebView *createWebView(QWidget *parent, ZWebViewHost *host) = 0;
    // Applies to every page made after the call and to the pages shown.
    virtual void setPreferences(const ZWebPreferences &preferences) = 0;
    // Drops what the engine keeps in memory (its HTTP cache, visited links),
    // so a changed remote-content choice or style sheet takes effect.
    virtual void emptyCache() = 0;
    // The engine's version as major * 65536 + minor * 256 + patch.
    virtual int engineVersion() const = 0;
};
