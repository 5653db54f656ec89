// Send and Send Later from the composer against real peers: the SMTP sink
// (STARTTLS, AUTH, its refusal switch) and the private Dovecot holding the
// drafts. What arrives is what the window showed; a stored draft goes by its
// Message-ID and leaves Drafts after the send; a refused DATA brings the
// window back with the server's words; the answered and forwarded sources
// are flagged; Send Later moves or copies into the queue folder.
#include "ZComposerTestSupport.h"
#include "ZMailCommandsTestSupport.h"

#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/composer/addressing/ZAddressHistory.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZCompletionController.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "Ostrel/commands/message/ZMessageStatusCommands.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZMultipart.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <QScopeGuard>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// Drives composers through Send and Send Later, then checks three places: the raw mail caught by
// the SMTP sink, the mailboxes on the Dovecot server and the flags on the source messages. The
// fixture installs the application, the command factory and the sender before each test and takes
// them down once the composers are closed. A test opens its composer with opened(), presses with
// send() and waits in closes() or for an alert. What happens after the window goes is polled with
// a time limit, because the window can close before the server shows the result.
QByteArray composerSendMail(const QByteArray &subject)
{
    return "From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject
         + "@example.org>\r\nDate: Mon, 1 Jan 2007 09:00:00 +0000\r\n\r\nBody of " + subject + "\r\n";
}

// Finds visible boxes only, so one that was dismissed but not yet deleted comes back as null.
QMessageBox *shownMessageBox(const QString &name)
{
    return shownWidget<QMessageBox>(name);
}

class ZComposerSendTest : public ZMailCommandsTest {
protected:
    void SetUp() override
    {
        ZMailCommandsTest::SetUp();
        m_application = startComposerApplication();
        ZAccountCommandFactory::setSharedFactory(std::make_shared<ZOAccountCommandFactory>());
        ZOEditorDocument::installSending();
    }
    void TearDown() override
    {
        // Composers close and their jobs run out while the sender and the command factory are
        // still installed; taking those away first could leave a running job without them. The
        // wait gives up after 30 seconds without failing the test.
        closeComposers();
        waitForComposerJobs(30000);
        ZOEditorDocument::setSender(nullptr);
        ZAccountCommandFactory::setSharedFactory(nullptr);
        // Delivers the queued notices and resets the shared pointer it is given by reference, so
        // m_application is null afterwards.
        stopComposerApplication(m_application);
        ZMailCommandsTest::TearDown();
    }

    // A POP3 account sending through the sink.
    std::shared_ptr<ZPOP3Account> sendingAccount()
    {
        auto account = popAccount(QStringLiteral("Home"), QStringLiteral("me@example.org"));
        // Outgoing mail goes to the sink, where the test can read it back through
        // sink().message().
        account->setSMTPServer(sinkServer());
        return account;
    }
    // The IMAP account of the road's Dovecot, sending through the sink, with
    // its Drafts on the server (flagged as drafts) and in the mirror.
    std::shared_ptr<ZOLocalFolder> imapDrafts(const QList<QByteArray> &subjects)
    {
        makeAccount();
        m_account->sendingProperty()->setAddrSpec(QStringLiteral("road@example.org"));
        m_account->setSMTPServer(sinkServer());
        // EXPECT is used because a fatal ASSERT needs a function returning void, and this one
        // returns the folder.
        for (const QByteArray &subject : subjects)
            EXPECT_TRUE(s_server->addMessage(user(), messageBytes(subject), QStringLiteral("Drafts")));
        QString failure;
        // ALL matches only what is in the mailbox at that moment, so this must come after the
        // messages are added. It also comes before serverAndMirror(), so the server's copies carry
        // the flag by the time the mirror is asked for.
        s_server->doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), user(),
                           QStringLiteral("\\Draft"), QStringLiteral("mailbox"), QStringLiteral("Drafts"),
                           QStringLiteral("ALL")},
                          &failure);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        return serverAndMirror(QStringLiteral("Drafts"), {});
    }
    static ZOEditorDocument *opened(ZOEditorDocument *composer)
    {
        // The window has to be made before it can be shown. The composer is handed back so that
        // creating and opening fit in one expression.
        composer->makeWindow();
        composer->showWindows();
        return composer;
    }
    // Presses Send (or Send Later), going past an offline question.
    static void send(ZOEditorDocument *composer, bool later = false)
    {
        if (later)
            composer->sendMessageLater(nullptr);
        else
            composer->sendMessage(nullptr);
        // Looked for once, straight after the action returns. The button is found by object name,
        // which is the localized title here; with no sheet up nothing is pressed.
        if (QMessageBox *sheet = shownMessageBox(QStringLiteral("sendSheet")))
            if (auto *allow = sheet->findChild<QPushButton *>(ZLocalizedString("Localizable", "Allow this")))
                allow->click();
    }
    static bool closes(ZOEditorDocument *composer)
    {
        // The composer may be deleted while events are served, so a null pointer counts as closed.
        // After a true result the caller must not touch its raw pointer again.
        QPointer<ZOEditorDocument> watched(composer);
        return zServeUntil([&] { return !watched || watched->isClosed(); }, 30000);
    }
    QStringList mirrorSubjects(const QString &name)
    {
        auto folder = mirror(name);
        return sortedSubjectsOf(folder);
    }

    // Held from SetUp until stopComposerApplication() releases it.
    std::shared_ptr<ZAppController> m_application;
};

} // namespace

TEST_F(ZComposerSendTest, ACompletedRecipientAndABigAttachmentArriveOnceAsShown)
{
    const auto account = sendingAccount();
    // The history has to know Ann before the search below, or there would be no candidate to take.
    ZAddressHistory::sharedAddressHistory()->addElementsWithAddresses(
        ZInetAddress::addressesWithString(QStringLiteral("Ann <ann@x.org>")));
    ZOEditorDocument *composer = opened(ZOEditorDocument::withMessage(nullptr, account));
    OSTHeaderView *header = composer->headerView();

    // "ann" in To offers the history's address; the user takes it.
    QLineEdit *to = header->fieldForHeaderWithTag(OSTHeaderView::ToTag);
    // Emitted by hand in place of real focus; it ties the completion controller to the To field,
    // which the check on control() confirms.
    Q_EMIT header->textDidBeginEditing(to);
    auto *completion = composer->findChild<ZCompletionController *>();
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->control(), to);
    to->setText(QStringLiteral("ann"));
    completion->searchCandidatesForString(QStringLiteral("ann"), false);
    // Called directly, so the candidates are expected at once with no event loop served in
    // between.
    completion->doSearchCandidates();
    ASSERT_FALSE(completion->candidates().isEmpty());
    completion->enterStringUsingCandidateAtIndex(0);
    EXPECT_EQ(to->text(), QStringLiteral("Ann <ann@x.org>"));
    header->setSubjectHeaderValue(QStringLiteral("Files"));

    QByteArray bytes(3 * 1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same 3 MiB on every run, so a failure can be repeated. Keeping the
    // low byte of each number spreads values over the whole range, zeros and line break bytes
    // included, which a faulty transfer encoding would damage.
    QRandomGenerator generator(82);
    for (char &b : bytes)
        b = char(generator.generate() & 0xff);
    const QString path = m_files.filePath(QStringLiteral("big.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing flushes the buffered bytes, so the wrapper made from the path below finds the whole
    // file.
    file.close();
    // A cursor made from a document starts at position 0. The text goes in first and the
    // attachment after it, as one replacement character whose format carries the file wrapper.
    QTextCursor cursor(composer->undoDocument());
    cursor.insertText(QStringLiteral("See the file.\n"));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                      zak::textAttachmentWithFileWrapper(ZFileWrapper::fileWrapperWithPath(path)));
    // The subject and text were set from code, so the check is run explicitly before Send is
    // pressed.
    composer->checkSendable();

    send(composer);
    ASSERT_TRUE(closes(composer));
    QJsonObject envelope;
    QByteArray data;
    ASSERT_TRUE(sink().message(1, &envelope, &data, 30000));
    // Absence can only be shown by waiting it out, so a second message gets a short 300 ms instead
    // of 30 seconds.
    EXPECT_FALSE(sink().message(2, &envelope, &data, 300)) << "sent once";
    // The raw bytes are parsed again, so the checks below read what went over the wire and not the
    // composer's own state.
    const auto received = std::make_shared<ZMessage>(nullptr, data);
    EXPECT_EQ(received->subject(), QStringLiteral("Files"));
    EXPECT_EQ(ZInetAddress::stringWithAddresses(received->recipientsForType(ZMessage::To)),
              QStringLiteral("Ann <ann@x.org>"));
    EXPECT_EQ(received->fromAddresses().first()->addrSpec(), QStringLiteral("me@example.org"));
    const auto multipart = zObject<ZMultipart>(received->contentObject());
    ASSERT_TRUE(multipart);
    // Two parts are the text at index 0 and the file at index 1; the fatal check protects the
    // index used next.
    ASSERT_EQ(multipart->numberOfBodyParts(), 2);
    EXPECT_EQ(multipart->bodyPartAtIndex(1)->contentData(), bytes) << "the attachment decodes to the file";
}

TEST_F(ZComposerSendTest, ARefusedDataBringsTheWindowBackWithTheServersWordsAndKeepsTheDraft)
{
    const auto account = sendingAccount();
    const auto drafts = account->localDraftFolder();
    ASSERT_TRUE(drafts);
    if (!drafts->exists()) {
        ASSERT_TRUE(drafts->createWithType(ZFolder::HoldsMessages));
    }
    // Stored with the Draft flag before the folder is opened, so the composer is opened on a
    // stored draft and not on a new message.
    put(drafts, {"From: me@example.org\r\nTo: bob@example.org\r\nSubject: Kept\r\nMessage-ID: <kept@example.org>\r\n\r\nBody\r\n"},
        ZFlags::Draft);
    drafts->openWithMode(ZFolder::ReadWrite);
    ZOEditorDocument *composer = opened(ZOEditorDocument::withMessage(drafts->messages().first(), account));
    // Makes the sink refuse DATA. It is set before Send, so the first attempt already fails.
    ASSERT_TRUE(sink().setRefusals({}, true));

    send(composer);
    QMessageBox *alert = nullptr;
    // The predicate also assigns alert, so the pointer is the box found on the pass that ended the
    // wait.
    ASSERT_TRUE(zServeUntil([&] { return (alert = shownMessageBox(QStringLiteral("sendAlert"))) != nullptr; }, 30000));
    // The box quotes text from the server; as plain text, anything in it that looks like markup is
    // shown literally.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    // 554 is the SMTP reply code for a failed transaction, so finding it shows that the server's
    // reply reached the user.
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("554"))) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->text().contains(QStringLiteral("[Home]"))) << alert->text().toStdString();
    alert->findChild<QPushButton *>(QStringLiteral("OK"))->click();
    // The raw pointer is still good here, because a refused send leaves the composer open instead
    // of closing it.
    ASSERT_TRUE(zServeUntil([&] { return composer->isVisible(); }, 30000)) << "the window comes back";
    EXPECT_FALSE(composer->isClosed());
    EXPECT_EQ(composer->headerView()->subjectHeaderValue(), QStringLiteral("Kept"));
    EXPECT_EQ(subjectsIn(drafts), QStringList{"Kept"}) << "the draft stays";
    drafts->close(false);
}

TEST_F(ZComposerSendTest, AnUnchangedIMAPDraftGoesWithItsMessageIDAndThenLeavesDrafts)
{
    // "Other" is never sent; it is there to show that only the sent draft leaves the folder.
    const auto drafts = imapDrafts({"Draft1", "Other"});
    std::shared_ptr<ZMessage> draft;
    // Picked by subject, so the test does not depend on the order in which the mirror lists the
    // messages.
    for (const auto &message : drafts->messages())
        if (message->subject() == QStringLiteral("Draft1")) draft = message;
    ASSERT_TRUE(draft);
    ZOEditorDocument *composer = opened(ZOEditorDocument::withMessage(draft, m_account));
    // Opening alone must not count as an edit, or this would no longer be the unchanged case.
    EXPECT_FALSE(composer->isDocumentEdited());

    send(composer);
    ASSERT_TRUE(closes(composer));
    QJsonObject envelope;
    QByteArray data;
    ASSERT_TRUE(sink().message(1, &envelope, &data, 30000));
    EXPECT_EQ(ZMessage(nullptr, data).messageID(), QStringLiteral("<Draft1@example.org>"));
    // The server's mailbox is polled, since the draft may go after the window has closed.
    EXPECT_TRUE(zServeUntil([&] { return serverSubjects(QStringLiteral("Drafts")) == QStringList{"Other"}; }, 30000))
        << serverSubjects(QStringLiteral("Drafts")).join(u',').toStdString();
}

TEST_F(ZComposerSendTest, SendLaterMovesAnUnchangedDraftAndCopiesAnEditedOneDeletingTheStoredDraft)
{
    const auto drafts = imapDrafts({"Same", "Changed"});
    for (const auto &message : drafts->messages()) {
        ZOEditorDocument *composer = opened(ZOEditorDocument::withMessage(message, m_account));
        if (message->subject() == QStringLiteral("Changed")) {
            QLineEdit *subject = composer->headerView()->fieldForHeaderWithTag(OSTHeaderView::SubjectTag);
            // insert() replaces the selection, so the whole subject becomes "Edited". It also
            // leaves the field marked as modified, which setText() would reset.
            subject->selectAll();
            subject->insert(QStringLiteral("Edited")); // as typed
        }
        send(composer, true);
        ASSERT_TRUE(closes(composer)) << message->subject().toStdString();
    }
    // The account's queue folder is its folder on the server.
    const auto queue = m_account->localQueueFolder();
    ASSERT_TRUE(queue);
    // "Changed" must show up under its new subject "Edited", and "Same" as it was.
    EXPECT_TRUE(zServeUntil([&] { return serverSubjects(queue->fullName()) == QStringList{"Edited", "Same"}; }, 30000))
        << serverSubjects(queue->fullName()).join(u',').toStdString();
    // Drafts must end up empty for both cases: one draft was moved out, the other deleted after
    // its edited copy was queued.
    EXPECT_TRUE(zServeUntil([&] { return serverSubjects(QStringLiteral("Drafts")).isEmpty(); }, 30000))
        << serverSubjects(QStringLiteral("Drafts")).join(u',').toStdString();
    QJsonObject envelope;
    QByteArray data;
    EXPECT_FALSE(sink().message(1, &envelope, &data, 300)) << "nothing went out";
}

TEST_F(ZComposerSendTest, ASentReplyMarksItsSourceAnsweredAndAForwardMarksBothForwarded)
{
    const auto account = sendingAccount();
    auto inbox = account->localStore()->folderForName(QStringLiteral("Inbox"));
    if (!inbox->exists()) {
        ASSERT_TRUE(inbox->createWithType(ZFolder::HoldsMessages));
    }
    // Stored with no flags, so Answered or Forwarded seen later can only come from the two sends.
    put(inbox, {composerSendMail("One"), composerSendMail("Two")}, 0);
    inbox->openWithMode(ZFolder::ReadWrite);
    // The list keeps both messages for the whole test; index 0 is the one replied to, and both are
    // forwarded.
    const ZMessageList sources = inbox->messages();
    ASSERT_EQ(sources.size(), 2);

    // The flags commands that start, with the messages and flags of each.
    std::mutex lock;
    QStringList flagged; // guarded by lock
    // Only its address matters: it identifies the observer when it is removed.
    int tag = 0;
    // Registered before the first send so that no command start is missed. Jobs whose target is
    // another kind of command fall out at the cast, as do flag commands that add nothing.
    ZNotificationCenter::defaultCenter().addObserver(&tag, ZJobWillBeginNotification, nullptr,
                                                     [&](const ZNotification &n) {
        const auto job = std::dynamic_pointer_cast<ZJob>(n.object());
        const auto command = job ? std::dynamic_pointer_cast<ZMessageFlagsChangeCommand>(job->target()) : nullptr;
        if (!command || !command->flagsToAdd()) return;
        QStringList subjects;
        for (const auto &message : command->messages())
            subjects << message->subject();
        const auto &added = command->flagsToAdd();
        // Forwarded is tested first, so a command adding both flags would be recorded as
        // Forwarded. One adding neither gives an empty string and is left out.
        const QString flags = added->containsUserFlag(QStringLiteral("Forwarded")) ? QStringLiteral("Forwarded")
                            : added->containsSystemFlags(ZFlags::Answered)         ? QStringLiteral("Answered")
                                                                                   : QString();
        if (flags.isEmpty()) return;
        std::lock_guard guard(lock);
        flagged << flags + QLatin1Char(':') + subjects.join(u',');
    });
    // The observer captures locals by reference, so it must go even when an ASSERT leaves the test
    // early. Declared after them, this guard runs before they are destroyed.
    const auto stopObserving = qScopeGuard([&] { ZNotificationCenter::defaultCenter().removeObserver(&tag); });

    ZOEditorDocument *reply = opened(ZOEditorDocument::asReply(sources[0], false, account));
    send(reply);
    // The reply is finished before the forward is made, which fixes the order of the sink's
    // messages and of the recorded commands.
    ASSERT_TRUE(closes(reply));
    ZOEditorDocument *forward =
        opened(ZOEditorDocument::asForward(sources, ZOEditorDocument::AsAttachment, account));
    // The reply takes its recipient from the source, while the forward has to be given one.
    forward->headerView()->setToHeaderValue(QStringLiteral("carol@example.org"));
    forward->headerView()->setSubjectHeaderValue(QStringLiteral("Both"));
    forward->checkSendable();
    send(forward);
    ASSERT_TRUE(closes(forward));

    // Both messages must be Forwarded but only the first Answered, so a reply that flagged its
    // neighbour would never satisfy this.
    EXPECT_TRUE(zServeUntil(
        [&] {
            return sources[0]->containsSystemFlags(ZFlags::Answered) && !sources[1]->containsSystemFlags(ZFlags::Answered)
                && sources[0]->containsUserFlag(QStringLiteral("Forwarded"))
                && sources[1]->containsUserFlag(QStringLiteral("Forwarded"));
        },
        30000));
    EXPECT_EQ(sunk(2), (QStringList{"Re: One", "Both"}));
    {
        std::lock_guard guard(lock);
        // Two separate commands would read "Forwarded:One" and "Forwarded:Two" and fail here,
        // though the messages would end up with the same flags.
        EXPECT_EQ(flagged, (QStringList{"Answered:One", "Forwarded:One,Two"})) << "one command flags both forwarded";
    }
    inbox->close(false);
}
