// The main window: its panes as a fresh window shows them, the list kept
// wide while the window shrinks, modes and split sizes coming back after a
// restart and only from the window with the duty, a folder chosen in the
// tree listed and one message shown, arrows and Tab between the panes, and
// what a picture and a screen reader get of it; the application's submenus
// in its menu bar. A local account in the
// test's data folder; the window offscreen.
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/commands/manual/ZMessageOpening.h"
#include "Ostrel/mainwindow/window/ZSearchFieldEditor.h"
#include "ZAppKit/text/ZTextFinder.h"
#include "ZMessage/mime/ZFlags.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Ostrel/mainwindow/window/ZMainWindowController.h"
#include "Ostrel/mainwindow/window/ZMainMenu.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/app/ZAppMenus.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Ostrel/desktop/keys/ZMenuKeyEquivalents.h"
#include "Platform/plist/ZPropertyList.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/controls/ZToolbarKeyboard.h"
#include "ZAppKit/tests/ZAccessibilityRecorder.h"
#include "ZAccountsTestSupport.h"
#include "ZAppKit/panels/ZSimpleInputPanel.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QAccessible>
#include <QDir>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>

namespace {

// Builds real main windows over an application whose launch steps are stubbed, drives them with
// key presses, clicks, selections and direct calls, and checks the panes, the stored defaults and
// the menus. A test makes its window with open(), fills a folder with inboxWith() when it needs
// messages, and selects that folder with choose(), which waits for the list. Listing and showing
// messages finish on later turns of the event loop, so many checks poll with zServeUntil. TearDown
// deletes the windows before it drains the jobs and closes the folders. Openers, managers and
// menus that a test puts in a shared slot are taken out again by a scope guard, because the slot
// outlives the test.
class ZWindowPieces : public ZApplicationLaunchPieces {
public:
    // These steps do nothing here, so a test that needs an account or its own rule manager adds it
    // itself, as inboxWith() and the submenu test do.
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    // Hands back no window: the windows under test come from open(), which records them for
    // TearDown, and one made here would be missing from that list.
    QWidget *showNewMainWindow() override { return nullptr; }
};

// Takes the place of the shared opener and keeps the messages in the order they were asked for, so
// that a test can tell which row a double click opened and that a draft did not come this way.
class ZWindowTestOpener : public ZMessageOpening {
public:
    void openMessage(const std::shared_ptr<ZMessage> &message) override { opened << message; }
    ZMessageList opened;
};

// Builds a whole message: the headers, the blank line that ends them, and a body that repeats the
// subject. The shown text therefore tells which message it is: mail("first", 1) has the body "The
// body of first".
QByteArray mail(const QByteArray &subject, int day)
{
    return "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: " + subject + "\r\nDate: Mon, "
         + QByteArray::number(day) + " Jan 2007 09:00:00 +0000\r\n\r\nThe body of " + subject + "\r\n";
}

class ZMainWindowControllerTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first here and its TearDown runs last, so everything this fixture
        // makes lives and dies inside the base fixture's span.
        ZAccountsTest::SetUp();
        // The preview pane's marking read posts flag jobs these tests do not wait for.
        ZDisplayProperty::sharedProperty()->setMarkAsReadWhenViewedInPreviewer(0);
        // Qt by default ends the application when its last window closes. The tests delete their
        // only window and go on with another, so this stays off until TearDown.
        QApplication::setQuitOnLastWindowClosed(false);
        ostrel::registerProgramActions();
        ZJobCenter::mainThreadCenter();
        // Kept by the fixture too, because the submenu test takes its account actions from the
        // same pieces the application was created with.
        m_pieces = std::make_shared<ZWindowPieces>();
        m_application = ZAppController::create(m_pieces);
    }
    void TearDown() override
    {
        // A QPointer turns null when its window is deleted, and deleting null does nothing, so a
        // window that a test deleted itself, as the restart tests do, is not deleted twice.
        for (const QPointer<ZMainWindowController> &window : std::as_const(m_windows))
            delete window.data();
        // Waiting jobs are dropped first, which leaves only the running ones to wait for. The
        // queued notices are then delivered while the application and the folders still exist;
        // resetting the application earlier would deliver them without it.
        ZJobCenter::defaultCenter()->removeAllWaitingJobs();
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        ZNotificationQueue::defaultQueue().flush();
        // Folders are closed only after the wait for running jobs, so that no job is left working
        // on a folder as it closes. One already closed is skipped.
        for (const auto &folder : std::as_const(m_opened))
            if (folder->isOpened()) folder->close(false);
        m_application.reset();
        QApplication::setQuitOnLastWindowClosed(true);
        ZAccountsTest::TearDown();
    }

    // Makes, records and shows a window, and returns once it is exposed. Passing false gives a
    // window without the duty; two tests use it to check that its changes are not stored. The
    // fixture deletes the window in TearDown, though a test may delete it sooner.
    ZMainWindowController *open(bool autosaves = true)
    {
        auto *window = new ZMainWindowController;
        m_windows << window;
        // Set before the first show(), so that the window already has or lacks the duty when it
        // lays out its panes.
        window->setPositionAutosave(autosaves);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
    // Only a widget of the active window can be the application's focus widget, so tests that
    // check QApplication::focusWidget() call this after open().
    void activate(ZMainWindowController *window)
    {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // A local account whose Inbox holds the messages.
    std::shared_ptr<ZFolder> inboxWith(const QList<QByteArray> &messages)
    {
        auto account = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Local")}});
        ZAccountManager::sharedAccountManager()->addAccount(account);
        auto folder = account->localStore()->folderForName(QStringLiteral("Inbox"));
        // Created only when missing, since a new account's store may already have its Inbox.
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        folder->openWithMode(ZFolder::ReadWrite);
        ZMessageList list;
        for (const QByteArray &bytes : messages)
            list << std::make_shared<ZMessage>(nullptr, bytes);
        folder->appendMessages(list);
        // The folder stays open after this returns, so a test can go on to read its messages or
        // set flags on them; TearDown closes it through this list.
        m_opened << folder;
        return folder;
    }
    // Chooses the folder in the window's tree and waits for its rows.
    static void choose(ZMainWindowController *window, const std::shared_ptr<ZFolder> &folder, qsizetype rows)
    {
        ZFolderTreeController *tree = window->folderTreeController();
        static_cast<QTreeView *>(tree->folderTree())->expandAll();
        QApplication::processEvents();
        const auto node = tree->nodeForFolder(*folder);
        // A failed ASSERT leaves only this function, not the test that called it. Callers
        // therefore wrap choose() in ASSERT_NO_FATAL_FAILURE, which stops the test as well.
        ASSERT_TRUE(node);
        const QModelIndex row = tree->model()->indexForNode(node.get());
        ASSERT_TRUE(row.isValid());
        tree->folderTree()->selectionModel()->select(row,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ZMessageTableController *list = window->messageTableController();
        // Both conditions are needed: the row count could be right while a load is still running,
        // and the list could be idle because loading has not begun. For choose(window, inbox, 2)
        // the wait ends with two rows and no load in progress.
        ASSERT_TRUE(zServeUntil([&] { return list->sortedMessages().size() == rows && !list->isLoading(); }, 20000));
    }
    // The middle of the row's first shown cell in the table's viewport.
    static QPoint pointOfRow(ZTableView *table, qint64 row)
    {
        // visualIndexAt() takes a pixel position, not a column number: 1 is a point just inside
        // the left edge. The column found there is the leftmost one shown, even after columns were
        // moved, and logicalIndex() turns it into the model's column.
        const int column = table->horizontalHeader()->logicalIndex(table->horizontalHeader()->visualIndexAt(1));
        // visualRect() answers in the viewport's coordinates, so the mouse events that use this
        // point must go to table->viewport() and not to the table.
        return table->visualRect(table->model()->index(int(row), column)).center();
    }
    // Clears the selection, then adds the rows one by one with Select, which keeps the earlier
    // ones: {0, 1} leaves both selected and {1} leaves row 1 alone. Column 0 is enough because the
    // Rows flag widens it to the whole row.
    static void selectRows(ZTableView *table, const QList<int> &rows)
    {
        table->selectionModel()->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The submenu of a menu bar's menu; null when there is none.
    static QMenu *submenu(ZMainWindowController *window, const QString &menu, const QString &title)
    {
        // Titles must match exactly. Unlike menuItem(), this does not send aboutToShow, so the
        // submenu is returned as it stands; a caller that needs it filled or validated emits the
        // signal itself, as the servers check does. An item with the right title but no submenu
        // also gives null.
        for (QAction *top : window->menuBar()->actions())
            if (top->text() == menu && top->menu())
                for (QAction *item : top->menu()->actions())
                    if (item->text() == title) return item->menu();
        return nullptr;
    }
    // The item of a menu bar's menu, validated as when the menu opens.
    static QAction *menuItem(ZMainWindowController *window, const QString &menu, const QString &title)
    {
        for (QAction *top : window->menuBar()->actions())
            if (top->text() == menu && top->menu()) {
                // Sent by hand so that whatever updates the menu on opening runs without a popup
                // on screen. The item is looked up afterwards, so its enabled state fits the
                // selection at this moment.
                Q_EMIT top->menu()->aboutToShow();
                for (QAction *item : top->menu()->actions())
                    if (item->text() == title) return item;
            }
        return nullptr;
    }
    // Answers the next modal name prompt with the text; the prompt runs its
    // own loop, so a timer inside it answers.
    static void answerNextPrompt(const QString &text)
    {
        // Call this before the action that opens the prompt, because that action does not return
        // while the prompt's loop runs. The timer has no parent; its handler frees it after the
        // answer.
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, text] {
            auto *prompt = qobject_cast<ZSimpleInputPanel *>(QApplication::activeModalWidget());
            // With no modal widget yet, or another kind of one, the handler leaves the timer
            // running and looks again at the next tick, 10 milliseconds later.
            if (!prompt || !prompt->isVisible()) return;
            // Stopped before the typing and the click, so that a further tick cannot answer a
            // second time. deleteLater() is used because the timer is still emitting its signal
            // here.
            timer->stop();
            timer->deleteLater();
            auto *field = prompt->findChild<QLineEdit *>(QStringLiteral("input"));
            // Emptied first, since a prompt may open with a text in it and the typed name would be
            // added to that.
            field->clear();
            QTest::keyClicks(field, text);
            QTest::mouseClick(prompt->findChild<QPushButton *>(QStringLiteral("ok")), Qt::LeftButton);
        });
        timer->start();
    }
    // A separator gives an empty string, which is why expected lists hold a QString() where the
    // line is drawn: "Apply Rules", "", "Archive".
    static QStringList titles(QMenu *menu)
    {
        QStringList result;
        for (QAction *item : menu->actions())
            result << item->text();
        return result;
    }

    std::shared_ptr<ZWindowPieces> m_pieces;
    std::shared_ptr<ZAppController> m_application;
    QList<QPointer<ZMainWindowController>> m_windows;
    ZFolderList m_opened;
};

TEST_F(ZMainWindowControllerTest, AFreshWindowShowsStatusStackedPanesAndTheMessage)
{
    ZMainWindowController *window = open();
    EXPECT_TRUE(window->showsStatus());
    // Mode 0 stacks the list and the message, and mode 1 puts them side by side; the picture test
    // goes through both.
    EXPECT_EQ(window->previewerMode(), 0);
    EXPECT_FALSE(window->twoPaneMode());
    EXPECT_TRUE(window->messagePane()->isVisible());
    // The names and values seem crossed because a Qt splitter's orientation is the direction in
    // which its panes line up. The horizontal split has a horizontal divider, so its panes are
    // stacked and the orientation is Qt::Vertical.
    EXPECT_EQ(window->horizontalSplitView()->orientation(), Qt::Vertical);
    EXPECT_EQ(window->verticalSplitView()->orientation(), Qt::Horizontal);
    QToolBar *toolbar = window->toolbarController()->toolbar(window);
    ASSERT_TRUE(toolbar);
    EXPECT_TRUE(toolbar->isVisible());
    // Its items show the pictures of the desktop's icon theme (scalable
    // ones included), whatever the platform names as theme.
    for (const char *name : {"GetMail", "Reply", "Delete", "Junk", "Preview", "Search"}) {
        SCOPED_TRACE(name);
        // Looked up by object name, which is not the label: the item "GetMail" is called "Get
        // Mail" for a screen reader.
        QAction *item = toolbar->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_TRUE(item);
        // The pixmap is checked rather than the icon, since a QIcon whose picture cannot be loaded
        // may still say that it is not null.
        EXPECT_FALSE(item->icon().pixmap(24).isNull());
    }
}

TEST_F(ZMainWindowControllerTest, ShrinkingTheWindowNarrowsTheTreeNeverTheList)
{
    ZMainWindowController *window = open();
    QWidget *list = window->messageTableController()->view();
    ZOutlineView *tree = window->folderTreeController()->folderTree();
    window->resize(1200, 700);
    zServeUntil([&] { return window->width() == 1200; });
    // Taken at 1200 pixels as the width to compare with after the shrinking. The comparison at the
    // end is strict, so the tree must really have given up space.
    const int wideTree = tree->width();
    for (int width : {900, 600, 420, 200}) {
        SCOPED_TRACE(width);
        // resize() is only a request, which Qt raises to the widget's minimum size. The widths are
        // therefore read back and compared with the minimums; a request for 200 need not end at
        // 200.
        window->resize(width, 500);
        QApplication::processEvents();
        EXPECT_GE(list->width(), ZMessageTableController::minSize().width());
        EXPECT_GE(window->width(), ZMainWindowController::minimumWindowSize().width());
    }
    EXPECT_LT(tree->width(), wideTree);
    // Side by side the list keeps its width too; the message gives way.
    window->setPreviewerMode(1);
    window->resize(ZMainWindowController::minimumWindowSize().width(), 500);
    QApplication::processEvents();
    EXPECT_GE(list->width(), ZMessageTableController::minSize().width());
}

// A restart is played by deleting the window and opening another over the same defaults. The first
// window stores mode 1, a hidden status line and its split sizes; the next must show them and then
// stores two-pane mode, which the third must come up in. The fourth opens over values that cannot
// be read.
TEST_F(ZMainWindowControllerTest, ModesAndSplitSizesComeBackOnlyFromTheWindowWithTheDuty)
{
    ZUserDefaults &stored = defaults();
    QList<int> outer, inner;
    {
        ZMainWindowController *window = open();
        window->resize(1000, 700);
        zServeUntil([&] { return window->width() == 1000; });
        window->setPreviewerMode(1);
        window->setShowsStatus(false);
        window->verticalSplitView()->setSizes({150, 850});
        window->horizontalSplitView()->setSizes({500, 350});
        // setSizes() moves the panes without sending splitterMoved, which Qt sends when a divider
        // is dragged. The signal is sent by hand to play that drag. Its arguments are the
        // divider's position and its index; 1 is the divider before the second pane.
        Q_EMIT window->verticalSplitView()->splitterMoved(150, 1);
        Q_EMIT window->horizontalSplitView()->splitterMoved(500, 1);
        // Read back instead of reusing the numbers asked for: 150 and 850 already fill the 1000
        // pixels without the divider, and Qt fits the sizes to the room there is.
        outer = window->verticalSplitView()->sizes();
        inner = window->horizontalSplitView()->sizes();

        // A second window without the duty changes what it shows only.
        ZMainWindowController *second = open(false);
        second->setPreviewerMode(0);
        second->setTwoPaneMode(true);
        second->setShowsStatus(true);
        // All three stored values are still the first window's: mode 1 although the second window
        // went to 0, two-pane off although it was turned on there, and the status line hidden
        // although it was shown there.
        EXPECT_EQ(stored.integerForKey(QStringLiteral("PreviewerMode")), 1);
        EXPECT_FALSE(stored.boolForKey(QStringLiteral("TwoPainMode")));
        EXPECT_FALSE(stored.boolForKey(QStringLiteral("ShowStatus")));
        delete second;
        delete window;
    }
    {
        ZMainWindowController *again = open();
        EXPECT_EQ(again->previewerMode(), 1);
        EXPECT_FALSE(again->showsStatus());
        EXPECT_FALSE(again->twoPaneMode());
        EXPECT_EQ(again->verticalSplitView()->sizes(), outer);
        EXPECT_EQ(again->horizontalSplitView()->sizes(), inner);
        // Two-pane mode is switched on just before this window goes, so the next one starts with
        // the message pane hidden and has to keep the split sizes for its return.
        again->setTwoPaneMode(true);
        EXPECT_FALSE(again->messagePane()->isVisible());
        delete again;
    }
    ZMainWindowController *third = open();
    EXPECT_TRUE(third->twoPaneMode());
    EXPECT_FALSE(third->messagePane()->isVisible());
    third->setTwoPaneMode(false);
    EXPECT_TRUE(third->messagePane()->isVisible());
    // Back as left, give or take the rounding of the stored frames.
    const QList<int> back = third->horizontalSplitView()->sizes();
    // Stops the test here if the list is short, since at() on a missing entry would abort the
    // whole run.
    ASSERT_EQ(back.size(), 2);
    // A difference of up to 4 pixels passes, so for a size of 500 anything from 496 to 504 will
    // do. These sizes went through a restart with the message pane hidden, unlike the exact
    // comparison above.
    EXPECT_NEAR(back.at(0), inner.at(0), 4);
    EXPECT_NEAR(back.at(1), inner.at(1), 4);
    EXPECT_FALSE(stored.boolForKey(QStringLiteral("TwoPainMode")));

    // Saved values that do not read are ignored: the window is centred.
    delete third;
    // Written only after the third window is gone, so that no window with the duty can store its
    // own values over them before the fourth one reads them.
    stored.setObject(QStringLiteral("garbage 1 2"), ZMainWindowController::frameKey());
    stored.setObject(QStringLiteral("{{x}}"), QStringLiteral("ZSplitView Position VerticalSplitView"));
    ZMainWindowController *fourth = open();
    EXPECT_GE(fourth->width(), ZMainWindowController::minimumWindowSize().width());
}

TEST_F(ZMainWindowControllerTest, TheListsColumnsComeBackOnlyFromTheWindowWithTheDuty)
{
    using namespace ZMessageTableColumns;
    const auto header = [](ZMainWindowController *window) {
        return window->messageTableController()->messageTable()->horizontalHeader();
    };
    {
        ZMainWindowController *window = open();
        header(window)->resizeSection(Subject, 411);
        // Subject and Addresses are logical column numbers, which stay the same when columns move,
        // while moveSection() takes visual positions; visualIndex() translates. With Addresses
        // starting to the right, it takes Subject's place and Subject shifts one to the right.
        header(window)->moveSection(header(window)->visualIndex(Addresses), header(window)->visualIndex(Subject));
        // A window without the duty keeps its own columns to itself.
        ZMainWindowController *second = open(false);
        // A width other than 411, so that the check after the restart shows which of the two
        // windows stored its columns.
        header(second)->resizeSection(Subject, 222);
        delete second;
        delete window;
    }
    ZMainWindowController *again = open();
    EXPECT_EQ(header(again)->sectionSize(Subject), 411);
    EXPECT_LT(header(again)->visualIndex(Addresses), header(again)->visualIndex(Subject));
}

TEST_F(ZMainWindowControllerTest, TheTreeChoosesTheFolderAndOneRowShowsItsMessage)
{
    const auto inbox = inboxWith({mail("first", 1), mail("second", 2)});
    ZMainWindowController *window = open();
    ZMessageTableController *list = window->messageTableController();
    ASSERT_NO_FATAL_FAILURE(choose(window, inbox, 2));
    // The folder's name, then the account's; "Local" is the name that inboxWith() gives its
    // account.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Inbox - Local"));

    ZTableView *table = list->messageTable();
    selectRows(table, {0});
    ASSERT_TRUE(zServeUntil([&] { return window->messageView()->string().contains(QStringLiteral("The body of")); }));
    // Kept for comparison, because which message stands in row 0 depends on the list's sorting.
    // The test asks only that row 1 later shows a different text, and not which one.
    const QString shown = window->messageView()->string();

    // Two rows: nothing shown; leaving two-pane mode with one row shows it at once.
    selectRows(table, {0, 1});
    ASSERT_TRUE(zServeUntil([&] { return window->messageView()->string().isEmpty(); }));
    window->setTwoPaneMode(true);
    selectRows(table, {1});
    QApplication::processEvents();
    // Selecting a row in two-pane mode must not fill the hidden view; otherwise the next step
    // could not show that leaving the mode does it.
    EXPECT_TRUE(window->messageView()->string().isEmpty());
    window->setTwoPaneMode(false);
    // Checked without a wait, so setTwoPaneMode(false) must have filled the view by the time it
    // returns.
    EXPECT_TRUE(window->messageView()->string().contains(QStringLiteral("The body of")));
    EXPECT_NE(window->messageView()->string(), shown);
}

TEST_F(ZMainWindowControllerTest, ArrowsAndTabMoveBetweenThePanes)
{
    inboxWith({mail("first", 1)});
    ZMainWindowController *window = open();
    activate(window);
    ZOutlineView *tree = window->folderTreeController()->folderTree();
    ZTableView *table = window->messageTableController()->messageTable();
    QScrollArea *message = window->messagePane();
    // Right on a closed folder with subfolders opens it (the next test).
    static_cast<QTreeView *>(tree)->expandAll();

    struct Case {
        const char *name;
        QWidget *from;
        Qt::Key key;
        QWidget *to;
    } cases[] = {
        {"Right in the tree", tree, Qt::Key_Right, table},
        {"Left in the list", table, Qt::Key_Left, tree},
        {"Right in the list stays", table, Qt::Key_Right, table},
        {"Left in the tree stays", tree, Qt::Key_Left, tree},
        {"Tab from the tree", tree, Qt::Key_Tab, table},
        {"Tab from the list", table, Qt::Key_Tab, message},
        {"Tab from the message", message, Qt::Key_Tab, tree},
        {"Shift-Tab from the tree", tree, Qt::Key_Backtab, message},
    };
    // Each case puts the focus on one widget, presses the key and names the widget that should
    // have the focus afterwards. In the two "stays" cases both are the same widget.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.from->setFocus(Qt::OtherFocusReason);
        // Waits until the focus has arrived, so that a move left over from the case before cannot
        // be taken for the result of this key.
        ASSERT_TRUE(zServeUntil([&] { return QApplication::focusWidget() == c.from; }));
        QTest::keyClick(c.from, c.key);
        EXPECT_TRUE(zServeUntil([&] { return QApplication::focusWidget() == c.to; }, 1000))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    }
    // With a message chosen Tab still leaves the list: it does not walk the
    // cells of its rows.
    table->setFocus(Qt::OtherFocusReason);
    table->setCurrentIndex(table->model()->index(0, 1));
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(zServeUntil([&] { return QApplication::focusWidget() != table; }, 1000))
        << "Tab moved within the list";
    // In two-pane mode the list leads back to the tree.
    window->setTwoPaneMode(true);
    // With the message pane hidden, Tab from the list has to go straight to the tree, where Tab
    // from the message led before.
    table->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(zServeUntil([&] { return QApplication::focusWidget() == tree; }, 1000));
}

TEST_F(ZMainWindowControllerTest, RightInTheTreeOpensAFolderBeforeLeavingForTheList)
{
    const auto inbox = inboxWith({mail("first", 1)});
    const auto store = inbox->store();
    // The parent comes first, so that "Work" exists when "Work/Plans" is made in it. Both types
    // are combined because the folder must be able to take subfolders.
    for (const char *name : {"Work", "Work/Plans"})
        ASSERT_TRUE(store->folderForName(QString::fromLatin1(name))
                        ->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders));
    ZMainWindowController *window = open();
    activate(window);
    ZFolderTreeController *controller = window->folderTreeController();
    ZOutlineView *tree = controller->folderTree();
    ZTableView *table = window->messageTableController()->messageTable();
    // Opens the whole tree before looking the folder up, so the caller must set the expansion it
    // needs afterwards. A folder without a node gives an invalid index, which the assertion below
    // catches.
    auto indexOf = [&](const char *name) {
        static_cast<QTreeView *>(tree)->expandAll();
        const auto node = controller->nodeForFolder(*store->folderForName(QString::fromLatin1(name)));
        return node ? controller->model()->indexForNode(node.get()) : QModelIndex();
    };
    // Persistent indexes follow their rows when the model changes. Plain ones must not be kept
    // while events run, as they do in each case below.
    const QPersistentModelIndex work = indexOf("Work"), plans = indexOf("Work/Plans");
    ASSERT_TRUE(work.isValid() && plans.isValid());

    struct Case {
        const char *name;
        QPersistentModelIndex row;
        bool expandedBefore;
        QWidget *focusAfter;
        bool expandedAfter;
    } cases[] = {
        {"a closed folder with subfolders opens", work, false, tree, true},
        {"an open one goes on to the list", work, true, table, true},
        {"a folder without subfolders goes on to the list", plans, false, table, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static_cast<QTreeView *>(tree)->setExpanded(c.row, c.expandedBefore);
        // The arrow key works from the tree's current row, so the row is made current and not
        // merely selected.
        tree->setCurrentIndex(c.row);
        tree->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(zServeUntil([&] { return QApplication::focusWidget() == tree; }));
        QTest::keyClick(tree, Qt::Key_Right);
        // Events are run once instead of polling for the result: the first case expects the focus
        // to stay in the tree, and a poll would accept that before the key had any effect.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.focusAfter);
        EXPECT_EQ(static_cast<QTreeView *>(tree)->isExpanded(c.row), c.expandedAfter);
    }
}

TEST_F(ZMainWindowControllerTest, ADoubleClickOpensTheMessageOrEditsTheDraft)
{
    const auto inbox = inboxWith({mail("first", 1), mail("draft", 2)});
    // at(1) is the second message appended. The Draft flag, not the subject "draft", is what
    // should send its double click to the editor.
    inbox->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Draft), {inbox->messages().at(1)});
    const auto opener = std::make_shared<ZWindowTestOpener>();
    ZMessageOpening::setSharedOpener(opener);
    ZMessageList edited;
    // The callback holds a reference to the local list. The guard below is declared after the list
    // and so runs before the list is destroyed, which means the editor is never left pointing at a
    // dead list.
    ZMainWindowController::setDraftEditor(
        [&edited](const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &) {
            edited << message;
        });
    const auto forget = qScopeGuard([] {
        ZMessageOpening::setSharedOpener(nullptr);
        ZMainWindowController::setDraftEditor(nullptr);
    });
    ZMainWindowController *window = open();
    activate(window);
    ASSERT_NO_FATAL_FAILURE(choose(window, inbox, 2));
    ZMessageTableController *list = window->messageTableController();
    ZTableView *table = list->messageTable();
    // Rows are asked for by message, because the list's order need not be the order of appending.
    // A negative row would mean that the message is not listed.
    const qint64 plainRow = list->rowForMessage(inbox->messages().at(0));
    const qint64 draftRow = list->rowForMessage(inbox->messages().at(1));
    ASSERT_TRUE(plainRow >= 0 && draftRow >= 0);

    // A double click is a click, then the second press.
    const auto doubleClick = [table](QPoint at) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    };
    // A double click below the rows opens nothing.
    doubleClick(QPoint(40, table->viewport()->height() - 4));
    EXPECT_TRUE(opener->opened.isEmpty());

    // The focus is put in the tree first; otherwise the later check that the table has it could
    // pass without the click having moved it.
    window->folderTreeController()->folderTree()->setFocus(Qt::OtherFocusReason);
    doubleClick(pointOfRow(table, plainRow));
    EXPECT_EQ(opener->opened, ZMessageList{list->messageAtRow(plainRow)});
    EXPECT_TRUE(edited.isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), table);

    doubleClick(pointOfRow(table, draftRow));
    EXPECT_EQ(edited, ZMessageList{list->messageAtRow(draftRow)});
    // Still the one from the plain row, so the draft went to the editor alone.
    EXPECT_EQ(opener->opened.size(), 1);
}

TEST_F(ZMainWindowControllerTest, TheSearchItemSwitchesTheListAndFindWorksInItsField)
{
    const auto inbox = inboxWith({mail("first", 1)});
    ZMainWindowController *window = open();
    activate(window);
    ASSERT_NO_FATAL_FAILURE(choose(window, inbox, 1));
    ZMessageTableController *list = window->messageTableController();
    QAction *search = window->toolbarController()->toolbar(window)->findChild<QAction *>(QStringLiteral("Search"));
    ASSERT_TRUE(search);
    ASSERT_TRUE(search->isEnabled());

    search->trigger();
    ASSERT_EQ(list->mode(), ZMessageTableController::SearchMode);
    QLineEdit *field = list->searchTextField();
    ASSERT_TRUE(field && field->isVisible());
    EXPECT_TRUE(zServeUntil([&] { return QApplication::focusWidget() == field; }, 1000));
    EXPECT_TRUE(window->keyViewChain().contains(field));
    // The search starts with the folder chosen in the tree as its only one. The folders are
    // compared by full name, so they need not be the same object.
    ASSERT_EQ(list->selectedFolders().size(), 1);
    EXPECT_EQ(list->selectedFolders().first()->fullName(), inbox->fullName());

    // The Find panel's actions reach the field through the window's editor.
    field->setText(QStringLiteral("Ann and anna"));
    field->setCursorPosition(0);
    ZTextFinder *finder = ZTextFinder::sharedInstance();
    const auto editor = window->fieldEditorForObject(field);
    ASSERT_TRUE(editor);
    // While the field has the focus, the Find target is the field's own editor. Other widgets,
    // such as the table in the next check, have no such editor.
    EXPECT_EQ(std::dynamic_pointer_cast<ZSearchFieldEditor>(window->textFinderTarget()), editor);
    EXPECT_FALSE(window->fieldEditorForObject(list->messageTable()));
    finder->setFindString(QStringLiteral("ann"));
    ASSERT_TRUE(finder->findNext());
    // The search ignores case: "ann" matches "Ann" at 0 in "Ann and anna", and the next find goes
    // on to "anna", which starts at 8.
    EXPECT_EQ(field->selectionStart(), 0);
    ASSERT_TRUE(finder->findNext());
    EXPECT_EQ(field->selectionStart(), 8);
    // Three characters from position 4 of "Ann and anna" are "and", which the Find panel's action
    // then takes as the text to find.
    field->setSelection(4, 3);
    finder->performFindPanelAction(ZTextFinder::SetFindString);
    EXPECT_EQ(finder->findString(), QStringLiteral("and"));
    // The range covers the whole text and case is ignored, so both "Ann" and the start of "anna"
    // are replaced. The result is "Bo and Boa", and the count is 2.
    EXPECT_EQ(editor->replaceOccurrencesOfString(QStringLiteral("ann"), QStringLiteral("Bo"), NSCaseInsensitiveSearch,
                                                 0, ZRange(0, field->text().size())),
              2);
    EXPECT_EQ(field->text(), QStringLiteral("Bo and Boa"));
    // A single undo must bring back both replacements, so they have to be made as one step in the
    // field's history.
    field->undo();
    EXPECT_EQ(field->text(), QStringLiteral("Ann and anna"));

    // Back: the list has the focus, the field leaves the chain; with the
    // focus in the list the message is what Find works on.
    search->trigger();
    EXPECT_EQ(list->mode(), ZMessageTableController::FolderView);
    EXPECT_TRUE(zServeUntil([&] { return QApplication::focusWidget() == list->messageTable(); }, 1000));
    // The folder is listed again.
    EXPECT_TRUE(zServeUntil([&] { return list->sortedMessages().size() == 1 && !list->isLoading(); }, 20000));
    EXPECT_FALSE(window->keyViewChain().contains(field));
    EXPECT_TRUE(window->textFinderTarget());
    EXPECT_FALSE(std::dynamic_pointer_cast<ZSearchFieldEditor>(window->textFinderTarget()));
    window->setTwoPaneMode(true);
    // In two-pane mode there is no message pane for Find to work on, so the target is null.
    EXPECT_FALSE(window->textFinderTarget());
}

TEST_F(ZMainWindowControllerTest, APictureShowsEveryPaneAndAScreenReaderHearsTheirNames)
{
    const auto inbox = inboxWith({mail("Quarterly report", 1), mail("Lunch on Friday?", 2), mail("Release notes", 3)});
    ZMainWindowController *window = open();
    window->resize(1000, 650);
    zServeUntil([&] { return window->width() == 1000; });
    ASSERT_NO_FATAL_FAILURE(choose(window, inbox, 3));
    selectRows(window->messageTableController()->messageTable(), {1});
    ASSERT_TRUE(zServeUntil([&] { return !window->messageView()->string().isEmpty(); }));
    // Names a folder where the pictures are saved as well. When it is unset or empty nothing is
    // written, and the comparisons run either way. The folder must exist, because a failed save
    // fails the test.
    const QString grabs = qEnvironmentVariable("OSTREL_GRAB_DIR");
    // Stacked, then side by side: each pane's area of the window's picture
    // is that pane's own picture (nothing covers it).
    for (const qint64 mode : {0, 1}) {
        SCOPED_TRACE(mode);
        window->setPreviewerMode(mode);
        QApplication::processEvents();
        const QImage whole = window->grab().toImage();
        // The picture is in device pixels while widget positions are in logical ones. At a ratio
        // of 2, a pane at (100, 40) starts at pixel (200, 80), so both the corner and the size are
        // multiplied before cutting.
        const qreal ratio = whole.devicePixelRatio();
        const QList<QWidget *> panes{window->folderTreeController()->folderTree(),
                                     window->messageTableController()->view(), window->messagePane()};
        for (QWidget *pane : panes) {
            SCOPED_TRACE(pane->metaObject()->className());
            // Needed before grabbing, because grab() would draw a hidden pane too and the
            // comparison would then say little about what is on screen.
            ASSERT_TRUE(pane->isVisible());
            const QRect area(pane->mapTo(window, QPoint(0, 0)), pane->size());
            // Brought to the window picture's format first, since QImage compares images of
            // different formats as unequal even when they look the same.
            const QImage own = pane->grab().toImage().convertToFormat(whole.format());
            const QImage cut = whole.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
            EXPECT_EQ(cut, own);
        }
        if (!grabs.isEmpty()) {
            const QString name = mode == 0 ? QStringLiteral("main-window-stacked.png")
                                           : QStringLiteral("main-window-side-by-side.png");
            EXPECT_TRUE(whole.save(QDir(grabs).filePath(name)));
        }
    }

    // Every pane and toolbar button by name, among the window's children.
    QStringList names;
    // Walks the accessible tree level by level with a queue: each node gives its name and adds its
    // children at the end. An interface may be null, so it is tested when taken out.
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(window)};
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeFirst();
        if (!node) continue;
        names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
    }
    for (const char *name : {"Folders", "Messages", "Message", "Toolbar", "Get Mail", "Reply", "Delete"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
}

TEST_F(ZMainWindowControllerTest, TheKeyboardReachesTheToolbarAndComesBack)
{
    const auto inbox = inboxWith({mail("first", 1)});
    ZMainWindowController *window = open();
    activate(window);
    ASSERT_NO_FATAL_FAILURE(choose(window, inbox, 1));
    ZTableView *table = window->messageTableController()->messageTable();
    selectRows(table, {0});
    table->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(zServeUntil([&] { return QApplication::focusWidget() == table; }));
    QToolBar *toolbar = window->findChild<QToolBar *>();
    ASSERT_NE(toolbar, nullptr);

    // Made before the key is pressed, so that the focus event caused by the key is recorded.
    ZAccessibilityRecorder reader;
    QTest::keySequence(window, zak::toolbarFocusKey());
    QWidget *first = QApplication::focusWidget();
    ASSERT_TRUE(first && toolbar->isAncestorOf(first)) << "the focus is in the toolbar";
    EXPECT_TRUE(reader.contains(first, QAccessible::Focus));
    QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(first);
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(seen->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(seen->role(), QAccessible::Button);
    QTest::keyClick(first, Qt::Key_Right);
    QWidget *second = QApplication::focusWidget();
    EXPECT_TRUE(second && second != first && toolbar->isAncestorOf(second)) << "Right goes to the next item";
    // Items acting on the selection stay usable while a button has the focus.
    const QAction *deleteItem = nullptr;
    for (const QAction *item : toolbar->actions())
        if (item->text() == QStringLiteral("Delete")) deleteItem = item;
    ASSERT_NE(deleteItem, nullptr);
    EXPECT_TRUE(deleteItem->isEnabled());
    // Sent to whichever button has the focus after Right was pressed, so Escape must work from any
    // button the user has moved to, not just the first. The table is where the focus was before
    // the toolbar key.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), table) << "Escape goes back to the list";
}

TEST_F(ZMainWindowControllerTest, TheMenuBarTakesTheUsersKeysAndActsOnTheWindow)
{
    // The user's bindings, as the Keymap pane writes them.
    ZPropertyList::writeFile(QVariantMap{{QStringLiteral("toggleStatusShown:"), QStringLiteral("@j")}},
                             dataFolder() + QStringLiteral("/CustomMenuKeyBinding.plist"), ZPropertyList::Format::XML);
    // Opened only after the bindings file is written, so that the menu bar is built with the file
    // in place.
    ZMainWindowController *window = open();
    activate(window);
    QAction *statusItem = nullptr;
    QStringList menus;
    for (QAction *top : window->menuBar()->actions()) {
        menus << top->text();
        // A top-level entry without a menu gives an empty list here, so the inner loop passes over
        // it.
        for (QAction *item : top->menu() ? top->menu()->actions() : QList<QAction *>())
            // Validated: the status line shows, so the item hides it.
            if (item->text() == QLatin1String("Hide Status Bar")) statusItem = item;
    }
    EXPECT_EQ(menus, (QStringList{QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                  QStringLiteral("Mailbox"), QStringLiteral("Message"), QStringLiteral("Window")}));
    ASSERT_TRUE(statusItem);
    // "@j" in the bindings file is the command key with J, which is Ctrl+J in Qt's terms.
    EXPECT_EQ(statusItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    ASSERT_TRUE(window->showsStatus());
    // Pressed in the tree, so the shortcut has to work from a pane and not just from the menu bar.
    // The status line was showing, so the toggle hides it.
    QTest::keyClick(window->folderTreeController()->folderTree(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(zServeUntil([&] { return !window->showsStatus(); }, 1000));

    // A description naming an action off the allow-list loses that item only.
    ZLogCapture log;
    const auto menu = ZMainMenu::menuWithDescription(QVariantList{QVariantMap{
        {QStringLiteral("title"), QStringLiteral("View")},
        {QStringLiteral("items"),
         QVariantList{QVariantMap{{QStringLiteral("title"), QStringLiteral("Quit")}, {QStringLiteral("action"), QStringLiteral("deleteLater:")}},
                      QStringLiteral("-"),
                      QVariantMap{{QStringLiteral("title"), QStringLiteral("Status")}, {QStringLiteral("action"), QStringLiteral("toggleStatusShown:")}}}}}});
    ASSERT_TRUE(menu);
    ZMenuKeyEquivalents equivalents;
    ZMainMenu::applyKeyEquivalents(*menu, std::nullopt, equivalents);
    ASSERT_EQ(menu->numberOfItems(), 1);
    ASSERT_TRUE(menu->itemAtIndex(0)->submenu);
    // The description has "Quit" with a refused action, a separator, and "Status". "Status" ends
    // up at index 0, so the separator goes as well once nothing stands before it.
    EXPECT_EQ(menu->itemAtIndex(0)->submenu->itemAtIndex(0)->action, QStringLiteral("toggleStatusShown:"));
    EXPECT_EQ(log.count(), 1);
    // A description that is not a list gives no menu at all, where a bad item above cost only that
    // item.
    EXPECT_FALSE(ZMainMenu::menuWithDescription(QStringLiteral("not a list")));
}

TEST_F(ZMainWindowControllerTest, TheApplicationsSubmenusShowInTheMenuBarAndAct)
{
    // A rule for the menu, its key at the end of its name, and an outgoing
    // server to choose.
    const auto rules = std::make_shared<ZRuleManager>(dataFolder(), std::make_shared<ZFilterAttributes>(QVariantMap()));
    ZRuleManager::setSharedRuleManager(rules);
    // Makes an active rule of the manual menu kind without conditions or actions; only its name
    // matters to these checks.
    const auto menuRule = [](const QString &name) {
        auto rule = std::make_shared<ZMutableRule>(name, nullptr, ZActionList{}, ZRule::ManualMenu, false);
        rule->setActive(true);
        return rule;
    };
    // The C++ string holds one backslash. What follows it, "@k", is the key and becomes Ctrl+K,
    // and what comes before it, "Archive", is the title.
    rules->addRule(menuRule(QStringLiteral("Archive\\@k")));
    const auto server = std::make_shared<ZSMTPServer>(QVariantMap{{QStringLiteral("HostName"), QStringLiteral("smtp.example")}});
    ZSMTPServerManager::sharedSMTPServerManager()->addSMTPServer(server);
    ZAppMenus menus(m_pieces->accountActions());
    ZProgramWiring::buildAppMenus(menus);
    // Set before open(), so that the window's menu bar is built with these submenus. The slot
    // holds a plain pointer to a local object, and the guard, declared later, clears it before
    // that object is destroyed.
    ZMainMenu::setAppMenus(&menus);
    const auto forget = qScopeGuard([] {
        ZMainMenu::setAppMenus(nullptr);
        ZRuleManager::setSharedRuleManager(nullptr);
    });
    ZMainWindowController *window = open();

    QMenu *applyRules = submenu(window, QStringLiteral("Message"), QStringLiteral("Apply Rules"));
    QMenu *labels = submenu(window, QStringLiteral("Message"), QStringLiteral("Label"));
    ASSERT_TRUE(applyRules && labels);
    EXPECT_EQ(titles(applyRules), (QStringList{QStringLiteral("Apply Rules"), QString(), QStringLiteral("Archive")}));
    EXPECT_EQ(applyRules->actions().at(2)->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_K));
    ASSERT_EQ(labels->actions().size(), 9); // None, a separator, the seven labels
    EXPECT_EQ(labels->actions().at(0)->text(), QStringLiteral("None"));
    // A rule written later joins the submenu the window already shows.
    rules->addRule(menuRule(QStringLiteral("Later")));
    ASSERT_TRUE(rules->synchronizeRules());
    // The QMenu fetched earlier is read again, so the new rule must show in that same menu and not
    // in a rebuilt one. mid(2) skips the first item and the separator.
    EXPECT_EQ(titles(applyRules).mid(2), (QStringList{QStringLiteral("Archive"), QStringLiteral("Later")}));

    // The application's own items act from the window's menu bar.
    QMenu *servers = submenu(window, QStringLiteral("Message"), QStringLiteral("Outgoing Mail Server"));
    ASSERT_TRUE(servers);
    // Sent by hand, as a real opening would, so that the submenu is brought up to date before its
    // items are read. "None" is checked because no default server has been chosen yet.
    Q_EMIT servers->aboutToShow();
    ASSERT_EQ(titles(servers), (QStringList{QStringLiteral("None"), QString(), QStringLiteral("smtp.example")}));
    EXPECT_TRUE(servers->actions().at(0)->isChecked());
    ASSERT_TRUE(servers->actions().at(2)->isEnabled());
    servers->actions().at(2)->trigger();
    EXPECT_EQ(ZSMTPServerManager::sharedSMTPServerManager()->defaultSMTPServer(), server);
}

TEST_F(ZMainWindowControllerTest, WithoutAccountsTheEmptyStateOffersAddAccountUntilOneIsAdded)
{
    QList<ostrel::ZAccountsPaneStart> opened;
    QString openedOn;
    // Notes how the pane was asked for and returns true, which stands for a pane that opened. It
    // refers to the two locals above, and the guard removes it before they are destroyed.
    ZMainWindowController::setAccountsPaneOpener([&opened, &openedOn](ostrel::ZAccountsPaneStart start,
                                                                      const QString &accountIdentifier) {
        opened << start;
        openedOn = accountIdentifier;
        return true;
    });
    const auto forget = qScopeGuard([] { ZMainWindowController::setAccountsPaneOpener(nullptr); });
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->accounts().isEmpty());
    ZMainWindowController *window = open();
    activate(window);

    // Shown, named for a screen reader, first in the Tab ring; the
    // keyboard's press opens the pane on Add.
    ASSERT_TRUE(window->showsEmptyState());
    QPushButton *add = window->addAccountButton();
    ASSERT_TRUE(add->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(add)->text(QAccessible::Name), QStringLiteral("Add Account..."));
    // value(0) gives null for an empty chain, so a missing button fails the check instead of
    // aborting the run.
    ASSERT_EQ(window->keyViewChain().value(0), add);
    window->folderTreeController()->folderTree()->setFocus();
    // Qt reports Shift-Tab as Key_Backtab with the shift modifier. The button comes before the
    // tree in the ring, so one step back from the tree lands on it.
    QTest::keyClick(window->folderTreeController()->folderTree(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), add) << "Backtab from the tree reaches the button";
    ASSERT_TRUE(add->hasFocus());
    QTest::keyClick(add, Qt::Key_Space);
    EXPECT_EQ(opened, (QList<ostrel::ZAccountsPaneStart>{ostrel::ZAccountsPaneStart::AddAccount}));
    EXPECT_TRUE(openedOn.isEmpty());

    // An account added elsewhere hides it and takes it off the ring; its
    // removal brings it back.
    auto account = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Local")}});
    ZAccountManager::sharedAccountManager()->addAccount(account);
    // No wait here: the window must have dealt with the added account by the time addAccount()
    // returns. The button had the focus, so it has to lose that along with its place in the ring.
    EXPECT_FALSE(window->showsEmptyState());
    EXPECT_FALSE(window->keyViewChain().contains(add));
    EXPECT_FALSE(add->hasFocus());
    ZAccountManager::sharedAccountManager()->removeAccount(account);
    EXPECT_TRUE(window->showsEmptyState());

    // An opener that fails leaves the window as it was.
    ZMainWindowController::setAccountsPaneOpener([](ostrel::ZAccountsPaneStart, const QString &) { return false; });
    add->click();
    EXPECT_TRUE(window->showsEmptyState());
}

TEST_F(ZMainWindowControllerTest, TheMailboxMenuActsOnTheTreeForTheSelectionsItTakes)
{
    QList<ostrel::ZAccountsPaneStart> opened;
    QString openedOn;
    ZMainWindowController::setAccountsPaneOpener([&opened, &openedOn](ostrel::ZAccountsPaneStart start,
                                                                      const QString &accountIdentifier) {
        opened << start;
        openedOn = accountIdentifier;
        return true;
    });
    const auto forget = qScopeGuard([] { ZMainWindowController::setAccountsPaneOpener(nullptr); });
    // Called for its account and an Inbox without messages, so that the window opens without the
    // empty state and the tree has an account row.
    inboxWith({});
    const std::shared_ptr<ZAccount> account = ZAccountManager::sharedAccountManager()->accounts().value(0);
    ASSERT_TRUE(account);
    ZMainWindowController *window = open();
    activate(window);
    EXPECT_FALSE(window->showsEmptyState());
    ZFolderTreeController *tree = window->folderTreeController();
    // The assertion returns from this lambda only, which it may do because the lambda returns
    // nothing. A missing node fails the test, and the selection is left as it was.
    const auto selectRow = [&](const std::shared_ptr<ZFolderTreeNode> &node) {
        ASSERT_TRUE(node);
        tree->folderTree()->selectionModel()->select(tree->model()->indexForNode(node.get()),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    // Finds the item afresh each time through menuItem(), which validates the menu for the present
    // selection. A missing item is reported as a failure and counts as disabled.
    const auto enabled = [&](const char *title) {
        QAction *item = menuItem(window, QStringLiteral("Mailbox"), QString::fromUtf8(title));
        EXPECT_TRUE(item) << title;
        return item && item->isEnabled();
    };

    // Nothing selected: no folder item and no Accounts item.
    tree->folderTree()->selectionModel()->clearSelection();
    for (const char *title : {"New Folder…", "Rename Folder…", "Delete Folder", "Empty Trash", "Accounts…"})
        EXPECT_FALSE(enabled(title)) << title;

    // The account row: a folder may be made in it and its account edited,
    // but the row is neither renamed nor deleted; its Trash is empty.
    selectRow(tree->accountNode(account.get()));
    EXPECT_TRUE(enabled("New Folder…"));
    EXPECT_TRUE(enabled("Accounts…"));
    for (const char *title : {"Rename Folder…", "Delete Folder", "Empty Trash"})
        EXPECT_FALSE(enabled(title)) << title;
    menuItem(window, QStringLiteral("Mailbox"), QStringLiteral("Accounts…"))->trigger();
    EXPECT_EQ(opened, (QList<ostrel::ZAccountsPaneStart>{ostrel::ZAccountsPaneStart::ShowList}));
    EXPECT_EQ(openedOn, account->identifier()) << "the pane shows the selected row's account";

    // New Folder from the menu makes the folder through the tree's prompt.
    answerNextPrompt(QStringLiteral("Plans"));
    menuItem(window, QStringLiteral("Mailbox"), QStringLiteral("New Folder…"))->trigger();
    // The folder need not exist when the trigger returns, so its appearance is waited for, and
    // after that the end of any job still running.
    ASSERT_TRUE(zServeUntil([&] { return account->localStore()->folderForName(QStringLiteral("Plans"))->exists(); },
                            10000));
    ASSERT_TRUE(zServeUntil([&] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); }));

    // A plain folder may be renamed and deleted; the reserved Inbox not.
    static_cast<QTreeView *>(tree->folderTree())->expandAll();
    const auto plans = account->localStore()->folderForName(QStringLiteral("Plans"));
    // The folder can exist in the store before the tree has a node for it, so the node is waited
    // for as well.
    ASSERT_TRUE(zServeUntil([&] { return tree->nodeForFolder(*plans) != nullptr; }));
    selectRow(tree->nodeForFolder(*plans));
    EXPECT_TRUE(enabled("Rename Folder…"));
    EXPECT_TRUE(enabled("Delete Folder"));
    // A message in the Trash lets Empty Trash through; the reserved Trash
    // itself is neither renamed nor deleted.
    const auto trash = account->localTrashFolder();
    ASSERT_TRUE(trash);
    // Made only when missing. The test opens and closes this folder itself, since it is not in the
    // list that TearDown closes.
    if (!trash->exists()) {
        ASSERT_TRUE(trash->createWithType(ZFolder::HoldsMessages));
    }
    trash->openWithMode(ZFolder::ReadWrite);
    trash->appendMessages({std::make_shared<ZMessage>(nullptr, mail("Old", 1))});
    trash->close(false);
    ASSERT_TRUE(zServeUntil([&] { return tree->nodeForFolder(*trash) != nullptr; }));
    selectRow(tree->nodeForFolder(*trash));
    EXPECT_FALSE(enabled("Rename Folder…"));
    EXPECT_FALSE(enabled("Delete Folder"));
    // The same item was disabled on the account row while the Trash was empty; the message
    // appended above makes the difference.
    EXPECT_TRUE(enabled("Empty Trash"));
}

} // namespace
