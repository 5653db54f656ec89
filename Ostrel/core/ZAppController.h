#pragma once
// ZAppController: the application's controller. It starts the program in
// two launch steps, runs the event loop and ends the program:
// - first step: the data folder (made when missing; unusable, the launch
//   stops), the document controller, the main-thread job center, the tables
//   of the program's user flags and IMAP keywords, then the account manager
//   and the rule manager under one guard;
// - second step: the password question (ZSimpleAuthenticator asking through
//   the shared ZPasswordPanel) and the certificate trust question, the
//   temporary folder, the new-mail notices, the first main window,
//   ZAppControllerDidFinishLaunchingNotification queued until the main loop
//   is first idle, when the start-up account commands go out, and the
//   progress panel.
// A step that cannot go on shows the start-up notice ("Error occurred while
// starting Ostrel." with the reason) and ends the program with status 1
// before any window opens.
//
// Quitting (Qt's quit requests included) runs the quit sequence: the
// preferences window, then the launch pieces' part (the user may decline
// while work goes on; the work is ended and awaited); only then does the
// controller refuse jobs and the event loop end.
//
// Every background command goes out through postJob, which gives the job a
// row in the progress panel. As the default job center's delegate the
// controller admits jobs and lets them start by the rules of the command
// families it is handed (ZJobAdmissionRules: no duplicate account commands,
// no IMAP command while its account is being synchronized, the connection
// limit of the settings, one job of an account's or an outgoing server's
// conflicting kinds at a time, one manual rule run at a time), refusing
// everything once terminating, and it reports a failed job on the main
// thread: a failed mail check in the account's non-modal alert, any other
// failure in an alert, a cancel not at all. The rules and the job windows
// (ZJobWindows) are process-wide, installed by the program's wiring; without
// them the controller logs once and admits every job, showing no rows.
//
// It is the delegate of the default job center and of the ZApplication.
// Exactly one exists while the program runs; make it with create() once the
// ZApplication exists. Main thread only, except the job center's questions
// and events, which come on the center's threads and read only the jobs,
// their commands and accounts, the connection setting and the terminating
// bit. Owned through std::shared_ptr (the job center holds its delegate
// weakly); it owns the main windows it opened.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"

class QWidget;
class ZJobAdmissionRules;
class ZJobWindows;
class ZLaunchPieces;

extern const QString ZAppControllerDidFinishLaunchingNotification;

class ZAppController : public QObject,
                       public ZObject,
                       public ZJobCenterShouldAddJob,
                       public ZJobCenterShouldExecuteJob,
                       public ZJobExceptionDidOccurObserver {
    Q_OBJECT
    Z_OBJECT(ZAppController)
public:
    // Use create(), which also makes the controller the delegate.
    explicit ZAppController(std::shared_ptr<ZLaunchPieces> pieces);
    ~ZAppController() override;

    // A controller that is the delegate of the default job center and of the
    // application. The first call also registers the controller's defaults.
    static std::shared_ptr<ZAppController> create(std::shared_ptr<ZLaunchPieces> pieces);

    // Runs both launch steps and then the event loop; answers the exit
    // status: the loop's on a normal quit, 1 when the launch stopped (the
    // loop then never runs).
    int run();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // At termination, after the background work has ended: closes the main
    // windows and removes the temporary folder.
    void applicationWillTerminate();

    // Ends the program with the status: ends the event loop, or keeps run()
    // from starting it.
    void terminate(int status);

    enum class TerminateReply { Cancel, Now, Later };
    // The quit sequence: the preferences window is asked first (a pane may
    // refuse, or answer later); then the launch pieces stop the timers and
    // the background work, where the user may still decline. Now: no job is
    // accepted any more. Later: the sequence goes on, and the program ends,
    // when the preferences window allows it.
    TerminateReply applicationShouldTerminate();
    // The quit of the program (the Quit command, the session's end, the last
    // window closed): the quit sequence, then the end of the event loop.
    void terminateApplication();

    // The rules the controller admits jobs by, and the windows it shows
    // them in; any thread. Null removes them.
    static void setAdmissionRules(std::shared_ptr<const ZJobAdmissionRules> rules);
    static std::shared_ptr<const ZJobAdmissionRules> admissionRules();
    static void setJobWindows(std::shared_ptr<ZJobWindows> windows);
    static std::shared_ptr<ZJobWindows> jobWindows();

    // Posts a command job (target the command, selector "invoke", abort
    // selector "abort") to the default job center unless an equal job waits,
    // with a row "Waiting..." under the title ("[%@] %@": account name and
    // status text, for an account's command) in the progress panel. False,
    // and no row, when the job is null or the center refused it.
    bool postJob(const std::shared_ptr<ZJob> &job, const QString &title);

    // The job center's questions, on copies of its lists, with no lock held.
    bool jobCenterShouldAddJob(ZJobCenter &center, const std::shared_ptr<ZJob> &job,
                               const ZJobList &waitingJobs, const ZJobList &runningJobs) override;
    bool jobCenterShouldExecuteJob(ZJobCenter &center, const std::shared_ptr<ZJob> &job,
                                   const ZJobList &runningJobs) override;
    // A job's work raised (on the job's thread; the message loader sends it
    // too): the report moves to the main thread.
    void jobExceptionDidOccur(const ZNotification &notification) override;
    // The report itself, on the main thread.
    void _jobExceptionDidOccur(const ZNotification &notification);
    // An alert with the title ("Unexpected error occurred." when null) and
    // the text; from any thread, shown on the main thread.
    void exceptionDidOccurWithMessage(const QString &title, const QString &information);

    // Recipients handed over (by the address picker or the history panel)
    // when neither a composer nor a main window takes them: the handler
    // the wiring installs opens a composer for them and answers whether it
    // did; without a current mail account (or a handler) a beep.
    using RecipientsHandler = std::function<bool(QObject *sender)>;
    static void setRecipientsHandler(RecipientsHandler handler);
    Q_INVOKABLE void selectRecipients(QObject *sender);

    // The open main windows, the most recent last.
    QList<QPointer<QWidget>> mainWindowControllers() const { return _mainWindowControllers; }
    bool beingTerminated() const { return _beingTerminated; }
    bool finishedLaunching() const { return _finishedLaunching; }

protected:
    // Turns the application's quit requests into the quit sequence.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The quit sequence after the preferences window allowed it.
    bool finishQuitSequence();
    // Shows the start-up notice with the reason and terminates with 1.
    void stopLaunch(const QString &reason);
    // Runs one guarded part of a launch step; false when it raised (the
    // launch is then stopped).
    template <typename Work> bool guarded(Work work);
    void launchDidBecomeIdle();

    std::shared_ptr<ZLaunchPieces> m_pieces;
    QList<QPointer<QWidget>> _mainWindowControllers;
    // Read by the job center's questions on its threads.
    std::atomic<bool> _beingTerminated{false};
    bool _finishedLaunching = false;
    bool m_terminateRequested = false;
    bool m_loopRunning = false;
    bool m_quitting = false; // the quit sequence runs (it serves the loop)
    int m_exitStatus = 0;
};
