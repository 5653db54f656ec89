/*
 * Ties a store to a command for one scope. The constructor either adopts the service already set
 * on the command or borrows from the account's pool, and m_borrowed records which. giveBack undoes
 * the borrowing steps for a borrowed store alone, but clears the command's current service on both
 * paths. The destructor calls giveBack, so an explicit call serves to return the store early or to
 * receive its failure.
 */
#include "Ostrel/accountcommands/base/ZIMAPStoreLease.h"

#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/service/ZProtocolException.h"

ZIMAPStoreLease::ZIMAPStoreLease(ZIMAPAccountCommand &command) : m_command(command)
{
    const QByteArray caller = zFormat("-[%@ IMAPStore]", command.className()).toUtf8();
    zAssertNotMainThread(caller.constData());
    if (auto current = std::dynamic_pointer_cast<ZIMAPStore>(command.currentService())) {
        m_store = std::move(current);
        return;
    }
    m_account = command.IMAPAccount();
    if (!m_account)
        return;
    auto client = std::dynamic_pointer_cast<ZIMAPAccountCommand>(command.sharedSelf());
    if (!client)
        throw ZException(NSInternalInconsistencyException,
                         zFormat("%@ borrows a store without being owned", command.className()));
    std::shared_ptr<ZIMAPStore> store;
    try {
        store = m_account->IMAPStoreForCommand(client);
    } catch (const ZException &e) {
        // ZIMAPCommandFrame makes the lease outside its try block, so its own rewording does not
        // cover this failure.
        if (zm::isProtocolException(e))
            throw ZIMAPReviseProtocolException(e);
        throw;
    }
    if (!store)
        return;
    // The members are set after the pool has answered, so a null store leaves nothing for giveBack
    // to undo.
    m_client = std::move(client);
    m_store = std::move(store);
    m_borrowed = true;
    command.setCurrentService(m_store);
    m_store->addStoreObserver(m_client);
}

ZIMAPStoreLease::~ZIMAPStoreLease()
{
    // An exception leaving a destructor ends the program, so failures are logged here.
    try {
        giveBack();
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("-[ZIMAPAccountCommand releaseIMAPStore:]"), e);
    } catch (const std::exception &e) {
        ZLog("%@: %@", QStringLiteral("-[ZIMAPAccountCommand releaseIMAPStore:]"), QString::fromLocal8Bit(e.what()));
    }
}

void ZIMAPStoreLease::giveBack()
{
    if (m_givenBack || !m_store)
        return;
    // Set before the work, so that a giveBack that throws is not repeated by the destructor.
    m_givenBack = true;
    if (m_borrowed) {
        m_store->removeStoreObserver(m_client.get());
        m_command.notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Closing connection..."));
        try {
            m_account->releaseIMAPStore(m_store, m_client);
        } catch (...) {
            m_command.setCurrentService(nullptr);
            throw;
        }
    }
    m_command.setCurrentService(nullptr);
}
