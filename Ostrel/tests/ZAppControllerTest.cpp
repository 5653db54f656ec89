// The launch of the program: the order of its steps, the start-up notice
// when the data folder or a piece fails (status 1, no window), a data folder
// reached through a link, and the end: temporary folder removed, background
// threads ended while a job waits for a password.
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/panels/ZCertificateTrustPanel.h"
#include "ZAppKit/panels/ZPasswordPanel.h"
#include "ZAppKit/panels/ZSimpleAuthenticator.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZIMAP/wire/ZIMAPFlags.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZOstrelTestEnvironment.h"
#include "ZRecordingLaunchPieces.h"
#include "ZWithoutAccessOverride.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Pieces = ZRecordingLaunchPieces;

// First half of each expected notice. The fixture's responder joins header and message with a bar,
// so a failed launch is compared as this text, "|" and the reason.
const QString startUpHeader = QStringLiteral("Error occurred while starting Ostrel.");

QString dataFolderPath()
{
    // The path is built without resolving links, so for a linked data folder it names the link
    // itself, while ZApplicationSupportFolderPath() gives the target.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           ZApplicationExecutableName();
}

// Removes whatever is at the data folder's place (a link, not its target).
void clearDataFolder()
{
    const QString path = dataFolderPath();
    const QFileInfo info(path);
    // The link test has to come first: isDir() follows links, so a linked folder would otherwise
    // be emptied at its target. isSymLink() also holds for a link to nothing, and with nothing at
    // the place neither branch runs.
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

int visibleWindows()
{
    // Counts over the whole process, not just the controller's windows, so a stray panel left
    // showing would be counted too.
    int count = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets())
        count += widget->isVisible() ? 1 : 0;
    return count;
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    // lstat looks at the entry itself, so a link is not followed. The mask drops the file type
    // bits: a folder's 040700 becomes 0700. A path that cannot be read gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Ends the event loop once the start-up commands have gone out.
void quitAfterStartUp(Pieces &pieces)
{
    // The zero timer puts the exit on a later turn of the loop, after the hook has returned, and
    // run() then returns 0. In the tests of failing launches it is a safety net: a launch that
    // wrongly went through would end with status 0 and fail the check instead of running on.
    pieces.onStartUpCommands = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); };
}

// The authenticator, the alert responder and both folders belong to the whole process, so they are
// reset around each test. Otherwise one launch could pass on what an earlier one left behind.
class ZAppControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With no authenticator left over, one that is found after run() was installed by this
        // launch.
        ZAuthenticator::setDefaultAuthenticator(nullptr);
        ZRemoveTemporaryFolder();
        clearDataFolder();
        // Answers notices at once and records them, so a failing launch does not wait for a
        // person.
        ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
            notices.append(request.header + QLatin1Char('|') + request.message);
            return ZSystemAlert::Response::Default;
        });
    }
    void TearDown() override
    {
        // The responder holds a pointer to this fixture, so it must be gone before the fixture is.
        ZSystemAlert::setResponder(nullptr);
        ZRemoveTemporaryFolder();
        clearDataFolder();
    }

    QStringList notices; // "header|message"
};

TEST_F(ZAppControllerTest, LaunchesInOrderShowsTheWindowAndCleansUpAtQuit)
{
    auto pieces = std::make_shared<Pieces>();
    quitAfterStartUp(*pieces);
    // The accounts read stored flags and server keywords as they load.
    ZFlags::setCorrectedUserFlags({});
    // Both tables start empty, so the values read during the account step can only be there if the
    // launch filled the tables before that step.
    zimap::IMAP_setUserFlags({});
    QString storedName;
    QStringList serverFlags;
    // Runs inside run(), at the moment the account manager is asked for. It writes to locals by
    // reference, which is fine as they outlive that call.
    pieces->onAccountManager = [&] {
        storedName = ZFlags::correctedUserFlags().value(QStringLiteral("Displayed"));
        serverFlags = zimap::flagsWithBytes("($Label1)", ZIMAPKeywords::Replaced)->userFlags();
    };
    std::shared_ptr<ZAppController> controller = ZAppController::create(pieces);
    // Creating the controller is enough to make it the job centre's delegate; the launch has not
    // run yet.
    EXPECT_EQ(ZJobCenter::defaultCenter()->delegate(), std::static_pointer_cast<ZObject>(controller));

    EXPECT_EQ(controller->run(), 0);
    EXPECT_EQ(storedName, QStringLiteral("MDNSent"));
    EXPECT_EQ(serverFlags, QStringList{QStringLiteral("Label7")});

    // The password question and the temporary folder come before the
    // notices and the window; the start-up commands once the loop is idle.
    EXPECT_EQ(pieces->calls, QStringList({
                                 "documentController",
                                 "accountManager",
                                 "ruleManager",
                                 "noticeFolders +password +temporary",
                                 "mainWindow +password +temporary",
                                 "startUpCommands +password +temporary",
                             }));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(controller->finishedLaunching());
    // SetUp removed the data folder, so this is the mode the launch itself gave it: access for the
    // owner alone.
    EXPECT_EQ(modeOf(dataFolderPath()), mode_t(0700));

    auto authenticator = std::dynamic_pointer_cast<ZSimpleAuthenticator>(ZAuthenticator::defaultAuthenticator());
    ASSERT_TRUE(authenticator);
    // The cast gives null for any other kind of client, so this checks both the type and that it
    // is the one shared panel.
    EXPECT_EQ(dynamic_cast<ZPasswordPanel *>(authenticator->authenticatorGUIClient()),
              ZPasswordPanel::sharedInstance());
    EXPECT_TRUE(std::dynamic_pointer_cast<ZCertificateTrustPanel>(ZCertificateTrust::shared()->prompt()));
    EXPECT_EQ(ZUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("DefaultBase64LineLength")), 72);

    // A QPointer turns null when its widget is destroyed, which lets the end of the test tell a
    // deleted window from a merely closed one.
    const QPointer<QWidget> window = pieces->window;
    ASSERT_EQ(controller->mainWindowControllers(), QList<QPointer<QWidget>>({window}));
    // Taken before the program's end, so that the same path can be looked up again afterwards.
    const QString temporary = ZTemporaryFolderPath();
    ASSERT_TRUE(QFileInfo(temporary).isDir());

    controller->applicationWillTerminate();
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(controller->beingTerminated());
}

TEST_F(ZAppControllerTest, AnUnusableDataFolderStopsTheLaunchWithANotice)
{
    const QString path = dataFolderPath();
    const QString cannotBeFound = QStringLiteral("The data folder \"%1\" cannot be found.");
    const QString noAccess =
        QStringLiteral("You don't have sufficient access privileges to the data folder \"%1\".");
    const struct {
        const char *name;
        std::function<void()> setUp;
        QString message; // %1: the folder's path, links resolved
    } cases[] = {
        {"a plain file in its place",
         [&] {
             // Opening for writing creates an empty file, and the destructor closes it as the
             // lambda returns.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         cannotBeFound},
        {"a link to nothing",
         [&] { ASSERT_TRUE(QFile::link(path + QStringLiteral(".gone"), path)); },
         cannotBeFound},
        {"a folder without write access",
         [&] {
             // Mode 0500 allows listing and search but no writing. A umask can only take bits
             // away, so it cannot give write access back.
             ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0500), 0);
         },
         noAccess},
        {"a folder without search access",
         [&] {
             // Mode 0600 has read and write but no search bit, so nothing inside the folder can be
             // reached by name.
             ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), 0600), 0);
         },
         noAccess},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearDataFolder();
        notices.clear();
        // An ASSERT inside the lambda leaves only the lambda: a failed set-up is reported, yet the
        // checks below still run for that case.
        c.setUp();
        auto pieces = std::make_shared<Pieces>();
        quitAfterStartUp(*pieces);
        std::shared_ptr<ZAppController> controller = ZAppController::create(pieces);
        // Declared outside the block so that the status outlives the ordinary-user scope, which
        // covers run() alone.
        int status = 0;
        {
            // Root would write into any folder; check as an ordinary user.
            ZWithoutAccessOverride asOrdinaryUser;
            status = controller->run();
        }
        EXPECT_EQ(status, 1);
        // Filled in per case, after the set-up, because the resolved path depends on what lies at
        // the folder's place.
        const QString message = c.message.arg(ZApplicationSupportFolderPath());
        EXPECT_EQ(notices, QStringList({startUpHeader + QLatin1Char('|') + message}));
        // No piece was asked for at all, so the data folder is checked before the first of them.
        EXPECT_TRUE(pieces->calls.isEmpty()) << pieces->calls.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(controller->mainWindowControllers().isEmpty());
        EXPECT_EQ(visibleWindows(), 0);
        EXPECT_FALSE(controller->finishedLaunching());
        // Gives the owner full access again so that the next clean-up can go into the folder. The
        // result is ignored, since a link to nothing has no target to change.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST_F(ZAppControllerTest, APieceThatRaisesStopsTheLaunchWithItsReason)
{
    // Each list ends with the failing piece itself: its call is recorded before it raises, and no
    // later piece may follow. The marks for password and temporary folder first appear at the
    // notice folders.
    const struct {
        const char *failing;
        QStringList calls;
    } cases[] = {
        {Pieces::accountManager, {"documentController", "accountManager"}},
        {Pieces::ruleManager, {"documentController", "accountManager", "ruleManager"}},
        {Pieces::noticeFolders,
         {"documentController", "accountManager", "ruleManager", "noticeFolders +password +temporary"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failing);
        notices.clear();
        auto pieces = std::make_shared<Pieces>();
        pieces->failing = QString::fromLatin1(c.failing);
        quitAfterStartUp(*pieces);
        std::shared_ptr<ZAppController> controller = ZAppController::create(pieces);

        EXPECT_EQ(controller->run(), 1);
        // The raised reason alone becomes the message, under the same header as a data folder
        // failure.
        EXPECT_EQ(notices, QStringList({startUpHeader + QStringLiteral("|boom")}));
        EXPECT_EQ(pieces->calls, c.calls);
        EXPECT_TRUE(controller->mainWindowControllers().isEmpty());
        EXPECT_EQ(visibleWindows(), 0);

        // The end must also work after a launch that stopped halfway. The third case matters most
        // here, as its temporary folder had already been made.
        controller->applicationWillTerminate();
        const QString firstTemporary =
            ostrel::temporaryFolderParent() + QLatin1Char('/') + ostrel::temporaryFolderName(1);
        EXPECT_FALSE(QFileInfo::exists(firstTemporary));
    }
}

TEST_F(ZAppControllerTest, ADataFolderLinkedElsewhereIsUsedThroughTheLink)
{
    ZTempDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("mail-data"));
    ASSERT_TRUE(QDir().mkdir(target));
    ASSERT_TRUE(QFile::link(target, dataFolderPath()));

    // The canonical form also resolves links in the path leading to the temporary directory, so
    // both sides are compared fully resolved.
    EXPECT_EQ(ZApplicationSupportFolderPath(), QFileInfo(target).canonicalFilePath());
    auto pieces = std::make_shared<Pieces>();
    quitAfterStartUp(*pieces);
    std::shared_ptr<ZAppController> controller = ZAppController::create(pieces);
    EXPECT_EQ(controller->run(), 0);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(controller->mainWindowControllers().size(), 1);
    controller->applicationWillTerminate();
}

// Asks for a password as a job's work, the way an account command does.
class ZAcAskingCommand : public ZObject {
    // Pairs with Z_DEFINE_CLASS further down, which makes "ask" callable by name.
    Z_OBJECT(ZAcAskingCommand)
public:
    // Set last by the job's thread. Whoever reads true here also sees the finished strings, so it
    // must be tested before them.
    std::atomic<bool> done{false};
    QString exceptionName;   // written before done is set
    QString exceptionReason; // written before done is set

    // Waits in the request until the question is answered. A ZException is kept as name and reason
    // rather than leaving the job; a normal return leaves both strings empty, which the final
    // check rejects.
    void ask()
    {
        try {
            ZAuthenticator::defaultAuthenticator()->requestPasswordInfoForURL(
                ZURL::fromString(QStringLiteral("imap://dora@mail.test")), QString(), QString(), false);
        } catch (const ZException &e) {
            exceptionName = e.name();
            exceptionReason = e.reason();
        }
        done = true;
    }
};

// The program's end as main runs it, while a job waits on the password
// question: the quit answers it Cancel, the job ends, every thread is
// joined, the temporary folder goes. Then the application object goes and
// exit() runs static destruction, as when main returns.
[[noreturn]] void quitWhileAJobWaitsForAPassword()
{
    QStringList noticesSeen;
    ZSystemAlert::setResponder([&](const ZSystemAlert::Request &request) {
        noticesSeen.append(request.message);
        return ZSystemAlert::Response::Default;
    });
    auto command = std::make_shared<ZAcAskingCommand>();
    auto pieces = std::make_shared<Pieces>();
    pieces->onStartUpCommands = [command] {
        // The job finds its method by this name, so it must match the one registered for the
        // class.
        ZJobCenter::defaultCenter()->postJob(ZJob::jobWithTarget(command, zsel("ask")));
    };
    // The quit is set off by the question appearing, which ensures that the job is already
    // waiting. The timer lets the panel finish showing before the loop is told to exit.
    QObject::connect(ZPasswordPanel::sharedInstance(), &ZPasswordPanel::questionShown, qApp,
                     [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); });

    std::shared_ptr<ZAppController> controller = ZAppController::create(pieces);
    const int status = controller->run();
    // Gives the threads up to 30 seconds to end. This comes before applicationWillTerminate(), so
    // the jobs are dealt with while the temporary folder still stands.
    const bool ended = ZJobCenter::quitAllCenters(std::chrono::seconds(30));
    const QString temporary =
        ostrel::temporaryFolderParent() + QLatin1Char('/') + ostrel::temporaryFolderName(1);
    const bool temporaryMade = QFileInfo(temporary).isDir();
    controller->applicationWillTerminate();
    const bool temporaryGone = !QFileInfo::exists(temporary);
    // exit() does not destroy locals, so the controller has to be released by hand, and before the
    // application object goes.
    controller.reset();

    // Runs in the death test's child process, where a failed EXPECT would not reach the parent.
    // The results are therefore folded into one exit code, with the details on stderr.
    const bool ok = status == 0 && ended && noticesSeen.isEmpty() && command->done &&
                    command->exceptionName == ZUserAbortException &&
                    command->exceptionReason == QLatin1String("Cancel") && temporaryMade && temporaryGone;
    std::fprintf(stderr, "status %d ended %d done %d exception %s/%s temporary %d/%d\n", status, int(ended),
                 int(command->done.load()), qPrintable(command->exceptionName),
                 qPrintable(command->exceptionReason), int(temporaryMade), int(temporaryGone));
    std::fflush(stderr);
    zOstrelTestDestroyApplication();
    std::exit(ok ? 0 : 1);
}

} // namespace

Z_DEFINE_CLASS(ZAcAskingCommand, ZObject, 0)
{
    cls.addMethod("ask", &ZAcAskingCommand::ask);
}

TEST(ZAppControllerDeathTest, QuitEndsAJobWaitingForAPasswordAndEveryThread)
{
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // so it does not inherit a process with threads already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(quitWhileAJobWaitsForAPassword(), ::testing::ExitedWithCode(0), "");
}
