// Viewer windows: where they open (the saved frame, the cascade, frames that
// do not read or lie on no screen), one window per message, what happens
// when the shown message is removed, stepping through a main window's list
// and what is left once that window closed, the composer's requests, the
// validation of items by the message's state, zoom as a picture shows it,
// printing to PDF, closing over an open sheet, and what a screen reader
// hears. A POP3 account (never connected) whose local Inbox the test fills;
// windows offscreen. With OSTREL_GRAB_DIR set, a viewer is grabbed there.
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/commands/manual/ZMessageOpening.h"
#include "Ostrel/composer/ZComposerDocuments.h"
#include "Ostrel/composer/ZRedirectPanel.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/panels/ZRedirectSheet.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/window/ZMainWindowController.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/viewer/view/ZOTextView.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZAppKit/tests/ZAccessibilityRecorder.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>

namespace {

// Records what the viewers ask of the composer and the redirect panel; the
// panel ends cancelled, later, as a dismissed sheet would.
class ZRecordingComposer : public ZComposerDocuments, public ZRedirectPanel {
public:
    void newMessageWithAccount(const std::shared_ptr<ZMailAccount> &account) override
    {
        note("a new message", account);
    }
    // The recorder keeps the kind of request and the account and drops the message itself; toAll
    // tells the two kinds of reply apart.
    void replyMessage(const std::shared_ptr<ZMessage> &, bool toAll, const std::shared_ptr<ZMailAccount> &account) override
    {
        note(toAll ? "a reply to all" : "a reply", account);
    }
    void forwardMessageAsInline(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &account) override
    {
        note("an inline forward", account);
    }
    void forwardMessagesAsAttachment(const QList<std::shared_ptr<ZMessage>> &messages,
                                     const std::shared_ptr<ZMailAccount> &account) override
    {
        note(QStringLiteral("a forward of %1 messages as attachments").arg(messages.size()).toUtf8().constData(), account);
    }
    void resendMessage(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &account) override
    {
        note("a message sent again", account);
    }
    void editMessage(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &account) override
    {
        note("a message to edit", account);
    }
    // The request is noted at once, but the end is reported only when the event loop runs again. A
    // test can thus look at the requests first and let the panel end with processEvents.
    void beginSheetForMessage(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &account,
                              QWidget *, DidEnd didEnd) override
    {
        note("the redirect panel", account);
        // The callback is moved into the timer's lambda, because the parameter is gone by the time
        // it runs. Code 0 means that nothing was sent.
        if (didEnd)
            QTimer::singleShot(0, qApp, [didEnd = std::move(didEnd)] { didEnd(0); });
    }
    int runModalForMessages(const QList<std::shared_ptr<ZMessage>> &, const std::shared_ptr<ZMailAccount> &account,
                            QWidget *) override
    {
        note("the redirect panel, modally", account);
        return 0;
    }
    QList<std::shared_ptr<ZMessage>> redirectMessages() const override { return {}; }
    QList<std::shared_ptr<ZMessage>> messages() const override { return {}; }
    std::shared_ptr<ZMailAccount> account() const override { return nullptr; }
    const QStringList &requests() const { return m_requests; }

private:
    // Makes entries such as "a reply (Home)". A null account is written as the default account, so
    // a viewer that fails to find the message's own account shows up in the text.
    void note(const char *what, const std::shared_ptr<ZMailAccount> &account)
    {
        m_requests << QString::fromUtf8(what) + QStringLiteral(" (")
                          + (account ? account->name() : QStringLiteral("default account")) + QStringLiteral(")");
    }
    QStringList m_requests;
};

// Launch pieces that do nothing. The application controller can then be created without documents,
// accounts, rules or a main window, and the fixture sets up the few things it needs by itself.
class ZViewerPieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

QByteArray mail(const QByteArray &subject, int day, const QByteArray &extra = {})
{
    return "From: Ann <ann@example.org>\r\nTo: Me <me@home.example>\r\nSubject: " + subject
         + "\r\nMessage-ID: <" + subject.toLower().replace(' ', '.') + "@example.org>\r\nDate: Mon, "
         + QByteArray::number(day) + " Jan 2007 09:00:00 +0000\r\n" + extra + "\r\nThe body of " + subject + "\r\n";
}

// Sets up the shared parts that a viewer talks to and takes them down again. Most of them are set
// through static functions and outlive the fixture object, so whatever SetUp installs or switches,
// TearDown has to put back, or the next test would start with it.
class ZViewerWindowTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        // Tests close all their windows and go on; by default Qt would ask the application to quit
        // at that point.
        QApplication::setQuitOnLastWindowClosed(false);
        ostrel::registerProgramActions();
        ZJobCenter::mainThreadCenter();
        ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(false);
        ZDisplayProperty::sharedProperty()->setMarkAsReadWhenViewedInPreviewer(0);
        m_application = ZAppController::create(std::make_shared<ZViewerPieces>());
        // One object plays both the composer and the redirect panel, so the requests to either
        // land in a single list in the order they were made.
        ZComposerDocuments::setSharedComposer(m_composer);
        ZRedirectPanel::setRedirectPanel(m_composer);
        // A list opens its messages through this hook. It passes itself along, which is how the
        // viewer knows the list it steps through.
        ZMessageTableController::setViewerOpener(
            [](const std::shared_ptr<ZMessage> &message, ZMessageTableController *list) {
                ZOViewerDocument::openMessage(message, true, list);
            });
        // The account's name is what the recorder writes in brackets after a request.
        m_account = std::make_shared<ZPOP3Account>(QVariantMap{
            {QStringLiteral("Name"), QStringLiteral("Home")},
            {QStringLiteral("Sending"), QVariantMap{{QStringLiteral("EmailAddress"), QStringLiteral("me@home.example")}}}});
        ZAccountManager::sharedAccountManager()->addAccount(m_account);
    }
    // The order matters: windows first, then the jobs they started, then queued notifications,
    // then folders and hooks, and the application controller last before the base class. A job or
    // notification that ran after its folder was closed would work on things already taken down.
    void TearDown() override
    {
        for (ZOViewerDocument *viewer : ZOViewerDocument::viewers())
            viewer->close();
        // A test may have deleted a main window itself. The guarded pointer is null then, and
        // deleting null does nothing.
        for (const QPointer<ZMainWindowController> &window : std::as_const(m_windows))
            delete window.data();
        // Closing a window only posts its deletion, and processEvents does not deliver such events
        // here, so they are sent explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs() &&
                                !ZJobCenter::defaultCenter()->hasWaitingJobs(); }, 20000);
        // Delivering queued notifications can close or release further objects, hence the second
        // round of deferred deletions after it.
        ZNotificationQueue::defaultQueue().flush();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A test may already have closed a folder before renaming it, so the state is asked first.
        for (const auto &folder : std::as_const(m_opened))
            if (folder->isOpened()) folder->close(false);
        ZMessageTableController::setViewerOpener(nullptr);
        ZMessageOpening::setSharedOpener(nullptr);
        ZComposerDocuments::setSharedComposer(nullptr);
        ZRedirectPanel::setRedirectPanel(nullptr);
        const auto display = ZDisplayProperty::sharedProperty();
        display->setMarkAsReadWhenViewedInPreviewer(1);
        display->setViewerActionAfterRemovingMessage(0);
        ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(true);
        m_application.reset();
        QApplication::setQuitOnLastWindowClosed(true);
        ZAccountsTest::TearDown();
    }

    // The account's Inbox holding the messages, open.
    std::shared_ptr<ZFolder> inboxWith(const QList<QByteArray> &messages)
    {
        return folderWith(QStringLiteral("Inbox"), messages);
    }
    // Finds or creates the folder in the account's local store, opens it for writing and appends
    // the messages. Calling it with a new name gives a folder that holds nothing but these
    // messages. It is remembered so that TearDown can close it.
    std::shared_ptr<ZFolder> folderWith(const QString &name, const QList<QByteArray> &messages)
    {
        auto folder = m_account->localStore()->folderForName(name);
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        folder->openWithMode(ZFolder::ReadWrite);
        ZMessageList list;
        for (const QByteArray &bytes : messages)
            list << std::make_shared<ZMessage>(nullptr, bytes);
        folder->appendMessages(list);
        m_opened << folder;
        return folder;
    }
    // The first message with exactly this subject, or null when the folder has none.
    static std::shared_ptr<ZMessage> messageWithSubject(const std::shared_ptr<ZFolder> &folder, const QString &subject)
    {
        for (const auto &message : folder->messages())
            if (message->subject() == subject) return message;
        return nullptr;
    }
    // A viewer shown on the message, its window exposed.
    static ZOViewerDocument *open(const std::shared_ptr<ZMessage> &message, ZMessageTableController *list = nullptr)
    {
        // Returns the viewer already open when the message has one, so a test can use this to
        // check that no second window appears.
        ZOViewerDocument *viewer = ZOViewerDocument::openMessage(message, true, list);
        EXPECT_TRUE(viewer && viewer->window());
        if (viewer && viewer->window()) {
            // Geometry, focus and grabbed pictures can be relied on only once the window system
            // has shown the window. The expectations do not stop the function, so the pointers are
            // checked again here.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer->window()));
        }
        return viewer;
    }
    // activateWindow merely asks the window system, while setActiveWindow tells Qt directly. Then
    // the function waits until the window counts as active, since some of the viewer's decisions
    // depend on that.
    static void activate(QWidget *window)
    {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // A main window whose list shows the folder.
    ZMainWindowController *mainWindowShowing(const std::shared_ptr<ZFolder> &folder, qsizetype rows)
    {
        auto *window = new ZMainWindowController;
        // Remembered before anything can fail, so that TearDown deletes the window even when the
        // test stops early.
        m_windows << window;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        ZFolderTreeController *tree = window->folderTreeController();
        // The folder's row can be selected only once the nodes above it are open and the tree has
        // caught up with its events.
        static_cast<QTreeView *>(tree->folderTree())->expandAll();
        QApplication::processEvents();
        const auto node = tree->nodeForFolder(*folder);
        EXPECT_TRUE(node);
        // The expectation above has already reported the failure; returning the window keeps the
        // caller from working with a null pointer.
        if (!node) return window;
        tree->folderTree()->selectionModel()->select(tree->model()->indexForNode(node.get()),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ZMessageTableController *list = window->messageTableController();
        // The list loads in a job, so the row count and the end of loading are awaited together.
        // rows must be the number of messages in the folder, or the wait runs into its 20 seconds.
        EXPECT_TRUE(zServeUntil([&] { return list->sortedMessages().size() == rows && !list->isLoading(); }, 20000));
        return window;
    }
    // Toolbar items are found by their identifier, which is kept as the action's object name and
    // does not change with the visible label. The flag item, for one, changes its text.
    static QAction *toolbarItem(ZOViewerDocument *viewer, const QString &identifier)
    {
        QToolBar *toolbar = viewer->window()->findChild<QToolBar *>();
        if (!toolbar) return nullptr;
        for (QAction *item : toolbar->actions())
            if (item->objectName() == identifier) return item;
        return nullptr;
    }
    // A menu item as the menu would hand it over for validation. The title is a filler; validation
    // may replace it and sets the check mark in the item itself.
    static ZMenuItem menuItem(const char *action, qint64 tag = 0)
    {
        ZMenuItem item;
        item.title = QStringLiteral("item");
        item.action = QString::fromLatin1(action);
        item.tag = tag;
        return item;
    }

    std::shared_ptr<ZAppController> m_application;
    std::shared_ptr<ZRecordingComposer> m_composer = std::make_shared<ZRecordingComposer>();
    std::shared_ptr<ZPOP3Account> m_account;
    QList<QPointer<ZMainWindowController>> m_windows;
    ZFolderList m_opened;
};

} // namespace

TEST_F(ZViewerWindowTest, TheFirstViewerStandsOnTheSavedFrameAndLaterOnesCascade)
{
    const auto inbox = inboxWith({mail("One", 1), mail("Two", 2), mail("Three", 3), mail("Four", 4)});
    defaults().setObject(QStringLiteral("{{100, 80}, {500, 400}}"), ZOViewerDocument::frameKey());

    ZOViewerDocument *first = open(messageWithSubject(inbox, QStringLiteral("One")));
    // The text is {{x, y}, {width, height}} and applies to the window without its decorations.
    EXPECT_EQ(first->window()->geometry(), QRect(100, 80, 500, 400));
    ZOViewerDocument *second = open(messageWithSubject(inbox, QStringLiteral("Two")));
    // The cascade moves a window 21 to the right and 23 down: 100 + 21 and 80 + 23, at the same
    // size.
    EXPECT_EQ(second->window()->geometry(), QRect(121, 103, 500, 400));

    // Moving one saves its frame for all, and the next opens off its corner.
    second->window()->setGeometry(QRect(300, 200, 520, 410));
    // The save does not happen inside setGeometry but when the event loop runs. The third viewer
    // must not open before that, or it would cascade from the old frame.
    ASSERT_TRUE(zServeUntil([] {
        return ZUserDefaults::standardUserDefaults().stringForKey(ZOViewerDocument::frameKey())
            == QLatin1String("{{300, 200}, {520, 410}}");
    }));
    ZOViewerDocument *third = open(messageWithSubject(inbox, QStringLiteral("Three")));
    // The offset counts from the window that was moved: 300 + 21 and 200 + 23, with the new size.
    EXPECT_EQ(third->window()->geometry(), QRect(321, 223, 520, 410));

    // All closed: the next stands exactly on the saved frame again.
    for (ZOViewerDocument *viewer : ZOViewerDocument::viewers())
        viewer->close();
    // A viewer leaves the list when it is deleted, which close merely posts.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ZOViewerDocument::viewers().isEmpty());
    // A null point means that no cascade is under way, so the next viewer starts on the saved
    // frame without an offset.
    EXPECT_TRUE(ZOViewerDocument::cascadePoint().isNull());
    ZOViewerDocument *fourth = open(messageWithSubject(inbox, QStringLiteral("Four")));
    // This is the frame of the second window, which was moved. The place the third one got from
    // the cascade was not saved, otherwise the frame would creep down the screen with every viewer
    // opened.
    EXPECT_EQ(fourth->window()->geometry(), QRect(300, 200, 520, 410));
}

TEST_F(ZViewerWindowTest, FramesThatDoNotReadOrLieOnNoScreenOpenAtTheDefaultPlace)
{
    const auto inbox = inboxWith({mail("One", 1)});
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The default size cut down to what the screen offers, then centred on its free area. Computed
    // here because the size of the offscreen screen is not fixed.
    QRect expected(0, 0, qMin(ZOViewerDocument::defaultWidth, available.width()),
                   qMin(ZOViewerDocument::defaultHeight, available.height()));
    expected.moveCenter(available.center());
    const struct {
        const char *name;
        QVariant saved;
    } cases[] = {
        {"garbled", QStringLiteral("{{a, b}, {c}}")},
        {"off every screen", QStringLiteral("{{100000, 50}, {500, 400}}")},
        {"empty", QStringLiteral("{{10, 10}, {0, 0}}")},
        {"not a text", QVariantList{1, 2}},
        {"none", QVariant()},
    };
    // A stored frame is of use only when it parses, has a size and touches a screen. In all other
    // cases the window must still appear where the user can reach it.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        if (row.saved.isValid())
            defaults().setObject(row.saved, ZOViewerDocument::frameKey());
        else
            defaults().removeObjectForKey(ZOViewerDocument::frameKey());
        ZOViewerDocument *viewer = open(inbox->messages().first());
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->window()->geometry(), expected);
        // The default place is written over the bad value, so the setting is mended by the first
        // viewer that opens.
        EXPECT_EQ(defaults().stringForKey(ZOViewerDocument::frameKey()), ZSplitView::stringFromFrame(expected));
        viewer->close();
        // The viewer has to be gone before the next row. With one still open, the next would be
        // placed by the cascade and miss the expected frame.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ZViewerWindowTest, AMessageHasOneWindowFoundByItsMessageID)
{
    // Stored twice below: the same bytes and no Message-ID, so nothing but the message objects
    // tells the two apart.
    const QByteArray noID = "From: Ann <ann@example.org>\r\nSubject: Without\r\n\r\nNo Message-ID here\r\n";
    const auto inbox = inboxWith({mail("One", 1), noID, noID});
    const auto one = messageWithSubject(inbox, QStringLiteral("One"));
    ZOViewerDocument *viewer = open(one);
    // The same message from another folder object, with the ID's brackets
    // and blanks around written differently, finds the open window.
    EXPECT_EQ(ZOViewerDocument::viewerDocumentForMessageID(QStringLiteral(" <one@example.org> ")), viewer);
    EXPECT_EQ(ZOViewerDocument::viewerDocumentForMessageID(QStringLiteral("one@example.org")), viewer);
    // Opening a message again brings back its window and makes no second one.
    EXPECT_EQ(open(one), viewer);
    EXPECT_EQ(ZOViewerDocument::viewers().size(), 1);
    EXPECT_EQ(viewer->window()->windowTitle(), QStringLiteral("One"));

    // Two messages without a Message-ID never share a window.
    QList<ZOViewerDocument *> without;
    for (const auto &message : inbox->messages())
        if (message->subject() == QLatin1String("Without")) without << open(message);
    ASSERT_EQ(without.size(), 2);
    EXPECT_NE(without.first(), without.last());
    // A null ID finds nothing, although two viewers without an ID are open at this point.
    // Otherwise such messages would all end up in whichever window came first.
    EXPECT_EQ(ZOViewerDocument::viewerDocumentForMessageID(QString()), nullptr);
}

TEST_F(ZViewerWindowTest, AReplyFoundByShowReplyOpensInAViewer)
{
    // The command finds the answer on its own and opens it through the shared opener. Without this
    // the reply would be found but no viewer would appear.
    ZMessageOpening::setSharedOpener(ZOViewerDocument::messageOpener());
    const auto inbox = inboxWith({mail("Question", 1)});
    auto outbox = m_account->localStore()->folderForName(m_account->outboxFolderName());
    if (!outbox->exists()) {
        ASSERT_TRUE(outbox->createWithType(ZFolder::HoldsMessages));
    }
    outbox->openWithMode(ZFolder::ReadWrite);
    m_opened << outbox;
    // The answer is tied to the question by In-Reply-To, which has to match the ID that mail()
    // derives from the subject "Question".
    outbox->appendMessages({std::make_shared<ZMessage>(
        nullptr, QByteArray("From: Me <me@home.example>\r\nTo: Ann <ann@example.org>\r\nSubject: Re: Question\r\n"
                            "Message-ID: <answer@home.example>\r\nIn-Reply-To: <question@example.org>\r\n\r\nYes\r\n"))});
    const auto question = messageWithSubject(inbox, QStringLiteral("Question"));
    // The item is enabled only for an answered message; a message without the flag has it
    // disabled, as the table of menu items in the composing test shows.
    question->addSystemFlags(ZFlags::Answered);
    ZOViewerDocument *viewer = open(question);
    // validateMenuItem changes the item it is given and so needs an object that can be written to.
    // The shared pointer keeps the temporary one alive until the call is over.
    ASSERT_TRUE(viewer->validateMenuItem(*std::make_shared<ZMenuItem>(menuItem("showReply:"))));
    viewer->showReply(nullptr);
    // The answer is looked for in a job, so its window appears some time after showReply has
    // returned.
    EXPECT_TRUE(zServeUntil([] { return ZOViewerDocument::viewerDocumentForMessageID(QStringLiteral("answer@home.example")); }, 20000));
}

TEST_F(ZViewerWindowTest, RemovingTheShownMessageMovesOnOrCloses)
{
    const struct {
        const char *name;
        qint64 setting;
        bool active;
        const char *shownAfter; // null: the viewer closed
    } cases[] = {
        {"next message", 1, true, "Three"},
        {"next unread", 2, true, "Four"},
        {"close", 0, true, nullptr},
        {"another window active", 1, false, nullptr},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The row's name serves as the folder's name, so each row starts with a fresh folder of
        // four messages and is not disturbed by the removal in the row before.
        const auto inbox = folderWith(QString::fromLatin1(row.name),
                                      {mail("One", 1), mail("Two", 2), mail("Three", 3), mail("Four", 4)});
        // "Three" is read: the next unread after "Two" is "Four".
        messageWithSubject(inbox, QStringLiteral("Three"))->addSystemFlags(ZFlags::Seen);
        ZDisplayProperty::sharedProperty()->setViewerActionAfterRemovingMessage(row.setting);
        ZMainWindowController *main = mainWindowShowing(inbox, 4);
        ZMessageTableController *list = main->messageTableController();
        // Oldest first, so "next" is the later one.
        list->setDescending(false);
        ASSERT_EQ(list->messageAtRow(0)->subject(), QStringLiteral("One"));
        const auto two = messageWithSubject(inbox, QStringLiteral("Two"));
        // A guarded pointer, because in two of the rows the viewer is deleted while the test
        // waits, and its turning null is the sign for that.
        QPointer<ZOViewerDocument> viewer = open(two, list);
        ASSERT_TRUE(viewer);
        // The removal has to hit a viewer that shows its message, not one that is still loading
        // it.
        ASSERT_TRUE(zServeUntil([&] { return !viewer->messageView()->string().isEmpty(); }));
        // Moving on is meant for the window the user is working in. In the last row the main
        // window is active, so the viewer closes although the setting says to show the next
        // message.
        activate(row.active ? static_cast<QWidget *>(viewer->window()) : main);

        // Marked deleted first, then expunged: it is the expunge that takes the message out of the
        // folder and makes the viewer act.
        two->addSystemFlags(ZFlags::Deleted);
        inbox->expungeMessages({two});
        if (!row.shownAfter) {
            EXPECT_TRUE(zServeUntil([&] {
                // The viewer is closed first and deleted by a posted event, which has to be
                // delivered inside the wait or the pointer would never turn null.
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !viewer;
            }));
        } else {
            // From "Two" the next message is "Three". With the setting for unread messages "Three"
            // is passed over as already read, and "Four" is shown.
            ASSERT_TRUE(zServeUntil([&] { return viewer && viewer->message() != two; }));
            EXPECT_EQ(viewer->message()->subject(), QString::fromLatin1(row.shownAfter));
            EXPECT_EQ(viewer->window()->windowTitle(), QString::fromLatin1(row.shownAfter));
            // The main window follows the viewer.
            EXPECT_EQ(list->selectedMessage(), viewer->message());
            viewer->close();
        }
        // The window goes before the next row, so that an old list is not still there when the
        // next viewer looks for one. The guarded pointer kept for TearDown turns null.
        delete main;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ZViewerWindowTest, StepsThroughItsListAndGoesOnWithoutItOnceItsWindowClosed)
{
    const auto inbox = inboxWith({mail("One", 1), mail("Two", 2), mail("Three", 3)});
    ZMainWindowController *main = mainWindowShowing(inbox, 3);
    ZMessageTableController *list = main->messageTableController();
    // Goes through the list's own way of opening, and thereby through the hook that SetUp
    // installed, instead of the fixture's open().
    list->openMessageAtRow(0);
    ASSERT_EQ(ZOViewerDocument::viewers().size(), 1);
    ZOViewerDocument *viewer = ZOViewerDocument::viewers().first();
    EXPECT_EQ(viewer->controller(), list);
    QAction *next = toolbarItem(viewer, QStringLiteral("Next"));
    ASSERT_TRUE(next);
    EXPECT_TRUE(viewer->validateToolbarItem(next));

    // The list's sort order is left open here. The test therefore asks only that the message
    // changes, not which one comes next.
    const QString first = viewer->message()->subject();
    viewer->selectNextMessage(nullptr);
    const QString second = viewer->message()->subject();
    EXPECT_NE(second, first);
    // Stepping is done by the list, so its selection and the viewer's message have to stay the
    // same one.
    EXPECT_EQ(list->selectedMessage(), viewer->message());
    // The message shown is read at once, whatever the pane's setting.
    EXPECT_TRUE(zServeUntil([&] { return viewer->message()->containsSystemFlags(ZFlags::Seen); }, 20000));
    viewer->selectBottomMessage(nullptr);
    const auto last = viewer->message();
    viewer->selectNextMessage(nullptr);
    EXPECT_EQ(viewer->message(), last); // the end: kept, the row selected again

    // The main window closes: the viewer keeps working, without navigation.
    main->close();
    // The list leaves with its window, and the viewer may learn of it by events only.
    QApplication::processEvents();
    EXPECT_FALSE(viewer->validateToolbarItem(next));
    EXPECT_FALSE(viewer->validateToolbarItem(toolbarItem(viewer, QStringLiteral("Previous"))));
    // With no list to step through the action has to do nothing; above all it must not reach for
    // the list that is gone.
    viewer->selectPreviousMessage(nullptr);
    EXPECT_EQ(viewer->message(), last);
    EXPECT_EQ(viewer->displayName(), last->subject());
    viewer->toggleHeaderDisplayType(nullptr);
    EXPECT_TRUE(viewer->pane()->showsAllHeaders());
    EXPECT_TRUE(viewer->messageView()->string().contains(QLatin1String("Message-ID")));
    // Another main window showing the folder: navigation finds its list.
    ZMainWindowController *other = mainWindowShowing(inbox, 3);
    EXPECT_TRUE(viewer->validateToolbarItem(next));
    EXPECT_EQ(viewer->messageTableController(), other->messageTableController());
}

TEST_F(ZViewerWindowTest, ComposingActionsGoToTheComposerAndFollowTheMessagesState)
{
    // The first message asks for a receipt and has priority 2; the second has neither header. The
    // rows on receipts and priority below rest on this difference.
    const auto inbox = inboxWith({mail("Plain", 1, "Disposition-Notification-To: ann@example.org\r\nX-Priority: 2\r\n"),
                                  mail("Draft", 2)});
    const auto draft = messageWithSubject(inbox, QStringLiteral("Draft"));
    draft->addSystemFlags(ZFlags::Draft);
    ZOViewerDocument *plain = open(messageWithSubject(inbox, QStringLiteral("Plain")));
    ZOViewerDocument *drafted = open(draft);
    ASSERT_TRUE(zServeUntil([&] { return !plain->messageView()->string().isEmpty(); }));

    plain->replyToAllDocument(nullptr);
    plain->forwardMessageAsAttachment(nullptr);
    // Leaves no entry, which is why the five calls give four requests below.
    drafted->replyDocument(nullptr); // beeps: a draft is not answered
    drafted->forwardMessageAsInline(nullptr);
    plain->redirect(nullptr);
    EXPECT_EQ(m_composer->requests(),
              (QStringList{"a reply to all (Home)", "a forward of 1 messages as attachments (Home)",
                           "an inline forward (Home)", "the redirect panel (Home)"}));
    // The reply's quote is the body.
    EXPECT_TRUE(ostrel::ZQuotePasteboard::quotePasteboard().contents());
    // The stand-in's panel ends cancelled: nothing is marked redirected.
    QApplication::processEvents();
    EXPECT_FALSE(plain->message()->containsUserFlag(QStringLiteral("Redirected")));

    // The check mark shows the message's state and the enabled state tells whether it can be
    // changed, so the two vary apart: priority 2 is checked though it cannot be chosen here. For
    // setPriority the tag is the priority, and a message without the header counts as 3, normal.
    const struct {
        const char *name;
        ZOViewerDocument *viewer;
        const char *action;
        qint64 tag;
        bool enabled;
        bool on;
    } cases[] = {
        {"reply to a message", plain, "replyDocument:", 0, true, false},
        {"reply to a draft", drafted, "replyDocument:", 0, false, false},
        {"send a draft again", drafted, "sendAgain:", 0, false, false},
        {"forward a draft", drafted, "forwardDocument:", 0, true, false},
        {"show reply, not answered", plain, "showReply:", 0, false, false},
        {"receipt asked", plain, "toggleRequestingMDN:", 0, false, true},
        {"receipt not asked", drafted, "toggleRequestingMDN:", 0, false, false},
        {"priority of the message", plain, "setPriority:", 2, false, true},
        {"another priority", plain, "setPriority:", 3, false, false},
        {"no priority is normal", drafted, "setPriority:", 3, false, true},
        {"seen once shown", plain, "toggleMessageSeen:", 0, true, true},
        {"word wrap", plain, "toggleWordWrap:", 0, false, false},
        {"not a remote folder", plain, "toggleReceptionReservation:", 0, false, false},
        {"text has no attachments", plain, "saveAttachments:", 0, false, false},
        {"save as", plain, "saveDocumentAs:", 0, true, false},
    };
    // The mark read comes back from its job first.
    ASSERT_TRUE(zServeUntil([&] { return plain->message()->containsSystemFlags(ZFlags::Seen); }, 20000));
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, because validation writes into the item and a check mark would
        // carry over.
        ZMenuItem item = menuItem(row.action, row.tag);
        EXPECT_EQ(row.viewer->validateMenuItem(item), row.enabled);
        EXPECT_EQ(item.on, row.on);
    }
    ZMenuItem headers = menuItem("toggleHeaderDisplayType:");
    // The return value does not matter here: the point is the title, which validation replaces
    // with what the action would do next.
    plain->validateMenuItem(headers);
    EXPECT_EQ(headers.title, QStringLiteral("Show All Headers"));
    // The flag item's label follows the flag.
    QAction *flag = toolbarItem(plain, QStringLiteral("Flag"));
    ASSERT_TRUE(flag);
    plain->message()->addSystemFlags(ZFlags::Flagged);
    // Validating a toolbar item also renews its label, so it offers the opposite of the present
    // state.
    EXPECT_TRUE(plain->validateToolbarItem(flag));
    EXPECT_EQ(flag->text(), QStringLiteral("Unflag"));
}

TEST_F(ZViewerWindowTest, TheRedirectPanelsSendGoesToTheSendRoadAndMarksTheMessage)
{
    const auto inbox = inboxWith({mail("Onward", 1)});
    ZOViewerDocument *viewer = open(inbox->messages().first());
    const auto panel = std::make_shared<ZRedirectSheet>();
    // The real sheet takes the place of the recorder for this test.
    ZRedirectPanel::setRedirectPanel(panel);
    QList<std::shared_ptr<ZMessage>> handed;
    std::shared_ptr<ZMailAccount> handedAccount;
    // Stands in for the sending of mail: it keeps what it is given and reports success, which is
    // what lets the viewer go on to mark the message. It holds references to local variables and
    // has to be removed before they go.
    ZMessageViewerController::setMessageSender(
        [&](const QList<std::shared_ptr<ZMessage>> &messages, std::shared_ptr<ZMailAccount> account) {
            handed = messages;
            handedAccount = std::move(account);
            return true;
        });

    // The sheet opens without a loop of its own, so redirect returns while it is still up and the
    // test can type into it.
    viewer->redirect(nullptr);
    ZRedirectSheetWindow *sheet = panel->currentSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), viewer->window()) << "a sheet on the viewer's window";
    EXPECT_TRUE(sheet->isModal());
    QTest::keyClicks(sheet->recipientField(0), QStringLiteral("z@q.example"));
    // Return in the recipient field presses Send, and the sender is called before this line is
    // over.
    QTest::keyClick(sheet->recipientField(0), Qt::Key_Return);
    ZMessageViewerController::setMessageSender(nullptr);

    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handedAccount, m_account);
    EXPECT_EQ(handed.first()->subject(), QStringLiteral("Onward"));
    // The resent mail has headers of its own, so it has to be a new message; changing the source
    // would alter the mail in the folder.
    EXPECT_NE(handed.first(), inbox->messages().first()) << "a resent copy, not the source";
    // The mark goes through the message's status command.
    EXPECT_TRUE(zServeUntil([&] { return inbox->messages().first()->containsUserFlag(QStringLiteral("Redirected")); }));
}

TEST_F(ZViewerWindowTest, ZoomDrawsTheBodyLargerUpToTwice)
{
    const auto inbox = inboxWith({mail("Zoom", 1)});
    ZOViewerDocument *viewer = open(inbox->messages().first());
    ASSERT_TRUE(zServeUntil([&] { return !viewer->messageView()->bodyViews().isEmpty(); }));
    // The height of the ink of the first body view's text.
    const auto inkHeight = [&] {
        QApplication::processEvents();
        ZOTextView *body = viewer->messageView()->bodyViews().first();
        const QImage image = body->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The bottom right corner is taken as empty paper, so the measure works with the palette
        // in use. A pixel counts as ink when it is more than 60 grey levels darker, which leaves
        // out the faint edges of the letters.
        const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < qGray(background) - 60) {
                    if (top < 0) top = y;
                    bottom = y;
                    break;
                }
        return top < 0 ? 0 : bottom - top + 1;
    };
    const int before = inkHeight();
    // A body without ink would give a division by zero below.
    ASSERT_GT(before, 0);
    viewer->zoomIn(nullptr);
    viewer->zoomIn(nullptr);
    // Two steps lead from 1.0 to 1.5.
    EXPECT_DOUBLE_EQ(viewer->messageView()->textSizeMultiplier(), 1.5);
    const double ratio = double(inkHeight()) / before;
    // Letters are drawn on whole pixels, so the ratio is rarely exact. An ink height of 40 may
    // grow to anything from 52 to 68.
    EXPECT_NEAR(ratio, 1.5, 0.2);

    // At the same pace three more steps would pass 2.0, so the limit has to hold them back.
    for (int i = 0; i < 3; ++i)
        viewer->zoomIn(nullptr);
    EXPECT_DOUBLE_EQ(viewer->messageView()->textSizeMultiplier(), 2.0);
    const QImage atMost = viewer->messageView()->grab().toImage();
    viewer->zoomIn(nullptr);
    EXPECT_DOUBLE_EQ(viewer->messageView()->textSizeMultiplier(), 2.0);
    // The picture is compared as well as the number, because a view could keep its multiplier at
    // the limit and still scale its text once more.
    EXPECT_EQ(viewer->messageView()->grab().toImage(), atMost);
    viewer->actualSize(nullptr);
    EXPECT_DOUBLE_EQ(viewer->messageView()->textSizeMultiplier(), 1.0);
}

TEST_F(ZViewerWindowTest, PrintsToPDFWithTheSubject)
{
    const auto inbox = inboxWith({mail("Printed subject", 1)});
    ZOViewerDocument *viewer = open(inbox->messages().first());
    ASSERT_TRUE(zServeUntil([&] { return !viewer->messageView()->string().isEmpty(); }));
    ZTempDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("message.pdf"));
    // The low resolution of the screen is enough, as the test looks at the file's structure and
    // title and not at the quality of the print.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    ASSERT_TRUE(viewer->printToPrinter(printer));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // The character after "Page" matters: the page tree's own entry reads "/Type /Pages" and must
    // not be counted as a page.
    EXPECT_GE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page "), 1);
    // The document's title is the subject (UTF-16, as the PDF writer puts it).
    QByteArray title;
    // High byte first for each character, so "P" becomes the bytes 00 50. The plain form is
    // accepted too, as a PDF title may be written either way.
    for (const QChar c : QStringLiteral("Printed subject"))
        title += char(c.unicode() >> 8), title += char(c.unicode() & 0xff);
    EXPECT_TRUE(pdf.contains(title) || pdf.contains("Printed subject"));
}

TEST_F(ZViewerWindowTest, ClosingEndsAnOpenSheetAsAborted)
{
    const auto inbox = inboxWith({mail("Sheet", 1)});
    ZOViewerDocument *viewer = open(inbox->messages().first());
    auto *sheet = new QDialog(viewer->window());
    sheet->setWindowModality(Qt::WindowModal);
    // 0 is also what a dialog reports when it is rejected, so an ordinary cancel would not pass
    // for the aborted code.
    int result = 0;
    QObject::connect(sheet, &QDialog::finished, [&result](int code) { result = code; });
    // open() returns at once and leaves the sheet up, whereas exec() would hold the test in a loop
    // of its own.
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The sheet is ended within close and not by a later event, as the result is read right away.
    // Code that waits for the sheet thus gets its answer while the viewer still exists.
    viewer->close();
    EXPECT_EQ(result, ZDocument::abortedCode);
}

TEST_F(ZViewerWindowTest, AScreenReaderHearsTheSubjectAndTabReachesToolbarAndText)
{
    const auto inbox = inboxWith({mail("Quarterly report", 1)});
    ZAccessibilityRecorder recorder;
    ZOViewerDocument *viewer = open(inbox->messages().first());
    ASSERT_TRUE(zServeUntil([&] { return !viewer->messageView()->string().isEmpty(); }));
    // Key presses move the focus only in an active window.
    activate(viewer->window());
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(viewer->window());
    ASSERT_TRUE(window);
    // The window's name for a screen reader is its title, which is the message's subject.
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Quarterly report"));

    // Tab runs through the toolbar's buttons and the message's text; each
    // is named for a screen reader.
    QSet<QString> reached;
    bool reachedText = false;
    QWidget *start = QApplication::focusWidget();
    // The key presses below go to the widget that has the focus, so there has to be one from the
    // start.
    ASSERT_TRUE(start);
    // Forty steps are meant to go through the whole window at least once. The places reached are
    // collected, and no order is asked for, so adding a button does not break the test.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(focus);
        ASSERT_TRUE(node);
        EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << focus->metaObject()->className();
        // Names are collected from tool buttons alone; another control that happens to be called
        // Reply would not show that the toolbar can be reached by keyboard.
        if (qobject_cast<QToolButton *>(focus))
            reached << node->text(QAccessible::Name);
        if (viewer->messageView()->isAncestorOf(focus))
            reachedText = true;
    }
    for (const char *name : {"Reply", "Forward", "Delete", "Print"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(reachedText);

    // Leaves a picture for a person to look at and takes no part in the test unless the variable
    // is set.
    const QString grabs = qEnvironmentVariable("OSTREL_GRAB_DIR");
    if (!grabs.isEmpty()) {
        viewer->window()->resize(760, 520);
        QApplication::processEvents();
        EXPECT_TRUE(viewer->window()->grab().save(QDir(grabs).filePath(QStringLiteral("viewer-window.png"))));
    }
}

TEST_F(ZViewerWindowTest, DeletingAsksOnlyAsTheWarningsSay)
{
    const auto inbox = inboxWith({mail("Kept", 1)});
    const auto misc = ZMiscProperty::sharedProperty();
    // The two warnings are shared settings that TearDown does not restore, so their values are
    // kept here and put back at the end.
    const bool deleting = misc->showsWarningBeforeDeletingMessages();
    const bool moving = misc->showsWarningBeforeMovingMessagesToTrash();
    // Every question is answered Cancel: nothing is deleted here.
    QStringList asked;
    ZSystemAlert::setResponder([&asked](const ZSystemAlert::Request &request) {
        asked << request.message;
        return ZSystemAlert::Response::Alternate;
    });
    // Each warning belongs to one way of deleting: the one about moving is asked when a message
    // goes to the Trash, the one about deleting when it is removed at once. A warning switched on
    // for the other way asks nothing. The message lies in the Inbox, so plain deleting means
    // moving.
    const struct {
        const char *name;
        bool warnsDeleting;
        bool warnsMoving;
        bool immediately;
        const char *question; // null: no question
    } cases[] = {
        {"no warnings, to the Trash", false, false, false, nullptr},
        {"no warnings, at once", false, false, true, nullptr},
        {"moving warned, at once", false, true, true, nullptr},
        {"moving warned, to the Trash", false, true, false, "This message is moved to the Trash."},
        {"deleting warned, at once", true, false, true,
         "This message is permanently deleted. This action cannot be undone."},
        {"deleting warned, outside the Trash", true, false, false, nullptr},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        misc->setShowsWarningBeforeDeletingMessages(row.warnsDeleting);
        misc->setShowsWarningBeforeMovingMessagesToTrash(row.warnsMoving);
        asked.clear();
        // A new viewer for each row, as the one before was closed. The message itself has to
        // survive all six rows.
        ZOViewerDocument *viewer = open(inbox->messages().first());
        if (row.immediately)
            viewer->deleteMessageImmediately(nullptr);
        else
            viewer->deleteMessage(nullptr);
        // The question is asked within the call, before anything is put off to the event loop, so
        // the list is complete here.
        EXPECT_EQ(asked, row.question ? QStringList{QString::fromLatin1(row.question)} : QStringList());
        // Closed before the deferred deletion runs: the closed viewer posts nothing.
        viewer->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Gives a deletion that was posted in spite of the closing a chance to run. Without this the
    // count below would pass simply because nothing had happened yet.
    QApplication::processEvents();
    EXPECT_EQ(inbox->messages().size(), 1);
    misc->setShowsWarningBeforeDeletingMessages(deleting);
    misc->setShowsWarningBeforeMovingMessagesToTrash(moving);
}

// A viewer holds a message of a folder known by its path. When that folder or one above it gets a
// new name, the path no longer leads to the message, so the viewer closes; a folder elsewhere in
// the tree must not disturb it.
TEST_F(ZViewerWindowTest, RenamingItsFolderOrOneAboveClosesTheViewerAndOthersDoNot)
{
    const auto store = m_account->localStore();
    // Holds both messages and folders, because "Parent" needs to take a folder inside it. A folder
    // that is already there is used as it is.
    const auto make = [&](const QString &name) {
        auto folder = store->folderForName(name);
        EXPECT_TRUE(folder->exists() || folder->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders));
        return folder;
    };
    make(QStringLiteral("Parent"));
    make(QStringLiteral("Other"));
    // "Parent" has to exist before a folder is created below it.
    const auto child = folderWith(QStringLiteral("Parent/Child"), {mail("Filed", 1)});
    QPointer<ZOViewerDocument> viewer = open(child->messages().first());
    ASSERT_TRUE(viewer);

    ASSERT_TRUE(store->folderForName(QStringLiteral("Other"))->renameTo(store->folderForName(QStringLiteral("Renamed"))));
    QApplication::processEvents();
    // Delivers the deletion that a wrong closing would have posted; without it the pointer would
    // still be set and hide the mistake.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer);

    // The folder with the message is closed before the one above it is renamed; TearDown asks for
    // the state and does not close it twice.
    child->close(false);
    ASSERT_TRUE(store->folderForName(QStringLiteral("Parent"))->renameTo(store->folderForName(QStringLiteral("Moved"))));
    // The viewer closes after the renaming has been announced, and its deletion is one more posted
    // event, so both are awaited together.
    EXPECT_TRUE(zServeUntil([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !viewer;
    }));
}
