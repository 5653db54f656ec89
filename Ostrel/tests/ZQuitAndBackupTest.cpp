// The quit and the settings backup: the question asked only while work goes
// on (and a cancel that stops nothing), the Trash emptied on quit in a job
// the quit awaits, the backup written once for an unchanged domain and
// rotated when the account list changes, and the launch question when the
// accounts are gone, answered with "Use Backup" or "Quit".
#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/app/ZDefaultsBackup.h"
#include "Ostrel/app/ZQuitSequence.h"
#include "Ostrel/core/ZAppController.h"
#include "Platform/core/ZDate.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZMessage/store/ZFolder.h"
#include "ZRecordingCommandFactory.h"

#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace {

// The application pieces with a record of the account manager's making.
class ZQuitTestPieces : public ZApplicationLaunchPieces {
public:
    // Only the making of the account manager is recorded. An empty list after a launch therefore
    // means that the launch ended before that step.
    QStringList calls;
    void makeDocumentController() override {}
    void makeAccountManager() override { calls << QStringLiteral("accountManager"); }
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
    void sendAndReceiveOnStartUp() override {}
};

// Gives the permission bits without the file type, or 0 if the file cannot be examined. A missing
// file thus fails a comparison with 0600 instead of stopping the test.
mode_t fileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QVariantMap readPlist(const QString &path)
{
    // toMap gives an empty map for anything that is not a dictionary, so a comparison on such a
    // file sees empty values.
    return ZPropertyList::readFile(path).toMap();
}

class ZQuitAndBackupTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and TearDown takes it down last, after everything
        // built on top of it here.
        ZAccountsTest::SetUp();
        pieces = std::make_shared<ZQuitTestPieces>();
        controller = ZAppController::create(pieces);
        factory = std::make_shared<ZRecordingCommandFactory>();
        // Commands asked of the shared factory are recorded instead of carried out. The test that
        // needs the real ones installs another factory over this one.
        ZAccountCommandFactory::setSharedFactory(factory);
    }
    void TearDown() override
    {
        ZAccountCommandFactory::setSharedFactory(nullptr);
        // Jobs that a test left running are waited for here, while the controller still exists.
        // The order of the steps matters: the controller goes after the jobs, and notices still
        // queued are delivered before the base fixture goes.
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        zRemoveProgressRows();
        controller.reset();
        ZNotificationQueue::defaultQueue().flush();
        ZAccountsTest::TearDown();
    }

    // Makes a POP3 account, adds it to the shared manager and sets whether its Trash is emptied on
    // quit. With fillsTrash it also creates a folder "Old" inside the local Trash, which is what
    // gives the quit something to empty.
    std::shared_ptr<ZPOP3Account> addAccount(const QString &name, bool emptiesTrash, bool fillsTrash)
    {
        auto account = ZAccount::accountWithProperties<ZPOP3Account>(
            {{QStringLiteral("Name"), name}, {QStringLiteral("Receiving"), QVariantMap()}});
        ZAccountManager::sharedAccountManager()->addAccount(account);
        account->setEmptyTrashOnQuit(emptiesTrash);
        if (fillsTrash) {
            const std::shared_ptr<ZFolder> trash = account->localTrashFolder();
            EXPECT_TRUE(trash && trash->exists());
            EXPECT_TRUE(trash->folderForName(QStringLiteral("Old"))->createWithType(ZFolder::HoldsMessages));
        }
        return account;
    }

    std::shared_ptr<ZQuitTestPieces> pieces;
    std::shared_ptr<ZAppController> controller;
    std::shared_ptr<ZRecordingCommandFactory> factory;
};

// Only "Full" meets both conditions. "Empty" wants its Trash emptied but has nothing in it, and
// "Keeps" has a folder in its Trash but does not want it emptied. So one command and one collapsed
// account are expected.
TEST_F(ZQuitAndBackupTest, QuitWithoutWorkAsksNothingAndAwaitsTheTrashBeingEmptied)
{
    addAccount(QStringLiteral("Full"), true, true);
    addAccount(QStringLiteral("Empty"), true, false);
    addAccount(QStringLiteral("Keeps"), false, true);
    // Atomic because the step that sets it belongs to a job, while the test reads it from its own
    // thread.
    std::atomic<bool> emptied{false};
    factory->onCommand = [&](const QString &, ZTcWork &work) {
        work.setStep([&] {
            // The delay makes waiting visible: a quit that returned without awaiting the job would
            // come back while emptied is still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            emptied = true;
        });
    };
    int timersStopped = 0;
    QList<std::shared_ptr<ZAccount>> collapsed;
    // The first hook is run once the quit goes ahead, the second receives the accounts whose Trash
    // is emptied.
    EXPECT_TRUE(ZQuitSequence::prepareToTerminate(
        {[&] { ++timersStopped; }, [&](const QList<std::shared_ptr<ZAccount>> &accounts) { collapsed = accounts; }}));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(timersStopped, 1);
    EXPECT_EQ(factory->made, QStringList{QStringLiteral("emptyTrash:Full")});
    // Asserted because first() on an empty list is not allowed.
    ASSERT_EQ(collapsed.size(), 1);
    EXPECT_EQ(collapsed.first()->name(), QStringLiteral("Full"));
    // The quit returned only after the job had ended.
    EXPECT_TRUE(emptied);
    EXPECT_FALSE(ZJobCenter::defaultCenter()->hasRunningJobs());
}

TEST_F(ZQuitAndBackupTest, QuitEmptiesTheTrashWithTheAccountCommands)
{
    // The real command reports through the main thread's job center, as in the program.
    ZMainThreadJobCenter::prepareForMainThreadCenter();
    // Replaces the recording factory from SetUp, so that folders are really deleted. TearDown
    // resets the shared factory in either case.
    ZAccountCommandFactory::setSharedFactory(std::make_shared<ZOAccountCommandFactory>());
    auto full = addAccount(QStringLiteral("Full"), true, true);
    auto keeps = addAccount(QStringLiteral("Keeps"), false, true);
    EXPECT_TRUE(ZQuitSequence::prepareToTerminate({[] {}, [](const QList<std::shared_ptr<ZAccount>> &) {}}));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
    // Emptying removes what is inside the Trash but leaves the Trash folder itself. The account
    // that keeps its Trash still has its "Old" folder.
    EXPECT_FALSE(full->localTrashFolder()->folderForName(QStringLiteral("Old"))->exists());
    EXPECT_TRUE(full->localTrashFolder()->exists());
    EXPECT_TRUE(keeps->localTrashFolder()->folderForName(QStringLiteral("Old"))->exists());
}

TEST_F(ZQuitAndBackupTest, QuitWhileWorkingAsksAndACancelStopsNothing)
{
    // This account has no Trash to empty, so the running job is the only reason for the quit to
    // ask.
    auto account = addAccount(QStringLiteral("Busy"), false, false);
    auto command = zTcCommand<ZPOP3CheckMailCommand>(std::static_pointer_cast<ZObject>(account));
    ASSERT_TRUE(controller->postJob(ZCommand::jobWithCommand(command), QStringLiteral("busy")));
    // Waits until the command has really started, so the quit meets work in progress and not a job
    // that is still queued.
    ASSERT_TRUE(zServeUntil([&] { return command->work.hasStarted(); }));

    // The responder captures this by reference. Changing it further down changes the reply to the
    // second quit without installing another responder.
    ZSystemAlert::Response answer = ZSystemAlert::Response::Other;
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &request) {
        alerts << request.header + QStringLiteral(" | ") + request.defaultButton + QLatin1Char('/') +
                      request.otherButton;
        return answer;
    });
    int timersStopped = 0;
    const ZQuitSequence::Hooks hooks{[&] { ++timersStopped; }, {}};
    // Other is the Cancel button, as the recorded text shows. After it the timers are untouched,
    // the job still runs and the command is not aborted, so the question has to come before any
    // step that stops something.
    EXPECT_FALSE(ZQuitSequence::prepareToTerminate(hooks));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Are you sure you want to quit Ostrel? | Quit/Cancel")});
    EXPECT_EQ(timersStopped, 0);
    EXPECT_TRUE(ZJobCenter::defaultCenter()->hasRunningJobs());
    EXPECT_FALSE(command->hasAborted());

    // Quit: the running job is aborted and awaited.
    answer = ZSystemAlert::Response::Default;
    EXPECT_TRUE(ZQuitSequence::prepareToTerminate(hooks));
    EXPECT_EQ(timersStopped, 1);
    EXPECT_TRUE(command->hasAborted());
    // Checked right after the call returns, without serving the loop again, so the quit itself has
    // to wait for the aborted job to end.
    EXPECT_FALSE(ZJobCenter::defaultCenter()->hasRunningJobs());
}

TEST_F(ZQuitAndBackupTest, TheControllerStopsAcceptingJobsOnceTheQuitPassed)
{
    // No job runs and no account exists yet, so the reply comes without a question. The account is
    // added only afterwards, for a job that has to be refused.
    EXPECT_EQ(controller->applicationShouldTerminate(), ZAppController::TerminateReply::Now);
    EXPECT_TRUE(controller->beingTerminated());
    auto account = addAccount(QStringLiteral("Late"), false, false);
    auto command = zTcCommand<ZPOP3CheckMailCommand>(std::static_pointer_cast<ZObject>(account));
    EXPECT_FALSE(controller->postJob(ZCommand::jobWithCommand(command), QStringLiteral("late")));
}

TEST_F(ZQuitAndBackupTest, QuitRequestsOfTheEventLoopRunTheQuitSequence)
{
    auto account = addAccount(QStringLiteral("Busy"), false, false);
    auto command = zTcCommand<ZPOP3CheckMailCommand>(std::static_pointer_cast<ZObject>(account));
    int asked = 0;
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &) {
        // Declined first, then accepted.
        return ++asked == 1 ? ZSystemAlert::Response::Other : ZSystemAlert::Response::Default;
    });
    // Starts as false, so the test passes only if the line after the declined quit was reached and
    // found the command still going.
    bool stillRunning = false;
    // Queued before run() is called, so the body executes inside the event loop which run()
    // starts. That is where a quit request has to be turned into the quit sequence.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(controller->postJob(ZCommand::jobWithCommand(command), QStringLiteral("busy")));
        ASSERT_TRUE(zServeUntil([&] { return command->work.hasStarted(); }));
        QCoreApplication::quit();
        // Read straight after quit() returns: the question has been asked and declined by then,
        // and neither the command nor the controller may show any sign of ending.
        stillRunning = !command->hasAborted() && !controller->beingTerminated();
        // The second request comes from a timer of its own, after this callback has returned to
        // the loop. It is accepted, which aborts the command and lets run() return 0.
        QTimer::singleShot(10, [] { QCoreApplication::quit(); });
    });
    EXPECT_EQ(controller->run(), 0);
    EXPECT_TRUE(stillRunning) << "a declined quit stops nothing";
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(command->hasAborted());
    EXPECT_TRUE(controller->beingTerminated());
    EXPECT_FALSE(ZJobCenter::defaultCenter()->hasRunningJobs());
}

// Follows the two backup files through four changes of the settings. A changed account list moves
// the old backup to the second file, any other change only overwrites the first, and an unchanged
// domain writes nothing.
TEST_F(ZQuitAndBackupTest, TheBackupIsWrittenOnceAndRotatedWhenTheAccountsChange)
{
    const QString bak = ZDefaultsBackup::backupPath();
    const QString bak2 = ZDefaultsBackup::previousBackupPath();
    ASSERT_TRUE(bak.endsWith(QStringLiteral("/com.pellwick.Ostrel_bak.plist"))) << bak.toStdString();
    ASSERT_TRUE(bak2.endsWith(QStringLiteral("/com.pellwick.Ostrel_bak2.plist")));

    // Nothing to keep without accounts.
    defaults().setObject(QStringLiteral("x"), QStringLiteral("Other"));
    EXPECT_FALSE(ZDefaultsBackup::backupUserDefaults());
    EXPECT_FALSE(QFileInfo::exists(bak));

    auto account = addAccount(QStringLiteral("One"), false, false);
    // Set so that the check further down can show that the password does not reach the backup file
    // as readable text.
    account->receivingProperty()->setPassword(QStringLiteral("secret-pw"));
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    ZLogCapture log;
    EXPECT_TRUE(ZDefaultsBackup::backupUserDefaults());
    // The first backup also puts its date into the settings, yet these two calls return false. The
    // date alone must not count as a change, or each call would write a new backup.
    EXPECT_FALSE(ZDefaultsBackup::backupUserDefaults());
    EXPECT_FALSE(ZDefaultsBackup::backupUserDefaults());
    EXPECT_FALSE(QFileInfo::exists(bak2));
    // Readable and writable by the owner only, since the file holds account settings.
    EXPECT_EQ(fileMode(bak), 0600u);
    // Kept in memory because the file itself is about to be moved and later replaced. Its account
    // list is what the second file has to hold after the rotation.
    QVariantMap first = readPlist(bak);
    EXPECT_EQ(first.value(QStringLiteral("Accounts")), defaults().objectForKey(QStringLiteral("Accounts")));
    EXPECT_EQ(first.value(QStringLiteral("BackupDate")).value<ZDate>(),
              defaults().objectForKey(QStringLiteral("BackupDate")).value<ZDate>());
    {
        QFile file(bak);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("secret-pw"));
    }

    // The account list changed: the old backup becomes "_bak2".
    addAccount(QStringLiteral("Two"), false, false);
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    EXPECT_TRUE(ZDefaultsBackup::backupUserDefaults());
    EXPECT_TRUE(log.contains(QStringLiteral("has been created newly")));
    EXPECT_EQ(readPlist(bak2).value(QStringLiteral("Accounts")), first.value(QStringLiteral("Accounts")));
    EXPECT_EQ(readPlist(bak).value(QStringLiteral("Accounts")).toList().size(), 2);

    // Another setting only: "_bak2" stays, "_bak" is overwritten.
    const QVariantMap second = readPlist(bak);
    defaults().setObject(QStringLiteral("y"), QStringLiteral("Other"));
    EXPECT_TRUE(ZDefaultsBackup::backupUserDefaults());
    // Still the list with the single account. Had the second file been rotated for this setting
    // too, it would now hold both accounts and the older list would be gone.
    EXPECT_EQ(readPlist(bak2).value(QStringLiteral("Accounts")), first.value(QStringLiteral("Accounts")));
    EXPECT_EQ(readPlist(bak).value(QStringLiteral("Other")), QVariant(QStringLiteral("y")));

    // The accounts again: "_bak2" is replaced by the previous "_bak".
    addAccount(QStringLiteral("Three"), false, false);
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    EXPECT_TRUE(ZDefaultsBackup::backupUserDefaults());
    EXPECT_TRUE(log.contains(QStringLiteral("file has been replaced")));
    // The copy in second was read before the "Other" setting changed, but its list of two accounts
    // is the same as in the overwritten backup, so it serves for this comparison.
    EXPECT_EQ(readPlist(bak2).value(QStringLiteral("Accounts")), second.value(QStringLiteral("Accounts")));
}

TEST_F(ZQuitAndBackupTest, LostAccountsAreOfferedBackAtLaunch)
{
    addAccount(QStringLiteral("One"), false, false);
    addAccount(QStringLiteral("Two"), false, false);
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    defaults().setObject(QStringLiteral("kept"), QStringLiteral("Other"));
    ASSERT_TRUE(ZDefaultsBackup::backupUserDefaults());
    // Taken after the backup, so that it includes the backup date, which the last part of the test
    // puts back.
    const QVariantMap backedUp = defaults().persistentDomain();

    // Nothing lost: no question.
    EXPECT_EQ(ZDefaultsBackup::checkUserDefaults(), ZDefaultsBackup::Answer::NoQuestion);
    EXPECT_TRUE(alerts.isEmpty());

    // Older than the backup and different.
    defaults().setObject(QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(0)), QStringLiteral("BackupDate"));
    defaults().setObject(QVariantList(), QStringLiteral("Accounts"));
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &request) {
        alerts << request.header + QStringLiteral(" | ") + request.defaultButton + QLatin1Char('/') +
                      request.alternateButton + QLatin1Char('/') + request.otherButton;
        // Alternate is the Continue button, the second of the three in the text recorded above.
        // The empty list must then stay as it is.
        return ZSystemAlert::Response::Alternate;
    });
    EXPECT_EQ(ZDefaultsBackup::checkUserDefaults(), ZDefaultsBackup::Answer::Continue);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Your account information may be older than the backup. Do you "
                                                 "want to use the account information backed up? | Use Backup/"
                                                 "Continue/Quit")});
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Accounts")), QVariant(QVariantList()));

    // Gone: "Use Backup" brings back every account and setting.
    alerts.clear();
    // With the date equal to that of the backup again, the missing account key is the only reason
    // left for a question. "Other" is removed as well, to show that the whole domain comes back
    // and not just the accounts.
    defaults().setObject(backedUp.value(QStringLiteral("BackupDate")), QStringLiteral("BackupDate"));
    defaults().removeObjectForKey(QStringLiteral("Accounts"));
    defaults().removeObjectForKey(QStringLiteral("Other"));
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &request) {
        alerts << request.header;
        return ZSystemAlert::Response::Default;
    });
    EXPECT_EQ(ZDefaultsBackup::checkUserDefaults(), ZDefaultsBackup::Answer::UseBackup);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Your account information is not found. Do you want to use the "
                                                 "account information backed up?")});
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Accounts")), backedUp.value(QStringLiteral("Accounts")));
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("Other")), QStringLiteral("kept"));
    // The present manager still has both accounts in memory and would hide a failed restore.
    // Dropping it makes the next call give a new one, which has to load them from the restored
    // settings.
    ZAccountManager::setSharedAccountManager(nullptr);
    const auto manager = ZAccountManager::sharedAccountManager();
    manager->loadAccounts();
    EXPECT_EQ(manager->numberOfAccounts(), 2);
}

TEST_F(ZQuitAndBackupTest, QuitAtTheLaunchQuestionEndsTheLaunchWithoutABackup)
{
    addAccount(QStringLiteral("One"), false, false);
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    ASSERT_TRUE(ZDefaultsBackup::backupUserDefaults());
    // The raw bytes are kept, so that even a rewrite with equal settings but another date would be
    // noticed at the end.
    const QByteArray before = [] {
        QFile file(ZDefaultsBackup::backupPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The missing accounts bring up the question at launch. The changed "Other" value makes the
    // domain differ from the backup, so that a backup written by mistake would change the file.
    defaults().removeObjectForKey(QStringLiteral("Accounts"));
    defaults().setObject(QStringLiteral("damaged"), QStringLiteral("Other"));
    // Other is the Quit button of the launch question.
    ZSystemAlert::setResponder([](const ZSystemAlert::Request &) { return ZSystemAlert::Response::Other; });

    EXPECT_EQ(controller->run(), 0);
    EXPECT_TRUE(pieces->calls.isEmpty()) << "the accounts must not load";
    EXPECT_FALSE(pieces->backsUpUserDefaults());
    // Called directly to take the program through its normal ending after the launch was given up.
    // The good backup has to survive this too, and must not be replaced by the settings that lack
    // their accounts.
    controller->applicationWillTerminate();
    QFile file(ZDefaultsBackup::backupPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

} // namespace
