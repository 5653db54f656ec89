#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"

#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPSynchronizeCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"
#include "Ostrel/accounts/ZIMAPAccount.h"

std::shared_ptr<ZCommand> ZOAccountCommandFactory::updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                                          const QString &folderName)
{
    if (!account)
        return nullptr;
    return std::make_shared<ZIMAPUpdateSubfoldersCommand>(std::static_pointer_cast<ZObject>(account), folderName);
}

std::shared_ptr<ZCommand> ZOAccountCommandFactory::checkMailCommand(const std::shared_ptr<ZMailAccount> &account)
{
    const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(account);
    if (!imapAccount)
        return nullptr;
    return std::make_shared<ZIMAPCheckMailCommand>(std::static_pointer_cast<ZObject>(imapAccount));
}

std::shared_ptr<ZCommand> ZOAccountCommandFactory::synchronizeCommand(const std::shared_ptr<ZMailAccount> &account)
{
    const auto imapAccount = std::dynamic_pointer_cast<ZIMAPAccount>(account);
    if (!imapAccount)
        return nullptr;
    return std::make_shared<ZIMAPSynchronizeCommand>(std::static_pointer_cast<ZObject>(imapAccount));
}
