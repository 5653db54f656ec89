/*
 * Takes the program from launch to exit. run() goes through the two launch steps and then Qt's
 * event loop, and answers the exit status. A launch failure ends in stopLaunch() and a quit
 * request goes through terminateApplication(); both finish in terminate(), whose
 * m_terminateRequested and m_exitStatus run() reads between the steps and after the loop. While
 * the loop runs, eventFilter() routes Qt's quit events into the same quit sequence.
 * _beingTerminated is shared with the job center's questions, which refuse jobs once it is set.
 * run() does not call applicationWillTerminate(), the closing step for windows and temporary
 * folder.
 */
#include "Ostrel/core/ZAppController.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZApplicationIdentity.h"
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZLaunchPieces.h"
#include "Ostrel/core/ZJobWindows.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZAppKit/panels/ZCertificateTrustPanel.h"
#include "ZAppKit/panels/ZPasswordPanel.h"
#include "ZAppKit/panels/ZSimpleAuthenticator.h"
#include "ZAppKit/preferences/ZPreferencesController.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <exception>
#include <mutex>

const QString ZAppControllerDidFinishLaunchingNotification =
    QStringLiteral("ZAppControllerDidFinishLaunchingNotification");

namespace {

// What run() answers for a stopped launch: an unusable data folder, for example, leads through
// stopLaunch() to terminate(1), and run() returns 1 without entering the loop.
constexpr int launchFailureStatus = 1;
constexpr qint64 defaultBase64LineLength = 72;

// Keys a former web view left in the application's settings; never read here.
const char *const obsoleteWebKitKeys[] = {
    "WebKitJavaEnabled",
    "WebKitJavaScriptEnabled",
    "WebKitJavaScriptCanOpenWindowsAutomatically",
    "WebKitStandardFont",
    "WebKitDefaultFontSize",
    "WebKitFixedFont",
    "WebKitDefaultFixedFontSize",
    "WebKitDisplayImagesKey",
};

// Once per process, before the first controller: the job center (whose
// creation starts its dispatcher) and the registered defaults.
void initializeControllerClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ZJobCenter::defaultCenter();
        ZUserDefaults::standardUserDefaults().registerDefaults({
            {QStringLiteral("NSBitmapImageRepRespectOrientation"), true},
            {QStringLiteral("NSFunctionBarAPIEnabled"), false},
        });
    });
}

} // namespace

// The names registered here must match, character for character, the selectors that
// jobExceptionDidOccur() and exceptionDidOccurWithMessage() hand to performSelectorInMainThread;
// change one side only and the report no longer finds its method.
Z_DEFINE_CLASS(ZAppController, ZObject, 0)
{
    // Reached from job threads through main-thread calls.
    cls.addMethod("_jobExceptionDidOccur:", &ZAppController::_jobExceptionDidOccur);
    cls.addMethod("exceptionDidOccurWithMessage:information:", &ZAppController::exceptionDidOccurWithMessage);
}

ZAppController::ZAppController(std::shared_ptr<ZLaunchPieces> pieces) : m_pieces(std::move(pieces))
{
}

// Under shared ownership the center's weak reference has already expired here, so delegate()
// answers null and is cleared; another controller that took over as delegate is left in place. The
// window loop has work only when applicationWillTerminate() did not run, since that empties the
// list.
ZAppController::~ZAppController()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    // The center holds its delegate weakly: an expired delegate is this one.
    const std::shared_ptr<ZJobCenter> center = ZJobCenter::defaultCenter();
    if (!center->delegate())
        center->setDelegate(nullptr);
    for (const QPointer<QWidget> &window : std::as_const(_mainWindowControllers))
        delete window.data();
}

std::shared_ptr<ZAppController> ZAppController::create(std::shared_ptr<ZLaunchPieces> pieces)
{
    zAssertMainThread("ZAppController::create");
    initializeControllerClass();
    auto controller = std::make_shared<ZAppController>(std::move(pieces));
    ZJobCenter::defaultCenter()->setDelegate(controller);
    if (ZApplication *application = ZApplication::sharedApplication())
        application->setDelegate(controller.get());
    QGuiApplication::setApplicationDisplayName(ZApplicationDisplayName());
    return controller;
}

// Each launch step reports failure through m_terminateRequested, not a return value, so the flag
// is tested after both. The event filter and m_loopRunning cover just the time of the loop, which
// is when terminate() may call exit(). Afterwards a status given to terminate() wins over the
// loop's own.
int ZAppController::run()
{
    zAssertMainThread("ZAppController::run");
    applicationWillFinishLaunching();
    if (!m_terminateRequested)
        applicationDidFinishLaunching();
    if (m_terminateRequested)
        return m_exitStatus;
    m_loopRunning = true;
    QCoreApplication::instance()->installEventFilter(this);
    const int status = QCoreApplication::exec();
    QCoreApplication::instance()->removeEventFilter(this);
    m_loopRunning = false;
    _beingTerminated = true;
    return m_terminateRequested ? m_exitStatus : status;
}

// Runs the work and turns an exception into a stopped launch with its reason as the notice's text.
// A false result means terminate() has already been called, so the caller has only to return.
// Exceptions of other types pass through.
template <typename Work> bool ZAppController::guarded(Work work)
{
    try {
        work();
        return true;
    } catch (const ZException &e) {
        stopLaunch(e.reason());
    } catch (const std::exception &e) {
        stopLaunch(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void ZAppController::applicationWillFinishLaunching()
{
    zAssertMainThread("ZAppController::applicationWillFinishLaunching");
    const QString folderFailure = ostrel::prepareApplicationSupportFolder();
    // Null, not merely empty, is the sign of success here: an empty but non-null reason would stop
    // the launch.
    if (!folderFailure.isNull()) {
        stopLaunch(folderFailure);
        return;
    }
    if (!guarded([this] { m_pieces->makeDocumentController(); }))
        return;
    // Before anything hops to the main thread.
    ZJobCenter::mainThreadCenter();
    // Before any account reads stored flags or talks to a server.
    ostrel::initializeCorrectedUserFlags();
    ostrel::initializeIMAPUserFlagsAndKeywords();
    // Starts as true so that an exception in checkUserDefaults() is not taken for the user's
    // refusal. In that case guarded() has set status 1, and terminate(0) below must not replace
    // it; only a plain false answer ends the program with 0.
    bool continues = true;
    guarded([this, &continues] {
        continues = m_pieces->checkUserDefaults();
        if (!continues)
            return;
        m_pieces->makeAccountManager();
        m_pieces->makeRuleManager();
    });
    // The user chose to quit rather than to launch with those settings.
    if (!continues)
        terminate(0);
}

void ZAppController::applicationDidFinishLaunching()
{
    zAssertMainThread("ZAppController::applicationDidFinishLaunching");
    const std::shared_ptr<ZSimpleAuthenticator> authenticator = ZSimpleAuthenticator::authenticator();
    authenticator->setAuthenticatorGUIClient(ZPasswordPanel::sharedInstance());
    ZAuthenticator::setDefaultAuthenticator(authenticator);
    ZCertificateTrustPanel::install();

    // Made now so that its absence is logged at launch; later calls try again.
    ZTemporaryFolder();

    if (!guarded([this] { m_pieces->registerNoticeFolders(); }))
        return;
    QWidget *window = nullptr;
    if (!guarded([this, &window] { window = m_pieces->showNewMainWindow(); }))
        return;
    // A null window does not stop the launch; it is just not recorded among the windows to close
    // later.
    if (window)
        _mainWindowControllers.append(window);

    // Posted when the loop has nothing else to do, so the window is up
    // before the first mail check starts.
    ZNotificationCenter::defaultCenter().addObserver(
        this, ZAppControllerDidFinishLaunchingNotification, static_cast<ZObject *>(this),
        [this](const ZNotification &) { launchDidBecomeIdle(); });
    // The observer has to be registered before this. It listens for this controller's ZObject base
    // as the sender; the class also derives from QObject, so the cast matters, and
    // launchDidBecomeIdle() must remove the observer with the same pointer.
    ZNotificationQueue::defaultQueue().enqueueNotificationName(
        ZAppControllerDidFinishLaunchingNotification, sharedSelf(), ZPostingStyle::WhenIdle);

    // Up at once when the user left it open.
    if (const std::shared_ptr<ZJobWindows> windows = jobWindows())
        windows->restoreProgressPanel();

    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    defaults.registerDefaults({{QStringLiteral("DefaultBase64LineLength"), defaultBase64LineLength}});
    for (const char *key : obsoleteWebKitKeys)
        defaults.removeObjectForKey(QString::fromLatin1(key));

    // Reached only when no guarded part failed, so a stopped launch leaves finishedLaunching()
    // false.
    _finishedLaunching = true;
}

// Removes its own observer before doing the work, so the start-up check runs once even if it
// raises or the notification is posted again. A failure here is logged and leaves the program
// running, unlike one in the launch steps.
void ZAppController::launchDidBecomeIdle()
{
    ZNotificationCenter::defaultCenter().removeObserver(this, ZAppControllerDidFinishLaunchingNotification,
                                                        static_cast<ZObject *>(this));
    // Runs from the idle hook of the loop, where nothing would catch it.
    try {
        m_pieces->sendAndReceiveOnStartUp();
    } catch (const ZException &e) {
        ZLog("Exception raised during the start-up mail check.  Ignored.  Exception: %@", e.reason());
    } catch (const std::exception &e) {
        ZLog("Exception raised during the start-up mail check.  Ignored.  Exception: %@", e.what());
    }
}

void ZAppController::stopLaunch(const QString &reason)
{
    ZSystemAlert::displayNotice(ZLocalizedString("AppController", "Error occurred while starting Ostrel."),
                                reason);
    terminate(launchFailureStatus);
}

void ZAppController::terminate(int status)
{
    m_terminateRequested = true;
    m_exitStatus = status;
    _beingTerminated = true;
    // Only a running loop is told: an exit request made before the loop
    // runs would end the next nested loop (a dialog's) at once instead.
    if (m_loopRunning)
        QCoreApplication::exit(status);
}

// Asks the preferences window first and the launch pieces last, because prepareToTerminate() ends
// work that a later refusal could not bring back. Now means that finishQuitSequence() has
// succeeded, but the caller still has to call terminate().
ZAppController::TerminateReply ZAppController::applicationShouldTerminate()
{
    zAssertMainThread("ZAppController::applicationShouldTerminate");
    ZPreferencesController *preferences = ZPreferencesController::sharedPreferencesController();
    switch (preferences->applicationShouldTerminate()) {
    case ZPreferencesController::TerminateCancel:
        return TerminateReply::Cancel;
    case ZPreferencesController::TerminateLater: {
        // The lambda needs the handle of its own connection, which exists only after connect()
        // returns; the shared pointer lets it be filled in afterwards. Disconnecting first makes
        // each connection serve a single reply, so a refusal now does not leave a listener that
        // would end the program at a later reply.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(preferences, &ZPreferencesController::replyToApplicationShouldTerminate, this,
                              [this, connection](bool allowed) {
                                  disconnect(*connection);
                                  if (allowed && finishQuitSequence())
                                      terminate(0);
                              });
        return TerminateReply::Later;
    }
    case ZPreferencesController::TerminateNow:
        break;
    }
    return finishQuitSequence() ? TerminateReply::Now : TerminateReply::Cancel;
}

// The bit is set only after the pieces agreed. Set earlier, a declined quit would leave the
// program running with every new job refused.
bool ZAppController::finishQuitSequence()
{
    if (!m_pieces->prepareToTerminate())
        return false;
    // From here on no job is added or started.
    _beingTerminated = true;
    return true;
}

void ZAppController::terminateApplication()
{
    zAssertMainThread("ZAppController::terminateApplication");
    // A second request while the sequence waits for the jobs is that same quit.
    if (m_quitting)
        return;
    m_quitting = true;
    // Cancel is the starting value so that an exception during the sequence keeps the program
    // open. With Later nothing more happens here: the connection made in
    // applicationShouldTerminate() calls terminate() when the reply comes.
    TerminateReply reply = TerminateReply::Cancel;
    try {
        reply = applicationShouldTerminate();
    } catch (const ZException &e) {
        ZLog("Exception raised during quitting.  Ignored.  Exception: %@", e.reason());
    } catch (const std::exception &e) {
        ZLog("Exception raised during quitting.  Ignored.  Exception: %@", e.what());
    }
    m_quitting = false;
    if (reply == TerminateReply::Now)
        terminate(0);
}

// Ignoring the event and returning true keeps Qt from ending the loop by itself;
// terminateApplication() decides instead. Once terminate() has been called, quit events pass
// unhindered.
bool ZAppController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !m_terminateRequested) {
        event->ignore();
        terminateApplication();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ZAppController::applicationWillTerminate()
{
    zAssertMainThread("ZAppController::applicationWillTerminate");
    _beingTerminated = true;
    // The list is copied and emptied before the windows go, so code that runs during their
    // destruction sees no half-deleted entries in mainWindowControllers(). A window already
    // destroyed elsewhere is a null QPointer, and deleting null does nothing.
    const QList<QPointer<QWidget>> windows = _mainWindowControllers;
    _mainWindowControllers.clear();
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
    try {
        m_pieces->applicationWillTerminate();
    } catch (const ZException &e) {
        ZLog("Exception raised during termination.  Ignored.  Exception: %@", e.reason());
    } catch (const std::exception &e) {
        ZLog("Exception raised during termination.  Ignored.  Exception: %@", e.what());
    }
    ZRemoveTemporaryFolder();
}
