/*
 * Shows one message in a window of its own and keeps it in step with the folder the message lies
 * in. openMessage finds or makes a document, makeWindow builds the window around the pane, and
 * showMessage opens the folder if need be and fills the pane. setFolder subscribes to the store's
 * and the folder's notifications, whose handlers close the viewer or move it on to another
 * message. Shared lists of documents, viewers and folders decide whether a message already has a
 * document, where a new window stands and who closes a folder.
 */
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/commands/manual/ZMessageOpening.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/list/ZMessageListWindow.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

#include <QScrollArea>
#include <QChildEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Documents alive, and those whose window is set up (the cascade's list).
QList<QPointer<ZOViewerDocument>> s_documents;
QList<QPointer<ZOViewerDocument>> s_viewers;
// Where the next viewer window goes; a null point means there is nothing to cascade from and the
// saved frame is used.
QPoint s_cascadePoint;
// The folder objects viewers opened: only those does a viewer close (the
// last viewer to let go of one, when no list holds it), never a folder
// that someone else opened and still uses.
std::vector<std::weak_ptr<ZFolder>> s_foldersOpenedByViewers;

// Tells whether a viewer opened this very folder object, and strikes it off the list when remove
// is true. Entries of folders that no longer exist are dropped on the way, so the list does not
// grow with them.
bool takeOpenedByViewers(const std::shared_ptr<ZFolder> &folder, bool remove)
{
    auto &list = s_foldersOpenedByViewers;
    std::erase_if(list, [](const std::weak_ptr<ZFolder> &weak) { return weak.expired(); });
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const std::weak_ptr<ZFolder> &weak) { return weak.lock() == folder; });
    if (found == list.end())
        return false;
    if (remove)
        list.erase(found);
    return true;
}

std::function<void(ZWindow *)> &windowDecorator()
{
    static std::function<void(ZWindow *)> decorator;
    return decorator;
}

// Message-IDs compare without their angle brackets and blanks around.
QString normalisedMessageID(const QString &messageID)
{
    // For example " <x.1> " becomes "x.1", while "<x.1" with a single bracket stays as it is. "<>"
    // gives an empty text, which viewerDocumentForMessageID treats as no ID.
    QString id = messageID.trimmed();
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')))
        id = id.mid(1, id.size() - 2).trimmed();
    return id;
}

QString messageIDOf(const std::shared_ptr<ZMessage> &message)
{
    return message ? normalisedMessageID(message->messageID()) : QString();
}

// A message can be removed while a viewer still holds it; the callers take this exception as
// "gone" and let others through.
bool isRemoved(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException);
}

// A frame saved on a screen since unplugged would put the window out of reach. Any overlap is
// enough, and without a screen to ask the frame is accepted.
bool liesOnAScreen(const QRect &frame)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return true;
    for (const QScreen *screen : screens)
        if (screen->availableGeometry().intersects(frame))
            return true;
    return false;
}

QRect defaultFrame()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect frame(0, 0, qMin(ZOViewerDocument::defaultWidth, available.width()),
                qMin(ZOViewerDocument::defaultHeight, available.height()));
    frame.moveCenter(available.center());
    return frame;
}

} // namespace

void ZOViewerDocument::setWindowDecorator(std::function<void(ZWindow *)> decorator)
{
    windowDecorator() = std::move(decorator);
}

QList<ZOViewerDocument *> ZOViewerDocument::viewers()
{
    QList<ZOViewerDocument *> result;
    // Documents opened without display are absent here, as initViewerWindow adds a document only
    // when it gets its window.
    for (const QPointer<ZOViewerDocument> &viewer : std::as_const(s_viewers))
        if (viewer && !viewer->isClosed()) result << viewer;
    return result;
}

namespace {

class ZViewerWindowOpener : public ZMessageOpening {
public:
    void openMessage(const std::shared_ptr<ZMessage> &message) override { ZOViewerDocument::openMessage(message); }
};

} // namespace

std::shared_ptr<ZMessageOpening> ZOViewerDocument::messageOpener()
{
    return std::make_shared<ZViewerWindowOpener>();
}

QString ZOViewerDocument::frameKey()
{
    return QStringLiteral("ZOViewerDocument Frame MessageViewer");
}

QPoint ZOViewerDocument::cascadePoint()
{
    return s_cascadePoint;
}

ZOViewerDocument *ZOViewerDocument::viewerDocumentForMessageID(const QString &messageID)
{
    const QString wanted = normalisedMessageID(messageID);
    // Two messages without a Message-ID are not the same message.
    if (wanted.isEmpty())
        return nullptr;
    // Goes through the documents without a window as well, so a message opened only for quoting is
    // found too.
    for (const QPointer<ZOViewerDocument> &document : std::as_const(s_documents)) {
        if (!document || document->isClosed() || !document->_message)
            continue;
        try {
            if (messageIDOf(document->_message) == wanted)
                return document;
        } catch (const ZException &e) {
            if (!isRemoved(e)) throw;
        }
    }
    return nullptr;
}

ZOViewerDocument *ZOViewerDocument::openMessage(const std::shared_ptr<ZMessage> &message, bool display,
                                                ZMessageTableController *list)
{
    zAssertMainThread("ZOViewerDocument::openMessage");
    if (!message)
        return nullptr;
    // Reading the ID first shows whether the message is still there before a document is made for
    // it.
    QString messageID;
    try {
        messageID = message->messageID();
    } catch (const ZException &e) {
        if (isRemoved(e)) return nullptr;
        throw;
    }
    // A message without an ID is never matched, so each call makes a new document for it.
    ZOViewerDocument *document = viewerDocumentForMessageID(messageID);
    if (!document)
        document = new ZOViewerDocument(message);
    if (list)
        document->setController(list);
    if (display) {
        // makeWindow does nothing for a document that already has its window, so an open viewer is
        // just shown again.
        document->makeWindow();
        document->showWindows();
    }
    return document;
}

ZOViewerDocument::ZOViewerDocument(const std::shared_ptr<ZMessage> &message)
{
    m_pane = new ZMessageViewerController(this);
    m_pane->setMarksReadOnDisplay(true);
    s_documents << this;
    setMessage(message);
}

ZOViewerDocument::~ZOViewerDocument()
{
    // The handlers made in setFolder hold a bare this, so the observers go before anything else is
    // torn down.
    ZNotificationCenter::defaultCenter().removeObserver(this);
    s_documents.removeAll(this);
    s_documents.removeAll(nullptr);
    s_viewers.removeAll(this);
    s_viewers.removeAll(nullptr);
    // With the last viewer gone the cascade starts over from the saved frame.
    if (s_viewers.isEmpty())
        s_cascadePoint = QPoint();
    // The pane goes while its view is still in the window.
    delete m_pane;
    m_pane = nullptr;
    try {
        // Closing the folder may raise, and an exception leaving a destructor would end the
        // program.
        setFolder(nullptr);
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("-[ZOViewerDocument dealloc]"), e.reason());
    }
    _message.reset();
}

std::shared_ptr<ZMailAccount> ZOViewerDocument::account() const
{
    return _folder ? ostrel::mailAccount(*_folder) : nullptr;
}

ZMessageTableController *ZOViewerDocument::controller() const
{
    return _controller;
}

void ZOViewerDocument::setController(ZMessageTableController *list)
{
    _controller = list;
}

ZOMessageView *ZOViewerDocument::messageView() const
{
    return m_pane ? m_pane->messageView() : nullptr;
}

void ZOViewerDocument::makeWindow()
{
    if (m_window || isClosed())
        return;
    auto *window = new ZWindow;
    window->setObjectName(QStringLiteral("MessageViewer"));
    // Closing must not delete the window by itself: the document still uses it until its own
    // close(), which eventFilter only schedules.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setCentralWidget(m_pane->view());
    // The pane Tab reaches around the message's views, named as in the main window.
    m_pane->scrollArea()->setAccessibleName(ZLocalizedString("Viewer", "Message"));
    window->setDelegate(this);
    m_window = window;
    addWindow(window);
    if (const auto &decorator = windowDecorator())
        decorator(window);
    initToolbar();
    initViewerWindow();
    // Installed after the placing, so that the first geometry is not taken for the user's move.
    // showMessage comes last, since it returns at once without a window.
    window->installEventFilter(this);
    m_setUp = true;
    showMessage();
}

void ZOViewerDocument::initToolbar()
{
    m_toolbarController = new ZToolbarController(this, QStringLiteral("MessageViewer"), QStringLiteral("Toolbar"), this);
    if (QToolBar *toolbar = m_toolbarController->toolbar(m_window)) {
        toolbar->setMovable(false);
        // Buttons that join the toolbar later get their Tab focus in eventFilter.
        toolbar->installEventFilter(this);
        m_window->addToolBar(toolbar);
        // Tab reaches the toolbar's buttons (the keyboard has no other way
        // to them in a window without the main window's menus).
        for (QToolButton *button : toolbar->findChildren<QToolButton *>())
            button->setFocusPolicy(Qt::TabFocus);
    }
}

void ZOViewerDocument::initViewerWindow()
{
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    const std::optional<QRectF> saved = ZSplitView::frameFromString(defaults.stringForKey(frameKey()));
    QRect frame;
    if (saved && !saved->isEmpty() && liesOnAScreen(saved->toRect())) {
        frame = saved->toRect();
    } else {
        // Nothing usable saved: centred, and that becomes the saved frame.
        frame = defaultFrame();
        defaults.setObject(ZSplitView::stringFromFrame(frame), frameKey());
    }
    // Read before this document joins s_viewers below, or it would count itself and never be the
    // first.
    const bool first = viewers().isEmpty();
    QPoint start = frame.topLeft();
    if (!first && !s_cascadePoint.isNull())
        start = s_cascadePoint;
    // The first viewer stands on the saved frame; later ones cascade from it.
    m_window->setGeometry(QRect(start, frame.size()));
    // Each new window moves the point on: with a saved corner at 100, 100 the second viewer stands
    // at 100 + cascadeDX, 100 + cascadeDY and the third twice as far off.
    s_cascadePoint = start + QPoint(cascadeDX, cascadeDY);
    // Remembered so that windowDidMoveOrResize can tell this placement from a move by the user.
    m_window->setProperty("zPlacedFrame", m_window->geometry());
    s_viewers << this;
}

void ZOViewerDocument::windowDidMoveOrResize()
{
    if (!m_window || !m_window->isVisible())
        return;
    const QRect frame = m_window->geometry();
    // Qt tells a hidden window's placement when it is shown: that is no move.
    if (frame == m_window->property("zPlacedFrame").toRect())
        return;
    m_window->setProperty("zPlacedFrame", frame);
    ZUserDefaults::standardUserDefaults().setObject(ZSplitView::stringFromFrame(frame), frameKey());
    // Later viewers cascade from where the user last left a window.
    s_cascadePoint = frame.topLeft() + QPoint(cascadeDX, cascadeDY);
}

bool ZOViewerDocument::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            windowDidMoveOrResize();
            break;
        // The document's close waits for the next turn of the event loop, so the window finishes
        // its own close event first.
        case QEvent::Close:
            // The user closed the window: the document goes with it.
            if (!isClosed())
                QTimer::singleShot(0, this, [this] { close(); });
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::ChildPolished) {
        // For the toolbar: a button added after initToolbar becomes reachable by Tab as well.
        if (auto *button = qobject_cast<QToolButton *>(static_cast<QChildEvent *>(event)->child()))
            button->setFocusPolicy(Qt::TabFocus);
    }
    return ZDocument::eventFilter(watched, event);
}

void ZOViewerDocument::setMessage(const std::shared_ptr<ZMessage> &message)
{
    if (message == _message)
        return;
    _message = message;
    // Gives up the old folder before taking the new one, closing it if a viewer opened it and
    // nothing else shows it. Within the same folder object nothing changes.
    setFolder(message ? message->folder() : nullptr);
    if (m_window)
        showMessage();
}

// Empties the viewer for a message that is gone but leaves the window open; the title falls back
// to "(No Subject)" once showMessage sets it.
void ZOViewerDocument::releaseMessage()
{
    setFolder(nullptr);
    _message.reset();
    if (m_pane)
        m_pane->setMessage(nullptr);
    if (ZOMessageView *view = messageView()) {
        view->setShowsHeader(false);
        view->clearContents();
    }
}

void ZOViewerDocument::showMessage()
{
    if (!m_window || !m_pane || isClosed())
        return;
    bool shown = true;
    if (_folder && !_folder->isOpened()) {
        try {
            _folder->openWithMode(ZFolder::ReadWrite);
            // An entry can still be there if a viewer opened the folder and someone else closed it
            // since; a second one would outlive the removal of the first in setFolder.
            if (!takeOpenedByViewers(_folder, false))
                s_foldersOpenedByViewers.push_back(_folder);
        } catch (const ZException &e) {
            shown = false;
            // A folder that no longer exists leaves nothing to show, so the message is let go.
            // Other failures keep it, and a later showMessage can try again.
            if (zb::isName(e, ZFolderNotFoundException)) {
                releaseMessage();
            } else {
                showAlertSheet(ZLocalizedString("Viewer", "Could not open this message."), e.reason());
            }
        }
    }
    if (shown) {
        // Filling the pane may end this document, so that is checked before any member is touched
        // again.
        const QPointer<ZOViewerDocument> guard(this);
        if (m_pane->message() != _message)
            m_pane->setMessage(_message);
        else
            m_pane->showMessage();
        if (!guard)
            return;
        // The pane lets go of a message removed meanwhile.
        if (_message && !m_pane->message())
            releaseMessage();
    }
    synchronizeWindowTitlesWithDocumentName();
    if (ZOMessageView *view = messageView()) {
        QWidget *first = view->firstKeyView();
        // Focus goes to the message unless the user has put it elsewhere in the window, as on a
        // toolbar button.
        if (first && (!m_window->focusWidget() || view->isAncestorOf(m_window->focusWidget()) ||
                      m_window->focusWidget() == m_window))
            first->setFocus(Qt::OtherFocusReason);
        view->update();
    }
}

QString ZOViewerDocument::displayName()
{
    const QString none = ZLocalizedString("Main", "(No Subject)");
    if (!_message)
        return none;
    try {
        const QString subject = _message->subject();
        return subject.isEmpty() ? none : subject;
    } catch (const ZException &e) {
        if (isRemoved(e)) return none;
        throw;
    }
}

// Nothing means no message or one that was removed; 0 means a message without flags.
std::optional<quint32> ZOViewerDocument::systemFlags() const
{
    if (!_message)
        return std::nullopt;
    try {
        const auto flags = _message->flags();
        return flags ? std::optional<quint32>(flags->systemFlags()) : std::optional<quint32>(0);
    } catch (const ZException &e) {
        if (isRemoved(e)) return std::nullopt;
        throw;
    }
}

bool ZOViewerDocument::hasUserFlag(const QString &flag) const
{
    if (!_message)
        return false;
    try {
        return _message->containsUserFlag(flag);
    } catch (const ZException &e) {
        if (isRemoved(e)) return false;
        throw;
    }
}

void ZOViewerDocument::setFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (folder == _folder)
        return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // The copy keeps the old folder object alive past the reset of _folder, until it has been
    // closed.
    if (const std::shared_ptr<ZFolder> old = _folder) {
        center.removeObserver(this, QString(), old.get());
        if (const auto store = old->store())
            center.removeObserver(this, QString(), store.get());
        _folder.reset();
        // While something else still shows the folder its entry stays, so that the viewer letting
        // go of it last can close it.
        if (takeOpenedByViewers(old, false) && shouldCloseFolder(old)) {
            takeOpenedByViewers(old, true);
            old->close(false);
        }
    }
    _folder = folder;
    if (!folder)
        return;
    // Posted on the thread that changed the store or folder. On the main
    // thread the handler runs at once: the list applies the same removal
    // later, and the row of the removed message is needed before that.
    const auto onMain = [this](void (ZOViewerDocument::*handler)(const ZNotification &)) {
        return [this, handler](const ZNotification &notification) {
            if (QThread::currentThread() == qApp->thread()) {
                (this->*handler)(notification);
                return;
            }
            // Another thread only queues the work: with this as the context, the call runs on the
            // document's thread and is dropped if the document goes first.
            QMetaObject::invokeMethod(
                this, [this, handler, notification] { (this->*handler)(notification); }, Qt::QueuedConnection);
        };
    };
    if (const auto store = folder->store()) {
        center.addObserver(this, ZStoreFolderDidDeleteNotification, store.get(),
                           onMain(&ZOViewerDocument::storeFolderDidDelete));
        center.addObserver(this, ZStoreFolderDidRenameNotification, store.get(),
                           onMain(&ZOViewerDocument::storeFolderDidRename));
    }
    center.addObserver(this, ZFolderDidRemoveMessagesNotification, folder.get(),
                       onMain(&ZOViewerDocument::folderDidRemoveMessages));
}

bool ZOViewerDocument::shouldCloseFolder(const std::shared_ptr<ZFolder> &folder) const
{
    if (!folder || !folder->isOpened())
        return false;
    // The very folder object, not an equal one: each object is opened and
    // closed by its own users.
    for (ZMessageTableController *list : ZMessageListWindow::openLists())
        if (const auto folders = list->folders())
            for (const auto &shown : *folders)
                if (shown == folder)
                    return false;
    // Documents without a window count too, as they hold the folder just the same.
    for (const QPointer<ZOViewerDocument> &other : std::as_const(s_documents))
        if (other && other != this && !other->isClosed() && other->_folder == folder)
            return false;
    return true;
}

void ZOViewerDocument::storeFolderDidDelete(const ZNotification &notification)
{
    const auto gone = zObject<ZFolder>(notification.userInfo().value(ZFolderKey));
    // Compared by isEqual, so another object standing for the same folder matches too.
    if (gone && _folder && gone->isEqual(*_folder))
        close();
}

void ZOViewerDocument::storeFolderDidRename(const ZNotification &notification)
{
    const auto renamed = zObject<ZFolder>(notification.userInfo().value(ZFolderKey));
    // A renamed parent counts as well: a viewer on a message in A/B/C closes when A is renamed.
    if (renamed && _folder && (renamed->isEqual(*_folder) || _folder->isDescendantOfFolder(*renamed)))
        close();
}

void ZOViewerDocument::folderDidRemoveMessages(const ZNotification &notification)
{
    if (!_message || isClosed())
        return;
    bool mine = false;
    // Matched by object, not by Message-ID: removing another message object with the same ID does
    // not affect this viewer.
    for (const QVariant &value : notification.userInfo().value(ZMessagesKey).toList())
        if (const auto removed = zObject<ZMessage>(value); removed == _message) {
            mine = true;
            break;
        }
    if (!mine)
        return;
    // Only the window the user is working in moves on; one in the background just closes.
    if (!m_window || !m_window->isActiveWindow()) {
        close();
        return;
    }
    moveOnAfterRemoval();
}

void ZOViewerDocument::moveOnAfterRemoval()
{
    const qint64 action = ZDisplayProperty::sharedProperty()->viewerActionAfterRemovingMessage();
    // Only the settings 1 (the next message) and 2 (the next unread one) need the list; with
    // another setting, or without a list, the viewer closes.
    ZMessageTableController *list = (action == 1 || action == 2) ? messageTableController() : nullptr;
    if (!list) {
        close();
        return;
    }
    // The row must be read while the list still has the removed message, which is why setFolder
    // runs its handlers at once on the main thread.
    const qint64 r = list->rowForMessage(_message);
    qint64 n = -1;
    std::shared_ptr<ZMessage> candidate;
    if (action == 2) {
        n = list->nextUnreadMessageRowFromRow(r);
        if (n >= 0 && n != r)
            candidate = list->messageAtRow(n);
    } else {
        // The first message on that is not expunged; backwards only when
        // there is no row forward at all.
        const auto search = [&](qint64 (ZMessageTableController::*next)(qint64) const) {
            qint64 previous = r;
            qint64 t = (list->*next)(r);
            bool anyRow = false;
            // Ends at a negative row, or when the list answers the same row again. From row 4,
            // with 5 expunged and 6 not, the search passes 5 and stops with n = 6.
            while (t >= 0 && t != previous) {
                const auto message = list->messageAtRow(t);
                if (!message) break;
                anyRow = true;
                if (!message->isExpunged()) {
                    n = t;
                    candidate = message;
                    return true;
                }
                previous = t;
                t = (list->*next)(t);
            }
            // True even when every row seen was expunged: then no backward search follows and the
            // viewer closes.
            return anyRow;
        };
        if (!search(&ZMessageTableController::nextMessageRowFromRow))
            search(&ZMessageTableController::previousMessageRowFromRow);
    }
    if (!candidate || n < 0) {
        close();
        return;
    }
    QString candidateID;
    try {
        candidateID = candidate->messageID();
    } catch (const ZException &e) {
        if (!isRemoved(e)) throw;
        close();
        return;
    }
    // One message does not get two viewers: the document already holding it comes forward and this
    // one closes.
    if (ZOViewerDocument *other = viewerDocumentForMessageID(candidateID); other && other != this) {
        other->showWindows();
        close();
        return;
    }
    // The search for unread messages does not look at this, so an expunged candidate is caught
    // here.
    if (candidate->isExpunged()) {
        close();
        return;
    }
    selectListRow(list, n);
}

void ZOViewerDocument::selectListRow(ZMessageTableController *list, qint64 row)
{
    const auto message = list->messageAtRow(row);
    if (ZTableView *table = list->messageTable()) {
        const qint64 rows[] = {row};
        zak::selectRows(table, rows, zak::ZSelectionChange::Replace);
        zak::scrollRowIfInvisible(table, row, zak::ZRowPosition::Middle);
        // The main window follows; the key stays with this window.
        if (QWidget *owner = table->window(); owner && owner != m_window)
            table->setFocus(Qt::OtherFocusReason);
    }
    if (message && message != _message)
        setMessage(message);
}

void ZOViewerDocument::showAlertSheet(const QString &title, const QString &message)
{
    // Texts from the message are plain text there.
    ZSystemAlert::displayNotice(title, message);
}

void ZOViewerDocument::close()
{
    if (isClosed())
        return;
    if (m_pane)
        m_pane->windowWillClose();
    // Keeps the window's own Close event, set off from here, from coming back through eventFilter.
    if (m_window)
        m_window->removeEventFilter(this);
    ZDocument::close();
}

void ZOViewerDocument::performClose(QObject *)
{
    close();
}

bool ZOViewerDocument::windowHandleKeyDownEvent(ZWindow *, QKeyEvent *event)
{
    const auto manager = ZKeyBindManager::defaultManager();
    return manager && manager->handleKeyboardEvents({event}, this);
}

std::shared_ptr<ZTextFinderTarget> ZOViewerDocument::textFinderTarget()
{
    ZOMessageView *view = messageView();
    QWidget *focus = m_window ? m_window->focusWidget() : nullptr;
    // A focused widget outside the message that offers its own target comes first. Focus inside
    // the message, or a provider without a target, falls through to the message view.
    if (auto *provider = dynamic_cast<ZTextFinderTargetProvider *>(focus);
        provider && !(view && view->isAncestorOf(focus)))
        if (auto target = provider->textFinderTarget())
            return target;
    return view ? view->textFinderTarget() : nullptr;
}

void ZOViewerDocument::placeTextToQuotePasteboardForReply(bool reply)
{
    // A viewer opened only to quote has no window yet: the view renders
    // in one that is made but not shown.
    if (!m_window)
        makeWindow();
    if (ZOMessageView *view = messageView()) {
        const QPointer<ZOViewerDocument> guard(this);
        // The wait lasts printWaitMs at most and may let events through that end this document,
        // hence the guard.
        view->waitUntilFinishLoadingBeforeDate(QDeadlineTimer(printWaitMs));
        if (!guard)
            return;
    }
    m_pane->placeTextToQuotePasteboardForReply(reply);
}

bool ZOViewerDocument::scrollByPages(double pages)
{
    return m_pane && m_pane->scrollByPages(pages);
}
