/*
 * Brings one mirror folder up to date with its server folder, and keeps a per-thread list of such
 * updates to be run later. A run goes through a ZIMAPCommandFrame, which supplies the account, the
 * store and the server folder, while ZIMAPFolderSync does the comparing. Code that changes folders
 * enqueues them; a flush empties the list, offers it to the road's services and sends it to the
 * application's thread, where flushCommands waits for a timer and doFlushCommands posts the jobs.
 * Enqueueing, flushing and removing act on the calling thread's list alone.
 */
#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"

#include <QCoreApplication>
#include <QTimer>

#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThreadExit.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZIMAPUpdateMessagesCommand, ZIMAPAccountCommand, 0) {}

namespace {

using Commands = ZIMAPUpdateMessagesCommand::Commands;

struct ThreadQueue {
    Commands commands;
};

// Made on a thread's first use and freed by its exit hook after the flush:
// a thread_local object of its own could be destroyed before the hook runs
// (thread-local objects go in the reverse order they were made, and the
// hooks' list may have been made first by another user).
thread_local ThreadQueue *t_queue = nullptr;

// Makes the queue and registers its exit hook in one step, so a thread that never enqueues has
// neither. The other queue methods test t_queue themselves and do not create one.
ThreadQueue &threadQueue()
{
    if (!t_queue) {
        t_queue = new ThreadQueue;
        // What a thread leaves queued still becomes jobs, whatever ended it.
        zAddThreadExitHook([] {
            // The flush reads t_queue, so it comes before the delete. Nulling the pointer lets a
            // later call on this thread see "no queue" instead of freed memory.
            ZIMAPUpdateMessagesCommand::flushQueuedCommands();
            delete t_queue;
            t_queue = nullptr;
        });
    }
    return *t_queue;
}

// Two nulls count as the same account, a null and an account do not; two distinct objects are
// compared with isEqual.
bool sameAccount(const std::shared_ptr<ZObject> &one, const std::shared_ptr<ZObject> &other)
{
    return one == other || (one && other && one->isEqual(*other));
}

} // namespace

ZIMAPUpdateMessagesCommand::ZIMAPUpdateMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName)
    : ZIMAPAccountCommand(std::move(account)), _fullName(folderName)
{
}

QString ZIMAPUpdateMessagesCommand::errorTitle() const
{
    const auto account = IMAPAccount();
    // Without an account there is no display name to ask for, so the title shows the full name.
    return zFormat(ZLocalizedString("Command", "Error occurred while updating messages in the folder \"%@\"."),
                   account ? account->displayNameForFolderNamed(_fullName) : _fullName);
}

bool ZIMAPUpdateMessagesCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *update = dynamic_cast<const ZIMAPUpdateMessagesCommand *>(&other);
    return update && update->_fullName == _fullName;
}

void ZIMAPUpdateMessagesCommand::doInvoke()
{
    const auto account = IMAPAccount();
    // Offline for this thread: the update waits for the next check.
    if (!account || !account->isOnline())
        return;
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        const auto account = frame.account();
        // A mirror folder that is missing or of another class ends the run quietly, before the
        // server folder is asked for.
        const auto mirror = std::dynamic_pointer_cast<ZOLocalFolder>(account->localStore()->folderForName(_fullName));
        if (!mirror)
            return;
        std::shared_ptr<ZIMAPFolder> server;
        try {
            server = frame.serverFolder(_fullName);
            // A server folder that lacks the HoldsMessages bit is treated as not found: the
            // exception raised here lands in the catch below and leads to the cleanup.
            if (ZIMAPFolderSync::shouldCheckExists(*this, mirror) && !(server->type() & ZFolder::HoldsMessages))
                zm::raiseFolderNotFoundException(*server);
            if (!server->isOpened()) {
                server->openWithMode(ZFolder::ReadWrite);
            } else if (const auto store = frame.store()) {
                // A folder the connection holds selected hears of mail
                // another connection added only when it asks.
                if (const auto protocol = store->imapProtocol())
                    protocol->noop();
            }
            const bool isInbox = _fullName == account->inboxFolderName();
            ZIMAPFolderSync::updateMessages(*this, mirror, server, isInbox);
            // The Inbox's incoming rules may have queued updates of the
            // folders they moved mail to.
            if (isInbox)
                flushQueuedCommands();
        } catch (const ZException &e) {
            if (!zb::isName(e, ZFolderNotFoundException))
                throw;
            // Cleanup needs an exception that names a ZIMAPFolder; a not-found error without one
            // ends the run with no cleanup and no failure.
            if (!zObject<ZIMAPFolder>(e.userInfo().value(ZFolderKey)))
                return;
            try {
                ZIMAPFolderSync::cleanupLocalFolder(*this, mirror);
            } catch (const ZException &again) {
                // The cleanup can itself meet a missing folder. That ends the run quietly too,
                // while other failures reach the caller.
                if (!zb::isName(again, ZFolderNotFoundException))
                    throw;
            }
        }
    });
}

// --- The queue

void ZIMAPUpdateMessagesCommand::enqueueCommandWithAccount(const std::shared_ptr<ZIMAPAccount> &account,
                                                           const QString &folderName)
{
    if (!account)
        return;
    ThreadQueue &queue = threadQueue();
    // A duplicate keeps its first place: enqueueing A, B, A for one account leaves A, B.
    for (const auto &queued : queue.commands)
        if (sameAccount(queued->account(), account) && queued->folderName() == folderName)
            return;
    queue.commands << std::make_shared<ZIMAPUpdateMessagesCommand>(account, folderName);
}

void ZIMAPUpdateMessagesCommand::flushQueuedCommands()
{
    if (!t_queue)
        return;
    // The list is emptied before anyone sees the commands, so a second flush cannot send them
    // twice and whatever is enqueued from here on starts a new list.
    const Commands commands = std::exchange(t_queue->commands, Commands());
    if (commands.isEmpty())
        return;
    const auto services = std::dynamic_pointer_cast<ZIMAPCommandServices>(ZIMAPRoad::services());
    // On false the flush ends here. The commands have already left the queue, so a later flush
    // does not offer them again.
    if (services && !services->commandsWillFlush(commands))
        return;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        ZLog("ZIMAPUpdateMessagesCommand: no main loop; %@ folder updates dropped", QString::number(commands.size()));
        return;
    }
    // The lambda carries its own copy of the list, since the calling thread may end before it
    // runs. Being queued, it does not run inside this call even on the main thread.
    QMetaObject::invokeMethod(application, [commands] { flushCommands(commands); }, Qt::QueuedConnection);
}

void ZIMAPUpdateMessagesCommand::removeQueuedCommands()
{
    if (t_queue)
        t_queue->commands.clear();
}

void ZIMAPUpdateMessagesCommand::removeQueuedCommandsWithAccount(const std::shared_ptr<ZObject> &account)
{
    if (!account || !t_queue)
        return;
    // Goes from the end so that removeAt does not shift entries still to be visited: removing X
    // from X, Y, X visits 2, 1, 0 and leaves Y.
    for (qsizetype i = t_queue->commands.size() - 1; i >= 0; --i)
        if (sameAccount(t_queue->commands.at(i)->account(), account))
            t_queue->commands.removeAt(i);
}

Commands ZIMAPUpdateMessagesCommand::queuedCommands()
{
    return t_queue ? t_queue->commands : Commands();
}

void ZIMAPUpdateMessagesCommand::flushCommands(const Commands &commands)
{
    // The application is the timer's context: the lambda runs on its thread, and is dropped if the
    // application goes first.
    QTimer::singleShot(0, QCoreApplication::instance(), [commands] { doFlushCommands(commands); });
}

void ZIMAPUpdateMessagesCommand::doFlushCommands(const Commands &commands)
{
    ZAppController *controller = ostrel::appController();
    for (const auto &command : commands) {
        // A command without an IMAP account is skipped; the rest are still posted.
        const auto account = command->IMAPAccount();
        if (!account)
            continue;
        const auto job = ZCommand::jobWithCommand(command);
        // With no controller the job goes straight to the job center, without a title.
        if (!controller) {
            ZJobCenter::defaultCenter()->postJob(job);
            continue;
        }
        controller->postJob(job, zFormat("[%@] %@", account->name(),
                                         zFormat(ZLocalizedString("Command", "Updating messages in \"%@\"..."),
                                                 account->displayNameForFolderNamed(command->folderName()))));
    }
}
