#pragma once
// ZCommand: the base of every background operation. A subclass does its
// work in doInvoke; the command keeps a status text (under its own lock), a
// progress value, the subcommand that runs inline on its behalf (an abort
// reaches it), an opaque context value of the caller, and the running and
// aborted bits. It runs one of two ways:
// - as a job (jobWithCommand, posted through the application controller):
//   it announces its status changes on the main thread and ends silently
//   when the user cancels;
// - inline, as another command's subcommand (invokeSubcommand): no status
//   notifications, and a cancel is raised as ZUserAbortException "Aborted"
//   so that the caller never goes on as if the step had succeeded.
//
// Equality is identity here; a subclass that works on one object defines it
// as "same class or a subclass (asked of the other), same or equal object",
// which is how the job center refuses a duplicate.
//
// Made on the poster's thread, run on one job thread (or inline on the
// caller's), read and aborted from any thread. _lock guards the status text
// and the subcommand and is never held while another object is called; the
// bits are atomic and only ever set (aborted never goes back to false).
// Owned through std::shared_ptr; a job owns its command, the command never
// knows its job.

#include <QString>
#include <atomic>
#include <memory>

#include "Ostrel/core/ZPostedCommand.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"

class ZException;
class ZFolder;
class ZJob;

class ZCommand : public ZObject, public ZPostedCommand {
    Z_OBJECT(ZCommand)
public:
    // Status "Waiting...", posts status changes, does not raise user aborts.
    ZCommand();
    ~ZCommand() override;

    // A job that runs the command: target the command, selector "invoke",
    // abort selector "abort" (so the progress panel can cancel it). Null for
    // a null command.
    static std::shared_ptr<ZJob> jobWithCommand(const std::shared_ptr<ZCommand> &command);

    QString statusInformation() const override;
    // These two only replace the text; notifyStatusDidChange announces it.
    void setStatusInformation(const QString &status);
    // The format is ours (usually a localized text); outside text goes in
    // the arguments only.
    template <typename... Args>
    void setStatusInformationWithFormat(const QString &format, const Args &...args)
    {
        setStatusInformation(zFormat(format, args...));
    }

    // Announces the current status and progress: on the main thread a
    // ZCommandStatusDidChangeNotification queued until the loop is idle
    // (coalesced by name and command); from any other thread a hop to the
    // main thread that is not queued again while one waits. Nothing when the
    // command does not post status changes.
    void notifyStatusDidChange();
    template <typename... Args>
    void notifyStatusDidChangeWithFormat(const QString &format, const Args &...args)
    {
        setStatusInformationWithFormat(format, args...);
        notifyStatusDidChange();
    }

    bool postsStatusChangedNotifications() const { return _postsStatusChangedNotifications; }
    void setPostsStatusChangedNotifications(bool posts) { _postsStatusChangedNotifications = posts; }
    bool raisesUserAbortException() const { return _raisesUserAbortException; }
    void setRaisesUserAbortException(bool raises) { _raisesUserAbortException = raises; }

    // The command that now runs inline on this one's behalf, or null.
    std::shared_ptr<ZCommand> subcommand() const;
    // Replaces it. A subcommand set after this command was aborted is
    // aborted at once, so no abort falls between the two.
    void setSubcommand(const std::shared_ptr<ZCommand> &subcommand);

    // "Unexpected error occurred."; subclasses name what they work on.
    QString errorTitle() const override;
    // -1: the base knows nothing of the amount of work.
    double progressValue() const override;

    // The caller's value; the command never reads what it points to.
    void *contextInfo() const { return _contextInfo; }
    void setContextInfo(void *contextInfo) { _contextInfo = contextInfo; }

    // Runs doInvoke unless the command was aborted. A ZUserAbortException
    // out of doInvoke marks the command aborted. With raisesUserAbortException
    // an aborted command raises ZUserAbortException (the one that came out of
    // doInvoke, else "Aborted": also when it was aborted before it started or
    // while doInvoke returned normally); without it, the command ends
    // quietly. Every other exception passes unchanged.
    void invoke();
    bool isRunning() const { return _isRunning; }

    // Marks the command aborted and aborts its subcommand; any thread, any
    // time. Subclasses extend it (a mail-account command aborts its service).
    virtual void abort();
    bool hasAborted() const { return _hasAborted; }

    // Runs the subcommand inline on this thread on this command's behalf:
    // no status notifications, user aborts raised, an abort of this command
    // reaches it while it runs. Whatever the subcommand raises is raised
    // here after it stopped being the subcommand; a cancel therefore raises
    // ZUserAbortException in this command's doInvoke. The caller reads the
    // subcommand's results afterwards.
    void invokeSubcommand(const std::shared_ptr<ZCommand> &subcommand);

    // Whether the failure is the folder-not-found report about that very
    // folder (user information "ZFolder", the same or an equal folder): a
    // command skips work whose folder went meanwhile.
    static bool isFolderNotFound(const ZException &failure, const std::shared_ptr<ZFolder> &folder);

protected:
    // The command's work; the base raises the subclass-responsibility
    // exception. Long loops test hasAborted between steps.
    virtual void doInvoke();

private:
    mutable ZLock _lock{"ZCommand's lock"};
    QString _statusInformation;            // guarded by _lock
    std::shared_ptr<ZCommand> _subcommand; // guarded by _lock
    void *_contextInfo = nullptr;          // set before the command runs
    std::atomic<bool> _isRunning{false};
    std::atomic<bool> _hasAborted{false};
    std::atomic<bool> _postsStatusChangedNotifications{true};
    std::atomic<bool> _raisesUserAbortException{false};
};
