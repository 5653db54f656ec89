/*
 * Turns an account into the command object that does one job on it; none is started here. Two
 * patterns recur. Jobs that suit whatever account type the parameter allows test for null; jobs
 * tied to a protocol use a dynamic cast, which also yields null for a null account, so one test
 * covers both. A null result means there is no command to run.
 */
#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"

#include "Ostrel/accountcommands/ZAEmptyTrashCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPSynchronizeCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"
#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/accountcommands/mail/ZPOP3CheckMailCommand.h"
#include "Ostrel/accountcommands/mail/ZPOP3UpdateRemoteCommand.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"

std::shared_ptr<ZCommand> ZOAccountCommandFactory::updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                                          const QString &folderName)
{
    if (!account)
        return nullptr;
    // The account is handed over as its ZObject base, as in the other methods here.
    return std::make_shared<ZIMAPUpdateSubfoldersCommand>(std::static_pointer_cast<ZObject>(account), folderName);
}

std::shared_ptr<ZCommand> ZOAccountCommandFactory::sendMessagesCommand(const std::shared_ptr<ZMailAccount> &account,
                                                                      const QList<std::shared_ptr<ZMessage>> &messages)
{
    if (!account)
        return nullptr;
    // An empty list is not caught here; it reaches the command as it is.
    return std::make_shared<ZOSendMessagesCommand>(std::static_pointer_cast<ZObject>(account), messages);
}

std::shared_ptr<ZCommand> ZOAccountCommandFactory::sendQueuedMessagesCommand(const std::shared_ptr<ZMailAccount> &account)
{
    if (!account)
        return nullptr;
    // Leaving out the message list is what sets this apart from sendMessagesCommand: the
    // one-argument constructor is used, not the other one with an empty list.
    return std::make_shared<ZOSendMessagesCommand>(std::static_pointer_cast<ZObject>(account));
}

std::shared_ptr<ZCommand> ZOAccountCommandFactory::checkMailCommand(const std::shared_ptr<ZMailAccount> &account)
{
    // Each cast doubles as the null test: a null account fails both and ends at the null return.
    if (const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(account))
        return std::make_shared<ZIMAPCheckMailCommand>(std::static_pointer_cast<ZObject>(imapAccount));
    if (const auto popAccount = std::dynamic_pointer_cast<ZPOP3Account>(account))
        return std::make_shared<ZPOP3CheckMailCommand>(std::static_pointer_cast<ZObject>(popAccount));
    return nullptr;
}

std::shared_ptr<ZCommand> ZOAccountCommandFactory::updateRemoteCommand(const std::shared_ptr<ZMailAccount> &account)
{
    const auto popAccount = std::dynamic_pointer_cast<ZPOP3Account>(account);
    if (!popAccount)
        return nullptr;
    return std::make_shared<ZPOP3UpdateRemoteCommand>(std::static_pointer_cast<ZObject>(popAccount));
}

std::shared_ptr<ZCommand> ZOAccountCommandFactory::synchronizeCommand(const std::shared_ptr<ZMailAccount> &account)
{
    const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(account);
    if (!imapAccount)
        return nullptr;
    return std::make_shared<ZIMAPSynchronizeCommand>(std::static_pointer_cast<ZObject>(imapAccount));
}

// Takes a ZAccount, not a ZMailAccount, since the command tells the kinds of account apart itself.
std::shared_ptr<ZCommand> ZOAccountCommandFactory::emptyTrashCommand(const std::shared_ptr<ZAccount> &account)
{
    if (!account)
        return nullptr;
    return std::make_shared<ZAEmptyTrashCommand>(std::static_pointer_cast<ZObject>(account));
}
