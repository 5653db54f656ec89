#pragma once
// The one engine profile of the message views: off the record (nothing on
// disk: no cache, cookies, history or local storage), its pages locked down
// (no script of the page, plug-ins, PDF viewer, script windows, local
// storage, WebGL, DNS prefetch, hyperlink auditing, file or remote access
// from pages, navigation on drop), every request through the interceptor and
// every part through the scheme handler. It keeps the web views by number,
// so that a request is traced to its view by its first-party address.
// Main thread only; made on first use, parented to the application.

#include <QHash>
#include <QPointer>
#include <QString>

class QUrl;
class QWebEngineProfile;
class ZWKWebView;
struct ZWebPreferences;

namespace zwk {

// Registers the part scheme with the engine: before any other engine object
// is made, so once, when the plug-in is first used.
void registerPartScheme();

class ZWKProfile {
public:
    static ZWKProfile &shared();

    QWebEngineProfile *profile() const { return m_profile; }

    // A number for the view; its page's address holds it.
    quint64 addView(ZWKWebView *view);
    void removeView(quint64 number);
    // The view whose page has this address (or a view's address as first
    // party); null when none.
    ZWKWebView *viewForURL(const QUrl &url) const;
    // The address of the view's page.
    static QUrl pageURL(quint64 number);

    // Fonts and sizes at once; the user style sheet (read now, Latin-1, at
    // most maxUserStyleSheetBytes) from the next page on, placed before the
    // page's own styles so that a message's styles win over it.
    void applyPreferences(const ZWebPreferences &preferences);

    static constexpr qint64 maxUserStyleSheetBytes = 1 << 20;

private:
    ZWKProfile();
    void applyUserStyleSheet(const QString &path);

    QWebEngineProfile *m_profile;
    QHash<quint64, QPointer<ZWKWebView>> m_views;
    quint64 m_nextNumber = 1;
    // The style sheet the pages get now; null: none.
    QString m_userStyleSheet;
};

} // namespace zwk
