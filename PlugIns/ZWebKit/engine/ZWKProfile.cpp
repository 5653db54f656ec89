/*
 * Sets up the engine profile behind the message views and ties the engine's requests back to those
 * views. The constructor does the one-time work: cache and cookies, locked settings, scheme
 * handler, interceptor and two injected scripts. A view then takes a number from addView, pageURL
 * turns it into an address, and viewForURL reads the number back when a request arrives.
 * Preferences may be applied again later; they change the shared settings and swap one named
 * script. registerPartScheme stands apart because it must run before the profile exists.
 */
#include "PlugIns/ZWebKit/engine/ZWKProfile.h"

#include "PlugIns/ZWebKit/engine/ZWKRequestInterceptor.h"
#include "PlugIns/ZWebKit/engine/ZWKRequestPolicy.h"
#include "PlugIns/ZWebKit/engine/ZWKSchemeHandler.h"
#include "PlugIns/ZWebKit/view/ZWKWebPage.h"
#include "PlugIns/ZWebKit/view/ZWKWebView.h"
#include "ZAppKit/web/ZWebKitSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

namespace zwk {

namespace {

const QString viewHostPrefix = QStringLiteral("v");
// applyUserStyleSheet finds its former script in the profile's collection by this name, so it must
// differ from the other two.
const QString userStyleSheetScriptName = QStringLiteral("ostrel-user-style-sheet");
const QString wrappingScriptName = QStringLiteral("ostrel-wrapping");
const QString failureWatcherScriptName = QStringLiteral("ostrel-failures");

// Off whatever the engine's defaults are: a message is a stranger's page.
void lockDown(QWebEngineSettings *settings)
{
    using S = QWebEngineSettings;
    const S::WebAttribute off[] = {
        S::JavascriptEnabled,          S::JavascriptCanOpenWindows,       S::JavascriptCanAccessClipboard,
        S::JavascriptCanPaste,         S::PluginsEnabled,                 S::PdfViewerEnabled,
        S::LocalStorageEnabled,        S::WebGLEnabled,                   S::Accelerated2dCanvasEnabled,
        S::DnsPrefetchEnabled,         S::HyperlinkAuditingEnabled,       S::LocalContentCanAccessFileUrls,
        S::LocalContentCanAccessRemoteUrls, S::NavigateOnDropEnabled,    S::ErrorPageEnabled,
        S::FullScreenSupportEnabled,   S::AllowRunningInsecureContent,    S::AllowGeolocationOnInsecureOrigins,
        S::AutoLoadIconsForPage,       S::TouchIconsEnabled,              S::ScreenCaptureEnabled,
        S::AllowWindowActivationFromJavaScript, S::SpatialNavigationEnabled, S::ScrollAnimatorEnabled,
        S::ShowScrollBars,             S::FocusOnNavigationEnabled,
    };
    for (const S::WebAttribute attribute : off)
        settings->setAttribute(attribute, false);
    // What loads is the interceptor's to say.
    settings->setAttribute(S::AutoLoadImages, true);
    settings->setAttribute(S::PlaybackRequiresUserGesture, true);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

} // namespace

void registerPartScheme()
{
    QWebEngineUrlScheme scheme(partScheme.toLatin1());
    // Host syntax means an address has a host but no port or user name, which leaves the host free
    // to carry the view's number.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local, so that its pages may show the related parts' files (the
    // interceptor says which); not a secure origin, so nothing of the page
    // gets the powers of one.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

ZWKProfile &ZWKProfile::shared()
{
    static ZWKProfile *const profile = new ZWKProfile;
    return *profile;
}

ZWKProfile::ZWKProfile() : m_profile(new QWebEngineProfile(QCoreApplication::instance()))
{
    // A profile without a storage name is off the record.
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    // Answering false refuses cookie access to every request, so pages neither store nor send
    // cookies, even within the session.
    m_profile->cookieStore()->setCookieFilter([](const QWebEngineCookieStore::FilterRequest &) { return false; });
    lockDown(m_profile->settings());
    // The profile does not take ownership of a handler or an interceptor by itself, so both are
    // made its children and go with it.
    m_profile->installUrlSchemeHandler(partScheme.toLatin1(), new ZWKSchemeHandler(m_profile));
    m_profile->setUrlRequestInterceptor(new ZWKRequestInterceptor(m_profile));
    // A word longer than the view breaks rather than widening the page (a
    // page of one endless word made a view the engine took minutes over);
    // first in the head, so a message that says otherwise wins.
    QWebEngineScript wrapping;
    wrapping.setName(wrappingScriptName);
    wrapping.setWorldId(QWebEngineScript::ApplicationWorld);
    wrapping.setInjectionPoint(QWebEngineScript::DocumentReady);
    wrapping.setSourceCode(QStringLiteral("(function() {"
                                          " var style = document.createElement('style');"
                                          " style.textContent = 'html { overflow-wrap: break-word; }';"
                                          " var parent = document.head || document.documentElement;"
                                          " if (parent) parent.insertBefore(style, parent.firstChild);"
                                          "})();"));
    m_profile->scripts()->insert(wrapping);
    // What does not load tells its element (an error event); kept in the
    // application world for the view to ask once the part has loaded
    // (bounded: a page may hold any number of elements).
    QWebEngineScript failures;
    failures.setName(failureWatcherScriptName);
    failures.setWorldId(QWebEngineScript::ApplicationWorld);
    // Creation comes before any element is parsed, so the listener is in place for the first load
    // that fails.
    failures.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Error events of elements do not bubble, so the listener takes the capture phase, the true at
    // the end. Each entry pairs an address with a reason: a missing image adds its address and
    // "The img did not load". Errors on the window itself and elements without a text address are
    // skipped.
    failures.setSourceCode(QStringLiteral("(function() {"
                                          " var failed = window.ostrelFailedLoads = [];"
                                          " window.addEventListener('error', function(event) {"
                                          "  var element = event.target;"
                                          "  if (!element || element === window || failed.length >= 4096) return;"
                                          "  var url = element.currentSrc || element.src || element.href;"
                                          "  if (typeof url !== 'string' || !url) return;"
                                          "  failed.push([url, element.localName === 'link'"
                                          "   ? 'The style sheet did not load' : 'The ' + element.localName + ' did not load']);"
                                          " }, true);"
                                          "})();"));
    m_profile->scripts()->insert(failures);
    // Nothing is saved without the user choosing where: the view's host asks.
    QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_profile,
                     [](QWebEngineDownloadRequest *download) {
                         auto *page = qobject_cast<ZWKWebPage *>(download->page());
                         if (ZWKWebView *view = page ? page->view() : nullptr)
                             view->download(download);
                         else
                             download->cancel();
                     });
}

// Numbers start at 1 and are not used again, so a late request from a removed view cannot reach a
// newer one. The map holds a guarded pointer and does not own the view.
quint64 ZWKProfile::addView(ZWKWebView *view)
{
    const quint64 number = m_nextNumber++;
    m_views.insert(number, view);
    return number;
}

void ZWKProfile::removeView(quint64 number)
{
    m_views.remove(number);
}

ZWKWebView *ZWKProfile::viewForURL(const QUrl &url) const
{
    if (url.scheme().compare(partScheme, Qt::CaseInsensitive) != 0)
        return nullptr;
    const QString host = url.host();
    if (!host.startsWith(viewHostPrefix))
        return nullptr;
    bool ok = false;
    const quint64 number = QStringView(host).mid(viewHostPrefix.size()).toULongLong(&ok);
    return ok ? m_views.value(number).data() : nullptr;
}

// The closing slash gives the path "/", the only one the scheme handler answers.
QUrl ZWKProfile::pageURL(quint64 number)
{
    return QUrl(partScheme + QLatin1String("://") + viewHostPrefix + QString::number(number) + u'/');
}

// An empty name or a size of zero or less leaves the setting as it was. The style sheet path
// differs: an empty one takes the current sheet away.
void ZWKProfile::applyPreferences(const ZWebPreferences &preferences)
{
    QWebEngineSettings *settings = m_profile->settings();
    if (!preferences.standardFontFamily.isEmpty())
        settings->setFontFamily(QWebEngineSettings::StandardFont, preferences.standardFontFamily);
    if (!preferences.fixedFontFamily.isEmpty())
        settings->setFontFamily(QWebEngineSettings::FixedFont, preferences.fixedFontFamily);
    if (preferences.defaultFontSize > 0)
        settings->setFontSize(QWebEngineSettings::DefaultFontSize, preferences.defaultFontSize);
    if (preferences.defaultFixedFontSize > 0)
        settings->setFontSize(QWebEngineSettings::DefaultFixedFontSize, preferences.defaultFixedFontSize);
    if (!preferences.defaultTextEncoding.isEmpty())
        settings->setDefaultTextEncoding(preferences.defaultTextEncoding);
    applyUserStyleSheet(preferences.userStyleSheetPath);
}

// Reads the sheet and puts it in place of the former one. The local string stays null for an empty
// path, a file that cannot be opened or one over the limit, so each of these also removes the
// sheet used so far.
void ZWKProfile::applyUserStyleSheet(const QString &path)
{
    QString sheet;
    if (!path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qWarning("web view: cannot read the style sheet %s: %s", qPrintable(path), qPrintable(file.errorString()));
        else if (file.size() > maxUserStyleSheetBytes)
            qWarning("web view: the style sheet %s is larger than %lld bytes; not used", qPrintable(path),
                     maxUserStyleSheetBytes);
        else
            sheet = QString::fromLatin1(file.read(maxUserStyleSheetBytes));
    }
    // QString's == holds a null and an empty string equal, so nullness is compared too; null means
    // no sheet. An unchanged sheet leaves the scripts alone.
    if (sheet == m_userStyleSheet && sheet.isNull() == m_userStyleSheet.isNull())
        return;
    m_userStyleSheet = sheet;
    QWebEngineScriptCollection *scripts = m_profile->scripts();
    // The collection would otherwise keep both scripts, and pages would get the old sheet as well
    // as the new.
    for (const QWebEngineScript &script : scripts->find(userStyleSheetScriptName))
        scripts->remove(script);
    if (sheet.isNull())
        return;
    // In the application world, the page's scripts being off; the sheet goes
    // in as JSON text and as the element's text, never as markup.
    QWebEngineScript script;
    script.setName(userStyleSheetScriptName);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(true);
    // The sheet travels as the one element of a JSON array, which apply spreads into the argument:
    // a sheet a{} gives apply(null, ["a{}"]). JSON escapes quotes and line breaks, so the sheet's
    // text cannot end the string early.
    script.setSourceCode(QStringLiteral("(function(sheet) {"
                                        " var style = document.createElement('style');"
                                        " style.textContent = sheet;"
                                        " var parent = document.head || document.documentElement;"
                                        " if (parent) parent.insertBefore(style, parent.firstChild);"
                                        "}).apply(null, %1);")
                             .arg(QString::fromUtf8(QJsonDocument(QJsonArray{sheet}).toJson(QJsonDocument::Compact))));
    scripts->insert(script);
}

} // namespace zwk
