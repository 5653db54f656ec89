/*
 * Drives a message preview pane: changes of the message, the display choices, the settings or the
 * folder's charset lead to showMessage. That method asks the shared loader whether the body is
 * still missing; it then waits under an indicator, shows an offline notice, or renders the
 * message. When a load ends, messageLoaderDidEnd comes back into showMessage. On the rendering
 * path the junk override must run before the attributes are read, since it changes the same image
 * and HTML switches. Flag changes are not made here but posted as jobs, so a display may still see
 * the old flags.
 */
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"

#include "Ostrel/mainwindow/preview/ZMDNManager.h"

#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/message/ZMessageStatusCommands.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/viewer/view/ZODefaultMessageViewDelegate.h"
#include "Ostrel/viewer/view/ZOIndicatorView.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <limits>

namespace {

// User flag that makes applyJunkOverride hold back images and HTML, and decidesForReceipt refuse
// the receipt bar.
const QString junkFlag = QStringLiteral("Junk");
const QString MDNSentFlag = QStringLiteral("MDNSent");

// One sender for all controllers. Being a function-local static, it is constructed on first use,
// so an early setMessageSender does not depend on the initialization order of other statics.
ZMessageViewerController::MessageSender &sharedSender()
{
    static ZMessageViewerController::MessageSender sender;
    return sender;
}

} // namespace

void ZMessageViewerController::setMessageSender(MessageSender sender)
{
    zAssertMainThread("ZMessageViewerController::setMessageSender");
    sharedSender() = std::move(sender);
}

// Returns a copy, so a caller can go on using it even if another sender is installed meanwhile. It
// is empty until one has been set, so test it before calling.
ZMessageViewerController::MessageSender ZMessageViewerController::messageSender()
{
    return sharedSender();
}

ZMessageViewerController::ZMessageViewerController(QObject *parent) : QObject(parent)
{
    zAssertMainThread("ZMessageViewerController");
    const auto display = ZDisplayProperty::sharedProperty();
    // The settings give only the starting values. Later settings changes redisplay the message but
    // leave these two members alone.
    m_showsImageContents = display->showsImageContents();
    m_showsHTML = display->showsHTML();

    // Created without a parent, so the controller owns the container until it is embedded
    // somewhere. The destructor deletes it only if it still has no parent.
    m_box = new QWidget;
    m_box->setObjectName(QStringLiteral("MessageViewer"));
    auto *layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scrollArea = new QScrollArea(m_box);
    m_scrollArea->setObjectName(QStringLiteral("MessagePane"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setBackgroundRole(QPalette::Base);
    m_messageView = new ZOMessageView;
    // The scroll area takes ownership of the message view, so m_messageView stays valid only as
    // long as the container lives.
    m_scrollArea->setWidget(m_messageView);
    layout->addWidget(m_scrollArea, 1);

    // Questions of the delegate are modal dialogs in the pane.
    m_delegate = std::make_unique<ZODefaultMessageViewDelegate>(m_messageView);
    m_delegate->setUsesSheet(false);
    m_messageView->setWebDelegate(m_delegate.get());
    // Its text views' keys and links go through the same delegate.
    m_messageView->setTextDelegate(m_delegate.get());
    m_messageView->setLoadsRemoteURLs(display->loadsRemoteURLs());
    applyViewerAppearance();

    m_markAsReadTimer.setSingleShot(true);
    connect(&m_markAsReadTimer, &QTimer::timeout, this, [this] {
        // Nothing may leave an event handler: a failure is logged.
        try {
            markAsRead();
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("-[ZMessageViewerController _markAsReadTimerTicked:]"), e.reason());
        }
    });

    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // Queued so that the work runs on the controller's thread after the poster has returned. With
    // this as the context object, Qt drops a call still waiting when the controller is destroyed.
    const auto callback = [this](const ZNotification &notification) {
        QMetaObject::invokeMethod(this, [this, notification] { propertyDidChange(notification); }, Qt::QueuedConnection);
    };
    if (const auto view = ZViewProperty::sharedProperty())
        if (const auto viewer = view->messageViewerProperty())
            center.addObserver(this, ZPropertyDidChangeNotification, viewer.get(), callback);
    center.addObserver(this, ZPropertyDidChangeNotification, display.get(), callback);
}

ZMessageViewerController::~ZMessageViewerController()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    // The loader observations are registered under the address of m_observesLoader, not under
    // this, so they need a removal of their own.
    ZNotificationCenter::defaultCenter().removeObserver(&m_observesLoader);
    if (m_filtersEvents)
        qApp->removeEventFilter(this);
    m_markAsReadTimer.stop();
    // The view lives in the container: gone with it when its window went first.
    if (m_box && m_messageView)
        m_messageView->setWebDelegate(nullptr);
    m_folder.reset();
    m_message.reset();
    // While it has a parent, the indicator belongs to the viewport and dies with the container.
    // Taken out of the pane it has no other owner and must be deleted here.
    if (m_indicatorView) {
        m_indicatorView->stopAnimation();
        if (!m_indicatorView->parent())
            delete m_indicatorView;
    }
    if (m_MDNView && !m_MDNView->parent())
        delete m_MDNView;
    if (m_box && !m_box->parent())
        delete m_box;
}

QWidget *ZMessageViewerController::view() const
{
    return m_box;
}

QWidget *ZMessageViewerController::MDNView() const
{
    return m_MDNView;
}

ZOIndicatorView *ZMessageViewerController::indicatorView() const
{
    return m_indicatorView;
}

void ZMessageViewerController::windowWillClose()
{
    if (m_messageView)
        m_messageView->stopLoading();
}

// Invalid colours leave the palette as it is. Background comes before foreground: the first step
// gives the message view the scroll area's whole palette, which would overwrite a text colour set
// earlier.
void ZMessageViewerController::applyViewerAppearance()
{
    const auto view = ZViewProperty::sharedProperty();
    const auto viewer = view ? view->messageViewerProperty() : nullptr;
    if (!viewer || !m_messageView)
        return;
    const QColor background = viewer->backgroundColor();
    if (background.isValid()) {
        QPalette palette = m_scrollArea->palette();
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::Window, background);
        m_scrollArea->setPalette(palette);
        m_messageView->setPalette(palette);
    }
    const QColor foreground = viewer->foregroundColor();
    if (foreground.isValid()) {
        QPalette palette = m_messageView->palette();
        palette.setColor(QPalette::Text, foreground);
        m_messageView->setPalette(palette);
    }
    m_messageView->setUsesAntialiasText(viewer->usesAntialiasText());
}

void ZMessageViewerController::propertyDidChange(const ZNotification &notification)
{
    const auto view = ZViewProperty::sharedProperty();
    const auto viewer = view ? view->messageViewerProperty() : nullptr;
    // The same callback serves two property objects, and the sender's identity tells them apart.
    // Only the viewer property affects colours and antialiasing; a change of either one redisplays
    // the message.
    if (viewer && notification.object().get() == viewer.get()) {
        applyViewerAppearance();
        m_scrollArea->viewport()->update();
    }
    // The four choices and the remote-content switch stay what the user
    // chose in this pane.
    showMessage();
}

void ZMessageViewerController::setMessage(const std::shared_ptr<ZMessage> &message)
{
    // Compares the object, not its content: another ZMessage object for the same mail counts as a
    // new message and is displayed afresh.
    if (message == m_message)
        return;
    // Must come before the new folder is observed, because m_folder holds just one folder and is
    // needed to remove the old registration.
    stopObservingFolder();
    m_message = message;
    if (message)
        observeFolder(message->folder());
    showMessage();
}

void ZMessageViewerController::observeFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder)
        return;
    // Holding the folder keeps the pointer used for the registration valid until
    // stopObservingFolder removes it.
    m_folder = folder;
    ZNotificationCenter::defaultCenter().addObserver(
        this, ZFolderDidChangeCharsetNotification, folder.get(), [this](const ZNotification &notification) {
            // Posted on the thread that changed the folder.
            QMetaObject::invokeMethod(
                this, [this, notification] { folderDidChangeCharset(notification); }, Qt::QueuedConnection);
        });
}

// Removes only what was registered for this folder object. The property observations share the
// same observer but have other objects, so they stay.
void ZMessageViewerController::stopObservingFolder()
{
    if (m_folder)
        ZNotificationCenter::defaultCenter().removeObserver(this, QString(), m_folder.get());
    m_folder.reset();
}

void ZMessageViewerController::folderDidChangeCharset(const ZNotification &notification)
{
    if (!m_message || !m_messageView)
        return;
    // The folder's notice lists the messages concerned. As the call was queued, the list is
    // compared with the message shown now, and a notice that does not name it causes no redisplay.
    for (const QVariant &value : notification.userInfo().value(ZMessagesKey).toList())
        if (zObject<ZMessage>(value) == m_message) {
            showMessage();
            return;
        }
}

// Rebuilds the pane from the current message and choices. A full display also goes back to the top
// and starts the mark-as-read delay anew. With no message, missing stays false and the last branch
// clears the pane through a null message.
void ZMessageViewerController::showMessage()
{
    zAssertMainThread("ZMessageViewerController::showMessage");
    // A delay started for the previous display must not run out and mark the message that is shown
    // now.
    cancelMarkAsReadTimer();
    if (!m_messageView)
        return;
    bool showsBar = false;
    std::optional<ZException> failure;
    const auto loader = ZOMessageLoader::sharedMessageLoader();
    bool online = false;
    const bool missing = m_message && loader->shouldLoadMessage(m_message, &online);
    if (missing && online) {
        loader->loadMessageInBackground(m_message);
        // An indicator already in the pane means the loader is being observed too, so only the
        // message has changed. messageLoaderDidEnd compares with m_message, so the end of the
        // earlier load does not remove the indicator.
        if (isIndicatorViewDisplayed()) {
            m_indicatorView->update();
        } else {
            observeLoader();
            // Takes the previous message's text away, so that it is not read as belonging to the
            // one being fetched.
            m_messageView->setMessage(nullptr, {});
            addIndicatorView();
        }
    } else if (missing) {
        if (isIndicatorViewDisplayed()) {
            stopObservingLoader();
            removeIndicatorView();
        }
        m_messageView->setMessage(nullptr, {});
        if (const auto notice = ZOOfflineMessagePlaceholder(m_message))
            m_messageView->appendDocument(*notice);
    } else {
        if (isIndicatorViewDisplayed()) {
            stopObservingLoader();
            removeIndicatorView();
        }
        try {
            // Has to precede displayAttributes, which reads the switches that the override may
            // turn off or restore.
            applyJunkOverride();
            showsBar = decidesForReceipt();
            m_messageView->setMessage(m_message, displayAttributes());
            // The controller can be destroyed during the wait. The guard is then null, and
            // returning at once keeps the remaining lines from touching its members.
            const QPointer<ZMessageViewerController> guard(this);
            m_messageView->waitUntilFinishLoadingBeforeDate(std::nullopt);
            if (!guard)
                return;
            m_scrollArea->verticalScrollBar()->setValue(0);
            if (m_message && !m_message->containsSystemFlags(ZFlags::Seen))
                setupMarkAsReadTimer();
            if (auto *local = dynamic_cast<ZOLocalMessage *>(m_message.get()))
                local->flushCache();
        } catch (const ZException &e) {
            // A message removed meanwhile is an ordinary event and just empties the pane. Other
            // failures are kept and told once the pane and the bar have been updated.
            if (zb::isName(e, ZMessageRemovedException))
                messageWasRemoved();
            else
                failure = e;
        } catch (const std::exception &e) {
            failure = ZException(NSGenericException, QString::fromLocal8Bit(e.what()));
        }
    }
    // m_message is tested again because it may have been reset since showsBar was decided, by
    // messageWasRemoved or by markAsRead finding the message gone.
    setShowsMDNView(showsBar && m_message);
    m_messageView->update();
    if (failure)
        showAlert(ZLocalizedString("Viewer", "Could not open this message."), failure->reason());
}

// Empties the view directly. Going through setMessage would enter showMessage again while it is
// still handling the exception.
void ZMessageViewerController::messageWasRemoved()
{
    stopObservingFolder();
    m_message.reset();
    m_messageView->setShowsHeader(false);
    m_messageView->clearContents();
}

void ZMessageViewerController::showAlert(const QString &title, const QString &message)
{
    // The reason may come from the message: the alert shows plain text.
    ZSystemAlert::displayNotice(title, message);
}

// Each cache holds -1 when no override is active, else the user's choice as 0 or 1. Example: with
// images on and HTML off, a junk message sets the caches to 1 and 0 and turns both switches off.
// If the user then turns HTML on, the redisplay finds the cache set and leaves it on. The next
// message that is not junk brings back images on, HTML off, and both caches return to -1.
void ZMessageViewerController::applyJunkOverride()
{
    const auto junk = ZJunkSortProperty::sharedProperty();
    const bool htmlInJunk = junk && junk->showsHTMLInJunk();
    if (m_message && !htmlInJunk && m_message->containsUserFlag(junkFlag)) {
        if (m_showsImageContentsCache == -1) {
            m_showsImageContentsCache = m_showsImageContents ? 1 : 0;
            m_showsImageContents = false;
        }
        if (m_showsHTMLCache == -1) {
            m_showsHTMLCache = m_showsHTML ? 1 : 0;
            m_showsHTML = false;
        }
        // Remote content of junk stays off until the user turns it on here.
        return;
    }
    if (m_showsImageContentsCache != -1) {
        m_showsImageContents = m_showsImageContentsCache == 1;
        m_showsImageContentsCache = -1;
    }
    if (m_showsHTMLCache != -1) {
        m_showsHTML = m_showsHTMLCache == 1;
        m_showsHTMLCache = -1;
    }
}

// Only decides whether the bar is offered; nothing is sent here. The cheap tests on settings and
// flags come before the request headers are read.
bool ZMessageViewerController::decidesForReceipt()
{
    if (!m_message || ZDisplayProperty::sharedProperty()->ignoresRequestsForMDN())
        return false;
    // m_message is not null here, so an expired weak pointer, which locks to null, cannot match by
    // accident.
    if (m_answeredMDN.lock() == m_message)
        return false;
    if (m_message->containsSystemFlags(ZFlags::Draft) || m_message->containsUserFlag(MDNSentFlag) ||
        m_message->containsUserFlag(junkFlag))
        return false;
    return !ZMDNManager::requestedRecipient(m_message).isEmpty();
}

ostrel::ZODisplayAttributes ZMessageViewerController::displayAttributes() const
{
    ostrel::ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    // Raw source ignores the other choices, so the function returns before headers, images and
    // HTML are filled in.
    if (m_showsRawSource) {
        attributes.showRawSource = true;
        return attributes;
    }
    const auto display = ZDisplayProperty::sharedProperty();
    attributes.headerNames = m_showsAllHeaders ? QStringList{QStringLiteral("*")} : display->headerNames();
    attributes.addAttributes = true;
    attributes.showImageContents = m_showsImageContents;
    // Image types and image info are taken from the settings only when images are shown inline;
    // otherwise they keep the defaults of the viewer attributes.
    if (m_showsImageContents) {
        attributes.imageTypes = display->shownImageTypes();
        attributes.showImageInfo = display->showsImageInfo();
    }
    attributes.showHTML = m_showsHTML;
    return attributes;
}

// While the raw source is shown the choice is only stored. It takes effect when
// setShowsRawSource(false) displays the message again.
void ZMessageViewerController::setShowsAllHeaders(bool shows)
{
    if (shows == m_showsAllHeaders)
        return;
    m_showsAllHeaders = shows;
    // The raw text has no header selection.
    if (!m_showsRawSource)
        showMessage();
}

void ZMessageViewerController::setShowsRawSource(bool shows)
{
    if (shows == m_showsRawSource)
        return;
    m_showsRawSource = shows;
    showMessage();
}

// A choice made while the junk override is active lasts only until a message that is not junk is
// shown, which restores the cached one. The same holds for setShowsHTML.
void ZMessageViewerController::setShowsImageContents(bool shows)
{
    if (shows == m_showsImageContents)
        return;
    m_showsImageContents = shows;
    showMessage();
}

void ZMessageViewerController::setShowsHTML(bool shows)
{
    if (shows == m_showsHTML)
        return;
    m_showsHTML = shows;
    showMessage();
}

bool ZMessageViewerController::loadsRemoteURLs() const
{
    return m_messageView && m_messageView->loadsRemoteURLs();
}

// This switch lives in the message view, not in a member here, so the comparison asks the view.
// The redisplay is needed to apply it to the message already shown.
void ZMessageViewerController::setLoadsRemoteURLs(bool loads)
{
    if (!m_messageView || loads == m_messageView->loadsRemoteURLs())
        return;
    m_messageView->setLoadsRemoteURLs(loads);
    showMessage();
}

// Mode 1 marks at once, mode 2 after the delay, and other values leave the message unread.
// setMarksReadOnDisplay forces mode 1 over the setting.
void ZMessageViewerController::setupMarkAsReadTimer()
{
    const auto display = ZDisplayProperty::sharedProperty();
    const qint64 mode = m_marksReadOnDisplay ? 1 : display->markAsReadWhenViewedInPreviewer();
    cancelMarkAsReadTimer();
    if (mode == 2) {
        // Negative delays count as 0. 1.5 seconds become 1500 ms, and longer delays are capped at
        // the largest int, since the timer takes int milliseconds and a larger double could not be
        // converted.
        const double seconds = qMax(0.0, display->secondsUntilMarkAsReadInPreviewer());
        // Even with no delay the mark comes on a later pass of the loop, not
        // during the display.
        m_markAsReadTimer.start(int(qMin(seconds * 1000.0, double(std::numeric_limits<int>::max()))));
    } else if (mode == 1) {
        markAsRead();
    }
}

void ZMessageViewerController::cancelMarkAsReadTimer()
{
    m_markAsReadTimer.stop();
}

void ZMessageViewerController::markAsRead()
{
    cancelMarkAsReadTimer();
    if (!m_message)
        return;
    try {
        // Checked again because the message may have been read elsewhere while the delay ran; no
        // second job is posted then.
        if (m_message->containsSystemFlags(ZFlags::Seen))
            return;
        // A body still being fetched has not been seen. When the load finishes, showMessage runs
        // again and sets up the marking anew.
        if (ZOMessageLoader::sharedMessageLoader()->isMessageLoading(m_message))
            return;
        setFlags(ZFlags::Seen, QString(), true);
    } catch (const ZException &e) {
        // Only a removed message is handled here, by clearing the pane. Other exceptions go on to
        // the caller: the timer's handler logs them, and showMessage reports them in an alert.
        if (!zb::isName(e, ZMessageRemovedException))
            throw;
        setMessage(nullptr);
    }
}

// Posts the change as a job and returns, so callers must not expect the flag on the message right
// afterwards. An empty userFlag means system flags only.
void ZMessageViewerController::setFlags(quint32 systemFlags, const QString &userFlag, bool add)
{
    if (!m_message)
        return;
    const auto flags = userFlag.isEmpty() ? ZFlags::flagsWithSystemFlags(systemFlags)
                                          : ZFlags::flagsWithSystemFlags(systemFlags, {userFlag});
    ZFolderList folders;
    // A message without a folder, or a folder that yields no object here, leaves the list empty;
    // the command is posted all the same.
    if (const auto folder = m_message->folder())
        if (const auto fresh = ZFolder::folderWithFolder(*folder))
            folders << fresh;
    // One flag set fills either the add or the remove argument, and the other stays null.
    const auto command = std::make_shared<ZMessageFlagsChangeCommand>(ZMessageList{m_message}, folders,
                                                                      add ? flags : nullptr, add ? nullptr : flags);
    if (ZAppController *controller = ostrel::appController())
        controller->postJob(ZCommand::jobWithCommand(command), ZLocalizedString("Command", "Updating message status..."));
    else
        ZLog("%@: no application controller to post to", QStringLiteral("-[ZMessageViewerController _setFlags:add:]"));
}

bool ZMessageViewerController::scrollByPages(double pages)
{
    if (pages == 0 || !m_messageView)
        return false;
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    const int visible = m_scrollArea->viewport()->height();
    const int height = m_messageView->height();
    // Nothing to scroll when the whole message fits. The test of the maximum also protects the
    // division below from a zero range.
    if (visible >= height || bar->maximum() <= 0)
        return false;
    const double fraction = double(bar->value()) / bar->maximum();
    if ((pages > 0 && fraction >= 1) || (pages < 0 && fraction <= 0))
        return false;
    const int before = bar->value();
    // The step is a share of the page step, cut to whole pixels: 0.5 pages with a page step of 400
    // moves 200. QScrollBar keeps the value within its range, so the last step may be shorter.
    bar->setValue(before + int(pages * qMax(1, bar->pageStep())));
    if (bar->value() != before)
        return true;
    // Reached when the bar did not move, as when a tiny step was cut to 0. With less than one
    // pixel left in that direction the end counts as reached. At fraction 0.4 of a height of 2000,
    // 1200 remain below, so the result is true.
    if (pages > 0 && (1 - fraction) * height < 1)
        return false;
    if (pages < 0 && fraction * height < 1)
        return false;
    return true;
}

// Not const, since reading the subject of a removed message clears the pane through setMessage
// before the placeholder is returned.
QString ZMessageViewerController::displayName()
{
    const QString none = ZLocalizedString("Main", "(No Subject)");
    if (!m_message)
        return none;
    try {
        const QString subject = m_message->subject();
        return subject.isEmpty() ? none : subject;
    } catch (const ZException &e) {
        if (!zb::isName(e, ZMessageRemovedException))
            throw;
        setMessage(nullptr);
        return none;
    }
}

void ZMessageViewerController::placeTextToQuotePasteboardForReply(bool reply)
{
    if (!m_messageView)
        return;
    const auto compose = ZComposeProperty::sharedProperty();
    const qint64 style = reply ? compose->quotingStyleForReply() : compose->quotingStyleForForward();
    const QStringList types = ZOMessageView::writablePasteboardTypes();
    QMimeData *data = nullptr;
    // Style 0 puts an empty text on the pasteboard instead of leaving it alone, so an earlier
    // quote is not picked up.
    if (style == 0) {
        data = new QMimeData;
        data->setText(QString());
    } else if (style == 2 && m_messageView->hasSelection()) {
        data = m_messageView->mimeDataIn(ZOMessageView::CopyHeader | ZOMessageView::CopyBody, types);
    } else {
        // Style 2 without a selection ends up here too. CopyWhole takes the full text whatever is
        // selected, and a reply leaves the header out.
        const int area = reply ? ZOMessageView::CopyBody : ZOMessageView::CopyHeader | ZOMessageView::CopyBody;
        data = m_messageView->mimeDataIn(area | ZOMessageView::CopyWhole, types);
    }
    ostrel::ZQuotePasteboard::quotePasteboard().setContents(data);
}

void ZMessageViewerController::observeLoader()
{
    if (m_observesLoader)
        return;
    // The flag has two uses: it prevents a second registration, which would handle each ending
    // twice, and its address is the observer key. stopObservingLoader can thus drop the loader
    // alone and keep what is registered under this.
    m_observesLoader = true;
    const auto loader = ZOMessageLoader::sharedMessageLoader();
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    center.addObserver(&m_observesLoader, ZOMessageLoaderDidFinishLoadingNotification, loader.get(),
                       [this](const ZNotification &notification) { messageLoaderDidEnd(notification, true); });
    for (const QString &name : {ZOMessageLoaderDidCancelLoadingNotification, ZOMessageLoaderDidFailLoadingNotification})
        center.addObserver(&m_observesLoader, name, loader.get(),
                           [this](const ZNotification &notification) { messageLoaderDidEnd(notification, false); });
}

void ZMessageViewerController::stopObservingLoader()
{
    ZNotificationCenter::defaultCenter().removeObserver(&m_observesLoader);
    m_observesLoader = false;
}

// Endings of other messages are ignored and the observation goes on, because the message shown is
// still being loaded.
void ZMessageViewerController::messageLoaderDidEnd(const ZNotification &notification, bool finished)
{
    // The loader posts on the main thread.
    if (zObject<ZMessage>(notification.userInfo().value(QStringLiteral("ZMessage"))) != m_message)
        return;
    stopObservingLoader();
    removeIndicatorView();
    // After a cancel or a failure the body is still missing, so showing the message again would
    // start the same fetch once more. The pane stays empty instead.
    if (finished)
        showMessage();
}

// Created once and reused. Having a parent is what counts as being displayed, which
// isIndicatorViewDisplayed relies on.
void ZMessageViewerController::addIndicatorView()
{
    if (!m_indicatorView) {
        m_indicatorView = new ZOIndicatorView(QRect(0, 0, 100, 22));
        m_indicatorView->setObjectName(QStringLiteral("LoadingIndicator"));
        m_indicatorView->setText(ZLocalizedString("Command", "Loading message..."));
        m_indicatorView->setShowsCancelButton(true);
        // Reads m_message when the button is pressed, so the reused indicator cancels the load of
        // the message shown then, not of the one it was created for.
        m_indicatorView->setCancelAction([this] {
            if (m_message)
                ZOMessageLoader::sharedMessageLoader()->cancelLoadingMessage(m_message);
        });
    }
    if (m_indicatorView->parent())
        return;
    m_indicatorView->sizeToFit();
    QWidget *viewport = m_scrollArea->viewport();
    m_indicatorView->setParent(viewport);
    // Centred after sizeToFit has settled the size: a viewport 500 wide and an indicator 100 wide
    // give x = 200.
    m_indicatorView->move((viewport->width() - m_indicatorView->width()) / 2,
                          (viewport->height() - m_indicatorView->height()) / 2);
    // A child added to a widget that is already visible stays hidden until it is shown explicitly.
    m_indicatorView->show();
    m_indicatorView->raise();
    m_indicatorView->startAnimation();
}

void ZMessageViewerController::removeIndicatorView()
{
    if (!m_indicatorView || !m_indicatorView->parent())
        return;
    m_indicatorView->stopAnimation();
    m_indicatorView->hide();
    // The widget is kept for the next load. Without a parent it belongs to the controller again,
    // whose destructor deletes it.
    m_indicatorView->setParent(nullptr);
}

bool ZMessageViewerController::isIndicatorViewDisplayed() const
{
    return m_indicatorView && m_indicatorView->parent();
}
