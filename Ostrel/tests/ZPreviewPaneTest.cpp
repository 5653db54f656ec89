// The preview pane: marking read by mode and delay (the flag reaching the
// private Dovecot), the receipt bar's decision, Alt's "Ignore", receipts
// through the real send road to the SMTP sink, the question before a
// receipt goes to another address, the body fetched under the indicator,
// the four save formats, a rendering that raises, and what a screen reader
// hears. With OSTREL_GRAB_DIR set, the pane with its receipt bar is grabbed
// there.

#include "ZMailCommandsTestSupport.h"
#include "ZRecordingCommandFactory.h"

#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/preview/ZMDNManager.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/viewer/view/ZOIndicatorView.h"
#include "Ostrel/viewer/view/ZOMessageFormatAccessory.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "ZAppKit/tests/ZAccessibilityRecorder.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZIMAP/folder/ZIMAPFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Runs the message preview pane against local stores, an IMAP server and an SMTP sink. The launch
// pieces are emptied so that the application controller starts without windows, accounts or rules.
// The fixture routes sending and alerts through hooks that count the sends, record the alert texts
// and give the answer a test has chosen. A test stores messages, hands one to a viewer and runs
// the event loop until the awaited effect is there, because flags, sends and layout changes arrive
// later than the call. Shared settings and hooks are put back once the jobs have ended.
class ZPreviewPieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

// A message whose body cannot be read: its rendering raises.
class ZBrokenMessage : public ZMessage {
public:
    explicit ZBrokenMessage(const QByteArray &bytes) : ZMessage(nullptr, bytes) {}
    // The headers still parse from the bytes; just the body raises. The reason contains markup so
    // that a test can see it arrive in the alert letter for letter.
    QByteArray content() override
    {
        throw ZException(NSGenericException, QStringLiteral("<b>no</b> body"));
    }
};

class ZPreviewPaneTest : public ZMailCommandsTest {
protected:
    void SetUp() override
    {
        ZMailCommandsTest::SetUp();
        m_controller = ZAppController::create(std::make_shared<ZPreviewPieces>());
        ZAccountCommandFactory::setSharedFactory(std::make_shared<ZOAccountCommandFactory>());
        ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(false);
        // Marked read only where a test asks for it: a flag job left running
        // would write an index after the test's folders are gone.
        ZDisplayProperty::sharedProperty()->setMarkAsReadWhenViewedInPreviewer(0);
        m_actions = std::make_unique<ZAccountActions>();
        // Counts each call and passes it on to the real sending code, so a test can check the
        // number of sends and also find the message at the SMTP sink.
        ZMessageViewerController::setMessageSender(
            [this](const QList<std::shared_ptr<ZMessage>> &messages, std::shared_ptr<ZMailAccount> account) {
                ++m_sends;
                return m_actions->sendMessages(messages, std::move(account));
            });
        // The answer is read when the alert comes up and not when the responder is set, so a test
        // can change m_answer between two clicks.
        ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
            alerts << request.header + QStringLiteral(" | ") + request.message;
            return m_answer;
        });
    }
    void TearDown() override
    {
        // These hooks refer to the fixture or to a test's local variables and are stored
        // statically, so they are cleared before anything they refer to goes away.
        ZMessageViewerController::setMessageSender(nullptr);
        ZMessageViewerController::setModifiersReader(nullptr);
        const auto display = ZDisplayProperty::sharedProperty();
        display->setMarkAsReadWhenViewedInPreviewer(1);
        display->setSecondsUntilMarkAsReadInPreviewer(3.0);
        // Jobs may still use the account actions, the command factory and the test's folders. They
        // get up to 20 seconds to finish before those are taken down below.
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs() &&
                                !ZJobCenter::defaultCenter()->hasWaitingJobs(); }, 20000);
        zRemoveProgressRows();
        m_actions.reset();
        ZAccountCommandFactory::setSharedFactory(nullptr);
        m_controller.reset();
        ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(true);
        ZMailCommandsTest::TearDown();
    }

    // The pane in a window of its own, shown and active.
    std::unique_ptr<QWidget> host(ZMessageViewerController &viewer)
    {
        auto window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the view to the layout makes it a child of the window. The window belongs to the
        // caller; the tests declare it after the viewer, so it is destroyed first.
        layout->addWidget(viewer.view());
        window->resize(640, 420);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        // The helper returns a value, so it can use EXPECT but not ASSERT, which returns without
        // one.
        EXPECT_TRUE(zServeUntil([&] { return window->isActiveWindow(); }));
        return window;
    }

    // Messages of a folder of the account's own store.
    ZMessageList stored(const std::shared_ptr<ZAccount> &account, const QList<QByteArray> &bytes)
    {
        // The messages come back in the order of the bytes; the test of the receipt bar pairs them
        // with its cases by index.
        return openFolder(account, QStringLiteral("Notes"), messagesOf(bytes))->messages();
    }

    // Asks the server itself through a separate reader, not the local mirror, and opens the folder
    // anew for each call to get its current flags. Read-only mode keeps the look from changing
    // anything. A subject that is not found also gives false, and of several equal subjects the
    // last one counts.
    bool serverSeen(const QByteArray &subject)
    {
        auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
        folder->openWithMode(ZFolder::ReadOnly);
        bool seen = false;
        for (const auto &message : folder->messages())
            if (message->subject() == QString::fromLatin1(subject))
                seen = message->containsSystemFlags(ZFlags::Seen);
        folder->close(false);
        return seen;
    }

    // An unreadable file and an empty one both give an empty array, so callers compare with
    // expected content.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<ZAppController> m_controller;
    std::unique_ptr<ZAccountActions> m_actions;
    // Counts calls of the sender, not messages: one call may carry several.
    int m_sends = 0;
    ZSystemAlert::Response m_answer = ZSystemAlert::Response::Default;
};

} // namespace

TEST_F(ZPreviewPaneTest, MarksReadByModeAndDelayOnTheServer)
{
    makeAccount();
    const auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two", "three"});
    const ZMessageList messages = inbox->messages();
    ASSERT_EQ(messages.size(), 3);
    const auto display = ZDisplayProperty::sharedProperty();
    ZMessageViewerController viewer;

    // Mode 2 without delay: on the next pass of the loop, not during display.
    display->setMarkAsReadWhenViewedInPreviewer(2);
    display->setSecondsUntilMarkAsReadInPreviewer(0);
    viewer.setMessage(messages.at(0));
    // The mark is pending when setMessage returns, but the flag is not set yet. It follows from
    // the event loop, which the wait below keeps running until the server has it.
    EXPECT_TRUE(viewer.isMarkAsReadPending());
    EXPECT_FALSE(messages.at(0)->containsSystemFlags(ZFlags::Seen));
    EXPECT_TRUE(zServeUntil([&] { return serverSeen("one"); }, 15000));

    // Mode 0: never.
    display->setMarkAsReadWhenViewedInPreviewer(0);
    viewer.setMessage(messages.at(1));
    EXPECT_FALSE(viewer.isMarkAsReadPending());

    // Another message before the delay ran out leaves the first unread.
    display->setMarkAsReadWhenViewedInPreviewer(2);
    // Thirty seconds is far longer than the next steps take, so the mark cannot fall due between
    // them.
    display->setSecondsUntilMarkAsReadInPreviewer(30);
    viewer.setMessage(messages.at(2));
    EXPECT_TRUE(viewer.isMarkAsReadPending());
    // Changing the message drops the wait for the third one and starts a new wait for the second.
    // Showing no message then drops that too, without a replacement.
    viewer.setMessage(messages.at(1));
    EXPECT_TRUE(viewer.isMarkAsReadPending());
    viewer.setMessage(nullptr);
    EXPECT_FALSE(viewer.isMarkAsReadPending());
    // Nothing more was posted: once the first mark's job is done, the
    // others stay unread on the server.
    EXPECT_TRUE(zServeUntil([] { return !ZJobCenter::defaultCenter()->hasWaitingJobs() &&
                                        !ZJobCenter::defaultCenter()->hasRunningJobs(); }, 15000));
    EXPECT_FALSE(serverSeen("two"));
    EXPECT_FALSE(serverSeen("three"));
}

TEST_F(ZPreviewPaneTest, OffersTheReceiptBarOnlyForARealRequestAndAltIgnoresIt)
{
    const auto account = localAccount();
    // A mail account to answer with: without one the button only beeps.
    popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    const QByteArray head = "From: a@x\r\nTo: me@example.org\r\nSubject: Hi\r\n";
    // An empty request counts as none, but the older header is still looked at after it. Even with
    // a valid request, a draft, junk or a message already answered gets no bar.
    struct Case {
        const char *name;
        QByteArray extra;
        quint32 systemFlags;
        QString userFlag;
        bool bar;
    } cases[] = {
        {"a request", "Disposition-Notification-To: a@x\r\n", 0, {}, true},
        {"the older header", "X-Confirm-Reading-To: a@x\r\n", 0, {}, true},
        {"an empty request, the older header after it",
         "Disposition-Notification-To:  \r\nX-Confirm-Reading-To: a@x\r\n", 0, {}, true},
        {"an empty request alone", "Disposition-Notification-To: \r\n", 0, {}, false},
        {"no request", "", 0, {}, false},
        {"a draft", "Disposition-Notification-To: a@x\r\n", ZFlags::Draft, {}, false},
        {"junk", "Disposition-Notification-To: a@x\r\n", 0, QStringLiteral("Junk"), false},
        {"answered already", "Disposition-Notification-To: a@x\r\n", 0, QStringLiteral("MDNSent"), false},
    };
    QList<QByteArray> bytes;
    for (const Case &c : cases)
        bytes << head + c.extra + "\r\nBody\r\n";
    const ZMessageList messages = stored(account, bytes);
    // The loop below indexes cases and messages with the same number, so a different count has to
    // stop the test here.
    ASSERT_EQ(messages.size(), qsizetype(std::size(cases)));
    ZMessageViewerController viewer;
    const auto window = host(viewer);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        // The flags go on before the message is shown, since the decision about the bar is taken
        // while it is being shown.
        if (c.systemFlags)
            messages.at(i)->addSystemFlags(c.systemFlags);
        if (!c.userFlag.isEmpty())
            messages.at(i)->addUserFlag(c.userFlag);
        viewer.setMessage(messages.at(i));
        EXPECT_EQ(viewer.isMDNViewShown(), c.bar);
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();

    // Alt alone: "Ignore"; its click marks the request answered and sends nothing.
    viewer.setMessage(messages.at(0));
    ASSERT_TRUE(viewer.isMDNViewShown());
    EXPECT_EQ(viewer.sendMDNButton()->text(), QStringLiteral("Send"));
    EXPECT_TRUE(viewer.MDNView()->findChild<QLabel *>()->text().contains(QStringLiteral("a@x")));
    Qt::KeyboardModifiers held = Qt::AltModifier | Qt::ShiftModifier;
    // The reader returns the variable by reference, so assigning to it stands for pressing or
    // releasing keys. No key event comes with that, so updateMDNButton has to be called by hand
    // after each change.
    ZMessageViewerController::setModifiersReader([&held] { return held; });
    viewer.updateMDNButton();
    EXPECT_EQ(viewer.sendMDNButton()->text(), QStringLiteral("Send")) << "Alt with another key is no Alt alone";
    held = Qt::AltModifier;
    viewer.updateMDNButton();
    EXPECT_EQ(viewer.sendMDNButton()->text(), QStringLiteral("Ignore"));
    viewer.sendMDNButton()->click();
    // The flag is set after the click, from the event loop, so the test waits for it before it
    // looks at the bar and the number of sends.
    EXPECT_TRUE(zServeUntil([&] { return messages.at(0)->containsUserFlag(QStringLiteral("MDNSent")); }, 10000));
    EXPECT_FALSE(viewer.isMDNViewShown());
    EXPECT_EQ(m_sends, 0);
    viewer.showMessage();
    EXPECT_FALSE(viewer.isMDNViewShown()) << "answered: no bar again";
}

TEST_F(ZPreviewPaneTest, AReceiptGoesOutWithAnEmptyEnvelopeSenderAfterTheClick)
{
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    home->setSMTPServer(sinkServer());
    // The identifier and the reference are there to be carried over into the receipt. A Date
    // header is left out, which shortens the receipt's sentence checked below.
    const ZMessageList messages =
        stored(home, {"From: Ann <a@x>\r\nTo: home@example.org\r\nSubject: Hello\r\nMessage-ID: <m1@x>\r\n"
                      "References: <m0@x>\r\nDisposition-Notification-To: a@x\r\n\r\nHi\r\n"});
    ZMessageViewerController viewer;
    const auto window = host(viewer);
    viewer.setMessage(messages.first());
    ASSERT_TRUE(viewer.isMDNViewShown());
    QJsonObject envelope;
    QByteArray data;
    EXPECT_FALSE(sink().message(1, &envelope, &data, 300)) << "nothing goes out before the click";

    viewer.sendMDNButton()->click();
    // The click is handled on the next pass of the loop.
    EXPECT_TRUE(zServeUntil([&] { return m_sends == 1; }));
    ASSERT_TRUE(sink().message(1, &envelope, &data, 20000))
        << m_sends << " sends; " << alerts.join(QLatin1Char('\n')).toStdString() << sink().output().toStdString();
    // An empty envelope sender means a receipt that cannot be delivered produces no bounce, so two
    // mail systems cannot go on answering each other.
    EXPECT_EQ(envelope.value(QStringLiteral("mail_from")).toString(), QStringLiteral("<>"));
    EXPECT_EQ(envelope.value(QStringLiteral("rcpt_tos")).toArray().first().toString(), QStringLiteral("a@x"));
    EXPECT_FALSE(envelope.value(QStringLiteral("mail_options")).toVariant().toStringList().join(QLatin1Char(' ')).contains(QStringLiteral("RET=")))
        << "no delivery-status request for a receipt";
    // The line feed before the name ties the match to the start of a line; the same words inside
    // other text would not count.
    EXPECT_TRUE(data.contains("\nSubject: Return Receipt\r\n")) << data.constData();
    EXPECT_TRUE(data.contains("multipart/report")) << data.constData();
    EXPECT_TRUE(data.contains("report-type=disposition-notification")) << data.constData();
    EXPECT_TRUE(data.contains("\r\nThis is a return receipt for the mail you sent to <home@example.org>."))
        << "no Date: no \"at\"; " << data.constData();
    // The recipient named here is the account's address, to which the original message was sent,
    // and not the address that asked for the receipt.
    EXPECT_TRUE(data.contains("Final-Recipient: rfc822;home@example.org\r\n")) << data.constData();
    EXPECT_TRUE(data.contains("Original-Message-ID: <m1@x>\r\n")) << data.constData();
    EXPECT_TRUE(data.contains("Disposition: manual-action/MDN-sent-manually; displayed")) << data.constData();
    EXPECT_TRUE(data.contains("\nIn-Reply-To: <m1@x>\r\n")) << data.constData();
    // The original's references come first and its own identifier is added at the end: <m0@x>,
    // then <m1@x>. In-Reply-To holds just the latter.
    EXPECT_TRUE(data.contains("\nReferences: <m0@x> <m1@x>\r\n")) << data.constData();
    // The message is marked as answered after the click, and that is what keeps the bar from being
    // offered again.
    EXPECT_TRUE(zServeUntil([&] { return messages.first()->containsUserFlag(QStringLiteral("MDNSent")); }, 10000));
    EXPECT_FALSE(viewer.isMDNViewShown());
    EXPECT_EQ(m_sends, 1);
}

TEST_F(ZPreviewPaneTest, AReceiptToAnotherAddressThanTheSendersIsAskedAboutFirst)
{
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    home->setSMTPServer(sinkServer());
    // The sender is a@x but the receipt is asked for at other@y. That difference is what brings up
    // the question; the test before this one uses equal addresses and sends at once.
    const ZMessageList messages = stored(
        home, {"From: a@x\r\nTo: home@example.org\r\nSubject: Hello\r\nDisposition-Notification-To: other@y\r\n\r\nHi\r\n"});
    ZMessageViewerController viewer;
    const auto window = host(viewer);
    viewer.setMessage(messages.first());
    ASSERT_TRUE(viewer.isMDNViewShown());
    EXPECT_TRUE(viewer.MDNView()->findChild<QLabel *>()->text().contains(QStringLiteral("other@y")));

    // This answer cancels: the alert is recorded, but nothing is sent and the message is not
    // treated as answered.
    m_answer = ZSystemAlert::Response::Other;
    viewer.sendMDNButton()->click();
    EXPECT_TRUE(zServeUntil([&] { return !alerts.isEmpty(); }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("other@y"))) << alerts.first().toStdString();
    EXPECT_EQ(m_sends, 0);
    EXPECT_TRUE(viewer.isMDNViewShown()) << "cancelled: the bar stays for another try";

    m_answer = ZSystemAlert::Response::Default;
    viewer.sendMDNButton()->click();
    EXPECT_TRUE(zServeUntil([&] { return m_sends == 1; }));
    // The cancelled question is not remembered, so the second click asks again and the total is 2.
    EXPECT_EQ(alerts.size(), 2) << "asked again";
    QJsonObject envelope;
    QByteArray data;
    ASSERT_TRUE(sink().message(1, &envelope, &data, 20000)) << m_sends << " sends; " << alerts.join(QLatin1Char('\n')).toStdString();
    // After consent the receipt goes to the address in the request, not to the sender of the
    // message.
    EXPECT_EQ(envelope.value(QStringLiteral("rcpt_tos")).toArray().first().toString(), QStringLiteral("other@y"));
    EXPECT_EQ(m_sends, 1);
}

TEST_F(ZPreviewPaneTest, TheBarTakesItsHeightFromTheScrollAreaOnceAndIsNamed)
{
    const ZMessageList messages = stored(localAccount(), {"From: a@x\r\nTo: me@example.org\r\nSubject: Hi\r\n"
                                                          "Disposition-Notification-To: a@x\r\n\r\nFirst line\r\n"});
    ZMessageViewerController viewer;
    const auto window = host(viewer);
    ZAccessibilityRecorder recorder;
    // Measured before the message is set, while the scroll area may still have the full height;
    // the checks after showing and hiding compare with this value.
    const int paneHeight = viewer.view()->height();
    viewer.setMessage(messages.first());
    // Showing the message has already brought up the bar, so this second request must change
    // nothing. If the height were taken off again, the sum below would not fit.
    viewer.setShowsMDNView(true);
    // The new geometry is applied in a later pass of the event loop, so the rectangles are read
    // after this wait.
    zServeUntil([&] { return viewer.scrollArea()->height() < paneHeight; });
    const QRect bar = viewer.MDNView()->geometry();
    const QRect area = viewer.scrollArea()->geometry();
    EXPECT_EQ(area.height(), paneHeight - bar.height()) << "shrunk once, not twice";
    // QRect's bottom is the last row inside the rectangle: a bar of 30 rows from 0 ends at 29, and
    // the scroll area has to start at 30.
    EXPECT_EQ(area.top(), bar.bottom() + 1);

    // The message's first line is drawn just below the bar.
    const QImage picture = viewer.view()->grab().toImage();
    if (const QString folder = qEnvironmentVariable("OSTREL_GRAB_DIR"); !folder.isEmpty())
        picture.save(QDir(folder).filePath(QStringLiteral("preview-receipt-bar.png")));
    const QColor base = viewer.scrollArea()->viewport()->palette().color(QPalette::Base);
    int firstInk = -1;
    // Inside the scroll area's frame; the scroll bar's column left out.
    for (int y = area.top() + 3; y < area.bottom() && firstInk < 0; ++y)
        for (int x = 3; x < picture.width() - 20 && firstInk < 0; ++x)
            if (qGray(picture.pixel(x, y)) < qGray(base.rgb()) - 80)
                firstInk = y;
    // This also fails when no ink was found, because firstInk is then still -1. The upper bound of
    // 40 rows makes sure the first line is neither hidden nor pushed far down.
    EXPECT_GE(firstInk, area.top());
    EXPECT_LT(firstInk, area.top() + 40);

    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(viewer.sendMDNButton());
    ASSERT_TRUE(button);
    // A screen reader hears the full purpose, while the visible label is just "Send".
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Send Return Receipt"));
    // Hiding twice must give the height back once; the area has to end at exactly the height
    // measured at the start.
    viewer.setShowsMDNView(false);
    viewer.setShowsMDNView(false);
    EXPECT_TRUE(zServeUntil([&] { return viewer.scrollArea()->height() == paneHeight; }));
}

TEST_F(ZPreviewPaneTest, ABodyFetchedWhileTheIndicatorShowsReplacesIt)
{
    makeAccount();
    const auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one"});
    const auto message = inbox->messages().first();
    // With its local file gone, the mirrored message has no body on the disk, so showing it has to
    // fetch the body from the server.
    ASSERT_TRUE(QFile::remove(std::dynamic_pointer_cast<ZOLocalMessage>(message)->path()));
    ZMessageViewerController viewer;
    const auto window = host(viewer);
    ZAccessibilityRecorder recorder;
    viewer.setMessage(message);
    // The indicator must be up as soon as setMessage returns, before the event loop has run.
    ASSERT_TRUE(viewer.isIndicatorViewDisplayed());
    QAccessibleInterface *indicator = QAccessible::queryAccessibleInterface(viewer.indicatorView());
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->text(QAccessible::Name), QStringLiteral("Loading message..."));
    QAccessibleInterface *cancel = QAccessible::queryAccessibleInterface(viewer.indicatorView()->cancelButton());
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(cancel->text(QAccessible::Name).isEmpty());

    // Waits for the indicator to go and then looks for the body's text, so an indicator that
    // vanished without a message would be noticed.
    EXPECT_TRUE(zServeUntil([&] { return !viewer.isIndicatorViewDisplayed(); }, 20000));
    EXPECT_TRUE(viewer.messageView()->string().contains(QStringLiteral("Body of one")))
        << viewer.messageView()->string().toStdString();
}

TEST_F(ZPreviewPaneTest, SavesInTheFourFormatsAndNothingForARemovedMessage)
{
    // Two scripts in one UTF-8 body: a text file written in a narrower charset would lose one of
    // them. The same bytes are compared unchanged with the saved message file at the end.
    const QByteArray raw = "From: a@x\r\nTo: me@example.org\r\nSubject: =?UTF-8?B?5pel5pys?=\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                           "Content-Transfer-Encoding: 8bit\r\n\r\n"
                           "日本語のテキスト\r\nΕλληνικά κείμενα\r\n";
    const auto folder = openFolder(localAccount(), QStringLiteral("Notes"), messagesOf({raw}));
    const auto message = folder->messages().first();
    ZMessageViewerController viewer;
    const auto window = host(viewer);
    viewer.setMessage(message);
    ASSERT_TRUE(QDir(m_files.path()).mkpath(QStringLiteral("saved")));
    const QString dir = QDir(m_files.path()).filePath(QStringLiteral("saved"));

    const QString text = QDir(dir).filePath(QStringLiteral("m.txt"));
    ASSERT_TRUE(viewer.writeMessageToFile(text, ZPlainTextSaveType));
    const QString readBack = QString::fromUtf8(readFile(text));
    // The text format saves what the view shows, not the source of the message, so the expected
    // value comes from the view.
    EXPECT_EQ(readBack, viewer.messageView()->string());
    EXPECT_TRUE(readBack.contains(QStringLiteral("日本語のテキスト")));
    EXPECT_TRUE(readBack.contains(QStringLiteral("Ελληνικά κείμενα")));

    const QString rtfd = QDir(dir).filePath(QStringLiteral("m.rtfd"));
    for (int round = 0; round < 2; ++round) { // the second replaces the first
        SCOPED_TRACE(round);
        ASSERT_TRUE(viewer.writeMessageToFile(rtfd, ZRTFDSaveType));
        // This format is a folder with the text in TXT.rtf inside it, so the second round has to
        // replace a whole folder and not a single file.
        EXPECT_TRUE(QFileInfo(rtfd).isDir());
        const QByteArray rtf = readFile(QDir(rtfd).filePath(QStringLiteral("TXT.rtf")));
        EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.left(80).constData();
        EXPECT_TRUE(rtf.contains("\\paperw")) << "the page of the print settings";
    }
    // The two entries are the text file and the rich text folder. Hidden names are listed too, so
    // a temporary item left by the replacement would raise the count.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
        << "nothing left beside the saved files";

    const QString eml = QDir(dir).filePath(QStringLiteral("m.eml"));
    ASSERT_TRUE(viewer.writeMessageToFile(eml, ZRFC822SaveType));
    // The message format writes the stored bytes as they are; headers and body are not encoded
    // anew.
    EXPECT_EQ(readFile(eml), raw);

    // Marking and expunging removes the message from its folder while the viewer still holds it.
    message->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted));
    folder->expunge();
    const QString gone = QDir(dir).filePath(QStringLiteral("gone.eml"));
    QString error;
    // Failure comes back as false with an error text, and no file is created. The pane raises no
    // alert of its own here, so telling the user is up to the caller.
    EXPECT_FALSE(viewer.writeMessageToFile(gone, ZRFC822SaveType, &error));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(alerts.isEmpty()) << "the pane tells nothing itself";

    // The accessory's choice limits the names to the format's extensions.
    EXPECT_EQ(ZDocumentTypeExtensions(ZRFC822SaveType), QStringList{QStringLiteral("eml")});
    // An unknown format gives an empty list, not a default extension.
    EXPECT_EQ(ZDocumentTypeExtensions(QStringLiteral("nothing")), QStringList());
}

TEST_F(ZPreviewPaneTest, ARenderingThatRaisesIsToldAsPlainTextAndTheNextMessageShows)
{
    const auto broken = std::make_shared<ZBrokenMessage>("From: a@x\r\nSubject: Broken\r\n\r\nNever\r\n");
    const ZMessageList fine = stored(localAccount(), {"From: a@x\r\nSubject: Fine\r\n\r\nShown fine\r\n"});
    ZMessageViewerController viewer;
    const auto window = host(viewer);
    viewer.setMessage(broken);
    // The exception does not leave setMessage. It becomes one alert, and its reason follows the
    // header with the markup unchanged.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(), QStringLiteral("Could not open this message. | <b>no</b> body"));
    viewer.setMessage(fine.first());
    // The count is still 1: the next message raises no further alert, and its text appears, so the
    // failed one leaves nothing behind that blocks the pane.
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(viewer.messageView()->string().contains(QStringLiteral("Shown fine")));
}

TEST_F(ZPreviewPaneTest, JunkIsShownWithoutImagesAndHTMLUntilTheUserTurnsThemOn)
{
    const ZMessageList messages = stored(localAccount(), {"From: a@x\r\nSubject: Junk 1\r\n\r\nx\r\n",
                                                          "From: a@x\r\nSubject: Junk 2\r\n\r\nx\r\n",
                                                          "From: a@x\r\nSubject: Fine\r\n\r\nx\r\n"});
    messages.at(0)->addUserFlag(QStringLiteral("Junk"));
    messages.at(1)->addUserFlag(QStringLiteral("Junk"));
    ZMessageViewerController viewer;
    // The two choices start out different, images on and HTML off, so that the return to them at
    // the end can be told apart from both being switched on or off.
    viewer.setShowsImageContents(true);
    viewer.setShowsHTML(false);
    viewer.setMessage(messages.at(0));
    EXPECT_FALSE(viewer.showsImageContents());
    EXPECT_FALSE(viewer.showsHTML());
    // Turned on while junk is shown, this holds for the run of junk messages and must not replace
    // the choice made before it.
    viewer.setShowsHTML(true);
    viewer.setMessage(messages.at(1));
    EXPECT_TRUE(viewer.showsHTML()) << "turned on among junk, it stays on for the next junk";
    EXPECT_FALSE(viewer.showsImageContents());
    // The first message that is not junk ends the run. Images go back on and HTML back off,
    // although HTML was on for the junk message just before.
    viewer.setMessage(messages.at(2));
    EXPECT_TRUE(viewer.showsImageContents()) << "the choices from before the junk come back";
    EXPECT_FALSE(viewer.showsHTML());
}
