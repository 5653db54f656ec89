// ZAppController: posting command jobs, admitting and starting them as the
// job center's delegate by the rules it was handed, and reporting their
// failures.
#include "Ostrel/core/ZAppController.h"

#include "Ostrel/core/ZJobAdmissionRules.h"
#include "Ostrel/core/ZJobWindows.h"
#include "Ostrel/core/ZPostedCommand.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZThread.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"
#include "ZBasic/support/ZExceptionExtensions.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace {

using Target = std::shared_ptr<ZObject>;

// The mutex guards the two pointers, not the objects behind them. Getters hand out a shared copy,
// and callers use it with the mutex released.
struct ZControllerSeams {
    std::mutex mutex;
    std::shared_ptr<const ZJobAdmissionRules> rules; // guarded by mutex
    std::shared_ptr<ZJobWindows> windows;            // guarded by mutex
};

ZControllerSeams &controllerSeams()
{
    // Never destroyed: job threads may still ask the rules at exit.
    static auto *const seams = new ZControllerSeams;
    return *seams;
}

// Null entries are skipped. The job itself comes by reference, so callers must have a real one.
bool containsEqualJob(const ZJobList &jobs, const ZJob &job)
{
    for (const std::shared_ptr<ZJob> &listed : jobs)
        if (listed && listed->isEqual(job))
            return true;
    return false;
}

// Keeps the order of the list but drops null entries, so the result can be shorter: three entries
// with one null give two scopes. Positions therefore do not map back to the jobs.
QList<ZCommandScope> scopesOf(const ZJobList &jobs)
{
    QList<ZCommandScope> scopes;
    scopes.reserve(jobs.size());
    for (const std::shared_ptr<ZJob> &listed : jobs)
        if (listed)
            scopes.append(ostrel::commandScope(listed->target().get()));
    return scopes;
}

// Said once per process and seam: the wiring's check at start-up keeps the
// program from getting here.
void logMissing(std::atomic<bool> &told, const char *what)
{
    // The exchange reads and sets the flag in one step, so when several job threads arrive
    // together just one of them sees false and logs.
    if (!told.exchange(true))
        ZLog("ZAppController: no %@ installed", QString::fromLatin1(what));
}

// One flag for each seam, so that reporting missing rules does not silence the report of missing
// windows.
std::atomic<bool> s_toldNoRules{false};
std::atomic<bool> s_toldNoWindows{false};

QString unexpectedErrorTitle()
{
    return ZLocalizedString("Command", "Unexpected error occurred.");
}

} // namespace

void ZAppController::setAdmissionRules(std::shared_ptr<const ZJobAdmissionRules> rules)
{
    ZControllerSeams &seams = controllerSeams();
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // released before the old rules can be destroyed. Were they destroyed under the lock, a
    // destructor that reached admissionRules() would block on the mutex its own thread holds.
    std::shared_ptr<const ZJobAdmissionRules> previous; // let go outside the lock
    std::lock_guard lock(seams.mutex);
    previous = std::exchange(seams.rules, std::move(rules));
}

std::shared_ptr<const ZJobAdmissionRules> ZAppController::admissionRules()
{
    ZControllerSeams &seams = controllerSeams();
    std::lock_guard lock(seams.mutex);
    // The copy is made under the lock, so rules replaced meanwhile stay alive until the asking
    // thread is done with them.
    return seams.rules;
}

void ZAppController::setJobWindows(std::shared_ptr<ZJobWindows> windows)
{
    ZControllerSeams &seams = controllerSeams();
    std::shared_ptr<ZJobWindows> previous; // let go outside the lock
    std::lock_guard lock(seams.mutex);
    previous = std::exchange(seams.windows, std::move(windows));
}

std::shared_ptr<ZJobWindows> ZAppController::jobWindows()
{
    ZControllerSeams &seams = controllerSeams();
    std::lock_guard lock(seams.mutex);
    return seams.windows;
}

bool ZAppController::postJob(const std::shared_ptr<ZJob> &job, const QString &title)
{
    zAssertMainThread("ZAppController::postJob");
    if (!job)
        return false;
    // Fetched once and kept, so the row is removed from the same object it was added to even if
    // setJobWindows() is called in between.
    const std::shared_ptr<ZJobWindows> windows = jobWindows();
    // The row is there before the job can end, so its end always finds it.
    if (windows)
        windows->addRowForJob(job, title, ZLocalizedString("Command", "Waiting..."));
    else
        logMissing(s_toldNoWindows, "job windows");
    // Stays false when posting raises, so an exception is handled like a refusal: the row added
    // above is taken away again and the caller gets false.
    bool posted = false;
    try {
        posted = ZJobCenter::defaultCenter()->postJobIfAbsent(job);
    } catch (const ZException &e) {
        ZLog("Exception raised during invoking -[%@ %@].  Ignored.  Exception: %@", className(),
             QStringLiteral("postJob:withTitle:"), e.reason());
    } catch (const std::exception &e) {
        ZLog("Exception raised during invoking -[%@ %@].  Ignored.  Exception: %@", className(),
             QStringLiteral("postJob:withTitle:"), e.what());
    }
    if (!posted && windows)
        windows->removeRowForJob(*job);
    return posted;
}

// Gathers the facts and leaves the decision to the rules. An equal job is only noted in the
// roster, not refused here, so without installed rules it is admitted like any other.
bool ZAppController::jobCenterShouldAddJob(ZJobCenter &, const std::shared_ptr<ZJob> &job,
                                           const ZJobList &waitingJobs, const ZJobList &runningJobs)
{
    if (_beingTerminated)
        return false;
    const std::shared_ptr<const ZJobAdmissionRules> rules = admissionRules();
    if (!rules) {
        logMissing(s_toldNoRules, "admission rules");
        return true;
    }
    ZJobRoster roster;
    roster.command = ostrel::commandScope(job->target().get());
    // Equality is tested on the jobs themselves, since the roster carries only the scopes of their
    // commands. One flag covers both lists: an equal job that waits and one that runs look the
    // same to the rules.
    roster.equalJobListed = containsEqualJob(waitingJobs, *job) || containsEqualJob(runningJobs, *job);
    roster.waiting = scopesOf(waitingJobs);
    roster.running = scopesOf(runningJobs);
    return rules->shouldAdd(roster);
}

// Two answers come before the rules are asked: with nothing running the job starts, and with an
// equal job running it is held back. The second therefore holds even when no rules are installed.
bool ZAppController::jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &job,
                                               const ZJobList &runningJobs)
{
    if (_beingTerminated)
        return false;
    if (runningJobs.isEmpty())
        return true;
    if (containsEqualJob(runningJobs, *job))
        return false;
    const std::shared_ptr<const ZJobAdmissionRules> rules = admissionRules();
    if (!rules) {
        logMissing(s_toldNoRules, "admission rules");
        return true;
    }
    // The waiting list is not part of this question, so roster.waiting is left unfilled;
    // equalJobListed needs no value because an equal running job has already returned false.
    ZJobRoster roster;
    roster.command = ostrel::commandScope(job->target().get());
    roster.running = scopesOf(runningJobs);
    return rules->shouldExecute(roster);
}

// Runs on the thread that raised, so it shows nothing itself; it passes the notification on whole,
// wrapped in a QVariant for the selector call.
void ZAppController::jobExceptionDidOccur(const ZNotification &notification)
{
    zb::performSelectorInMainThread(sharedSelf(), zsel("_jobExceptionDidOccur:"), QVariant::fromValue(notification));
}

void ZAppController::_jobExceptionDidOccur(const ZNotification &notification)
{
    zAssertMainThread("ZAppController::_jobExceptionDidOccur");
    const QVariant caught = notification.userInfo().value(ZJobExceptionKey);
    // If the entry is absent or of another type, a default-made exception takes its place.
    const ZException exception = caught.canConvert<ZException>() ? caught.value<ZException>() : ZException();
    // Cancelling is silent.
    if (zb::isName(exception, ZUserAbortException))
        return;
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    // The sender need not be a job, nor the job's target a posted command. Either way command is
    // null, title stays empty, and the alert at the end uses the general title.
    const Target c = job ? job->target() : nullptr;
    const ZPostedCommand *command = ostrel::postedCommand(c.get());

    QString title;
    if (command) {
        const ZCommandScope scope = command->commandScope();
        const std::shared_ptr<const ZJobAdmissionRules> rules = admissionRules();
        // Without rules the failure falls back to the ordinary alert, so it is still shown.
        const auto report = rules ? rules->failureReport(scope) : ZJobAdmissionRules::FailureReport::Alert;
        if (report == ZJobAdmissionRules::FailureReport::Alert) {
            title = command->errorTitle();
        } else {
            const ZCommandAccount *named = ostrel::commandAccount(scope.account.get());
            // For an account named "Work" and the error title "Check failed" this gives "[Work]
            // Check failed"; without an account the brackets are empty.
            title = zFormat("[%@] %@", named ? named->name() : QString(), command->errorTitle());
        }
        // A failed check does not stop the work: one floating panel per
        // account, the next failure of the account replacing its texts.
        const std::shared_ptr<ZJobWindows> windows = jobWindows();
        // Both conditions are needed: when no job windows are installed, the report falls through
        // to the ordinary alert and keeps the title with the account's name.
        if (report == ZJobAdmissionRules::FailureReport::AccountNonModalAlert && windows) {
            windows->showAccountAlert(scope.account, title, exception.reason());
            return;
        }
    }
    ZSystemAlert::displayNotice(title.isEmpty() ? unexpectedErrorTitle() : title, exception.reason());
}

// Off the main thread it sends itself the same call there and returns at once, without waiting for
// the alert; the second run passes the test and shows it.
void ZAppController::exceptionDidOccurWithMessage(const QString &title, const QString &information)
{
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("exceptionDidOccurWithMessage:information:"), title,
                                        information);
        return;
    }
    // Only a null title gets the general one. An empty, non-null title is shown as given, unlike
    // in _jobExceptionDidOccur(), which tests for empty.
    ZSystemAlert::displayNotice(title.isNull() ? unexpectedErrorTitle() : title,
                                information.isNull() ? QString(QLatin1String("")) : information);
}
