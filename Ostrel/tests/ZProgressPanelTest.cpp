// The progress panel: rows that follow their command's status and progress,
// go when their job ends or is cancelled, the Cancel button on waiting and
// running jobs, the window that follows the rows and the user's choice, the
// kept frame and the height that snaps to rows. With OSTREL_GRAB_DIR set,
// the last test leaves pictures of the panel and of a non-modal alert there.
#include "Ostrel/app/ZNonModalAlertPanel.h"
#include "Ostrel/app/ZProgressPanel.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZAppKit/panels/ZProgressViewItem.h"
#include "ZAppKit/views/ZLineLayoutView.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "TestSupport/ZTestWait.h"
#include "ZTestCommands.h"

#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A job sender that never lets its jobs start: they wait until removed.
class ZPpHolder : public ZObject, public ZJobCenterShouldExecuteJob {
public:
    // Refusing at each ask keeps a posted job in the waiting list, so a test can act on it there
    // without racing its start. Such a job leaves only by being cancelled or by
    // removeAllWaitingJobs.
    bool jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &, const ZJobList &) override
    {
        return false;
    }
};

// Has to equal the key under which the panel stores its window's frame; otherwise the clean-up
// would miss it and one test's frame would size the next test's panel.
const QString ppFrameKey = QStringLiteral("NSWindow Frame ProgressPanel");

// Each test starts with no stored choice and no stored frame, and ends with an idle job center,
// because the defaults and the center are shared by the whole process.
class ZProgressPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZJobCenter::mainThreadCenter(); // as the launch prepares it
        ZUserDefaults::standardUserDefaults().removeObjectForKey(ZShowProgressPanelKey);
        ZUserDefaults::standardUserDefaults().removeObjectForKey(ppFrameKey);
    }
    void TearDown() override
    {
        // Work still held here would keep its job running, and the wait below would run out.
        // Releasing comes first for that reason; commands that never started are released too.
        for (const auto &command : commands)
            command->work.release();
        // Jobs posted with ZPpHolder never start, so releasing their work does not end them; they
        // have to be taken out of the list.
        ZJobCenter::defaultCenter()->removeAllWaitingJobs();
        EXPECT_TRUE(zServeUntil([] {
            return !ZJobCenter::defaultCenter()->hasRunningJobs() && !ZJobCenter::defaultCenter()->hasWaitingJobs();
        }));
        // The panels are locals of the test body and are gone by now, so whatever they stored
        // while closing is removed as well.
        ZUserDefaults::standardUserDefaults().removeObjectForKey(ZShowProgressPanelKey);
        ZUserDefaults::standardUserDefaults().removeObjectForKey(ppFrameKey);
    }

    // The fixture keeps a share of each command it hands out, so that TearDown can release the
    // work even when the test made the command in passing and kept no pointer.
    std::shared_ptr<ZTcCommand<ZCommand>> command()
    {
        commands.push_back(zTcCommand<ZCommand>());
        return commands.back();
    }

    std::vector<std::shared_ptr<ZTcCommand<ZCommand>>> commands;
};

} // namespace

TEST_F(ZProgressPanelTest, ARowShowsItsCommandsStatusAndProgress)
{
    ZProgressPanel panel;
    auto working = command();
    // The job is never posted to the center: what the row shows below comes from the command's
    // notifications alone, not from a run.
    ZProgressViewItem *item = panel.addItemWithJob(ZCommand::jobWithCommand(working),
                                                   QStringLiteral("[Home] Receiving messages..."),
                                                   QStringLiteral("Waiting..."));
    EXPECT_EQ(item->title(), QStringLiteral("[Home] Receiving messages..."));
    EXPECT_EQ(item->message(), QStringLiteral("Waiting..."));
    EXPECT_TRUE(item->isIndeterminate());
    EXPECT_TRUE(item->progressIndicator()->isAnimating());
    EXPECT_TRUE(item->cancelButton()->isEnabled());

    // Values from 0 to 100, both ends included, give a measured bar with a whole number: 42.4
    // shows as 42. A value below 0, above 100 or not a number gives the busy bar. The last case
    // checks that a busy row goes back to a measured one. The status with tags has to come back
    // from message() unchanged.
    const struct {
        const char *status;
        double progress;
        int shown; // -1: a busy bar
    } cases[] = {
        {"Receiving 1 of 3...", 0, 0},
        {"Receiving 2 of 3...", 42.4, 42},
        {"Receiving 3 of 3...", 100, 100},
        {"Counting...", -1, -1},
        {"Counting more...", 100.5, -1},
        {"Counting <b>still</b>...", std::numeric_limits<double>::quiet_NaN(), -1},
        {"Receiving 1 of 2...", 50, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        working->progress = c.progress;
        working->setStatusInformation(QString::fromLatin1(c.status));
        working->notifyStatusDidChange();
        // The status text differs in each case, so this wait cannot be met by what the case before
        // left. The checks on the bar mean something only once the update has arrived, hence the
        // ASSERT.
        ASSERT_TRUE(zServeUntil([&] { return item->message() == QString::fromLatin1(c.status); }));
        EXPECT_EQ(item->isIndeterminate(), c.shown < 0);
        EXPECT_EQ(item->progressIndicator()->isAnimating(), c.shown < 0);
        if (c.shown >= 0) {
            EXPECT_EQ(item->progressIndicator()->value(), c.shown);
        }
    }

    // A job of no command keeps its title and "Waiting..." to the end.
    auto other = std::make_shared<ZTcAccount>(QStringLiteral("not a command"));
    ZProgressViewItem *plain =
        panel.addItemWithJob(ZJob::jobWithTarget(other, zsel("description")), QStringLiteral("Other"),
                             QStringLiteral("Waiting..."));
    // The notification has the name that commands use and the job's own target as its object, so
    // only the target not being a command keeps the row from following it.
    ZNotificationCenter::defaultCenter().postNotificationName(ZCommandStatusDidChangeNotification, other);
    EXPECT_EQ(plain->message(), QStringLiteral("Waiting..."));
    EXPECT_FALSE(plain->cancelButton()->isEnabled()) << "a job without an abort selector cannot be cancelled";
}

TEST_F(ZProgressPanelTest, RowsGoWhenTheirJobsEndOrAreCancelled)
{
    ZProgressPanel panel;
    const std::shared_ptr<ZJobCenter> center = ZJobCenter::defaultCenter();

    // Ends.
    auto ending = command();
    auto endingJob = ZCommand::jobWithCommand(ending);
    // The row is added before the job is posted, so the job cannot end before there is a row to
    // remove.
    panel.addItemWithJob(endingJob, QStringLiteral("Ending"), QStringLiteral("Waiting..."));
    ASSERT_TRUE(center->postJob(endingJob));
    // The work is held until release(), which makes the next check certain: a job that has started
    // and not ended still has its row.
    ASSERT_TRUE(zServeUntil([&] { return ending->work.hasStarted(); }));
    EXPECT_TRUE(panel.itemWithJob(endingJob.get()));
    ending->work.release();
    EXPECT_TRUE(zServeUntil([&] { return !panel.itemWithJob(endingJob.get()); }));

    // Cancelled while waiting: it never runs.
    auto holder = std::make_shared<ZPpHolder>();
    auto waiting = command();
    auto waitingJob = ZCommand::jobWithCommand(waiting);
    ZProgressViewItem *waitingRow = panel.addItemWithJob(waitingJob, QStringLiteral("Held"), QString());
    ASSERT_TRUE(center->postJob(waitingJob, holder));
    waitingRow->cancelClicked();
    // The button goes dead within the click itself, while the row goes later, when the main thread
    // has been served.
    EXPECT_FALSE(waitingRow->cancelButton()->isEnabled());
    EXPECT_TRUE(zServeUntil([&] { return !panel.itemWithJob(waitingJob.get()); }));
    EXPECT_FALSE(waitingJob->hasExecuted());
    EXPECT_FALSE(center->hasWaitingJobs());

    // Cancelled while running: aborted, the bar busy, the button still
    // there until the job has ended.
    auto running = command();
    auto runningJob = ZCommand::jobWithCommand(running);
    ZProgressViewItem *runningRow = panel.addItemWithJob(runningJob, QStringLiteral("Running"), QString());
    // A new row starts busy, so it gets a measured bar first; otherwise the busy bar expected
    // after the click would prove nothing.
    runningRow->setProgressValue(60);
    ASSERT_TRUE(center->postJob(runningJob));
    ASSERT_TRUE(zServeUntil([&] { return running->work.hasStarted(); }));
    runningRow->cancelClicked();
    EXPECT_TRUE(runningRow->cancelButton()->isEnabled());
    EXPECT_TRUE(runningRow->isIndeterminate());
    EXPECT_TRUE(running->hasAborted());
    // The work is not released here: the row can go only because the abort ended the job.
    EXPECT_TRUE(zServeUntil([&] { return !panel.itemWithJob(runningJob.get()); }));
    EXPECT_TRUE(panel.items().isEmpty());

    // Two rows of one job: the first added is found, and both go.
    auto twice = command();
    auto twiceJob = ZCommand::jobWithCommand(twice);
    ZProgressViewItem *first = panel.addItemWithJob(twiceJob, QStringLiteral("First"), QString());
    panel.addItemWithJob(twiceJob, QStringLiteral("Second"), QString());
    EXPECT_EQ(panel.itemWithJob(twiceJob.get()), first);
    // The lookup by target also compares the selector the job runs, which is "invoke" for a
    // command. The abort selector belongs to the same job but does not find it.
    EXPECT_EQ(panel.itemWithTarget(twice, zsel("invoke")), first);
    EXPECT_EQ(panel.itemWithTarget(twice, zsel("abort")), nullptr);
    panel.removeItemWithJob(twiceJob.get());
    EXPECT_TRUE(panel.items().isEmpty());
}

TEST_F(ZProgressPanelTest, TheWindowFollowsTheRowsAndTheUsersChoice)
{
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    for (const bool wanted : {false, true}) {
        SCOPED_TRACE(wanted ? "the user wants it open" : "shown for the work only");
        defaults.setBool(wanted, ZShowProgressPanelKey);
        ZProgressPanel panel;
        EXPECT_EQ(panel.isWindowVisible(), wanted) << "a new panel comes up as the user left it";
        // Showing the panel this way does not store a choice: with false stored, the window still
        // hides when its last row goes.
        panel.show(ZProgressPanel::Placement::Front);
        ZProgressViewItem *item = panel.addItemWithJob(ZCommand::jobWithCommand(command()),
                                                       QStringLiteral("Work"), QString());
        EXPECT_TRUE(panel.isWindowVisible());
        panel.removeItem(item);
        EXPECT_EQ(panel.isWindowVisible(), wanted) << "the last row gone";
    }

    // The loop left true stored. Without the key the panel starts hidden, and the toggle below is
    // then the first choice made.
    defaults.removeObjectForKey(ZShowProgressPanelKey);
    ZProgressPanel panel;
    EXPECT_FALSE(panel.isWindowVisible());
    panel.toggleShown();
    EXPECT_TRUE(panel.isWindowVisible());
    EXPECT_TRUE(defaults.boolForKey(ZShowProgressPanelKey));
    // The window's close button.
    panel.window()->close();
    EXPECT_FALSE(panel.isWindowVisible());
    EXPECT_FALSE(defaults.boolForKey(ZShowProgressPanelKey));
    // boolForKey gives false for a missing key too, so this check is what shows that closing the
    // window stored the choice.
    EXPECT_TRUE(defaults.objectForKey(ZShowProgressPanelKey).isValid());

    // The frame a panel leaves is where the next one comes up.
    panel.toggleShown();
    panel.window()->setGeometry(140, 120, 460, 330);
    // Hiding is enough to store the frame; the window need not be closed. The next panel takes its
    // size from it.
    panel.window()->hide();
    EXPECT_TRUE(defaults.objectForKey(ppFrameKey).isValid());
    ZProgressPanel next;
    EXPECT_EQ(next.window()->size(), QSize(460, 330));
}

TEST_F(ZProgressPanelTest, AHeightDraggedNearARowBoundarySnapsToIt)
{
    ZProgressPanel panel;
    for (const char *title : {"One", "Two", "Three"})
        panel.addItemWithJob(ZCommand::jobWithCommand(command()), QString::fromLatin1(title), QString());
    QWidget *window = panel.window();
    window->resize(400, 500);
    window->show();
    ZLineLayoutView *column = panel.lineLayoutView();
    const QScrollArea *scrollArea = window->findChild<QScrollArea *>();
    ASSERT_TRUE(scrollArea);
    ASSERT_TRUE(zServeUntil([&] { return column->subviews().size() == 3 && column->height() > 0; }));
    // The column shows exactly two rows and the grid line after each.
    const int twoRows = column->rectOfSubviewAtIndex(1).bottom() + 1 + ZLineLayoutView::gridWidth();

    // The height asked for is that of two rows, plus the scroll area's frame above and below, plus
    // 4 pixels too many. If two rows took 100 pixels and the frame 1, the request would be 106 and
    // the answer 102. QRect::bottom() is the last pixel inside the row, hence the 1 added to it
    // above.
    const QSize snapped = panel.windowWillResize(QSize(380, twoRows + 4 + 2 * scrollArea->frameWidth()));
    EXPECT_EQ(snapped.width(), 380);
    // windowWillResize only answers with a size; the test applies it, then checks that the
    // viewport holds exactly two rows.
    window->resize(snapped);
    ASSERT_TRUE(zServeUntil([&] { return window->height() == snapped.height(); }));
    EXPECT_TRUE(zServeUntil([&] { return scrollArea->viewport()->height() == twoRows; }));
    // Snapping works from below as well: 5 pixels short goes back up to the boundary.
    EXPECT_EQ(panel.windowWillResize(snapped - QSize(0, 5)), snapped);

    // 7 pixels past the boundary is too far to snap, so the size comes back as asked. The width is
    // passed through in each call.
    const QSize free(420, snapped.height() + 7);
    EXPECT_EQ(panel.windowWillResize(free), free);
}

TEST_F(ZProgressPanelTest, ThePanelAndAnAlertAsTheUserSeesThem)
{
    ZProgressPanel panel;
    panel.addItemWithJob(ZCommand::jobWithCommand(command()), QStringLiteral("[Home] Receiving messages..."),
                         QStringLiteral("Waiting..."));
    auto receiving = command();
    ZProgressViewItem *determinate = panel.addItemWithJob(
        ZCommand::jobWithCommand(receiving), QStringLiteral("[Work] Receiving messages..."), QString());
    receiving->progress = 40;
    receiving->notifyStatusDidChangeWithFormat(QStringLiteral("Receiving %d of %d..."), 4, 10);
    ZProgressViewItem *busy = panel.addItemWithJob(ZCommand::jobWithCommand(command()),
                                                   QStringLiteral("[Work] Sending messages..."),
                                                   QStringLiteral("Connecting to smtp.example.org..."));
    panel.window()->resize(420, 240);
    panel.show(ZProgressPanel::Placement::Front);
    // The text is built from the format and the numbers 4 and 10. Once it shows, the progress of
    // 40 set before the notification has been taken over too.
    ASSERT_TRUE(zServeUntil([&] { return determinate->message() == QStringLiteral("Receiving 4 of 10..."); }));
    EXPECT_FALSE(determinate->isIndeterminate());
    EXPECT_TRUE(busy->isIndeterminate());
    EXPECT_EQ(panel.lineLayoutView()->subviews().size(), 3);

    auto account = std::make_shared<ZTcAccount>(QStringLiteral("Home"));
    ZNonModalAlertPanel *alert = ZNonModalAlertPanel::runNonModalForObject(
        account, QStringLiteral("[Home] Error occurred while receiving messages."),
        QStringLiteral("POP3 Protocol Error: -ERR [AUTH] Authentication failed."));
    zServeFor(300); // the busy bar moves and the layouts settle

    const QPixmap panelPicture = panel.window()->grab();
    const QPixmap alertPicture = alert->panel()->grab();
    // A pixmap's size counts device pixels, so the two sizes agree at a display scale of 1.
    EXPECT_EQ(panelPicture.size(), panel.window()->size());
    EXPECT_FALSE(alertPicture.isNull());
    const QString folder = qEnvironmentVariable("OSTREL_GRAB_DIR");
    // An unset and an empty variable both mean no pictures. The folder has to exist already, as
    // saving does not create it.
    if (!folder.isEmpty()) {
        EXPECT_TRUE(panelPicture.save(QDir(folder).filePath(QStringLiteral("progress-panel.png"))));
        EXPECT_TRUE(alertPicture.save(QDir(folder).filePath(QStringLiteral("non-modal-alert.png"))));
    }
    // The alert was opened for this account and is dismissed by the same pointer, while the
    // account is still alive.
    ZNonModalAlertPanel::dismissPanelForObject(account.get());
}
