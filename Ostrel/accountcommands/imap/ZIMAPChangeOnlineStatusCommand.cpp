/*
 * Switches an IMAP account between offline and online. The run locks the online status if the
 * state really changes, borrows a store, then either empties the pool or replays the offline log,
 * and only after that sets the new state. A failure is held until the store has gone back, and is
 * thrown on while the status lock is still held, which the unwinding then releases.
 */
#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"

#include <QCoreApplication>
#include <exception>

#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "Ostrel/accountcommands/base/ZIMAPStoreLease.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/imap/ZIMAPRoadServices.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/store/ZIMAPStore.h"

Z_DEFINE_CLASS(ZIMAPChangeOnlineStatusCommand, ZIMAPAccountCommand, 0) {}

namespace {

// Releases the online-status lock when the scope ends, if it was taken.
class StatusLock {
public:
    // A null account makes the guard do nothing, which is how a run without a change of state
    // passes through.
    explicit StatusLock(std::shared_ptr<ZIMAPAccount> account) : m_account(std::move(account)) {}
    ~StatusLock()
    {
        if (m_account)
            m_account->unlockOnlineStatus();
    }
    StatusLock(const StatusLock &) = delete;
    StatusLock &operator=(const StatusLock &) = delete;

private:
    std::shared_ptr<ZIMAPAccount> m_account;
};

void saveAccountsLater()
{
    // Queued to the application object's thread, so the command does not wait for the save.
    // Without an application object nothing is saved.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { ZAccountManager::sharedAccountManager()->saveChanges(); },
                                  Qt::QueuedConnection);
}

} // namespace

ZIMAPChangeOnlineStatusCommand::ZIMAPChangeOnlineStatusCommand(std::shared_ptr<ZObject> account, qint64 status)
    : ZIMAPAccountCommand(std::move(account)), _status(status)
{
}

std::shared_ptr<ZObject> ZIMAPChangeOnlineStatusCommand::commandWithAccount(const std::shared_ptr<ZIMAPAccount> &account,
                                                                            qint64 status)
{
    return std::make_shared<ZIMAPChangeOnlineStatusCommand>(account, status);
}

QString ZIMAPChangeOnlineStatusCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while changing online status.");
}

bool ZIMAPChangeOnlineStatusCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *change = dynamic_cast<const ZIMAPChangeOnlineStatusCommand *>(&other);
    // The raw status counts: -1 and 1 both go online but are different commands, since one is
    // temporary.
    return change && change->_status == _status;
}

void ZIMAPChangeOnlineStatusCommand::doInvoke()
{
    if (hasAborted())
        return;
    const auto account = IMAPAccount();
    if (!account)
        return;
    // Both 1 and -1 count as online here. An offline account given -1 therefore takes the lock,
    // while an online account given 1 does not.
    const bool wanted = _status != 0;
    std::shared_ptr<ZIMAPAccount> locked;
    if (account->isOnline() != wanted) {
        const auto self = std::static_pointer_cast<ZIMAPChangeOnlineStatusCommand>(sharedSelf());
        // A refused lock ends the run quietly with the status unchanged.
        if (!account->lockOnlineStatusForCommand(self))
            return;
        locked = account;
    }
    // Declared first: released last, after the store went back.
    const StatusLock lock(locked);
    // Carries an error out of the block below, so that the lease is destroyed before the error is
    // thrown on.
    std::exception_ptr failure;
    {
        ZIMAPStoreLease lease(*this);
        if (!lease.store())
            return;
        try {
            if (_status == 0) {
                notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Closing connection..."));
                account->removeAllCachedStores();
            } else if (!account->isOnline()) {
                // Reached only by an account that is still offline. One that is already online has
                // no log replayed and goes straight to the status below.
                notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Performing offline operations..."));
                const auto services = ZIMAPRoad::services();
                if (!services)
                    throw ZException(NSInternalInconsistencyException,
                                     QStringLiteral("No IMAP road services to replay the offline log"));
                // The replay runs over this very store, so a store that came without a connection
                // is connected first.
                if (!lease.store()->isConnected())
                    lease.store()->connect();
                services->offlineCache(account)->performPendingCommandsWithCurrentService(lease.store());
            }
            // The new state is set only after the pool was emptied or the replay returned. If
            // either throws, the account keeps its old state. The temporary form neither calls
            // setOnline nor asks for a save.
            if (_status < 0) {
                account->takeOnlineTemporarily();
            } else {
                account->setOnline(_status != 0);
                if (account->isModified())
                    saveAccountsLater();
            }
        } catch (const ZException &e) {
            // Wrapped together with the account, with no folder name because the command concerns
            // the whole account. Exceptions of other types are kept as they are.
            failure = std::make_exception_ptr(ZIMAPCommandFailure(e, account.get(), QString()));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}
