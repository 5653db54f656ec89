// The composer's outgoing message: which headers pass, fields written back,
// Message-IDs, receipt and priority, the sender pop-up with From and the
// receipt headers following it, line breaks out of the fields, the charset
// check and the undoable replacements; a second Send while the first waits;
// recipients that reach the application. POP3 accounts that never connect;
// windows offscreen.
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZComposerTestSupport.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/application/ZActions.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"
#include "ZRecordingCommandFactory.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

namespace {

// Hands recipients over as the address picker does.
class ZPickedRecipients : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 recipientType MEMBER m_type)
public:
    ZPickedRecipients(qint64 type, const QString &addresses) : m_type(type), m_addresses(addresses) {}
    // The property and the invokable method let code that holds just a QObject pointer read the
    // type and the addresses by name. That is why a class local to this test carries Q_OBJECT and
    // the file ends by including its moc output.
    Q_INVOKABLE QVariantList addresses() const
    {
        QVariantList list;
        for (const auto &address : ZInetAddress::addressesWithString(m_addresses))
            list << zVariant(address);
        return list;
    }

private:
    qint64 m_type;
    QString m_addresses;
};

// Gives the raw header and body bytes, so that a test can see what header parsing would hide, such
// as a doubled or an injected header line. The message is changed on the way, because saveChanges
// runs on it before it is written.
QByteArray builtBytes(ZMessage &message)
{
    message.saveChanges();
    const auto stream = ZDataOutputStream::streamWithCapacity(1024);
    message.writeToStream(stream);
    return stream->data();
}

class ZComposerMessageTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        m_application = startComposerApplication();
        m_account = addAccount(QStringLiteral("Home"), QStringLiteral("ann@x.org"),
                               {{QStringLiteral("FullUserName"), QStringLiteral("Ann")}});
    }
    // The order matters. Composers close first, then the wait lets their jobs end while the
    // command factory they may use is still set. The queued notifications are flushed and the
    // folders closed before the application goes, and the base class cleans up last.
    void TearDown() override
    {
        closeComposers();
        ZOEditorDocument::setSender(nullptr);
        // A handler set by a test captures that test's locals by reference, so it must not stay
        // installed once the test body has returned.
        ZAppController::setRecipientsHandler(nullptr);
        waitForComposerJobs(20000);
        ZAccountCommandFactory::setSharedFactory(nullptr);
        ZNotificationQueue::defaultQueue().flush();
        // Folders that stored() left open are closed here, after the composers showing their
        // messages. The argument false closes them without expunging.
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
    // Appends the bytes to the account's inbox and returns the last message there, which is the
    // one just added. The folder is remembered because the message is used while it is open;
    // TearDown closes it.
    std::shared_ptr<ZMessage> stored(const QByteArray &bytes)
    {
        const auto folder = inboxAppending(m_account, {bytes});
        m_opened << folder;
        return folder->messages().last();
    }
    // With no message the composer starts a new one, otherwise it edits the stored one. The window
    // is made but not shown. The caller gets a plain pointer and does not delete it: TearDown
    // closes whatever composers are left.
    ZOEditorDocument *composer(const std::shared_ptr<ZMessage> &message = nullptr)
    {
        ZOEditorDocument *made = ZOEditorDocument::withMessage(message, m_account);
        made->makeWindow();
        return made;
    }

    std::shared_ptr<ZAppController> m_application;
    std::shared_ptr<ZPOP3Account> m_account;
    ZFolderList m_opened;
};

} // namespace

TEST_F(ZComposerMessageTest, OnlyCommonHeadersPassAndFieldsGoInAsShownOnePerLine)
{
    // Each header of this draft has a part in the test: X-Custom must be dropped, Cc is emptied in
    // the window, In-Reply-To must survive, and Message-ID must be replaced by a new one.
    ZOEditorDocument *editor = composer(stored(
        "From: Ann <ann@x.org>\r\nTo: bob@y.org\r\nCc: carol@y.org\r\nSubject: Draft\r\nX-Custom: 1\r\n"
        "In-Reply-To: <first@y.org>\r\nMessage-ID: <draft@x.org>\r\n\r\nBody\r\n"));
    OSTHeaderView *header = editor->headerView();
    header->setCcHeaderValue(QString());
    header->setToHeaderValue(QStringLiteral("  Bob Smith   <  bob@y.org >  "));
    header->setSubjectHeaderValue(QStringLiteral("Hi\r\nBcc: evil@y.org"));

    const auto first = editor->updatedMessage();
    const QByteArray bytes = builtBytes(*first);
    EXPECT_FALSE(bytes.contains("X-Custom")) << bytes.constData();
    // The search is case-sensitive, so the "Bcc:" inside the subject does not match "Cc:" and
    // cannot upset this check.
    EXPECT_FALSE(bytes.contains("Cc:")) << "an emptied Cc field removes the header";
    // The leading line break is essential: the text "Bcc:" is rightly present inside the Subject
    // value, and just a header line of that name would be wrong.
    EXPECT_FALSE(bytes.contains("\nBcc:")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("\nReply-To:")) << "none was shown";
    // Exactly one, so the edited subject took the place of the stored "Draft" and was not added
    // beside it.
    EXPECT_EQ(bytes.count("\r\nSubject: "), 1);
    EXPECT_EQ(first->subject(), QStringLiteral("Hi  Bcc: evil@y.org"));
    EXPECT_EQ(first->inReplyTo(), QStringLiteral("<first@y.org>")) << "common headers of the draft stay";
    EXPECT_EQ(header->toHeaderValue(), QStringLiteral("Bob Smith <bob@y.org>")) << "written back canonical";
    EXPECT_EQ(first->recipientsForType(ZMessage::To).first()->addrSpec(), QStringLiteral("bob@y.org"));
    EXPECT_TRUE(first->containsSystemFlags(ZFlags::Seen | ZFlags::Draft));
    EXPECT_FALSE(first->containsUserFlag(QStringLiteral("MDNSent")));

    // A second build from the same unchanged editor shows that the Message-ID is made anew for
    // each build. Its domain comes from the sender's address, x.org, and the stored draft's own ID
    // is not reused.
    const auto second = editor->updatedMessage();
    EXPECT_TRUE(first->messageID().endsWith(QStringLiteral("@x.org>"))) << first->messageID().toStdString();
    EXPECT_NE(first->messageID(), second->messageID());
    EXPECT_NE(first->messageID(), QStringLiteral("<draft@x.org>"));
}

TEST_F(ZComposerMessageTest, ReceiptAndPriorityLiveInTheHeaderSetAndFollowTheSender)
{
    // Two addresses give the sender pop-up two entries to choose from. They are set before the
    // composer is made, so it starts with both and with the first one selected.
    m_account->sendingProperty()->setAddrSpecs({QStringLiteral("ann@x.org"), QStringLiteral("ann@work.org")});
    ZOEditorDocument *editor = composer();
    editor->setRequestsMDN(true);
    auto built = editor->updatedMessage();
    // The receipt headers hold the bare address. The account's full name, Ann, is not part of the
    // value.
    EXPECT_EQ(built->headerForName(QStringLiteral("Disposition-Notification-To")), QByteArray("ann@x.org"));
    EXPECT_EQ(built->headerForName(QStringLiteral("X-Confirm-Reading-To")), QByteArray("ann@x.org"));
    EXPECT_TRUE(built->containsSystemFlags(ZFlags::Seen | ZFlags::Draft));
    EXPECT_TRUE(built->containsUserFlag(QStringLiteral("MDNSent")));

    // Another sender: From and both receipt headers follow; the same one
    // again changes nothing.
    QComboBox *senders = editor->addressPopUp();
    ASSERT_EQ(senders->count(), 2);
    senders->setCurrentIndex(1);
    // Changing the index from code does not emit activated(), which Qt keeps for a choice made by
    // the user, so the test emits it to reach the composer's handler.
    Q_EMIT senders->activated(1);
    EXPECT_TRUE(editor->isDocumentEdited());
    built = editor->updatedMessage();
    EXPECT_EQ(built->fromAddresses().first()->addrSpec(), QStringLiteral("ann@work.org"));
    EXPECT_EQ(built->headerForName(QStringLiteral("X-Confirm-Reading-To")), QByteArray("ann@work.org"));
    // The first choice marked the document edited. The mark is cleared so that a further change
    // caused by choosing the same sender again would show.
    editor->updateChangeCount(ZDocument::ChangeCleared);
    Q_EMIT senders->activated(1);
    EXPECT_FALSE(editor->isDocumentEdited());

    editor->setRequestsMDN(false);
    QAction highest(QStringLiteral("Highest"));
    // The menu action carries its priority as a tag, and setPriority takes the value from its
    // sender: tag 1 becomes priority 1 and the header "X-Priority: 1".
    ostrel::setMenuItemTag(&highest, 1);
    editor->setPriority(&highest); // the priority menu's item
    EXPECT_EQ(editor->priority(), 1);
    EXPECT_EQ(editor->updatedMessage()->headerForName(QStringLiteral("X-Priority")), QByteArray("1"));
    editor->setPriorityValue(3);
    built = editor->updatedMessage();
    // Priority 3 is expressed by having no header. As the build before held "1", this also proves
    // that an earlier value is taken out again. A null value means the header is absent, which
    // differs from an empty one.
    EXPECT_TRUE(built->headerForName(QStringLiteral("X-Priority")).isNull());
    EXPECT_TRUE(built->headerForName(QStringLiteral("Disposition-Notification-To")).isNull());
    // The flag follows the receipt request in both directions: it was on the message built while
    // receipts were requested and is gone once they are switched off.
    EXPECT_FALSE(built->containsUserFlag(QStringLiteral("MDNSent")));
}

TEST_F(ZComposerMessageTest, AStoredFromNoLongerTheAccountsGivesWayToItsFirstAddress)
{
    ZOEditorDocument *editor = composer(stored("From: old@gone.org\r\nTo: bob@y.org\r\nSubject: S\r\n"
                                               "Message-ID: <s@x.org>\r\n\r\nBody\r\n"));
    EXPECT_EQ(editor->selectedSender()->addrSpec(), QStringLiteral("ann@x.org"));
    EXPECT_EQ(editor->updatedMessage()->fromAddresses().first()->addrSpec(), QStringLiteral("ann@x.org"));
}

TEST_F(ZComposerMessageTest, LineBreaksTypedIntoFieldsBecomeSpacesInTheSubjectAndCommasElsewhere)
{
    ZOEditorDocument *editor = composer();
    OSTHeaderView *header = editor->headerView();
    // The replacement goes character by character, so CR LF leaves two: "a\r\nb" keeps two spaces
    // and the To case two commas, while the single line feed in the Cc case leaves one comma. A
    // comma keeps the pasted addresses apart.
    const struct {
        qint64 tag;
        QString typed;
        QString kept;
    } cases[] = {{OSTHeaderView::SubjectTag, QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
                 {OSTHeaderView::ToTag, QStringLiteral("a@y.org\r\nb@y.org"), QStringLiteral("a@y.org,,b@y.org")},
                 {OSTHeaderView::CcTag, QStringLiteral("c@y.org\nd@y.org"), QStringLiteral("c@y.org,d@y.org")}};
    for (const auto &c : cases) {
        QLineEdit *field = header->fieldForHeaderWithTag(c.tag);
        field->clear();
        // insert() puts the text in at the cursor as an edit of the field. The clear() before it
        // makes the result depend on this case's text alone.
        field->insert(c.typed); // what a paste does
        EXPECT_EQ(field->text(), c.kept) << c.typed.toStdString();
    }
}

TEST_F(ZComposerMessageTest, TheCharsetCheckNamesThePartTheCharacterAndItsUnits)
{
    ZOEditorDocument *editor = composer();
    editor->setCharset(QStringLiteral("iso-8859-1"));
    OSTHeaderView *header = editor->headerView();
    QString description;

    // Latin text around an attachment character passes.
    QTextCursor(editor->undoDocument()).insertText(QStringLiteral("Gr\u00fc\u00dfe ") + QChar(QChar::ObjectReplacementCharacter));
    // The letters u-umlaut and sharp s exist in ISO-8859-1. The object replacement character does
    // not, but it marks the place of an attachment and is no text to encode, so the check has to
    // skip it.
    EXPECT_FALSE(editor->findNonConvertibleCharacter(&description)) << description.toStdString();

    // The text is reported with its UTF-16 units. U+3042 is one unit, 0x3042; U+1F600 lies beyond
    // the 16-bit range and is named by its surrogate pair, 0xd83d and 0xde00. The second case
    // empties the subject, so the search gets past it to the body.
    const struct {
        QString subject;
        QString body;
        QString expected;
    } cases[] = {
        {QStringLiteral("Hello \u3042"), QString(),
         QStringLiteral("The subject contains the non-convertible character \"\u3042\" (0x3042) using the specified encoding")},
        {QString(), QStringLiteral("smile \U0001F600"),
         QStringLiteral("The message body contains the non-convertible character \"\U0001F600\" (0xd83d + 0xde00)")},
    };
    for (const auto &c : cases) {
        header->setSubjectHeaderValue(c.subject);
        // A new cursor stands at the start of the document, so this text goes in front of what
        // earlier steps inserted. The older text converts and does not affect the result.
        if (!c.body.isEmpty()) QTextCursor(editor->undoDocument()).insertText(c.body);
        description.clear();
        EXPECT_TRUE(editor->findNonConvertibleCharacter(&description));
        // Just the beginning is compared, which leaves the rest of the description free to change.
        EXPECT_TRUE(description.startsWith(c.expected)) << description.toStdString();
    }
    EXPECT_EQ(header->fieldForHeaderWithTag(OSTHeaderView::SubjectTag)->selectedText(), QString())
        << "the body's culprit is selected in the text, not the subject";

    // An unknown charset is dropped: automatic again.
    editor->setCharset(QStringLiteral("x-no-such-charset"));
    // The emoji is still in the body, so finding nothing proves that ISO-8859-1 is no longer in
    // force. An unknown name therefore clears the earlier choice and does not leave it standing.
    EXPECT_FALSE(editor->findNonConvertibleCharacter(&description));
    EXPECT_TRUE(editor->charset().isEmpty());
}

TEST_F(ZComposerMessageTest, NoBreakSpacesAreReplacedInFieldsAndUndoablyInTheText)
{
    ZOEditorDocument *editor = composer();
    editor->headerView()->setSubjectHeaderValue(QStringLiteral("a\u00a0b"));
    const QString body = QStringLiteral("one\u00a0two\u00a0three\u00a0four");
    QTextCursor(editor->undoDocument()).insertText(body);
    ZLogCapture log;
    // The count covers fields and text together: one in the subject and three in the body make 4.
    EXPECT_EQ(editor->replaceNoBreakSpaceWithSpace(), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("4 no-break space (U+00A0) replaced with space (U+0020)")));
    EXPECT_EQ(editor->headerView()->subjectHeaderValue(), QStringLiteral("a b"));
    // toRawText is needed here and below, because toPlainText turns no-break spaces into ordinary
    // ones and would give the same string before and after the replacement.
    EXPECT_EQ(editor->undoDocument()->toRawText(), QStringLiteral("one two three four"));
    // One undo must bring back all three no-break spaces and no more. Had the replacements joined
    // the typing before them, the body itself would vanish too.
    editor->undoDocument()->undo();
    EXPECT_EQ(editor->undoDocument()->toRawText(), body) << "the replacements undo as one step";
}

TEST_F(ZComposerMessageTest, ASecondSendWhileTheFirstWaitsIsLoggedByMessageIDAndGoesNoFurther)
{
    // The recording factory stands in for real sending: it notes each command it makes, such as
    // "send1:Home", and the hook makes the command's work block. The first send thus stays in
    // progress until release() is called.
    auto factory = std::make_shared<ZRecordingCommandFactory>();
    ZTcWork *held = nullptr;
    factory->onCommand = [&held](const QString &, ZTcWork &work) {
        work.setBlocks(true);
        held = &work;
    };
    ZAccountCommandFactory::setSharedFactory(factory);
    ZOEditorDocument::installSending();
    ZOEditorDocument *editor = composer();
    editor->headerView()->setToHeaderValue(QStringLiteral("bob@y.org"));
    editor->headerView()->setSubjectHeaderValue(QStringLiteral("Once"));
    editor->checkSendable();
    editor->sendMessage(nullptr);
    // The second Send has to meet a job that is really running, so the test waits for its start.
    // The assertion also guards the later use of held, which is null until the command is made.
    ASSERT_TRUE(zServeUntil([&] { return held && held->hasStarted(); }, 20000));
    EXPECT_FALSE(editor->isVisible()) << "the window hides while the job runs";

    // Capturing begins after the first send, so the single line expected below belongs to the
    // second one.
    ZLogCapture log;
    editor->sendMessage(nullptr);
    // Still one command, so the second Send was turned away before it asked the factory for
    // anything.
    EXPECT_EQ(factory->made, QStringList{"send1:Home"});
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Sending '<"))) << lines.first().toStdString();
    EXPECT_FALSE(lines.first().contains(QStringLiteral("Once"))) << "logs name the Message-ID, not the subject";

    // The composer may be deleted once it has closed, so it is watched through a QPointer, and a
    // null pointer counts as closed. Releasing the job is also what lets TearDown's wait end
    // promptly.
    QPointer<ZOEditorDocument> watched(editor);
    held->release();
    EXPECT_TRUE(zServeUntil([&] { return !watched || watched->isClosed(); }, 20000)) << "sent: the composer closes";
}

// Each case prepares one reason to ask, sends, reads the sheet and clicks one button. Either the
// message goes out and the composer closes, or nothing is sent and the window stays.
TEST_F(ZComposerMessageTest, SendsQuestionsNameWhatIsWrongAndOnlyTheirFirstAnswerSends)
{
    auto factory = std::make_shared<ZRecordingCommandFactory>();
    ZAccountCommandFactory::setSharedFactory(factory);
    ZOEditorDocument::installSending();
    const auto compose = ZComposeProperty::sharedProperty();
    const QStringList required = compose->headersRequiredForSending();
    // The compose settings are shared by the whole process, so the required headers are put back
    // even when an assertion leaves the test early.
    const auto restore = qScopeGuard([&] {
        compose->setHeadersRequiredForSending(required);
        m_account->setOnline(true);
    });
    const QString wide = QStringLiteral("\u65e5\u672c \u05e9\u05dc\u05d5\u05dd"); // Japanese and Hebrew: only UTF-8 holds both
    // In a case, "says" is a piece of text the sheet must show, "answer" the object name of the
    // button to click, and "sends" whether that answer lets the message go.
    struct Case {
        const char *name;
        bool offline;
        QStringList required;
        QString subject;
        QString body;
        QString says;
        QString answer;
        bool sends;
    } cases[] = {
        {"offline, taken online", true, {}, QStringLiteral("Plain"), QStringLiteral("plain"),
         QStringLiteral("The account \"Home\" is currently offline."), QStringLiteral("Online"), true},
        {"offline, cancelled", true, {}, QStringLiteral("Plain"), QStringLiteral("plain"),
         QStringLiteral("is currently offline"), QStringLiteral("Cancel"), false},
        {"missing headers, listed", false, {QStringLiteral("subject"), QStringLiteral("cc"), QStringLiteral("Reply-To")},
         QString(), QStringLiteral("plain"), QStringLiteral("following header(s): Subject, Cc, Reply-To."),
         QStringLiteral("Send anyway"), true},
        {"missing subject, cancelled", false, {QStringLiteral("Subject")}, QString(), QStringLiteral("plain"),
         QStringLiteral("following header(s): Subject."), QStringLiteral("Cancel"), false},
        {"subject needs UTF-8", false, {}, wide, QStringLiteral("plain"),
         QStringLiteral("The subject uses the encoding"), QStringLiteral("Send anyway"), true},
        {"body needs UTF-8, cancelled", false, {}, QStringLiteral("Plain"), wide,
         QStringLiteral("The message body uses the encoding"), QStringLiteral("Cancel"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The names are configured as "subject", "cc" and "Reply-To" in the third case, and the
        // question must list them as "Subject, Cc, Reply-To": usual spelling, configured order. An
        // empty list keeps this question out of the other cases.
        compose->setHeadersRequiredForSending(c.required);
        m_account->setOnline(!c.offline);
        ZOEditorDocument *editor = composer();
        editor->showWindows();
        editor->headerView()->setToHeaderValue(QStringLiteral("bob@y.org"));
        editor->headerView()->setSubjectHeaderValue(c.subject);
        QTextCursor(editor->undoDocument()).insertText(c.body);
        editor->checkSendable();
        // The factory records across all cases, so each one compares with the count before its own
        // send.
        const qsizetype before = factory->made.size();

        editor->sendMessage(nullptr);
        // sendMessage returns with the question already on screen and does not wait for the
        // answer, so the sheet can be looked up at once as a child of the window.
        QMessageBox *sheet = editor->window()->findChild<QMessageBox *>(QStringLiteral("sendSheet"));
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        // The wanted words may stand in the main text or in the informative text, so both are
        // searched together.
        const QString said = sheet->text() + QLatin1Char('\n') + sheet->informativeText();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        auto *button = sheet->findChild<QPushButton *>(c.answer);
        ASSERT_TRUE(button);
        button->click();
        QPointer<ZOEditorDocument> watched(editor);
        if (c.sends) {
            EXPECT_TRUE(zServeUntil([&] { return !watched || watched->isClosed(); }, 20000)) << "sent: closed";
            EXPECT_EQ(factory->made.size(), before + 1);
        } else {
            // Anything the click may have queued gets its turn first. Without this the checks
            // could pass merely because a send or a further question had not yet happened.
            QApplication::processEvents();
            EXPECT_EQ(factory->made.size(), before) << "nothing sent";
            EXPECT_TRUE(watched && !watched->isClosed() && watched->isVisible());
            for (QMessageBox *left : editor->window()->findChildren<QMessageBox *>(QStringLiteral("sendSheet")))
                EXPECT_FALSE(left->isVisible()) << "no further question";
            // Closes directly. performClose would ask about the unsaved text, and no one is there
            // to answer.
            editor->close();
        }
        // Just the answer "Online" changes the account's state: it ends online if it began so or
        // was taken online, and "Cancel" on an offline account leaves it offline.
        EXPECT_EQ(m_account->isOnline(), !c.offline || c.answer == QLatin1String("Online"));
    }
}

TEST_F(ZComposerMessageTest, RecipientsNoWindowTakesReachTheApplicationsComposer)
{
    ZOEditorDocument *opened = nullptr;
    // Stands in for the program's wiring: it opens a new message and passes the sender on, so the
    // picker's type and addresses are read by the composer. Returning true reports the recipients
    // as taken.
    ZAppController::setRecipientsHandler([&](QObject *sender) {
        opened = ZODocumentController::sharedDocumentController()->newMessage(m_account);
        opened->selectRecipients(sender);
        return true;
    });
    // Type 1 has to land in the Cc field, as the checks at the end show.
    ZPickedRecipients picker(1, QStringLiteral("x@y.org, z@y.org"));
    const ZSelector action("selectRecipients:");
    // No composer is open, so the search for a target must end at the application object. The
    // sender is passed here and to performAction, because the handler needs it to get at the
    // recipients.
    QObject *target = zak::targetForAction(action, nullptr, &picker);
    ASSERT_EQ(target, m_application.get());
    ASSERT_TRUE(zak::performAction(target, action, &picker));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->headerView()->ccHeaderValue(), QStringLiteral("x@y.org, z@y.org"));
    // Filling the Cc field is not enough: it must also be showing, or the user would send to
    // people they cannot see.
    EXPECT_FALSE(opened->headerView()->isCcHeaderHidden());
}

#include "ZComposerMessageTest.moc"
