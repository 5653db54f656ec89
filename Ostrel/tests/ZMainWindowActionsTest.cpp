// The main window's actions and their validation: the delete question by
// the warnings and where the messages are, send and receive on offline
// accounts through the real send road (the SMTP sink) and POP3 (the private
// Dovecot), zoom steps, the enabling, titles and check marks of a selection
// in a POP3 Remote folder, a message removed between an action and its
// deferred work, the status bar's title, the next-message button's arrow
// in a descending list, and the shipped key bindings acting as their menu
// items. The window offscreen; questions answered through ZSystemAlert.

#include "ZMailCommandsTestSupport.h"
#include "ZRecordingCommandFactory.h"
#include "ZMessage/store/ZFolderProperty.h"

#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZAppMenus.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/desktop/keys/ZKeymapFiles.h"
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/composer/ZComposerDocuments.h"
#include "Ostrel/composer/ZRedirectPanel.h"
#include "Ostrel/mainwindow/panels/ZRedirectSheet.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/mainwindow/editor/ZAddressHistoryPanel.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Ostrel/mainwindow/window/ZMainWindowController.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZAppKit/preferences/ZPreferencesController.h"
#include "ZAppKit/preferences/ZPreferencesWindow.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/search/ZStringTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QPushButton>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// Drives a real main window through its actions and checks what follows: questions, menu states,
// selections, panels and jobs. The fixture adds to the mail-command fixture launch pieces that do
// nothing, settings that count their writes, a scripted answer to each question and a record of
// the jobs begun. A typical test fills folders, opens a window, chooses a folder, selects rows and
// calls an action. It then serves the event loop until the effect shows, because many actions
// finish their work later. TearDown removes windows and waits for jobs before it takes away what
// they use.
class ZWindowActionsPieces : public ZApplicationLaunchPieces {
public:
    // The launch steps are empty because the fixture supplies its own account and rule managers,
    // and each test opens its window itself through open().
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

// Counts how often the settings are written.
class ZWindowActionsDefaults : public ZUserDefaults {
public:
    // Counts the call and then still writes, so the settings behave as usual. The count includes
    // calls whose write fails.
    bool synchronize() override
    {
        ++synchronized;
        return ZUserDefaults::synchronize();
    }
    // Tests take the difference before and after an action, so writes made earlier do not matter.
    int synchronized = 0;
};

// The day sets the date and so the place in a list sorted by date. Text in extra must be whole
// header lines ending in CR LF, because the empty line that ends the headers follows at once.
// Other tests look for the words "The body of" plus the subject, so keep them in step.
QByteArray actionsMail(const QByteArray &subject, int day, const QByteArray &extra = {})
{
    return "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: " + subject + "\r\nDate: Mon, "
         + QByteArray::number(day) + " Jan 2007 09:00:00 +0000\r\n" + extra + "\r\nThe body of " + subject + "\r\n";
}

class ZMainWindowActionsTest : public ZMailCommandsTest {
protected:
    void SetUp() override
    {
        // The base comes first: it starts the servers and installs the trust and the rule manager
        // that the steps below build on.
        ZMailCommandsTest::SetUp();
        m_defaults = std::make_shared<ZWindowActionsDefaults>();
        ZUserDefaults::setStandardUserDefaults(m_defaults);
        // The base set this timeout before the new settings object was installed, so it has to be
        // set again on this one.
        m_defaults->setObject(20.0, ZProtocolTimeout);
        // Tests delete their windows, and Qt would otherwise ask the application to quit when the
        // last one closes. TearDown turns it back on.
        QApplication::setQuitOnLastWindowClosed(false);
        ostrel::registerProgramActions();
        m_controller = ZAppController::create(std::make_shared<ZWindowActionsPieces>());
        ZProgramWiring::installJobAdmission();
        ZProgramWiring::installAccountCommandFactory();
        // These properties are shared by the whole process. The values set here give each test the
        // same start, and TearDown sets them again for the tests that follow.
        const auto misc = ZMiscProperty::sharedProperty();
        misc->setDisplaysProgressAutomatically(false);
        misc->setShowsWarningBeforeDeletingMessages(true);
        misc->setShowsWarningBeforeMovingMessagesToTrash(true);
        ZDisplayProperty::sharedProperty()->setMarkAsReadWhenViewedInPreviewer(0);
        // The junk setting is remembered and put back as it was, unlike the others, which TearDown
        // sets to constant values.
        m_junkWasEnabled = ZJunkSortProperty::sharedProperty()->isJunkSortingEnabled();
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(false);
        m_actions = std::make_unique<ZAccountActions>();
        ZMainWindowController::setAccountActions(m_actions.get());
        // Each question is noted as "header | message" and answered from m_answers in order. When
        // no answer is left it is Cancel, so a test that scripts nothing cannot confirm a deletion
        // by accident.
        ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
            alerts << request.header + QStringLiteral(" | ") + request.message;
            return m_answers.isEmpty() ? ZSystemAlert::Response::Cancel : m_answers.takeFirst();
        });
        // Notes the class name of each job's target as the job begins. A job without a target adds
        // an empty name. The lock is needed because begun() reads the same list from the test's
        // side.
        ZNotificationCenter::defaultCenter().addObserver(
            this, ZJobWillBeginNotification, nullptr, [this](const ZNotification &n) {
                const auto job = std::dynamic_pointer_cast<ZJob>(n.object());
                const auto target = job ? job->target() : nullptr;
                std::lock_guard guard(m_begunLock);
                m_begun << (target ? target->className() : QString());
            });
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it goes first, before anything it touches is
        // destroyed.
        ZNotificationCenter::defaultCenter().removeObserver(this);
        // The pointers are guarded: a window that is already gone reads as null, and deleting null
        // does nothing.
        for (const QPointer<ZMainWindowController> &window : std::as_const(m_windows))
            delete window.data();
        // Jobs may still need the command factory, the admission rules and the transport observer,
        // so they get up to 30 seconds to end before those are removed below.
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs()
                                && !ZJobCenter::defaultCenter()->hasWaitingJobs(); }, 30000);
        zRemoveProgressRows();
        // Delivers the queued notifications now, while the responder and the account actions still
        // exist, so that none reaches the next test.
        ZNotificationQueue::defaultQueue().flush();
        // The responder captures this fixture too and must not outlive it.
        ZSystemAlert::setResponder(nullptr);
        // The window class was given a plain pointer, so it is cleared before the object behind it
        // is destroyed on the next line.
        ZMainWindowController::setAccountActions(nullptr);
        m_actions.reset();
        const auto misc = ZMiscProperty::sharedProperty();
        misc->setDisplaysProgressAutomatically(true);
        misc->setShowsWarningBeforeDeletingMessages(true);
        misc->setShowsWarningBeforeMovingMessagesToTrash(true);
        ZDisplayProperty::sharedProperty()->setMarkAsReadWhenViewedInPreviewer(1);
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(m_junkWasEnabled);
        // Key bindings are shared by the process. Without this, the shipped keys loaded by one
        // test would act in the next.
        ZKeyBindManager::defaultManager()->removeAllKeymap();
        ZAccountCommandFactory::setSharedFactory(nullptr);
        ZAppController::setAdmissionRules(nullptr);
        ZOSendMessagesCommand::setTransportObserver(nullptr);
        m_controller.reset();
        QApplication::setQuitOnLastWindowClosed(true);
        ZMailCommandsTest::TearDown();
    }

    // Returns a window that is shown and active, since the focus and key tests need the active
    // one. The fixture deletes it in TearDown, so tests must not.
    ZMainWindowController *open()
    {
        auto *window = new ZMainWindowController;
        m_windows << window;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }
    // Selects the tree rows of the nodes alone.
    static void selectTreeRows(ZMainWindowController *window, const QList<std::shared_ptr<ZFolderTreeNode>> &nodes)
    {
        ZFolderTreeController *tree = window->folderTreeController();
        // Rows of collapsed accounts are opened first, and the loop runs once so that the tree
        // settles before rows are selected.
        static_cast<QTreeView *>(tree->folderTree())->expandAll();
        QApplication::processEvents();
        // Clearing first matters because the select calls below add to the selection and do not
        // replace it.
        tree->folderTree()->selectionModel()->clearSelection();
        for (const auto &node : nodes) {
            // A failed ASSERT leaves this helper but not the calling test, which then goes on with
            // fewer rows selected.
            ASSERT_TRUE(node);
            tree->folderTree()->selectionModel()->select(tree->model()->indexForNode(node.get()),
                                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Shows the folder in the window's list (as the tree would) and waits
    // for its rows. The tree shows a Remote folder only when asked to.
    static void choose(ZMainWindowController *window, const std::shared_ptr<ZFolder> &folder, qsizetype rows)
    {
        ZMessageTableController *list = window->messageTableController();
        list->setFolders(ZFolderList{folder});
        // The list loads over several passes of the loop, so both the row count and the end of
        // loading are awaited. The number must be exact: a wrong one runs into the 20 second
        // limit.
        ASSERT_TRUE(zServeUntil([&] { return list->sortedMessages().size() == rows && !list->isLoading(); }, 20000));
    }
    // Selects the rows of the subjects.
    static void selectSubjects(ZMainWindowController *window, const QStringList &subjects)
    {
        // Rows are found in the list's present sort order, so the result is right for ascending
        // and descending lists alike.
        ZMessageTableController *list = window->messageTableController();
        QList<qint64> rows;
        for (qsizetype row = 0; row < list->sortedMessages().size(); ++row)
            if (subjects.contains(list->sortedMessages().at(row)->subject())) rows << row;
        // Requires one row for each subject. A subject that is not shown, or is shown twice, fails
        // here and not later as a puzzling result of the action.
        ASSERT_EQ(rows.size(), subjects.size());
        zak::selectRows(list->messageTable(), rows, zak::ZSelectionChange::Replace);
        // Lets whatever the new selection has queued run before the test calls an action.
        QApplication::processEvents();
    }
    // Asks the window about an item as a menu would, with the action's name and a tag. Validation
    // may also change the title, the tag and the check mark, so the whole item is returned and not
    // just whether it is enabled.
    static ZMenuItem validated(ZMainWindowController *window, const char *action, qint64 tag = 0)
    {
        ZMenuItem item;
        item.action = QString::fromLatin1(action);
        item.tag = tag;
        item.enabled = window->validateMenuItem(item);
        return item;
    }
    // Counts since the start of the test; nothing resets the list. A test that runs two deletions
    // therefore expects 1 after the first and 2 after the second.
    qsizetype begun(const char *className)
    {
        std::lock_guard guard(m_begunLock);
        return m_begun.count(QString::fromLatin1(className));
    }
    // Waits for the same condition as TearDown, but reports a failure when jobs are still there
    // after 30 seconds.
    void waitForJobs()
    {
        ASSERT_TRUE(zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs()
                                            && !ZJobCenter::defaultCenter()->hasWaitingJobs(); }, 30000));
    }

    // Kept under its own type so that tests can read the write count. The same object serves as
    // the standard settings.
    std::shared_ptr<ZWindowActionsDefaults> m_defaults;
    std::shared_ptr<ZAppController> m_controller;
    std::unique_ptr<ZAccountActions> m_actions;
    QList<QPointer<ZMainWindowController>> m_windows;
    QStringList alerts;
    // Consumed from the front, one for each question.
    QList<ZSystemAlert::Response> m_answers;
    std::mutex m_begunLock;
    QStringList m_begun; // guarded by m_begunLock
    // The value from before SetUp, for TearDown to put back.
    bool m_junkWasEnabled = false;
};

// These texts are compared word for word with what the responder recorded, so a change of wording
// in the program has to be made here too.
const QString deleteQuestionAskTitle = QStringLiteral("Are you sure you want to delete the messages?");
const QString deleteQuestionPermanentText = QStringLiteral("The messages are permanently deleted. This action cannot be undone.");
const QString deleteQuestionMixedText = QStringLiteral("The messages in the Trash are permanently deleted, and others are moved to "
                                         "the Trash. This action cannot be undone.");
const QString deleteQuestionMovedText = QStringLiteral("The messages are moved to the Trash.");

TEST_F(ZMainWindowActionsTest, TheDeleteQuestionFollowsTheWarningsAndWhereTheMessagesAre)
{
    const auto local = localAccount();
    // All four subjects contain "mail", the word searched for below, so one search brings both
    // folders into one list.
    const auto inbox = openFolder(local, QStringLiteral("Inbox"), messagesOf({actionsMail("mail in 1", 1), actionsMail("mail in 2", 2)}));
    const auto trash = openFolder(local, local->localTrashFolder()->fullName(),
                                  messagesOf({actionsMail("mail trash 1", 3), actionsMail("mail trash 2", 4)}));
    ZMainWindowController *window = open();
    ZMessageTableController *list = window->messageTableController();
    // Both folders in one list: the search over them.
    list->setMode(ZMessageTableController::SearchMode);
    list->setFolders(ZFolderList{inbox, trash});
    list->searchTargetPopUp()->setCurrentIndex(list->searchTargetPopUp()->findData(ZMessageTableController::SubjectTarget));
    list->searchTextField()->setText(QStringLiteral("mail"));
    list->searchButton()->click();
    // Waits for the search to end as well as for four rows, so that no late result disturbs the
    // selections.
    ASSERT_TRUE(zServeUntil([&] { return !list->isSearching() && list->sortedMessages().size() == 4; }, 20000));

    // One message from each folder, which is what calls for the mixed wording.
    const QStringList mixed{"mail in 1", "mail trash 1"};
    struct Case {
        QStringList selected;
        // The first two are the warnings for deleting and for moving to the Trash. For a mixed
        // selection either warning alone is enough to ask. Deleting immediately turns the text to
        // "permanently" even for the Inbox message, and with both warnings off nothing is asked.
        bool deleting, moving, immediately;
        QString asked; // empty: no question
    };
    // Every question is answered Cancel, so the rows stay for the next case;
    // the last case asks nothing and deletes.
    const Case cases[] = {
        {mixed, true, false, false, deleteQuestionMixedText},
        {mixed, false, true, false, deleteQuestionMixedText},
        {mixed, true, true, true, deleteQuestionPermanentText},
        {{"mail trash 2"}, true, false, false, deleteQuestionPermanentText},
        {{"mail in 2"}, false, true, false, deleteQuestionMovedText},
        {mixed, false, false, false, QString()},
    };
    const auto misc = ZMiscProperty::sharedProperty();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected.join(QLatin1Char(',')).toStdString() + (c.deleting ? " deleting" : "")
                     + (c.moving ? " moving" : "") + (c.immediately ? " immediately" : ""));
        misc->setShowsWarningBeforeDeletingMessages(c.deleting);
        misc->setShowsWarningBeforeMovingMessagesToTrash(c.moving);
        selectSubjects(window, c.selected);
        // Old questions are dropped so that the check right after the action sees new ones alone.
        alerts.clear();
        if (c.immediately)
            window->deleteMessageImmediately(nullptr);
        else
            window->deleteMessage(nullptr);
        EXPECT_TRUE(alerts.isEmpty()) << "the question waits for the next pass of the loop";
        if (c.asked.isEmpty()) {
            // Just the last case gets here. A count of 1 also shows that none of the cancelled
            // cases started a command after all.
            ASSERT_TRUE(zServeUntil([&] { return begun("ZMessageDeleteCommand") == 1; }, 20000));
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            ASSERT_TRUE(zServeUntil([&] { return !alerts.isEmpty(); }, 5000));
            // Comparing the whole list also proves that the question came once.
            EXPECT_EQ(alerts, QStringList{deleteQuestionAskTitle + QStringLiteral(" | ") + c.asked});
            EXPECT_EQ(begun("ZMessageDeleteCommand"), 0) << "Cancel deletes nothing";
        }
    }
    // The deletion has to finish before the list is switched to another folder.
    waitForJobs();

    // From a POP3 account's Remote folder it never asks, whatever the warnings.
    misc->setShowsWarningBeforeDeletingMessages(true);
    // Both warnings are on again, after the last case turned them off. The silence below is then
    // due to the Remote folder and not to the settings.
    misc->setShowsWarningBeforeMovingMessagesToTrash(true);
    const auto pop = popAccount(QStringLiteral("Pop"), QStringLiteral("pop@example.org"));
    const auto remote = openFolder(pop, pop->remoteFolderName(), messagesOf({actionsMail("remote", 5)}));
    // Leaves the search, so that choose shows the folder's own messages.
    list->setMode(ZMessageTableController::FolderView);
    choose(window, remote, 1);
    selectSubjects(window, {"remote"});
    alerts.clear();
    window->deleteMessageImmediately(nullptr);
    // One command from the last case of the table and one from this action.
    ASSERT_TRUE(zServeUntil([&] { return begun("ZMessageDeleteCommand") == 2; }, 20000));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(ZMainWindowActionsTest, AMessageRemovedBeforeTheDeferredDeleteIsNeitherAskedAboutNorDeleted)
{
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({actionsMail("going", 1), actionsMail("stays", 2)}));
    ZMainWindowController *window = open();
    choose(window, inbox, 2);
    selectSubjects(window, {"going"});
    // The action returns before it asks or deletes anything. The loop is not served until the
    // other thread has ended, so the message is surely gone when the deferred work runs.
    window->deleteMessage(nullptr);
    // Another thread takes the message out before the deferred work runs.
    std::thread remover([&] {
        const ZMessageList messages = inbox->messages();
        for (const auto &message : messages)
            if (message->subject() == QLatin1String("going")) {
                // The message is marked Deleted and then expunged, which takes it out of the
                // folder while the window still has it selected.
                message->addSystemFlags(ZFlags::Deleted);
                inbox->expungeMessages({message});
            }
    });
    remover.join();
    ASSERT_TRUE(zServeUntil([&] { return window->messageTableController()->sortedMessages().size() == 1; }, 10000));
    // That something does not happen can only be seen by waiting: the loop gets 50 ms more in
    // which a wrong question or command would show up.
    QTest::qWait(50);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(begun("ZMessageDeleteCommand"), 0);
    EXPECT_EQ(inbox->messages().size(), 1);
}

TEST_F(ZMainWindowActionsTest, SendAndReceiveTakesOnlyTheAccountTheUserTakesOnlineAndSavesOnce)
{
    // Both accounts send through the same sink, so what the sink holds tells whose queue was sent.
    const auto server = sinkServer();
    const auto first = popAccount(QStringLiteral("First"), QStringLiteral("first@example.org"));
    const auto second = popAccount(QStringLiteral("Second"), QStringLiteral("second@example.org"));
    for (const auto &account : {first, second}) {
        account->setSMTPServer(server);
        // Both accounts also receive from the same Dovecot user. The one waiting message could go
        // to either of them, so where it ends up shows which account asked for it.
        account->POP3Property()->setLeavesOnServer(false);
        account->setOnline(false);
        const QByteArray from = account->name().toLatin1();
        // Each queue holds one message named after its account, such as "from First", to be
        // recognised at the sink.
        put(account->localQueueFolder(),
            {"From: " + from.toLower() + "@example.org\r\nTo: bob@example.org\r\nSubject: from " + from
             + "\r\n\r\nhi\r\n"},
            ZFlags::Draft);
    }
    ASSERT_TRUE(s_server->addMessage(user(), "From: carol@example.org\r\nSubject: Waiting\r\n\r\nmail\r\n"));
    ZMainWindowController *window = open();
    ZFolderTreeController *tree = window->folderTreeController();
    selectTreeRows(window, {tree->accountNode(first.get()), tree->accountNode(second.get())});
    // Checks that both accounts are really selected. With one, the test would still run but prove
    // less.
    ASSERT_EQ(tree->selectedMailAccounts().size(), 2);

    m_answers = {ZSystemAlert::Response::Other, ZSystemAlert::Response::Alternate}; // Cancel, then Online
    // Read just before the action, because making the accounts may have written settings too.
    const int saves = m_defaults->synchronized;
    window->sendAndReceiveMessage(nullptr);
    // Two questions and a check date on the second account show that the receiving has got
    // through. The jobs are then waited for separately.
    ASSERT_TRUE(zServeUntil([&] { return alerts.size() == 2 && second->lastCheckDate().has_value(); }, 30000));
    waitForJobs();

    EXPECT_EQ(alerts, (QStringList{
                          QStringLiteral("The account \"First\" is currently offline. | You can allow this, or you "
                                         "can take this account online from here, or you can cancel this."),
                          QStringLiteral("The account \"Second\" is currently offline. | You can allow this, or you "
                                         "can take this account online from here, or you can cancel this.")}));
    // Asks the sink for up to two messages although one is expected, so that a message from the
    // first account would appear in the list.
    EXPECT_EQ(sunk(2), QStringList{"from Second"}) << "only the second account's queue went out";
    EXPECT_EQ(subjectsIn(second->localInboxFolder()), QStringList{"Waiting"});
    EXPECT_TRUE(subjectsIn(first->localInboxFolder()).isEmpty()) << "the first account never asked Dovecot";
    // The refused account keeps its queued message, ready to be sent another time.
    EXPECT_EQ(subjectsIn(first->localQueueFolder()), QStringList{"from First"});
    EXPECT_FALSE(first->isOnline());
    EXPECT_TRUE(second->isOnline());
    EXPECT_EQ(m_defaults->synchronized - saves, 1) << "the accounts are saved once, at the end";
}

TEST_F(ZMainWindowActionsTest, ZoomStepsAQuarterBetweenHalfAndDoubleAndNotInTwoPaneMode)
{
    ZMainWindowController *window = open();
    ZOMessageView *view = window->messageView();
    ASSERT_EQ(view->textSizeMultiplier(), 1.0);
    using Action = void (ZMainWindowController::*)(QObject *);
    // From 1.0 the steps go to 0.75 and 0.5, and a third press stays at 0.5. After the reset four
    // steps reach 2.0 and a fifth changes nothing. Quarters are exact in binary, so the doubles
    // can be compared with ==.
    const struct {
        Action action;
        double expected;
    } presses[] = {
        {&ZMainWindowController::zoomOut, 0.75}, {&ZMainWindowController::zoomOut, 0.5},
        {&ZMainWindowController::zoomOut, 0.5},  {&ZMainWindowController::actualSize, 1.0},
        {&ZMainWindowController::zoomIn, 1.25},  {&ZMainWindowController::zoomIn, 1.5},
        {&ZMainWindowController::zoomIn, 1.75},  {&ZMainWindowController::zoomIn, 2.0},
        {&ZMainWindowController::zoomIn, 2.0},
    };
    for (const auto &press : presses) {
        (window->*press.action)(nullptr);
        EXPECT_EQ(view->textSizeMultiplier(), press.expected);
    }
    EXPECT_TRUE(validated(window, "zoomIn:").enabled);

    // Two-pane mode has no message pane: the zoom, save and print items go,
    // the list's own view items stay.
    window->setTwoPaneMode(true);
    // Calls the action directly, past the disabled item. The action must check the mode itself, or
    // the value would fall to 1.75.
    window->zoomOut(nullptr);
    EXPECT_EQ(view->textSizeMultiplier(), 2.0);
    for (const char *action : {"zoomIn:", "zoomOut:", "actualSize:", "saveDocumentAs:", "printDocument:"})
        EXPECT_FALSE(validated(window, action).enabled) << action;
    for (const char *action : {"toggleMessageThread:", "toggleMessageOrder:", "sortMessageTable:"})
        EXPECT_TRUE(validated(window, action).enabled) << action;
}

TEST_F(ZMainWindowActionsTest, ARemoteSelectionEnablesTheReservationsAndShowsThePriorityItNeverSets)
{
    // Gives the rules item a rule to apply. It looks for a space in the subject, which "with a
    // part" has, and its empty action list means it could change no message.
    m_rules->addRule(std::make_shared<ZRule>(QStringLiteral("all"),
                                             ZSubjectTerm::termWithPattern(QStringLiteral(" "), ZStringTerm::Contains),
                                             ZActionList()));
    // The priority header is for the check marks at the end of the test, and the second part, of
    // type octet-stream, gives the attachment items something to save.
    const QByteArray attachment = "MIME-Version: 1.0\r\nX-Priority: 1\r\nContent-Type: multipart/mixed; boundary=b\r\n";
    const QByteArray body = "\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n--b\r\nContent-Type: application/"
                            "octet-stream\r\n\r\nAAAA\r\n--b--\r\n";
    // The plain body is exchanged for the two parts. The pattern starts with the line breaks that
    // end the headers, so it must match what actionsMail writes exactly, or the message keeps its
    // plain body.
    const QByteArray mixed = actionsMail("with a part", 1, attachment).replace("\r\n\r\nThe body of with a part\r\n", body);
    const auto pop = popAccount(QStringLiteral("Pop"), QStringLiteral("pop@example.org"));
    const auto remote = openFolder(pop, pop->remoteFolderName(), messagesOf({mixed}));
    // The same bytes in another folder of the same account, so any difference in the items comes
    // from the kind of folder.
    const auto inbox = openFolder(pop, QStringLiteral("Inbox"), messagesOf({mixed}));
    ZMainWindowController *window = open();

    // The same message outside the Remote folder: rules, attachments and
    // extraction are offered, reservations not.
    choose(window, inbox, 1);
    selectSubjects(window, {"with a part"});
    for (const char *action : {"applyRules:", "saveAttachments:", "extractMessages:"})
        EXPECT_TRUE(validated(window, action).enabled) << action;
    for (const char *action : {"toggleReceptionReservation:", "toggleDeletionReservation:",
                               "toggleReceptionAndDeletionReservation:", "combinePartialMessages:"})
        EXPECT_FALSE(validated(window, action).enabled) << action;

    // From here on the expectations are turned round: the three items offered in the Inbox are off
    // and the reservations are on.
    choose(window, remote, 1);
    selectSubjects(window, {"with a part"});
    for (const char *action : {"applyRules:", "saveAttachments:", "extractMessages:", "combinePartialMessages:"})
        EXPECT_FALSE(validated(window, action).enabled) << action;
    for (const char *action : {"toggleReceptionReservation:", "toggleDeletionReservation:",
                               "toggleReceptionAndDeletionReservation:"})
        EXPECT_TRUE(validated(window, action).enabled) << action;

    // The reservation of every selected row follows the focused one, and
    // the check mark shows it.
    EXPECT_FALSE(validated(window, "toggleReceptionReservation:").on);
    // Starts from an unreserved message, so one toggle sets the reservation.
    window->toggleReceptionReservation(nullptr);
    EXPECT_TRUE(window->messageTableController()->selectedItem()->isReceptionReservation());
    EXPECT_TRUE(validated(window, "toggleReceptionReservation:").on);
    // The combined item needs more than the reception reservation, so it stays unchecked.
    EXPECT_FALSE(validated(window, "toggleReceptionAndDeletionReservation:").on);

    // The priority items: never enabled, the focused message's checked.
    for (qint64 tag = 1; tag <= 5; ++tag) {
        // The tag is the priority. The message says X-Priority: 1, so the item with tag 1 is
        // checked and 2 to 5 are not, while all five stay disabled.
        const ZMenuItem item = validated(window, "setPriority:", tag);
        EXPECT_FALSE(item.enabled) << tag;
        EXPECT_EQ(item.on, tag == 1) << tag;
    }
}

TEST_F(ZMainWindowActionsTest, TitlesAndTagsSayWhatTheItemWillDo)
{
    const auto first = popAccount(QStringLiteral("First"), QStringLiteral("first@example.org"));
    const auto second = popAccount(QStringLiteral("Second"), QStringLiteral("second@example.org"));
    // One account offline and the other online gives the toggle item both of its wordings below.
    first->setOnline(false);
    ZMainWindowController *window = open();
    ZFolderTreeController *tree = window->folderTreeController();

    // A View menu item (not a submenu) as the menu shows it.
    const auto viewItem = [&](const char *ending) -> QAction * {
        for (QAction *top : window->menuBar()->actions())
            if (top->text() == QLatin1String("View") && top->menu()) {
                // Sent by hand so that the menu brings its items up to date as it does on opening,
                // without a popup on the screen.
                Q_EMIT top->menu()->aboutToShow();
                // Compares just the end of the text, because the first word changes between Show
                // and Hide.
                for (QAction *item : top->menu()->actions())
                    if (!item->menu() && item->text().endsWith(QLatin1String(ending))) return item;
            }
        return nullptr;
    };
    const auto statusTitle = [&] {
        QAction *item = viewItem("Status Bar");
        // With no such item the result is an empty string, so the comparison fails with a message
        // and the test does not crash.
        return item ? item->text() : QString();
    };
    ASSERT_TRUE(window->showsStatus());
    EXPECT_EQ(statusTitle(), QStringLiteral("Hide Status Bar"));
    window->toggleStatusShown(nullptr);
    EXPECT_EQ(statusTitle(), QStringLiteral("Show Status Bar"));

    // The preview pane's item is a check mark that is on while the pane is
    // hidden, so its words must name hiding, whatever the pane's state.
    for (const bool hidden : {false, true}) {
        // Two-pane mode is the state in which the message pane is hidden, so the check mark must
        // equal the mode.
        window->setTwoPaneMode(hidden);
        QAction *pane = viewItem("Message Pane");
        ASSERT_TRUE(pane) << hidden;
        EXPECT_EQ(pane->text(), QStringLiteral("Hide Message Pane")) << hidden;
        EXPECT_EQ(pane->isChecked(), hidden) << hidden;
    }
    window->setTwoPaneMode(false);

    struct Case {
        QList<std::shared_ptr<ZPOP3Account>> selected;
        QString title;
        qint64 tag;
    };
    // One offline account in the selection is enough to offer going online, so both together give
    // tag 1. A single account is named in the title: First, offline, gives tag 1, and Second,
    // online, gives "Offline" and tag 0.
    const Case cases[] = {
        {{first, second}, QStringLiteral("Take Accounts Online"), 1},
        {{first}, QStringLiteral("Take \"First\" Online"), 1},
        {{second}, QStringLiteral("Take \"Second\" Offline"), 0},
    };
    for (const Case &c : cases) {
        QList<std::shared_ptr<ZFolderTreeNode>> nodes;
        for (const auto &account : c.selected)
            nodes << tree->accountNode(account.get());
        selectTreeRows(window, nodes);
        const ZMenuItem item = validated(window, "toggleAccountsOnline:");
        EXPECT_TRUE(item.enabled);
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.tag, c.tag);
    }
    tree->folderTree()->selectionModel()->clearSelection();
    // Without a selected account there is nothing to toggle.
    EXPECT_FALSE(validated(window, "toggleAccountsOnline:").enabled);

    // The item's tag decides: 1 takes the selection online.
    selectTreeRows(window, {tree->accountNode(first.get())});
    // Stands in for the menu item. The window reads the direction from the sender's tag, so the
    // tag has to be set before the action is called.
    QAction sender;
    ostrel::setMenuItemTag(&sender, 1);
    const int saves = m_defaults->synchronized;
    window->toggleAccountsOnline(&sender);
    EXPECT_TRUE(first->isOnline());
    // The change is written to the settings at once, and in one write.
    EXPECT_EQ(m_defaults->synchronized - saves, 1);
}

TEST_F(ZMainWindowActionsTest, ADescendingListTurnsTheNextButtonsArrow)
{
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({actionsMail("one", 1), actionsMail("two", 2)}));
    ZMainWindowController *window = open();
    ZToolbarController *toolbar = window->toolbarController();
    // Just the two buttons that matter, so the toolbar is small and its Next item is there
    // whatever the default set is.
    toolbar->setConfiguration({QStringLiteral("Previous"), QStringLiteral("Next")});
    choose(window, inbox, 2);
    QToolBar *bar = toolbar->toolbar(window);
    ASSERT_TRUE(bar);
    QAction *next = nullptr;
    for (QAction *item : bar->actions())
        if (item->objectName() == QLatin1String("Next")) next = item;
    ASSERT_TRUE(next);
    // The picture is taken from the button the toolbar made for the action, since that is what the
    // user sees.
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(next));
    ASSERT_TRUE(button);
    // Brings the button into its enabled state before the first picture, so that a later change
    // from grey to normal is not taken for a new arrow.
    toolbar->validateItems();
    EXPECT_TRUE(next->isEnabled());
    const QImage ascending = button->grab().toImage();

    window->toggleMessageOrder(nullptr);
    ASSERT_TRUE(window->messageTableController()->isDescending());
    QApplication::processEvents();
    const QImage descending = button->grab().toImage();
    EXPECT_NE(ascending, descending) << "the picture changed";
    const QSize size = button->iconSize();
    // QIcon has no comparison of its own, so both icons are drawn at the button's size and
    // compared as images.
    const auto pixels = [&](const QIcon &icon) { return icon.pixmap(size).toImage(); };
    QIcon up = zak::imageNamed(QStringLiteral("go-up"), ZBundle::mainBundle());
    // An icon theme may have just the symbolic name, so that is tried when the plain one gives
    // nothing.
    if (up.isNull()) up = zak::imageNamed(QStringLiteral("go-up-symbolic"), ZBundle::mainBundle());
    ASSERT_FALSE(up.isNull());
    EXPECT_EQ(pixels(next->icon()), pixels(up)) << "the alternate image, an arrow up";

    window->toggleMessageOrder(nullptr);
    QApplication::processEvents();
    // Toggling back must give the very same picture, which shows that the order was the sole cause
    // of the difference.
    EXPECT_EQ(button->grab().toImage(), ascending);

    // An item whose action no responder answers is disabled.
    QAction stray;
    // A toolbar item carries the name of its action in this property. The window finds no one to
    // answer it and must say so by disabling the item.
    stray.setProperty("zAction", QStringLiteral("createNewRuleWithMessage:"));
    EXPECT_FALSE(window->validateToolbarItem(&stray));
}

// The column headers take clicks only; View > Sort By and View > Columns are
// the keyboard's way to the same settings.
TEST_F(ZMainWindowActionsTest, TheViewMenuSortsAndShowsColumnsWithoutTheHeader)
{
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({actionsMail("one", 1), actionsMail("two", 2)}));
    ZMainWindowController *window = open();
    choose(window, inbox, 2);
    ZMessageTableController *list = window->messageTableController();

    // The item of a View submenu as the menu shows it, after validation.
    const auto item = [&](const char *submenu, const char *title) -> QAction * {
        for (QAction *top : window->menuBar()->actions())
            if (top->text() == QLatin1String("View") && top->menu())
                for (QAction *entry : top->menu()->actions())
                    if (entry->menu() && entry->text() == QLatin1String(submenu)) {
                        // The submenu refreshes its check marks on this signal. It is sent at each
                        // lookup, so the returned item shows the state after the latest change.
                        Q_EMIT entry->menu()->aboutToShow();
                        for (QAction *leaf : entry->menu()->actions())
                            if (leaf->text() == QLatin1String(title)) return leaf;
                    }
        return nullptr;
    };
    // Triggers the item as a key or click would and returns false when it is not there. From here
    // on the name hides the fixture's choose, which was needed above to fill the list.
    const auto choose = [&](const char *submenu, const char *title) {
        QAction *leaf = item(submenu, title);
        if (leaf) leaf->trigger();
        return leaf != nullptr;
    };

    struct Case {
        const char *submenu, *title;
        QString sortID;
        const char *key; // the Sort By item of sortID
        bool descending;
    };
    // The steps build on each other. Choosing another key keeps the direction: after Descending,
    // Subject and From stay descending until Ascending is chosen. The item From sorts by the ID
    // "Addresses", so the ID and the menu's name are given separately.
    const Case steps[] = {
        {"Sort By", "Date", QStringLiteral("Date"), "Date", false},
        {"Sort By", "Descending", QStringLiteral("Date"), "Date", true},
        // Choosing the checked direction keeps it.
        {"Sort By", "Descending", QStringLiteral("Date"), "Date", true},
        {"Sort By", "Subject", QStringLiteral("Subject"), "Subject", true},
        {"Sort By", "From", QStringLiteral("Addresses"), "From", true},
        {"Sort By", "Ascending", QStringLiteral("Addresses"), "From", false},
        {"Sort By", "Ascending", QStringLiteral("Addresses"), "From", false},
    };
    for (const Case &c : steps) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(choose(c.submenu, c.title));
        EXPECT_EQ(list->sortID(), c.sortID);
        EXPECT_EQ(list->isDescending(), c.descending);
        // The menu marks the sort key and the direction now in force.
        for (const char *key : {"Date", "Subject", "From", "Size"})
            EXPECT_EQ(item("Sort By", key)->isChecked(), qstrcmp(key, c.key) == 0) << key;
        // Exactly one of the two directions is marked, whichever item was chosen last.
        EXPECT_EQ(item("Sort By", "Descending")->isChecked(), c.descending);
        EXPECT_EQ(item("Sort By", "Ascending")->isChecked(), !c.descending);
    }

    const int size = ZMessageTableColumns::Size;
    // The column's state is read and not assumed, so the test holds whether Size is shown by
    // default or not. Two toggles must bring it back.
    const bool shown = list->isTableColumnShownWithTag(size);
    ASSERT_TRUE(choose("Columns", "Size"));
    EXPECT_NE(list->isTableColumnShownWithTag(size), shown);
    EXPECT_EQ(item("Columns", "Size")->isChecked(), !shown);
    ASSERT_TRUE(choose("Columns", "Size"));
    EXPECT_EQ(list->isTableColumnShownWithTag(size), shown);
}

TEST_F(ZMainWindowActionsTest, ShippedKeysActAsTheirMenuItemsAndNotWhenDisabled)
{
    // Loads the key bindings shipped with the program. They stay in force until TearDown removes
    // them.
    ostrel::setupKeymap(dataFolder(), ostrel::defaultKeyBindingPath());
    ZMiscProperty::sharedProperty()->setShowsWarningBeforeMovingMessagesToTrash(true);
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"),
                                  messagesOf({actionsMail("one", 1), actionsMail("two", 2), actionsMail("three", 3)}));
    // The first two are marked read, which leaves "three" as the one unread message that Space can
    // go on to.
    inbox->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {inbox->messages().at(0), inbox->messages().at(1)});
    ZMainWindowController *window = open();
    choose(window, inbox, 3);
    ZMessageTableController *list = window->messageTableController();
    ZTableView *table = list->messageTable();
    // The keys are sent to the table, and the bindings act through the window around it.
    table->setFocus();
    selectSubjects(window, {"one"});
    const auto selectedSubject = [&] {
        const auto item = list->selectedItem();
        return item ? item->subject() : QString();
    };

    QTest::keyClick(table, Qt::Key_J);
    EXPECT_EQ(selectedSubject(), QStringLiteral("two")) << "next message";
    QTest::keyClick(table, Qt::Key_K);
    EXPECT_EQ(selectedSubject(), QStringLiteral("one")) << "previous message";
    // Space pages through a message that fits and goes on to the unread one.
    QApplication::processEvents();
    QTest::keyClick(table, Qt::Key_Space);
    // Space passes over "two" because it is read, where J from the same row went to it.
    EXPECT_EQ(selectedSubject(), QStringLiteral("three")) << "read on";
    EXPECT_TRUE(table->hasFocus());

    // The key asks the same question as the menu item. No answer is scripted, so it is cancelled
    // and the message stays.
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_TRUE(zServeUntil([&] { return !alerts.isEmpty(); }, 5000));
    EXPECT_EQ(alerts, QStringList{deleteQuestionAskTitle + QStringLiteral(" | ") + deleteQuestionMovedText}) << "as the menu's Delete";

    // No row: Delete's item is disabled, and so is the key.
    alerts.clear();
    // The action needs a selected row. The item is checked as well as the key, since the key must
    // follow the item's state.
    table->selectionModel()->clearSelection();
    QApplication::processEvents();
    EXPECT_FALSE(validated(window, "deleteMessage:").enabled);
    QTest::keyClick(table, Qt::Key_Delete);
    // Time for a question that must not come, because the action would ask in a later pass of the
    // loop.
    QTest::qWait(50);
    EXPECT_TRUE(alerts.isEmpty());

    // A key bound to an action nobody here answers only logs.
    ASSERT_TRUE(ZKeyBindManager::defaultManager()->bindKey(QStringLiteral("x"),
                                                           QStringLiteral("createNewRuleWithMessage:")));
    // Started after the binding is made, so the name found in the log comes from the key press.
    ZLogCapture log;
    QTest::keyClick(table, Qt::Key_X);
    EXPECT_TRUE(log.contains(QStringLiteral("createNewRuleWithMessage:"))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(begun("ZMessageDeleteCommand"), 0);
}

TEST_F(ZMainWindowActionsTest, NewMailInAFolderReadToTheEndIsSelectedOnlyInTwoPaneMode)
{
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({actionsMail("old", 1)}));
    // The one message is marked read, so that selecting it leaves nothing unread in the folder.
    inbox->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), inbox->messages());
    ZMainWindowController *window = open();
    ZMessageTableController *list = window->messageTableController();
    choose(window, inbox, 1);
    selectSubjects(window, {"old"});
    // The folder's own property records that it was read to the end. It is set some time after the
    // selection, so it is awaited before new mail arrives.
    const auto readToTheEnd = [&] { return inbox->property()->boolForKey(QStringLiteral("ReadAllMessages")); };
    ASSERT_TRUE(zServeUntil(readToTheEnd, 5000));
    const auto selectedSubject = [&] {
        const auto item = list->selectedItem();
        return item ? item->subject() : QString();
    };

    // Beside the message pane the user reads on by hand: the selection stays.
    inbox->appendMessages(messagesOf({actionsMail("new one", 2)}));
    // The new row is there, so an unchanged selection is a decision and not a delay in loading.
    ASSERT_TRUE(zServeUntil([&] { return list->sortedMessages().size() == 2; }, 10000));
    EXPECT_EQ(selectedSubject(), QStringLiteral("old"));

    // Read again to the end; without the pane the new message is selected.
    inbox->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), inbox->messages());
    // The second arrival has to start from the same state as the first, so that the pane is the
    // one difference between them.
    ASSERT_TRUE(zServeUntil(readToTheEnd, 5000));
    window->setTwoPaneMode(true);
    inbox->appendMessages(messagesOf({actionsMail("new two", 3)}));
    ASSERT_TRUE(zServeUntil([&] { return list->sortedMessages().size() == 3; }, 10000));
    EXPECT_EQ(selectedSubject(), QStringLiteral("new two"));
}

} // namespace

namespace {

// The address picker or the history panel as a receiver of
// "selectRecipients:" sees them: a type and a list of address objects.
class ZWindowRecipientsSender : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 recipientType MEMBER recipientType)
public:
    // Invokable, so a receiver can ask for the addresses by name through the meta-object without
    // knowing this class.
    Q_INVOKABLE QVariantList addresses() const { return list; }
    // Reached as a property in the same way. In the test below the value 1 puts the addresses into
    // Cc.
    qint64 recipientType = 0;
    // Each entry is an address object wrapped in a variant, not a string.
    QVariantList list;
};

} // namespace

TEST_F(ZMainWindowActionsTest, AddingSendersReachesTheAddressBooksEntryPanelOncePerSender)
{
    // An empty folder of the test's own, so the user's contacts are neither read nor changed.
    ZTempDir cards;
    m_defaults->setObject(cards.path(), QStringLiteral("ZABContactsFolder"));
    // The loader is reset after the folder is set, so that it starts afresh with that folder. The
    // reset at the end does the same before the folder is removed.
    ostrel::resetAddressBookLoader();
    ASSERT_TRUE(ZOLoadAddressBookBundle());
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({actionsMail("one", 1), actionsMail("two", 2)}));
    ZMainWindowController *window = open();
    choose(window, inbox, 2);
    selectSubjects(window, {QStringLiteral("one"), QStringLiteral("two")});
    // The plug-in's panel runs modally: note what it offers, then cancel it.
    QStringList offered;
    // A modal panel runs its own event loop inside the action, so the test cannot act in the next
    // line. The timer fires in that inner loop and answers from there.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The tick does nothing until a dialog is up and visible. The timer keeps running after
        // the first one, so a panel opened for the second message would add another entry.
        auto *panel = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible()) return;
        // Fields without an @, such as empty ones, are passed over. What is left is the sender as
        // the panel offers it.
        for (QLineEdit *field : panel->findChildren<QLineEdit *>())
            if (field->text().contains(QLatin1Char('@'))) offered << field->text();
        // Cancelling closes the panel without storing a card.
        panel->reject();
    });
    answer.start(20);
    window->addSenderToAddressBook(nullptr);
    EXPECT_TRUE(zServeUntil([&] { return !offered.isEmpty(); }, 20000));
    answer.stop();
    // Both messages come from the same sender, so one entry is expected for two selected rows.
    EXPECT_EQ(offered, QStringList{QStringLiteral("Ann <ann@example.org>")}) << "the sender of both messages, once";
    ostrel::resetAddressBookLoader();
}

TEST_F(ZMainWindowActionsTest, RecipientsWithNoComposerInFrontOpenANewComposerWithThem)
{
    // Made directly and not with popAccount, as the composer just needs an account to write from
    // and nothing is received. The fixture does not know it, so the test removes it itself at the
    // end.
    auto account = std::make_shared<ZPOP3Account>(
        QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")},
                    {QStringLiteral("Sending"), QVariantMap{{QStringLiteral("EmailAddress"), QStringLiteral("me@a.example")}}}});
    ZAccountManager::sharedAccountManager()->addAccount(account);
    ZMainWindowController *window = open();
    ZWindowRecipientsSender sender;
    sender.recipientType = 1;
    // Parsed from one line into two addresses, one with a name and one without, to show that both
    // forms arrive in the header.
    for (const auto &address : ZInetAddress::addressesWithString(QStringLiteral("Ann <ann@b.example>, cy@b.example")))
        sender.list << zVariant(address);
    const ZSelector action("selectRecipients:");
    // What the picker does: the front main window's chain.
    QObject *target = zak::targetForAction(action, nullptr, window);
    // With no composer open, the search for a responder has to end at the main window.
    ASSERT_EQ(target, window);
    ASSERT_TRUE(zak::performAction(target, action, &sender));
    // A copy of the list, so the composers can be closed in the loop below while the program's own
    // list changes.
    const QList<ZOEditorDocument *> composers = ZOEditorDocument::documents();
    ASSERT_EQ(composers.size(), 1);
    OSTHeaderView *header = composers.first()->headerView();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->ccHeaderValue(), QStringLiteral("Ann <ann@b.example>, cy@b.example"));
    // The Cc field has to be made visible, or the user would not see where the recipients went.
    EXPECT_FALSE(header->isCcHeaderHidden());
    EXPECT_TRUE(header->toHeaderValue().isEmpty());
    for (ZOEditorDocument *composer : composers)
        composer->close();
    // Closed composers may be deleted later by the loop. This carries out those deletions now,
    // before the account they were opened with is removed.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ZAccountManager::sharedAccountManager()->removeAccount(account);
}

TEST_F(ZMainWindowActionsTest, TheMenusShowAndHideThePickerOpenAtLaunchAndTheHistoryPanel)
{
    ZTempDir cards;
    m_defaults->setObject(cards.path(), QStringLiteral("ZABContactsFolder"));
    // The state an earlier run leaves when it quits with the picker open. It must be set before
    // the panels are installed below.
    m_defaults->setBool(true, QStringLiteral("ShowAddressPicker"));
    ostrel::resetAddressBookLoader();
    ASSERT_TRUE(ZOLoadAddressBookBundle());
    ZAppMenus menus(*m_actions);
    ZProgramWiring::installAddressPanels(menus);
    // Validates a fresh item on each call, so the title shows the panel's state at that moment.
    const auto item = [&menus](const char *action) {
        ZMenuItem menuItem;
        menuItem.action = QString::fromLatin1(action);
        menuItem.enabled = menus.validateMenuItem(menuItem);
        return menuItem;
    };
    // Open at the last quit: open again.
    EXPECT_TRUE(item("toggleAddressPickerShown:").enabled);
    EXPECT_EQ(item("toggleAddressPickerShown:").title, QStringLiteral("Hide Addresses"));
    // Static, so it tells whether the menus answer this action at all, apart from the present
    // state.
    ASSERT_TRUE(ZAppMenus::performsAction(QStringLiteral("toggleAddressPickerShown:")));
    EXPECT_TRUE(menus.performAction(item("toggleAddressPickerShown:")));
    EXPECT_EQ(item("toggleAddressPickerShown:").title, QStringLiteral("Show Addresses"));
    // Hiding the picker also clears the stored setting, so the next launch leaves it closed.
    EXPECT_FALSE(m_defaults->boolForKey(QStringLiteral("ShowAddressPicker")));

    // The history panel starts hidden, and its title names what choosing the item will do.
    EXPECT_EQ(item("toggleAddressHistoryShown:").title, QStringLiteral("Show Previous Recipients"));
    EXPECT_TRUE(menus.performAction(item("toggleAddressHistoryShown:")));
    EXPECT_TRUE(ZAddressHistoryPanel::sharedAddressHistoryPanel()->isWindowVisible());
    EXPECT_EQ(item("toggleAddressHistoryShown:").title, QStringLiteral("Hide Previous Recipients"));
    EXPECT_TRUE(menus.performAction(item("toggleAddressHistoryShown:")));
    EXPECT_FALSE(ZAddressHistoryPanel::sharedAddressHistoryPanel()->isWindowVisible());
    // The panel is shared by the process, so it is removed here and a later test starts without
    // one.
    ZAddressHistoryPanel::deleteSharedAddressHistoryPanel();
    ostrel::resetAddressBookLoader();
}

namespace {

// Records what the main window asks of the composer: the kind, the
// messages' subjects and the account.
class ZWindowRecordingComposer : public ZComposerDocuments {
public:
    // Like all the overrides here, this opens nothing and just passes its kind, messages and
    // account to note(), which turns them into one line of text.
    void newMessageWithAccount(const std::shared_ptr<ZMailAccount> &account) override { note("new", {}, account); }
    void replyMessage(const std::shared_ptr<ZMessage> &message, bool toAll,
                      const std::shared_ptr<ZMailAccount> &account) override
    {
        note(toAll ? "reply all" : "reply", {message}, account);
    }
    void forwardMessageAsInline(const std::shared_ptr<ZMessage> &message,
                                const std::shared_ptr<ZMailAccount> &account) override
    {
        note("forward inline", {message}, account);
    }
    void forwardMessagesAsAttachment(const QList<std::shared_ptr<ZMessage>> &messages,
                                     const std::shared_ptr<ZMailAccount> &account) override
    {
        note("forward as attachments", messages, account);
    }
    void resendMessage(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account) override
    {
        note("send again", {message}, account);
    }
    void editMessage(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account) override
    {
        note("edit", {message}, account);
    }
    // One line for each call, in order, such as "reply: one (Home)". Tests clear it between cases.
    QStringList requests;

private:
    // A null message becomes "(none)" and a null account "no account", so a wrong call shows as
    // readable text and does not crash the test.
    void note(const char *kind, const QList<std::shared_ptr<ZMessage>> &messages,
              const std::shared_ptr<ZMailAccount> &account)
    {
        QStringList subjects;
        for (const auto &message : messages)
            subjects << (message ? message->subject() : QStringLiteral("(none)"));
        requests << QString::fromLatin1(kind) + QStringLiteral(": ") + subjects.join(QLatin1Char(','))
                        + QStringLiteral(" (") + (account ? account->name() : QStringLiteral("no account"))
                        + QLatin1Char(')');
    }
};

// Answers every application-modal panel that opens by cancelling it,
// noting its class and name.
class ZModalCanceller {
public:
    ZModalCanceller()
    {
        // The timer also fires inside the loop of a modal dialog, which is how a dialog can be
        // closed while the action that opened it has not returned. The connection ends with the
        // timer, so cancelling stops when this object goes out of scope.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            auto *dialog = qobject_cast<QDialog *>(modal);
            if (!dialog || !dialog->isVisible()) return;
            // Written as "class/name". A dialog without an object name gives just the class and
            // the slash, as in "ZImportPanel/".
            seen << QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char('/') + dialog->objectName();
            // Rejecting hides the dialog, so the next tick does not note it a second time.
            dialog->reject();
        });
        m_timer.start(20);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

} // namespace

TEST_F(ZMainWindowActionsTest, ReplyForwardAndSendAgainReachTheComposerWithTheFocusedMessage)
{
    const auto composer = std::make_shared<ZWindowRecordingComposer>();
    ZComposerDocuments::setSharedComposer(composer);
    // Runs on every way out, also when an ASSERT returns early, so the recorder does not stay
    // installed for later tests.
    const auto forget = qScopeGuard([] { ZComposerDocuments::setSharedComposer(nullptr); });
    // The folder belongs to this account, and its name is what each request must carry in
    // brackets.
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("bob@example.org"));
    const auto inbox = openFolder(home, QStringLiteral("Inbox"), messagesOf({actionsMail("one", 1), actionsMail("two", 2)}));
    ZMainWindowController *window = open();
    choose(window, inbox, 2);
    struct Case {
        const char *name;
        QStringList selected;
        void (ZMainWindowController::*action)(QObject *);
        QString request;
        // Whether the action must leave the original text to quote. Forwarding as attachments and
        // sending again quote nothing.
        bool quotes;
    };
    const Case cases[] = {
        {"reply", {"one"}, &ZMainWindowController::replyDocument, "reply: one (Home)", true},
        {"reply all", {"two"}, &ZMainWindowController::replyToAllDocument, "reply all: two (Home)", true},
        {"forward", {"one"}, &ZMainWindowController::forwardDocument, "forward inline: one (Home)", true},
        {"forward as attachments", {"one", "two"}, &ZMainWindowController::forwardMessageAsAttachment,
         "forward as attachments: one,two (Home)", false},
        {"send again", {"two"}, &ZMainWindowController::sendAgain, "send again: two (Home)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The requests and the quote pasteboard are both emptied, so that nothing left by the case
        // before can satisfy this one.
        composer->requests.clear();
        ostrel::ZQuotePasteboard::quotePasteboard().clearContents();
        selectSubjects(window, c.selected);
        (window->*c.action)(nullptr);
        EXPECT_EQ(composer->requests, QStringList{c.request});
        if (!c.quotes) continue;
        // What the composer quotes is put on the quote pasteboard first.
        const QMimeData *quote = ostrel::ZQuotePasteboard::quotePasteboard().contents();
        ASSERT_TRUE(quote);
        EXPECT_TRUE(quote->text().contains(QStringLiteral("The body of ") + c.selected.first())) << quote->text().toStdString();
    }
    // Nothing selected: nothing is asked of the composer.
    composer->requests.clear();
    // An empty list of rows with Replace clears the selection. All five actions are then called
    // again, directly and past their disabled items.
    zak::selectRows(window->messageTableController()->messageTable(), {}, zak::ZSelectionChange::Replace);
    QApplication::processEvents();
    for (const Case &c : cases)
        (window->*c.action)(nullptr);
    EXPECT_TRUE(composer->requests.isEmpty()) << composer->requests.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ZMainWindowActionsTest, APaneThatIsNotInstalledBeepsAndLogs)
{
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({actionsMail("one", 1)}));
    ZMainWindowController *window = open();
    choose(window, inbox, 1);
    selectSubjects(window, {QStringLiteral("one")});
    // A message and an account are selected, so that the three actions have something to work on
    // and do not stop earlier for want of a selection.
    selectTreeRows(window, {window->folderTreeController()->accountNode(localAccount().get())});
    // No pane bundle is found where the window looks.
    ZPreferencesController *preferences = ZPreferencesController::sharedPreferencesController();
    // The search path takes effect with the reload that follows. Both steps are repeated in the
    // guard below to bring the real panes back.
    preferences->setSearchPaths({QStringLiteral("Contents/NoPreferencePanes")});
    preferences->reloadBundles();
    // The controller is shared by the process, so the path is restored even when a check ends the
    // test early.
    const auto restore = qScopeGuard([preferences] {
        preferences->window()->hide();
        preferences->setSearchPaths({QStringLiteral("Contents/PreferencePanes")});
        preferences->reloadBundles();
    });
    // Begins after the reload, so the lines found below come from the three actions.
    ZLogCapture log;
    window->editAccount(nullptr);
    window->createRule(nullptr);
    window->createFilter(nullptr);
    for (const char *line : {"editAccount:: the pane com.pellwick.Ostrel.Accounts is not installed",
                             "createNewRuleWithMessage: the pane com.pellwick.Ostrel.Rules is not installed",
                             "createNewFilterWithMessage: the pane com.pellwick.Ostrel.Filters is not installed"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line;
    EXPECT_FALSE(log.contains(QStringLiteral("does not answer")));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ZMainWindowActionsTest, FocusNextWalksThePanesAndWrapsIntoTheFolderTree)
{
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({actionsMail("one", 1)}));
    ZMainWindowController *window = open();
    choose(window, inbox, 1);
    selectSubjects(window, {QStringLiteral("one")});
    const QList<QWidget *> chain = window->keyViewChain();
    QWidget *tree = window->folderTreeController()->folderTree();
    QWidget *table = window->messageTableController()->messageTable();
    // The chain is checked before its places are used: the tree is first, the list second, and at
    // least one more pane follows.
    ASSERT_GE(chain.size(), 3);
    ASSERT_EQ(chain.first(), tree);
    ASSERT_EQ(chain.at(1), table);
    tree->setFocus();
    window->focusNext(nullptr);
    EXPECT_TRUE(table->hasFocus()) << "from the tree to the list";
    window->focusNext(nullptr);
    // The message pane may hand the focus to a widget inside it, so a child of the pane counts as
    // well.
    EXPECT_TRUE(chain.at(2) == QApplication::focusWidget() || chain.at(2)->isAncestorOf(QApplication::focusWidget()))
        << "from the list to the message";
    chain.last()->setFocus();
    window->focusNext(nullptr);
    EXPECT_TRUE(tree->hasFocus()) << "past the last pane: the folder tree";
    // Going back from the first pane stays there and does not wrap to the last, unlike going
    // forward from the last.
    window->focusPrevious(nullptr);
    EXPECT_TRUE(tree->hasFocus()) << "before the first pane: the folder tree again";
}

TEST_F(ZMainWindowActionsTest, TheModalPanelsOpenAndCancelWithoutActing)
{
    // A folder with a message of the local account, and an online IMAP
    // account whose mirror Inbox holds one.
    const auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({actionsMail("one", 1)}));
    const auto imap = makeAccount(true);
    const auto mirrorInbox = serverAndMirror(QStringLiteral("INBOX"), {"kept"});
    ZMainWindowController *window = open();
    ZFolderTreeController *tree = window->folderTreeController();
    static_cast<QTreeView *>(tree->folderTree())->expandAll();
    std::shared_ptr<ZFolderTreeNode> inboxNode;
    std::shared_ptr<ZFolderTreeNode> mirrorNode;
    // Rows and their message counts appear some time after the window opens, so the nodes are
    // looked up on each pass until both are there with a count above 0.
    ASSERT_TRUE(zServeUntil([&] {
        inboxNode = tree->nodeForFolder(*inbox);
        mirrorNode = tree->nodeForFolder(*mirrorInbox);
        return inboxNode && mirrorNode && inboxNode->messageCount() > 0 && mirrorNode->messageCount() > 0;
    }, 20000));

    struct Case {
        const char *name;
        std::shared_ptr<ZFolderTreeNode> row;
        void (ZMainWindowController::*action)(QObject *);
        QString panel; // the dialog's class and name; empty: a question
        // Set for the actions that work on selected messages. The others work on the tree row.
        bool onMessages;
    };
    // Each action is called on the row it needs: the IMAP mirror folder for the cache, an account
    // for subscribing and importing, a folder for exporting. Panels are told apart by name where
    // the class is a general one, such as QFileDialog.
    const Case cases[] = {
        {"empty cache", mirrorNode, &ZMainWindowController::emptyCache, {}, false},
        {"subscription", tree->accountNode(imap.get()), &ZMainWindowController::showSubscribePanel,
         QStringLiteral("ZIMAPSubscribePanel/"), false},
        {"import", tree->accountNode(localAccount().get()), &ZMainWindowController::importMailAppMailbox,
         QStringLiteral("ZImportPanel/"), false},
        {"import mbox", tree->accountNode(localAccount().get()), &ZMainWindowController::importUnixMailbox,
         QStringLiteral("QFileDialog/ImportPanel"), false},
        {"export", inboxNode, &ZMainWindowController::exportFolderAsUnixMailbox,
         QStringLiteral("QFileDialog/ChooseDirectoryPanel"), false},
        {"save attachments", inboxNode, &ZMainWindowController::saveAttachments,
         QStringLiteral("QFileDialog/ChooseDirectoryPanel"), true},
        {"extract", inboxNode, &ZMainWindowController::extractMessages, QStringLiteral("QDialog/FolderSelector"), true},
        {"combine", inboxNode, &ZMainWindowController::combinePartialMessages, QStringLiteral("QDialog/FolderSelector"),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectTreeRows(window, {c.row});
        // Choosing the folder in the list comes after the tree row is selected, so that the list
        // surely shows this folder when the row is picked.
        if (c.onMessages) {
            choose(window, inbox, 1);
            selectSubjects(window, {QStringLiteral("one")});
        }
        alerts.clear();
        {
            // Lives for one case, so its list starts empty and its timer cannot close a panel of
            // the next case.
            ZModalCanceller canceller;
            (window->*c.action)(nullptr);
            if (c.panel.isEmpty())
                EXPECT_TRUE(zServeUntil([&] { return !alerts.isEmpty(); }, 20000));
            else
                EXPECT_TRUE(zServeUntil([&] { return !canceller.seen.isEmpty(); }, 20000));
            QApplication::processEvents();
            // Compares the whole list, so a second panel would fail the case too. The question
            // about the cache opens no dialog, because the responder answers it.
            EXPECT_EQ(canceller.seen, c.panel.isEmpty() ? QStringList() : QStringList{c.panel});
        }
        if (c.panel.isEmpty())
            EXPECT_EQ(alerts, QStringList{QStringLiteral("Are you sure you want to empty the cache? | This will delete "
                                                         "all headers and message files in the selected folders from "
                                                         "your computer. Click Files Only to remove downloaded message "
                                                         "files only. Messages stored on the mail server will not be "
                                                         "affected.")});
        else
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // A command started in spite of the cancelling would have begun by the end of this wait
        // and be counted below.
        waitForJobs();
    }
    // Cancelled: no command ran, nothing changed.
    for (const char *command : {"ZIMAPEmptyCacheCommand", "ZOMailImportCommand", "ZMessageImportCommand",
                                "ZMessageExportCommand", "ZAttachmentSaveCommand", "ZMessageExtractCommand",
                                "ZMessageCombineCommand"})
        EXPECT_EQ(begun(command), 0) << command;
    // The contents are compared as well as the commands, so a change made by some other road would
    // be noticed.
    EXPECT_EQ(subjectsIn(mirrorInbox), QStringList{"kept"});
    EXPECT_EQ(subjectsIn(inbox), QStringList{"one"});
}

// Redirect runs the real panel modally for the selected messages, from the
// focused message's account; Send hands the resent copies to the send road
// and marks the sources; a cancelled panel sends and marks nothing.
TEST_F(ZMainWindowActionsTest, RedirectRunsThePanelForTheSelectedMessagesAndMarksThemOnceSent)
{
    // Installs the real sheet as the redirect panel, so the test types into the same fields as a
    // user.
    ZRedirectPanel::setRedirectPanel(std::make_shared<ZRedirectSheet>());
    QList<std::shared_ptr<ZMessage>> handed;
    QString handedAccount;
    // Takes the place of the send road: it keeps the messages and the account's name and returns
    // true, for accepted. The marking of the sources depends on that step, so no server is needed.
    ZMessageViewerController::setMessageSender(
        [&](const QList<std::shared_ptr<ZMessage>> &messages, std::shared_ptr<ZMailAccount> account) {
            handed = messages;
            handedAccount = account ? account->name() : QString();
            return true;
        });
    // The sender refers to local variables of this test, so it must be removed before they go. The
    // guard is declared after them and is therefore destroyed first.
    const auto forget = qScopeGuard([] {
        ZRedirectPanel::setRedirectPanel(nullptr);
        ZMessageViewerController::setMessageSender(nullptr);
    });
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("bob@example.org"));
    const auto inbox = openFolder(home, QStringLiteral("Inbox"),
                                  messagesOf({actionsMail("one", 1), actionsMail("two", 2), actionsMail("three", 3)}));
    ZMainWindowController *window = open();
    choose(window, inbox, 3);
    selectSubjects(window, {QStringLiteral("one"), QStringLiteral("two")});
    // Reads the mark from the folder's own messages, not from the copies handed over. The names
    // are sorted so that the folder's order does not matter.
    const auto redirected = [&] {
        QStringList subjects;
        for (const auto &message : inbox->messages())
            if (message->containsUserFlag(QStringLiteral("Redirected"))) subjects << message->subject();
        subjects.sort();
        return subjects;
    };
    // Cancel comes first, while nothing is marked or handed over yet. After a Send the same checks
    // could not tell a correct Cancel from a wrong one.
    for (const bool send : {false, true}) {
        SCOPED_TRACE(send ? "Send" : "Cancel");
        bool seen = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            // Waits until the active modal window is the redirect sheet and visible, as keys typed
            // earlier would be lost.
            auto *panel = dynamic_cast<ZRedirectSheetWindow *>(QApplication::activeModalWidget());
            if (!panel || !panel->isVisible()) return;
            // Stopped before any key is sent, so that another tick cannot type the address a
            // second time.
            answer.stop();
            seen = true;
            // The panel starts with the account of the focused message.
            EXPECT_EQ(panel->accountPopUp()->currentText(), QStringLiteral("Home"));
            QTest::keyClicks(panel->recipientField(0), QStringLiteral("z@q.example"));
            // Return sends and Escape cancels, both from the recipient field, so the keys of the
            // panel are tested along the way.
            QTest::keyClick(panel->recipientField(0), send ? Qt::Key_Return : Qt::Key_Escape);
        });
        answer.start(20);
        window->redirect(nullptr);
        // Both conditions are needed: before the panel opens there is no modal window either, and
        // seen tells the two moments apart.
        ASSERT_TRUE(zServeUntil([&] { return seen && !QApplication::activeModalWidget(); }, 20000));
        waitForJobs();
        QApplication::processEvents();
        if (!send) {
            EXPECT_TRUE(handed.isEmpty());
            EXPECT_TRUE(redirected().isEmpty());
        }
    }
    // The third message was not selected and must not be among the copies.
    ASSERT_EQ(handed.size(), 2) << "one resent copy per selected message";
    EXPECT_EQ(handedAccount, QStringLiteral("Home"));
    for (const auto &copy : handed)
        EXPECT_EQ(copy->headerForName(QStringLiteral("Resent-To")), QByteArray("z@q.example"));
    // The marks are set some time after the panel closes, so they are awaited and then compared by
    // name.
    EXPECT_TRUE(zServeUntil([&] { return redirected().size() == 2; }, 20000));
    EXPECT_EQ(redirected(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

#include "ZMainWindowActionsTest.moc"
