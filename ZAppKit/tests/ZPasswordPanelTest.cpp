/*
 * Asks for passwords through the authenticator and its panel, from worker threads, from the main
 * thread and from a job, and checks what the asker gets back. A worker blocks until its question
 * ends, while the main thread keeps running events so that the panel can show. Answers come from
 * handlers on questionShown, which have to be connected before the question is asked. The panel is
 * shared by the whole process, so handlers and time-out are put back after each test. A question
 * ends with a password info or with a user-abort exception, and both are collected in one struct.
 */
#include "ZAppKit/panels/ZPasswordPanel.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/panels/ZSimpleAuthenticator.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace {

// What a request ended with: an info, or the name and reason of the exception. Kept as plain
// values so that the checks run on the main thread and not in the worker.
struct Outcome {
    std::shared_ptr<ZPasswordInfo> info;
    QString exceptionName;
    QString exceptionReason;
};

// Asks for a password as a job's work, the way account commands do.
class ZPpAskingCommand : public ZObject {
    Z_OBJECT(ZPpAskingCommand)
public:
    std::shared_ptr<ZSimpleAuthenticator> authenticator;
    std::atomic<bool> done{false};
    Outcome outcome; // written before done is set

    void ask()
    {
        try {
            outcome.info = authenticator->requestPasswordInfoForURL(
                ZURL::fromString(QStringLiteral("imap://dora@mail.test")), QString(), QString(), false);
        } catch (const ZException &e) {
            outcome.exceptionName = e.name();
            outcome.exceptionReason = e.reason();
        }
        // Set last, after an answer and after a caught exception alike. The main thread polls this
        // flag and reads outcome only once it is true.
        done = true;
    }
};

class ZPasswordPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZMainThreadJobCenter::prepareForMainThreadCenter();
        panel = ZPasswordPanel::sharedInstance();
        // Long enough not to end a question while a test is answering it. One test shortens it,
        // and TearDown puts it back.
        panel->setTimeout(60.0);
        authenticator = ZSimpleAuthenticator::authenticator();
        authenticator->setAuthenticatorGUIClient(panel);
    }
    void TearDown() override
    {
        // The handlers use the panel as their context, so they would outlive the fixture they
        // point to and run in the next test.
        QObject::disconnect(panel, &ZPasswordPanel::questionShown, nullptr, nullptr);
        panel->setTimeout(60.0);
    }

    // Asks on a thread of its own.
    std::future<Outcome> askFromWorker(const QString &url, const QString &title = QString(),
                                       bool save = false)
    {
        // The worker holds its own reference to the authenticator and doesn't touch the fixture.
        auto a = authenticator;
        // The async policy is needed: a deferred task would never become ready in wait(), and
        // would at last run on the main thread.
        return std::async(std::launch::async, [a, url, title, save] {
            Outcome o;
            try {
                o.info = a->requestPasswordInfoForURL(ZURL::fromString(url), title,
                                                      QStringLiteral("For the account Work."), save);
            } catch (const ZException &e) {
                o.exceptionName = e.name();
                o.exceptionReason = e.reason();
            }
            return o;
        });
    }

    // While a question is on screen, the main thread is inside the panel's
    // own loop: the answers come from timers started when it shows.
    void answerWith(const QString &typed, bool pressOK = true)
    {
        // The connection stays, so one call answers every later question too. A test that wants
        // another answer has to disconnect first.
        QObject::connect(panel, &ZPasswordPanel::questionShown, panel, [this, typed, pressOK] {
            QTimer::singleShot(0, panel, [this, typed, pressOK] {
                auto *field = panel->findChild<QLineEdit *>(QStringLiteral("password"));
                // The text is typed before Cancel as well, which lets a test see that a cancelled
                // entry doesn't stay in the field.
                QTest::keyClicks(field, typed);
                auto *buttons = panel->findChild<QDialogButtonBox *>();
                QTest::mouseClick(buttons->button(pressOK ? QDialogButtonBox::Ok
                                                          : QDialogButtonBox::Cancel),
                                  Qt::LeftButton);
            });
        });
    }

    static Outcome wait(std::future<Outcome> &future)
    {
        // Looks at the future without blocking. A plain get() would hold up the main thread, which
        // has to show the panel the worker is waiting for, and neither would go on.
        EXPECT_TRUE(zWaitUntil([&] {
            return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }, 20000));
        return future.get();
    }

    ZPasswordPanel *panel = nullptr;
    std::shared_ptr<ZSimpleAuthenticator> authenticator;
};

} // namespace

Z_DEFINE_CLASS(ZPpAskingCommand, ZObject, 0)
{
    // Makes the method known by name, which is how the job finds it through zsel("ask").
    cls.addMethod("ask", &ZPpAskingCommand::ask);
}

TEST_F(ZPasswordPanelTest, WorkerGetsWhatTheUserTyped)
{
    // Connected before the worker starts, or the question might be shown with nobody to answer it.
    answerWith(QStringLiteral("pw"));
    auto future = askFromWorker(QStringLiteral("imap://alice@mail.test"), QString(), true);
    const Outcome o = wait(future);
    ASSERT_TRUE(o.info) << o.exceptionName.toStdString();
    // The user name isn't typed: it comes from the URL, the part before the @.
    EXPECT_EQ(o.info->userName(), QStringLiteral("alice"));
    EXPECT_EQ(o.info->password(), QStringLiteral("pw"));
    EXPECT_TRUE(o.info->savesPassword()) << "the box shows the request's flag";
    EXPECT_TRUE(panel->password().isEmpty()) << "the field is cleared once the answer is read";
    EXPECT_TRUE(panel->findChild<QLineEdit *>(QStringLiteral("password"))->text().isEmpty());
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(ZPasswordPanelTest, CancelAndTimeOutRaiseUserAbort)
{
    answerWith(QStringLiteral("typed"), false);
    auto cancelled = askFromWorker(QStringLiteral("imap://alice@mail.test"));
    Outcome o = wait(cancelled);
    EXPECT_FALSE(o.info);
    EXPECT_EQ(o.exceptionName, ZUserAbortException);
    // The asker can't tell a time-out from a press on Cancel; both give the same name and reason,
    // as the last check below shows.
    EXPECT_EQ(o.exceptionReason, QStringLiteral("Cancel"));
    EXPECT_TRUE(panel->password().isEmpty());

    // A question whose asker has gone ends like a cancel.
    QObject::disconnect(panel, &ZPasswordPanel::questionShown, nullptr, nullptr);
    QObject::connect(panel, &ZPasswordPanel::questionShown, panel, [this] {
        QTimer::singleShot(0, panel, [this] { panel->abortPasswordQuestion(); });
    });
    auto aborted = askFromWorker(QStringLiteral("imap://alice@mail.test"));
    o = wait(aborted);
    EXPECT_EQ(o.exceptionName, ZUserAbortException);
    panel->abortPasswordQuestion(); // none open: nothing

    QObject::disconnect(panel, &ZPasswordPanel::questionShown, nullptr, nullptr);
    // Nobody answers this question, so only the time-out of 0.2 seconds can end it, well before
    // wait() gives up after 20 seconds.
    panel->setTimeout(0.2);
    auto timedOut = askFromWorker(QStringLiteral("pop://bob@mail.test"));
    o = wait(timedOut);
    EXPECT_EQ(o.exceptionName, ZUserAbortException);
    EXPECT_EQ(o.exceptionReason, QStringLiteral("Cancel"));
}

TEST_F(ZPasswordPanelTest, TwoWorkersGetTwoQuestionsOneAfterTheOther)
{
    std::atomic<int> open{0}, most{0}, shown{0};
    QObject::connect(panel, &ZPasswordPanel::questionShown, panel, [&] {
        // Had the second question been shown before the first one ended, open would reach 2 and
        // most would keep that value.
        most = std::max(most.load(), ++open);
        ++shown;
    });
    QObject::connect(panel, &ZPasswordPanel::questionEnded, panel, [&] { --open; });
    QStringList titles;
    QObject::connect(panel, &ZPasswordPanel::questionShown, panel, [&] {
        titles << panel->findChild<QLabel *>(QStringLiteral("title"))->text();
    });
    // One handler serves both questions, as it stays connected after the first.
    answerWith(QStringLiteral("secret"));
    auto first = askFromWorker(QStringLiteral("imap://one@mail.test"), QStringLiteral("First"));
    auto second = askFromWorker(QStringLiteral("imap://two@mail.test"), QStringLiteral("Second"));
    const Outcome a = wait(first), b = wait(second);
    // TearDown disconnects only questionShown. This handler refers to a counter local to the test
    // and has to be taken off here.
    QObject::disconnect(panel, &ZPasswordPanel::questionEnded, nullptr, nullptr);
    ASSERT_TRUE(a.info && b.info);
    // Which worker gets its question first isn't fixed. The user names show that each got the
    // answer to its own, and the titles are only counted.
    EXPECT_EQ(a.info->userName(), QStringLiteral("one"));
    EXPECT_EQ(b.info->userName(), QStringLiteral("two"));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(most, 1) << "never two questions on screen";
    EXPECT_EQ(titles.size(), 2);
}

TEST_F(ZPasswordPanelTest, PanelStateFollowsTheField)
{
    auto *field = panel->findChild<QLineEdit *>(QStringLiteral("password"));
    auto *ok = panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    // The field belongs to the shared panel, so the test begins by emptying it. No question is
    // open here.
    panel->setPassword(QString());
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    // Text set by the program has to enable the button just as typing does.
    panel->setPassword(QStringLiteral("x"));
    EXPECT_TRUE(ok->isEnabled());
    panel->setPassword(QString());
    EXPECT_EQ(ZPasswordPanel::sharedInstance(), panel) << "one panel per process";
}

TEST_F(ZPasswordPanelTest, DefaultTitleAndPlainTexts)
{
    QString title, message;
    bool messageShown = true;
    // The labels are read while the question is shown, because the request below returns only
    // after it has ended.
    QObject::connect(panel, &ZPasswordPanel::questionShown, panel, [&] {
        auto *titleLabel = panel->findChild<QLabel *>(QStringLiteral("title"));
        auto *messageLabel = panel->findChild<QLabel *>(QStringLiteral("message"));
        title = titleLabel->text();
        message = messageLabel->text();
        // Asks whether the label itself is hidden, apart from whether the panel is on screen at
        // that moment.
        messageShown = messageLabel->isVisibleTo(panel);
        // Plain text shows a title or message letter by letter; Qt might otherwise take markup in
        // it for formatting.
        EXPECT_EQ(titleLabel->textFormat(), Qt::PlainText);
        EXPECT_EQ(messageLabel->textFormat(), Qt::PlainText);
    });
    answerWith(QStringLiteral("pw"));
    // On the main thread the question is asked at once.
    auto info = authenticator->requestPasswordInfoForURL(
        ZURL::fromString(QStringLiteral("smtp://carol@mail.test")), QString(), QString(), false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->userName(), QStringLiteral("carol"));
    // The request gave an empty title, and the panel put its own in place.
    EXPECT_EQ(title, QStringLiteral("Please enter the password."));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_FALSE(messageShown) << "an empty message takes its room with it";
}

TEST_F(ZPasswordPanelTest, NoClientAnswersNothing)
{
    ZLogCapture log;
    // A new authenticator has no client. Taking the client away from the fixture's one isn't
    // needed.
    auto lonely = ZSimpleAuthenticator::authenticator();
    EXPECT_EQ(lonely->requestPasswordInfoForURL(ZURL::fromString(QStringLiteral("imap://x@y")),
                                                QString(), QString(), false),
              nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("ZAuthenticatorGUIClient not found")));
}

TEST_F(ZPasswordPanelTest, AbortingTheAskingJobClosesThePanel)
{
    // The user cancels the command in the progress panel (or quits) while
    // its password question is on screen: the panel closes, the job ends.
    const std::shared_ptr<ZJobCenter> center = ZJobCenter::create();
    bool wasShown = false;
    // A watchdog closes a panel that the abort left open (and notes it), so
    // that the test fails instead of waiting for the panel's own time-out.
    auto leftOpen = std::make_shared<bool>(false);
    // leftOpen is shared and copied because the three-second timer may fire after the test has
    // returned. For the same reason the timer holds the panel pointer and not the fixture.
    QObject::connect(panel, &ZPasswordPanel::questionShown, panel, [&, leftOpen] {
        wasShown = true;
        // Left to a timer so that the abort arrives while the panel runs its own loop, as it would
        // from the progress panel.
        QTimer::singleShot(0, panel, [center] { center->abortAllRunningJobs(); });
        QTimer::singleShot(3000, panel, [p = panel, leftOpen] {
            if (p->isAsking()) {
                *leftOpen = true;
                p->cancel();
            }
        });
    });
    auto command = std::make_shared<ZPpAskingCommand>();
    command->authenticator = authenticator;
    ASSERT_TRUE(center->postJob(ZJob::jobWithTarget(command, zsel("ask"))));
    const bool ended = zWaitUntil([&] { return command->done.load(); }, 20000);
    // Done before the assertion, which would leave the test early if the job had not ended.
    center->shutdown();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(wasShown);
    EXPECT_FALSE(*leftOpen) << "the panel stayed open for a job that was gone";
    EXPECT_FALSE(command->outcome.info);
    EXPECT_EQ(command->outcome.exceptionName, ZUserAbortException);
    // The name is the same as for Cancel; the reason is what tells an aborted job from a cancelled
    // question.
    EXPECT_EQ(command->outcome.exceptionReason, QStringLiteral("Aborted"));
    // The panel may close a little after the job has ended, so this is waited for.
    EXPECT_TRUE(zWaitUntil([&] { return !panel->isAsking() && !panel->isVisible(); }));
}
