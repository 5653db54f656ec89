#include "Ostrel/viewer/view/ZOMessageView.h"

#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/viewer/html/ZOHTMLImport.h"
#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/view/ZOMessageRenderer.h"
#include "Ostrel/viewer/view/ZOMessageViewJobTarget.h"
#include "Ostrel/viewer/view/ZORemoteResources.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZURL.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZLinkDetection.h"
#include "ZAppKit/web/ZWebKitSupport.h"
#include "ZAppKit/workspace/ZWorkspace.h"
#include "ZMessage/mime/ZMessage.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <cmath>

using ostrel::ZODisplayAttributes;
using ostrel::ZOTextAttributes;

namespace {

// Around the text of the remote-content notice.
constexpr int noticeMargin = 6;
// How long a zoomed web part is measured at most before it shows again.
constexpr int maxMeasureMs = 2000;
// How long the width must rest after a widening before web parts are
// measured again.
constexpr int widenedMeasureDelayMs = 300;
// How often a wait for loading looks at the clock.
constexpr int loadingTickMs = 100;
// What a web view shows at most when its screen is unknown.
constexpr int maxWebWindowHeight = 2048;

ZOMessageView::LinkLauncher s_linkLauncher;

// The caps of one rendering's remote content, as the viewer settings say now.
ZORemoteResources::Limits remoteContentLimits()
{
    const auto settings = ZDisplayProperty::sharedProperty();
    return {settings->maxRemoteResources(), settings->maxRemoteContentBytes()};
}

} // namespace

ZOMessageView::ZOMessageView(QWidget *parent)
    : QWidget(parent), m_headerView(createTextView()), m_remoteNotice(new QLabel(this)),
      m_remoteResources(new ZORemoteResources(this))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    m_headerView->setAccessibleName(tr("Message Headers"));
    m_headerView->hide();
    // Our own text, never the message's.
    m_remoteNotice->setTextFormat(Qt::PlainText);
    m_remoteNotice->setText(tr("Some remote content of this message was not loaded."));
    m_remoteNotice->setAccessibleName(m_remoteNotice->text());
    m_remoteNotice->setWordWrap(true);
    m_remoteNotice->setMargin(noticeMargin);
    m_remoteNotice->setAutoFillBackground(true);
    m_remoteNotice->setBackgroundRole(QPalette::AlternateBase);
    m_remoteNotice->hide();
    m_remoteResources->restart(remoteContentLimits());
    connect(m_remoteResources, &ZORemoteResources::resourceArrived, this, &ZOMessageView::requestLayout);
    connect(m_remoteResources, &ZORemoteResources::limitReached, this, &ZOMessageView::showRemoteContentNotice);
    m_showsResourceStatus = ostrel::ZWebKit() != nullptr;
    m_jobTarget = std::make_shared<ZOMessageViewJobTarget>();
    // The user cancelled the loading row: on the cancelling thread.
    ZNotificationCenter::defaultCenter().addObserver(
        this, ZOMessageViewJobTargetAbortNotification, m_jobTarget.get(), [this](const ZNotification &) {
            if (zIsMainThread())
                stopLoadingAndRelayout(true);
            else
                QMetaObject::invokeMethod(this, [this] { stopLoadingAndRelayout(true); }, Qt::QueuedConnection);
        });    // Later parents come through ParentChange.
    m_watchedParent = parent;
    if (parent)
        parent->installEventFilter(this);
}

ZOMessageView::~ZOMessageView()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    m_jobTarget->stopJob();
    // The web views go while their host is whole.
    for (ZWebView *web : std::as_const(m_webViews))
        delete web->widget();
    m_webViews.clear();
    m_remoteResources->stop();
    // Closing a window never waits for the file system: its directories go
    // the way of the earlier renderings', and the remover drains before the
    // program quits.
    for (const QString &directory : std::as_const(m_relatedDirectories))
        ostrel::removePrivateDirectoryLater(directory);
}

ZOTextView *ZOMessageView::createTextView()
{
    auto *view = new ZOTextView(this);
    // A screen reader names the text; Control-Tab walks its links.
    view->setAccessibleName(tr("Message Text"));
    view->setAccessibleDescription(tr("Control-Tab goes from link to link"));
    view->setAllowsRemoteContent(false);
    view->setUsesAntialiasText(m_usesAntialiasText);
    view->updateTextSizeMultiplier();
    view->setDelegate(m_textDelegate);
    view->setLinkOpener([this](const QUrl &url) { openLinkURL(url); });
    return view;
}

void ZOMessageView::setLinkLauncher(LinkLauncher launcher)
{
    s_linkLauncher = std::move(launcher);
}

void ZOMessageView::openLinkURL(const QUrl &url)
{
    QPointer<QWidget> front(window());
    if (s_linkLauncher)
        s_linkLauncher(url);
    else
        ZWorkspace::sharedWorkspace()->openURLs({ZURL::fromString(url.toString(QUrl::FullyEncoded))}, QString(),
                                                nullptr);
    if (!front || !ZMiscProperty::sharedProperty()->opensLinksInBackground())
        return;
    const auto putInFront = [front] {
        if (front && front->isVisible()) {
            front->raise();
            front->activateWindow();
        }
    };
    putInFront();
    QTimer::singleShot(backgroundLinkRefocusMs, front, putInFront);
}

void ZOMessageView::setTextDelegate(QObject *delegate)
{
    m_textDelegate = delegate;
    m_headerView->setDelegate(delegate);
    for (ZOTextView *view : std::as_const(m_bodyViews))
        view->setDelegate(delegate);
}

QList<ZOTextView *> ZOMessageView::bodyViews() const
{
    return m_bodyViews;
}

bool ZOMessageView::showsHeader() const
{
    return !m_headerView->isHidden();
}

void ZOMessageView::setShowsHeader(bool shows)
{
    if (shows == showsHeader())
        return;
    if (shows) {
        m_headerView->updateTextSizeMultiplier();
        m_headerView->show();
        rebuildKeyViewChain();
    } else {
        if (m_headerView->hasFocus())
            setFocus();
        m_headerView->hide();
    }
    requestLayout();
}

void ZOMessageView::setHeaderText(const QTextDocument *text)
{
    m_headerView->clear();
    if (text) {
        QTextCursor cursor(m_headerView->document());
        cursor.insertFragment(QTextDocumentFragment(text));
    }
    if (showsHeader())
        requestLayout();
}

void ZOMessageView::clearContents()
{
    m_disableSizeToFit = true;
    m_remoteResources->restart(remoteContentLimits());
    m_remoteNotice->hide();
    m_headerView->clear();
    m_headerView->setMIMEType(ZOTextView::MIMETypePlain);
    m_headerView->setData(QByteArray());
    m_headerView->setTextEncodingName(QString());
    for (ZWebView *web : std::as_const(m_webViews))
        web->stopLoading();
    m_jobTarget->stopJob();
    // Text and web views alike.
    qDeleteAll(m_stack);
    m_stack.clear();
    m_webPlaces.clear();
    m_bodyViews.clear();
    m_webViews.clear();
    m_resourceCount = 0;
    m_resourceCompletedCount = 0;
    m_minHTMLWidth = 0;
    // The viewer settings may have changed since: the next web part reads them.
    m_webPreferencesApplied = false;
    // Removed in the background: a directory of 200 images took 100-250 ms to
    // remove here, and the next message need not wait for it.
    for (const QString &directory : std::as_const(m_relatedDirectories))
        ostrel::removePrivateDirectoryLater(directory);
    m_relatedDirectories.clear();
    m_disableSizeToFit = false;
    requestLayout();
}

void ZOMessageView::setMessage(const std::shared_ptr<ZMessage> &message, const ZODisplayAttributes &attributes)
{
    setShowsHeader(false);
    clearContents();
    m_subject.clear();
    if (message && !attributes.showRawSource)
        m_subject = message->subject();
    ZOMessageRenderer(*this, attributes).render(message);
    rebuildKeyViewChain();
    sizeToFit();
}

void ZOMessageView::startOnNewLine()
{
    // A body part seldom ends with a line end (the one before the boundary
    // belongs to it): the next text part must not go on the same line.
    ZOTextView *plain = lastPlainView();
    if (!plain)
        return;
    QTextDocument *document = plain->document();
    const int last = document->characterCount() - 2;
    if (last < 0)
        return;
    const QChar c = document->characterAt(last);
    if (c != QChar::ParagraphSeparator && c != u'\n' && c != QChar::LineSeparator && c != QChar::ObjectReplacementCharacter) {
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
    }
}

void ZOMessageView::insertAttachment(const QTextCharFormat &attachment)
{
    ZOTextView *target = plainTarget();
    QTextCursor cursor(target->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), attachment);
    requestLayout();
}

void ZOMessageView::addRelatedDirectory(const QString &directory)
{
    m_relatedDirectories.append(directory);
}

ZOTextView *ZOMessageView::lastPlainView() const
{
    // The last of the stack: text after a web part goes below it, not into
    // the text view before it.
    if (m_stack.isEmpty() || m_bodyViews.isEmpty() || m_stack.constLast() != m_bodyViews.constLast())
        return nullptr;
    return m_bodyViews.constLast()->MIMEType() == ZOTextView::MIMETypePlain ? m_bodyViews.constLast() : nullptr;
}

ZOTextView *ZOMessageView::plainTarget()
{
    if (ZOTextView *last = lastPlainView())
        return last;
    ZOTextView *view = createTextView();
    m_bodyViews.append(view);
    m_stack.append(view);
    view->show();
    return view;
}

void ZOMessageView::appendText(const QString &text, const ZOTextAttributes &attributes)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(text);
    attributes.applyTo(&document);
    appendDocument(document);
}

void ZOMessageView::appendDocument(const QTextDocument &text)
{
    ZOTextView *target = plainTarget();
    QTextCursor cursor(target->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertFragment(QTextDocumentFragment(&text));
    const QTextOption option = text.defaultTextOption();
    if (option.tabStopDistance() != target->document()->defaultTextOption().tabStopDistance())
        target->document()->setDefaultTextOption(option);
    target->setTextCursor(QTextCursor(target->document()));
    requestLayout();
}

void ZOMessageView::addHTMLWithData(const QByteArray &data, const QString &textEncodingName, const QString &localRoot)
{
    if (ostrel::ZWebKit()) {
        addWebView(data, textEncodingName, localRoot);
        return;
    }
    ZOTextView *view = createTextView();
    view->setMIMEType(ZOTextView::MIMETypeHTML);
    view->setData(data);
    view->setTextEncodingName(textEncodingName);
    view->setLocalRoot(localRoot);
    view->setAllowsRemoteContent(m_loadsRemoteURLs);
    QPointer<ZOTextView> guarded(view);
    view->setResourceHandler([this, guarded](int type, const QUrl &url) {
        return guarded && m_loadsRemoteURLs ? m_remoteResources->resource(guarded->document(), type, url)
                                            : QVariant();
    });
    ostrel::importHTMLIntoDocument(view->document(), data.isNull() ? QByteArray("") : data, textEncodingName);
    zak::addURLLinksWithSchemes(view->document(), ostrel::ZOLinkSchemes(), zak::ZBareLinks::Include,
                                QTextCharFormat(), ZRange(0, zak::documentLength(view->document())), maxBodyLinks);
    m_bodyViews.append(view);
    m_stack.append(view);
    view->show();
    requestLayout();
}

void ZOMessageView::addWebView(const QByteArray &data, const QString &textEncodingName, const QString &localRoot)
{
    ZWebKitSupport *support = ostrel::ZWebKit();
    if (!m_webPreferencesApplied) {
        support->setPreferences(ostrel::ZViewerWebPreferences());
        m_webPreferencesApplied = true;
    }
    ZWebView *web = support->createWebView(this, this);
    web->setTextSizeMultiplier(m_textSizeMultiplier);
    if (m_printFonts)
        web->setFontPreferences(*m_printFonts);
    m_webViews.append(web);
    m_stack.append(web->widget());
    web->widget()->show();
    web->loadHTML(data.isNull() ? QByteArray("") : data, textEncodingName, localRoot);
    requestLayout();
}

bool ZOMessageView::isLoading() const
{
    return std::any_of(m_webViews.cbegin(), m_webViews.cend(), [](const ZWebView *web) { return web->isLoading(); });
}

void ZOMessageView::waitUntilFinishLoadingBeforeDate(std::optional<QDeadlineTimer> deadline)
{
    if (!isLoading())
        return;
    if (!deadline) {
        QCoreApplication::processEvents();
        return;
    }
    // The engine's answers come by events; the tick bounds each wait, so
    // the deadline is seen even when nothing comes.
    QTimer tick;
    tick.start(loadingTickMs);
    QPointer<ZOMessageView> self(this);
    while (self && isLoading() && !deadline->hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ZOMessageView::stopLoading()
{
    stopLoadingAndRelayout(true);
}

void ZOMessageView::stopLoadingAndRelayout(bool relayout)
{
    bool stopped = false;
    for (ZWebView *web : std::as_const(m_webViews)) {
        if (web->isLoading()) {
            web->stopLoading();
            stopped = true;
        }
    }
    if (stopped && relayout)
        sizeToFit();
    m_jobTarget->stopJob();
}

QString ZOMessageView::resourceStatus() const
{
    const QString subject = m_subject.isEmpty() ? ZLocalizedString("Localizable", "Untitled") : m_subject;
    return zFormat(ZLocalizedString("Command", "Loading \"%@\", %@"), subject,
                   zFormat(ZLocalizedString("Command", "completed %lu of %lu items"), m_resourceCompletedCount,
                           m_resourceCount));
}

void ZOMessageView::updateResourceStatus()
{
    if (m_jobTarget->hasJob())
        m_jobTarget->setStatusInformation(resourceStatus());
}

void ZOMessageView::webViewRequestedResource(const QUrl &, bool allowed)
{
    ++m_resourceCount;
    if (allowed && m_showsResourceStatus)
        m_jobTarget->createJobIfNeededWithTitle("Loading HTML...");
    updateResourceStatus();
}

void ZOMessageView::webViewDidFinishLoading(bool)
{
    // The engine reports no document narrower than its view: a part that
    // was wide while it loaded (before the wrapping style came, or an image
    // sized later) is measured again at the window's width, and widens
    // again only if it still needs to.
    for (WebPlace &place : m_webPlaces)
        place.naturalWidth = 0;
    // The engine tells of the page as a whole: what it asked for is done,
    // loaded, failed or blocked.
    if (!isLoading()) {
        m_resourceCompletedCount = m_resourceCount;
        updateResourceStatus();
        m_jobTarget->stopJob();
    }
    requestLayout();
}

void ZOMessageView::webViewContentsSizeChanged(const QSizeF &)
{
    requestLayout();
}

void ZOMessageView::webViewResourceFailed(const QUrl &url, const QString &reason)
{
    // With remote content off nothing was let out, so nothing failed of
    // the sender's doing.
    if (m_loadsRemoteURLs)
        ZLog("%@: %@", reason, url.toDisplayString());
}

void ZOMessageView::webViewActivatedLink(const QUrl &url)
{
    if (m_webDelegate)
        m_webDelegate->openLink(url);
    else
        // The one link rule of the view, the text views' own.
        m_headerView->openLink(url);
}

QString ZOMessageView::webViewDownloadDestination(const QString &suggestedName)
{
    return m_webDelegate ? m_webDelegate->downloadDestination(suggestedName) : QString();
}

void ZOMessageView::showRemoteContentNotice()
{
    m_remoteNotice->show();
    requestLayout();
}

void ZOMessageView::setTextSizeMultiplier(double multiplier)
{
    if (multiplier <= 0 || multiplier == m_textSizeMultiplier)
        return;
    m_textSizeMultiplier = multiplier;
    m_headerView->setTextSizeMultiplier(multiplier);
    for (ZOTextView *view : std::as_const(m_bodyViews))
        view->setTextSizeMultiplier(multiplier);
    for (ZWebView *web : std::as_const(m_webViews))
        web->setTextSizeMultiplier(multiplier);
    measureWebViews(false);
}

void ZOMessageView::measureWebViews(bool onlyClamped)
{
    bool measuring = false;
    for (ZWebView *web : std::as_const(m_webViews)) {
        // The engine reports no less than the view's height: measured 1 px
        // high, a document that got shorter gives its height back.
        WebPlace &place = m_webPlaces[web->widget()];
        const int height = int(std::ceil(web->contentsSize().height()));
        if (onlyClamped && height > web->widget()->height())
            continue;
        place.measuringFrom = height;
        // Measured as the page came: a fitted height would be measured.
        web->fitToSize(QSize());
        web->widget()->setGeometry(place.place.x(), place.place.y(), place.place.width(), 1);
        measuring = true;
    }
    if (!measuring)
        return;
    // Should no new height come, the parts show again as they are.
    const quint64 generation = ++m_measureGeneration;
    QTimer::singleShot(maxMeasureMs, this, [this, generation] {
        if (generation != m_measureGeneration)
            return;
        for (WebPlace &place : m_webPlaces)
            place.measuringFrom = -1;
        sizeToFit();
    });
    sizeToFit();
}

void ZOMessageView::setUsesAntialiasText(bool uses)
{
    m_usesAntialiasText = uses;
    m_headerView->setUsesAntialiasText(uses);
    for (ZOTextView *view : std::as_const(m_bodyViews))
        view->setUsesAntialiasText(uses);
    update();
}

void ZOMessageView::requestLayout()
{
    if (m_disableSizeToFit || m_layoutPending)
        return;
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_layoutPending)
            sizeToFit();
    });
}

void ZOMessageView::setLoadsRemoteURLs(bool loads)
{
    if (loads == m_loadsRemoteURLs)
        return;
    m_loadsRemoteURLs = loads;
    // Emptied when remote loading goes off, so nothing fetched while it was
    // on shows from the cache. Not when it goes on: the engine holds back
    // requests made while it empties its cache, and the message shown again
    // at once would never get its pictures.
    if (!loads && ostrel::ZWebKit())
        ostrel::ZEmptyWebKitCache();
}

bool ZOMessageView::scrollBy(int action)
{
    QScrollArea *scroll = enclosingScrollArea();
    if (!scroll)
        return false;
    scroll->verticalScrollBar()->triggerAction(QAbstractSlider::SliderAction(action));
    return true;
}

bool ZOMessageView::scrollPageUp() { return scrollBy(QAbstractSlider::SliderPageStepSub); }
bool ZOMessageView::scrollPageDown() { return scrollBy(QAbstractSlider::SliderPageStepAdd); }
bool ZOMessageView::scrollLineUp() { return scrollBy(QAbstractSlider::SliderSingleStepSub); }
bool ZOMessageView::scrollLineDown() { return scrollBy(QAbstractSlider::SliderSingleStepAdd); }

QScrollArea *ZOMessageView::enclosingScrollArea() const
{
    QWidget *viewport = parentWidget();
    return viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
}

int ZOMessageView::naturalWebWidth(QWidget *view, const ZWebView &web, int visibleWidth)
{
    // The engine reports the document's size at the width it was last
    // given: wider than that means the document needs the width; when it
    // was given more than the visible width, what it needed before holds.
    int &natural = m_webPlaces[view].naturalWidth;
    // Bounded: a page of one endless line would make a view the engine
    // takes minutes over; past the bound the page is cut off on the right.
    const int contents = std::min(maxHTMLWidth, int(std::ceil(web.contentsSize().width())));
    if (contents > view->width())
        natural = contents;
    else if (view->width() <= visibleWidth)
        natural = 0;
    return natural;
}

void ZOMessageView::sizeToFit()
{
    m_layoutPending = false;
    QScrollArea *scroll = enclosingScrollArea();
    const int visible = std::max(1, scroll ? scroll->viewport()->width() : this->width());
    int width = std::max(visible, m_minHTMLWidth);
    for (ZWebView *web : std::as_const(m_webViews))
        width = std::max(width, naturalWebWidth(web->widget(), *web, visible));
    // A wider window makes a document shorter, which the engine does not
    // report while the document is no taller than its view: measured once
    // the width has rested, so a window being resized is not blanked at
    // every step.
    if (width > m_lastLayoutWidth && m_lastLayoutWidth > 0 && !m_webViews.isEmpty()) {
        const quint64 generation = ++m_widenGeneration;
        QTimer::singleShot(widenedMeasureDelayMs, this, [this, generation] {
            if (generation == m_widenGeneration)
                measureWebViews(true);
        });
    }
    m_lastLayoutWidth = width;
    if (scroll) {
        // Wider than the window: the scroll area's horizontal scroller shows it.
        const int minimum = width > visible ? width : 0;
        if (minimumWidth() != minimum)
            setMinimumWidth(minimum);
    }
    int y = 0;
    const bool header = showsHeader();
    if (header) {
        const int height = m_headerView->fitToWidth(width);
        m_headerView->setGeometry(0, 0, width, height);
        y = height + 2 * headerGap + 1;
    }
    if (!m_remoteNotice->isHidden()) {
        const int height = m_remoteNotice->heightForWidth(width);
        m_remoteNotice->setGeometry(0, y, width, height);
        y += height;
    }
    for (QWidget *view : std::as_const(m_stack)) {
        if (auto *text = qobject_cast<ZOTextView *>(view)) {
            int height = text->fitToWidth(width);
            // Imported HTML wider than the view (a table or picture of a
            // fixed width): the message takes its width, as a web part would,
            // for the rest of the rendering.
            if (text->MIMEType() == ZOTextView::MIMETypeHTML) {
                const int needed = int(std::ceil(text->document()->size().width()));
                if (needed > width && needed <= maxHTMLWidth) {
                    m_minHTMLWidth = needed;
                    sizeToFit();
                    return;
                }
            }
            text->setGeometry(0, y, width, height);
            y += height;
            continue;
        }
        // A web part takes as much of the stack as its document is tall;
        // placeWebViews decides what of it the web view covers. Never 0
        // high: the engine sizes nothing it does not draw.
        const auto web = std::find_if(m_webViews.cbegin(), m_webViews.cend(),
                                      [view](ZWebView *candidate) { return candidate->widget() == view; });
        const int height = web == m_webViews.cend() ? 1 : std::max(1, int(std::ceil((*web)->contentsSize().height())));
        WebPlace &place = m_webPlaces[view];
        // The engine reports a height when it changes; until the next one
        // it answers the last, whatever the view has become since.
        const bool reported = height != place.reportedHeight;
        place.reportedHeight = height;
        const int viewBottom = view->geometry().bottom() + 1 - place.place.top();
        if (place.measuringFrom >= 0) {
            // Measured: the first other height is the document's own.
            if (height != place.measuringFrom) {
                place.measuringFrom = -1;
                place.heightKnown = height > 1;
                place.coveredHeight = 0;
            }
            place.documentHeight = height;
        } else if (reported || place.documentHeight <= 0) {
            // The engine reports no document shorter than its view: while
            // the view covers more than the document (stretched to the
            // window's bottom), a height no taller than what it covered may
            // be the view's, and the document keeps its own. One that
            // outgrows it is the document's.
            if (place.coveredHeight <= place.documentHeight || height > place.coveredHeight)
                place.documentHeight = height;
            // Taller than the view it was reported for: surely its own.
            if (height > viewBottom && viewBottom > 0 && height > 1)
                place.heightKnown = true;
            // The engine has caught up with the view as it is.
            if (height == viewBottom)
                place.coveredHeight = viewBottom;
        }
        place.stretch = 0;
        place.place = QRect(0, y, width, place.documentHeight);
        y += place.documentHeight;
    }
    // A short message in a tall window: its last view reaches the bottom.
    // A web part's document keeps its own height (above); the stretch is
    // its view's only, and only once it has loaded and its height is
    // known: the engine reports no document shorter than its view, so a
    // part stretched before would never learn it.
    const int visibleHeight = scroll ? scroll->viewport()->height() : 0;
    QWidget *last = m_stack.isEmpty() ? nullptr : m_stack.constLast();
    const auto loaded = [this](const QWidget *view) {
        return std::none_of(m_webViews.cbegin(), m_webViews.cend(),
                            [view](ZWebView *web) { return web->widget() == view && web->isLoading(); });
    };
    if (visibleHeight > y && last && last->height() > 0) {
        if (qobject_cast<ZOTextView *>(last)) {
            last->setFixedHeight(last->height() + visibleHeight - y);
            y = visibleHeight;
        } else if (const auto place = m_webPlaces.find(last); place != m_webPlaces.end() && place->heightKnown && loaded(last)) {
            place->stretch = visibleHeight - y;
            y = visibleHeight;
        }
    }
    // A stretched part's page learns the size it was laid out at: one that
    // fills its view stops following it (ZWebView::fitToSize).
    for (ZWebView *web : std::as_const(m_webViews)) {
        const WebPlace &place = m_webPlaces[web->widget()];
        if (place.measuringFrom < 0 && !place.place.isEmpty() && !web->isLoading())
            web->fitToSize(place.stretch > 0 ? place.place.size() : QSize());
    }
    if (y != m_contentHeight) {
        m_contentHeight = y;
        setMinimumHeight(y);
        updateGeometry();
    }
    placeWebViews();
    update();
}

QRect ZOMessageView::webViewPlace(ZWebView *web) const
{
    return m_webPlaces.value(web->widget()).place;
}

QRect ZOMessageView::visibleArea() const
{
    // What the ancestors up to the window leave of the view: the scroll
    // area's viewport, as the hosts hold it.
    QRect area = rect();
    for (const QWidget *widget = this; !widget->isWindow() && widget->parentWidget(); widget = widget->parentWidget()) {
        const QWidget *parent = widget->parentWidget();
        area &= QRect(mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    // A view that is a window of its own, or taller than its screen, shows
    // no more than a screenful at a time.
    const int screenHeight = screen() ? screen()->size().height() : maxWebWindowHeight;
    if (area.height() > screenHeight)
        area.setHeight(screenHeight);
    return area;
}

void ZOMessageView::placeWebViews()
{
    if (m_webViews.isEmpty())
        return;
    const QRect visible = visibleArea();
    // Half a window above and below what is in sight: small scrolls move the
    // web view with the rest and ask its page for nothing.
    const int margin = visible.height() / 2;
    const int wantedTop = visible.top() - margin;
    const int wantedEnd = visible.top() + visible.height() + margin;
    for (ZWebView *web : std::as_const(m_webViews)) {
        QWidget *widget = web->widget();
        WebPlace &webPlace = m_webPlaces[widget];
        const QRect place = webPlace.place.adjusted(0, 0, 0, webPlace.stretch);
        if (place.isEmpty())
            continue;
        if (webPlace.measuringFrom >= 0) {
            widget->setGeometry(place.x(), place.y(), place.width(), 1);
            web->setScrollOffset(0);
            continue;
        }
        const int placeEnd = place.top() + place.height();
        const QRect current = widget->geometry();
        const int seenTop = std::max(visible.top(), place.top());
        const int seenEnd = std::min(visible.top() + visible.height(), placeEnd);
        const bool covers = seenTop >= seenEnd || (current.top() <= seenTop && current.top() + current.height() >= seenEnd);
        if (covers && current.width() == place.width() && current.left() == place.left() &&
            current.top() >= place.top() && current.top() + current.height() <= placeEnd &&
            current.height() <= visible.height() + 2 * margin && current.top() - place.top() == web->scrollOffset())
            continue;
        // Out of sight: one line at the edge nearest to what is seen.
        int top = std::clamp(wantedTop, place.top(), placeEnd - 1);
        int end = std::clamp(wantedEnd, top + 1, placeEnd);
        widget->setGeometry(place.left(), top, place.width(), end - top);
        webPlace.coveredHeight = std::max(webPlace.coveredHeight, end - place.top());
        web->setScrollOffset(top - place.top());
    }
}

bool ZOMessageView::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        if (m_watchedParent)
            m_watchedParent->removeEventFilter(this);
        m_watchedParent = parentWidget();
        if (m_watchedParent)
            m_watchedParent->installEventFilter(this);
    }
    return QWidget::event(event);
}

bool ZOMessageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize) {
        // A window of another height: the last view's stretch follows it
        // (the view itself may keep its size), before the web views are
        // placed, so none covers the old stretch in the new window.
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().height() != resize->oldSize().height() && !m_disableSizeToFit)
            sizeToFit();
        else
            placeWebViews();
    }
    return QWidget::eventFilter(watched, event);
}

void ZOMessageView::moveEvent(QMoveEvent *event)
{
    // The scroll area scrolls by moving the view.
    QWidget::moveEvent(event);
    placeWebViews();
}

QSize ZOMessageView::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), m_contentHeight);
}

void ZOMessageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    sizeToFit();
}

void ZOMessageView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!showsHeader())
        return;
    QPainter painter(this);
    const int y = m_headerView->geometry().bottom() + 1 + headerGap;
    painter.fillRect(QRect(8, y, std::max(0, width() - 16), 1), palette().color(QPalette::Mid));
}
