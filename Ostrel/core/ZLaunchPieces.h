#pragma once
// ZLaunchPieces: what the launch steps start that is built outside the
// application core: the document controller, the account manager, the rule
// manager, the new-mail notices, the first main window and the account
// commands sent at start-up. The program hands ZAppController its set (the
// stand-ins until those pieces exist); tests hand a recording one.
//
// Each operation may raise; the launch step that called it then stops the
// launch with the exception's reason. Main thread only.

class QWidget;

class ZLaunchPieces {
public:
    virtual ~ZLaunchPieces();

    // First step, in this order.
    // Compares the settings with their backup before anything reads them
    // (the user may take the backup back); false when the user chose to
    // quit, which ends the launch without a notice. Nothing by default.
    virtual bool checkUserDefaults() { return true; }
    // Makes the shared document controller, before any document opens.
    virtual void makeDocumentController() = 0;
    // Makes the shared account manager, which loads every account (each
    // makes its local store and its reserved folders).
    virtual void makeAccountManager() = 0;
    // Makes the shared rule manager, which loads the rules and filters.
    virtual void makeRuleManager() = 0;

    // Second step, in this order.
    // Registers the folders whose new mail counts toward the badge.
    virtual void registerNoticeFolders() = 0;
    // Opens the first main window: a top-level widget the controller then
    // owns, or null.
    virtual QWidget *showNewMainWindow() = 0;

    // When the main loop first goes idle: each account set to check at
    // start-up sends its queued mail and then receives.
    virtual void sendAndReceiveOnStartUp() = 0;

    // The quit, once the preferences window let it go: stops the check
    // timers and the background work and lets accounts empty their Trash;
    // false when the user declined (nothing was stopped). Allows it by
    // default.
    virtual bool prepareToTerminate() { return true; }
    // At termination, after the main windows closed and before the
    // temporary folder goes. Nothing by default.
    virtual void applicationWillTerminate() {}
};
