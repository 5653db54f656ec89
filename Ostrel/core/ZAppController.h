#pragma once
// ZAppController: the application's controller. It starts the program in
// two launch steps, runs the event loop and ends the program:
// - first step: the data folder (made when missing; unusable, the launch
//   stops), the document controller, the main-thread job center, the tables
//   of the program's user flags and IMAP keywords, then the account manager
//   and the rule manager under one guard;
// - second step: the password question (ZSimpleAuthenticator asking through
//   the shared ZPasswordPanel) and the certificate trust question, the
//   temporary folder, the new-mail notices, the first main window, and
//   ZAppControllerDidFinishLaunchingNotification queued until the main loop
//   is first idle, when the start-up account commands go out.
// A step that cannot go on shows the start-up notice ("Error occurred while
// starting Ostrel." with the reason) and ends the program with status 1
// before any window opens.
//
// It is the delegate of the default job center and of the ZApplication.
// Exactly one exists while the program runs; make it with create() once the
// ZApplication exists. Main thread only. Owned through std::shared_ptr (the
// job center holds its delegate weakly); it owns the main windows it opened.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"

class QWidget;
class ZLaunchPieces;

extern const QString ZAppControllerDidFinishLaunchingNotification;

class ZAppController : public QObject, public ZObject {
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

    // The open main windows, the most recent last.
    QList<QPointer<QWidget>> mainWindowControllers() const { return _mainWindowControllers; }
    bool beingTerminated() const { return _beingTerminated; }
    bool finishedLaunching() const { return _finishedLaunching; }

private:
    // Shows the start-up notice with the reason and terminates with 1.
    void stopLaunch(const QString &reason);
    // Runs one guarded part of a launch step; false when it raised (the
    // launch is then stopped).
    template <typename Work> bool guarded(Work work);
    void launchDidBecomeIdle();

    std::shared_ptr<ZLaunchPieces> m_pieces;
    QList<QPointer<QWidget>> _mainWindowControllers;
    bool _beingTerminated = false;
    bool _finishedLaunching = false;
    bool m_terminateRequested = false;
    bool m_loopRunning = false;
    int m_exitStatus = 0;
};
