// The report of a failed command job: a failed mail check in one non-modal
// panel per account, any other failure in one alert titled by the command,
// a cancel in nothing; and the alert the controller shows on request from
// any thread.
#include "Ostrel/app/ZNonModalAlertPanel.h"
#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZRecordingLaunchPieces.h"
#include "TestSupport/ZTestWait.h"
#include "ZTestCommands.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

// Runs on the main-thread center after every main-thread job posted before
// it, the failure reports among them.
class ZFrMarker : public ZObject {
    // Pairs with the Z_DEFINE_CLASS further down, which gives the runtime the method name "mark"
    // that zsel("mark") asks for.
    Z_OBJECT(ZFrMarker)
public:
    bool marked = false;
    void mark() { marked = true; }
};

// The check commands get this title bare. The report puts the account's name before it, so "Home"
// is expected as "[Home] Error occurred while receiving messages."
const QString frCheckTitle = QStringLiteral("Error occurred while receiving messages.");

class ZJobFailureReportTest : public ::testing::Test {
public: // the table's steps drive the fixture

    void SetUp() override
    {
        ZJobCenter::mainThreadCenter(); // as the launch prepares it
        controller = ZAppController::create(std::make_shared<ZRecordingLaunchPieces>());
        // The responder stands in for the user: it records the alert as "header|message" and
        // answers at once, so no test waits for a click. It captures this, which is why TearDown
        // takes it out again.
        ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
            alerts.append(request.header + QLatin1Char('|') + request.message);
            return ZSystemAlert::Response::Default;
        });
    }
    void TearDown() override
    {
        // The list of panels is reached through a static call and not through the fixture, so a
        // panel left open would still be listed in the next test.
        for (ZNonModalAlertPanel *panel : ZNonModalAlertPanel::panels())
            panel->buttonClicked();
        // Must happen before the fixture is destroyed, because the responder appends to its alerts
        // member.
        ZSystemAlert::setResponder(nullptr);
        controller.reset();
    }

    // Posts the command's job, lets its work fail with the step and waits
    // until its report has been made.
    template <typename Family>
    void fail(const std::shared_ptr<ZTcCommand<Family>> &command, std::function<void()> failure)
    {
        // The work is set up before the job is posted, since it may begin as soon as the center
        // has it. A failed ASSERT in this helper leaves the helper alone; the calling test goes on
        // to its own checks.
        command->work.setBlocks(false);
        command->work.setStep(std::move(failure));
        ASSERT_TRUE(controller->postJob(ZCommand::jobWithCommand(command), QStringLiteral("[Home] Working...")));
        ASSERT_TRUE(command->work.waitUntilFinished());
        // Finished work is not yet a finished job. The marker may be posted once the default
        // center is idle, because a report has then been queued ahead of it; posted earlier, it
        // could overtake the report and the test would look too soon.
        ASSERT_TRUE(zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); }));
        auto marker = std::make_shared<ZFrMarker>();
        ZJobCenter::mainThreadCenter()->postJob(ZJob::jobWithTarget(marker, zsel("mark")));
        // The wait has to serve the main thread, as both the report and the marker run there.
        ASSERT_TRUE(zServeUntil([&] { return marker->marked; }));
    }

    // Same "title|text" form as alerts, in the order of panels(), so that both can be compared
    // with plain lists.
    static QStringList panelTexts()
    {
        QStringList texts;
        for (const ZNonModalAlertPanel *panel : ZNonModalAlertPanel::panels())
            texts.append(panel->title() + QLatin1Char('|') + panel->message());
        return texts;
    }

    std::shared_ptr<ZAppController> controller;
    QStringList alerts; // "title|text"
    std::shared_ptr<ZTcAccount> home = std::make_shared<ZTcAccount>(QStringLiteral("Home"));
};

// The reason is what the expected reports show as their text. The name decides the kind of
// failure: ZUserAbortException is a cancel, while "ZTcFailure" turns up in no report.
[[noreturn]] void frRaise(const QString &name, const QString &reason)
{
    throw ZException(name, reason);
}

} // namespace

// Without this entry the job made with zsel("mark") would have no method to find, and fail() would
// wait for the flag in vain.
Z_DEFINE_CLASS(ZFrMarker, ZObject, 0)
{
    cls.addMethod("mark", &ZFrMarker::mark);
}

TEST_F(ZJobFailureReportTest, RoutesEachFailureToOnePanelOneAlertOrNothing)
{
    const QString failure = QStringLiteral("ZTcFailure");
    // One row for each kind of failure. Both lists are compared in full, so a report that comes
    // twice or in the wrong place fails the row, and two empty lists mean that nothing may be
    // shown.
    const struct {
        const char *name;
        std::function<void(ZJobFailureReportTest &)> run;
        QStringList panels; // "title|text"
        QStringList alerts;
    } cases[] = {
        {"a failed POP3 check: the account's panel",
         [&](ZJobFailureReportTest &t) {
             auto check = zTcCommand<ZPOP3CheckMailCommand>(t.home);
             check->title = frCheckTitle;
             t.fail(check, [&] { frRaise(failure, QStringLiteral("x")); });
         },
         {QStringLiteral("[Home] Error occurred while receiving messages.|x")},
         {}},
        {"a failed IMAP check: the account's panel",
         [&](ZJobFailureReportTest &t) {
             auto check = zTcCommand<ZIMAPCheckMailCommand>(t.home);
             check->title = frCheckTitle;
             // The reason looks like markup on purpose: the panel's message has to keep the
             // characters "<b>" as they came.
             t.fail(check, [&] { frRaise(failure, QStringLiteral("* BYE <b>going down</b>")); });
         },
         {QStringLiteral("[Home] Error occurred while receiving messages.|* BYE <b>going down</b>")},
         {}},
        {"a failed send: an alert titled with the account",
         [&](ZJobFailureReportTest &t) {
             // A command with an account but no mail check: the title still gets "[Home] " in
             // front, yet the report is an alert and leaves no panel.
             auto send = zTcCommand<ZOSendMessagesCommand>(t.home);
             send->title = QStringLiteral("Error occurred while sending messages.");
             t.fail(send, [&] { frRaise(failure, QStringLiteral("550 relaying denied")); });
         },
         {},
         {QStringLiteral("[Home] Error occurred while sending messages.|550 relaying denied")}},
        {"a failed folder command: an alert with its error title",
         [&](ZJobFailureReportTest &t) {
             // Made without an account, so the expected title has no bracketed name.
             auto rename = zTcCommand<ZCommand>();
             rename->title = QStringLiteral("Error occurred while renaming the folder.");
             t.fail(rename, [&] { frRaise(failure, QStringLiteral("x")); });
         },
         {},
         {QStringLiteral("Error occurred while renaming the folder.|x")}},
        {"a plain C++ exception: one alert",
         [&](ZJobFailureReportTest &t) {
             // No title is set and the exception has no reason of its own: the title falls back to
             // "Unexpected error occurred." and the text is what(), "disk full".
             t.fail(zTcCommand<ZCommand>(), [] { throw std::runtime_error("disk full"); });
         },
         {},
         {QStringLiteral("Unexpected error occurred.|disk full")}},
        {"a cancelled check: nothing",
         [&](ZJobFailureReportTest &t) {
             auto check = zTcCommand<ZPOP3CheckMailCommand>(t.home);
             t.fail(check, [&] { frRaise(ZUserAbortException, QStringLiteral("Cancel")); });
             // The cancel is silent for the user but still recorded on the command.
             EXPECT_TRUE(check->hasAborted());
         },
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so what the previous row recorded has to go first.
        alerts.clear();
        c.run(*this);
        EXPECT_EQ(panelTexts(), c.panels);
        EXPECT_EQ(alerts, c.alerts);
        // Closes the row's panels. The POP3 and IMAP rows use the same account, so a panel left
        // open would be found again by the next check instead of a new one being made.
        for (ZNonModalAlertPanel *panel : ZNonModalAlertPanel::panels())
            panel->buttonClicked();
    }
}

TEST_F(ZJobFailureReportTest, TheNextFailureOfAnAccountReplacesTheTextOfItsPanel)
{
    const auto failCheck = [&](const std::shared_ptr<ZTcAccount> &account, const QString &reason) {
        auto check = zTcCommand<ZPOP3CheckMailCommand>(account);
        check->title = frCheckTitle;
        // The reason is captured by value, so the step owns its text while it runs as part of the
        // job.
        fail(check, [reason] { frRaise(QStringLiteral("ZTcFailure"), reason); });
    };
    failCheck(home, QStringLiteral("x"));
    ZNonModalAlertPanel *panel = ZNonModalAlertPanel::panelForObject(home.get());
    ASSERT_TRUE(panel);

    // Another object for the same account finds the same panel.
    failCheck(std::make_shared<ZTcAccount>(QStringLiteral("Home")), QStringLiteral("y"));
    // Compares pointers, not titles: the second failure must reuse the very panel of the first.
    // The account is therefore matched by something other than the object's address.
    EXPECT_EQ(ZNonModalAlertPanel::panels(), QList<ZNonModalAlertPanel *>({panel}));
    EXPECT_EQ(panel->message(), QStringLiteral("y"));
    EXPECT_TRUE(panel->panel()->isVisible());

    failCheck(std::make_shared<ZTcAccount>(QStringLiteral("Work")), QStringLiteral("z"));
    // The other account gets a second panel behind the first, and the first keeps its text "y".
    EXPECT_EQ(panelTexts(), QStringList({QStringLiteral("[Home] Error occurred while receiving messages.|y"),
                                         QStringLiteral("[Work] Error occurred while receiving messages.|z")}));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ZJobFailureReportTest, AnAlertAskedForOnAnotherThreadIsShownOnTheMainThread)
{
    std::thread asking([this] {
        controller->exceptionDidOccurWithMessage(QStringLiteral("Could not show the Remote folder."),
                                                 QStringLiteral("no such folder"));
        // With neither title nor text the alert still gets the fallback title, which gives
        // "Unexpected error occurred.|".
        controller->exceptionDidOccurWithMessage(QString(), QString());
    });
    // Joining before the main thread serves anything shows that the request does not wait for its
    // alert; if it did, this line would hang.
    asking.join();
    // Serving the main thread is what lets the two alerts appear. They are expected in the order
    // in which they were asked for.
    EXPECT_TRUE(zServeUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(alerts, QStringList({QStringLiteral("Could not show the Remote folder.|no such folder"),
                                   QStringLiteral("Unexpected error occurred.|")}));
}
