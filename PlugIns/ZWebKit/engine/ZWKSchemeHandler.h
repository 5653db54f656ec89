#pragma once
// Serves each web view its part: the page "<part scheme>://v<n>/" answers
// the bytes the view was given, as text/html in their charset; any other
// address of the scheme, or another method than GET, fails. Bytes of any
// size go this way (a page set from a string stops at 2 MB). Main thread
// only.

#include <QWebEngineUrlSchemeHandler>

namespace zwk {

class ZWKSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override;
};

} // namespace zwk
