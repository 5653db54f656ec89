// The redirect panel as the user meets it: a sheet on a window, its fields
// filled by the keyboard. Send reaches the SMTP sink with a new Resent-
// block and the source is marked; an address that cannot be read is named
// in the sheet and nothing is built; Cancel and Escape send nothing; an
// offline account is asked about first; the From pop-up follows the
// sending settings; Stop Loading ends a redirect whose body never came.
#include "ZMailCommandsTestSupport.h"

#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/mainwindow/panels/ZRedirectSheet.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"
#include "ZMessage/mime/ZFlags.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

// The fixture shared by the tests: a POP account with one message, a visible window to hold the
// sheet, and the end codes in the order they come. The SMTP sink stands behind the account, so a
// send can be followed to what arrives.
class ZRedirectPanelTest : public ZMailCommandsTest {
protected:
    void SetUp() override
    {
        ZMailCommandsTest::SetUp();
        m_home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
        m_home->setSMTPServer(sinkServer());
        // The message already carries an earlier Resent- block, a trace line and a return path, so
        // a redirect can be checked for what it drops, what it keeps and where the new block goes.
        m_inbox = openFolder(m_home, QStringLiteral("Inbox"),
                             messagesOf({"Return-Path: <ann@example.org>\r\n"
                                         "Received: from a.example by b.example; Mon, 1 Jan 2007 09:00:00 +0900\r\n"
                                         "Resent-Date: Mon, 1 Jan 2007 08:00:00 +0900\r\n"
                                         "Resent-From: first@example.net\r\n"
                                         "From: Ann <ann@example.org>\r\n"
                                         "To: home@example.org\r\n"
                                         "Subject: pass it on\r\n"
                                         "Message-ID: <pass@example.org>\r\n"
                                         "\r\nBody\r\n"}));
        m_window.show();
        // Focus and key events need a window that is on screen. A fatal failure here also skips
        // the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override
    {
        // A std::thread that is still joinable ends the program when destroyed, and the sends use
        // the account, so they are joined before the base class takes its things down.
        for (auto &thread : m_sends)
            thread.join();
        ZMailCommandsTest::TearDown();
    }

    // Begins the sheet as a viewer window does: on Send the built messages
    // go to the send road and the source is marked.
    ZRedirectSheetWindow *begin()
    {
        m_panel.beginSheetForMessage(m_inbox->messages().first(), m_home, &m_window, [this](int code) {
            m_codes << code;
            if (code != ZRedirectPanel::sendCode)
                return;
            const auto command = std::make_shared<ZOSendMessagesCommand>(m_panel.account(), m_panel.redirectMessages());
            // The thread holds its own shared pointer, so the command outlives this callback, and
            // the test's thread is free to go on meanwhile.
            m_sends.emplace_back([command] { command->invoke(); });
            m_inbox->messages().first()->addFlags(ZFlags::flagsWithSystemFlags(0, {QStringLiteral("Redirected")}));
        });
        // Failing here is not fatal and the pointer may be null, which is why callers assert on
        // the result before using it.
        ZRedirectSheetWindow *sheet = m_panel.currentSheet();
        EXPECT_TRUE(sheet && sheet->isVisible());
        return sheet;
    }

    ZRedirectSheet m_panel;
    QWidget m_window;
    std::shared_ptr<ZPOP3Account> m_home;
    std::shared_ptr<ZFolder> m_inbox;
    QList<int> m_codes;
    std::vector<std::thread> m_sends;
};

} // namespace

TEST_F(ZRedirectPanelTest, SendReachesTheSinkUnderANewResentBlockAndMarksTheSource)
{
    ZRedirectSheetWindow *sheet = begin();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->focusWidget(), sheet->recipientField(0)) << "the To field takes the typing";
    EXPECT_FALSE(sheet->sendButton()->isEnabled()) << "nothing to send to yet";
    EXPECT_EQ(sheet->accountPopUp()->currentText(), QStringLiteral("Home"));
    EXPECT_EQ(sheet->addressPopUp()->currentText(), QStringLiteral("home@example.org"));
    for (QWidget *control : sheet->findChildren<QWidget *>())
        if (qobject_cast<QLineEdit *>(control) || qobject_cast<QComboBox *>(control) || qobject_cast<QPushButton *>(control))
        {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    // Typed with a display name: the envelope must hold the bare address, while the Resent-To
    // header keeps both.
    QTest::keyClicks(sheet->recipientField(0), QStringLiteral("Zed <z@q.example>"));
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
    QTest::keyClick(sheet->recipientField(0), Qt::Key_Return);

    QJsonObject envelope;
    QByteArray data;
    ASSERT_TRUE(sink().message(1, &envelope, &data)) << sheet->problemText().toStdString();
    EXPECT_EQ(m_codes, QList<int>{ZRedirectPanel::sendCode});
    EXPECT_EQ(envelope.value(QStringLiteral("rcpt_tos")).toArray(), QJsonArray{QStringLiteral("z@q.example")});
    EXPECT_FALSE(data.contains("Received:"));
    EXPECT_FALSE(data.contains("Return-Path:"));
    // A new Resent- block goes above the older ones, so the offsets must run from the new
    // Resent-From to the old one. Resent-To belongs to the new block and comes after its From.
    const qsizetype newBlock = data.indexOf("Resent-From: home@example.org");
    ASSERT_GE(newBlock, 0) << data.constData();
    EXPECT_LT(newBlock, data.indexOf("Resent-From: first@example.net"));
    EXPECT_GT(data.indexOf("Resent-To: Zed <z@q.example>"), newBlock);
    ASSERT_EQ(m_panel.redirectMessages().size(), 1);
    // The copy carries Seen and nothing else. The Redirected mark goes on the source, and it is
    // set by the callback in begin, not by the panel.
    EXPECT_TRUE(m_panel.redirectMessages().first()->flags()->isEqualToFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen).get()));
    EXPECT_TRUE(m_inbox->messages().first()->containsUserFlag(QStringLiteral("Redirected")));
    EXPECT_TRUE(zServeUntil([&] { return !m_panel.currentSheet(); })) << "the sheet goes once it ended";
}

TEST_F(ZRedirectPanelTest, AnAddressThatCannotBeReadIsNamedInPlaceAndNothingIsBuilt)
{
    ZRedirectSheetWindow *sheet = begin();
    ASSERT_TRUE(sheet);
    // A good To is filled in first, so the only thing that can stop the send is the Cc field under
    // test.
    sheet->recipientField(0)->setText(QStringLiteral("z@q.example"));
    // Text with no address, an address without its local part, and a group. The group is proper
    // header syntax and is still refused here.
    for (const char *bad : {"no address here", "@q.example", "friends: a@b.example;"}) {
        sheet->recipientField(1)->setText(QString::fromLatin1(bad));
        sheet->sendButtonClicked();
        EXPECT_TRUE(sheet->isVisible()) << bad;
        EXPECT_TRUE(sheet->problemText().contains(QStringLiteral("Cc"))) << bad << ": " << sheet->problemText().toStdString();
        EXPECT_EQ(sheet->focusWidget(), sheet->recipientField(1)) << bad;
    }
    // Events are served first, so an end reported late would be seen before the checks that
    // nothing happened.
    QApplication::processEvents();
    EXPECT_TRUE(m_codes.isEmpty());
    EXPECT_TRUE(m_panel.redirectMessages().isEmpty());
    EXPECT_FALSE(m_inbox->messages().first()->containsUserFlag(QStringLiteral("Redirected")));
}

TEST_F(ZRedirectPanelTest, CancelEscapeOrTheWindowGoingSendNothing)
{
    ZRedirectSheetWindow *sheet = begin();
    ASSERT_TRUE(sheet);
    sheet->recipientField(0)->setText(QStringLiteral("z@q.example"));
    sheet->cancelButton()->click();
    // The next sheet begins without waiting for the last one's code; the codes are collected
    // together below.
    sheet = begin();
    ASSERT_TRUE(sheet);
    sheet->recipientField(0)->setText(QStringLiteral("z@q.example"));
    QTest::keyClick(sheet->recipientField(0), Qt::Key_Escape);
    sheet = begin();
    ASSERT_TRUE(sheet);
    // Destroying the sheet counts as a cancel: the end handler still runs with 0, so a caller
    // waiting for a code gets one.
    delete sheet; // the window took it with it
    EXPECT_TRUE(zServeUntil([&] { return m_codes.size() == 3; }));
    EXPECT_EQ(m_codes, (QList<int>{0, 0, 0}));
    EXPECT_TRUE(m_sends.empty());
    EXPECT_FALSE(m_inbox->messages().first()->containsUserFlag(QStringLiteral("Redirected")));
}

// Accounts come, get renamed and go while the sheet is open: the pop-up
// follows; the chosen account going leaves none chosen and Send waits,
// saying why, until another is picked.
TEST_F(ZRedirectPanelTest, TheAccountPopUpFollowsTheAccountList)
{
    ZRedirectSheetWindow *sheet = begin();
    ASSERT_TRUE(sheet);
    QComboBox *accounts = sheet->accountPopUp();
    sheet->recipientField(0)->setText(QStringLiteral("z@q.example"));
    // Creating the account is enough for the open sheet to list it. The pop-up's changes are
    // waited for with the event loop served, rather than expected at once.
    const auto work = popAccount(QStringLiteral("Work"), QStringLiteral("work@example.org"));
    EXPECT_TRUE(zServeUntil([&] { return accounts->findText(QStringLiteral("Work")) >= 0; }));
    work->setName(QStringLiteral("Office"));
    EXPECT_TRUE(zServeUntil([&] { return accounts->findText(QStringLiteral("Office")) >= 0; }));
    EXPECT_LT(accounts->findText(QStringLiteral("Work")), 0);
    EXPECT_EQ(accounts->currentText(), QStringLiteral("Home")) << "the chosen account stays chosen";

    ZAccountManager::sharedAccountManager()->removeAccount(m_home);
    EXPECT_TRUE(zServeUntil([&] { return accounts->findText(QStringLiteral("Home")) < 0; }));
    EXPECT_EQ(accounts->currentIndex(), -1);
    // No other account is chosen in place of the removed one, though Office is there, so a message
    // cannot leave from an account the user did not pick.
    EXPECT_FALSE(sheet->account());
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    EXPECT_TRUE(sheet->problemText().contains(QStringLiteral("\"Home\""))) << sheet->problemText().toStdString();
    // The handler is called directly, past the disabled button, to show that it refuses by itself
    // when no account is chosen.
    sheet->sendButtonClicked();
    QApplication::processEvents();
    EXPECT_TRUE(m_codes.isEmpty()) << "nothing is built without an account";

    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test emits
    // it to stand for that choice. The From pop-up then moves to the new account's address.
    Q_EMIT accounts->activated(accounts->findText(QStringLiteral("Office")));
    EXPECT_EQ(sheet->account(), work);
    EXPECT_EQ(sheet->addressPopUp()->currentText(), QStringLiteral("work@example.org"));
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
    EXPECT_TRUE(sheet->problemText().isEmpty());
    sheet->cancelButton()->click();
}

// The main window's way: the panel runs modally for its messages and
// returns the end code; nothing to redirect gives 0 at once.
TEST_F(ZRedirectPanelTest, RunModalForMessagesReturnsTheEndCode)
{
    // An empty list and a list of nothing but null end the same way, without a sheet, so no timer
    // is needed to close one.
    EXPECT_EQ(m_panel.runModalForMessages({}, m_home), 0);
    EXPECT_EQ(m_panel.runModalForMessages({nullptr}, m_home), 0);

    const auto message = m_inbox->messages().first();
    for (const bool send : {false, true}) {
        // runModalForMessages does not return until the sheet ends, so the step that fills and
        // closes it is queued beforehand and runs inside the modal loop. The captures by reference
        // hold because the call below outlasts the step.
        QTimer::singleShot(0, &m_window, [&] {
            ZRedirectSheetWindow *panel = m_panel.currentSheet();
            ASSERT_TRUE(panel && panel->isModal());
            EXPECT_TRUE(panel->recipientField(0)->text().isEmpty()) << "each run starts empty";
            // Field 2 is Bcc, after To at 0 and Cc at 1. One filled field of the three is enough
            // to send.
            panel->recipientField(2)->setText(QStringLiteral("z@q.example"));
            if (send)
                panel->sendButton()->click();
            else
                QTest::keyClick(panel->recipientField(2), Qt::Key_Escape);
        });
        // The null entry is skipped and the null account leaves the choice of the sender to the
        // panel. The second run still builds one message.
        const int code = m_panel.runModalForMessages({message, nullptr}, nullptr);
        EXPECT_EQ(code, send ? ZRedirectPanel::sendCode : 0);
    }
    ASSERT_EQ(m_panel.redirectMessages().size(), 1);
    const auto built = m_panel.redirectMessages().first();
    EXPECT_EQ(built->headerForName(QStringLiteral("Resent-Bcc")), QByteArray("z@q.example"));
    EXPECT_FALSE(built->headerForName(QStringLiteral("Resent-To")).contains("z@q.example")) << "a blind copy stays blind";
    EXPECT_FALSE(message->containsUserFlag(QStringLiteral("Redirected"))) << "the caller marks, not the panel";
}

// A message whose body is still on the IMAP server: Send fetches it from
// Dovecot in the background before the resent copy is built; an offline
// account or a server that cannot be reached says why and sends nothing.
TEST_F(ZRedirectPanelTest, ABodyStillOnTheServerIsLoadedFirstOrTheSheetSaysWhyNot)
{
    makeAccount();
    const auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"far"});
    ASSERT_EQ(inbox->messages().size(), 1);
    const auto far = inbox->messages().first();
    // Removing the local file puts the message back to one whose body has to be fetched; the
    // second check makes sure the loader agrees. It is called once, as neither failed try below
    // brings the body in.
    const auto fetchAgain = [&] {
        ASSERT_TRUE(QFile::remove(std::dynamic_pointer_cast<ZOLocalMessage>(far)->path()));
        ASSERT_TRUE(ZOMessageLoader::sharedMessageLoader()->shouldLoadMessage(far, nullptr));
    };
    // Unlike begin, this end handler only records the code: the test looks at the built message
    // and sends nothing.
    const auto sheetFor = [&] {
        m_panel.beginSheetForMessage(far, m_home, &m_window, [this](int code) { m_codes << code; });
        ZRedirectSheetWindow *sheet = m_panel.currentSheet();
        if (sheet)
            sheet->recipientField(0)->setText(QStringLiteral("z@q.example"));
        return sheet;
    };

    fetchAgain();
    pointAccountAt(1); // nothing listens there
    ZRedirectSheetWindow *sheet = sheetFor();
    ASSERT_TRUE(sheet);
    sheet->sendButtonClicked();
    EXPECT_TRUE(sheet->progressPanel()->isVisible());
    EXPECT_FALSE(sheet->sendButton()->isEnabled()) << "one Send at a time";
    // The load fails in the background, so the reason is waited for, up to 60 seconds. The sheet
    // stays open with no code reported, and the user can still cancel.
    EXPECT_TRUE(zServeUntil([&] { return !sheet->problemText().isEmpty(); }, 60000));
    EXPECT_TRUE(sheet->problemText().contains(QStringLiteral("could not be loaded"))) << sheet->problemText().toStdString();
    EXPECT_FALSE(sheet->progressPanel()->isVisible());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(m_codes.isEmpty());
    sheet->cancelButton()->click();

    // Here the offline account is the one that holds the message, not the one that sends. No
    // waiting is needed: the sheet refuses within the click itself, and no progress is left
    // showing.
    goOffline();
    sheet = sheetFor();
    ASSERT_TRUE(sheet);
    sheet->sendButtonClicked();
    EXPECT_TRUE(sheet->problemText().contains(QStringLiteral("take accounts online"))) << sheet->problemText().toStdString();
    EXPECT_FALSE(sheet->progressPanel()->isVisible());
    sheet->cancelButton()->click();
    EXPECT_TRUE(zServeUntil([&] { return m_codes.size() == 2; }));
    EXPECT_EQ(m_codes, (QList<int>{0, 0}));

    // Both obstacles are taken away, the offline state and the dead port, before the third try.
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) { m_account->setOnline(true); }));
    pointAccountAt(s_server->imapPort());
    sheet = sheetFor();
    ASSERT_TRUE(sheet);
    sheet->sendButtonClicked();
    EXPECT_TRUE(zServeUntil([&] { return m_codes.size() == 3; }, 60000)) << sheet->problemText().toStdString();
    EXPECT_EQ(m_codes.last(), ZRedirectPanel::sendCode);
    ASSERT_EQ(m_panel.redirectMessages().size(), 1);
    const auto built = m_panel.redirectMessages().first();
    EXPECT_EQ(built->headerForName(QStringLiteral("Resent-To")), QByteArray("z@q.example"));
    // The body in the copy shows that it was built after the download, from the loaded text.
    EXPECT_TRUE(built->data().contains("Body of far"));
}

// Send while the sending account is offline asks first: Cancel leaves the
// sheet open and builds nothing; "Allow this" builds with the account left
// offline; "Online" takes it online, saved, then builds.
TEST_F(ZRedirectPanelTest, SendFromAnOfflineAccountAsksFirst)
{
    QList<ZSystemAlert::Response> answers;
    QStringList asked;
    // Answers are taken from the front of the list. With none left the reply is Cancel, so a
    // question the test did not expect still gets an answer.
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &request) {
        asked << request.header + QStringLiteral(" | ") + request.message;
        return answers.isEmpty() ? ZSystemAlert::Response::Cancel : answers.takeFirst();
    });
    // The alert's responses stand for its buttons: Other is Cancel, Default is "Allow this" and
    // Alternate is "Online".
    const struct {
        const char *name;
        ZSystemAlert::Response answer;
        bool built;
        bool online;
    } cases[] = {
        {"Cancel", ZSystemAlert::Response::Other, false, false},
        {"Allow this", ZSystemAlert::Response::Default, true, false},
        {"Online", ZSystemAlert::Response::Alternate, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because the Online case leaves the account online. The check
        // after the loop relies on that, so Online has to stay last.
        m_home->setOnline(false);
        m_codes.clear();
        asked.clear();
        m_panel.beginSheetForMessage(m_inbox->messages().first(), m_home, &m_window,
                                     [this](int code) { m_codes << code; });
        ZRedirectSheetWindow *sheet = m_panel.currentSheet();
        ASSERT_TRUE(sheet);
        sheet->recipientField(0)->setText(QStringLiteral("z@q.example"));
        answers = {c.answer};
        sheet->sendButtonClicked();
        EXPECT_EQ(asked, QStringList{QStringLiteral("The account \"Home\" is currently offline. | You can allow this, or "
                                                    "you can take this account online from here, or you can cancel this.")});
        QApplication::processEvents();
        EXPECT_EQ(m_codes, c.built ? QList<int>{ZRedirectPanel::sendCode} : QList<int>{});
        EXPECT_EQ(m_home->isOnline(), c.online);
        if (!c.built) {
            EXPECT_TRUE(sheet->isVisible()) << "Cancel leaves the panel open";
            sheet->cancelButton()->click();
            EXPECT_TRUE(zServeUntil([&] { return m_codes == QList<int>{0}; }));
        } else {
            EXPECT_EQ(m_panel.redirectMessages().size(), 1);
            EXPECT_EQ(m_panel.messages(), ZMessageList{m_inbox->messages().first()});
        }
        EXPECT_TRUE(zServeUntil([&] { return !m_panel.currentSheet(); }));
    }
    // An account online already is not asked about.
    asked.clear();
    m_panel.beginSheetForMessage(m_inbox->messages().first(), m_home, &m_window, [this](int code) { m_codes << code; });
    m_panel.currentSheet()->recipientField(0)->setText(QStringLiteral("z@q.example"));
    m_panel.currentSheet()->sendButtonClicked();
    EXPECT_TRUE(asked.isEmpty());
}

// The From pop-up lists the sending account's addresses as they are now:
// an address added in the settings appears, the chosen one stays chosen,
// and one taken away goes.
TEST_F(ZRedirectPanelTest, TheFromPopUpFollowsTheSendingSettings)
{
    ZRedirectSheetWindow *sheet = begin();
    ASSERT_TRUE(sheet);
    QComboBox *from = sheet->addressPopUp();
    ASSERT_EQ(from->count(), 1);
    const auto sending = m_home->sendingProperty();
    // The alias is put in front, which moves the chosen address from index 0 to 1: the choice
    // follows the address, not the position.
    sending->setAddrSpecs({QStringLiteral("alias@example.org"), QStringLiteral("home@example.org")});
    ASSERT_TRUE(zServeUntil([&] { return from->count() == 2; }));
    EXPECT_EQ(from->currentText(), QStringLiteral("home@example.org")) << "the chosen address stays chosen";
    // The chosen address is gone, so the choice falls to the one that remains, and the copy is
    // built with it.
    sending->setAddrSpecs({QStringLiteral("new@example.org")});
    ASSERT_TRUE(zServeUntil([&] { return from->count() == 1 && from->itemText(0) == QStringLiteral("new@example.org"); }));
    EXPECT_EQ(from->currentText(), QStringLiteral("new@example.org"));
    sheet->recipientField(0)->setText(QStringLiteral("z@q.example"));
    sheet->sendButtonClicked();
    ASSERT_TRUE(zServeUntil([&] { return !m_codes.isEmpty(); }));
    ASSERT_EQ(m_panel.redirectMessages().size(), 1);
    EXPECT_TRUE(m_panel.redirectMessages().first()->headerForName(QStringLiteral("Resent-From")).contains("new@example.org"));
}

namespace {

// Keeps every job of the center waiting while it is the center's delegate.
class ZRedirectHoldingDelegate : public ZObject, public ZJobCenterShouldExecuteJob {
public:
    // Returning false for each job keeps the download waiting, so the sheet stays in its loading
    // state until the test presses the button, however fast the server is.
    bool jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &, const ZJobList &) override
    {
        return false;
    }
};

} // namespace

// A body still on the server is being fetched: "Stop Loading", reached by
// the keyboard, stops it; with nothing left to redirect the panel ends with
// nothing sent.
TEST_F(ZRedirectPanelTest, StopLoadingTheOnlyMessageEndsThePanelWithNothingToSend)
{
    makeAccount();
    const auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"far"});
    ASSERT_EQ(inbox->messages().size(), 1);
    const auto far = inbox->messages().first();
    ASSERT_TRUE(QFile::remove(std::dynamic_pointer_cast<ZOLocalMessage>(far)->path()));
    const auto center = ZJobCenter::defaultCenter();
    const auto previous = center->delegate();
    center->setDelegate(std::make_shared<ZRedirectHoldingDelegate>());
    // The job center is shared, so the former delegate has to come back even when an assertion
    // leaves the test early.
    const auto restore = qScopeGuard([&] { center->setDelegate(previous); });

    m_panel.beginSheetForMessage(far, m_home, &m_window, [this](int code) { m_codes << code; });
    ZRedirectSheetWindow *sheet = m_panel.currentSheet();
    ASSERT_TRUE(sheet);
    sheet->recipientField(0)->setText(QStringLiteral("z@q.example"));
    sheet->sendButtonClicked();
    ASSERT_TRUE(sheet->progressPanel()->isVisible());
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    ASSERT_EQ(sheet->focusWidget(), sheet->progressCancelButton()) << "the keyboard is on Stop Loading";
    EXPECT_EQ(sheet->progressCancelButton()->accessibleName(), QStringLiteral("Stop Loading"));
    // Space presses the button that has the focus, so the whole way works without the mouse.
    QTest::keyClick(sheet->progressCancelButton(), Qt::Key_Space);
    ASSERT_TRUE(zServeUntil([&] { return !m_codes.isEmpty(); }, 30000));
    EXPECT_EQ(m_codes, QList<int>{0});
    EXPECT_TRUE(m_panel.redirectMessages().isEmpty());
    EXPECT_FALSE(ZOMessageLoader::sharedMessageLoader()->isMessageLoading(far));
    // The holding delegate is still in place here, so the job cannot have left by running:
    // stopping took it out.
    EXPECT_FALSE(center->hasWaitingJobs()) << "the download left the center";
}
