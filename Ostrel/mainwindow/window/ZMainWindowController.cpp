/*
 * Builds and runs the main mail window: a folder tree beside a second splitter that holds the
 * message list and the preview. A folder selection is queued and handed to the list, and a message
 * selection is queued and handed to the preview, unless two-pane mode hides it. Frame, split
 * positions and modes are saved only while m_positionAutosave is set. The constructor depends on
 * its order: panes, toolbar and menu first, then minimum size, frame, modes and split positions,
 * and the accounts after those. Once m_closed is set, queued work returns early and the
 * controllers are not told of the closing again.
 */
#include "Ostrel/mainwindow/window/ZMainWindowController.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/toolbar/ZDesktopIconTheme.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Ostrel/mainwindow/window/ZMainMenu.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/mainwindow/window/ZSearchFieldEditor.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Ostrel/viewer/view/ZOIndicatorView.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZAppKit/text/ZTextEditFinderTarget.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZStore.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

const QString showStatusKey = QStringLiteral("ShowStatus");
const QString previewerModeKey = QStringLiteral("PreviewerMode");
// Spelt so: earlier versions stored it under this name.
const QString twoPaneModeKey = QStringLiteral("TwoPainMode");
const QString verticalSplitName = QStringLiteral("VerticalSplitView");
const QString horizontalSplitName = QStringLiteral("HorizontalSplitView");
constexpr QSize initialWindowSize(1100, 720);
constexpr int initialTreeWidth = 220;
constexpr int initialListHeight = 280;
constexpr int initialListWidth = 420;
// Quiet time after the last move or resize before the frame is written, so a drag ends in one
// write instead of hundreds.
constexpr int frameSaveDelayMs = 400;

QSize s_minimumWindowSize; // computed by the first window made

// One editor shared by all windows. The function-local static is built on first use, so it does
// not depend on the initialization order of other globals. It stays empty until setDraftEditor()
// fills it.
ZMainWindowController::DraftEditor &draftEditor()
{
    static ZMainWindowController::DraftEditor editor;
    return editor;
}

ZMainWindowController::AccountsPaneOpener &accountsPaneOpener()
{
    static ZMainWindowController::AccountsPaneOpener opener;
    return opener;
}

// An installed opener replaces the built-in pane completely: its result is returned even when it
// is false, with no second try through showAccountsPane().
bool openAccountsPane(ostrel::ZAccountsPaneStart start, const QString &accountIdentifier = {})
{
    if (const ZMainWindowController::AccountsPaneOpener &opener = accountsPaneOpener())
        return opener(start, accountIdentifier);
    return ostrel::showAccountsPane(start, accountIdentifier);
}

// The English text is both the lookup key and, as QCoreApplication::translate() works, the text
// returned when no translation is found. Changing a string here therefore detaches it from its
// translations.
QString paneName(const char *english)
{
    return QCoreApplication::translate("MainWindow", english);
}

} // namespace

ZMainWindowController::ZMainWindowController(QWidget *parent) : ZWindow(parent)
{
    zAssertMainThread("ZMainWindowController");
    // Closing only hides the window; the object lives on until its owner deletes it. That is why
    // closeEvent() and the destructor share m_closed to decide who does the closing work.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(ZApplicationExecutableName());
    setDelegate(this);
    // Before the first pane asks for a picture.
    ostrel::useDesktopIconTheme();

    m_folderTreeController = new ZFolderTreeController(this);
    m_messageTableController = new ZMessageTableController(this);
    m_messageTableController->setMessageEditor(
        [](const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account) {
            // The call runs on a copy, so an editor that is replaced through setDraftEditor()
            // while it runs is not destroyed under its own feet. Without an editor the request is
            // dropped silently.
            if (const DraftEditor editor = draftEditor()) editor(message, account);
        });
    // In two-pane mode the list selects new unread mail itself, unless a
    // viewer stepping through it shows that folder.
    m_messageTableController->setSelectsNextUnreadMessage([this] {
        if (!m_twoPaneMode) return false;
        // Without a folder in the list no viewer can match, and the answer stays true. A viewer
        // counts only when it is tied to this window's list and its message lies in an equal
        // folder.
        const std::shared_ptr<ZFolder> folder = m_messageTableController->folder();
        for (ZOViewerDocument *viewer : ZOViewerDocument::viewers())
            if (viewer->controller() == m_messageTableController && viewer->message() && folder)
                if (const auto shown = viewer->message()->folder(); shown && shown->isEqual(*folder)) return false;
        return true;
    });
    buildPanes();

    m_toolbarController = new ZToolbarController(this, QStringLiteral("MainWindow"), QStringLiteral("Toolbar"), this);
    if (QToolBar *toolbar = m_toolbarController->toolbar(this)) addToolBar(Qt::TopToolBarArea, toolbar);
    ZMainMenu::installMenuBar(this, ZMainMenu::sharedMainMenu());

    // Measured once the panes, toolbar and menu bar are in place, since they make up the size
    // hint. Later windows reuse the first result. It must be set before restoreFrame(), which
    // widens every size to minimumSize().
    if (s_minimumWindowSize.isEmpty()) s_minimumWindowSize = minimumSizeHint().expandedTo(QSize(1, 1));
    setMinimumSize(s_minimumWindowSize);

    m_frameSaver.setSingleShot(true);
    m_frameSaver.setInterval(frameSaveDelayMs);
    connect(&m_frameSaver, &QTimer::timeout, this, &ZMainWindowController::saveFrame);
    restoreFrame();

    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    const QVariant status = defaults.objectForKey(showStatusKey);
    // A missing value means the status is shown; the isValid() test tells that case from a stored
    // false.
    setShowsStatus(status.isValid() ? defaults.boolForKey(showStatusKey) : true);
    setPreviewerMode(defaults.integerForKey(previewerModeKey));
    setTwoPaneMode(defaults.boolForKey(twoPaneModeKey));
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    // Additions and removals may be posted on any thread; the empty state
    // is looked at again on the main thread.
    const QPointer<ZMainWindowController> self(this);
    // Off the main thread the guarded pointer is only copied, never tested, because the window
    // could vanish between test and use. The queued call goes through qApp and tests it on the
    // main thread, where a deleted window leaves it null.
    const auto accountsChanged = [self](const ZNotification &) {
        if (zIsMainThread()) {
            if (self) self->updateEmptyState();
            return;
        }
        QMetaObject::invokeMethod(
            qApp, [self] { if (self) self->updateEmptyState(); }, Qt::QueuedConnection);
    };
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    center.addObserver(this, ZAccountManagerDidAddAccountNotification, manager.get(), accountsChanged);
    center.addObserver(this, ZAccountManagerDidRemoveAccountNotification, manager.get(), accountsChanged);
    updateEmptyState();
    // The panes get the window's size (with the empty state, when shown)
    // before the stored positions apply, so that they come back as they
    // were left.
    layout()->activate();
    centralWidget()->layout()->activate();
    // Default widths first, 220 for the tree and the rest for the other side: a splitter 1100 wide
    // gets 220 and 880. A stored position, applied next, takes precedence over them.
    m_vSplitView->setSizes({initialTreeWidth, qMax(1, m_vSplitView->width() - initialTreeWidth)});
    m_vSplitView->setPositionUsingName(verticalSplitName);
    if (!m_twoPaneMode) m_hSplitView->setPositionUsingName(horizontalSplitName);

    // The accounts come first because the expansion and the selection refer to rows that exist
    // only once the tree is filled. A selection change made here reaches the list through the
    // queued outlineSelectionDidChange(), so the list is filled after the constructor has
    // returned.
    m_folderTreeController->setAccounts(manager->accounts());
    m_folderTreeController->restoreExpandedItems();
    m_folderTreeController->restoreSelectedItems();
    rebuildKeyViewChain();
    m_toolbarController->validateItems();
}

// A frame change still waiting for its timer is written now, as the timer dies with the window.
// The controllers hear of the closing here only if closeEvent() has not told them already.
ZMainWindowController::~ZMainWindowController()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    if (m_frameSaver.isActive()) saveFrame();
    m_frameSaver.stop();
    if (!m_closed) {
        m_folderTreeController->windowWillClose();
        m_messageTableController->windowWillClose();
    }
}

// Used by both saveFrame() and restoreFrame(); with another key, frames stored so far would no
// longer be found.
QString ZMainWindowController::frameKey()
{
    return QStringLiteral("ZWindow Frame MainWindow");
}

QSize ZMainWindowController::minimumWindowSize()
{
    return s_minimumWindowSize;
}

// Applies to all windows, also those already open, since they look the editor up at each call. An
// empty editor turns the opening of drafts off.
void ZMainWindowController::setDraftEditor(DraftEditor editor)
{
    draftEditor() = std::move(editor);
}

// Shared by all windows like the draft editor. Passing an empty opener brings the built-in
// accounts pane back.
void ZMainWindowController::setAccountsPaneOpener(AccountsPaneOpener opener)
{
    accountsPaneOpener() = std::move(opener);
}

// The strip is built hidden; updateEmptyState() decides when it shows. The parent must be the
// central widget, whose column layout places the strip above the panes.
void ZMainWindowController::buildEmptyState(QWidget *parent)
{
    m_emptyState = new QWidget(parent);
    m_emptyState->setObjectName(QStringLiteral("EmptyState"));
    m_emptyState->setAccessibleName(paneName("No Accounts"));
    auto *row = new QHBoxLayout(m_emptyState);
    auto *text = new QLabel(paneName("There is no account yet. Add one to read and send mail."), m_emptyState);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    m_addAccountButton = new QPushButton(paneName("Add Account..."), m_emptyState);
    m_addAccountButton->setObjectName(QStringLiteral("AddAccount"));
    m_addAccountButton->setAccessibleName(paneName("Add Account..."));
    m_addAccountButton->setFocusPolicy(Qt::StrongFocus);
    text->setBuddy(m_addAccountButton);
    row->addWidget(m_addAccountButton);
    connect(m_addAccountButton, &QPushButton::clicked, this, &ZMainWindowController::addAccountClicked);
    m_emptyState->hide();
}

bool ZMainWindowController::showsEmptyState() const
{
    // Asks isHidden() and not isVisible(): before the window itself is shown isVisible() is false
    // for every child, which would make updateEmptyState() misjudge the state during construction.
    return m_emptyState && !m_emptyState->isHidden();
}

// Compares the account list with what is shown and returns when they agree, so repeated
// notifications cost no new tab order. The tab order is rebuilt only on a real change, because the
// button then joins or leaves the chain.
void ZMainWindowController::updateEmptyState()
{
    if (m_closed || !m_emptyState) return;
    const bool empty = ZAccountManager::sharedAccountManager()->accounts().isEmpty();
    if (empty == showsEmptyState()) return;
    // The focus leaves the button before it hides, for the tree.
    const bool hadFocus = m_addAccountButton->hasFocus();
    m_emptyState->setVisible(empty);
    if (hadFocus && !empty)
        if (ZOutlineView *tree = m_folderTreeController->folderTree()) tree->setFocus(Qt::OtherFocusReason);
    rebuildKeyViewChain();
}

void ZMainWindowController::addAccountClicked()
{
    if (!openAccountsPane(ostrel::ZAccountsPaneStart::AddAccount)) QApplication::beep();
}

void ZMainWindowController::buildPanes()
{
    m_vSplitView = new ZSplitView(Qt::Horizontal, this);
    m_vSplitView->setObjectName(verticalSplitName);
    m_vSplitView->setChildrenCollapsible(false);

    ZOutlineView *tree = m_folderTreeController->folderTree();
    tree->setAccessibleName(paneName("Folders"));
    // The tree gives way when the window gets narrow: it may shrink to
    // almost nothing, the list never below its least width.
    tree->setMinimumWidth(1);
    tree->installEventFilter(this);
    m_vSplitView->addWidget(tree);
    connect(tree, &QAbstractItemView::doubleClicked, this, &ZMainWindowController::folderTreeDoubleClicked);
    // This connects to the selection model the tree has now. Should the view ever get another
    // model, Qt gives it a new selection model and the connection has to be made again; the same
    // holds for the message table below.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZMainWindowController::outlineSelectionDidChange);

    // Made without a parent; m_vSplitView takes ownership when it is added there further down.
    m_hSplitView = new ZSplitView(Qt::Vertical);
    m_hSplitView->setObjectName(horizontalSplitName);
    m_hSplitView->setChildrenCollapsible(false);
    QWidget *list = m_messageTableController->view();
    list->setMinimumSize(ZMessageTableController::minSize());
    ZTableView *table = m_messageTableController->messageTable();
    table->setAccessibleName(paneName("Messages"));
    table->installEventFilter(this);
    connect(table, &QAbstractItemView::doubleClicked, this, &ZMainWindowController::messageTableDoubleClicked);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZMainWindowController::tableSelectionDidChange);
    m_hSplitView->addWidget(list);

    // The preview pane: the message view in its scroll area, with the
    // receipt bar above it when one is shown.
    m_messageViewer = new ZMessageViewerController(this);
    m_messagePane = m_messageViewer->scrollArea();
    m_messagePane->setAccessibleName(paneName("Message"));
    m_messagePane->setMinimumSize(1, 1);
    m_messageViewer->view()->setMinimumSize(1, 1);
    // Reached by Tab even while it shows no message.
    m_messagePane->setFocusPolicy(Qt::StrongFocus);
    m_messageView = m_messageViewer->messageView();
    m_hSplitView->addWidget(m_messageViewer->view());
    m_hSplitView->setStretchFactor(0, 1);
    m_hSplitView->setStretchFactor(1, 2);

    m_vSplitView->addWidget(m_hSplitView);
    m_vSplitView->setStretchFactor(0, 1);
    m_vSplitView->setStretchFactor(1, 4);
    // Starting heights of 280 for the list and 720 - 280 = 440 for the preview. The splitter
    // scales them to its real height once it is laid out.
    m_hSplitView->setSizes({initialListHeight, initialWindowSize.height() - initialListHeight});
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildEmptyState(central);
    column->addWidget(m_emptyState);
    column->addWidget(m_vSplitView, 1);
    setCentralWidget(central);
}

// --- Frame and the duty of saving it

void ZMainWindowController::restoreFrame()
{
    // Move and resize events that arrive while this is set do not start the save timer, so
    // restoring a frame does not count as a change by the user.
    m_restoringFrame = true;
    const QStringList parts =
        ZUserDefaults::standardUserDefaults().stringForKey(frameKey()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<int> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok) break;
        numbers << number;
    }
    QRect frame;
    if (numbers.size() == 4 && numbers.at(2) > 0 && numbers.at(3) > 0)
        frame = QRect(numbers.at(0), numbers.at(1), numbers.at(2), numbers.at(3));
    bool onScreen = false;
    // An overlap with the usable area of a single screen is enough; the frame need not lie wholly
    // inside it.
    for (const QScreen *screen : QGuiApplication::screens())
        onScreen = onScreen || (frame.isValid() && screen->availableGeometry().intersects(frame));
    if (onScreen) {
        resize(frame.size().expandedTo(minimumSize()));
        move(frame.topLeft());
    } else {
        resize(initialWindowSize.expandedTo(minimumSize()));
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // The default is cut to the usable screen area: where 1024 by 768 is available, 1100
            // by 720 becomes 1024 by 720. The minimum size still wins afterwards, even on a
            // smaller screen.
            QRect centred(QPoint(), size().boundedTo(screen->availableGeometry().size()));
            centred.moveCenter(screen->availableGeometry().center());
            resize(centred.size().expandedTo(minimumSize()));
            move(centred.topLeft());
        }
    }
    m_restoringFrame = false;
}

void ZMainWindowController::saveFrame()
{
    // Tested here too, because the timer may have been started before autosaving changed, and the
    // destructor calls this directly.
    if (!m_positionAutosave) return;
    const QRect frame = geometry();
    ZUserDefaults::standardUserDefaults().setObject(
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()),
        frameKey());
}

void ZMainWindowController::noteFrameChange()
{
    // Starting a running timer restarts it, so the 400 ms count from the last event of a drag.
    if (m_positionAutosave && !m_restoringFrame) m_frameSaver.start();
}

void ZMainWindowController::moveEvent(QMoveEvent *event)
{
    ZWindow::moveEvent(event);
    noteFrameChange();
}

void ZMainWindowController::resizeEvent(QResizeEvent *event)
{
    ZWindow::resizeEvent(event);
    noteFrameChange();
}

// Switches all remembering of layout for the window, its splitters, the tree and the list. Turning
// it on first stores the present positions and then names the splitters for autosaving; turning it
// off takes the names away but leaves the stored values.
void ZMainWindowController::setPositionAutosave(bool autosaves)
{
    if (autosaves == m_positionAutosave) return;
    // A pending frame must be written before the flag is cleared, because saveFrame() does nothing
    // once m_positionAutosave is false.
    if (!autosaves && m_frameSaver.isActive()) saveFrame();
    m_positionAutosave = autosaves;
    if (autosaves) {
        m_vSplitView->savePositionUsingName(verticalSplitName);
        m_vSplitView->setPositionAutosaveName(verticalSplitName);
        // With the preview hidden the inner split has no meaningful position, so it is neither
        // stored nor named until setTwoPaneMode(false) shows the preview again.
        if (!m_twoPaneMode) {
            m_hSplitView->savePositionUsingName(horizontalSplitName);
            m_hSplitView->setPositionAutosaveName(horizontalSplitName);
        }
        saveFrame();
    } else {
        m_frameSaver.stop();
        m_vSplitView->setPositionAutosaveName(QString());
        m_hSplitView->setPositionAutosaveName(QString());
    }
    m_folderTreeController->setAutosaveExpandedItems(autosaves);
    m_folderTreeController->setAutosaveSelectedItems(autosaves);
    m_messageTableController->setAutosaveSortInformations(autosaves);
    m_messageTableController->setAutosaveTableColumns(autosaves);
    m_messageTableController->setAutosaveSelectedRows(autosaves);
    m_messageTableController->setAutosaveVisibleRows(autosaves);
}

// Null when nothing is selected or when the selected account is not a ZMailAccount.
std::shared_ptr<ZMailAccount> ZMainWindowController::account() const
{
    return std::dynamic_pointer_cast<ZMailAccount>(m_folderTreeController->selectedAccount());
}

// Gate for the mode settings: without autosaving a mode still changes on screen, but the stored
// choice stays as it was.
void ZMainWindowController::storeMode(const QString &key, const QVariant &value)
{
    if (m_positionAutosave) ZUserDefaults::standardUserDefaults().setObject(value, key);
}

// --- Modes

qint64 ZMainWindowController::previewerMode() const
{
    // The splitter's orientation is the only record of this mode: 1 puts the preview beside the
    // list, 0 below it.
    return m_hSplitView->orientation() == Qt::Horizontal ? 1 : 0;
}

void ZMainWindowController::setPreviewerMode(qint64 mode)
{
    // Any value but 0 counts as 1, so a stored or menu value of 2 gives the side-by-side layout
    // and is stored as 1.
    const qint64 normalized = mode != 0 ? 1 : 0;
    if (normalized == previewerMode()) return;
    m_hSplitView->setOrientation(normalized ? Qt::Horizontal : Qt::Vertical);
    // Taken along the new orientation. A splitter 880 wide gets 420 for the list and 460 for the
    // preview; in one narrower than the list's share the preview still asks for 1, as a size of 0
    // would collapse it.
    const int length = normalized ? m_hSplitView->width() : m_hSplitView->height();
    const int listLength = normalized ? initialListWidth : initialListHeight;
    m_hSplitView->setSizes({listLength, qMax(1, length - listLength)});
    // A stored position replaces the default sizes only while the splitter has an autosave name;
    // otherwise the defaults above stand.
    if (!m_twoPaneMode && !m_hSplitView->positionAutosaveName().isNull())
        m_hSplitView->setPositionUsingName(horizontalSplitName);
    storeMode(previewerModeKey, normalized);
    scrollSelectionIntoView();
}

// The flag is set before anything else so that code reached from here, such as
// rebuildKeyViewChain(), already sees the new mode. Asking for the present mode does nothing.
void ZMainWindowController::setTwoPaneMode(bool twoPane)
{
    if (twoPane == m_twoPaneMode) return;
    m_twoPaneMode = twoPane;
    if (twoPane) {
        // The name goes before the preview is hidden, so that the sizes of a splitter with one
        // pane left are not saved over the user's position.
        m_hSplitView->setPositionAutosaveName(QString());
        // The focus must leave the preview while it is still visible; otherwise Qt would choose
        // the next focus widget itself.
        if (m_messageViewer->view()->isAncestorOf(QApplication::focusWidget())) m_messageTableController->messageTable()->setFocus();
        m_messageViewer->view()->hide();
        storeMode(twoPaneModeKey, true);
        // Empties the hidden viewer so that it does not keep a message nobody sees;
        // showSelectedMessage() fills it again on the way back.
        m_messageViewer->setMessage(nullptr);
    } else {
        m_messageViewer->view()->show();
        if (m_positionAutosave) {
            m_hSplitView->setPositionAutosaveName(horizontalSplitName);
            storeMode(twoPaneModeKey, false);
        } else {
            m_hSplitView->setPositionUsingName(horizontalSplitName);
        }
        showSelectedMessage();
    }
    scrollSelectionIntoView();
    rebuildKeyViewChain();
}

// Like showsEmptyState(), this asks isHidden(), so that the answer is right before the window is
// on screen.
bool ZMainWindowController::showsStatus() const
{
    QWidget *status = m_messageTableController->statusView();
    return status && !status->isHidden();
}

void ZMainWindowController::setShowsStatus(bool shows)
{
    QWidget *status = m_messageTableController->statusView();
    if (!status || shows == showsStatus()) return;
    status->setVisible(shows);
    storeMode(showStatusKey, shows);
    scrollSelectionIntoView();
}

void ZMainWindowController::toggleStatusShown(QObject *)
{
    setShowsStatus(!showsStatus());
}

void ZMainWindowController::toggleMessageViewerShown(QObject *)
{
    setTwoPaneMode(!m_twoPaneMode);
}

void ZMainWindowController::setPreviewer(QObject *sender)
{
    setPreviewerMode(ostrel::menuItemTag(qobject_cast<QAction *>(sender)));
}

void ZMainWindowController::toggleMessageTableMode(QObject *)
{
    const bool searching = m_messageTableController->mode() == ZMessageTableController::SearchMode;
    QWidget *searchView = m_messageTableController->searchView();
    // Noted before the mode changes, because the search view may be hidden by the change and lose
    // its focus.
    const bool focusInSearch = searchView && searchView->isAncestorOf(QApplication::focusWidget());
    m_messageTableController->setMode(searching ? ZMessageTableController::FolderView
                                                : ZMessageTableController::SearchMode);
    // The search bar goes with the focus it had: the list takes it.
    if (searching && focusInSearch)
        if (ZTableView *table = m_messageTableController->messageTable()) table->setFocus(Qt::OtherFocusReason);
    rebuildKeyViewChain();
    m_toolbarController->validateItems();
}

void ZMainWindowController::open(QObject *)
{
    ZTableView *table = m_messageTableController->messageTable();
    QWidget *focus = QApplication::focusWidget();
    // The focus stays where it is on the table or on a widget inside the message; from anywhere
    // else, the message pane itself included, it moves to the list before the message opens.
    if (table && focus != table && !(focus && m_messagePane->isAncestorOf(focus)))
        table->setFocus(Qt::OtherFocusReason);
    m_messageTableController->openSelectedMessage();
}

// Returns an editor for the list's search field only and null for any other object, a null one
// included. The editor is made at the first request and kept, so later requests get the same
// object.
std::shared_ptr<ZSearchFieldEditor> ZMainWindowController::fieldEditorForObject(QObject *object)
{
    QLineEdit *field = m_messageTableController->searchTextField();
    if (!field || object != field) return nullptr;
    if (!m_fieldEditor) m_fieldEditor = std::make_shared<ZSearchFieldEditor>(field);
    return m_fieldEditor;
}

// Chooses what Find works on, starting from this window's own focus widget, which Qt remembers
// even while another window is active.
std::shared_ptr<ZTextFinderTarget> ZMainWindowController::textFinderTarget()
{
    // The focus widget's own target, looked for up to (not in) the window,
    // which would ask itself again.
    QWidget *focus = focusWidget();
    std::shared_ptr<ZTextFinderTarget> target = fieldEditorForObject(focus);
    for (QWidget *widget = focus; !target && widget && widget != this; widget = widget->parentWidget()) {
        if (auto *provider = dynamic_cast<ZTextFinderTargetProvider *>(widget))
            target = provider->textFinderTarget();
        else if (auto *edit = qobject_cast<QTextEdit *>(widget))
            target = std::make_shared<ZTextEditFinderTarget>(edit);
    }
    // In two-pane mode the focus alone decides, and the result may be null. Otherwise a target
    // found outside the message view wins, and in all other cases the message view answers, so
    // Find reaches the message even when the focus is in the tree.
    if (m_twoPaneMode) return target;
    if (target && !(focus && m_messageView->isAncestorOf(focus))) return target;
    return m_messageView->textFinderTarget();
}

void ZMainWindowController::focusFolderTree(QObject *)
{
    if (ZOutlineView *tree = m_folderTreeController->folderTree()) tree->setFocus(Qt::OtherFocusReason);
}

void ZMainWindowController::setPriority(QObject *) {}

void ZMainWindowController::runToolbarCustomizationPalette(QObject *)
{
    m_toolbarController->runCustomizationPalette();
}

void ZMainWindowController::createNewFolder(QObject *sender)
{
    m_folderTreeController->createNewFolder(sender);
}

void ZMainWindowController::renameFolder(QObject *sender)
{
    m_folderTreeController->renameFolder(sender);
}

void ZMainWindowController::deleteFolder(QObject *sender)
{
    m_folderTreeController->deleteFolder(sender);
}

void ZMainWindowController::emptyTrash(QObject *sender)
{
    m_folderTreeController->emptyTrash(sender);
}

// Beeps when no account is selected or when the pane cannot be opened. An installed opener is
// asked to show the list with this account and settles the matter alone, without falling back to
// the built-in pane.
void ZMainWindowController::editAccount(QObject *)
{
    // The pane selects the selected row's account and opens its editor.
    const std::shared_ptr<ZAccount> selected = m_folderTreeController->selectedAccount();
    if (!selected) return QApplication::beep();
    if (const AccountsPaneOpener &opener = accountsPaneOpener()) {
        if (!opener(ostrel::ZAccountsPaneStart::ShowList, selected->identifier())) QApplication::beep();
        return;
    }
    if (!ostrel::editAccountInPane(selected)) {
        ZLog("editAccount:: the pane %@ is not installed", ZAccountsPaneIdentifier);
        QApplication::beep();
    }
}

// Called after mode changes that resize the list, which could leave the current row out of sight.
// A current row that is not selected is left alone, so the list does not jump to a row the user
// has deselected.
void ZMainWindowController::scrollSelectionIntoView()
{
    ZTableView *table = m_messageTableController->messageTable();
    if (!table || !table->selectionModel()) return;
    const QModelIndex current = table->currentIndex();
    if (current.isValid() && table->selectionModel()->isSelected(current))
        table->scrollTo(current, QAbstractItemView::EnsureVisible);
}

// --- Keys and focus

QList<QWidget *> ZMainWindowController::keyViewChain() const
{
    QList<QWidget *> chain;
    if (showsEmptyState()) chain << m_addAccountButton;
    if (ZOutlineView *tree = m_folderTreeController->folderTree()) chain << tree;
    if (m_messageTableController->mode() == ZMessageTableController::SearchMode)
        if (auto *search = m_messageTableController->view()->findChild<QLineEdit *>()) chain << search;
    if (ZTableView *table = m_messageTableController->messageTable()) chain << table;
    if (!m_twoPaneMode) {
        if (m_messageViewer->isMDNViewShown()) chain << m_messageViewer->sendMDNButton();
        chain << m_messagePane;
        if (m_messageViewer->isIndicatorViewDisplayed()) chain << m_messageViewer->indicatorView()->cancelButton();
    }
    return chain;
}

// Links neighbours in pairs: tree, table and message pane give tree to table and table to pane.
// Call it whenever a member of the chain appears or goes, as after a change of search mode,
// two-pane mode or empty state.
void ZMainWindowController::rebuildKeyViewChain()
{
    const QList<QWidget *> chain = keyViewChain();
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
    if (!m_twoPaneMode) m_messageView->rebuildKeyViewChain();
}

bool ZMainWindowController::focusNextPrevChild(bool next)
{
    // Tab runs through the panes in a ring; inside the message it first
    // walks the message's own views.
    const QList<QWidget *> chain = keyViewChain();
    QWidget *focus = QApplication::focusWidget();
    // Stays -1 when the focus lies outside the chain, and Qt's own order then applies. The loop
    // runs to the end, so the last match wins: an entry nested in an earlier one is preferred to
    // its container.
    qsizetype at = -1;
    for (qsizetype i = 0; i < chain.size() && focus; ++i)
        if (chain.at(i) == focus || chain.at(i)->isAncestorOf(focus)) at = i;
    if (at < 0) return ZWindow::focusNextPrevChild(next);
    if (chain.at(at) == m_messagePane && focus != m_messagePane) {
        // The edge is the message's last view going forward and its first going back. Until the
        // focus reaches it, Qt steps through the message's views. When the edge is the message
        // view itself there is nothing to walk, and the focus goes straight on to the next pane.
        QWidget *edge = next ? m_messageView->lastKeyView() : m_messageView->firstKeyView();
        if (focus != edge && edge != m_messageView) return ZWindow::focusNextPrevChild(next);
    }
    // Adding the size less one steps back without a negative index. With three entries, back from
    // 0 gives (0 + 2) % 3 = 2, and forward from 2 gives (2 + 1) % 3 = 0.
    QWidget *to = chain.at((at + (next ? 1 : chain.size() - 1)) % chain.size());
    if (to == m_messagePane) {
        // Entering the message lands on the view nearest to the side one comes from: the first
        // going forward, the last going back. The pane itself takes the focus when there is no
        // such visible view.
        QWidget *inner = next ? m_messageView->firstKeyView() : m_messageView->lastKeyView();
        if (inner && inner != m_messageView && inner->isVisible()) to = inner;
    }
    to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Key bindings come first, then the plain Left and Right arrows that move between tree and list.
// True means the key is used up; false lets the widget handle it as usual.
bool ZMainWindowController::handleKeyDownEvent(QKeyEvent *event, QWidget *responder)
{
    if (ZKeyBindManager::defaultManager()->handleKeyboardEvents({event}, this)) return true;
    // The keypad modifier is let through because macOS sets it for arrow keys. Shift, Control and
    // the like leave the arrows to the widget.
    if (event->modifiers() & ~(Qt::KeypadModifier)) return false;
    ZOutlineView *tree = m_folderTreeController->folderTree();
    ZTableView *table = m_messageTableController->messageTable();
    if (event->key() == Qt::Key_Right && responder && responder == tree && table) {
        // A folder whose subfolders are hidden opens first, as a tree's Right
        // does; from an open folder or one without subfolders Right goes on
        // to the list.
        const QModelIndex current = tree->currentIndex();
        if (current.isValid() && tree->model()->hasChildren(current) && !tree->isExpanded(current)) return false;
        table->setFocus(Qt::OtherFocusReason);
        return table->hasFocus() || QApplication::focusWidget() == table;
    }
    if (event->key() == Qt::Key_Left && responder && responder == table && tree) {
        tree->setFocus(Qt::OtherFocusReason);
        return tree->hasFocus() || QApplication::focusWidget() == tree;
    }
    return false;
}

// Delegate entry for keys that come through the window; it uses the focus widget as responder,
// whereas eventFilter() passes the tree or table it watches.
bool ZMainWindowController::windowHandleKeyDownEvent(ZWindow *, QKeyEvent *event)
{
    return handleKeyDownEvent(event, QApplication::focusWidget());
}

bool ZMainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Editing keys of an open editor in the tree stay the editor's.
        if (watched == m_folderTreeController->folderTree() || watched == m_messageTableController->messageTable())
            if (handleKeyDownEvent(key, static_cast<QWidget *>(watched))) return true;
    }
    return ZWindow::eventFilter(watched, event);
}

// --- Selections

void ZMainWindowController::outlineSelectionDidChange()
{
    // A burst of changes is applied once, on the next turn of the loop.
    if (m_outlineChangePending) return;
    // The flag is cleared before the work starts, so a selection change caused by that work queues
    // a new run instead of being lost. With this as the timer's context, Qt drops the call if the
    // window is destroyed first.
    m_outlineChangePending = true;
    QTimer::singleShot(0, this, [this] {
        m_outlineChangePending = false;
        if (m_closed) return;
        updateTitle();
        ZFolderList folders;
        for (const auto &item : m_folderTreeController->selectedItems()) {
            std::shared_ptr<ZFolder> folder = item->folder();
            if (!folder) continue;
            // An account's top row whose folder has a name stands for the store's default folder
            // instead. If the store or its default folder is missing, the row's own folder is
            // kept.
            if (item->isDefaultFolderTreeNode() && !folder->fullName().isEmpty())
                if (const auto store = item->store())
                    if (const auto defaultFolder = store->defaultFolder()) folder = defaultFolder;
            folders << folder;
        }
        // No usable folder is passed as nullopt, not as an empty list, so the list can tell the
        // two apart.
        m_messageTableController->setFolders(folders.isEmpty() ? std::nullopt
                                                               : std::optional<ZFolderList>(folders));
        m_toolbarController->validateItems();
    });
}

// Zero or several selected rows give the plain application name, as no single folder could stand
// for them.
void ZMainWindowController::updateTitle()
{
    const auto selected = m_folderTreeController->selectedItems();
    if (selected.size() != 1) {
        setWindowTitle(ZApplicationExecutableName());
        return;
    }
    const auto &item = selected.first();
    const auto accountNode = item->defaultFolderTreeNode();
    // A top row, or one without an account node, shows its own name only; a folder "Inbox" under
    // "Work" gives "Inbox - Work". Both names go into one arg() call, so a "%2" within a folder
    // name is not replaced.
    if (!accountNode || accountNode.get() == item.get())
        setWindowTitle(item->displayName());
    else
        setWindowTitle(QCoreApplication::translate("MainWindow", "%1 - %2")
                           .arg(item->displayName(), accountNode->displayName()));
}

// Collects a burst of changes into one run like outlineSelectionDidChange(), so that moving
// quickly through the list does not load each message on the way. In two-pane mode only the
// toolbar is brought up to date.
void ZMainWindowController::tableSelectionDidChange()
{
    if (m_tableChangePending) return;
    m_tableChangePending = true;
    QTimer::singleShot(0, this, [this] {
        m_tableChangePending = false;
        if (m_closed) return;
        if (!m_twoPaneMode) showSelectedMessage();
        m_toolbarController->validateItems();
    });
}

// The preview shows a message only when exactly one row is selected; none or several clear it.
void ZMainWindowController::showSelectedMessage()
{
    ZTableView *table = m_messageTableController->messageTable();
    const bool one = table && table->selectionModel() && table->selectionModel()->selectedRows().size() == 1;
    m_messageViewer->setMessage(one ? m_messageTableController->selectedMessage() : nullptr);
}

void ZMainWindowController::folderTreeDoubleClicked()
{
    const auto item = m_folderTreeController->selectedItem();
    if (item && item->holdsMessages())
        if (ZTableView *table = m_messageTableController->messageTable()) table->setFocus(Qt::OtherFocusReason);
}

// Sends the "open:" action without naming a target, where a direct call to open() would bypass the
// action dispatch.
void ZMainWindowController::messageTableDoubleClicked()
{
    zak::sendAction(ZSelector("open:"), nullptr, m_messageTableController->messageTable());
}

// Each close saves the frame at once, without waiting for the timer, but the controllers are told
// only the first time.
void ZMainWindowController::closeEvent(QCloseEvent *event)
{
    if (m_positionAutosave) saveFrame();
    if (!m_closed) {
        // Set before the controllers are told, so that selection changes they cause and handlers
        // already queued find the window closed and do nothing. The focus then moves to the window
        // itself, off the panes about to be shut down.
        m_closed = true;
        setFocus();
        m_folderTreeController->windowWillClose();
        m_messageTableController->windowWillClose();
        m_messageViewer->windowWillClose();
        m_messageViewer->setMessage(nullptr);
    }
    event->accept();
}
