#include "PlugIns/ZWebKit/view/ZWKWebView.h"

#include "PlugIns/ZWebKit/engine/ZWKProfile.h"
#include "PlugIns/ZWebKit/view/ZWKWebPage.h"

#include <QFileInfo>
#include <QWebEngineSettings>
#include <algorithm>
#include <memory>

ZWKWebView::ZWKWebView(QWidget *parent, ZWebViewHost *host)
    : QWebEngineView(parent), m_host(host), m_number(zwk::ZWKProfile::shared().addView(this))
{
    setPage(new zwk::ZWKWebPage(zwk::ZWKProfile::shared().profile(), this, this));
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loading = false;
        // The engine answers later (or while the page goes, after this
        // view's own part is gone): only to a view still there, and only
        // for its current load.
        const std::weak_ptr<quint64> load = m_loadCount;
        const quint64 number = *m_loadCount;
        page()->toPlainText([this, load, number](const QString &text) {
            const std::shared_ptr<quint64> current = load.lock();
            if (current && *current == number)
                m_text = text;
        });
        m_host->webViewDidFinishLoading(ok);
    });
    connect(page(), &QWebEnginePage::contentsSizeChanged, this,
            [this](const QSizeF &size) { m_host->webViewContentsSizeChanged(size); });
}

ZWKWebView::~ZWKWebView()
{
    m_loadCount.reset();
    zwk::ZWKProfile::shared().removeView(m_number);
    // The page (the view's child) goes after this, without a word to a host
    // that may be going too.
    page()->disconnect(this);
}

QUrl ZWKWebView::pageURL() const
{
    return zwk::ZWKProfile::pageURL(m_number);
}

void ZWKWebView::loadHTML(const QByteArray &data, const QString &textEncodingName, const QString &relatedDirectory)
{
    m_data = data;
    m_textEncodingName = textEncodingName;
    m_canonicalRelatedDirectory =
        relatedDirectory.isEmpty() ? QString() : QFileInfo(relatedDirectory).canonicalFilePath();
    // The engine stops a local page's remote and file loads before anything
    // asks the interceptor; it lets through what this message may load at
    // all, and the interceptor narrows that down.
    QWebEngineSettings *settings = page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, m_host->webViewAllowsRemoteContent());
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, !m_canonicalRelatedDirectory.isEmpty());
    m_loading = true;
    m_text.clear();
    ++*m_loadCount;
    load(pageURL());
}

void ZWKWebView::stopLoading()
{
    if (!m_loading)
        return;
    stop();
    m_loading = false;
}

void ZWKWebView::setTextSizeMultiplier(double multiplier)
{
    setZoomFactor(std::clamp(multiplier, minimumZoom, maximumZoom));
}

QSizeF ZWKWebView::contentsSize() const
{
    return page()->contentsSize();
}
