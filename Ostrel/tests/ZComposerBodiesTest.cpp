// The first text of composers: replies quoting the quote pasteboard with the
// signature above or below (and the charset and format=flowed of the
// quotation), forwards as attachments, messages sent again, the signature
// found in a stored draft or put into a new message, paste as quotation;
// and over the private Dovecot, bodies that are only on the server fetched
// before the reply or forward is built, the cannot-load sheet while
// offline, and a forward whose one download fails. Windows offscreen.
#include "ZComposerTestSupport.h"
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Ostrel/composer/templates/ZTemplateManager.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZTemplateCodes.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeader.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Callers pass complete header lines, each ended by CRLF. The default body matters: the test that
// rewrites a stored file looks for the word Hello in it.
QByteArray mail(const QByteArray &headers, const QByteArray &body = "Hello\r\n")
{
    return composerMail(headers, body);
}

// An empty text is how the tests say there is nothing to quote. It is still set as contents, so
// that a case does not depend on what the case before it left.
void quotePasteboardHolds(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    ostrel::ZQuotePasteboard::quotePasteboard().setContents(data);
}

QString textOf(ZOEditorDocument *composer)
{
    // A missing composer gives a text no test expects, so a comparison fails with a readable
    // message instead of crashing. The placeholder is not empty, so waits for an empty or filled
    // text must check the composer themselves. toPlainText also turns paragraph separators into
    // newlines and no-break spaces into spaces.
    return composer ? composer->textView()->toPlainText() : QStringLiteral("<no composer>");
}

QString contentTypeOf(const std::shared_ptr<ZMessage> &message)
{
    return QString::fromLatin1(message->headerForName(QStringLiteral("Content-Type")));
}

// Restores the compose and signature settings a test changes.
class ZSettingsGuard {
public:
    // The old values are read as the guard is made, so it must exist before a test changes any of
    // these settings.
    ZSettingsGuard()
        : m_wraps(ZComposeProperty::sharedProperty()->wraps()),
          m_format(ZComposeProperty::sharedProperty()->messageFormat()),
          m_onBody(ZSignatureManager::sharedSignatureManager()->displaysSignatureOnMessageBody()),
          m_above(ZSignatureManager::sharedSignatureManager()->placesSignatureAboveQuotedText())
    {
        // The reply and forward templates are expanded as in the program.
        ZTemplateCodes::setSharedTemplateManager(ZTemplateManager::sharedTemplateManager());
    }
    ~ZSettingsGuard()
    {
        // Undoes the constructor's step, so templates are expanded through the shared manager only
        // while a guard lives.
        ZTemplateCodes::setSharedTemplateManager(nullptr);
        ZComposeProperty::sharedProperty()->setWraps(m_wraps);
        ZComposeProperty::sharedProperty()->setMessageFormat(m_format);
        const auto signatures = ZSignatureManager::sharedSignatureManager();
        signatures->setDisplaysSignatureOnMessageBody(m_onBody);
        signatures->setPlacesSignatureAboveQuotedText(m_above);
        // Every signature goes, not just those the test remembers having added; one left over
        // could be matched in the text of a later test's message.
        for (const auto &signature : signatures->signatures())
            signatures->removeSignature(signature);
        // A quotation put there by one test must not turn up in the next test's reply.
        ostrel::ZQuotePasteboard::releaseQuotePasteboardGlobally();
    }

private:
    bool m_wraps;
    // The tests here write 1 for format=flowed and 0 for fixed lines.
    qint64 m_format;
    bool m_onBody;
    bool m_above;
};

// Fixture for composers on a local POP3 account. Messages are appended to its inbox and opened
// through the shared document controller, so nothing has to be fetched from a server.
class ZComposerBodiesTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        m_application = startComposerApplication();
        m_controller = ZODocumentController::sharedDocumentController();
        m_account = addComposerAccount(QStringLiteral("Home"), QStringLiteral("me@a.example"));
        // Made last, once the application and the account stand, and taken down before the
        // application is stopped.
        m_settings = std::make_unique<ZSettingsGuard>();
    }
    void TearDown() override
    {
        // The order matters: composers are closed first, then their jobs get up to 20 seconds to
        // finish and the queued notifications are delivered. Only then are the folders closed, so
        // that late work does not meet a closed folder.
        closeComposers();
        waitForComposerJobs(20000);
        ZNotificationQueue::defaultQueue().flush();
        // A folder may have been closed already, so each is asked first. as_const keeps the loop
        // from detaching the list.
        for (const auto &folder : std::as_const(m_opened))
            if (folder->isOpened()) folder->close(false);
        // The guard's destructor still uses the shared settings and signature managers, so it runs
        // before the application is stopped.
        m_settings.reset();
        stopComposerApplication(m_application);
        ZAccountsTest::TearDown();
    }

    // Appends the messages and returns just those, taken from the end of the folder. In a test
    // that calls this once per case, the second call finds two messages for one appended: mid(2 -
    // 1) skips the older and returns the new one.
    ZMessageList inboxWith(const QList<QByteArray> &messages)
    {
        const auto folder = inboxAppending(m_account, messages);
        // Remembered once however often a test appends, for TearDown to close.
        if (!m_opened.contains(folder)) m_opened << folder;
        const ZMessageList all = folder->messages();
        return all.mid(all.size() - messages.size());
    }
    // Adds a signature and makes it the account's default by its identifier. The object returned
    // is the one the manager gave back, so tests can compare it with the composer's own signature
    // by pointer.
    std::shared_ptr<ZSignature> defaultSignature(const QString &name, const QString &contents)
    {
        const auto signature =
            ZSignatureManager::sharedSignatureManager()->addSignature(ZSignature::signatureWithName(name, contents));
        m_account->sendingProperty()->setDefaultSignatureIdentifier(signature->identifier());
        return signature;
    }

    std::shared_ptr<ZAppController> m_application;
    std::shared_ptr<ZODocumentController> m_controller;
    std::shared_ptr<ZPOP3Account> m_account;
    std::unique_ptr<ZSettingsGuard> m_settings;
    ZFolderList m_opened;
};

} // namespace

// Opens the same source once per case with other settings and compares the whole text. With the
// signature above, the lines are: an empty one, the dashes, Me, an empty one, the attribution, the
// quotation. With nothing to quote, the attribution is left out too, and only the signature
// remains.
TEST_F(ZComposerBodiesTest, ARepliesQuotationAttributionAndSignatureStandWhereTheSettingsSay)
{
    const auto source = inboxWith({mail("From: Ann <ann@example.org>\r\nTo: me@a.example\r\nSubject: Plans\r\n"
                                        "Message-ID: <plans@example.org>\r\n")})
                            .first();
    // Must be unread here, or the check at the end would prove nothing about the reply marking it.
    ASSERT_FALSE(source->containsSystemFlags(ZFlags::Seen));
    const auto signature = defaultSignature(QStringLiteral("Home"), QStringLiteral("-- \nMe"));
    ZComposeProperty::sharedProperty()->setTemplateForReply(QStringLiteral("Ann wrote:"));
    const QString quote = QStringLiteral("> Hello there");
    struct Case {
        const char *name;
        bool above;
        bool flowed;
        // Empty means nothing to quote; the charset and format checks are then skipped.
        QString pasteboard;
        QString text;
    } cases[] = {
        {"above, flowed", true, true, QStringLiteral("Hello there"), QStringLiteral("\n-- \nMe\n\nAnn wrote:\n") + quote},
        {"below, fixed lines", false, false, QStringLiteral("Hello there"),
         QStringLiteral("Ann wrote:\n") + quote + QStringLiteral("\n-- \nMe")},
        {"above, nothing to quote: no attribution", true, true, QString(), QStringLiteral("\n-- \nMe")},
        {"below, nothing to quote", false, true, QString(), QStringLiteral("-- \nMe")},
    };
    // All settings and the pasteboard are put in place before the reply is opened, since its first
    // text is built from them. Every case sets each value anew, so none leans on the order of the
    // table.
    const auto replyWith = [&](bool above, bool flowed, const QString &pasteboard) {
        ZSignatureManager::sharedSignatureManager()->setDisplaysSignatureOnMessageBody(true);
        ZSignatureManager::sharedSignatureManager()->setPlacesSignatureAboveQuotedText(above);
        ZComposeProperty::sharedProperty()->setWraps(true);
        ZComposeProperty::sharedProperty()->setMessageFormat(flowed ? 1 : 0);
        quotePasteboardHolds(pasteboard);
        return m_controller->reply(source, false, m_account);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZOEditorDocument *composer = replyWith(c.above, c.flowed, c.pasteboard);
        ASSERT_TRUE(composer);
        EXPECT_EQ(textOf(composer), c.text);
        EXPECT_EQ(composer->signature(), signature);
        EXPECT_EQ(composer->signaturePopUp()->currentText(), QStringLiteral("Home"));
        // Text the composer put in by itself does not count as the user's edit.
        EXPECT_FALSE(composer->isDocumentEdited());
        if (!c.pasteboard.isEmpty()) {
            // The charset is the quotation's.
            const QString type = contentTypeOf(composer->message());
            // The expected charset is worked out from the quotation line alone, without the
            // signature. Names of charsets are compared without regard to case.
            EXPECT_TRUE(type.contains(QStringLiteral("charset=") + zm::preferredMimeCharset(quote), Qt::CaseInsensitive))
                << qPrintable(type);
            EXPECT_EQ(type.contains(QStringLiteral("format=flowed")), c.flowed) << qPrintable(type);
        }
        composer->close();
    }

    // A signature the quotation's charset cannot hold: the whole body
    // chooses, and nothing is lost.
    ZSignatureManager::sharedSignatureManager()->removeSignature(signature);
    // The old signature is removed first, so this is the only one left. The euro sign is in
    // neither ASCII nor Latin-1, while the quotation is plain ASCII.
    defaultSignature(QStringLiteral("Accented"), QStringLiteral("-- \nJ\u00fcrgen \u20ac"));
    ZOEditorDocument *composer = replyWith(false, true, QStringLiteral("Hello there"));
    ASSERT_TRUE(composer);
    EXPECT_EQ(textOf(composer), QStringLiteral("Ann wrote:\n") + quote + QStringLiteral("\n-- \nJ\u00fcrgen \u20ac"));
    // Checks the message itself as well as the view: a character lost in choosing the charset
    // would be missing here even if the text view still showed it.
    EXPECT_TRUE(composer->message()->contentObject().toString().endsWith(QStringLiteral("J\u00fcrgen \u20ac")));
    composer->close();
    // The flag may be set after the reply has opened, so the event loop is served until it
    // appears, for 20 seconds at most.
    EXPECT_TRUE(zServeUntil([&] { return source->containsSystemFlags(ZFlags::Seen); }, 20000))
        << "opening a reply marks its source read";
}

TEST_F(ZComposerBodiesTest, AReplyHoldsTheQuotationAsItsDocumentWouldAndShowsWhatTheViewerShows)
{
    // Plain text is quoted and shown without documents made of it: the
    // characters must be those the documents gave, whatever the line ends.
    const auto source = inboxWith({mail("From: Ann <ann@example.org>\r\nSubject: Ends\r\n"
                                        "Message-ID: <ends@example.org>\r\n")})
                            .first();
    ZComposeProperty::sharedProperty()->setTemplateForReply(QStringLiteral("Ann wrote:"));
    ZComposeProperty::sharedProperty()->setWraps(true);
    ZComposeProperty::sharedProperty()->setMessageFormat(0);
    // The first text mixes CRLF, a lone CR and LF, and ends in a line end. The second holds
    // paragraph and line separators, a tab, a no-break space and U+FDD0, which Qt uses inside
    // documents to mark a frame. The third has quoted lines of two depths and a line of 101
    // characters (6 + 30 + 15 + 50) whose last 50 offer no place to break.
    const QString cases[] = {
        QStringLiteral("one\r\ntwo\rthree\nfour\r\n"),
        QStringLiteral("para\u2029graph\u2028line\ttab\u00a0nbsp\ufdd0frame"),
        QStringLiteral("> quoted\n>>deeper\n\nplain ") + QString(30, u'w') + QStringLiteral(" wrapped words ") +
            QString(50, u'x'),
    };
    for (const QString &pasteboard : cases) {
        SCOPED_TRACE(pasteboard.toStdString());
        quotePasteboardHolds(pasteboard);
        ZOEditorDocument *composer = m_controller->reply(source, false, m_account);
        ASSERT_TRUE(composer);
        // The expected text is made the long way, through a real document, so the reply is held to
        // what a document makes of the line ends and not to a string written out here.
        QTextDocument lines;
        lines.setPlainText(pasteboard);
        const QString quoted = QStringLiteral("Ann wrote:\n") + ostrel::quotedStringUsingFormat(&lines, 0, 1);
        // Compared raw: no separator or space is read as another.
        EXPECT_EQ(composer->textView()->document()->toRawText(),
                  QString(quoted).replace(u'\n', QChar::ParagraphSeparator));

        // The second half: a viewer given the composer's message must produce the same raw
        // characters as the composer's own text view.
        ZOMessageView view;
        view.setMessage(composer->message(), ostrel::ZOViewerTextAttributesDictionary());
        const std::unique_ptr<QTextDocument> shown = view.attributedString();
        ASSERT_TRUE(shown);
        EXPECT_EQ(composer->textView()->document()->toRawText(), shown->toRawText());
        composer->close();
    }
}

// The forward becomes a multipart in a fixed order: the forward text, one message/rfc822 part for
// each source in the order given, then the signature. For two sources that makes 1 + 2 + 1 = 4
// parts.
TEST_F(ZComposerBodiesTest, AForwardAsAttachmentsHoldsTheHeaderEachMessageAndTheSignatureBelow)
{
    const ZMessageList sources =
        inboxWith({mail("From: ann@example.org\r\nSubject: One\r\nMessage-ID: <one@example.org>\r\n", "First\r\n"),
                   mail("From: bob@example.org\r\nSubject: Two\r\nMessage-ID: <two@example.org>\r\n", "Second\r\n")});
    ZSignatureManager::sharedSignatureManager()->setDisplaysSignatureOnMessageBody(true);
    ZSignatureManager::sharedSignatureManager()->setPlacesSignatureAboveQuotedText(false);
    defaultSignature(QStringLiteral("Home"), QStringLiteral("-- \nMe"));
    ZComposeProperty::sharedProperty()->setTemplateForForward(QStringLiteral("Forwarded:"));

    ZOEditorDocument *composer = m_controller->forwardAsAttachments(sources, m_account);
    ASSERT_TRUE(composer);
    const auto multipart = zObject<ZMultipart>(composer->message()->contentObject());
    ASSERT_TRUE(multipart);
    ASSERT_EQ(multipart->numberOfBodyParts(), 4);
    EXPECT_EQ(multipart->bodyPartAtIndex(0)->contentObject().toString(), QStringLiteral("Forwarded:\r\n"));
    // Parts 1 and 2 are the attached messages; their subjects show that the order of the sources
    // was kept.
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        const auto part = multipart->bodyPartAtIndex(i);
        ASSERT_TRUE(part->contentType());
        EXPECT_EQ(part->contentType()->mimeType(), QStringLiteral("message/rfc822"));
        const auto attached = zObject<ZMessage>(part->contentObject());
        ASSERT_TRUE(attached);
        EXPECT_EQ(attached->subject(), i == 1 ? QStringLiteral("One") : QStringLiteral("Two"));
    }
    // The part starts with a line end, so the dashes stand on a line of their own. The signature
    // keeps the bare newline it was defined with.
    EXPECT_EQ(multipart->bodyPartAtIndex(3)->contentObject().toString(), QStringLiteral("\r\n-- \nMe"));
    // The signature in the text is the last part's, found again.
    EXPECT_EQ(composer->signaturePopUp()->currentText(), QStringLiteral("Home"));
}

// An existing message is searched for a known signature at its end, while a new one gets the
// account's default only if it has no body. The pop-up must name whichever was found or put in, or
// None.
TEST_F(ZComposerBodiesTest, TheSignatureIsFoundInAStoredDraftAndPutOnlyIntoAnEmptyNewMessage)
{
    const auto signatures = ZSignatureManager::sharedSignatureManager();
    signatures->setPlacesSignatureAboveQuotedText(false);
    const auto first = signatures->addSignature(ZSignature::signatureWithName("First", "-- \nOne"));
    const auto second = signatures->addSignature(ZSignature::signatureWithName("Second", "-- \nTwo"));
    // The default is First but the draft ends with Second, so a pop-up showing Second can only
    // come from reading the draft's text.
    m_account->sendingProperty()->setDefaultSignatureIdentifier(first->identifier());
    // The stored text has CRLF line ends and one more after the signature, where the signature was
    // defined with a bare newline and no end. It has to be recognised all the same.
    const auto draft = inboxWith({mail("From: me@a.example\r\nTo: ann@example.org\r\nSubject: Draft\r\n"
                                       "Message-ID: <draft@a.example>\r\n",
                                       "Text\r\n-- \r\nTwo\r\n")})
                           .first();
    auto withBody = std::make_shared<ZMessage>();
    withBody->setText(QStringLiteral("From a link"));

    struct Case {
        const char *name;
        // Null stands for a new message; the others are opened for editing.
        std::shared_ptr<ZMessage> message;
        // When false, a signature found in the draft is taken out of the text, yet the pop-up
        // still names it: the draft above then reads Text and a newline.
        bool onBody;
        QString text;
        QString popUp;
    } cases[] = {
        {"a stored draft, signatures shown", draft, true, QStringLiteral("Text\n-- \nTwo\n"), QStringLiteral("Second")},
        {"a stored draft, signatures not shown", draft, false, QStringLiteral("Text\n"), QStringLiteral("Second")},
        {"a new message with a body", withBody, true, QStringLiteral("From a link"), QStringLiteral("None")},
        {"an empty new message", nullptr, true, QStringLiteral("\n-- \nOne"), QStringLiteral("First")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signatures->setDisplaysSignatureOnMessageBody(c.onBody);
        ZOEditorDocument *composer =
            c.message ? m_controller->edit(c.message, m_account) : m_controller->newMessage(m_account);
        ASSERT_TRUE(composer);
        EXPECT_EQ(textOf(composer), c.text);
        EXPECT_EQ(composer->signaturePopUp()->currentText(), c.popUp);
        composer->close();
        // Delivers pending deleteLater calls, which a closed composer may still be waiting for, so
        // it is gone before the next case opens. The first two cases open the same draft.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_NE(second, nullptr);
}

TEST_F(ZComposerBodiesTest, OnceTheTextIsBuiltStoredMessagesReadTheirBodiesFromTheStoreAgain)
{
    // After the composer opens, the stored file changes under the message:
    // a message that let its body go reads the new one.
    const auto rewritten = [](const std::shared_ptr<ZMessage> &message) {
        // Returns false for a message without a stored file and for any failed read or write, and
        // the caller asserts on the result. Otherwise an unchanged file would look like a body
        // that was never let go.
        const auto local = std::dynamic_pointer_cast<ZLocalMessage>(message);
        const auto file = local ? local->file() : nullptr;
        if (!file) return false;
        QFile stored(file->path());
        if (!stored.open(QIODevice::ReadOnly)) return false;
        QByteArray bytes = stored.readAll();
        stored.close();
        // Both words have five bytes, so the file keeps its size and whatever follows the body
        // keeps its place.
        bytes.replace("Hello", "Again");
        // Opening with Truncate replaces the old bytes. The QFile closes as it goes out of scope,
        // so the new text is on file before the caller reads the content again.
        return stored.open(QIODevice::WriteOnly | QIODevice::Truncate) && stored.write(bytes) == bytes.size();
    };
    struct Case {
        const char *name;
        bool reply;
    } cases[] = {{"a reply's source", true}, {"a stored draft edited", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = inboxWith({mail("From: ann@example.org\r\nTo: me@a.example\r\nSubject: Stored\r\n"
                                            "Message-ID: <stored@example.org>\r\n")})
                                .first();
        // Reading the content first makes the message hold its body. Without this, the read after
        // the rewrite could be the first one and would find the new text whatever the composer
        // did.
        ASSERT_EQ(stored->content(), QByteArray("Hello\r\n")) << "read, and held";
        ZOEditorDocument *composer =
            c.reply ? m_controller->reply(stored, false, m_account) : m_controller->edit(stored, m_account);
        ASSERT_TRUE(composer);
        if (!c.reply) {
            EXPECT_EQ(textOf(composer), QStringLiteral("Hello\n"));
        }
        // The composer is still open here, so the body must have been let go once its text was
        // built and not merely when it closed.
        ASSERT_TRUE(rewritten(stored));
        EXPECT_EQ(stored->content(), QByteArray("Again\r\n"));
        composer->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A message held only in memory has nowhere to read its body from: it keeps it.
    auto unstored = std::make_shared<ZMessage>();
    unstored->setText(QStringLiteral("Only here"));
    ZOEditorDocument *composer = m_controller->edit(unstored, m_account);
    ASSERT_TRUE(composer);
    EXPECT_EQ(textOf(composer), QStringLiteral("Only here"));
    // Editing must not empty this message, since the text could not be read back from anywhere.
    EXPECT_EQ(unstored->contentObject().toString(), QStringLiteral("Only here"));
}

// Opens the same headers twice, once behind the account's own From and once behind a stranger's.
// The own message keeps From and X-Priority; the stranger's loses both. Received, Message-ID and
// X-Mailer are dropped in either case.
TEST_F(ZComposerBodiesTest, AMessageSentAgainKeepsItsBodyAndOnlyTheAddressingHeaders)
{
    const QByteArray headers = "Received: from somewhere\r\nTo: ann@example.org\r\nCc: bob@example.org\r\n"
                               "Subject: Again\r\nMessage-ID: <again@example.org>\r\nX-Priority: 1\r\n"
                               "X-Mailer: Other\r\nContent-Type: text/plain; charset=us-ascii\r\n";
    struct Case {
        const char *name;
        QByteArray from;
        // Compared as a list, so the headers must also stay in the order they had in the source,
        // with From first when it is kept.
        QStringList kept;
    } cases[] = {
        {"sent by the account", "From: me@a.example\r\n", {"From", "To", "Cc", "Subject", "X-Priority", "Content-Type"}},
        {"sent by someone else", "From: eve@example.org\r\n", {"To", "Cc", "Subject", "Content-Type"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = inboxWith({mail(c.from + headers, "The body\r\n")}).first();
        ZOEditorDocument *composer = m_controller->resend(source, m_account);
        ASSERT_TRUE(composer);
        EXPECT_EQ(textOf(composer), QStringLiteral("The body\n"));
        QStringList names;
        // The enumerator gives null after the last header, which ends the loop.
        const auto walk = composer->message()->allHeadersEnumerator();
        while (const auto header = walk->nextHeader())
            names << header->name();
        EXPECT_EQ(names, c.kept);
        EXPECT_TRUE(composer->message()->messageID().isEmpty()) << "a message sent again is no stored one";
        composer->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// One composer serves all cases, its text cleared before each, so what is compared is exactly what
// the paste inserted.
TEST_F(ZComposerBodiesTest, PasteAsQuotationInsertsTheClipboardQuotedBehindAnyReplyHeader)
{
    // With wrapping off, a quoted line is the clipboard's line with its mark in front. A line
    // already quoted gets a second mark directly beside the first: > deep becomes >> deep.
    ZComposeProperty::sharedProperty()->setWraps(false);
    ZOEditorDocument *composer = m_controller->newMessage(m_account);
    ASSERT_TRUE(composer);
    QClipboard *clipboard = QGuiApplication::clipboard();
    struct Case {
        const char *name;
        QString text;
        QString header;
        QString inserted;
    } cases[] = {
        {"one line", QStringLiteral("one line"), QString(), QStringLiteral("> one line")},
        {"a quoted line goes one deeper", QStringLiteral("> deep"), QString(), QStringLiteral(">> deep")},
        {"with a reply header", QStringLiteral("x"), QStringLiteral("Ann wrote:\n"), QStringLiteral("Ann wrote:\n> x")},
        {"nothing to quote", QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        composer->textView()->clear();
        auto *data = new QMimeData;
        data->setText(c.text);
        // Set only when there is a header, so the other cases paste a clipboard that lacks this
        // type altogether. The header brings its own newline and is inserted unquoted.
        if (!c.header.isEmpty()) data->setData(QStringLiteral("ZReplyHeaderPboardType"), c.header.toUtf8());
        clipboard->setMimeData(data);
        composer->pasteAsQuotation(nullptr);
        EXPECT_EQ(textOf(composer), c.inserted);
    }
    // As typed: one undo takes it out.
    composer->textView()->clear();
    // Empties the history so that the paste is the only step on it. Had the paste been recorded as
    // several steps, the single undo below would leave part of the text behind.
    composer->undoDocument()->clearUndoRedoStacks();
    clipboard->setText(QStringLiteral("undo me"));
    composer->pasteAsQuotation(nullptr);
    composer->undoDocument()->undo();
    EXPECT_EQ(textOf(composer), QString());
}

namespace {

// Composers over the private Dovecot: the source messages are mirror
// messages of an IMAP account whose body files the test removes.
class ZComposerDownloadTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        // These tests show real composer windows and close them; with Qt's default, closing the
        // last one would ask the application to quit in the middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
        m_settings = std::make_unique<ZSettingsGuard>();
        ZSignatureManager::sharedSignatureManager()->setDisplaysSignatureOnMessageBody(true);
        ZComposeProperty::sharedProperty()->setTemplateForReply(QStringLiteral("Ann wrote:"));
        ZComposeProperty::sharedProperty()->setTemplateForForward(QStringLiteral("Forwarded:"));
        ZComposeProperty::sharedProperty()->setWraps(false);
    }
    void TearDown() override
    {
        // Composers are closed and their jobs waited for while the account and the server still
        // stand. Quitting on the last window is allowed again only after that.
        closeComposers();
        waitForComposerJobs(20000);
        m_settings.reset();
        QApplication::setQuitOnLastWindowClosed(true);
        ZIMAPRoadDovecot::TearDown();
    }
    // The mirror of INBOX with the messages, their body files removed.
    ZMessageList onlyOnTheServer(const QList<QByteArray> &subjects)
    {
        makeAccount();
        m_inbox = serverAndMirror(QStringLiteral("INBOX"), subjects);
        const ZMessageList messages = m_inbox->messages();
        // Only the files go; the messages stay listed in the mirror. The loader therefore has to
        // fetch each body before a composer can use it.
        for (const auto &message : messages)
            QFile::remove(std::dynamic_pointer_cast<ZOLocalMessage>(message)->path());
        return messages;
    }
    // The composers here are made directly and not through the controller, so their window has to
    // be made and shown by hand. The loading and cannot-load sheets are looked for in that window.
    // Null is passed through for the caller to assert on.
    static ZOEditorDocument *opened(ZOEditorDocument *composer)
    {
        if (composer) {
            composer->makeWindow();
            composer->showWindows();
        }
        return composer;
    }
    // Null means no composer, no window or no such sheet, so the same call also serves to wait
    // until the sheet has gone.
    static QMessageBox *cannotLoadSheet(ZOEditorDocument *composer)
    {
        return composer && composer->window()
                   ? composer->window()->findChild<QMessageBox *>(QStringLiteral("cannotLoadSheet"))
                   : nullptr;
    }

    std::unique_ptr<ZSettingsGuard> m_settings;
    std::shared_ptr<ZOLocalFolder> m_inbox;
};

} // namespace

// Follows one reply from a missing body to the finished text: the loader says the body is needed,
// the composer opens empty, the fetch runs while the event loop is served, and the quotation
// appears.
TEST_F(ZComposerDownloadTest, AReplyFetchesABodyThatIsOnlyOnTheServerAndQuotesIt)
{
    const ZMessageList messages = onlyOnTheServer({"plans"});
    ASSERT_EQ(messages.size(), 1);
    bool online = false;
    // True means the body still has to be loaded. Without this check the test could pass on a body
    // that was on the disk all along.
    ASSERT_TRUE(ZOMessageLoader::sharedMessageLoader()->shouldLoadMessage(messages.first(), &online));
    // What the viewer leaves for a message it could not show yet.
    quotePasteboardHolds(QString());

    // A QPointer, because the composer could be deleted while events are served; the conditions
    // below check it each time.
    QPointer<ZOEditorDocument> composer = opened(ZOEditorDocument::asReply(messages.first(), false, m_account));
    ASSERT_TRUE(composer);
    EXPECT_EQ(textOf(composer), QString()) << "nothing is built while the body is on its way";
    ASSERT_TRUE(zServeUntil([&] { return composer && !textOf(composer).isEmpty(); }, 30000));
    // The quoted text comes from the fetched body, as the pasteboard was left empty. No signature
    // was added in this test, so none follows although showing them is on.
    EXPECT_EQ(textOf(composer), QStringLiteral("Ann wrote:\n> Body of plans"));
    // The same question now gets the opposite answer, as the fetched body has been kept.
    EXPECT_FALSE(ZOMessageLoader::sharedMessageLoader()->shouldLoadMessage(messages.first(), &online));
    // Waited for on its own, since the sheet may still be there at the moment the text appears.
    EXPECT_TRUE(zServeUntil([&] { return composer && !composer->window()->findChild<QWidget *>(
                                                         QStringLiteral("loadingSheet")); }));
}

// The same sheet has two outcomes. After OK a reply stays open and empty, to be written without a
// quotation, while a forward, which has nothing to send without its messages, closes.
TEST_F(ZComposerDownloadTest, OfflineTheCannotLoadSheetLeadsToAnUnquotedReplyOrClosesAForward)
{
    const ZMessageList messages = onlyOnTheServer({"one", "two"});
    ASSERT_EQ(messages.size(), 2);
    // Only now, because filling the mailbox and its mirror above needs the server.
    goOffline();
    quotePasteboardHolds(QString());
    const auto signature =
        ZSignatureManager::sharedSignatureManager()->addSignature(ZSignature::signatureWithName("Me", "-- \nMe"));
    Q_UNUSED(signature);

    QPointer<ZOEditorDocument> reply = opened(ZOEditorDocument::asReply(messages.first(), false, m_account));
    ASSERT_TRUE(reply);
    // Looked up without serving events first: offline, the sheet must be there as soon as the
    // composer is shown.
    QMessageBox *sheet = cannotLoadSheet(reply);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), QStringLiteral("Could not load messages."));
    // Takes the standard OK button if the box has one, else the button named ok.
    sheet->button(QMessageBox::Ok) ? sheet->button(QMessageBox::Ok)->click()
                                   : sheet->findChild<QPushButton *>(QStringLiteral("ok"))->click();
    ASSERT_TRUE(zServeUntil([&] { return !cannotLoadSheet(reply); }));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->isClosed());
    EXPECT_EQ(textOf(reply), QString()) << "no quotation and no attribution line";

    QPointer<ZOEditorDocument> forward =
        opened(ZOEditorDocument::asForward(messages, ZOEditorDocument::AsAttachment, m_account));
    ASSERT_TRUE(forward);
    sheet = cannotLoadSheet(forward);
    ASSERT_TRUE(sheet);
    sheet->findChild<QPushButton *>(QStringLiteral("ok"))->click();
    // A composer already deleted counts as closed, so both states end the wait.
    EXPECT_TRUE(zServeUntil([&] { return !forward || forward->isClosed(); }));
}

// One failed fetch must not stop the forward: it is built from the messages that did arrive, and
// the failed one is dropped from the composer's originals as well.
TEST_F(ZComposerDownloadTest, AForwardWhoseOneDownloadFailsIsBuiltWithTheOther)
{
    const ZMessageList messages = onlyOnTheServer({"kept", "gone"});
    ASSERT_EQ(messages.size(), 2);
    // The second is expunged on the server: its fetch finds nothing.
    QString failure;
    // Matches on the Subject header, so only the message called gone is removed. The local mirror
    // still lists both, and the composer is asked to forward both.
    s_server->doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), user(), QStringLiteral("mailbox"),
                       QStringLiteral("INBOX"), QStringLiteral("header"), QStringLiteral("Subject"),
                       QStringLiteral("gone")},
                      &failure);
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);

    QPointer<ZOEditorDocument> composer =
        opened(ZOEditorDocument::asForward(messages, ZOEditorDocument::AsAttachment, m_account));
    ASSERT_TRUE(composer);
    // Ends on whichever comes first: the composer gone, an original dropped, or the multipart
    // built. The checks after it tell these apart.
    ASSERT_TRUE(zServeUntil([&] { return !composer || composer->originalMessages().size() < 2
                                         || zObject<ZMultipart>(composer->message()->contentObject()); },
                            30000));
    ASSERT_TRUE(composer);
    // The failed original may be dropped before the text is built, so the multipart gets a wait of
    // its own.
    ASSERT_TRUE(zServeUntil([&] { return bool(zObject<ZMultipart>(composer->message()->contentObject())); }, 30000));
    const auto multipart = zObject<ZMultipart>(composer->message()->contentObject());
    // The forward text and the one message that arrived; no signature was added, so there is no
    // part for one.
    ASSERT_EQ(multipart->numberOfBodyParts(), 2);
    const auto attached = zObject<ZMessage>(multipart->bodyPartAtIndex(1)->contentObject());
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->subject(), QStringLiteral("kept"));
    EXPECT_EQ(composer->originalMessages(), ZMessageList{messages.first()});
}
