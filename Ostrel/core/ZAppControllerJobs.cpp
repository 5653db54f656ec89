// ZAppController: posting command jobs, admitting and starting them as the
// job center's delegate, and reporting their failures.
#include "Ostrel/core/ZAppController.h"

#include "Ostrel/core/ZConnectionProperty.h"
#include "Ostrel/core/ZNonModalAlertPanel.h"
#include "Ostrel/core/ZPostedCommand.h"
#include "Ostrel/core/ZProgressPanel.h"
#include "Ostrel/core/ZProgressViewItem.h"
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

#include <exception>
#include <functional>

namespace {

// The command families by their registered names: the commands live a floor
// above the core. A command is of a family also through a subclass.
const QString accountCommandClass = QStringLiteral("ZAccountCommand");
const QString mailAccountCommandClass = QStringLiteral("ZMailAccountCommand");
const QString sendMessagesCommandClass = QStringLiteral("ZOSendMessagesCommand");
const QString POP3AccountCommandClass = QStringLiteral("ZPOP3AccountCommand");
const QString POP3CheckMailCommandClass = QStringLiteral("ZPOP3CheckMailCommand");
const QString IMAPAccountCommandClass = QStringLiteral("ZIMAPAccountCommand");
const QString IMAPCheckMailCommandClass = QStringLiteral("ZIMAPCheckMailCommand");
const QString IMAPSynchronizeCommandClass = QStringLiteral("ZIMAPSynchronizeCommand");
const QString IMAPUpdateSubfoldersCommandClass = QStringLiteral("ZIMAPUpdateSubfoldersCommand");
const QString manualRuleCommandClass = QStringLiteral("ZManualRuleCommand");

using Target = std::shared_ptr<ZObject>;

bool isOf(const Target &command, const QString &family)
{
    return ostrel::isCommandOfClass(command.get(), family);
}

Target accountOf(const Target &command)
{
    const ZPostedCommand *posted = ostrel::postedCommand(command.get());
    return posted ? posted->commandAccount() : nullptr;
}

// Two commands without an account are never of the same one.
bool ofSameAccount(const Target &a, const Target &b)
{
    const Target first = accountOf(a);
    const Target second = accountOf(b);
    return first && second && first->isEqual(*second);
}

// Two accounts without an outgoing server never share one.
bool ofSameOutgoingServer(const Target &a, const Target &b)
{
    const Target first = accountOf(a);
    const Target second = accountOf(b);
    const ZCommandAccount *one = ostrel::commandAccount(first.get());
    const ZCommandAccount *other = ostrel::commandAccount(second.get());
    const Target server = one ? one->outgoingServer() : nullptr;
    const Target otherServer = other ? other->outgoingServer() : nullptr;
    return server && otherServer && server->isEqual(*otherServer);
}

bool containsEqualJob(const ZJobList &jobs, const ZJob &job)
{
    for (const std::shared_ptr<ZJob> &listed : jobs)
        if (listed && listed->isEqual(job))
            return true;
    return false;
}

bool anyTarget(const ZJobList &jobs, const std::function<bool(const Target &)> &test)
{
    for (const std::shared_ptr<ZJob> &listed : jobs)
        if (listed && test(listed->target()))
            return true;
    return false;
}

qint64 mailAccountCommandsIn(const ZJobList &jobs)
{
    qint64 busy = 0;
    for (const std::shared_ptr<ZJob> &listed : jobs)
        busy += listed && isOf(listed->target(), mailAccountCommandClass) ? 1 : 0;
    return busy;
}

QString unexpectedErrorTitle()
{
    return ZLocalizedString("Command", "Unexpected error occurred.");
}

} // namespace

bool ZAppController::postJob(const std::shared_ptr<ZJob> &job, const QString &title)
{
    zAssertMainThread("ZAppController::postJob");
    if (!job)
        return false;
    ZProgressPanel *panel = ZProgressPanel::sharedProgressPanel();
    // The row is there before the job can end, so its end always finds it.
    ZProgressViewItem *item = panel->addItemWithJob(job, title, ZLocalizedString("Command", "Waiting..."));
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
    if (!posted)
        panel->removeItem(item);
    return posted;
}

bool ZAppController::jobCenterShouldAddJob(ZJobCenter &, const std::shared_ptr<ZJob> &job,
                                           const ZJobList &waitingJobs, const ZJobList &runningJobs)
{
    if (_beingTerminated)
        return false;
    const Target c = job->target();
    const bool duplicate = containsEqualJob(waitingJobs, *job) || containsEqualJob(runningJobs, *job);
    if (isOf(c, sendMessagesCommandClass) || isOf(c, POP3AccountCommandClass))
        return !duplicate;
    if (!isOf(c, IMAPAccountCommandClass))
        return true;
    if (duplicate)
        return false;
    // While an account is being synchronized no other IMAP command of it is
    // taken: the synchronization does their work.
    const auto synchronizesTheAccount = [&c](const Target &t) {
        return isOf(t, IMAPSynchronizeCommandClass) && ofSameAccount(t, c);
    };
    if (anyTarget(waitingJobs, synchronizesTheAccount) || anyTarget(runningJobs, synchronizesTheAccount))
        return false;
    if (!isOf(c, IMAPUpdateSubfoldersCommandClass))
        return true;
    const auto coversIt = [&c](const Target &t) {
        const ZPostedCommand *update = ostrel::postedCommand(t.get());
        return update && isOf(t, IMAPUpdateSubfoldersCommandClass) && update->coversWorkScopeOf(*c);
    };
    return !anyTarget(waitingJobs, coversIt) && !anyTarget(runningJobs, coversIt);
}

bool ZAppController::jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &job,
                                               const ZJobList &runningJobs)
{
    if (_beingTerminated)
        return false;
    if (runningJobs.isEmpty())
        return true;
    if (containsEqualJob(runningJobs, *job))
        return false;
    const Target c = job->target();
    const auto atLimit = [&runningJobs] {
        const auto limit = qint64(ZConnectionProperty::sharedProperty()->maxNumberOfConnections());
        return mailAccountCommandsIn(runningJobs) >= limit;
    };
    const auto runningOfTheAccount = [&](const QString &family) {
        return anyTarget(runningJobs, [&](const Target &t) { return isOf(t, family) && ofSameAccount(t, c); });
    };

    if (isOf(c, sendMessagesCommandClass)) {
        if (atLimit())
            return false;
        // One send per account and per outgoing server; no send while the
        // account receives.
        return !anyTarget(runningJobs, [&c](const Target &t) {
            if (isOf(t, sendMessagesCommandClass))
                return ofSameAccount(t, c) || ofSameOutgoingServer(t, c);
            return (isOf(t, POP3AccountCommandClass) || isOf(t, IMAPCheckMailCommandClass) ||
                    isOf(t, IMAPSynchronizeCommandClass)) &&
                   ofSameAccount(t, c);
        });
    }
    if (isOf(c, POP3AccountCommandClass))
        return !atLimit() && !runningOfTheAccount(sendMessagesCommandClass) &&
               !runningOfTheAccount(POP3AccountCommandClass);
    if (isOf(c, IMAPCheckMailCommandClass) || isOf(c, IMAPSynchronizeCommandClass))
        return !atLimit() && !runningOfTheAccount(sendMessagesCommandClass);
    if (isOf(c, IMAPAccountCommandClass))
        return !atLimit();
    if (isOf(c, manualRuleCommandClass))
        return !anyTarget(runningJobs, [](const Target &t) { return isOf(t, manualRuleCommandClass); });
    return true;
}

void ZAppController::jobExceptionDidOccur(const ZNotification &notification)
{
    zb::performSelectorInMainThread(sharedSelf(), zsel("_jobExceptionDidOccur:"), QVariant::fromValue(notification));
}

void ZAppController::_jobExceptionDidOccur(const ZNotification &notification)
{
    zAssertMainThread("ZAppController::_jobExceptionDidOccur");
    const QVariant caught = notification.userInfo().value(ZJobExceptionKey);
    const ZException exception = caught.canConvert<ZException>() ? caught.value<ZException>() : ZException();
    // Cancelling is silent.
    if (zb::isName(exception, ZUserAbortException))
        return;
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    const Target c = job ? job->target() : nullptr;
    const ZPostedCommand *command = ostrel::postedCommand(c.get());

    QString title;
    if (command && isOf(c, accountCommandClass)) {
        const Target account = command->commandAccount();
        const ZCommandAccount *named = ostrel::commandAccount(account.get());
        title = zFormat("[%@] %@", named ? named->name() : QString(), command->errorTitle());
        // A failed check does not stop the work: one floating panel per
        // account, the next failure of the account replacing its texts.
        if (isOf(c, POP3CheckMailCommandClass) || isOf(c, IMAPCheckMailCommandClass)) {
            ZNonModalAlertPanel::runNonModalForObject(account, title, exception.reason());
            return;
        }
    } else if (command) {
        title = command->errorTitle();
    }
    ZSystemAlert::displayNotice(title.isEmpty() ? unexpectedErrorTitle() : title, exception.reason());
}

void ZAppController::exceptionDidOccurWithMessage(const QString &title, const QString &information)
{
    if (!zIsMainThread()) {
        zb::performSelectorInMainThread(sharedSelf(), zsel("exceptionDidOccurWithMessage:information:"), title,
                                        information);
        return;
    }
    ZSystemAlert::displayNotice(title.isNull() ? unexpectedErrorTitle() : title,
                                information.isNull() ? QString(QLatin1String("")) : information);
}
