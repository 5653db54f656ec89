#pragma once
// A web view of a message view: one HTML part, served by the part scheme
// from the bytes it was given, in the locked-down profile, with no scroll
// bars of its own (the message view scrolls as a whole: the view is only as
// tall as the part of its document in sight, and shows it from the offset
// the message view gives). Main thread only.

#include "ZAppKit/web/ZWebView.h"

#include <QPointer>
#include <QSet>
#include <QSize>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>

class QWebEngineDownloadRequest;
#include <memory>

class ZWKWebView : public QWebEngineView, public ZWebView {
    Q_OBJECT
public:
    // The host must outlive the view.
    ZWKWebView(QWidget *parent, ZWebViewHost *host);
    ~ZWKWebView() override;

    QWidget *widget() override { return this; }
    void loadHTML(const QByteArray &data, const QString &textEncodingName, const QString &relatedDirectory) override;
    QByteArray data() const override { return m_data; }
    QString textEncodingName() const override { return m_textEncodingName; }
    QString relatedDirectory() const override { return m_relatedDirectory; }
    void setFontPreferences(const ZWebPreferences &preferences) override;
    std::unique_ptr<ZWebPrintout> printout(const QPageLayout &layout, int firstPageTop, int waitMs) override;
    bool isLoading() const override { return m_loading; }
    void stopLoading() override;
    void setTextSizeMultiplier(double multiplier) override;
    QString string() const override { return m_text; }
    QString selectedString() const override { return selectedText(); }
    void selectAll() override { triggerPageAction(QWebEnginePage::SelectAll); }
    void deselectAll() override
    {
        m_lastFind.clear();
        triggerPageAction(QWebEnginePage::Unselect);
    }
    QSizeF contentsSize() const override;
    void fitToSize(QSize laidOut) override;
    void setScrollOffset(int offset) override;
    int scrollOffset() const override { return m_scrollOffset; }
    zak::ZQuoteDepthText quotedString(TextRange range) override;
    bool isEditable() const override { return m_editable; }
    std::optional<QRectF> findString(const QString &string, bool caseSensitive, bool backwards, bool wrap) override;

    ZWebViewHost *host() const { return m_host; }
    // A download of this view's page: saved where the host says, under a
    // temporary name beside it that replaces the chosen file only once
    // complete, so a failed download leaves what was there; cancelled when
    // the host names no place.
    void download(QWebEngineDownloadRequest *download);
    // The related-parts directory's canonical path; empty: none.
    const QString &canonicalRelatedDirectory() const { return m_canonicalRelatedDirectory; }
    QUrl pageURL() const;
    // A remote request of this load that the interceptor let out: once the
    // part has loaded, the page is asked which of them did not come.
    void noteRemoteRequest(const QUrl &url);
    // The remote requests of one load that are followed up at most.
    static constexpr int maxNotedRequests = 4096;

    // The engine's zoom range.
    static constexpr double minimumZoom = 0.25;
    static constexpr double maximumZoom = 5.0;

protected:
    // Keeps the key filter on the engine's widget, which comes and goes
    // with the page's renderer.
    bool event(QEvent *event) override;
    // Only what fits a message: open, download and copy a link or an image,
    // copy the selection or a link's text; never back, forward, reload or
    // another window.
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Runs the script in the application world and waits for its answer,
    // waitMs at most, serving the event loop without user input; nullopt
    // when none came or the view went meanwhile (check the guard).
    std::optional<QVariant> answerOfScript(const QString &script, int waitMs);
    // The engine's find and its answer, waited for like a script's.
    std::optional<QWebEngineFindTextResult> engineFind(const QString &string, int flags);
    void installKeyFilter();
    // Asks the page which of the noted remote requests did not come and
    // tells the host.
    void reportFailedRequests();
    // The fitting to m_fittedSize, again after every change of the page's
    // size (the view's new height reaches the page after the layout).
    void runFitting();
    void showLinkToolTip(const QUrl &url);

    // Unless forced, only when the page may be elsewhere than at 0.
    void applyScrollOffset(bool force = false);

    ZWebViewHost *m_host;
    quint64 m_number;
    QByteArray m_data;
    QString m_textEncodingName;
    QString m_relatedDirectory;
    QString m_canonicalRelatedDirectory;
    QString m_text;
    // Which load the page's text answers; gone with the view.
    std::shared_ptr<quint64> m_loadCount = std::make_shared<quint64>(0);
    bool m_loading = false;
    bool m_editable = false;
    // The document's quoted text, read once a load (the page runs no
    // script, so it does not change).
    std::optional<zak::ZQuoteDepthText> m_quotedDocument;
    // The engine's last answer to a find, to tell when it went round.
    QString m_lastFind;
    int m_lastFindFlags = -1;
    int m_lastActiveMatch = 0;
    QObject *m_keyFilter = nullptr;
    QPointer<QWidget> m_keyFilterTarget;
    int m_scrollOffset = 0;
    // The size the page was last fitted to (empty: not since it loaded).
    QSize m_fittedSize;
    QSet<QString> m_remoteRequests;
};
