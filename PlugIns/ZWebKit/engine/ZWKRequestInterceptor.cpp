/*
 * Traces each request to a view through its first-party address and asks the request policy about
 * it. Whatever cannot be traced is blocked at once. A traced request may then be blocked, noted on
 * the view and reported to its host, depending on the decision.
 */
#include "PlugIns/ZWebKit/engine/ZWKRequestInterceptor.h"

#include "PlugIns/ZWebKit/engine/ZWKProfile.h"
#include "PlugIns/ZWebKit/engine/ZWKRequestPolicy.h"
#include "PlugIns/ZWebKit/view/ZWKWebView.h"
#include "ZAppKit/web/ZWebView.h"

#include <QCoreApplication>
#include <QThread>

namespace zwk {

void ZWKRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // The views live on the main thread; an engine that called from
    // elsewhere gets nothing rather than a race.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        info.block(true);
        return;
    }
    ZWKWebView *view = ZWKProfile::shared().viewForURL(info.firstPartyUrl());
    if (!view) {
        info.block(true);
        return;
    }
    const QUrl url = info.requestUrl();
    const ZWKRequestDecision decision =
        decideRequest(url, view->canonicalRelatedDirectory(), view->host()->webViewAllowsRemoteContent());
    const bool passes = decision == ZWKRequestDecision::Pass || decision == ZWKRequestDecision::PassRemote;
    if (!passes)
        info.block(true);
    // The view notes only the remote requests let through; the host hears of the blocked ones too.
    if (decision == ZWKRequestDecision::PassRemote)
        view->noteRemoteRequest(url);
    if (isRemote(decision))
        view->host()->webViewRequestedResource(url, passes);
}

} // namespace zwk
