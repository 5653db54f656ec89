#include "PlugIns/ZWebKit/view/ZWKWebPage.h"

#include "PlugIns/ZWebKit/engine/ZWKRequestPolicy.h"
#include "PlugIns/ZWebKit/view/ZWKWebView.h"
#include "ZAppKit/web/ZWebView.h"

#include <QPointer>
#include <QTimer>

namespace zwk {

ZWKWebPage::ZWKWebPage(QWebEngineProfile *profile, ZWKWebView *view, QObject *parent)
    : QWebEnginePage(profile, parent), m_view(view)
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
}

bool ZWKWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (m_isCatcher) {
        if (type == NavigationTypeLinkClicked)
            linkActivated(url);
        // The catcher has done its one job, whatever came.
        QTimer::singleShot(0, this, &QObject::deleteLater);
        return false;
    }
    const bool ownPart = isMainFrame && m_view && url == m_view->pageURL();
    const bool blank = url.scheme().compare(QLatin1String("about"), Qt::CaseInsensitive) == 0 &&
                       url.path() == QLatin1String("blank");
    if (ownPart || blank)
        return true;
    if (type == NavigationTypeLinkClicked)
        linkActivated(url);
    return false;
}

QWebEnginePage *ZWKWebPage::createWindow(WebWindowType)
{
    // Reached by a link with a target (scripts cannot open windows): the
    // address comes with the catcher's first navigation.
    auto *catcher = new ZWKWebPage(profile(), m_view, this);
    catcher->m_isCatcher = true;
    return catcher;
}

void ZWKWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &)
{
    // A page's console is no business of the program's log.
}

void ZWKWebPage::linkActivated(const QUrl &url)
{
    if (!m_view)
        return;
    // The host may change the view (render another message): not from
    // inside the engine's navigation call.
    QPointer<ZWKWebView> view(m_view);
    QTimer::singleShot(0, view, [view, url] {
        if (view)
            view->host()->webViewActivatedLink(url);
    });
}

} // namespace zwk
