#pragma once
// Every request of the message views' pages comes here before it goes out:
// the view is found by the request's first-party address, and the request
// policy decides (ZWKRequestPolicy). A request no view owns is blocked.
// Remote requests are reported to the view's host, allowed or not, so that
// it can count them. Runs on the main thread (the engine calls it there).

#include <QWebEngineUrlRequestInterceptor>

namespace zwk {

class ZWKRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

} // namespace zwk
