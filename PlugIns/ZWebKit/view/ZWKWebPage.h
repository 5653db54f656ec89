#pragma once
// The page of a message's web view. It never navigates: the only load it
// takes is its own part (and about:blank); a link the user clicks goes to
// the view's host, which decides what opens; a redirect, a form, a refresh
// or any other navigation opens nothing. A link that asks for a new window
// comes to a catcher page that hands the address on the same way and goes.
// Feature requests (camera, location...) are refused. Main thread only.

#include <QWebEnginePage>

class ZWKWebView;

namespace zwk {

class ZWKWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    // view: the view whose host hears of clicked links.
    ZWKWebPage(QWebEngineProfile *profile, ZWKWebView *view, QObject *parent);
    // The view it belongs to (its parent).
    ZWKWebView *view() const { return m_view; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override;

private:
    void linkActivated(const QUrl &url);

    ZWKWebView *m_view;
    // A catcher only hands its first navigation on.
    bool m_isCatcher = false;
};

} // namespace zwk
