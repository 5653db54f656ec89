#include "PlugIns/ZWebKit/view/ZWKWebView.h"

#include "PlugIns/ZWebKit/engine/ZWKProfile.h"
#include "PlugIns/ZWebKit/engine/ZWKRequestPolicy.h"
#include "PlugIns/ZWebKit/view/ZWKPrintout.h"
#include "PlugIns/ZWebKit/view/ZWKQuoteTreeScript.h"
#include "PlugIns/ZWebKit/view/ZWKScrollThroughKeys.h"
#include "PlugIns/ZWebKit/view/ZWKWebPage.h"
#include "ZAppKit/text/ZQuoteNodeTree.h"
#include "ZAppKit/web/ZWebKitSupport.h"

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
#include <QStyle>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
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
// How long copying or quoting waits for the page's text; the renderer
// answers from memory.
constexpr int quotedTextWaitMs = 2000;

// The selection's box (CSS pixels from the document's top left), or null.
const char *const selectionBoxScript =
    "(function() { var s = window.getSelection();"
    " if (!s || !s.rangeCount) return null;"
    " var r = s.getRangeAt(0).getBoundingClientRect();"
    " return [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height]; })()";

const char *const editableScript =
    "document.designMode === 'on' || !!(document.body && document.body.isContentEditable)";

// Which of the remote addresses asked (%1, a JSON array) did not come, as
// [address, reason] pairs: what the failure watcher of the profile saw
// (an element's error event: a style sheet, a picture) and broken
// images.
const char *const failedRequestsScript =
    "(function(asked) {"
    " var failed = {}, i;"
    " var seen = window.ostrelFailedLoads || [];"
    " for (i = 0; i < seen.length; ++i) failed[seen[i][0]] = seen[i][1];"
    " var images = document.images;"
    " for (i = 0; i < images.length; ++i) {"
    "  var image = images[i];"
    "  if (image.currentSrc && image.complete && image.naturalWidth === 0)"
    "   failed[image.currentSrc] = 'The image did not load';"
    " }"
    " var answer = [];"
    " for (i = 0; i < asked.length; ++i)"
    "  if (failed.hasOwnProperty(asked[i])) answer.push([asked[i], failed[asked[i]]]);"
    " return answer;"
    "})(%1)";

// The fitting (ZWebView::fitToSize): the width and height laid out and the
// narrowed width, CSS pixels. The height is fitted only for a page that
// fills its view (a document that grew since is the host's to measure). The page's own inline values, kept in this
// world's globals (the page's scripts never see them), come back before
// measuring, so an earlier fitting never sticks.
const char *const fittingScript =
    "(function(width, height, narrowed) {"
    " var html = document.documentElement;"
    " if (!(html instanceof HTMLHtmlElement)) return false;"
    " var fit = window.ostrelFitting;"
    " if (!fit) {"
    "  var body = document.body && document.body.localName === 'body' ? document.body : null;"
    "  fit = window.ostrelFitting = { body: body, width: html.style.width, height: html.style.height,"
    "   bodyHeight: body ? body.style.height : '' };"
    " }"
    " html.style.width = fit.width; html.style.height = fit.height;"
    " if (fit.body) fit.body.style.height = fit.bodyHeight;"
    " var scrolling = document.scrollingElement || html;"
    " var changed = false;"
    " if (Math.max(html.scrollWidth, scrolling.scrollWidth) > Math.ceil(width)) {"
    "  html.style.width = narrowed + 'px'; changed = true;"
    " }"
    " if (html.offsetHeight > Math.ceil(height) && html.offsetHeight >= window.innerHeight - 1) {"
    "  html.style.height = height + 'px';"
    "  if (fit.body) fit.body.style.height = '0px';"
    "  changed = true;"
    " }"
    " return changed;"
    "})(%1, %2, %3)";

} // namespace

ZWKWebView::ZWKWebView(QWidget *parent, ZWebViewHost *host)
    : QWebEngineView(parent), m_host(host), m_number(zwk::ZWKProfile::shared().addView(this))
{
    m_keyFilter = new zwk::ZWKScrollThroughKeys(this);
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
        page()->runJavaScript(QString::fromLatin1(editableScript), QWebEngineScript::ApplicationWorld,
                              [this, load, number](const QVariant &editable) {
                                  const std::shared_ptr<quint64> current = load.lock();
                                  if (current && *current == number)
                                      m_editable = editable.toBool();
                              });
        // The document has grown to what it is: an offset it was too
        // short for before can be reached now.
        applyScrollOffset();
        reportFailedRequests();
        m_host->webViewDidFinishLoading(ok);
    });
    connect(page(), &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF &size) {
        applyScrollOffset();
        // The view's new height may have reached a page that fills it.
        if (!m_loading && !m_fittedSize.isEmpty())
            runFitting();
        m_host->webViewContentsSizeChanged(size);
    });
    connect(page(), &QWebEnginePage::linkHovered, this, &ZWKWebView::showLinkToolTip);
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
    m_relatedDirectory = relatedDirectory;
    m_canonicalRelatedDirectory =
        relatedDirectory.isEmpty() ? QString() : QFileInfo(relatedDirectory).canonicalFilePath();
    // The engine stops a local page's remote and file loads before anything
    // asks the interceptor; it lets through what this message may load at
    // all, and the interceptor narrows that down.
    QWebEngineSettings *settings = page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, m_host->webViewAllowsRemoteContent());
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, !m_canonicalRelatedDirectory.isEmpty());
    m_loading = true;
    m_editable = false;
    m_quotedDocument.reset();
    m_lastFind.clear();
    m_text.clear();
    m_scrollOffset = 0;
    m_fittedSize = QSize();
    m_remoteRequests.clear();
    ++*m_loadCount;
    load(pageURL());
}

void ZWKWebView::setFontPreferences(const ZWebPreferences &preferences)
{
    // The page's own settings win over the profile's, for this page only.
    QWebEngineSettings *settings = page()->settings();
    if (!preferences.standardFontFamily.isEmpty())
        settings->setFontFamily(QWebEngineSettings::StandardFont, preferences.standardFontFamily);
    if (!preferences.fixedFontFamily.isEmpty())
        settings->setFontFamily(QWebEngineSettings::FixedFont, preferences.fixedFontFamily);
    if (preferences.defaultFontSize > 0)
        settings->setFontSize(QWebEngineSettings::DefaultFontSize, preferences.defaultFontSize);
    if (preferences.defaultFixedFontSize > 0)
        settings->setFontSize(QWebEngineSettings::DefaultFixedFontSize, preferences.defaultFixedFontSize);
}

std::unique_ptr<ZWebPrintout> ZWKWebView::printout(const QPageLayout &layout, int firstPageTop, int waitMs)
{
    QPointer<ZWKWebView> self(this);
    if (firstPageTop > 0) {
        // A blank block first in the body, unless the page is wider than the
        // paper: the engine shrinks such a page, the block with it.
        const double paperWidth = layout.paintRect(QPageLayout::Point).width() * 96.0 / 72.0;
        const std::optional<QVariant> left = answerOfScript(
            QStringLiteral("(function(height, width) {"
                           " var root = document.documentElement, body = document.body || root;"
                           " if (!root || root.scrollWidth > width) return false;"
                           " var space = document.createElement('div');"
                           " space.style.cssText = 'display:block;margin:0;padding:0;border:0;height:' + height + 'px';"
                           " body.insertBefore(space, body.firstChild);"
                           " return true; })(%1, %2)")
                .arg(firstPageTop)
                .arg(paperWidth, 0, 'f', 1),
            findWaitMs);
        if (!self)
            return nullptr;
        if (!left || !left->toBool())
            firstPageTop = 0;
    }
    auto pdf = std::make_shared<std::optional<QByteArray>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page()->printToPdf(
        [pdf, waiting](const QByteArray &bytes) {
            *pdf = bytes;
            if (waiting)
                waiting->quit();
        },
        layout);
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    if (!pdf->has_value())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!self)
        return nullptr;
    if (!pdf->has_value()) {
        qWarning("web view: the engine did not print the part within %d ms", waitMs);
        return nullptr;
    }
    return zwk::ZWKPrintout::fromPDF(**pdf, firstPageTop);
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
    // The size fitted to is the old zoom's: the host measures again.
    fitToSize(QSize());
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

void ZWKWebView::fitToSize(QSize laidOut)
{
    if (laidOut.isEmpty()) {
        // Undone: the page is as it came.
        if (m_fittedSize.isEmpty())
            return;
        m_fittedSize = QSize();
        page()->runJavaScript(QString::fromLatin1(fittingScript).arg(QLatin1String("Infinity"),
                                                                     QLatin1String("Infinity"), QLatin1String("0")),
                              QWebEngineScript::ApplicationWorld);
        return;
    }
    if (m_loading || laidOut == m_fittedSize)
        return;
    m_fittedSize = laidOut;
    runFitting();
}

void ZWKWebView::runFitting()
{
    // The page counts CSS pixels, the layout view pixels.
    const double zoom = zoomFactor();
    const double width = m_fittedSize.width() / zoom;
    const double height = m_fittedSize.height() / zoom;
    const int scroller = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int narrowed = std::max(0, int(width) - scroller - 16);
    page()->runJavaScript(QString::fromLatin1(fittingScript)
                              .arg(width, 0, 'f', 2)
                              .arg(height, 0, 'f', 2)
                              .arg(narrowed),
                          QWebEngineScript::ApplicationWorld);
}

void ZWKWebView::noteRemoteRequest(const QUrl &url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    if (m_remoteRequests.size() < maxNotedRequests)
        m_remoteRequests.insert(address);
}

void ZWKWebView::reportFailedRequests()
{
    if (m_remoteRequests.isEmpty())
        return;
    const std::weak_ptr<quint64> load = m_loadCount;
    const quint64 number = *m_loadCount;
    const QString asked = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(QStringList(m_remoteRequests.cbegin(), m_remoteRequests.cend())))
                                                .toJson(QJsonDocument::Compact));
    page()->runJavaScript(QString::fromLatin1(failedRequestsScript).arg(asked), QWebEngineScript::ApplicationWorld,
                          [this, load, number](const QVariant &answer) {
                              const std::shared_ptr<quint64> current = load.lock();
                              if (!current || *current != number)
                                  return;
                              // What came back is the page's word: only
                              // addresses this load asked for are told.
                              for (const QVariant &pair : answer.toList()) {
                                  const QVariantList fields = pair.toList();
                                  if (fields.size() != 2 || !m_remoteRequests.contains(fields.at(0).toString()))
                                      continue;
                                  m_host->webViewResourceFailed(QUrl(fields.at(0).toString()),
                                                                fields.at(1).toString());
                              }
                          });
}

std::optional<QVariant> ZWKWebView::answerOfScript(const QString &script, int waitMs)
{
    QPointer<ZWKWebView> self(this);
    auto answer = std::make_shared<std::optional<QVariant>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer, waiting](const QVariant &result) {
        *answer = result;
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    if (!answer->has_value())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!self)
        return std::nullopt;
    return *answer;
}

zak::ZQuoteDepthText ZWKWebView::quotedString(TextRange range)
{
    const bool selection = range == TextRange::Selection;
    if (!selection && m_quotedDocument)
        return *m_quotedDocument;
    const auto plain = [this, selection] {
        return zak::ZQuoteDepthText{selection ? selectedText() : m_text, {}};
    };
    QPointer<ZWKWebView> self(this);
    const std::optional<QVariant> answer = answerOfScript(
        zwk::quoteTreeScript(selection ? zwk::ZWKQuoteTreeRange::Selection : zwk::ZWKQuoteTreeRange::Document),
        quotedTextWaitMs);
    if (!self)
        return {};
    if (!answer) {
        qWarning("web view: the page's text is read without quote depths: no answer within %d ms",
                 quotedTextWaitMs);
        return plain();
    }
    const QString serialized = answer->toString();
    if (serialized == QLatin1String("?"))
        return plain();
    if (serialized.startsWith(u'!')) {
        qWarning("web view: the page's text is read without quote depths: %s", qPrintable(serialized.mid(1)));
        return plain();
    }
    QString error;
    const std::optional<zak::ZQuoteNodeTree> tree = zak::ZQuoteNodeTree::fromSerialized(serialized, &error);
    if (!tree) {
        qWarning("web view: the page's text is read without quote depths: %s", qPrintable(error));
        return plain();
    }
    zak::ZQuoteDepthText text = zak::quoteDepthText(*tree);
    if (!selection && !m_loading)
        m_quotedDocument = text;
    return text;
}

std::optional<QWebEngineFindTextResult> ZWKWebView::engineFind(const QString &string, int flags)
{
    auto result = std::make_shared<std::optional<QWebEngineFindTextResult>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page()->findText(string, QWebEnginePage::FindFlags(flags), [result, waiting](const QWebEngineFindTextResult &found) {
        *result = found;
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(findWaitMs, &loop, &QEventLoop::quit);
    if (!result->has_value())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *result;
}

std::optional<QRectF> ZWKWebView::findString(const QString &string, bool caseSensitive, bool backwards, bool wrap)
{
    if (string.isEmpty())
        return std::nullopt;
    QWebEnginePage::FindFlags flags;
    if (caseSensitive)
        flags |= QWebEnginePage::FindCaseSensitively;
    if (backwards)
        flags |= QWebEnginePage::FindBackward;
    QPointer<ZWKWebView> self(this);
    // The last match is still the selection when the same search comes
    // again: a new search of the engine starts in the selection and finds
    // it first, so it is asked once more for the next one.
    const bool again = string == m_lastFind && int(flags) == m_lastFindFlags;
    std::optional<QWebEngineFindTextResult> result = engineFind(string, int(flags));
    if (self && again && result && result->numberOfMatches() > 1 && result->activeMatch() == m_lastActiveMatch)
        result = engineFind(string, int(flags));
    if (!self)
        return std::nullopt;
    const auto notFound = [this] {
        m_lastFind.clear();
        // Revealing a match scrolled the page: the message view decides
        // what is in sight.
        applyScrollOffset(true);
        return std::nullopt;
    };
    if (!result) {
        qWarning("web view: no answer to a find within %d ms", findWaitMs);
        return notFound();
    }
    const int matches = result->numberOfMatches();
    const int active = result->activeMatch();
    if (matches <= 0)
        return notFound();
    // The engine's find always goes round: the same search landing at or
    // before its last match (after it, backwards) went round.
    const bool wentRound = again && (backwards ? active >= m_lastActiveMatch : active <= m_lastActiveMatch);
    if (wentRound && !wrap) {
        // Back to the last match, which stays the selection: the same
        // search goes on from there.
        engineFind(string, int(flags ^ QWebEnginePage::FindBackward));
        if (!self)
            return std::nullopt;
        page()->findText(QString());
        applyScrollOffset(true);
        return std::nullopt;
    }
    // Ending the engine's search makes its match the page's selection.
    page()->findText(QString());
    m_lastFind = string;
    m_lastFindFlags = int(flags);
    m_lastActiveMatch = active;
    const std::optional<QVariant> box = answerOfScript(QString::fromLatin1(selectionBoxScript), findWaitMs);
    if (!self)
        return std::nullopt;
    applyScrollOffset(true);
    const QVariantList values = box ? box->toList() : QVariantList();
    const double zoom = zoomFactor();
    if (values.size() != 4)
        return QRectF(0, 0, width(), 1);
    return QRectF(values.at(0).toDouble() * zoom, values.at(1).toDouble() * zoom, values.at(2).toDouble() * zoom,
                  values.at(3).toDouble() * zoom);
}

bool ZWKWebView::event(QEvent *event)
{
    const bool handled = QWebEngineView::event(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished ||
        event->type() == QEvent::Show)
        installKeyFilter();
    return handled;
}

void ZWKWebView::installKeyFilter()
{
    QWidget *proxy = focusProxy();
    if (!m_keyFilter || !proxy || proxy == m_keyFilterTarget)
        return;
    if (m_keyFilterTarget)
        m_keyFilterTarget->removeEventFilter(m_keyFilter);
    proxy->installEventFilter(m_keyFilter);
    m_keyFilterTarget = proxy;
}

void ZWKWebView::showLinkToolTip(const QUrl &url)
{
    // Shown as plain text: the address is the page's, not markup of ours.
    setToolTip(url.isEmpty() ? QString()
                             : QStringLiteral("<p style='white-space:pre'>%1</p>")
                                   .arg(url.toDisplayString().toHtmlEscaped()));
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
