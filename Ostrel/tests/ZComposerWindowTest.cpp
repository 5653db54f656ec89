// Composers: the recipients and subject each kind starts with, where the
// windows open (the saved frame, the cascade, frames that do not read),
// closing and quitting over edits, an account that goes with no mail
// account left, account and signature changes with undo, the header view's
// rows, order and layout, what a screen reader hears and where Tab goes,
// and GetURL on a private bus opening a real composer. POP3 accounts that
// never connect; windows offscreen. With OSTREL_GRAB_DIR set, a reply is
// grabbed there.
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/composer/ZComposerDocuments.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/scripting/service/ZScriptingFacade.h"
#include "Ostrel/scripting/service/ZScriptingService.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/application/ZActions.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZPrivateBus.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZComposerTestSupport.h"
#include "ZAppKit/tests/ZAccessibilityRecorder.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>

namespace {

QStringList addrSpecs(const ZInetAddressList &addresses)
{
    QStringList texts;
    for (const auto &address : addresses)
        texts << address->addrSpec();
    return texts;
}

// The frame a composer is expected to take when no usable frame is saved: the default size, cut to
// the space the primary screen offers, in the middle of that space. It is worked out at run time
// so the expectation holds on a small screen too.
QRect centredFrame()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QRect frame(0, 0, qMin(ZOEditorDocument::defaultWidth, available.width()),
                qMin(ZOEditorDocument::defaultHeight, available.height()));
    frame.moveCenter(available.center());
    return frame;
}

// Looks the sheet up by object name below the composer's window. Null means there is no window yet
// or no sheet in it, so callers assert the result before using it.
QMessageBox *closeSheetOf(ZOEditorDocument *composer)
{
    return composer->window() ? composer->window()->findChild<QMessageBox *>(QStringLiteral("closeSheet")) : nullptr;
}

// Buttons are found by object name, so a changed button text does not matter. ASSERT_TRUE returns
// from this helper alone: when the button is missing the test is marked failed, but the caller
// carries on with its next line.
void clickSheetButton(QMessageBox *sheet, const char *name)
{
    auto *button = sheet->findChild<QPushButton *>(QString::fromLatin1(name));
    ASSERT_TRUE(button);
    button->click();
}

class ZComposerWindowTest : public ZAccountsTest {
protected:
    // The base fixture is set up first and torn down last, so the application, its composers and
    // the accounts live wholly inside it.
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        m_application = startComposerApplication();
        m_controller = ZODocumentController::sharedDocumentController();
        m_account = addAccount(QStringLiteral("Home"), QStringLiteral("me@a.example"));
    }
    // The order matters: composers go while the application and the accounts are still there,
    // running jobs and queued notifications are then worked off, and folders are closed before the
    // application stops.
    void TearDown() override
    {
        closeComposers();
        // The saver is static and outlives a test. It can hold a lambda that refers to a local of
        // the finished test, such as the counter in the closing test, and must not reach the next
        // one.
        ZOEditorDocument::setDraftSaver(nullptr);
        waitForComposerJobs(20000);
        // The default queue is shared; what is still waiting in it is delivered now, before the
        // folders close and the application stops.
        ZNotificationQueue::defaultQueue().flush();
        for (const auto &folder : std::as_const(m_opened))
            if (folder->isOpened()) folder->close(false);
        stopComposerApplication(m_application);
        ZAccountsTest::TearDown();
    }

    static std::shared_ptr<ZPOP3Account> addAccount(const QString &name, const QString &address,
                                                    const QVariantMap &sending = {})
    {
        return addComposerAccount(name, address, sending);
    }
    // Appends to the inbox of m_account and remembers the folder, so TearDown closes it if the
    // test has not.
    std::shared_ptr<ZFolder> inboxWith(const QList<QByteArray> &messages)
    {
        const auto folder = inboxAppending(m_account, messages);
        m_opened << folder;
        return folder;
    }
    // Waits for the window to be on screen, because geometry and focus are not settled before
    // that. EXPECT is used since gtest's ASSERT macros cannot stand in a function that returns a
    // value; a null composer is therefore reported but still returned. Returning the argument lets
    // the call wrap the controller call that opens the composer.
    static ZOEditorDocument *exposed(ZOEditorDocument *composer)
    {
        EXPECT_TRUE(composer && composer->window());
        if (composer && composer->window()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(composer->window()));
        }
        return composer;
    }
    static void closeAll() { closeComposers(); }

    std::shared_ptr<ZAppController> m_application;
    std::shared_ptr<ZODocumentController> m_controller;
    std::shared_ptr<ZPOP3Account> m_account;
    // Folders handed out by inboxWith, kept until TearDown has closed those still open.
    ZFolderList m_opened;
};

} // namespace

TEST_F(ZComposerWindowTest, EachKindStartsWithItsRecipientsAndSubject)
{
    // The tests below pick messages by index: 0 has the account's own address in both To and Cc, 1
    // has no subject, 2 comes from someone else with priority 1, 3 comes from the account itself
    // with priority 1.
    const auto inbox = inboxWith({
        composerMail("From: Ann <ann@z.example>\r\nTo: me@a.example, x@b.example\r\nCc: me@a.example, y@c.example\r\n"
                     "Subject: RE: hi\r\nMessage-ID: <all@z.example>\r\n"),
        composerMail("From: Ann <ann@z.example>\r\nTo: me@a.example\r\nMessage-ID: <bare@z.example>\r\n"),
        composerMail("From: Bob <bob@y.example>\r\nTo: me@a.example\r\nSubject: two\r\nX-Priority: 1\r\n"),
        composerMail("From: Me <me@a.example>\r\nTo: zed@q.example\r\nSubject: three\r\nX-Priority: 1\r\n"),
    });
    const ZMessageList messages = inbox->messages();
    // An assertion and not an expectation, because indexes 0 to 3 are read from here on.
    ASSERT_EQ(messages.size(), 4);

    // Reply to all from the account of "me@a": To the sender, Cc the rest
    // without the account's own address; a subject with the prefix in
    // capitals stays, none gives "Re: ".
    ZOEditorDocument *all = exposed(m_controller->reply(messages[0], true, m_account));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->documentType(), ZOEditorDocument::Reply);
    EXPECT_EQ(addrSpecs(all->message()->recipientsForType(ZMessage::To)), QStringList{"ann@z.example"});
    EXPECT_EQ(addrSpecs(all->message()->recipientsForType(ZMessage::Cc)),
              (QStringList{"x@b.example", "y@c.example"}));
    // The header view is checked as well as the message, since the two hold the recipients
    // separately, and a Cc row with a value must not be hidden.
    EXPECT_EQ(all->headerView()->ccHeaderValue(), QStringLiteral("x@b.example, y@c.example"));
    EXPECT_FALSE(all->headerView()->isCcHeaderHidden());
    EXPECT_EQ(all->headerView()->subjectHeaderValue(), QStringLiteral("RE: hi"));
    // The reference carries the Message-ID of the original with its angle brackets.
    EXPECT_EQ(all->message()->inReplyTo(), QStringLiteral("<all@z.example>"));
    EXPECT_EQ(all->originalMessages(), ZMessageList{messages[0]});
    EXPECT_EQ(all->originalFolders(), ZFolderList{inbox});

    ZOEditorDocument *bare = m_controller->reply(messages[1], false, m_account);
    ASSERT_TRUE(bare);
    // The space after the colon is part of the subject, and the window's display name takes the
    // subject as it stands.
    EXPECT_EQ(bare->message()->subject(), QStringLiteral("Re: "));
    EXPECT_EQ(bare->displayName(), QStringLiteral("Re: "));

    // Forwarding three as attachments keeps all three and their folder once;
    // inline keeps the first only.
    ZOEditorDocument *attached = m_controller->forwardAsAttachments(messages.mid(0, 3), m_account);
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->forwardType(), ZOEditorDocument::AsAttachment);
    EXPECT_EQ(attached->originalMessages().size(), 3);
    EXPECT_EQ(attached->originalFolders(), ZFolderList{inbox});
    // Several attached messages give no common subject, so the field is empty and the display name
    // falls back to "New Message".
    EXPECT_TRUE(attached->headerView()->subjectHeaderValue().isEmpty());
    EXPECT_EQ(attached->displayName(), QStringLiteral("New Message"));
    ZOEditorDocument *inlined = m_controller->forwardInline(messages[2], m_account);
    ASSERT_TRUE(inlined);
    EXPECT_EQ(inlined->headerView()->subjectHeaderValue(), QStringLiteral("Fwd: two"));

    // Sent again: the sender and priority only when the account owns the From.
    ZOEditorDocument *foreign = m_controller->resend(messages[2], m_account);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->documentType(), ZOEditorDocument::Resend);
    EXPECT_TRUE(foreign->message()->fromAddresses().isEmpty());
    EXPECT_EQ(foreign->message()->xPriority(), 3);
    EXPECT_EQ(addrSpecs(foreign->message()->recipientsForType(ZMessage::To)), QStringList{"me@a.example"});
    ZOEditorDocument *own = m_controller->resend(messages[3], m_account);
    ASSERT_TRUE(own);
    EXPECT_EQ(addrSpecs(own->message()->fromAddresses()), QStringList{"me@a.example"});
    EXPECT_EQ(own->message()->xPriority(), 1);
    EXPECT_EQ(own->headerView()->toHeaderValue(), QStringLiteral("zed@q.example"));

    // A removed message opens nothing.
    const int before = ZOEditorDocument::documents().size();
    messages[1]->setExpunged(true);
    EXPECT_EQ(m_controller->reply(messages[1], false, m_account), nullptr);
    EXPECT_EQ(m_controller->edit(messages[1], m_account), nullptr);
    EXPECT_EQ(ZOEditorDocument::documents().size(), before);

    const QString grabs = qEnvironmentVariable("OSTREL_GRAB_DIR");
    if (!grabs.isEmpty()) {
        // A fixed size and one round of events let the layout settle, so the picture does not
        // depend on where the window opened.
        all->window()->resize(640, 420);
        QApplication::processEvents();
        EXPECT_TRUE(all->window()->grab().save(QDir(grabs).filePath(QStringLiteral("composer-reply.png"))));
    }
}

TEST_F(ZComposerWindowTest, EditingAnOpenStoredMessageBringsItsComposerForward)
{
    const auto inbox = inboxWith({composerMail("From: me@a.example\r\nSubject: draft\r\nMessage-ID: <d@a.example>\r\n")});
    const auto draft = inbox->messages().first();
    // An open composer is found again by the stored message together with the account: asking
    // twice with the same pair returns the same pointer and opens no second window.
    ZOEditorDocument *first = m_controller->edit(draft, m_account);
    ASSERT_TRUE(first);
    EXPECT_EQ(m_controller->edit(draft, m_account), first);
    // The ID is looked up here with its angle brackets and in the next check without them; both
    // forms have to match the same composer.
    EXPECT_EQ(m_controller->editorDocumentForMessageID(QStringLiteral("<d@a.example>")), first);
    EXPECT_TRUE(ZODocumentController::isMessageIDOpenInComposer(QStringLiteral("d@a.example")));
    // Another account does not count.
    const auto other = addAccount(QStringLiteral("Work"), QStringLiteral("me@work.example"));
    ZOEditorDocument *second = m_controller->edit(draft, other);
    EXPECT_NE(second, first);
    closeAll();
    // The open state follows the composers themselves, so closing the last one that holds the
    // draft ends it.
    EXPECT_FALSE(ZODocumentController::isMessageIDOpenInComposer(QStringLiteral("<d@a.example>")));
}

TEST_F(ZComposerWindowTest, TheFirstComposerIsCentredLaterOnesCascadeAndTheLastFrameIsKept)
{
    // The key is compared with a literal because frames already saved by users lie under it; under
    // another key they would no longer be found.
    const QString key = ZOEditorDocument::frameAutosaveName();
    EXPECT_EQ(key, QStringLiteral("ZOEditorDocument Frame MessageEditor"));
    ZOEditorDocument *first = exposed(m_controller->newMessage(m_account));
    EXPECT_EQ(first->window()->geometry(), centredFrame());
    // Opening the first composer stores its frame at once, before the user has moved anything.
    EXPECT_EQ(defaults().stringForKey(key), ZSplitView::stringFromFrame(centredFrame()));
    ZOEditorDocument *second = exposed(m_controller->newMessage(m_account));
    // A cascade step is 21 to the right and 23 down, with the size unchanged.
    EXPECT_EQ(second->window()->geometry(), centredFrame().translated(21, 23));

    // Moving one saves its frame, and the next opens off its corner.
    second->window()->setGeometry(QRect(300, 200, 520, 410));
    // The new geometry is saved while events run, so the test serves them until the stored text
    // changes. The text has the form {{x, y}, {width, height}}.
    ASSERT_TRUE(zServeUntil([&] { return defaults().stringForKey(key) == QLatin1String("{{300, 200}, {520, 410}}"); }));
    ZOEditorDocument *third = exposed(m_controller->newMessage(m_account));
    // The saved corner plus one step: 300 + 21 = 321 and 200 + 23 = 223, in the saved size of 520
    // by 410.
    EXPECT_EQ(third->window()->geometry(), QRect(321, 223, 520, 410));

    // All closed: the next sits exactly on the saved frame.
    closeAll();
    EXPECT_TRUE(ZOEditorDocument::editors().isEmpty());
    // A null cascade point means no step is added to the next window, which is why the fourth
    // composer opens at 300, 200. It also shows that the third one's cascaded frame at 321, 223
    // did not replace the saved one.
    EXPECT_TRUE(ZOEditorDocument::cascadePoint().isNull());
    ZOEditorDocument *fourth = exposed(m_controller->newMessage(m_account));
    EXPECT_EQ(fourth->window()->geometry(), QRect(300, 200, 520, 410));
    closeAll();

    // Frames that do not read or lie on no screen open centred.
    for (const char *saved : {"{{a, b}, {c}}", "{{100000, 50}, {500, 400}}", "{{10, 10}, {0, 0}}"}) {
        SCOPED_TRACE(saved);
        defaults().setObject(QString::fromLatin1(saved), key);
        ZOEditorDocument *composer = exposed(m_controller->newMessage(m_account));
        EXPECT_EQ(composer->window()->geometry(), centredFrame());
        // The unusable text is also overwritten with the centred frame, so it does not come back
        // at the next opening.
        EXPECT_EQ(defaults().stringForKey(key), ZSplitView::stringFromFrame(centredFrame()));
        // With a composer left open the next round would cascade from it and would not read the
        // saved frame afresh.
        closeAll();
    }
}

TEST_F(ZComposerWindowTest, ClosingAsksOnlyWhenEditedAndQuittingStopsAtCancel)
{
    // The saver counts its calls and reports failure. The count is read at the end of the test and
    // covers Cancel, the quit round and Don't Save together.
    int saves = 0;
    ZOEditorDocument::setDraftSaver([&saves](ZOEditorDocument *, std::function<void(bool)> done) {
        ++saves;
        done(false);
    });
    // Unchanged: closes without asking.
    QPointer<ZOEditorDocument> unchanged = exposed(m_controller->newMessage(m_account));
    unchanged->performClose(nullptr);
    // An object given to deleteLater goes when its DeferredDelete event is handled. Sending those
    // events here deletes the composer without running an event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(unchanged);

    // Edited: the sheet is window-modal on the composer; Cancel keeps it.
    QPointer<ZOEditorDocument> edited = exposed(m_controller->newMessage(m_account));
    // Real key presses take the same path as a user's typing, including what marks the document as
    // edited.
    QTest::keyClicks(edited->textView(), QStringLiteral("Dear Ann"));
    EXPECT_TRUE(edited->isDocumentEdited());
    edited->performClose(nullptr);
    // performClose returns while the question is still open, so the sheet can be inspected and
    // answered by the lines that follow.
    QMessageBox *sheet = closeSheetOf(edited);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->findChild<QPushButton *>(QStringLiteral("dontSave")));
    clickSheetButton(sheet, "cancel");
    // Pending deletions are carried out before the check, so a composer that had been scheduled to
    // go despite Cancel would show up as null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(edited);
    EXPECT_FALSE(edited->isClosed());
    EXPECT_EQ(edited->textView()->toPlainText(), QStringLiteral("Dear Ann"));

    // Quitting asks each edited composer; Cancel in the second leaves all.
    QPointer<ZOEditorDocument> other = exposed(m_controller->newMessage(m_account));
    // An edited header field is enough to make the composer ask. The subject also renames it to
    // "Later", while the composer with text in its body alone is still called "New Message".
    QTest::keyClicks(other->headerView()->fieldForHeaderWithTag(OSTHeaderView::SubjectTag), QStringLiteral("Later"));
    QStringList asked;
    // reviewUnsavedDocuments returns after the sheets have been answered, so no line behind the
    // call could click them. The timer fires while the call waits and does the answering from
    // inside.
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        // Each tick answers one sheet at most and then returns. The visibility test passes over a
        // sheet that has been answered but not yet deleted.
        for (ZOEditorDocument *composer : ZOEditorDocument::documents())
            if (QMessageBox *open = closeSheetOf(composer); open && open->isVisible()) {
                // The name is added before the click, so the size is 1 for the first sheet, which
                // gets Don't Save, and 2 for the second, which gets Cancel.
                asked << composer->displayName();
                clickSheetButton(open, asked.size() == 1 ? "dontSave" : "cancel");
                return;
            }
    });
    answerer.start();
    // False tells the caller not to go on quitting.
    EXPECT_FALSE(m_controller->reviewUnsavedDocuments());
    // Left running, the timer could answer the sheet that the last part of this test opens and
    // answers itself.
    answerer.stop();
    // Front first: the last opened; it closed on Don't Save, the other stays.
    EXPECT_EQ(asked, (QStringList{"Later", "New Message"}));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(other);
    ASSERT_TRUE(edited);
    EXPECT_FALSE(edited->isClosed());

    // Don't Save closes storing nothing.
    edited->performClose(nullptr);
    sheet = closeSheetOf(edited);
    ASSERT_TRUE(sheet);
    clickSheetButton(sheet, "dontSave");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(edited);
    EXPECT_EQ(saves, 0);
}

// No saver is installed here, which is the state TearDown leaves behind after each test. The sheet
// then has two buttons, neither of them Save.
TEST_F(ZComposerWindowTest, ClosingWithoutADraftStoreOffersNoSave)
{
    ZOEditorDocument *composer = exposed(m_controller->newMessage(m_account));
    QTest::keyClicks(composer->textView(), QStringLiteral("x"));
    composer->performClose(nullptr);
    QMessageBox *sheet = closeSheetOf(composer);
    ASSERT_TRUE(sheet);
    QStringList buttons;
    for (QAbstractButton *button : sheet->buttons())
        buttons << button->text();
    EXPECT_EQ(buttons.size(), 2);
    EXPECT_FALSE(buttons.contains(QStringLiteral("Save")));
    // The question is answered with Cancel, so the composer is still open when TearDown closes the
    // remaining ones.
    clickSheetButton(sheet, "cancel");
}

TEST_F(ZComposerWindowTest, AnAccountThatGoesLeavesTheTextAndTurnsSendingOff)
{
    ZOEditorDocument *composer = exposed(m_controller->newMessage(m_account));
    QTest::keyClicks(composer->headerView()->fieldForHeaderWithTag(OSTHeaderView::ToTag), QStringLiteral("ann@z.example"));
    QTest::keyClicks(composer->textView(), QStringLiteral("Keep this"));
    // With a sender and a draft saver in place both menu items validate at first, so when they
    // turn off later the reason is the account and not a missing handler.
    ZOEditorDocument::setSender([](ZOEditorDocument *) {});
    ZOEditorDocument::setDraftSaver([](ZOEditorDocument *, std::function<void(bool)> done) { done(true); });
    // Only the action name is filled in: the composer is asked about an item by its selector.
    ZMenuItem send;
    send.action = QStringLiteral("sendMessage:");
    ZMenuItem save;
    save.action = QStringLiteral("saveDocument:");
    EXPECT_TRUE(composer->validateMenuItem(send));
    EXPECT_TRUE(composer->validateMenuItem(save));

    // Another account left: the composer moves to it.
    const auto work = addAccount(QStringLiteral("Work"), QStringLiteral("me@work.example"));
    ZAccountManager::sharedAccountManager()->removeAccount(m_account);
    EXPECT_EQ(composer->account(), work);
    EXPECT_FALSE(composer->isAccountDetached());

    // No mail account left: nothing throws, the text stays, Send and Save are off.
    EXPECT_NO_THROW(ZAccountManager::sharedAccountManager()->removeAccount(work));
    // Detached is a state the composer stays open in: sending and saving are refused, a status
    // text is shown, and the recipients and the body are left as typed.
    EXPECT_TRUE(composer->isAccountDetached());
    EXPECT_FALSE(composer->isSendable());
    EXPECT_FALSE(composer->validateMenuItem(send));
    EXPECT_FALSE(composer->validateMenuItem(save));
    EXPECT_FALSE(composer->statusText().isEmpty());
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("Keep this"));
    EXPECT_EQ(composer->headerView()->toHeaderValue(), QStringLiteral("ann@z.example"));

    // A mail account comes: the composer takes it.
    const auto back = addAccount(QStringLiteral("Back"), QStringLiteral("me@back.example"));
    // The composer attaches itself as soon as the account is added, without being reopened and
    // without the user choosing it.
    EXPECT_EQ(composer->account(), back);
    EXPECT_TRUE(composer->validateMenuItem(send));
    // The sender is static like the draft saver, but TearDown resets the saver alone, so this test
    // clears the sender itself.
    ZOEditorDocument::setSender(nullptr);

    // An account outside the list is a programming error.
    const auto stray = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Stray")}});
    // The exception is caught by hand because its name and reason are compared too, not just its
    // type.
    try {
        composer->setAccount(stray);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("*** -[ZOEditorDocument setAccount:]: illegal account argument"));
    }
    // The argument is turned down before anything is changed: the account from before the call is
    // still set.
    EXPECT_EQ(composer->account(), back);
}

TEST_F(ZComposerWindowTest, SwitchingAccountsExchangesDefaultsAndSignaturesAndUndoesInOneStep)
{
    const auto signatures = ZSignatureManager::sharedSignatureManager();
    // The switch and the signatures belong to a shared manager, so they are put back at the end of
    // the test.
    signatures->setDisplaysSignatureOnMessageBody(true);
    const auto homeSignature = signatures->addSignature(ZSignature::signatureWithName("Home", "-- \nHome"));
    const auto workSignature = signatures->addSignature(ZSignature::signatureWithName("Work", "-- \nWork"));
    m_account->sendingProperty()->setDefaultCc(QStringLiteral("boss@a.example"));
    m_account->sendingProperty()->setDefaultSignatureIdentifier(homeSignature->identifier());
    const auto work = addAccount(QStringLiteral("Work"), QStringLiteral("me@work.example"));
    work->sendingProperty()->setDefaultCc(QStringLiteral("team@work.example"));
    work->sendingProperty()->setDefaultSignatureIdentifier(workSignature->identifier());

    ZOEditorDocument *composer = exposed(m_controller->newMessage(m_account));
    EXPECT_EQ(composer->headerView()->ccHeaderValue(), QStringLiteral("boss@a.example"));
    // A new message starts with an empty line above the signature.
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("\n-- \nHome"));
    // Filling in the default Cc and the signature is not an edit; closing at this point would ask
    // nothing.
    EXPECT_FALSE(composer->isDocumentEdited());
    composer->headerView()->setCcHeaderValue(QStringLiteral("boss@a.example, ann@z.example"));

    composer->setAccount(work);
    EXPECT_EQ(composer->headerView()->ccHeaderValue(), QStringLiteral("ann@z.example, team@work.example"));
    EXPECT_EQ(composer->signature(), workSignature);
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("\n-- \nWork"));
    EXPECT_EQ(composer->accountPopUp()->currentText(), QStringLiteral("Work"));
    EXPECT_TRUE(composer->isDocumentEdited());

    // One undo brings the account, its signature and the text back.
    composer->undoDocument()->undo();
    EXPECT_EQ(composer->account(), m_account);
    EXPECT_EQ(composer->signature(), homeSignature);
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("\n-- \nHome"));

    // A signature the user edited stays; the new one goes in below it, and
    // taking it out takes its line break too.
    QTextCursor edit(composer->undoDocument());
    // The text is "\n-- \nHome": position 0 is the line break, 1 to 3 are "-- ", 4 is the next
    // break and 5 is "H". Positions 6 to 7 therefore select the "o", and "Home" becomes "Hume".
    edit.setPosition(6);
    edit.setPosition(7, QTextCursor::KeepAnchor);
    edit.insertText(QStringLiteral("u"));
    ASSERT_EQ(composer->textView()->toPlainText(), QStringLiteral("\n-- \nHume"));
    // "Hume" no longer matches the signature that was put in, so it counts as the user's text and
    // is not taken out. The new signature is added behind a line break.
    composer->setSignature(workSignature);
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("\n-- \nHume\n-- \nWork"));
    composer->setSignature(nullptr);
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("\n-- \nHume"));
    signatures->setDisplaysSignatureOnMessageBody(false);
    signatures->removeSignature(homeSignature);
    signatures->removeSignature(workSignature);
}

TEST_F(ZComposerWindowTest, ASignatureDeletedWhileShownLeavesItsTextAndTheComposerHoldsNone)
{
    const auto signatures = ZSignatureManager::sharedSignatureManager();
    signatures->setDisplaysSignatureOnMessageBody(true);
    const auto home = signatures->addSignature(ZSignature::signatureWithName("Home", "-- \nHome"));
    const auto work = signatures->addSignature(ZSignature::signatureWithName("Work", "-- \nWork"));
    m_account->sendingProperty()->setDefaultSignatureIdentifier(home->identifier());
    ZOEditorDocument *composer = exposed(m_controller->newMessage(m_account));
    // The checks below mean something only if the signature was in use before it is deleted.
    ASSERT_EQ(composer->signature(), home);

    signatures->removeSignature(home);
    // Queued notifications are delivered now and then one round of events is run, so the pop-up
    // has been rebuilt before it is read.
    ZNotificationQueue::defaultQueue().flush();
    QApplication::processEvents();
    QComboBox *popUp = composer->signaturePopUp();
    EXPECT_EQ(popUp->findText(QStringLiteral("Home")), -1) << "no item shows the deleted signature";
    EXPECT_EQ(popUp->currentText(), QStringLiteral("None"));
    EXPECT_EQ(composer->signature(), nullptr) << "what the pop-up shows";
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("\n-- \nHome")) << "its text stays";

    // Choosing another signature adds it and leaves the old text, as after an edit.
    popUp->setCurrentIndex(popUp->findText(QStringLiteral("Work")));
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the test
    // sends the signal itself to stand for that choice.
    Q_EMIT popUp->activated(popUp->currentIndex());
    EXPECT_EQ(composer->signature(), work);
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("\n-- \nHome\n-- \nWork"));
    signatures->setDisplaysSignatureOnMessageBody(false);
    signatures->removeSignature(work);
}

// Checks rangeOfLastAttachments on text without and with attachments at its end, then the undoable
// replacement on the same text.
TEST_F(ZComposerWindowTest, TheTrailingAttachmentsAndTheLineBreakBeforeThem)
{
    ZOEditorDocument *composer = exposed(m_controller->newMessage(m_account));
    QTextDocument *text = composer->undoDocument();
    QTextCursor cursor(text);
    cursor.insertText(QStringLiteral("Hi"));
    ZRange newline;
    // Without attachments the range lies at the end of the text, here 2 for "Hi", and there is no
    // line break to report. The list of formats may be null when the caller does not want it.
    EXPECT_EQ(composer->rangeOfLastAttachments(nullptr, &newline).location, 2);
    EXPECT_EQ(newline.length, 0);
    cursor.insertText(QStringLiteral("\n"));
    QTextCharFormat attachment;
    // An attachment is an object replacement character with an object type of its own. The
    // property "a" or "b" marks the two, so the test can tell in which order they are found.
    attachment.setObjectType(QTextFormat::UserObject + 1);
    attachment.setProperty(QTextFormat::UserProperty, QStringLiteral("a"));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), attachment);
    attachment.setProperty(QTextFormat::UserProperty, QStringLiteral("b"));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), attachment);
    QList<QTextFormat> found;
    const ZRange run = composer->rangeOfLastAttachments(&found, &newline);
    // The text is now "H" at 0, "i" at 1, the line break at 2 and the attachments at 3 and 4, so
    // the run starts at 3 and has length 2.
    EXPECT_EQ(run.location, 3);
    EXPECT_EQ(run.length, 2);
    ASSERT_EQ(found.size(), 2);
    // The formats are listed from the end of the text backwards: "b" was inserted last and comes
    // first.
    EXPECT_EQ(found[0].property(QTextFormat::UserProperty).toString(), QStringLiteral("b"));
    EXPECT_EQ(newline.location, 2);
    EXPECT_EQ(newline.length, 1);

    // Undoable replacement: equal text changes nothing.
    composer->undoDocument()->clearUndoRedoStacks();
    composer->replaceCharactersInRange(ZRange(0, 2), QStringLiteral("Hi"));
    EXPECT_FALSE(text->isUndoAvailable());
    composer->replaceCharactersInRange(ZRange(0, 2), QStringLiteral("Hello"));
    // Only the start is compared, because the two attachment characters still follow the line
    // break.
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Hello\n")));
    text->undo();
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("Hi\n")));
}

// Uses a bare header view without a composer, so the row positions depend on nothing but the view
// itself.
TEST_F(ZComposerWindowTest, TheHeaderViewsRowsOrderAndLayout)
{
    OSTHeaderView view;
    view.resize(500, 200);
    EXPECT_EQ(view.firstKeyView(), view.fieldForHeaderWithTag(OSTHeaderView::ToTag));
    int layouts = 0;
    QObject::connect(&view, &OSTHeaderView::layoutDidChange, [&layouts] { ++layouts; });
    view.setCcHeaderHidden(true);
    view.setBccHeaderHidden(true);
    // Hiding the two rows above has already laid the view out; counting starts again so that the
    // repeated call is measured alone.
    layouts = 0;
    view.setCcHeaderHidden(true); // already hidden: nothing
    EXPECT_EQ(layouts, 0);
    // Reply-To is the second shown row.
    EXPECT_EQ(view.fieldForHeaderWithTag(OSTHeaderView::ReplyToTag)->y(), 30);
    EXPECT_EQ(view.labelForHeaderWithTag(OSTHeaderView::ReplyToTag)->y(), 33);
    EXPECT_EQ(view.fieldForHeaderWithTag(OSTHeaderView::SubjectTag)->y(), 60);
    view.setReplyToHeaderHidden(true);
    EXPECT_EQ(view.lastKeyView(), view.fieldForHeaderWithTag(OSTHeaderView::SubjectTag));
    EXPECT_EQ(view.fieldForHeaderWithTag(OSTHeaderView::SubjectTag)->y(), 30);
    const int twoRows = view.sizeThatFits(view.size()).height();
    view.setCcHeaderHidden(false);
    // Showing Cc again adds exactly one row of 30 to the height the view asks for.
    EXPECT_EQ(view.sizeThatFits(view.size()).height(), twoRows + 30);

    // A hidden field keeps its text; unknown tags read empty and set nothing.
    view.setBccHeaderValue(QStringLiteral("hidden@b.example"));
    EXPECT_EQ(view.valueForHeaderWithTag(OSTHeaderView::BccTag), QStringLiteral("hidden@b.example"));
    // The header tags run from 1 for To to 5 for Subject, so 0 and 6 lie just outside at either
    // end.
    view.setValue(QStringLiteral("x"), 6);
    EXPECT_EQ(view.valueForHeaderWithTag(0), QString(QLatin1String("")));
    EXPECT_EQ(view.valueForHeaderWithTag(6), QString(QLatin1String("")));

    // Each shown label lies whole inside the label column (which clips it)
    // and is wide enough for its text: "Subject:" uncut.
    for (qint64 tag : {OSTHeaderView::ToTag, OSTHeaderView::CcTag, OSTHeaderView::SubjectTag}) {
        QLabel *label = view.labelForHeaderWithTag(tag);
        EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << label->text().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        // right() is the last pixel inside the label column, so being less than the left edge of
        // the field's container means the two do not overlap.
        EXPECT_LT(label->parentWidget()->geometry().right(), view.fieldForHeaderWithTag(tag)->parentWidget()->x());
    }

    // Subject first.
    view.setSameDisplayOrderAsMail(false);
    EXPECT_EQ(view.fieldForHeaderWithTag(OSTHeaderView::SubjectTag)->y(), 0);
    EXPECT_EQ(view.fieldForHeaderWithTag(OSTHeaderView::ToTag)->y(), 30);
    EXPECT_EQ(view.firstKeyView(), view.fieldForHeaderWithTag(OSTHeaderView::SubjectTag));
    // The focus chain has to be rebuilt along with the positions, or Tab would still go through
    // the fields in the former order.
    EXPECT_EQ(view.fieldForHeaderWithTag(OSTHeaderView::SubjectTag)->nextInFocusChain(),
              view.fieldForHeaderWithTag(OSTHeaderView::ToTag));

    // Names are matched without regard to case: "REPLY-TO" and "Reply-To" both give 4. "From" has
    // no row in this view and gives ZNotFound.
    const struct {
        const char *name;
        qint64 tag;
    } names[] = {{"to", 1}, {"CC", 2}, {"Bcc", 3}, {"Reply-To", 4}, {"REPLY-TO", 4}, {"Subject", 5}, {"From", ZNotFound}};
    for (const auto &row : names)
        EXPECT_EQ(OSTHeaderViewTagForHeaderName(QString::fromLatin1(row.name)), row.tag) << row.name;
}

TEST_F(ZComposerWindowTest, AScreenReaderHearsEveryFieldAndTabWalksThemInDisplayOrder)
{
    // Set before the composer is opened, since it decides which rows a new composer starts with.
    // The property is shared and is set back at the end.
    ZComposeProperty::sharedProperty()->setShowsCcFieldAsDefault(true);
    ZAccessibilityRecorder recorder;
    ZOEditorDocument *composer = exposed(m_controller->newMessage(m_account));
    composer->window()->activateWindow();
    QApplication::setActiveWindow(composer->window());
    // Qt reports a focus widget for the active window alone, so without activation the walk below
    // would start from null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(composer->window()));
    // The caret starts in the empty To field.
    EXPECT_EQ(QApplication::focusWidget(), composer->headerView()->fieldForHeaderWithTag(OSTHeaderView::ToTag));
    QStringList walked;
    // Seven stops are expected, one for each name in the list below. The name is taken before Tab
    // is pressed, so the last Tab, in the message text, affects nothing that is read.
    for (int i = 0; i < 7; ++i) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(focus);
        ASSERT_TRUE(element);
        // A control with a label is heard by its label (pop-ups on this
        // desktop say their value as their name), the others by their name.
        QString heard = element->text(QAccessible::Name);
        const auto labels = element->relations(QAccessible::Label);
        // Each relation is a pair whose first part is the labelling element. Its text loses the
        // colon, so "To:" is compared as "To".
        if (!labels.isEmpty()) heard = labels.first().first->text(QAccessible::Name).remove(QLatin1Char(':'));
        EXPECT_FALSE(heard.isEmpty()) << qPrintable(focus->objectName());
        walked << heard;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(walked, (QStringList{"To", "Cc", "Subject", "Account", "From", "Signature", "Message text"}));
    ZComposeProperty::sharedProperty()->setShowsCcFieldAsDefault(false);
}

TEST_F(ZComposerWindowTest, GetURLOnTheBusOpensARealComposer)
{
    ZAccountActions actions;
    // The facade reaches the application through these callbacks: one gives the account, one opens
    // a message in the real controller, one lists the open editors. The last two are left empty.
    ZScriptingFacade facade(ZScriptingFacade::Pieces{
        &actions,
        [this] { return std::static_pointer_cast<ZMailAccount>(m_account); },
        [this](const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account) {
            m_controller->editMessage(message, account);
        },
        [this] { return m_controller->messageEditors(); },
        {},
        {}});
    // A bus of its own keeps the test off the user's session bus. The service answers on the
    // listener connection, and the calls come in over a second one, the peer.
    ZPrivateBus bus(QStringLiteral("composer-test"));
    ASSERT_TRUE(bus.isValid());
    ZScriptingService service(facade);
    ASSERT_TRUE(service.registerOn(bus.listener()));
    QDBusConnection peer = bus.peer();
    ZTempDir folder;
    // The file really exists and can be read, so an attach field that was followed could bring its
    // text into the composer. That gives the check for "secret" below its meaning.
    const QString file = folder.filePath(QStringLiteral("secret.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("secret\n");
    out.close();

    const auto call = [&peer](const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(ZScriptingService::serviceName, ZScriptingService::objectPath,
                                                              ZScriptingService::serviceName, method);
        message.setArguments(arguments);
        // Service and caller live in the same thread. A blocking call would wait for an answer
        // this thread has to give, so the call is sent asynchronously and events are served until
        // it is done.
        QDBusPendingCall pending = peer.asyncCall(message);
        zServeUntil([&pending] { return pending.isFinished(); }, 20000);
        // If the wait runs out, Qt returns a message of type InvalidMessage, which the check for
        // ReplyMessage then reports.
        return pending.reply();
    };
    const QDBusMessage reply =
        call(QStringLiteral("GetURL"),
             {QStringLiteral("mailto:a@example.org?subject=Hi&cc=b@example.org&body=x&attach=") + file, QStringList()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    // GetURL has opened the composer by the time its reply arrives, so the documents can be read
    // without further waiting.
    ASSERT_EQ(ZOEditorDocument::documents().size(), 1);
    ZOEditorDocument *composer = ZOEditorDocument::documents().first();
    ASSERT_TRUE(composer->window());
    EXPECT_TRUE(composer->window()->isVisible());
    EXPECT_EQ(composer->headerView()->toHeaderValue(), QStringLiteral("a@example.org"));
    EXPECT_EQ(composer->headerView()->ccHeaderValue(), QStringLiteral("b@example.org"));
    EXPECT_FALSE(composer->headerView()->isCcHeaderHidden());
    EXPECT_EQ(composer->headerView()->subjectHeaderValue(), QStringLiteral("Hi"));
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("x"));
    EXPECT_FALSE(composer->textView()->toPlainText().contains(QStringLiteral("secret")));
    // Fields filled from the URL are a starting state like a default signature, not an edit by the
    // user.
    EXPECT_FALSE(composer->isDocumentEdited());

    const QDBusMessage editors = call(QStringLiteral("Elements"), {QStringLiteral("messageEditors")});
    // The first argument of the reply holds the list, in which the composer goes by its subject.
    EXPECT_EQ(editors.arguments().value(0).toStringList(), QStringList{"Hi"});
}

namespace {

// What the address picker and the history panel are to a receiver of
// "selectRecipients:": a type and a list of address objects.
class ZRecipientsSender : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 recipientType MEMBER recipientType)
public:
    // The invokable method and the property can be reached by name through Qt's meta-object, so a
    // receiver can read the sender without knowing this class.
    Q_INVOKABLE QVariantList addresses() const { return list; }
    qint64 recipientType = 0;
    QVariantList list;
};

// Parses header text into address objects wrapped as variants. Repeated addresses are not filtered
// out here, so taking them out is left to the composer.
QVariantList addressValues(const QString &text)
{
    QVariantList values;
    for (const auto &address : ZInetAddress::addressesWithString(text))
        values << zVariant(address);
    return values;
}

} // namespace

TEST_F(ZComposerWindowTest, HandedRecipientsJoinTheirFieldOnceAndShowAHiddenRow)
{
    ZOEditorDocument *composer = exposed(m_controller->newMessage(m_account));
    ASSERT_TRUE(composer);
    OSTHeaderView *header = composer->headerView();
    header->setToHeaderValue(QStringLiteral("x@b.example"));
    // The Bcc row must be hidden at the start, or its being shown at the end would prove nothing.
    ASSERT_TRUE(header->isBccHeaderHidden());

    // The type is what the sender reports and the tag is the row to look at. The two are numbered
    // differently: type 0 goes to To, tag 1, and type 2 to Bcc, tag 3.
    struct Case {
        qint64 type;
        QString handed;
        qint64 tag;
        QString expected;
    };
    const QList<Case> cases{
        {0, QStringLiteral("ann@b.example, ann@b.example"), OSTHeaderView::ToTag,
         QStringLiteral("x@b.example, ann@b.example")},
        // A group gives its members, each once.
        {2, QStringLiteral("Team: bo@b.example, cy@b.example, bo@b.example;"), OSTHeaderView::BccTag,
         QStringLiteral("bo@b.example, cy@b.example")},
        // An unknown type changes nothing.
        {7, QStringLiteral("dee@b.example"), OSTHeaderView::CcTag, QString()},
    };
    // The composer's window chain takes the action (the composer is its delegate).
    const ZSelector action("selectRecipients:");
    ASSERT_EQ(zak::targetForAction(action, nullptr, composer->window()), composer);
    ZRecipientsSender sender;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handed.toStdString());
        sender.recipientType = c.type;
        sender.list = addressValues(c.handed);
        // The action reports success even for the unknown type 7: the composer has taken it and
        // simply adds nothing.
        EXPECT_TRUE(zak::performAction(composer, action, &sender));
        EXPECT_EQ(header->valueForHeaderWithTag(c.tag), c.expected);
    }
    // The Cc row is still hidden, so the unknown type did not open it by the way, while the Bcc
    // row came into view with its first recipients.
    EXPECT_TRUE(header->isCcHeaderHidden());
    EXPECT_FALSE(header->isBccHeaderHidden());
    // Recipients handed over by a picker count as an edit, unlike the defaults a new message opens
    // with, so closing now would ask.
    EXPECT_TRUE(composer->isDocumentEdited());
}

#include "ZComposerWindowTest.moc"
