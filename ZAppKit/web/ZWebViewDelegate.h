#pragma once
// What a message view's host decides for its web views: where a link the
// user opens goes, and where a download is saved. The message view asks it
// and falls back on its own rule (links) or on cancelling (downloads)
// without one. Main thread only.

#include <QString>
#include <QUrl>

class ZWebViewDelegate {
public:
    virtual ~ZWebViewDelegate() = default;
    // True when the link was handed on to something that opens it.
    virtual bool openLink(const QUrl &url) = 0;
    // The path a download goes to; empty: cancelled.
    virtual QString downloadDestination(const QString &suggestedName) = 0;
};
