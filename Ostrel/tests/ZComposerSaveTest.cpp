// Save, Save as Template and discarding from the composer against real
// stores: local folders of a POP3 account made by the test and the private
// Dovecot. Saving again replaces the stored copy (one draft, the latest
// text); a template keeps the template it came from; discarding moves to
// the Trash or deletes for good; a store that fails keeps the window with
// the reason; Cancel on the progress sheet stops a save whose job waits.
#include "ZComposerTestSupport.h"
#include "ZMailCommandsTestSupport.h"
#include "ZTestCommands.h"

#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZJobAdmissionRules.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/window/ZMainMenu.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/application/ZActions.h"
#include "ZBasic/jobs/ZJobCenter.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextCursor>
#include <QTextDocument>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// One job at a time: a job posted while another runs waits.
class ZOneJobAtATime : public ZJobAdmissionRules {
public:
    // A job equal to one already listed is refused outright. Any other job is listed, and
    // shouldExecute holds it back while something runs.
    bool shouldAdd(const ZJobRoster &roster) const override { return !roster.equalJobListed; }
    bool shouldExecute(const ZJobRoster &roster) const override { return roster.running.isEmpty(); }
    FailureReport failureReport(const ZCommandScope &) const override { return FailureReport::Alert; }
};

// Null until a widget of this type and name is on screen, which lets tests poll it inside
// zServeUntil.
template <typename Box> Box *shown(const QString &name)
{
    return shownWidget<Box>(name);
}

// Fixture with the program's real command factory, sender and draft saver, so that Save in a
// composer runs the actual job against a local folder or the server. Results are read back from
// the store and not from the composer.
class ZComposerSaveTest : public ZMailCommandsTest {
protected:
    void SetUp() override
    {
        ZMailCommandsTest::SetUp();
        m_application = startComposerApplication();
        ZAccountCommandFactory::setSharedFactory(std::make_shared<ZOAccountCommandFactory>());
        ZOEditorDocument::installSending();
        ZOEditorDocument::installSaving();
    }
    // Closing composers and waiting for their jobs comes first, since a job still running may need
    // the saver and the factory. The process-wide hooks are then cleared, so the next test starts
    // without them.
    void TearDown() override
    {
        closeComposers();
        waitForComposerJobs(30000);
        ZAppController::setAdmissionRules(nullptr);
        ZOEditorDocument::setSender(nullptr);
        ZOEditorDocument::setDraftSaver(nullptr);
        ZAccountCommandFactory::setSharedFactory(nullptr);
        stopComposerApplication(m_application);
        ZMailCommandsTest::TearDown();
    }

    std::shared_ptr<ZMailAccount> localMailAccount()
    {
        return popAccount(QStringLiteral("Home"), QStringLiteral("me@example.org"));
    }
    // makeAccount fills m_account with an account on the test server. The sender address is added
    // here, as the composer needs one for its From.
    std::shared_ptr<ZMailAccount> dovecotAccount()
    {
        makeAccount();
        m_account->sendingProperty()->setAddrSpec(QStringLiteral("road@example.org"));
        return m_account;
    }
    // Creates the folder if it is missing and returns the same pointer, so a call can wrap the
    // lookup. An existing folder is left as it is.
    static std::shared_ptr<ZFolder> madeFolder(const std::shared_ptr<ZFolder> &folder)
    {
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        return folder;
    }
    // A composer on a new message (or the stored one) with its window.
    static ZOEditorDocument *composerFor(const std::shared_ptr<ZMailAccount> &account,
                                         const std::shared_ptr<ZMessage> &message = nullptr)
    {
        ZOEditorDocument *composer = ZOEditorDocument::withMessage(message, account);
        composer->makeWindow();
        composer->showWindows();
        return composer;
    }
    // The user's typing: the whole text replaced (one change of the document).
    static void typeText(ZOEditorDocument *composer, const QString &text)
    {
        QTextCursor cursor(composer->undoDocument());
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
    }
    // Save as the menu gives it, until the composer is clean and waits for nothing.
    static bool saved(ZOEditorDocument *composer)
    {
        // A clean document alone does not end the wait: the pending job must be gone too, or the
        // next save could meet the previous one. A save that fails leaves the document edited, and
        // the result is false after 30 seconds.
        composer->saveDocument(nullptr);
        return zServeUntil([&] { return !composer->isDocumentEdited() && !composer->pendingJob(); }, 30000);
    }
    static bool closes(ZOEditorDocument *composer)
    {
        // The composer may be deleted after closing, so either a null pointer or a closed composer
        // counts.
        QPointer<ZOEditorDocument> watched(composer);
        return zServeUntil([&] { return !watched || watched->isClosed(); }, 30000);
    }
    // Buttons are matched by their visible label, so callers pass the localized text. A failed
    // assertion leaves just this helper; the calling test carries on.
    static void answerSheet(const QString &name, const QString &button)
    {
        QMessageBox *sheet = nullptr;
        ASSERT_TRUE(zServeUntil([&] { return (sheet = shown<QMessageBox>(name)) != nullptr; }, 30000)) << name.toStdString();
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *candidate : sheet->buttons())
            if (candidate->text() == button) chosen = candidate;
        ASSERT_TRUE(chosen) << button.toStdString();
        chosen->click();
    }
    // Each stored message of the local folder: its subject, body and flags.
    struct Stored {
        QString subject;
        QByteArray body;
        bool draft = false;
        bool isTemplate = false;
        QString messageID;
    };
    static QList<Stored> storedIn(const std::shared_ptr<ZFolder> &folder)
    {
        QList<Stored> stored;
        if (!folder->exists()) return stored;
        // An open folder is read as it is and stays open. A closed one is opened read-only for the
        // reading and closed again, so the caller finds its state unchanged.
        const bool wasOpen = folder->isOpened();
        if (!wasOpen) folder->openWithMode(ZFolder::ReadOnly);
        // An open folder may still list messages already expunged. They are passed over, or a
        // replaced draft would be counted as a second one.
        for (const auto &message : folder->messages())
            if (!message->isExpunged())
                stored << Stored{message->subject(), message->content(), message->containsSystemFlags(ZFlags::Draft),
                                 message->containsUserFlag(QStringLiteral("Template")), message->messageID()};
        if (!wasOpen) folder->close(false);
        return stored;
    }
    // What Dovecot holds in its Drafts: Message-ID, flags and body of each.
    QByteArray serverDrafts()
    {
        QString failure;
        // Asks the server itself, past the program's own view of the mailbox. Each message adds
        // one "hdr.message-id:" field, which tests count to get the number of drafts; an empty
        // mailbox gives empty output.
        const QByteArray fetched = s_server->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), user(),
                                                      QStringLiteral("hdr.message-id flags body"),
                                                      QStringLiteral("mailbox"), QStringLiteral("Drafts"),
                                                      QStringLiteral("ALL")},
                                                     &failure);
        return fetched;
    }

    std::shared_ptr<ZAppController> m_application;
};

} // namespace

TEST_F(ZComposerSaveTest, SavingTwiceLeavesOneDraftWithTheLatestText)
{
    for (const bool onDovecot : {false, true}) {
        SCOPED_TRACE(onDovecot ? "Dovecot" : "local folders");
        const auto account = onDovecot ? dovecotAccount() : localMailAccount();
        ZOEditorDocument *composer = composerFor(account);
        composer->headerView()->setToHeaderValue(QStringLiteral("bob@example.org"));
        composer->headerView()->setSubjectHeaderValue(QStringLiteral("Plans"));
        typeText(composer, QStringLiteral("first words"));
        ASSERT_TRUE(saved(composer));
        // The ID of the first stored copy. Saving again builds a message with a new ID, and the
        // checks below use the second one to tell which copy survived.
        const QString firstID = composer->message()->messageID();
        typeText(composer, QStringLiteral("second words"));
        ASSERT_TRUE(composer->isDocumentEdited());
        ASSERT_TRUE(saved(composer));
        const QString secondID = composer->message()->messageID();
        EXPECT_NE(firstID, secondID);
        EXPECT_FALSE(composer->isClosed()) << "saving keeps the window";

        if (onDovecot) {
            QByteArray drafts;
            // Polled, because the composer may be clean before the server has dropped the replaced
            // copy. The last answer is kept in drafts for the checks that follow.
            EXPECT_TRUE(zServeUntil(
                [&] {
                    drafts = serverDrafts();
                    return drafts.count("hdr.message-id:") == 1;
                },
                30000))
                << drafts.toStdString();
            EXPECT_TRUE(drafts.contains(secondID.toUtf8())) << drafts.toStdString();
            EXPECT_TRUE(drafts.contains("second words")) << drafts.toStdString();
            EXPECT_TRUE(drafts.contains("\\Draft")) << drafts.toStdString();
        } else {
            const QList<Stored> drafts = storedIn(account->localDraftFolder());
            // Asserted, not just expected, because the next lines read the first element.
            ASSERT_EQ(drafts.size(), 1);
            EXPECT_EQ(drafts[0].messageID, secondID);
            EXPECT_TRUE(drafts[0].body.contains("second words")) << drafts[0].body.toStdString();
            EXPECT_TRUE(drafts[0].draft);
        }
        composer->close();
    }
}

TEST_F(ZComposerSaveTest, SavingANeverSavedReplyMarksItsSourceAnsweredOnce)
{
    const auto account = localMailAccount();
    const auto inbox = madeFolder(account->localStore()->folderForName(QStringLiteral("Inbox")));
    put(inbox, {messageBytes("Question")}, 0);
    // Opened for writing, since the save has to set the Answered flag on the source message. The
    // folder stays open to the end of the test, so the flag can be watched on the same message
    // object.
    inbox->openWithMode(ZFolder::ReadWrite);
    const auto source = inbox->messages().first();
    ZOEditorDocument *reply = ZOEditorDocument::asReply(source, false, account);
    reply->makeWindow();
    reply->showWindows();
    typeText(reply, QStringLiteral("An answer"));

    ASSERT_TRUE(saved(reply));
    EXPECT_TRUE(zServeUntil([&] { return source->containsSystemFlags(ZFlags::Answered); }, 30000))
        << "marked at the first save";
    // The flag is removed by hand. Otherwise it would still be there from the first save, and a
    // second marking could not be told apart.
    source->removeSystemFlags(ZFlags::Answered);
    typeText(reply, QStringLiteral("A better answer"));
    ASSERT_TRUE(saved(reply));
    // That nothing happened can be judged only after the work is over, so the test waits for the
    // running jobs before it looks at the flag.
    zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); }, 30000);
    EXPECT_FALSE(source->containsSystemFlags(ZFlags::Answered)) << "a second save marks nothing";
    // The reply no longer refers to any source message, which leaves later saves nothing to mark.
    EXPECT_TRUE(reply->originalMessages().isEmpty());
    inbox->close(false);
}

TEST_F(ZComposerSaveTest, SaveAsTemplateReplacesTheDraftAndKeepsTheTemplateItCameFrom)
{
    const auto account = localMailAccount();
    ZOEditorDocument *composer = composerFor(account);
    composer->headerView()->setSubjectHeaderValue(QStringLiteral("Weekly"));
    typeText(composer, QStringLiteral("Hello all"));
    ASSERT_TRUE(saved(composer));
    ZMenuItem item;
    item.action = QStringLiteral("saveDocumentAsTemplate:");
    // The composer has just been saved and has no unsaved change, yet Save as Template has to stay
    // available.
    EXPECT_TRUE(composer->validateMenuItem(item));

    composer->saveDocumentAsTemplate(nullptr);
    ASSERT_TRUE(closes(composer)) << "a saved template closes the composer";
    const auto drafts = account->localDraftFolder();
    QList<Stored> stored = storedIn(drafts);
    ASSERT_EQ(stored.size(), 1) << "the draft made way for the template";
    EXPECT_TRUE(stored[0].isTemplate);
    // The message is stored as a template instead of a draft, not as both.
    EXPECT_FALSE(stored[0].draft);
    EXPECT_TRUE(stored[0].body.contains("Hello all"));

    // Editing the template and saving it as a template again keeps both.
    drafts->openWithMode(ZFolder::ReadWrite);
    // The message belongs to the open folder, so the folder is closed only after this composer has
    // closed.
    ZOEditorDocument *fromTemplate = composerFor(account, drafts->messages().first());
    fromTemplate->saveDocumentAsTemplate(nullptr);
    ASSERT_TRUE(closes(fromTemplate));
    drafts->close(false);
    stored = storedIn(drafts);
    // Saving a draft replaces its stored copy, but a message that came from a template leaves that
    // template in place. The new copy has its own Message-ID, so the two can be told apart.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_TRUE(stored[0].isTemplate && stored[1].isTemplate);
    EXPECT_NE(stored[0].messageID, stored[1].messageID);
}

TEST_F(ZComposerSaveTest, DiscardingMovesToTheTrashOrDeletesForGood)
{
    const auto account = localMailAccount();
    const auto drafts = madeFolder(account->localDraftFolder());
    const auto trash = madeFolder(account->localTrashFolder());
    // Both warnings are switched on, since each case waits for the question they bring up.
    ZMiscProperty::sharedProperty()->setShowsWarningBeforeMovingMessagesToTrash(true);
    ZMiscProperty::sharedProperty()->setShowsWarningBeforeDeletingMessages(true);
    // The outcome depends on where the draft lies and which item is chosen: just a plain Delete
    // outside the Trash leaves "Gone" in the Trash. The other two cases remove the message for
    // good and have to say so beforehand.
    const struct {
        const char *name;
        bool inTrash;   // the stored draft lies in the Trash
        bool immediate; // Delete Immediately rather than Delete
        const char *question;
        QStringList draftsAfter;
        QStringList trashAfter;
    } cases[] = {
        {"delete", false, false, "The already saved message is moved to the Trash.", {}, {"Gone"}},
        {"delete immediately", false, true, "This message is permanently deleted. This action cannot be undone.", {}, {}},
        {"delete in the Trash", true, false, "This message is permanently deleted. This action cannot be undone.", {}, {}},
    };
    // Chosen from the menu bar the program gives composer windows.
    const QStringList registered = ZActionRegistry::registeredActions();
    ostrel::registerProgramActions();
    const auto unregister = qScopeGuard([&] {
        ZOEditorDocument::setWindowDecorator(nullptr);
        for (const QString &name : ostrel::programActionNames())
            if (!registered.contains(name)) ZActionRegistry::unregisterAction(name);
    });
    ZOEditorDocument::setWindowDecorator(
        [](ZWindow *window) { ZMainMenu::installMenuBar(window, ZMainMenu::sharedMainMenu()); });
    const auto menuItem = [](ZOEditorDocument *composer, const QString &title) -> QAction * {
        for (QAction *top : composer->window()->menuBar()->actions())
            if (QMenu *menu = top->menu()) {
                // The program enables and disables items when a menu opens. Emitting the signal by
                // hand runs that step, so the later isEnabled() check sees the state a user would
                // see.
                Q_EMIT menu->aboutToShow(); // validated as when it opens
                for (QAction *item : menu->actions())
                    if (item->text() == title) return item;
            }
        return nullptr;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = c.inTrash ? trash : drafts;
        // Every case stores the same message afresh. It ends up in the folder the case starts
        // from, flagged as a draft.
        put(folder, {"From: me@example.org\r\nSubject: Gone\r\nMessage-ID: <gone@example.org>\r\n\r\nText\r\n"},
            ZFlags::Draft);
        folder->openWithMode(ZFolder::ReadWrite);
        ZOEditorDocument *composer = composerFor(account, folder->messages().first());
        QAction *item = menuItem(composer, c.immediate ? QStringLiteral("Delete Immediately") : QStringLiteral("Delete"));
        ASSERT_TRUE(item) << "the Message menu has the item";
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        QMessageBox *sheet = nullptr;
        ASSERT_TRUE(zServeUntil([&] { return (sheet = shown<QMessageBox>(QStringLiteral("sendSheet"))) != nullptr; }, 30000));
        EXPECT_EQ(sheet->informativeText(), ZLocalizedString("Localizable", c.question));
        sheet->findChild<QPushButton *>(ZLocalizedString("Common", "OK"))->click();
        ASSERT_TRUE(closes(composer));
        // Closed without expunging, and just after the composer is gone, since its message came
        // from this folder.
        folder->close(false);
        EXPECT_EQ(subjectsIn(drafts), c.draftsAfter);
        EXPECT_EQ(subjectsIn(trash), c.trashAfter);
        // Empty the Trash for the next case.
        trash->openWithMode(ZFolder::ReadWrite);
        // The first case leaves its message in the Trash, where it would spoil the lists of the
        // next one. Messages are flagged Deleted and then dropped by close(true), which expunges.
        for (const auto &message : trash->messages())
            message->addSystemFlags(ZFlags::Deleted);
        trash->close(true);
    }

    // An unchanged new composer closes at once, asking nothing.
    ZOEditorDocument *fresh = composerFor(account);
    // Nothing was typed or stored, so there is nothing to ask about. The composer is closed as
    // soon as the call returns, and no wait is needed.
    fresh->deleteMessage(nullptr);
    EXPECT_TRUE(fresh->isClosed());
    EXPECT_FALSE(shown<QMessageBox>(QStringLiteral("sendSheet")));
}

TEST_F(ZComposerSaveTest, AFailingStoreKeepsTheWindowAndShowsTheReason)
{
    // The reason appears in different places: a message that cannot be built is reported on the
    // composer's own sheet, and an append refused by the server in the alert for a failed job.
    const struct {
        const char *name;
        bool onDovecot;
        const char *box; // where the reason shows
    } cases[] = {
        {"local: a character the charset cannot hold", false, "sendSheet"},
        {"Dovecot refusing the append", true, "sendAlert"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto account = c.onDovecot ? dovecotAccount() : localMailAccount();
        if (c.onDovecot) {
            // A Drafts mailbox the server cannot write into.
            madeFolder(account->localDraftFolder());
            // A message delivered beforehand makes sure the mailbox exists on disk. It also gives
            // a known content to compare with at the end.
            ASSERT_TRUE(s_server->addMessage(user(), messageBytes("Old"), QStringLiteral("Drafts")));
            ASSERT_EQ(serverSubjects(QStringLiteral("Drafts")), QStringList{"Old"});
            const QString maildir = s_server->maildirPath(user()) + QStringLiteral("/.Drafts");
            // Mode 0555 lets the server read and enter the mailbox but create no file in it. The
            // empty name stands for the mailbox folder itself. Mode bits do not bind root, so this
            // works with a server process running as an ordinary user.
            for (const char *sub : {"", "/tmp", "/new", "/cur"})
                ASSERT_EQ(::chmod(QFile::encodeName(maildir + QLatin1String(sub)).constData(), 0555), 0);
        }
        ZOEditorDocument *composer = composerFor(account);
        composer->headerView()->setSubjectHeaderValue(QStringLiteral("Unsaved"));
        // The last character lies outside US-ASCII, so the local case cannot build the message in
        // its chosen charset. The server case leaves the charset automatic, and there just the
        // append fails.
        typeText(composer, QStringLiteral("Keep me \u00fc"));
        // Locally the build fails: the chosen charset cannot hold the text.
        if (!c.onDovecot) composer->setCharset(QStringLiteral("us-ascii"));

        // Closing with Save: the failed save keeps the window open.
        composer->performClose(nullptr);
        answerSheet(QStringLiteral("closeSheet"), ZLocalizedString("MessageEditor", "Save"));
        QMessageBox *reason = nullptr;
        ASSERT_TRUE(zServeUntil([&] { return (reason = shown<QMessageBox>(QString::fromLatin1(c.box))) != nullptr; }, 30000));
        EXPECT_FALSE(reason->informativeText().isEmpty());
        // The reason may quote text from the server or the message, and plain format keeps it from
        // being shown as markup.
        EXPECT_EQ(reason->textFormat(), Qt::PlainText);
        reason->findChild<QPushButton *>(ZLocalizedString("Common", "OK"))->click();
        // The composer is ready for another try once its job is gone and the window is on screen
        // again.
        ASSERT_TRUE(zServeUntil([&] { return !composer->pendingJob() && composer->isVisible(); }, 30000));
        EXPECT_FALSE(composer->isClosed());
        EXPECT_TRUE(composer->isDocumentEdited()) << "nothing counts as saved";
        EXPECT_FALSE(shown<QProgressDialog>(QStringLiteral("progressSheet")));
        EXPECT_TRUE(composer->undoDocument()->toPlainText().contains(QStringLiteral("Keep me")));
        if (c.onDovecot) {
            EXPECT_EQ(serverSubjects(QStringLiteral("Drafts")), QStringList{"Old"});
        }
        composer->close();
    }
}

TEST_F(ZComposerSaveTest, CancelOnTheProgressSheetStopsAWaitingSave)
{
    const auto account = dovecotAccount();
    madeFolder(account->localDraftFolder());
    // With these rules a running job holds back all others, so a save can be caught waiting.
    // TearDown takes the rules away again.
    ZAppController::setAdmissionRules(std::make_shared<ZOneJobAtATime>());
    const auto blocker = zTcCommand<ZCommand>();
    ASSERT_TRUE(m_application->postJob(ZCommand::jobWithCommand(blocker), QStringLiteral("Blocking")));
    // The blocker must really be running before the save is posted. While it was merely listed,
    // the save could still be the first to start.
    ASSERT_TRUE(zServeUntil([&] { return blocker->work.hasStarted(); }, 30000));

    ZOEditorDocument *composer = composerFor(account);
    composer->headerView()->setSubjectHeaderValue(QStringLiteral("Never"));
    typeText(composer, QStringLiteral("Not stored"));
    composer->saveDocument(nullptr);
    QProgressDialog *sheet = nullptr;
    ASSERT_TRUE(zServeUntil([&] { return (sheet = shown<QProgressDialog>(QStringLiteral("progressSheet"))) != nullptr; }, 30000));
    EXPECT_EQ(sheet->labelText(), zFormat(ZLocalizedString("MessageEditor", "Saving message to \"%@\"..."),
                                          account->displayNameForFolder(*account->localDraftFolder())));
    // Kept to compare with after the second save: the same job has to be pending, neither replaced
    // nor joined by another.
    const std::shared_ptr<ZJob> waiting = composer->pendingJob();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(ZJobCenter::defaultCenter()->hasWaitingJobs()) << "the save waits behind the blocker";
    composer->saveDocument(nullptr);
    EXPECT_EQ(composer->pendingJob(), waiting) << "a second save never takes the first one's place";

    // Found by type alone, as the Cancel button is the push button a progress dialog has.
    QPushButton *cancel = sheet->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(zServeUntil([&] { return !composer->pendingJob() && !shown<QProgressDialog>(QStringLiteral("progressSheet")); },
                            30000));
    EXPECT_FALSE(composer->isClosed());
    EXPECT_TRUE(composer->isDocumentEdited());
    // Released only after the cancel. The wait that follows gives a save that had wrongly survived
    // its chance to run, so the empty Drafts mailbox below really shows that it was stopped.
    blocker->work.release();
    ASSERT_TRUE(zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); }, 30000));
    EXPECT_EQ(serverDrafts(), QByteArray()) << "nothing reached the server";
}
