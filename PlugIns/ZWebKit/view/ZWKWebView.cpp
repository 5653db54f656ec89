#include "PlugIns/ZWebKit/view/ZWKWebView.h"

#include "PlugIns/ZWebKit/engine/ZWKProfile.h"
#include "PlugIns/ZWebKit/engine/ZWKRequestPolicy.h"
#include "PlugIns/ZWebKit/view/ZWKWebPage.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// How long a find waits for the page's answer.
constexpr int findWaitMs = 1000;

} // namespace

ZWKWebView::ZWKWebView(QWidget *parent, ZWebViewHost *host)
    : QWebEngineView(parent), m_host(host), m_number(zwk::ZWKProfile::shared().addView(this))
{
    setPage(new zwk::ZWKWebPage(zwk::ZWKProfile::shared().profile(), this, this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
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
        // The document has grown to what it is: an offset it was too
        // short for before can be reached now.
        applyScrollOffset();
        m_host->webViewDidFinishLoading(ok);
    });
    connect(page(), &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF &size) {
        applyScrollOffset();
        m_host->webViewContentsSizeChanged(size);
    });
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
    m_scrollOffset = 0;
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
    applyScrollOffset();
}

void ZWKWebView::setScrollOffset(int offset)
{
    if (offset == m_scrollOffset)
        return;
    m_scrollOffset = offset;
    applyScrollOffset();
}

void ZWKWebView::applyScrollOffset(bool force)
{
    if (!force && m_scrollOffset == 0 && page()->scrollPosition().isNull())
        return;
    // In the application world: the page's own scripts stay off. The page
    // counts CSS pixels, the offset view pixels.
    page()->runJavaScript(QStringLiteral("window.scrollTo(0, %1);").arg(m_scrollOffset / zoomFactor(), 0, 'f', 2),
                          QWebEngineScript::ApplicationWorld);
}

QSizeF ZWKWebView::contentsSize() const
{
    return page()->contentsSize();
}

std::optional<QRectF> ZWKWebView::findString(const QString &string, bool caseSensitive, bool backwards, bool wrap,
                                             bool wholeWord)
{
    if (string.isEmpty())
        return std::nullopt;
    // The page's own find selects the match, as the user's selection, and
    // searches from there; the arguments go in as JSON, never as script.
    const QJsonArray arguments{string, caseSensitive, backwards, wrap, wholeWord};
    const QString script =
        QStringLiteral("(function(s, c, b, w, x) {"
                       " if (!window.find(s, c, b, w, x, false, false)) return null;"
                       " var selection = window.getSelection();"
                       " if (!selection.rangeCount) return null;"
                       " var r = selection.getRangeAt(0).getBoundingClientRect();"
                       " return [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height];"
                       "}).apply(null, %1)")
            .arg(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    QPointer<ZWKWebView> self(this);
    auto answer = std::make_shared<std::optional<QVariant>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer, waiting](const QVariant &result) {
        *answer = result;
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(findWaitMs, &loop, &QEventLoop::quit);
    if (!answer->has_value())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!self)
        return std::nullopt;
    // Revealing the match scrolled the page: the message view decides
    // what is in sight.
    applyScrollOffset(true);
    if (!answer->has_value()) {
        qWarning("web view: no answer to a find within %d ms", findWaitMs);
        return std::nullopt;
    }
    const QVariantList box = (*answer)->toList();
    if (box.size() != 4)
        return std::nullopt;
    const double zoom = zoomFactor();
    return QRectF(box.at(0).toDouble() * zoom, box.at(1).toDouble() * zoom, box.at(2).toDouble() * zoom,
                  box.at(3).toDouble() * zoom);
}

void ZWKWebView::contextMenuEvent(QContextMenuEvent *event)
{
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (!request)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto pageItem = [this, menu](const QString &title, QWebEnginePage::WebAction action) {
        menu->addAction(title, this, [this, action] { triggerPageAction(action); });
    };
    const QUrl link = request->linkUrl();
    if (!link.isEmpty() && link.scheme().compare(zwk::partScheme, Qt::CaseInsensitive) != 0) {
        menu->addAction(tr("Open Link"), this, [this, link] { m_host->webViewActivatedLink(link); });
        pageItem(tr("Download Linked File..."), QWebEnginePage::DownloadLinkToDisk);
        pageItem(tr("Copy Link"), QWebEnginePage::CopyLinkToClipboard);
    }
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
        pageItem(tr("Download Image..."), QWebEnginePage::DownloadImageToDisk);
        pageItem(tr("Copy Image"), QWebEnginePage::CopyImageToClipboard);
    }
    if (!request->selectedText().isEmpty()) {
        pageItem(tr("Copy"), QWebEnginePage::Copy);
    } else if (!request->linkText().isEmpty()) {
        const QString label = request->linkText();
        menu->addAction(tr("Copy Link Label"), this, [label] { QApplication::clipboard()->setText(label); });
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void ZWKWebView::download(QWebEngineDownloadRequest *download)
{
    const QString path = m_host->webViewDownloadDestination(download->suggestedFileName());
    if (path.isEmpty()) {
        download->cancel();
        return;
    }
    const QFileInfo target(path);
    const QString temporary = QStringLiteral(".%1.%2.part")
                                  .arg(target.fileName())
                                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(temporary);
    const QString partial = target.absoluteDir().filePath(temporary);
    const QString destination = target.absoluteFilePath();
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, download, [download, partial, destination] {
        if (!download->isFinished())
            return;
        if (download->state() != QWebEngineDownloadRequest::DownloadCompleted) {
            QFile::remove(partial);
            qWarning("web view: the download to %s failed: %s", qPrintable(destination),
                     qPrintable(download->interruptReasonString()));
            return;
        }
        // rename(2) replaces the chosen file at once, never leaving it half.
        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) != 0) {
            qWarning("web view: cannot move the download to %s: %s", qPrintable(destination), std::strerror(errno));
            QFile::remove(partial);
        }
    });
    download->accept();
}
