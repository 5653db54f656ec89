#include "Ostrel/commands/base/ZCommand.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"

#include <exception>
#include <mutex>

namespace {

ZException commandAbortedException()
{
    return ZException(ZUserAbortException, ZLocalizedString("Command", "Aborted"));
}

} // namespace

Z_DEFINE_CLASS(ZCommand, ZObject, 0)
{
    cls.addMethod("invoke", &ZCommand::invoke);
    cls.addMethod("abort", &ZCommand::abort);
    cls.addMethod("notifyStatusDidChange", &ZCommand::notifyStatusDidChange);
}

ZCommand::ZCommand() : _statusInformation(ZLocalizedString("Command", "Waiting..."))
{
}

ZCommand::~ZCommand() = default;

std::shared_ptr<ZJob> ZCommand::jobWithCommand(const std::shared_ptr<ZCommand> &command)
{
    if (!command)
        return nullptr;
    std::shared_ptr<ZJob> job = ZJob::jobWithTarget(command, zsel("invoke"));
    job->setAbortSelector(zsel("abort"));
    return job;
}

QString ZCommand::statusInformation() const
{
    std::lock_guard guard(_lock);
    return _statusInformation;
}

void ZCommand::setStatusInformation(const QString &status)
{
    std::lock_guard guard(_lock);
    _statusInformation = status;
}

void ZCommand::notifyStatusDidChange()
{
    if (!_postsStatusChangedNotifications)
        return;
    const std::shared_ptr<ZObject> self = sharedSelf();
    if (!self)
        return;
    if (zIsMainThread()) {
        // Observers read the status when the notice arrives; a burst of
        // changes before the loop is idle is one notice.
        ZNotificationQueue::defaultQueue().enqueueNotificationName(ZCommandStatusDidChangeNotification, self,
                                                                   ZPostingStyle::WhenIdle);
        return;
    }
    // One waiting hop per command, however often a job thread reports.
    zb::performSelectorInMainThreadIfAbsent(self, zsel("notifyStatusDidChange"));
}

std::shared_ptr<ZCommand> ZCommand::subcommand() const
{
    std::lock_guard guard(_lock);
    return _subcommand;
}

void ZCommand::setSubcommand(const std::shared_ptr<ZCommand> &subcommand)
{
    {
        std::lock_guard guard(_lock);
        _subcommand = subcommand;
    }
    // abort() sets the flag before it looks at the subcommand, so an abort
    // racing this call reaches the new subcommand one way or the other.
    if (subcommand && _hasAborted)
        subcommand->abort();
}

QString ZCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Unexpected error occurred.");
}

double ZCommand::progressValue() const
{
    return -1;
}

void ZCommand::invoke()
{
    if (_hasAborted) {
        // An inline caller must not go on as if this step had been done.
        if (_raisesUserAbortException)
            throw commandAbortedException();
        return;
    }
    _isRunning = true;
    try {
        doInvoke();
    } catch (const ZException &e) {
        _isRunning = false;
        if (!zb::isName(e, ZUserAbortException))
            throw;
        _hasAborted = true;
        if (_raisesUserAbortException)
            throw;
        return;
    } catch (...) {
        _isRunning = false;
        throw;
    }
    _isRunning = false;
    if (_hasAborted && _raisesUserAbortException)
        throw commandAbortedException();
}

void ZCommand::abort()
{
    _hasAborted = true;
    // Called outside the lock: the subcommand's abort takes its own lock and
    // may reach a service.
    if (const std::shared_ptr<ZCommand> running = subcommand())
        running->abort();
}

void ZCommand::invokeSubcommand(const std::shared_ptr<ZCommand> &subcommand)
{
    if (!subcommand)
        return;
    subcommand->setPostsStatusChangedNotifications(false);
    subcommand->setRaisesUserAbortException(true);
    setSubcommand(subcommand);
    std::exception_ptr failure;
    try {
        subcommand->invoke();
    } catch (...) {
        failure = std::current_exception();
    }
    setSubcommand(nullptr);
    if (failure)
        std::rethrow_exception(failure);
}

void ZCommand::doInvoke()
{
    zb::subclassResponsibility(this, zsel("doInvoke"));
}

bool ZCommand::isFolderNotFound(const ZException &failure, const std::shared_ptr<ZFolder> &folder)
{
    if (!folder || !zb::isName(failure, ZFolderNotFoundException))
        return false;
    const auto named = zObject<ZFolder>(failure.userInfo().value(ZFolderKey));
    return named && (named == folder || named->isEqual(*folder));
}
