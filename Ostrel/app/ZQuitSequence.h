#pragma once
// ZQuitSequence: the orderly end of the program's work and the program
// itself.
// - prepareToTerminate (the quit, after the preferences window allowed it):
//   with background work going on the user is asked first ("Are you sure
//   you want to quit Ostrel?"); then the check timers stop, waiting jobs are
//   removed, running ones aborted and awaited while the main loop keeps
//   serving their hops, and every account set to empty its Trash on quit
//   (not an offline IMAP account, and only with something in its Trash)
//   empties it in a job that cannot be cancelled, awaited the same way.
// - applicationWillTerminate: the junk-mail engine is told to quit when it
//   is in use and set to quit with the program (a daemon this process
//   started stops), the application icon loses its badges, and the settings
//   are backed up (ZDefaultsBackup) unless the user chose at launch not to
//   keep them.
//
// Main thread only.

#include <QList>
#include <functional>
#include <memory>

class ZAccount;

class ZQuitSequence {
public:
    // stopTimers stops the check timers; collapseTrashes closes the Trash
    // folders of the accounts about to be emptied in the folder trees.
    struct Hooks {
        std::function<void()> stopTimers;
        std::function<void(const QList<std::shared_ptr<ZAccount>> &)> collapseTrashes;
    };

    // False when the user declined; nothing was stopped then.
    static bool prepareToTerminate(const Hooks &hooks);
    static void applicationWillTerminate(bool backsUpUserDefaults);

    // Serves the main loop in steps of at most 0.1 s while the default job
    // center has waiting or running jobs.
    static void waitForJobs();
    // Whether the account's Trash exists and holds a message or a folder.
    static bool trashNeedsEmptying(const std::shared_ptr<ZAccount> &account);
    // An IMAP account that is offline.
    static bool isOfflineIMAPAccount(const ZAccount &account);
    // Posts the emptying of the account's Trash; abortable or not. False when
    // nothing was posted.
    static bool postEmptyTrash(const std::shared_ptr<ZAccount> &account, bool abortable);
};
